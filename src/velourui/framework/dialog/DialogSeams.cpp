/*
 * Gives the dialog_seams calls their bodies: each forwards the dialog's pointer to a view,
 * animation or helper to that class's own member, adding only null and type checks. Calls that
 * take a plain CVelourView first check its dynamic type and do nothing when it does not match.
 * EditViewIsReadOnly alone answers for a mismatch, with TRUE. Creation and deletion of animations
 * both pass through here, so the dialog owns the object while only forward-declaring its class.
 */
#include "DialogSeams.h"

#include "velourui/DialogAnimation.h"
#include "velourui/ShakeHelper.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourWndView.h"

namespace UI::dialog_seams {

// The upcast lets HandleChildDelete compare list entries with the plain view pointer it is given.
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
    // A null or non-edit view counts as read-only.
    return edit != nullptr ? edit->IsReadOnly() : TRUE;
}
void EditViewInsertResult(CVelourView* v, const std::wstring& text) {
    auto* edit = dynamic_cast<CVelourEditView*>(v);
    if (edit == nullptr) return;
    // The text is inserted first, then the edit view is told that input is finished.
    edit->InsertText(text, FALSE, L"", L"");
    edit->HandleInputTextFinish();
}

CDialogAnimation* CreateDialogAnimation(const std::wstring& name, CVelourDialog* dialog) {
    // The library's factory takes the dialog first and the name second.
    return UI::CreateDialogAnimation(dialog, name);
}
// Deleting here, where the full class is visible, runs its destructor; the dialog only sees an
// incomplete type.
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

void DestroyComboBar() { CVelourComboBox::DestroyComboBar(); }
BOOL ComboBarKeyDown(CVelourDialog* dialog, UINT key, UINT repeat, UINT flags) {
    return CVelourComboBar::OwnerKeyDown(dialog, key, repeat, flags);
}

namespace {
// Returns null for a null view or one whose IsCefView answers false, so every Send call below does
// nothing for such views.
CVelourCefView* Browser(CVelourView* view) {
    // IsCefView is a claim any view class can make; only this class is driven.
    return view != nullptr && view->IsCefView() ? dynamic_cast<CVelourCefView*>(view) : nullptr;
}
}  // namespace

void SendBrowserFocus(CVelourView* v, BOOL focus) {
    if (CVelourCefView* b = Browser(v)) b->SendFocus(focus);
}
void SendBrowserCaptureLost(CVelourView* v) {
    if (CVelourCefView* b = Browser(v)) b->SendCaptureLost();
}
void SendBrowserKeyEvent(CVelourView* v, int modifiers, WPARAM wParam, LPARAM lParam, int type, BOOL systemKey) {
    if (CVelourCefView* b = Browser(v)) b->SendKeyEvent(modifiers, wParam, lParam, type, systemKey);
}
void SendBrowserMouseMove(CVelourView* v, const CPoint& point, int modifiers, BOOL leave) {
    if (CVelourCefView* b = Browser(v)) b->SendMouseMove(point, modifiers, leave);
}
void SendBrowserMouseClick(CVelourView* v, const CPoint& point, int modifiers, int button, BOOL up) {
    if (CVelourCefView* b = Browser(v)) b->SendMouseClick(point, modifiers, button, up);
}
void SendBrowserMouseWheel(CVelourView* v, const CPoint& point, int modifiers, int deltaX, int deltaY) {
    if (CVelourCefView* b = Browser(v)) b->SendMouseWheel(point, modifiers, deltaX, deltaY);
}

}  // namespace UI::dialog_seams
