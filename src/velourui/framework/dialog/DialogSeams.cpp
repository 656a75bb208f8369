#include "DialogSeams.h"

#include "velourui/DialogAnimation.h"
#include "velourui/ShakeHelper.h"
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

CDialogAnimation* CreateDialogAnimation(const std::wstring& name, CVelourDialog* dialog) {
    return UI::CreateDialogAnimation(dialog, name);
}
void DeleteDialogAnimation(CDialogAnimation* a) { delete a; }
void AnimationInitAttribute(CDialogAnimation* a, const CXMLNode& node) { a->InitAttribute(node); }
BOOL AnimationIsPlaying(CDialogAnimation* a) { return a->IsPlaying(); }
BOOL AnimationIsStartedAndPlaying(CDialogAnimation* a) { return a->IsStartedAndPlaying(); }
BOOL AnimationIsOpen() { return CDialogAnimation::IsAnimationOpen(); }
void AnimationHide(CDialogAnimation* a) { a->Hide(); }
BOOL AnimationTakeFirstSize(CDialogAnimation* a) { return a->TakeFirstSize(); }
void AnimationShow(CDialogAnimation* a) { a->Show(); }
CRect AnimationGetAreoRect(CDialogAnimation* a) { return a->GetAreoRect(); }
void AnimationDraw(CDialogAnimation* a, HDC target, HDC source) { a->Draw(target, source); }

void ShakeWindow(HWND hwnd, int cycles) { CShakeHelper::Shake(hwnd, cycles); }

void DestroyComboBar() {}

void SendBrowserFocus(CVelourView*, BOOL) {}
void SendBrowserCaptureLost(CVelourView*) {}
void SendBrowserKeyEvent(CVelourView*, int, WPARAM, LPARAM, int, BOOL) {}
void SendBrowserMouseMove(CVelourView*, const CPoint&, int, BOOL) {}
void SendBrowserMouseClick(CVelourView*, const CPoint&, int, int, BOOL) {}
void SendBrowserMouseWheel(CVelourView*, const CPoint&, int, int, int) {}

}  // namespace UI::dialog_seams
