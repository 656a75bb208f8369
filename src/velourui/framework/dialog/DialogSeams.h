// What the dialog asks of classes built on top of it (window-host views,
// edit views, browser views, dialog animations, window shaking, the combo
// box's drop-down). Each call forwards to that class, so the dialog's
// sources need not include their headers.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

#include <string>

namespace UI {

class CVelourView;
class CVelourDialog;
class CVelourWndView;
class CVelourEditView;
class CDialogAnimation;
class CXMLNode;

namespace dialog_seams {

// ---- Window-host views ----
CVelourView* AsView(CVelourWndView* view);
void WndViewInitDialogFinish(CVelourWndView* view);
void WndViewWindowPosChanged(CVelourWndView* view);
void WndViewStartEndDialog(CVelourWndView* view);

// ---- Edit views (IsEditView answered TRUE for the view) ----
CVelourView* AsView(CVelourEditView* view);
void EditViewFontSizeChange(CVelourEditView* view);
void EditViewShowCaret(CVelourView* view, BOOL show);
BOOL EditViewIsReadOnly(CVelourView* view);
void EditViewInsertResult(CVelourView* view, const std::wstring& text);

// ---- Dialog animations ----
// The animation of that name for the dialog, null for an unknown name.
CDialogAnimation* CreateDialogAnimation(const std::wstring& name, CVelourDialog* dialog);
void DeleteDialogAnimation(CDialogAnimation* animation);
void AnimationInitAttribute(CDialogAnimation* animation, const CXMLNode& node);
BOOL AnimationIsPlaying(CDialogAnimation* animation);
BOOL AnimationIsStartedAndPlaying(CDialogAnimation* animation);
// The global switch for closing animations.
BOOL AnimationIsOpen();
// Plays the closing; the animation calls HandleEndDialog at its end.
void AnimationHide(CDialogAnimation* animation);
BOOL AnimationTakeFirstSize(CDialogAnimation* animation);
void AnimationShow(CDialogAnimation* animation);
CRect AnimationGetAreoRect(CDialogAnimation* animation);
// Puts the current frame of source into target.
void AnimationDraw(CDialogAnimation* animation, HDC target, HDC source);

// ---- Window shaking ----
void ShakeWindow(HWND hwnd, int cycles);

// ---- The combo box's open drop-down ----
void DestroyComboBar();
// A key pressed in the dialog while a drop-down of one of its combo boxes
// is open: TRUE when the drop-down took it.
BOOL ComboBarKeyDown(CVelourDialog* dialog, UINT key, UINT repeat, UINT flags);

// ---- Browser views (IsCefView answered TRUE for the view) ----
void SendBrowserFocus(CVelourView* view, BOOL focus);
void SendBrowserCaptureLost(CVelourView* view);
void SendBrowserKeyEvent(CVelourView* view, int modifiers, WPARAM wParam, LPARAM lParam, int type, BOOL systemKey);
void SendBrowserMouseMove(CVelourView* view, const CPoint& point, int modifiers, BOOL leave);
void SendBrowserMouseClick(CVelourView* view, const CPoint& point, int modifiers, int button, BOOL up);
void SendBrowserMouseWheel(CVelourView* view, const CPoint& point, int modifiers, int deltaX, int deltaY);

}  // namespace dialog_seams
}  // namespace UI
