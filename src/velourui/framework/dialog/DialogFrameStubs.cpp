// Least bodies of the dialog's frame services and front-ends, so the
// library links before their real implementations land.
#include "velourui/VelourDialog.h"

#include "plat/user.h"

namespace UI {

// These bodies do nothing, so callers that rely on their effects (button looks, a running image
// timer, overlay placement) see the dialog unchanged.
void CVelourDialog::UpdateMaxRestoreButton() {}
void CVelourDialog::StartImageTimer() {}
void CVelourDialog::ReapplyLoadingRect() {}

// System buttons, the caption, the icons and the tray calls all return without touching the dialog
// or its window.
void CVelourDialog::SetSysButton(const std::wstring&) {}
void CVelourDialog::SetTitleCaption(const std::wstring&) {}
void CVelourDialog::SetTitleIcon(int32_t) {}
void CVelourDialog::SetTrayMenu(const std::wstring&) {}
void CVelourDialog::ModifyTrayIcon(const std::wstring&, HICON) {}
void CVelourDialog::FlashTrayIcon(BOOL) {}
// With no tray icon to ask, flashing is always reported as off.
BOOL CVelourDialog::IsTrayIconFlashing() { return FALSE; }
void CVelourDialog::HandleTrayMouseEnter(const CPoint&) {}
void CVelourDialog::HandleTrayMouseHover(const CPoint&) {}
void CVelourDialog::HandleTrayMouseLeave(const CPoint&) {}
// The tray message is answered with 1, like the page-query and inspection handlers below.
LRESULT CVelourDialog::OnSyetemTray(WPARAM, LPARAM) { return 1; }
// Both overlay forms show nothing, so HideLoading has nothing to remove.
void CVelourDialog::ShowLoading(const std::wstring&, const CRect&) {}
void CVelourDialog::ShowLoading(CVelourView*, const CRect&) {}
void CVelourDialog::HideLoading() {}
// Both image loaders return null, so every caller must cope with having no image. ReleaseImage and
// the image timer calls accept any pointer and leave it alone.
CVelourImage* CVelourDialog::LoadImageW(const std::wstring&, const CSize&, CImageObject*, BOOL) { return nullptr; }
CVelourImage* CVelourDialog::LoadImageW(plat::Image*, const CSize&, CImageObject*) { return nullptr; }
void CVelourDialog::ReleaseImage(CVelourImage*, CImageObject*) {}
void CVelourDialog::SetImageTimer(CVelourImage*, uint32_t) {}
void CVelourDialog::KillImageTimer(CVelourImage*) {}
void CVelourDialog::HandleImageTimer() {}
LRESULT CVelourDialog::OnFastTimer(WPARAM, LPARAM) { return 1; }
// No shaking happens; the window stays where it is.
void CVelourDialog::ShakeWindow(int) {}
// The click handlers post nothing, so close, maximize, minimize and topmost clicks leave the
// window as it is.
void CVelourDialog::OnBtnClickedClose(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedMax(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedRestore(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedMin(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedVelour(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedTopMost(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedNoTopMost(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnBtnClickedMenu(UINT, WPARAM, LPARAM) {}

UINT CVelourDialog::MsgBox(const std::wstring&, const std::wstring&, UINT, const std::wstring&, const std::wstring&,
                           const std::wstring&, int&, std::wstring&, std::wstring&, int, int32_t) {
    // Every modal box answers IDCANCEL, the same answer a box closed without a button gives.
    // checkState and editText keep the values the caller passed.
    return IDCANCEL;
}
UINT CVelourDialog::MsgBoxModeless(const std::wstring&, const std::wstring&, UINT, const std::wstring&,
                                   const std::wstring&, const std::wstring&, int, UINT, int32_t) {
    // Returns 0 without creating any window, so no box appears.
    return 0;
}
// Alert, Confirm, Prompt and ActionSheet all give -1, the result these front-ends use when no
// button or item was chosen.
int CVelourDialog::Alert(const std::wstring&, const std::wstring&, const std::wstring&) { return -1; }
int CVelourDialog::Confirm(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
    return -1;
}
int CVelourDialog::Prompt(std::wstring&, std::wstring&, const std::wstring&, const std::wstring&,
                          const std::wstring&, const std::wstring&, int32_t) {
    return -1;
}
int CVelourDialog::ActionSheet(const std::list<std::wstring>&, const std::wstring&, const std::wstring&) { return -1; }
// Toast and ViewImage return without showing anything.
void CVelourDialog::Toast(const std::wstring&, int, int, int) {}
void CVelourDialog::ViewImage(const std::vector<std::wstring>&, const std::wstring&) {}
HWND CVelourDialog::PopupMenu(const std::wstring&, const CPoint&, const CSize&, CVelourView*, PopupDirection) {
    // No menu window is created; both PopupMenu overloads return a null handle.
    return HWND();
}
HWND CVelourDialog::PopupMenu(const CXMLNode&, const CPoint&, const CSize&, CVelourView*, PopupDirection) {
    return HWND();
}
void CVelourDialog::ShowToolTips(const std::wstring&) {}
void CVelourDialog::HideToolTips() {}
void CVelourDialog::ShowVelourTips(const CPoint&, const std::wstring&) {}
void CVelourDialog::HideVelourTips() {}
void CVelourDialog::OnIdle() {}
// Returns 0 for every copy-data packet, which Windows reads as a packet that was not processed.
LRESULT CVelourDialog::OnCopyData(WPARAM, LPARAM, BOOL&) { return 0; }
// These message handlers return 1 without acting on the message.
LRESULT CVelourDialog::OnCefQueryMessage(WPARAM, LPARAM) { return 1; }
LRESULT CVelourDialog::OnIEQueryMessage(WPARAM, LPARAM) { return 1; }
LRESULT CVelourDialog::OnSpyWindow(WPARAM, LPARAM) { return 1; }
LRESULT CVelourDialog::OnSpyClear(WPARAM, LPARAM) { return 1; }
LRESULT CVelourDialog::OnActiveInstance(WPARAM, LPARAM) { return 1; }
LRESULT CVelourDialog::OnViewImage(WPARAM, LPARAM) { return 1; }
// The edit commands and their update handlers leave every view and menu item untouched.
void CVelourDialog::OnCommandCut(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnCommandCopy(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnCommandPaste(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnCommandDelete(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnCommandSelectAll(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnCommandSaveAs(UINT, WPARAM, LPARAM) {}
void CVelourDialog::OnUpdateCommandCut(CVelourView*) {}
void CVelourDialog::OnUpdateCommandCopy(CVelourView*) {}
void CVelourDialog::OnUpdateCommandPaste(CVelourView*) {}
void CVelourDialog::OnUpdateCommandDelete(CVelourView*) {}
void CVelourDialog::OnUpdateCommandSaveAs(CVelourView*) {}

}  // namespace UI
