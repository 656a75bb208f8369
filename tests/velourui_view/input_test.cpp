// Cursors, button forwarding and dragging a view out.
#include "view_support.h"

#include "plat/user.h"
#include "plat/user_headless.h"

namespace view_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourView;

// Logs the calls that reach it.
class CInputView : public CVelourView {
public:
    // The constructor fixes the Id and the rectangle, so each Log entry reads as "<event> <id>".
    CInputView(CVelourView* parent, int32_t id, CRect rect) : CVelourView(parent) {
        SetId(id);
        SetRect(rect);
    }
    // Every override logs before it delegates to the base. The log order therefore shows the order
    // in which the base dispatch reaches each view.
    void HandleSetCursor(const CPoint& point, BOOL& handled) override {
        Log(this, L"cursor");
        CVelourView::HandleSetCursor(point, handled);
    }
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override {
        Log(this, L"down");
        // The press is claimed before the base call runs, so the base sees handled as TRUE.
        handled = TRUE;
        CVelourView::HandleLButtonDown(point, handled);
    }
    void HandleLButtonUp(const CPoint& point) override {
        Log(this, L"up");
        CVelourView::HandleLButtonUp(point);
    }
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override {
        Log(this, L"dblclk");
        CVelourView::HandleLButtonDblClk(point, handled);
    }
    void HandleRButtonDown(const CPoint& point) override {
        Log(this, L"rdown");
        CVelourView::HandleRButtonDown(point);
    }
    void HandleBeginDragDrop() override {
        // This records whether IsDragIng is already true by the time the begin notification
        // arrives.
        Log(this, IsDragIng() ? L"begin dragging" : L"begin");
        CVelourView::HandleBeginDragDrop();
    }
    void HandleEndDragDrop() override {
        Log(this, L"end");
        CVelourView::HandleEndDragDrop();
    }
    // Logging repaints shows the redraw that follows the end of a drag.
    void RedrawView(BOOL update) override {
        Log(this, L"redraw");
        CVelourView::RedrawView(update);
    }
};

// `outer` has no cursor and `inner` has IDC_HAND. The dispatch asks `outer` first and then
// `inner`, and it shows the hand cursor and reports the event as handled.
TEST(InputTest, TheCursorOfTheDeepestViewWithOneIsShown) {
    CVelourView root;
    auto* outer = new CInputView(&root, 1, CRect(0, 0, 100, 100));
    auto* inner = new CInputView(outer, 2, CRect(0, 0, 50, 50));
    inner->SetCursor(IDC_HAND);
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    g_log.clear();
    BOOL handled = FALSE;
    root.HandleSetCursor(CPoint(10, 10), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(plat::headless::GetShownCursor(), ::LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"cursor 1", L"cursor 2"}));

    // A cursor that names nothing shows nothing and does not ask the children.
    outer->SetCursor(12345);
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    g_log.clear();
    handled = FALSE;
    // Here the cursor set on `outer` names no system cursor. Nothing is shown, handled stays FALSE
    // and `inner` is never asked, so a view with a cursor of its own ends the walk even when that
    // cursor fails to load.
    root.HandleSetCursor(CPoint(10, 10), handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(plat::headless::GetShownCursor(), ::LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"cursor 1"});

    // Only the low 16 bits count.
    outer->SetCursor(0x10000 | IDC_SIZEWE);
    // The bit set above the low 16 bits is dropped, which leaves IDC_SIZEWE.
    root.HandleSetCursor(CPoint(10, 10), handled);
    EXPECT_EQ(plat::headless::GetShownCursor(), ::LoadCursor(nullptr, IDC_SIZEWE));
}

// Expected log traced through the calls. The press at (5, 5) reaches a, then a1, whose rectangle
// is (0, 0, 10, 10). The release at (60, 5) reaches only view 2. The double click at (20, 20)
// falls outside a1, so only a gets it. The right press at (5, 5) reaches a and then a1. The press
// at (500, 5) misses every child and logs nothing.
TEST(InputTest, ButtonsGoToTheChildUnderThePointWithTheSameFlag) {
    CVelourView root;
    auto* a = new CInputView(&root, 1, CRect(0, 0, 50, 50));
    auto* a1 = new CInputView(a, 11, CRect(0, 0, 10, 10));
    (void)a1;
    new CInputView(&root, 2, CRect(50, 0, 100, 50));
    g_log.clear();
    BOOL handled = FALSE;
    root.HandleLButtonDown(CPoint(5, 5), handled);
    EXPECT_TRUE(handled);
    root.HandleLButtonUp(CPoint(60, 5));
    handled = FALSE;
    root.HandleLButtonDblClk(CPoint(20, 20), handled);
    root.HandleRButtonDown(CPoint(5, 5));
    root.HandleLButtonDown(CPoint(500, 5), handled);
    const std::vector<std::wstring> expected = {L"down 1", L"down 11", L"up 2",
                                                L"dblclk 1", L"rdown 1", L"rdown 11"};
    EXPECT_EQ(g_log, expected);
}

TEST(InputTest, DraggingAViewOutMarksItForTheDurationAndRepaintsItAfter) {
    CVelourView root;
    auto* view = new CInputView(&root, 1, CRect(0, 0, 100, 100));
    view->SetAllowDrag(TRUE);
    BOOL handled = FALSE;
    // With AllowDrag set, this press records the drag start point that HandleDragDrop relies on.
    view->HandleLButtonDown(CPoint(10, 10), handled);
    g_log.clear();
    // No drag steps are queued: the platform's drag is cancelled at once.
    view->HandleDragDrop(CPoint(20, 20));
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"begin dragging 1", L"end 1", L"redraw 1"}));
    EXPECT_FALSE(view->IsDragIng());
    // After the drag ends, the view is no longer marked as dragging, and its start point is
    // cleared back to (0, 0).
    EXPECT_EQ(view->GetDragStartPoint(), CPoint(0, 0));
}

}  // namespace
}  // namespace view_test
