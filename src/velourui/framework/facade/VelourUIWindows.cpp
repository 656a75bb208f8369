// Facade members that need the main window and dialogs.
#include "plat/user.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

// Returns a null handle when there is no main dialog.
HWND VelourUI::GetMainHWND() {
    const CVelourDialog* dialog = GetMainWnd();
    return dialog != nullptr ? dialog->GetHWND() : HWND();
}

// A null dialog is ignored.
void VelourUI::SetForegroundWindow(CVelourDialog* dialog) {
    if (dialog != nullptr) CVelourUIHelper::SetForegroundWindow(dialog->GetHWND());
}

BOOL VelourUI::IsForegroundWindow(CVelourDialog* dialog) {
    if (dialog == nullptr) return FALSE;
    const HWND hwnd = dialog->GetHWND();
    // A minimised window never counts, even when active. Otherwise the dialog counts if it is
    // either the active or the foreground window.
    if (!hwnd || ::IsIconic(hwnd)) return FALSE;
    return hwnd == ::GetActiveWindow() || hwnd == ::GetForegroundWindow() ? TRUE : FALSE;
}

}  // namespace UI
