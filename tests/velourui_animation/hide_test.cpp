// Hide animation host: a panel at the right or bottom edge slides out and
// back in three steps while the main view takes the space.
#include "anim_support.h"

#include "velourui/HideAnimationHost.h"
#include "velourui/VelourFactory.h"

namespace anim_test {
namespace {

using UI::CHideAnimationHost;
using UI::CRect;
using UI::ViewState;

// Each MakeHost call overwrites m_main and m_panel, so Edges and the rectangle checks always refer
// to the host made last.
class HideTest : public AnimTest {
protected:
    // A host of that animation at (0, 0, 300, 100): main view 1 (red) and a
    // panel 2 (green) of the given thickness.
    CHideAnimationHost* MakeHost(const std::wstring& animation, int32_t thickness) {
        auto* host = new CHideAnimationHost(m_dialog);
        // Only the Animation attribute selects a motion; with none, the host lays nothing out (see
        // the first test).
        host->InitAttribute(Node(L"<HideAnimationHost Animation=\"" + animation + L"\"/>"));
        m_main = new CPage(host, 1, kRed, false);
        m_panel = new CPage(host, 2, kGreen, false);
        // Width and height are both set to the thickness so one page works for either motion:
        // LeftRightHide uses the width (a 100 panel in a 300 host sits at 200..300) and
        // TopBottomHide uses the height (30 gives 70..100).
        m_panel->SetLayoutWidth(thickness);
        m_panel->SetLayoutHeight(thickness);
        // The rectangle is set after both children exist, so this layout puts the panel at the
        // edge and the main view beside it.
        host->SetRect(CRect(0, 0, 300, 100));
        return host;
    }
    // The main view's right (or bottom) edge after the first step and after
    // each tick until the motion ends.
    std::vector<int32_t> Edges(CHideAnimationHost* host, bool vertical) {
        std::vector<int32_t> edges;
        auto edge = [&] { return vertical ? m_main->GetRect().bottom : m_main->GetRect().right; };
        // The first value is read before any tick, because HideView applies the first step itself.
        edges.push_back(edge());
        // The last value pushed is the resting edge, read after the tick that stops the motion.
        while (host->GetAnimation()->IsPlaying()) {
            host->HandleTimer(0);
            edges.push_back(edge());
        }
        return edges;
    }
    CPage* m_main = nullptr;
    CPage* m_panel = nullptr;
};

TEST_F(HideTest, WithoutAnAnimationTheHostArrangesNothing) {
    auto* host = new CHideAnimationHost(m_dialog);
    host->InitAttribute(Node(L"<HideAnimationHost/>"));
    auto* a = new CPage(host, 1, kRed);
    host->SetRect(CRect(0, 0, 300, 100));
    // Without an animation the host keeps an empty rectangle and lays out no child.
    EXPECT_TRUE(host->GetRect().IsRectEmpty());
    EXPECT_TRUE(a->GetRect().IsRectEmpty());
    host->HideView(1);  // nothing
    EXPECT_EQ(a->GetState(), ViewState::Normal);
    EXPECT_EQ(host->GetClassNameW(), L"CHideAnimationHost");
}

TEST_F(HideTest, ThePanelSitsAtTheEdgeAndTheMainViewBesideIt) {
    CHideAnimationHost* lr = MakeHost(L"LeftRightHide", 100);
    EXPECT_EQ(m_panel->GetRect(), CRect(200, 0, 300, 100));
    EXPECT_EQ(m_main->GetRect(), CRect(0, 0, 200, 100));
    EXPECT_EQ(lr->GetAnimation()->GetName(), L"LeftRightHide");
    // With TopBottomHide the panel is placed from the bottom: 100 - 30 = 70.
    MakeHost(L"TopBottomHide", 30);
    EXPECT_EQ(m_panel->GetRect(), CRect(0, 70, 300, 100));
    EXPECT_EQ(m_main->GetRect(), CRect(0, 0, 300, 70));
}

// For a 100 panel the steps are half (50), then a third more (50 + 33 = 83), then the rest, so the
// main edge goes 200 + 50 = 250, then 283, then 300; showing runs back 250, 217, 200.
TEST_F(HideTest, HidingAndShowingTakeThreeStepsOfHalfAThirdAndTheRest) {
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 100);
    host->HideView(2);
    EXPECT_EQ(m_panel->GetState(), ViewState::Hidden);
    EXPECT_FALSE(host->GetAnimation()->IsHideViewShown());
    // Progress 50, 83, then the end: the main view fills the host.
    EXPECT_EQ(Edges(host, false), (std::vector<int32_t>{250, 283, 300}));
    // The hidden panel keeps its old rectangle while the main view grows over the space.
    EXPECT_EQ(m_panel->GetRect(), CRect(200, 0, 300, 100));
    host->ShowView(m_panel);
    EXPECT_EQ(m_panel->GetState(), ViewState::Normal);
    EXPECT_EQ(Edges(host, false), (std::vector<int32_t>{250, 217, 200}));

    // A 60 panel in a 100-high host: the bottom edge goes 40 + 30 = 70, then + 20 = 90, then 100.
    CHideAnimationHost* tb = MakeHost(L"TopBottomHide", 60);
    tb->HideView(m_panel);
    EXPECT_EQ(Edges(tb, true), (std::vector<int32_t>{70, 90, 100}));
}

TEST_F(HideTest, ASevenPixelPanelMovesThroughThreeFiveAndSeven) {
    // Integer steps for 7: 7 / 2 = 3, then 3 + 7 / 3 = 5, then the end at 7.
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 7);
    host->HideView(2);
    std::vector<int32_t> progress{host->GetAnimation()->GetProgress()};
    host->HandleTimer(0);
    progress.push_back(host->GetAnimation()->GetProgress());
    EXPECT_EQ(progress, (std::vector<int32_t>{3, 5}));
    host->HandleTimer(0);
    EXPECT_FALSE(host->GetAnimation()->IsPlaying());
    EXPECT_EQ(m_main->GetRect().right, 300);
}

TEST_F(HideTest, RequestsThatChangeNothingAreIgnored) {
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 100);
    host->ShowView(2);  // already shown
    EXPECT_FALSE(host->GetAnimation()->IsPlaying());
    host->HideView(99);  // no such child
    EXPECT_FALSE(host->GetAnimation()->IsPlaying());
    // Only the panel, id 2, can be hidden; asking for the main view starts nothing and leaves its
    // state alone.
    host->HideView(1);  // the main view is not the panel
    EXPECT_FALSE(host->GetAnimation()->IsPlaying());
    EXPECT_EQ(m_main->GetState(), ViewState::Normal);
    host->HideView(2);
    while (host->GetAnimation()->IsPlaying())
        host->HandleTimer(0);
    host->HideView(2);  // already hidden
    EXPECT_FALSE(host->GetAnimation()->IsPlaying());
}

TEST_F(HideTest, DuringAMotionANewHostRectangleArrangesOnlyTheMainView) {
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 100);
    host->HideView(2);
    // While the motion plays, the new rectangle is not stored, yet the main view is laid out from
    // it: 500 - 100 + 50 = 450.
    host->SetRect(CRect(0, 0, 500, 100));
    EXPECT_EQ(host->GetRect(), CRect(0, 0, 300, 100));
    EXPECT_EQ(m_main->GetRect().right, 450);
    EXPECT_EQ(m_panel->GetRect(), CRect(200, 0, 300, 100));
    host->HandleTimer(0);  // the next tick uses the host's previous rectangle
    // The tick lays out from the stored 300 host again: 200 + 83 = 283.
    EXPECT_EQ(m_main->GetRect().right, 283);
}

TEST_F(HideTest, TheTimerRunsTheMotionIn50Milliseconds) {
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 100);
    const uint64_t begin = plat::headless::GetClock();
    host->HideView(2);
    MSG m;
    // While only timers wait, the headless clock moves on by itself, so the elapsed clock is the
    // whole motion's length.
    while (host->GetAnimation()->IsPlaying() && ::GetMessage(&m, HWND(), 0, 0) > 0)
        ::DispatchMessage(&m);
    EXPECT_EQ(plat::headless::GetClock() - begin, 50u);
    EXPECT_EQ(m_main->GetRect().right, 300);
}

TEST_F(HideTest, AFrameShowsTheMainViewAndASliceOfThePanelAtTheEdge) {
    CHideAnimationHost* host = MakeHost(L"LeftRightHide", 100);
    // The panel is drawn only in the strip the main view has not yet covered, 250..300.
    host->HideView(2);  // progress 50: the main view reaches 250, 50 columns of panel remain
    CMemory memory(300, 100);
    host->DrawForeground(memory.dc);
    EXPECT_EQ(memory.Pixel(240, 50), kRed);
    EXPECT_EQ(memory.Pixel(260, 50), kGreen);
    EXPECT_EQ(memory.Pixel(299, 50), kGreen);
}

TEST_F(HideTest, TheFactoryMakesTheHost) {
    // The factory makes the host from its XML element name.
    UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(L"HideAnimationHost", m_dialog);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetClassNameW(), L"CHideAnimationHost");
}

}  // namespace
}  // namespace anim_test
