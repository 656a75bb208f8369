/*
 * View that stands for a separate native window held in m_hWndHost. On construction it adds itself
 * to its owner dialog. Once the view tree is built, it calls CreateWindowHost. Setting its
 * rectangle moves the hosted window there in screen coordinates. Changes of visibility show or
 * hide the window. When the dialog ends, the window is hidden and sent a posted WM_CLOSE.
 */
#include "velourui/VelourWndView.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourWndView", &CVelourWndView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

// The view is added to the owner only if the owner is already known while the view is being
// constructed.
CVelourWndView::CVelourWndView(CVelourView* parent) : CVelourView(parent) {
    if (CVelourDialog* owner = GetOwner())
        owner->AddWndView(this);
}

CVelourView* CVelourWndView::Create(CVelourView* parent) { return new CVelourWndView(parent); }

std::wstring CVelourWndView::GetClassNameW() const { return L"CVelourWndView"; }

void CVelourWndView::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    HandleWindowPosChanged();
}

void CVelourWndView::HandleBuildFinish() {
    CVelourView::HandleBuildFinish();
    CreateWindowHost();
}

// Every call below is skipped while there is no window: a plain view of
// this class never has one.

void CVelourWndView::HandleVisibleStateChange() {
    CVelourView::HandleVisibleStateChange();
    if (!m_hWndHost)
        return;
    const bool visible = IsVisible() != FALSE;
    const bool shown = ::IsWindowVisible(m_hWndHost) != FALSE;
    // ShowWindow is called only on a real change, found by comparing the view's visibility with
    // the window's own.
    if (visible && !shown)
        ::ShowWindow(m_hWndHost, SW_SHOW);
    else if (!visible && shown)
        ::ShowWindow(m_hWndHost, SW_HIDE);
}

void CVelourWndView::HandleInitDialogFinish() {}

void CVelourWndView::HandleStartEndDialog() {
    // Hiding first makes the window vanish at once. Because WM_CLOSE is posted, the window closes
    // later, when the message queue reaches it.
    if (!m_hWndHost)
        return;
    ::ShowWindow(m_hWndHost, SW_HIDE);
    ::PostMessage(m_hWndHost, WM_CLOSE, 0, 0);
}

void CVelourWndView::HandleWindowPosChanged() {
    if (!m_hWndHost)
        return;
    CVelourDialog* owner = GetOwner();
    if (!owner)
        return;
    // The hosted window is a top-level window over the view, placed in
    // screen coordinates.
    CRect r = GetRect();
    owner->ClientToScreen(r);
    ::SetWindowPos(m_hWndHost, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVelourWndView::CreateWindowHost() {}

}  // namespace UI
