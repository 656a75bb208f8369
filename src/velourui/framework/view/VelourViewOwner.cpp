// The view operations that need the owner dialog: focus, tips, menus,
// update-command-UI registration, the scroll offset and the partial repaint.
#include "velourui/VelourView.h"

#include "plat/clipboard.h"
#include "plat/user.h"
#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"

#include <algorithm>

namespace UI {

namespace {

// The owner dialog as a view of the tree.
CVelourView* OwnerView(CVelourView* view) {
    // The dialog converts to its view base, so tree walks can stop at it by comparing pointers.
    CVelourDialog* owner = view->GetOwner();
    return owner;
}

bool Overlap(const CRect& a, const CRect& b) {
    // Rectangles that only share an edge do not count as overlapping.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether a visible view painted after this one (a later sibling of it or of
// one of its parents below the owner) lies over the rectangle: a repaint of
// the view alone would paint over it. rect is in the view's own coordinates,
// moved where its scrolling container shows it.
bool CoveredByLaterView(CVelourView* view, CVelourView* owner, CVelourView* scroller, const CRect& rect,
                        const CRect& moved) {
    bool scrolled = scroller != nullptr;
    // Climbs from the view up to the owner; at each level only the siblings listed after the
    // current ancestor count, because they are painted later.
    for (CVelourView* v = view; v && v != owner; v = v->GetParent()) {
        CVelourView* parent = v->GetParent();
        if (!parent)
            break;
        // Below the scrolling container, siblings sit in unscrolled coordinates, so the raw rect
        // is compared; above it, the scrolled position is compared.
        const CRect& area = scrolled ? rect : moved;
        bool after = false;
        for (CVelourView* sibling : parent->GetAllChild()) {
            if (sibling == v) {
                after = true;
                continue;
            }
            // Float views are skipped.
            if (after && sibling->IsVisible() && !sibling->IsFloatView() && Overlap(sibling->GetRect(), area))
                return true;
        }
        // Once the scroller has been passed, every higher level compares the moved rectangle.
        if (parent == scroller)
            scrolled = false;
    }
    return false;
}

}  // namespace

CVelourDialog* CVelourView::GetOwner() {
    // A view with no parent has no owner.
    return m_pParent ? m_pParent->GetOwner() : nullptr;
}

void CVelourView::NotifyOwnerOfDelete() {
    if (CVelourDialog* owner = m_pParent ? m_pParent->GetOwner() : nullptr)
        owner->HandleChildDelete(this);
}

void CVelourView::SetFocus(BOOL focus) {
    // Unfocusing sets the owner's focus view to null whether or not this view held the focus.
    if (CVelourDialog* owner = GetOwner())
        owner->SetFocusView(focus ? this : nullptr);
}

BOOL CVelourView::IsFocus() {
    CVelourDialog* owner = GetOwner();
    return (owner && owner->GetFocusView() == this) ? TRUE : FALSE;
}

CPoint CVelourView::GetScrollOffset(CRect& rect) {
    CVelourView* owner = OwnerView(this);
    // The nearest view, starting with this one, that handles the wheel is taken as the scroll
    // container; rect gets its client area, and its FALSE and TRUE scroll positions become x and
    // y.
    for (CVelourView* v = this; v && v != owner; v = v->GetParent()) {
        if (v->IsHandleMouseWheel()) {
            rect = v->GetClientRect();
            return CPoint(v->GetScrollInfo(FALSE).nPos, v->GetScrollInfo(TRUE).nPos);
        }
    }
    // Without such a container the offset is (0,0) and rect is this view's own client area.
    rect = GetClientRect();
    return CPoint();
}

BOOL CVelourView::IsUpdateUI(CVelourView** target) {
    if (!IsHandleUpdateUI())
        return FALSE;
    CVelourView* owner = OwnerView(this);
    const UINT id = static_cast<UINT>(GetId());
    // Searches this view and its ancestors, up to and including the owner, for a message map with
    // an update-command-UI handler for this view's id; the first match becomes the target.
    for (CVelourView* v = this; v; v = v->GetParent()) {
        CVelourMsgMap* map = v->GetMessageMap();
        if (map && map->FindUpdateCommandUIHandleMap(id, nullptr)) {
            if (target)
                *target = v;
            return TRUE;
        }
        if (v == owner)
            break;
    }
    return FALSE;
}

void CVelourView::HandleBuildFinish() {
    CVelourView* target = nullptr;
    // The view is registered with the owner only when some map in its chain handles its id.
    if (!IsUpdateUI(&target) || !target)
        return;
    if (CVelourDialog* owner = GetOwner())
        owner->AddUpdateUI(this, target);
}

void CVelourView::HandleMouseEnter() {
    CVelourDialog* owner = GetOwner();
    if (!owner)
        return;
    // Plain tips ask for hover tracking with 500 and the velour tips with 10; plain tips take
    // precedence when both are set.
    if (!GetTips().empty())
        owner->TrackMouseEvent(TME_HOVER, 500);
    else if (!GetVelourTips().empty())
        owner->TrackMouseEvent(TME_HOVER, 10);
}

void CVelourView::HandleMouseLeave() {
    // Tips are hidden on any leave, then the leave passes down the chain of hovered children.
    if (CVelourDialog* owner = GetOwner()) {
        owner->HideToolTips();
        owner->HideVelourTips();
    }
    if (CVelourView* hover = m_pHoverChild) {
        // The hovered child is cleared before the call, so a re-entrant leave does not repeat it.
        m_pHoverChild = nullptr;
        hover->HandleMouseLeave();
    }
}

void CVelourView::HandleMouseHover(const CPoint& point) {
    if (CVelourDialog* owner = GetOwner()) {
        const std::wstring tips = GetTips();
        if (!tips.empty())
            owner->ShowToolTips(tips);
        const std::wstring velourTips = GetVelourTips();
        if (!velourTips.empty()) {
            // The velour tip is placed at the view's top-left corner in screen coordinates, then
            // shifted by its offset.
            CPoint at = GetRect().TopLeft();
            owner->ClientToScreen(at);
            at += GetVelourTipsOffset();
            owner->ShowVelourTips(at, velourTips);
        }
    }
    if (CVelourView* child = HitTest(point))
        child->HandleMouseHover(point);
}

void CVelourView::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (CVelourView* child = HitTest(point))
        child->HandleRButtonUp(point, handled);
    // Children get the first chance; a menu pops up only if none handled the click and this view
    // has one.
    if (handled || GetMenu().empty())
        return;
    CVelourDialog* owner = GetOwner();
    // The owner dialog never pops up its own menu here.
    if (!owner || OwnerView(this) == this)
        return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    owner->PopupMenu(GetMenu(), CPoint(cursor), CSize(0, 0), this, PopupDirection::None);
    handled = TRUE;
}

void CVelourView::HandleDragDrop(const CPoint&) {
    m_dragIng = TRUE;
    // The drag source is created only if the data object accepts the view; otherwise no drag loop
    // runs, but the view is still redrawn.
    auto* data = new CDataObject();
    CDropSource* source = nullptr;
    if (data->SetView(this))
        source = new CDropSource(this, m_ptDragStart);
    // The start point is cleared before the loop, so moves during the loop cannot start a nested
    // drag.
    m_ptDragStart = CPoint(0, 0);
    if (source) {
        // The view may be deleted while the drag loop runs messages.
        const CVelourView* self = this;
        HandleBeginDragDrop();
        DWORD effect = 0;
        DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
        // If the view was deleted during the loop, only the two objects are released and no member
        // is touched.
        if (!IsLiveView(self)) {
            source->Release();
            data->Release();
            return;
        }
        HandleEndDragDrop();
        source->Release();
    }
    data->Release();
    m_ptDragStart = CPoint(0, 0);
    m_dragIng = FALSE;
    // Repaints the view now that the drag state is cleared.
    RedrawView(TRUE);
}

void CVelourView::RedrawView(BOOL update) {
    // Hidden views do nothing; a float parent, or a redraw-owner or redraw-parent setting, passes
    // the repaint to a wider view.
    if (!IsVisible())
        return;
    if (CVelourView* floating = GetFloatParent()) {
        floating->RedrawView(TRUE);
        return;
    }
    CVelourDialog* owner = GetOwner();
    CVelourView* ownerView = owner;
    if (IsRedrawOwner()) {
        if (owner)
            owner->RedrawView(TRUE);
        return;
    }
    if (IsRedrawParent()) {
        if (m_pParent)
            m_pParent->RedrawView(TRUE);
        return;
    }
    // Skipped while the dialog animation plays or redraw is locked.
    if ((owner && owner->IsDialogAnimationPlaying()) || IsLockRedraw())
        return;
    const CRect rect = GetRect();
    if (rect.IsRectEmpty())
        return;
    HDC frame = GetMemDC();
    // Without a frame DC, the owner window is updated instead.
    if (!frame) {
        if (owner)
            owner->UpdateWindow();
        return;
    }

    // The clip container: the nearest scrolling view above, else the parent;
    // a container that repaints as a whole takes the repaint over.
    CPoint offset;
    CVelourView* clipView = m_pParent;
    for (CVelourView* v = m_pParent; v; v = v->GetParent()) {
        // This check comes before the owner test, so the owner too can take over the repaint.
        if (v->IsRedrawAllChild()) {
            v->RedrawView(TRUE);
            return;
        }
        if (v == ownerView)
            break;
        // The first wheel-handling ancestor below the owner becomes the clip container and
        // supplies the scroll offset.
        if (v->IsHandleMouseWheel()) {
            offset = CPoint(v->GetScrollInfo(FALSE).nPos, v->GetScrollInfo(TRUE).nPos);
            clipView = v;
            break;
        }
    }

    if (!IsDragIng()) {
        CRect moved = rect;
        // moved is where the view shows after scrolling; e.g. rect (0,300)-(100,320) with a
        // vertical scroll of 250 gives (0,50)-(100,70).
        moved.OffsetRect(-offset.x, -offset.y);
        CRect clip = moved;
        if (clipView) {
            const CRect bounds = clipView->GetClientRect();
            clip = CRect(std::max(clip.left, bounds.left), std::max(clip.top, bounds.top),
                         std::min(clip.right, bounds.right), std::min(clip.bottom, bounds.bottom));
        }
        // A view scrolled wholly outside its container draws nothing; the container is passed on
        // as scroller only when the offset is nonzero.
        if (clip.IsRectEmpty())
            return;
        // A view drawn later lies over this one (a prompt grown over a
        // label): only a repaint of the whole window keeps it on top.
        if (owner && CoveredByLaterView(this, ownerView, (offset.x == 0 && offset.y == 0) ? nullptr : clipView, rect, moved)) {
            owner->RedrawView(TRUE);
            return;
        }
        // The background under the visible part is restored in the frame first.
        if (HDC background = GetBkgDC())
            ::BitBlt(frame, clip.left, clip.top, clip.Width(), clip.Height(), background, clip.left, clip.top, SRCCOPY);
        HDC memory = ::CreateCompatibleDC(frame);
        HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(frame, rect.Width(), rect.Height(), nullptr);
        if (memory && bitmap) {
            // The bitmap starts as a copy of the frame at the scrolled position, and the viewport
            // origin is shifted so the view paints in its own coordinates.
            HGDIOBJ old = ::SelectObject(memory, bitmap);
            ::BitBlt(memory, 0, 0, rect.Width(), rect.Height(), frame, moved.left, moved.top, SRCCOPY);
            POINT origin{};
            ::SetViewportOrgEx(memory, -rect.left, -rect.top, &origin);
            // After painting, only the clipped part is copied back, read from the bitmap at its
            // offset within the view.
            DrawForeground(memory);
            ::SetViewportOrgEx(memory, origin.x, origin.y, nullptr);
            ::BitBlt(frame, clip.left, clip.top, clip.Width(), clip.Height(), memory, clip.left - moved.left,
                     clip.top - moved.top, SRCCOPY);
            ::SelectObject(memory, old);
        }
        if (bitmap)
            ::DeleteObject(bitmap);
        if (memory)
            ::DeleteDC(memory);
    }
    // When update is set, the changes are pushed to the window at once.
    if (update && owner)
        owner->UpdateWindow();
}

}  // namespace UI
