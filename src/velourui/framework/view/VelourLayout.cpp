/*
 * The plain container view. It paints an image or a colour before and after the base view's
 * drawing, adds a border last, and registers itself with the factory during static initialisation.
 */
#include "velourui/VelourLayout.h"

#include "velourui/ColorManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourManager.h"

namespace UI {

namespace {
struct Registration {
    Registration() { CVelourFactory::GetInstance()->Register("CVelourLayout", &CVelourLayout::Create); }
} s_registration;
}  // namespace

CVelourLayout::CVelourLayout(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourLayout::Create(CVelourView* parent) {
    return new CVelourLayout(parent);
}

std::wstring CVelourLayout::GetClassNameW() const { return L"CVelourLayout"; }

void CVelourLayout::DrawBackground(HDC hdc) {
    DrawViewImageAndColor(hdc, GetRect(), GetBkgImage(), GetBkgColor(), TRUE);
    CVelourView::DrawBackground(hdc);
}

void CVelourLayout::DrawForeground(HDC hdc) {
    DrawViewImageAndColor(hdc, GetRect(), GetImage(), GetColor(), FALSE);
    CVelourView::DrawForeground(hdc);
    const std::wstring border = GetBorderColor();
    if (!border.empty())
        CPaintHelper::DrawRect(hdc, GetRect(), border, 0, CornerMask::All);
}

void CVelourLayout::DrawViewImageAndColor(HDC hdc, const CRect& rect, const std::wstring& image,
                                          const std::wstring& color, BOOL background) {
    // An image wins over a colour, and an empty colour draws nothing.
    if (!image.empty()) {
        CPaintHelper::DrawImage(hdc, rect, image, 0, FALSE, FALSE);
        return;
    }
    if (color.empty())
        return;
    plat::Color c = CColorManager::GetInstance()->GetColor(color);
    if (background) {
        // Only background colours are faded, by the manager's white-background alpha: A 200 with
        // alpha 128 gives 200 * 128 / 255 = 100.
        const uint32_t alpha = uint32_t{c.GetA()} * CVelourManager::GetInstance()->GetWhiteBkgAlpha() / 255;
        c = plat::Color(static_cast<BYTE>(alpha), c.GetR(), c.GetG(), c.GetB());
    }
    CPaintHelper::FillRect(hdc, rect, c, 0, CornerMask::All);
}

}  // namespace UI
