// Measuring, hit testing and the default input handlers that carry mouse
// events down the tree to the child under the point.
#include "velourui/VelourView.h"

#include "plat/user.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <cstdlib>

namespace UI {

namespace {

// Adds the margins and applies the limits (0 means no limit).
int32_t Measured(int64_t size, int32_t marginBefore, int32_t marginAfter, int32_t minSize, int32_t maxSize) {
    // Summed in 64 bits so a large size plus margins cannot overflow before the limits apply; e.g.
    // size 100, margins 5 and 5, min 0 and max 80 give 110, then 80.
    int64_t v = size + marginBefore + marginAfter;
    if (minSize != 0)
        v = std::max<int64_t>(v, minSize);
    if (maxSize != 0)
        v = std::min<int64_t>(v, maxSize);
    // The final clamp keeps the result in int32 range when no maximum has already cut it down.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void CVelourView::GetWrapContentSize(CSize& size) {
    ViewList& children = GetAllChild();
    // With exactly one child the wrap size is that child's; otherwise it is the image's size, and
    // size is left as it was when there is no image.
    if (children.size() == 1) {
        children.front()->GetWrapContentSize(size);
        return;
    }
    const std::wstring image = GetImage();
    if (!image.empty())
        size = VelourUI::GetImageSize(image);
}

// Only axes that are still zero in size are measured, so a caller can preset one axis and keep it.
void CVelourView::GetLayoutSize(CSize& size) {
    CSize wrap;
    bool wrapped = false;
    auto wrapSize = [&]() -> const CSize& {
        // The wrap size is measured at most once per call, unless it came out as 0 by 0, in which
        // case each use measures again.
        if (!wrapped || (wrap.cx == 0 && wrap.cy == 0)) {
            wrap = CSize();
            GetWrapContentSize(wrap);
            wrapped = true;
        }
        return wrap;
    };
    // Without a parent, fill-parent resolves to an empty rectangle, so the size is 0 before
    // margins and limits.
    auto parentClient = [&]() { return m_pParent ? m_pParent->GetClientRect() : CRect(); };
    const LayoutMargin margin = GetLayoutMargin();
    if (size.cx == 0) {
        const int32_t w = GetLayoutWidth();
        int64_t width = w;
        if (w == WrapContent)
            width = wrapSize().cx;
        else if (w == FillParent)
            width = parentClient().Width();
        // A fixed width is taken as it is; e.g. width 50 with left and right margins 4 and 6 gives
        // 60.
        size.cx = Measured(width, margin.left, margin.right, GetMinWidth(), GetMaxWidth());
    }
    if (size.cy == 0) {
        const int32_t h = GetLayoutHeight();
        int64_t height = h;
        if (h == WrapContent)
            height = wrapSize().cy;
        else if (h == FillParent)
            height = parentClient().Height();
        size.cy = Measured(height, margin.top, margin.bottom, GetMinHeight(), GetMaxHeight());
    }
}

BOOL CVelourView::ContainsPoint(const CRect& rect, const CPoint& point) {
    // A zero-width or zero-height rectangle is treated as a line that includes both ends, since
    // PtInRect would never match it.
    if (rect.left == rect.right)
        return (point.x == rect.left && point.y >= rect.top && point.y <= rect.bottom) ? TRUE : FALSE;
    if (rect.top == rect.bottom)
        return (point.y == rect.top && point.x >= rect.left && point.x <= rect.right) ? TRUE : FALSE;
    return rect.PtInRect(point);
}

CVelourView* CVelourView::HitTest(const CPoint& point) {
    // The first visible child in list order that takes mouse moves and contains the point wins, so
    // earlier children take precedence where children overlap.
    for (CVelourView* child : GetVisibleChild()) {
        if (child->IsHandleMouseMove() && ContainsPoint(child->GetRect(), point))
            return child;
    }
    return nullptr;
}

CVelourView* CVelourView::HitTestDrag(const CPoint& point, UINT format) {
    CVelourView* child = HitTest(point);
    if (!child)
        return nullptr;
    if (child->IsDrag(format))
        return child;
    // Descends until a view accepts the format, or gives null once the point falls between
    // children.
    return child->HitTestDrag(point, format);
}

CVelourView* CVelourView::HitTestMouseWheel(const CPoint& point) {
    CVelourView* child = HitTest(point);
    if (!child)
        return nullptr;
    // Uses the same descent as the drag test, stopping at the first view that handles the wheel.
    if (child->IsHandleMouseWheel())
        return child;
    return child->HitTestMouseWheel(point);
}

// The child under point becomes the hovered one (leave and enter told); the
// child, or null when there is none.
CVelourView* CVelourView::HoverChildAt(const CPoint& point) {
    CVelourView* child = HitTest(point);
    if (!child) {
        if (CVelourView* hover = m_pHoverChild) {
            m_pHoverChild = nullptr;
            hover->HandleMouseLeave();
        }
        return nullptr;
    }
    // The old hovered child hears leave before the new one hears enter; hitting the same child
    // again sends neither.
    if (child != m_pHoverChild) {
        if (m_pHoverChild)
            m_pHoverChild->HandleMouseLeave();
        if (child->IsHandleMouseMove()) {
            child->HandleMouseEnter();
            m_pHoverChild = child;
        }
    }
    return child;
}

void CVelourView::HandleMouseMove(const CPoint& point, UINT flags) {
    // A drag starts only while the left button is down and the pointer has moved more than 2
    // pixels from the press on either axis; e.g. a press at (10,10) and a move to (13,10) start
    // it, but (12,12) does not. A start point of (0,0) means no press is recorded.
    if (m_ptDragStart != CPoint(0, 0) && VelourUI::IsLeftKeyDown() &&
        (std::abs(static_cast<int64_t>(point.x) - m_ptDragStart.x) > 2 ||
         std::abs(static_cast<int64_t>(point.y) - m_ptDragStart.y) > 2)) {
        HandleDragDrop(point);
        return;
    }
    CVelourView* child = HoverChildAt(point);
    if (child && child->IsHandleMouseMove())
        child->HandleMouseMove(point, flags);
}

void CVelourView::HandleDragMouseMove(const CPoint& point) {
    CVelourView* child = HoverChildAt(point);
    if (child && child->IsHandleMouseMove())
        child->HandleDragMouseMove(point);
}

void CVelourView::HandleMouseWheel(int32_t) {}

void CVelourView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // The press point is kept only on views that allow dragging, and HandleMouseMove compares
    // against it.
    if (IsAllowDrag())
        m_ptDragStart = point;
    if (CVelourView* child = HitTest(point))
        child->HandleLButtonDown(point, handled);
}

void CVelourView::HandleLButtonUp(const CPoint& point) {
    // Clearing the start point here stops a later move without the button held from starting a
    // drag.
    m_ptDragStart = CPoint(0, 0);
    if (CVelourView* child = HitTest(point))
        child->HandleLButtonUp(point);
}

void CVelourView::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    if (CVelourView* child = HitTest(point))
        child->HandleLButtonDblClk(point, handled);
}

void CVelourView::HandleRButtonDown(const CPoint& point) {
    if (CVelourView* child = HitTest(point))
        child->HandleRButtonDown(point);
}

void CVelourView::HandleSetCursor(const CPoint& point, BOOL& handled) {
    // A cursor id of 0 leaves the choice to the child under the point.
    const int32_t id = GetCursor();
    if (id == 0) {
        if (CVelourView* child = HitTest(point))
            child->HandleSetCursor(point, handled);
        return;
    }
    // The id is a 16-bit cursor number; the platform knows the system's
    // cursors only (the library ships none of its own).
    const HCURSOR cursor = ::LoadCursor(nullptr, static_cast<uint32_t>(id) & 0xFFFFu);
    // If no such cursor loads, handled stays as it was and the cursor is not changed.
    if (!cursor)
        return;
    handled = TRUE;
    ::SetCursor(cursor);
}

void CVelourView::HandleKeyDown(UINT, UINT, UINT, BOOL&) {}
void CVelourView::HandleKeyUp(UINT, UINT, UINT, BOOL&) {}
void CVelourView::HandleChar(UINT, UINT, UINT, BOOL&) {}
void CVelourView::HandleBeginDragDrop() {}
void CVelourView::HandleEndDragDrop() {}
void CVelourView::HandleTabKeyDownSetFocus() {}
void CVelourView::HandleSetFocus() {}
void CVelourView::HandleKillFocus() {}

}  // namespace UI
