// The view operations that need the owner dialog: focus, tips, menus,
// update-command-UI registration, the scroll offset and the partial repaint.
#include "velourui/VelourView.h"

#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "plat/clipboard.h"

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

void CVelourView::HandleMouseEnter() {}

void CVelourView::HandleMouseLeave() {
    if (CVelourView* hover = m_pHoverChild) {
        m_pHoverChild = nullptr;
        hover->HandleMouseLeave();
    }
}

void CVelourView::HandleMouseHover(const CPoint&) {}

void CVelourView::HandleRButtonUp(const CPoint&, BOOL&) {}

void CVelourView::HandleDragDrop(const CPoint&) {
    m_dragIng = TRUE;
    auto* data = new CDataObject();
    CDropSource* source = nullptr;
    if (data->SetView(this))
        source = new CDropSource(this, m_ptDragStart);
    m_ptDragStart = CPoint(0, 0);
    if (source) {
        // The view may be deleted while the drag loop runs messages.
        const CVelourView* self = this;
        HandleBeginDragDrop();
        DWORD effect = 0;
        DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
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
    RedrawView(TRUE);
}

void CVelourView::RedrawView(BOOL) {}

}  // namespace UI
