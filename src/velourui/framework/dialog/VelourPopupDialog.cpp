/*
 * Makes a dialog act as a popup that closes when a mouse button is pressed outside it. The
 * constructor records the newest popup in a file-wide pointer, and the destructor clears that
 * pointer only while it still names this popup. IsPointInPopupDialog tests screen points against
 * that popup's window. Button handlers pass presses inside to the base dialog and post WM_CLOSE
 * for presses outside, while moves outside run the base leave handling.
 */
#include "velourui/VelourPopupDialog.h"

#include "plat/user.h"

namespace UI {

namespace {
// One pointer for the whole process: with two popups open, every handler's hit test uses the one
// constructed last, as long as it still exists.
CVelourPopupDialog* s_pCurrentPopup = nullptr;
}  // namespace

VELOUR_BEGIN_MESSAGE_MAP(CVelourPopupDialog, CVelourDialog)
    messageMap.AddHandle(WM_VELOUR_INIT_DIALOG_FINISH, &CVelourPopupDialog::OnInitDialogFinish);
    messageMap.AddHandle(WM_LBUTTONDOWN, &CVelourPopupDialog::OnLButtonDown);
    messageMap.AddHandle(WM_RBUTTONDOWN, &CVelourPopupDialog::OnRButtonDown);
    messageMap.AddHandle(WM_MOUSELEAVE, &CVelourPopupDialog::OnMouseLeave);
    messageMap.AddHandle(WM_MOUSEMOVE, &CVelourPopupDialog::OnMouseMove);
VELOUR_END_MESSAGE_MAP()

CVelourPopupDialog::CVelourPopupDialog(const std::wstring& layout) : CVelourDialog(layout) {
    s_pCurrentPopup = this;
    SetAllowMove(FALSE);
}

CVelourPopupDialog::~CVelourPopupDialog() {
    // Only this popup stops being current: destroying an older one leaves a
    // newer, still shown popup working.
    if (s_pCurrentPopup == this)
        s_pCurrentPopup = nullptr;
}

// The window is shrunk by one pixel on each side, so (0,0)-(100,100) is tested as (1,1)-(99,99).
// With no current popup, or a failed rectangle lookup, every point counts as outside.
BOOL IsPointInPopupDialog(const CPoint& point) {
    if (!s_pCurrentPopup)
        return FALSE;
    CRect rect;
    if (!::GetWindowRect(s_pCurrentPopup->GetHWND(), &rect))
        return FALSE;
    rect.InflateRect(-1, -1, -1, -1);
    return rect.PtInRect(point);
}

LRESULT CVelourPopupDialog::OnInitDialogFinish(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CVelourDialog::OnInitDialogFinish(wParam, lParam);
    SetCapture(nullptr);
    return result;
}

void CVelourPopupDialog::OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled) {
    CPoint screen = point;
    // Handler points are in client coordinates, but the test needs screen ones. Posting WM_CLOSE
    // lets this handler return before the popup closes.
    ClientToScreen(screen);
    if (IsPointInPopupDialog(screen))
        CVelourDialog::OnLButtonDown(flags, point, handled);
    else
        PostMessageW(WM_CLOSE, 0, 0);
    handled = TRUE;
}

void CVelourPopupDialog::OnRButtonDown(WPARAM flags, CPoint point, BOOL& handled) {
    CPoint screen = point;
    ClientToScreen(screen);
    if (IsPointInPopupDialog(screen))
        CVelourDialog::OnRButtonDown(flags, point, handled);
    else
        PostMessageW(WM_CLOSE, 0, 0);
    handled = TRUE;
}

void CVelourPopupDialog::OnMouseMove(WPARAM flags, CPoint point, BOOL& handled) {
    CPoint screen = point;
    ClientToScreen(screen);
    // Outside moves go to the base leave handler, because WM_MOUSELEAVE itself is ignored below.
    if (IsPointInPopupDialog(screen))
        CVelourDialog::OnMouseMove(flags, point, handled);
    else
        CVelourDialog::OnMouseLeave(handled);
    handled = TRUE;
}

void CVelourPopupDialog::OnMouseLeave(BOOL&) {}

}  // namespace UI
