/*
 * Locks a view's redrawing for the lock's lifetime, then unlocks it and redraws with an immediate
 * update; a null view makes both steps do nothing.
 */
#include "velourui/RedrawLock.h"

#include "velourui/VelourView.h"

namespace UI {

CRedrawLock::CRedrawLock(CVelourView* view) : m_pView(view) {
    if (m_pView)
        m_pView->LockRedraw(TRUE);
}

CRedrawLock::~CRedrawLock() {
    if (!m_pView)
        return;
    m_pView->LockRedraw(FALSE);
    m_pView->RedrawView(TRUE);
}

}  // namespace UI
