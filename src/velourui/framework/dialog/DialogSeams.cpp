#include "DialogSeams.h"

#include "velourui/VelourWndView.h"

namespace UI::dialog_seams {

CVelourView* AsView(CVelourWndView* v) { return v; }
void WndViewInitDialogFinish(CVelourWndView* v) { v->HandleInitDialogFinish(); }
void WndViewWindowPosChanged(CVelourWndView* v) { v->HandleWindowPosChanged(); }
void WndViewStartEndDialog(CVelourWndView* v) { v->HandleStartEndDialog(); }

CVelourView* AsView(CVelourEditView*) { return nullptr; }
void EditViewFontSizeChange(CVelourEditView*) {}
void EditViewShowCaret(CVelourView*, BOOL) {}
BOOL EditViewIsReadOnly(CVelourView*) { return TRUE; }
void EditViewInsertResult(CVelourView*, const std::wstring&) {}

CDialogAnimation* CreateDialogAnimation(const std::wstring&, CVelourDialog*) { return nullptr; }
void DeleteDialogAnimation(CDialogAnimation*) {}
void AnimationInitAttribute(CDialogAnimation*, const CXMLNode&) {}
BOOL AnimationIsPlaying(CDialogAnimation*) { return FALSE; }
BOOL AnimationIsStartedAndPlaying(CDialogAnimation*) { return FALSE; }
BOOL AnimationIsOpen() { return FALSE; }
void AnimationHide(CDialogAnimation*) {}
BOOL AnimationTakeFirstSize(CDialogAnimation*) { return FALSE; }
void AnimationShow(CDialogAnimation*) {}
CRect AnimationGetAreoRect(CDialogAnimation*) { return CRect(); }
void AnimationDraw(CDialogAnimation*, HDC, HDC) {}

void ShakeWindow(HWND, int) {}

void DestroyComboBar() {}

void SendBrowserFocus(CVelourView*, BOOL) {}
void SendBrowserCaptureLost(CVelourView*) {}
void SendBrowserKeyEvent(CVelourView*, int, WPARAM, LPARAM, int, BOOL) {}
void SendBrowserMouseMove(CVelourView*, const CPoint&, int, BOOL) {}
void SendBrowserMouseClick(CVelourView*, const CPoint&, int, int, BOOL) {}
void SendBrowserMouseWheel(CVelourView*, const CPoint&, int, int, int) {}

}  // namespace UI::dialog_seams
