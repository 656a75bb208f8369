// The cached background and frame and what the window shows: shadow
// margin, bottom colour band with its line, nested borders, rounded
// corners, child dialogs, and float layouts composed over the frame.
#include "fixture.h"

#include "velourui/VelourManager.h"
#include "velourui/VelourRelativeLayout.h"

namespace dialog_test {
namespace {

using UI::CRect;

constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);

class PaintTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(255);
    }
    void TearDown() override {
        UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(255);
        LayoutTest::TearDown();
    }
    // A 100 x 60 client area at screen (100, 100) with a 20-pixel theme band.
    CProbeDialog* Make() {
        CProbeDialog* dialog = MakeModeless(100, 100, 100, 60);
        dialog->SetThemeHeight(20);
        dialog->RedrawView(TRUE);
        Pump();
        return dialog;
    }
};

TEST_F(PaintTest, BottomBandLineAndNestedBordersInsideTheShadowMargin) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor><DialogBkgLineColor>0000FF</DialogBkgLineColor>"
           "<DialogBorderColor>FF0000,FFFF00</DialogBorderColor>");
    const HWND hwnd = Make()->GetHWND();
    BYTE alpha = 0;
    // The shadow margin: no shadow image here, so nothing.
    Pixel(hwnd, 3, 40, &alpha);
    EXPECT_EQ(alpha, 0);
    // Two outlines, the first colour outside.
    EXPECT_EQ(Pixel(hwnd, 50, 7), kRed);
    EXPECT_EQ(Pixel(hwnd, 50, 8), kYellow);
    EXPECT_EQ(Pixel(hwnd, 106, 40), kRed);
    EXPECT_EQ(Pixel(hwnd, 105, 40), kYellow);
    EXPECT_EQ(Pixel(hwnd, 50, 66), kRed);
    // The line on the last row of the theme band, the band below it.
    EXPECT_EQ(Pixel(hwnd, 50, 26), kBlue);
    EXPECT_EQ(Pixel(hwnd, 50, 27, &alpha), kGreen);
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(Pixel(hwnd, 50, 60), kGreen);
    // The theme band: no theme picture before a velour is chosen.
    Pixel(hwnd, 50, 15, &alpha);
    EXPECT_EQ(alpha, 0);
}

TEST_F(PaintTest, ThemeHeightZeroPutsTheLineIntoTheShadowMargin) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor><DialogBkgLineColor>0000FF</DialogBkgLineColor>");
    CProbeDialog* dialog = Make();
    dialog->SetThemeHeight(0);
    dialog->RedrawView(TRUE);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 50, 6), kBlue);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 50, 7), kGreen);
    // -1: no band at all.
    dialog->SetThemeHeight(-1);
    dialog->RedrawView(TRUE);
    BYTE alpha = 1;
    Pixel(dialog->GetHWND(), 50, 40, &alpha);
    EXPECT_EQ(alpha, 0);
}

TEST_F(PaintTest, WhiteBackgroundAlphaScalesTheBand) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor><DialogBkgLineColor></DialogBkgLineColor>");
    CProbeDialog* dialog = Make();
    UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(0);
    dialog->RedrawView(TRUE);
    BYTE alpha = 1;
    Pixel(dialog->GetHWND(), 50, 40, &alpha);
    EXPECT_EQ(alpha, 0);
    UI::CVelourManager::GetInstance()->SetWhiteBkgAlpha(102);
    dialog->RedrawView(TRUE);
    Pixel(dialog->GetHWND(), 50, 40, &alpha);
    EXPECT_EQ(alpha, 102);
}

TEST_F(PaintTest, RadiusClipsTheClientCorners) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor><DialogBkgLineColor></DialogBkgLineColor>"
           "<DialogRadius>10</DialogRadius>");
    CProbeDialog* dialog = Make();
    dialog->SetThemeHeight(0);
    dialog->RedrawView(TRUE);
    BYTE alpha = 1;
    Pixel(dialog->GetHWND(), 7, 7, &alpha);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 57, 37, &alpha), kGreen);
    EXPECT_EQ(alpha, 255);
}

TEST_F(PaintTest, ForegroundGoesIntoTheFrameOverTheBackgroundLayer) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor>");
    CProbeDialog* dialog = Make();
    dialog->fillRect = CRect(27, 37, 47, 57);
    dialog->fill = kBlue;
    dialog->RedrawView(TRUE);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 30, 40), kBlue);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 50, 40), kGreen);
    EXPECT_EQ(::GetPixel(dialog->GetMemDC(), 30, 40), kBlue);
    // The background layer holds no foreground.
    EXPECT_EQ(::GetPixel(dialog->GetBkgDC(), 30, 40), kGreen);
}

// The dialog's own colour lies under the background colours of its views:
// the same look after the whole window is drawn again and after one view is.
TEST_F(PaintTest, TheDialogColourLiesUnderItsViewsBackgrounds) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor>");
    CProbeDialog* dialog = Make();
    dialog->SetColor(L"255,255,0");
    auto* card = new UI::CVelourRelativeLayout(dialog);
    card->SetLayoutWidth(20);
    card->SetLayoutHeight(20);
    card->SetLayoutAlignParentLeft(20);
    card->SetLayoutAlignParentTop(30);
    card->SetBkgColor(L"0,0,255");
    dialog->SetRect(dialog->GetRect());
    const HWND hwnd = dialog->GetHWND();
    dialog->RedrawView(TRUE);
    Pump();
    EXPECT_EQ(Pixel(hwnd, 30, 40), kBlue) << "the whole window drawn";
    EXPECT_EQ(Pixel(hwnd, 60, 40), kYellow);
    card->RedrawView(TRUE);
    Pump();
    EXPECT_EQ(Pixel(hwnd, 30, 40), kBlue) << "the view drawn alone";
    dialog->RedrawView(TRUE);
    Pump();
    EXPECT_EQ(Pixel(hwnd, 30, 40), kBlue) << "the whole window drawn again";
}

// A view drawn alone keeps what lies over it: a later sibling, or a later
// sibling of one of its parents (a prompt grown over a label), stays on top.
TEST_F(PaintTest, AViewDrawnAloneLeavesTheViewsOverItOnTop) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor>");
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "over its parent" : "over the view");
        CProbeDialog* dialog = Make();
        UI::CVelourView* parent = dialog;
        if (nested) {
            auto* box = new UI::CVelourRelativeLayout(dialog);
            box->SetLayoutWidth(60);
            box->SetLayoutHeight(40);
            box->SetLayoutAlignParentLeft(0);
            box->SetLayoutAlignParentTop(0);
            parent = box;
        }
        auto* under = new CProbeView(parent, L"under", CRect(20, 30, 40, 50));
        under->fill = kBlue;
        auto* over = new CProbeView(dialog, L"over", CRect(30, 40, 50, 60));
        over->fill = kRed;
        dialog->SetRect(dialog->GetRect());
        dialog->RedrawView(TRUE);
        Pump();
        const HWND hwnd = dialog->GetHWND();
        ASSERT_EQ(Pixel(hwnd, 40, 50), kRed);
        under->RedrawView(TRUE);
        Pump();
        EXPECT_EQ(Pixel(hwnd, 40, 50), kRed) << "the view over it stays on top";
        EXPECT_EQ(Pixel(hwnd, 30, 40), kBlue);
        ::DestroyWindow(hwnd);
        Pump();
    }
}

TEST_F(PaintTest, ChildViewsLandInTheClientAreaOfTheFrame) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor>");
    CProbeDialog* dialog = Make();
    auto* view = new CProbeView(dialog, L"v", CRect(20, 30, 40, 50));
    view->fill = kBlue;
    dialog->SetRect(dialog->GetRect());
    dialog->RedrawView(TRUE);
    // Placed in the client area, which starts after the 7-pixel shadow.
    EXPECT_EQ(Pixel(dialog->GetHWND(), 27, 37), kBlue);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 46, 56), kBlue);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 26, 40), kGreen);
    EXPECT_EQ(Pixel(dialog->GetHWND(), 47, 40), kGreen);
}

TEST_F(PaintTest, FloatLayoutsAreComposedAboveByOrderAndTimeShown) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor>");
    CProbeDialog* dialog = Make();
    auto* first = new CProbeFloat(dialog, L"first", CRect(20, 30, 60, 50), 1);
    auto* second = new CProbeFloat(dialog, L"second", CRect(40, 30, 80, 50), 1);
    first->fill = kRed;
    second->fill = kBlue;
    dialog->fillRect = CRect(17, 37, 97, 57);
    dialog->fill = kYellow;
    dialog->SetRect(dialog->GetRect());
    second->SetState(UI::ViewState::Normal);  // shown after the first
    dialog->RedrawView(TRUE);
    const HWND hwnd = dialog->GetHWND();
    EXPECT_EQ(Pixel(hwnd, 30, 40), kRed);
    EXPECT_EQ(Pixel(hwnd, 50, 40), kBlue);
    EXPECT_EQ(Pixel(hwnd, 92, 40), kYellow);
    // The frame itself holds no float layout.
    EXPECT_EQ(::GetPixel(dialog->GetMemDC(), 30, 40), kYellow);
    first->SetState(UI::ViewState::Normal);  // now the newest
    dialog->RedrawView(TRUE);
    EXPECT_EQ(Pixel(hwnd, 50, 40), kRed);
}

TEST_F(PaintTest, ChildDialogPaintsOpaqueWhiteOnly) {
    Config("<DialogBkgBottomColor>00FF00</DialogBkgBottomColor><DialogBorderColor>FF0000</DialogBorderColor>");
    HWND parent = ::CreateWindowEx(0, L"VelourDialog", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, HWND());
    auto* child = new CProbeDialog();
    ASSERT_TRUE(child->Create(parent, WS_CHILD | WS_VISIBLE));
    ::SetWindowPos(child->GetHWND(), HWND(), 10, 10, 100, 80, SWP_NOZORDER);
    ASSERT_NE(child->GetBkgDC(), nullptr);
    EXPECT_EQ(child->GetClientRect(), CRect(0, 0, 100, 80));
    for (auto [x, y] : {std::pair{0, 0}, std::pair{50, 40}, std::pair{99, 79}})
        EXPECT_EQ(::GetPixel(child->GetBkgDC(), x, y), RGB(255, 255, 255)) << x << "," << y;
    ::DestroyWindow(parent);
}

}  // namespace
}  // namespace dialog_test
