// The scroll view: positions, bars, wheel scrolling and its notices.
#include "edit_support.h"

#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace edit_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::ScrollInfo;

// A child that records where presses reach it.
class CPressView : public UI::CVelourView {
public:
    // Each press that reaches the child is appended to presses and marked handled.
    explicit CPressView(UI::CVelourView* parent) : UI::CVelourView(parent) {}
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override {
        presses.push_back(point);
        handled = TRUE;
    }
    std::vector<CPoint> presses;
};

class ScrollTest : public EditDialogTest {
protected:
    // Every test gets a dialog that is the main window, and in it a 100 by 100 scroll view with id
    // 42, a range of 100, a page of 100 and a line step of 20.
    void SetUp() override {
        EditDialogTest::SetUp();
        CNoticeDialog* dialog = MakeDialog(300, 300);
        ASSERT_NE(dialog, nullptr);
        UI::VelourUI::SetMainWnd(dialog);
        view = new CTestScrollView(dialog);
        view->SetId(42);
        view->SetRect(CRect(0, 0, 100, 100));
        ScrollInfo v;
        v.nRange = 100;
        v.nPage = 100;
        v.nLine = 20;
        view->SetScrollInfo(v, TRUE);
    }
    // Plays the pending steps of an animated scroll, collecting positions.
    std::vector<int32_t> Play() {
        std::vector<int32_t> seen{view->GetScrollInfo(TRUE).nPos};
        while (!view->GetPendingPositions().empty()) {
            // Each timer tick applies the next pending position, and the position is recorded
            // after it.
            view->HandleTimer(0);
            seen.push_back(view->GetScrollInfo(TRUE).nPos);
        }
        view->HandleTimer(0);  // the tick that ends the scroll
        return seen;
    }
    CTestScrollView* view = nullptr;
};

TEST_F(ScrollTest, PositionsAreClampedAndNothingRedraws) {
    view->redraws = 0;
    // Positions clamp to 0 through the range: 250 becomes 100 and -3 becomes 0. These programmatic
    // moves count no redraw and post no top notice.
    view->SetScrollPos(250, TRUE);
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 100);
    view->SetScrollPos(-3, TRUE);
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 0);
    view->ScrollBottom();
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 100);
    view->ScrollTop();
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 0);
    EXPECT_EQ(view->redraws, 0);
    Pump();
    EXPECT_TRUE(Notices(UI::WM_VELOUR_SCROLL_TOP).empty());
}

TEST_F(ScrollTest, OneNotchWithoutAnimationMovesAtOnce) {
    // A negative wheel delta scrolls down by one line step, 20.
    view->HandleMouseWheel(-1);
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 20);
    Pump();
    EXPECT_TRUE(Notices(UI::WM_VELOUR_SCROLL_TOP).empty());
    EXPECT_TRUE(Notices(UI::WM_VELOUR_SCROLL_BOTTOM).empty());
}

TEST_F(ScrollTest, AnimatedNotchDeceleratesAndNotchesAddUp) {
    view->SetAnimationScroll(TRUE);
    view->HandleMouseWheel(-1);
    // The animated notch reaches 20 in steps of 5, 5, 4, 3, 2 and 1, slowing down.
    EXPECT_EQ(Play(), (std::vector<int32_t>{5, 10, 14, 17, 19, 20}));
    view->ScrollTop();
    view->HandleMouseWheel(-1);
    view->HandleMouseWheel(-1);
    view->HandleMouseWheel(-1);
    Play();
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 60);
    // One event of three notches: two lines per notch.
    view->ScrollTop();
    ScrollInfo v = view->GetScrollInfo(TRUE);
    // The range is raised to 1000 so three notches of two 20-pixel lines, 120, are not cut to 100.
    v.nRange = 1000;
    view->SetScrollInfo(v, TRUE);
    view->HandleMouseWheel(-3);
    Play();
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, 120);
}

TEST_F(ScrollTest, EndsPostTheirNoticeEveryTime) {
    // Upward notches at the top post one top notice each, two in all; a downward notch at the
    // bottom posts one bottom notice. Each carries the view's id in wParam and its pointer in
    // lParam.
    view->HandleMouseWheel(1);
    view->HandleMouseWheel(1);
    view->ScrollBottom();
    view->HandleMouseWheel(-1);
    Pump();
    const auto top = Notices(UI::WM_VELOUR_SCROLL_TOP);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].wParam, 42u);
    EXPECT_EQ(top[0].lParam, reinterpret_cast<LPARAM>(view));
    EXPECT_EQ(Notices(UI::WM_VELOUR_SCROLL_BOTTOM).size(), 1u);
    // Nothing to scroll: the top again.
    view->SetScrollInfo(ScrollInfo{}, TRUE);
    view->HandleMouseWheel(-1);
    Pump();
    EXPECT_EQ(Notices(UI::WM_VELOUR_SCROLL_TOP).size(), 3u);
}

TEST_F(ScrollTest, HitTestMovesThePointByThePosition) {
    auto* child = new CPressView(view);
    // The child is 400 tall and the view scrolled by 50; a press in the view gives the view the
    // focus, and a point beyond the view's 100 width hits nothing.
    child->SetRect(CRect(0, 0, 100, 400));
    view->SetScrollPos(50, TRUE);
    BOOL handled = FALSE;
    view->HandleLButtonDown(CPoint(10, 10), handled);
    EXPECT_EQ(view->HitTest(CPoint(10, 10)), child);
    EXPECT_EQ(view->HitTest(CPoint(150, 10)), nullptr);
    EXPECT_EQ(m_dialog->GetFocusView(), view);
}

TEST_F(ScrollTest, ClickDuringAnAnimatedScrollStopsIt) {
    auto* child = new CPressView(view);
    child->SetRect(CRect(0, 0, 100, 400));
    view->SetAnimationScroll(TRUE);
    // One notch starts an animation; the press stops it where it stands, leaves no pending
    // positions and is not passed to the child.
    view->HandleMouseWheel(-1);
    const int32_t at = view->GetScrollInfo(TRUE).nPos;
    BOOL handled = FALSE;
    view->HandleLButtonDown(CPoint(10, 10), handled);
    EXPECT_TRUE(view->GetPendingPositions().empty());
    EXPECT_EQ(view->GetScrollInfo(TRUE).nPos, at);
    EXPECT_TRUE(child->presses.empty());
    EXPECT_EQ(m_dialog->GetFocusView(), view);
}

TEST_F(ScrollTest, BarShowsFromRangeOneAndTakesItsRoom) {
    // An 8-wide bar shows from a range of 1: it takes 92 to 100 and the client ends at 91, one
    // pixel short. A point over the bar hits the bar itself.
    CBarAccess::SetVertBar(view, MakeBar(view, 8));
    ScrollInfo v;
    view->SetScrollInfo(v, TRUE);
    EXPECT_EQ(view->GetVertScrollBar()->GetState(), UI::ViewState::Hidden);
    EXPECT_EQ(view->GetClientRect(), CRect(0, 0, 100, 100));
    v.nRange = 1;
    view->SetScrollInfo(v, TRUE);
    EXPECT_EQ(view->GetVertScrollBar()->GetState(), UI::ViewState::Normal);
    EXPECT_EQ(view->GetClientRect(), CRect(0, 0, 91, 100));
    EXPECT_EQ(view->GetVertScrollBar()->GetRect(), CRect(92, 0, 100, 100));
    EXPECT_EQ(view->HitTest(CPoint(95, 50)), view->GetVertScrollBar());
    // The horizontal information leaves the vertical bar alone.
    ScrollInfo h;
    h.nRange = 0;
    view->SetScrollInfo(h, FALSE);
    EXPECT_EQ(view->GetVertScrollBar()->GetState(), UI::ViewState::Normal);
    // The bar is not a child.
    EXPECT_TRUE(view->GetAllChild().empty());
    EXPECT_EQ(view->GetVertScrollBar()->GetParent(), view);
}

// Attributes come from an XML node as a layout supplies them: wheel handling off, animation on, a
// step of 24 and the id.
TEST_F(ScrollTest, AttributesAreRead) {
    UI::CXMLNode node;
    node.SetAttribute(L"MouseWheel", L"false");
    node.SetAttribute(L"AnimationScroll", L"true");
    node.SetAttribute(L"ScrollStep", L"24");
    node.SetAttribute(L"Id", L"7");
    view->InitAttribute(node);
    EXPECT_FALSE(view->IsHandleMouseWheel());
    EXPECT_TRUE(view->IsAnimationScroll());
    EXPECT_EQ(view->GetScrollStep(), 24);
    EXPECT_EQ(view->GetId(), 7);
}

}  // namespace
}  // namespace edit_test
