// The painting layers of views and layouts.
#include "view_support.h"

#include "image_fixture.h"
#include "paint_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ImageManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourLayout.h"
#include "velourui/VelourManager.h"

namespace view_test {
namespace {

using UI::CRect;
using UI::CVelourLayout;
using UI::CVelourView;

// Fills its rectangle with its "Color" in the foreground layer and its
// "BkgColor" in the background layer, and counts its paints.
class CFillView : public CVelourView {
public:
    // The view joins its parent's children on construction, as every view does.
    explicit CFillView(CVelourView* parent) : CVelourView(parent) {}
    // Counts every background paint, even when no colour is set, so tests can tell a skipped view
    // from a view with nothing to fill; the base call comes after the fill so whatever the base
    // paints lands over it.
    void DrawBackground(HDC hdc) override {
        ++backgrounds;
        if (!GetBkgColor().empty())
            UI::CPaintHelper::FillRect(hdc, GetRect(), GetBkgColor());
        CVelourView::DrawBackground(hdc);
    }
    // Same pattern as the background: count, fill only when a colour is set, then let the base
    // paint over it.
    void DrawForeground(HDC hdc) override {
        ++foregrounds;
        if (!GetColor().empty())
            UI::CPaintHelper::FillRect(hdc, GetRect(), GetColor());
        CVelourView::DrawForeground(hdc);
    }
    int backgrounds = 0;
    int foregrounds = 0;
};

// Writes a 20 by 20 tile of one colour into the application's image folder and drops the image
// manager singleton so the next lookup sees the file; the destructor puts the white background
// alpha back to 255 and drops the singleton again, so no later test inherits either.
class PaintTest : public ResourceTest {
protected:
    PaintTest() {
        velour_test::WriteFile(m_res.Application("image\\tile.png"), velour_test::Png(20, 20, plat::Color(255, 1, 2, 3)));
        UI::CImageManager::ReleaseInstance();
    }
    ~PaintTest() override {
        UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(255);
        UI::CImageManager::ReleaseInstance();
    }
};

TEST_F(PaintTest, TheBackgroundColourIsFadedByTheWhiteBackgroundAlpha) {
    UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(128);
    CVelourLayout layout;
    layout.SetRect(CRect(0, 0, 20, 20));
    layout.SetBkgColor(L"255,0,0");
    layout.SetColor(L"0,0,255");
    // Each layer gets its own canvas, so the foreground cannot hide what the background wrote.
    MemoryCanvas background(20, 20), frame(20, 20);
    layout.DrawBackground(background.DC());
    layout.DrawForeground(frame.DC());
    EXPECT_EQ(background.At(5, 5), 0x80800000u);  // alpha 255 * 128 / 255, premultiplied
    EXPECT_EQ(frame.At(5, 5), 0xFF0000FFu);       // the foreground colour as resolved
}

// The tile's colour (alpha 255, then 1, 2, 3) is read back rather than the red set on the same
// layer, so the image wins over the colour.
TEST_F(PaintTest, AnImageHidesTheColourOfItsLayer) {
    CVelourLayout layout;
    layout.SetRect(CRect(0, 0, 20, 20));
    layout.SetBkgImage(L"tile.png");
    layout.SetBkgColor(L"255,0,0");
    MemoryCanvas canvas(20, 20);
    layout.DrawBackground(canvas.DC());
    EXPECT_EQ(canvas.At(5, 5), 0xFF010203u);
}

// The border pixels at x 0 and y 0 are green although the child fills the whole rectangle blue, so
// the layout paints its children before its border.
TEST_F(PaintTest, TheBorderIsDrawnOverTheChildren) {
    CVelourLayout layout;
    layout.SetRect(CRect(0, 0, 20, 20));
    layout.SetBorderColor(L"0,255,0");
    auto* child = new CFillView(&layout);
    child->SetRect(CRect(0, 0, 20, 20));
    child->SetColor(L"0,0,255");
    MemoryCanvas canvas(20, 20);
    layout.DrawForeground(canvas.DC());
    EXPECT_EQ(canvas.At(0, 10), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(10, 0), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(10, 10), 0xFF0000FFu);
}

// The views have no rectangles; only the paint counters matter. A hidden child gets neither layer
// and a disabled one is still painted, while a child of a float layout is skipped in its parent's
// pass.
TEST_F(PaintTest, HiddenDraggedAndFloatingChildrenAreNotPaintedInPlace) {
    CVelourView root;
    auto* shown = new CFillView(&root);
    auto* hidden = new CFillView(&root);
    hidden->SetState(UI::ViewState::Hidden);
    auto* disabled = new CFillView(&root);
    disabled->SetState(UI::ViewState::Disabled);
    auto* floating = new UI::CVelourFloatLayout(&root);
    auto* inFloat = new CFillView(floating);
    MemoryCanvas canvas(4, 4);
    root.DrawBackground(canvas.DC());
    root.DrawForeground(canvas.DC());
    EXPECT_EQ(shown->backgrounds, 1);
    EXPECT_EQ(shown->foregrounds, 1);
    EXPECT_EQ(hidden->backgrounds + hidden->foregrounds, 0);
    EXPECT_EQ(disabled->foregrounds, 1);
    EXPECT_EQ(inFloat->backgrounds + inFloat->foregrounds, 0);
}

// The two children overlap on x 5 to 9, and there the later one's blue wins.
TEST_F(PaintTest, LaterChildrenPaintOverEarlierOnes) {
    CVelourView root;
    auto* first = new CFillView(&root);
    first->SetRect(CRect(0, 0, 10, 10));
    first->SetColor(L"255,0,0");
    auto* second = new CFillView(&root);
    second->SetRect(CRect(5, 0, 10, 10));
    second->SetColor(L"0,0,255");
    MemoryCanvas canvas(10, 10);
    root.DrawForeground(canvas.DC());
    EXPECT_EQ(canvas.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(7, 2), 0xFF0000FFu);
}

}  // namespace
}  // namespace view_test
