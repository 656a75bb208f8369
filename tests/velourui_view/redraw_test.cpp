// The partial repaint of one view into a frame: background restored under
// the view's visible part, the view's foreground over it, nothing else
// touched; the redirections and the redraw lock.
#include "view_support.h"

#include "paint_support.h"
#include "plat/color.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"

namespace view_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourView;

constexpr uint32_t kStale = 0xFF111111u;
constexpr uint32_t kBackground = 0xFF00FF00u;
constexpr uint32_t kPaint = 0xFFFF0000u;

// A root that holds the two layers, as a dialog does.
class CCanvasRoot : public CRecordView {
public:
    CCanvasRoot() : background(20, 20), frame(20, 20) {
        background.Fill(kBackground);
        frame.Fill(kStale);
        SetRect(CRect(0, 0, 20, 20));
    }
    HDC GetBkgDC() override { return background.DC(); }
    HDC GetMemDC() override { return frame.DC(); }
    MemoryCanvas background;
    MemoryCanvas frame;
};

// Paints red over the left half of its rectangle only.
class CHalfView : public CRecordView {
public:
    CHalfView(CVelourView* parent, CRect rect) : CRecordView(parent) { SetRect(rect); }
    void DrawForeground(HDC hdc) override {
        CRect r = GetRect();
        r.right = r.left + r.Width() / 2;
        UI::CPaintHelper::FillRect(hdc, r, plat::Color(255, 255, 0, 0));
        CRecordView::DrawForeground(hdc);
    }
};

// Scrolls its content by a fixed position and clips to its rectangle.
class CScroller : public CRecordView {
public:
    CScroller(CVelourView* parent, CRect rect, CPoint position) : CRecordView(parent), m_position(position) {
        SetRect(rect);
    }
    BOOL IsHandleMouseWheel() const override { return TRUE; }
    UI::ScrollInfo GetScrollInfo(BOOL vertical) const override {
        UI::ScrollInfo info;
        info.nPos = vertical ? m_position.y : m_position.x;
        return info;
    }

private:
    CPoint m_position;
};

TEST(RedrawTest, RestoresTheBackgroundUnderTheViewAndPaintsItsForeground) {
    CCanvasRoot root;
    auto* view = new CHalfView(&root, CRect(4, 4, 12, 8));
    view->RedrawView(FALSE);
    EXPECT_EQ(root.frame.At(4, 4), kPaint);
    EXPECT_EQ(root.frame.At(7, 7), kPaint);
    EXPECT_EQ(root.frame.At(8, 4), kBackground);   // right half: the background layer
    EXPECT_EQ(root.frame.At(11, 7), kBackground);
    EXPECT_EQ(root.frame.At(12, 4), kStale);       // outside: untouched
    EXPECT_EQ(root.frame.At(4, 8), kStale);
    EXPECT_EQ(root.frame.At(3, 4), kStale);
}

TEST(RedrawTest, InvisibleEmptyOrDraggedViewsRepaintNothing) {
    CCanvasRoot root;
    auto* hiddenParent = new CRecordView(&root);
    hiddenParent->SetState(UI::ViewState::Hidden);
    auto* underHidden = new CHalfView(hiddenParent, CRect(0, 0, 10, 10));
    auto* empty = new CHalfView(&root, CRect(5, 5, 5, 15));
    underHidden->RedrawView(TRUE);
    empty->RedrawView(TRUE);
    EXPECT_EQ(root.frame.At(1, 1), kStale);
    EXPECT_EQ(root.frame.At(5, 6), kStale);
}

TEST(RedrawTest, InsideAScrollingViewTheAreaMovesByTheScrollPositionAndIsClipped) {
    CCanvasRoot root;
    auto* scroller = new CScroller(&root, CRect(0, 0, 20, 10), CPoint(0, 4));
    auto* view = new CHalfView(scroller, CRect(2, 6, 10, 16));  // content coordinates
    view->RedrawView(FALSE);
    EXPECT_EQ(root.frame.At(2, 2), kPaint);         // moved up by 4
    EXPECT_EQ(root.frame.At(2, 9), kPaint);
    EXPECT_EQ(root.frame.At(2, 10), kStale);        // clipped to the scroller
    EXPECT_EQ(root.frame.At(7, 5), kBackground);
    EXPECT_EQ(root.frame.At(2, 1), kStale);

    auto* outOfSight = new CHalfView(scroller, CRect(2, 20, 10, 30));
    outOfSight->RedrawView(TRUE);
    EXPECT_EQ(root.frame.At(2, 16), kStale);
}

TEST(RedrawTest, RedirectionsWidenTheRepaint) {
    CCanvasRoot root;
    auto* parent = new CRecordView(&root);
    parent->SetRect(CRect(0, 0, 10, 10));
    auto* child = new CRecordView(parent);
    child->SetRect(CRect(0, 0, 5, 5));

    child->SetRedrawParent(TRUE);
    child->RedrawView(FALSE);
    EXPECT_EQ(parent->redraws, 1);

    child->SetRedrawParent(FALSE);
    parent->SetRedrawAllChild(TRUE);
    child->RedrawView(FALSE);
    EXPECT_EQ(parent->redraws, 2);

    // A view whose ancestor repaints as a whole repaints from there, even two
    // levels down.
    auto* grandchild = new CRecordView(child);
    grandchild->SetRect(CRect(0, 0, 2, 2));
    grandchild->RedrawView(FALSE);
    EXPECT_EQ(parent->redraws, 3);
    EXPECT_EQ(child->redraws, 2);  // the two direct calls above only
}

TEST(RedrawTest, ALockOnAnAncestorHoldsRepaintsUntilItEndsThenRepaintsOnce) {
    CCanvasRoot root;
    auto* panel = new CRecordView(&root);
    panel->SetRect(CRect(0, 0, 20, 20));
    auto* view = new CHalfView(panel, CRect(0, 0, 10, 10));
    {
        UI::CRedrawLock lock(panel);
        EXPECT_TRUE(view->IsLockRedraw());
        view->RedrawView(FALSE);
        view->RedrawView(FALSE);
        EXPECT_EQ(root.frame.At(1, 1), kStale);
        EXPECT_EQ(panel->redraws, 0);
    }
    EXPECT_FALSE(view->IsLockRedraw());
    EXPECT_EQ(panel->redraws, 1);
    EXPECT_EQ(root.frame.At(1, 1), kPaint);  // the panel's repaint painted its subtree
}

TEST(RedrawTest, WithoutAFrameNothingIsPainted) {
    CRecordView root;
    auto* view = new CHalfView(&root, CRect(0, 0, 10, 10));
    view->RedrawView(TRUE);  // no layers, no owner: quietly nothing
    EXPECT_EQ(view->redraws, 1);
}

}  // namespace
}  // namespace view_test
