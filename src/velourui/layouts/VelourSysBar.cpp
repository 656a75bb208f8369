#include "velourui/VelourSysBar.h"

#include "plat/debug.h"
#include "plat/gdi.h"
#include "plat/image.h"
#include "plat/user.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

#include <memory>
#include <vector>

namespace UI {

namespace {

struct SysButtonLook {
    UINT id;
    const wchar_t* image;
    const wchar_t* tips;
};

constexpr SysButtonLook kLooks[] = {
    {ID_SYSBTN_CLOSE, L"Close", L"IDS_CLOSE_TIPS"},
    {ID_SYSBTN_MAX, L"Max", L"IDS_MAX_TIPS"},
    {ID_SYSBTN_RESTORE, L"Restore", L"IDS_RESTORE_TIPS"},
    {ID_SYSBTN_MIN, L"Min", L"IDS_MIN_TIPS"},
    {ID_SYSBTN_VELOUR, L"Velour", L"IDS_VELOUR_TIPS"},
    {ID_SYSBTN_TOPMOST, L"TopMost", L"IDS_TOP_MOST_TIPS"},
    {ID_SYSBTN_NOTOPMOST, L"NoTopMost", L"IDS_NO_TOP_MOST_TIPS"},
    {ID_SYSBTN_MENU, L"Menu", L"IDS_MEMU_TIPS"},
    {ID_SYSBTN_FEED, L"Feed", L"IDS_FEEDBACK_TIPS"},
    {ID_SYSBTN_HELP, L"Help", L"IDS_HELP_TIPS"},
};

// The look of a system button's Id; null (and a debug assertion) for an id
// outside the table.
const SysButtonLook* LookOf(int32_t id) {
    for (const SysButtonLook& look : kLooks) {
        if (static_cast<int32_t>(look.id) == id)
            return &look;
    }
    VELOUR_ASSERT(false);
    return nullptr;
}

}  // namespace

// ---- The bar ----

CVelourSysBar::CVelourSysBar(CVelourView* parent) : CVelourHorizontalLayout(parent) {}

void CVelourSysBar::DrawForeground(HDC hdc) {
    // What has been painted under the bar so far decides the image set the
    // buttons read while they draw.
    m_bLight = CVelourUIHelper::IsLightArea(GetRect(), hdc);
    CVelourHorizontalLayout::DrawForeground(hdc);
}

CVelourSysBar* CVelourSysBar::SetSysButton(const std::wstring& buttons, CVelourDialog* dialog) {
    if (!dialog)
        return nullptr;
    auto* bar = new CVelourSysBar(dialog);
    bar->SetLayoutAlignParentTop(VelourUI::GetDialogSysButtonTopOffset());
    bar->SetLayoutAlignParentRight(VelourUI::GetDialogSysButtonRightOffset());
    std::vector<std::wstring> words;
    CStringHelper::Split(buttons, L";", words);
    for (const std::wstring& word : words) {
        if (word == L"MIN") {
            dialog->ModifyStyle(0, WS_MINIMIZEBOX);
            CreateSysButton(ID_SYSBTN_MIN, bar);
        } else if (word == L"VELOUR") {
            CreateSysButton(ID_SYSBTN_VELOUR, bar);
        } else if (word == L"MAX") {
            dialog->ModifyStyle(0, WS_MAXIMIZEBOX);
            CreateSysButton(ID_SYSBTN_MAX, bar);
        } else if (word == L"MENU") {
            CreateSysButton(ID_SYSBTN_MENU, bar);
        } else if (word == L"CLOSE") {
            CreateSysButton(ID_SYSBTN_CLOSE, bar);
        } else if (word == L"PIN") {
            CreateSysButton(ID_SYSBTN_TOPMOST, bar);
        } else if (word == L"FEED") {
            CreateSysButton(ID_SYSBTN_FEED, bar);
        } else if (word == L"HELP") {
            CreateSysButton(ID_SYSBTN_HELP, bar);
        }
    }
    return bar;
}

CVelourView* CVelourSysBar::CreateSysButton(UINT id, CVelourSysBar* bar) {
    if (!bar)
        return nullptr;
    CVelourSysButton* button = id == ID_SYSBTN_CLOSE ? new CVelourCloseButton(bar) : new CVelourSysButton(bar);
    button->SetId(static_cast<int32_t>(id));
    return button;
}

// ---- The buttons ----

CVelourSysButton::CVelourSysButton(CVelourView* parent) : CVelourButton(parent) {}

std::wstring CVelourSysButton::GetTips() const {
    const SysButtonLook* look = LookOf(GetId());
    return VelourUI::GetString(look ? look->tips : L"");
}

std::wstring CVelourSysButton::GetImage() const {
    const SysButtonLook* look = LookOf(GetId());
    std::wstring image = look ? look->image : L"";
    const auto* bar = dynamic_cast<const CVelourSysBar*>(GetParent());
    if (bar && bar->GetBarFlag())
        image += L"2";
    return image + L".png";
}

CVelourCloseButton::CVelourCloseButton(CVelourView* parent) : CVelourSysButton(parent) {}

void CVelourCloseButton::DrawForeground(HDC hdc) {
    const ViewState state = GetState();
    const int32_t frame = state == ViewState::Hot ? 1 : state == ViewState::Pressed ? 2 : 0;
    const int32_t radius = VelourUI::GetDialogRadius();
    if (frame == 0 || radius == 0) {
        CVelourSysButton::DrawForeground(hdc);
        return;
    }
    const CRect rect = GetRect();
    const int32_t width = rect.Width();
    const int32_t height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    // The frame drawn apart, then laid through a path rounded at the
    // dialog's top-right corner only.
    HDC memory = ::CreateCompatibleDC(hdc);
    HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(hdc, width, height, nullptr);
    std::unique_ptr<plat::Image> picture;
    if (memory && bitmap) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        CPaintHelper::DrawImage(memory, CRect(0, 0, width, height), GetImage(), frame, FALSE, FALSE);
        ::SelectObject(memory, old);
        picture.reset(VelourUI::CreateBitmapFromHBITMAP(bitmap));
    }
    if (picture) {
        plat::Graphics graphics(hdc);
        graphics.SetSmoothingMode(plat::SmoothingMode::HighQuality);
        plat::TextureBrush brush(picture.get());
        brush.TranslateTransform(static_cast<float>(rect.left), static_cast<float>(rect.top));
        CRoundRectPath path(rect, radius, CornerMask::RightTop);
        graphics.FillPath(brush, path.GetPath());
    }
    picture.reset();
    if (bitmap)
        ::DeleteObject(bitmap);
    if (memory)
        ::DeleteDC(memory);
}

}  // namespace UI
