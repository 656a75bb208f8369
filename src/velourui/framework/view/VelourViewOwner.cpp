// The view operations that need the owner dialog: focus, tips, menus,
// update-command-UI registration, the scroll offset and the partial repaint.
#include "velourui/VelourView.h"

namespace UI {

CVelourDialog* CVelourView::GetOwner() {
    return m_pParent ? m_pParent->GetOwner() : nullptr;
}

void CVelourView::NotifyOwnerOfDelete() {}

void CVelourView::SetFocus(BOOL) {}

BOOL CVelourView::IsFocus() { return FALSE; }

CPoint CVelourView::GetScrollOffset(CRect& rect) {
    rect = GetClientRect();
    return CPoint();
}

BOOL CVelourView::IsUpdateUI(CVelourView**) { return FALSE; }

void CVelourView::HandleBuildFinish() {}

void CVelourView::HandleSetCursor(const CPoint&, BOOL&) {}

void CVelourView::HandleMouseEnter() {}

void CVelourView::HandleMouseLeave() {
    if (CVelourView* hover = m_pHoverChild) {
        m_pHoverChild = nullptr;
        hover->HandleMouseLeave();
    }
}

void CVelourView::HandleMouseHover(const CPoint&) {}

void CVelourView::HandleRButtonUp(const CPoint&, BOOL&) {}

void CVelourView::HandleDragDrop(const CPoint&) {}

void CVelourView::RedrawView(BOOL) {}

}  // namespace UI
