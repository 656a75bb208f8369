#include "DialogSeams.h"

#include "velourui/DialogAnimation.h"
#include "velourui/ShakeHelper.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourWndView.h"

namespace UI::dialog_seams {

CVelourView* AsView(CVelourWndView* v) { return v; }
void WndViewInitDialogFinish(CVelourWndView* v) { v->HandleInitDialogFinish(); }
void WndViewWindowPosChanged(CVelourWndView* v) { v->HandleWindowPosChanged(); }
void WndViewStartEndDialog(CVelourWndView* v) { v->HandleStartEndDialog(); }

CVelourView* AsView(CVelourEditView* v) { return v; }
void EditViewFontSizeChange(CVelourEditView* v) { v->HandleFontSizeChange(); }
void EditViewShowCaret(CVelourView* v, BOOL show) {
    if (auto* edit = dynamic_cast<CVelourEditView*>(v)) edit->ShowCaret(show);
}
BOOL EditViewIsReadOnly(CVelourView* v) {
    auto* edit = dynamic_cast<CVelourEditView*>(v);
    return edit != nullptr ? edit->IsReadOnly() : TRUE;
}
void EditViewInsertResult(CVelourView* v, const std::wstring& text) {
    auto* edit = dynamic_cast<CVelourEditView*>(v);
    if (edit == nullptr) return;
    edit->InsertText(text, FALSE, L"", L"");
    edit->HandleInputTextFinish();
}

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
