// Facade members that need the main window and dialogs.
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

HWND VelourUI::GetMainHWND() { return HWND(); }

void VelourUI::SetForegroundWindow(CVelourDialog* /*dialog*/) {}

BOOL VelourUI::IsForegroundWindow(CVelourDialog* /*dialog*/) { return FALSE; }

}  // namespace UI
