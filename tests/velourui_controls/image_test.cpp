// Image views: animated pictures at their own size, frames stepped on a timer,
// clicks and the grey look of a disabled view.
#include "controls_support.h"

#include "image_fixture.h"
#include "velourui/VelourImageView.h"
#include "velourui/VelourUI.h"

namespace controls_test {
namespace {

using UI::CRect;
using UI::CSize;
using UI::CVelourImageView;
using UI::CVelourImageViewEx;
using UI::ViewState;

// Each colour sets a different mix of channels, so comparing one pixel tells which picture or
// frame was drawn there.
const Pixel kRed = Opaque(200, 0, 0), kGreen = Opaque(0, 200, 0), kBlue = Opaque(0, 0, 200),
            kYellow = Opaque(200, 200, 0);

// Reads bits 16 to 23, 8 to 15 and 0 to 7 as the three colour channels and ignores the top byte,
// which the tests treat as alpha. A pixel counts as grey when all three are equal, so a fully
// clear 0 pixel also passes.
bool IsGreyPixel(Pixel p) { return ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF); }

class ImageViewTest : public ControlsTest {};

TEST_F(ImageViewTest, AnAnimatedPictureLaysOutAtItsOwnSizeCentred) {
    RawImage("spin.gif", velour_test::Gif(3, {10, 10, 10}, 12, 8));
    Layout("Gif.xml",
           "<R><VelourImageView Id=\"1\" Image=\"spin.gif\" LayoutWidth=\"100\" LayoutHeight=\"50\" "
           "Margin=\"5,5,5,5\" AutoPlay=\"true\"/></R>");
    Build("Gif.xml");
    auto* view = ViewAs<CVelourImageView>(1);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetAnimatedImage(), nullptr);
    EXPECT_TRUE(view->IsAutoPlay());
    CSize size;
    view->GetLayoutSize(size);
    // The layout size is the picture's own 12 x 8. LayoutWidth 100, LayoutHeight 50 and the
    // 5-pixel margins all play no part while an animated image is loaded.
    EXPECT_EQ(size, CSize(12, 8));
    // Centred in a larger rectangle: nothing drawn outside the picture.
    view->SetRect(CRect(0, 0, 40, 20));
    Canvas canvas(40, 20);
    // Centring the 12 x 8 picture in the 40 x 20 rectangle puts its left edge at (40 - 12) / 2 =
    // 14 and its top at (20 - 8) / 2 = 6.
    view->DrawForeground(canvas.DC());
    // The picture's one opaque pixel is its top-left corner, at (14, 6).
    EXPECT_EQ(canvas.At(14, 6) >> 24, 0xFFu);
    // This counts every non-zero pixel on the whole canvas. A count of exactly one shows that only
    // the picture's opaque corner was drawn, and nothing was drawn inside or outside its box.
    EXPECT_EQ(canvas.Count(0, 0, 40, 20, [](Pixel p) { return p != 0; }), 1);

    // A still picture leaves no animated image and lays out as any view.
    StripImage("still.png", {kRed}, 10, 10);
    view->SetImage(L"still.png");
    EXPECT_EQ(view->GetAnimatedImage(), nullptr);
    size = CSize();
    view->GetLayoutSize(size);
    // Once the still picture replaces the animation, the size is LayoutWidth 100 plus 5 + 5 margin
    // = 110, and LayoutHeight 50 plus 5 + 5 = 60.
    EXPECT_EQ(size, CSize(110, 60));
}

TEST_F(ImageViewTest, ADisabledImageViewIsGreyTheExViewIsNot) {
    StripImage("pic.png", {kRed}, 10, 10);
    StripImage("bkg.png", {kGreen}, 20, 10);
    CVelourImageView view(Dialog());
    view.SetImage(L"pic.png");
    view.SetBkgImage(L"bkg.png");
    view.SetRect(CRect(0, 0, 20, 10));
    Canvas canvas(20, 10);
    view.DrawForeground(canvas.DC());
    // At (5, 5) the red foreground picture shows, not the green background.
    EXPECT_EQ(canvas.At(5, 5), kRed);
    view.SetState(ViewState::Disabled);
    // The canvas is cleared before the second draw, so the grey check sees only what the disabled
    // view drew.
    canvas.Clear();
    view.DrawForeground(canvas.DC());
    EXPECT_TRUE(IsGreyPixel(canvas.At(5, 5)));

    CVelourImageViewEx ex(Dialog());
    ex.SetImage(L"pic.png");
    ex.SetRect(CRect(0, 0, 10, 10));
    ex.SetState(ViewState::Disabled);
    canvas.Clear();
    ex.DrawForeground(canvas.DC());
    // The Ex view keeps its full colour in the Disabled state.
    EXPECT_EQ(canvas.At(5, 5), kRed);
}

TEST_F(ImageViewTest, TheExViewStepsThroughFramesWhileVisible) {
    StripImage("four.png", {kRed, kGreen, kBlue, kYellow}, 10, 10);
    Layout("Ex.xml", "<R><VelourImageViewEx Id=\"2\" Image=\"four.png\" Elapse=\"30\"/></R>");
    Build("Ex.xml");
    auto* ex = ViewAs<CVelourImageViewEx>(2);
    ASSERT_NE(ex, nullptr);
    // The Elapse value comes from the layout. AutoPlay stays off because the layout does not set
    // it.
    EXPECT_EQ(ex->GetElapse(), 30);
    EXPECT_FALSE(ex->IsAutoPlay());
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        ex->HandleTimer(0);
        seen.push_back(ex->GetCurFrame());
    }
    // Timer ticks start from frame 0, so the first tick gives frame 1. After the last of the four
    // frames (3), the next tick wraps back to 0.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
    ex->SetRect(CRect(0, 0, 10, 10));
    Canvas canvas(10, 10);
    ex->DrawForeground(canvas.DC());
    // The current frame 1 is the strip's second cell, which is green.
    EXPECT_EQ(canvas.At(5, 5), kGreen);
    // Hidden: paused.
    ex->SetState(ViewState::Hidden);
    ex->HandleTimer(0);
    // The tick was ignored while the view was hidden, so the frame is still 1 from before.
    EXPECT_EQ(ex->GetCurFrame(), 1);
    // A new image stops and starts again at frame 0.
    ex->SetImage(L"four.png");
    EXPECT_EQ(ex->GetCurFrame(), 0);
}

TEST_F(ImageViewTest, ClickableViewsReportClicksAndStayPressed) {
    Layout("Click.xml",
           "<R><VelourImageView Id=\"3\" ClickAble=\"true\" LayoutWidth=\"10\" LayoutHeight=\"10\"/>"
           "<VelourImageView Id=\"4\" LayoutWidth=\"10\" LayoutHeight=\"10\"/>"
           "<VelourImageViewEx Id=\"5\" ClickAble=\"true\" LayoutWidth=\"10\" LayoutHeight=\"10\"/></R>");
    Build("Click.xml");
    auto* clickable = ViewAs<CVelourImageView>(3);
    auto* plain = ViewAs<CVelourImageView>(4);
    auto* ex = ViewAs<CVelourImageViewEx>(5);
    ASSERT_TRUE(clickable && plain && ex);
    EXPECT_TRUE(clickable->IsClickAble());
    EXPECT_FALSE(ex->IsClickAble());  // the ex view has no such attribute
    BOOL handled = FALSE;
    plain->HandleLButtonDown(Centre(plain), handled);
    // A view that is not clickable leaves handled FALSE, so the press is not claimed.
    EXPECT_FALSE(handled);
    ex->HandleLButtonDown(Centre(ex), handled);
    EXPECT_FALSE(handled);
    Click(clickable);
    // The state stays Pressed after the whole click, not only during the press.
    EXPECT_EQ(clickable->GetState(), ViewState::Pressed);
    // A later release after a press elsewhere posts again.
    clickable->HandleLButtonUp(Centre(clickable));
    ex->SetClickAble(TRUE);
    Click(ex);
    // WM_COMMAND messages are posted, so Pump must deliver them before they are read.
    Pump();
    auto commands = Messages(WM_COMMAND);
    // Three commands arrive: one from the click on view 3, one from its later release, and one
    // from the Ex view's click. wParam carries the view's Id and lParam the view's pointer.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].wParam, 3u);
    EXPECT_EQ(commands[2].lParam, reinterpret_cast<LPARAM>(ex));
}

}  // namespace
}  // namespace controls_test
