// The dialog's input routing: mouse to the capture view or the view under
// the cursor (float layouts first), keys to the dialog and the focus view,
// focus and capture bookkeeping, the input method, the borderless window's
// moving and resizing, and input for browser views.
#include "velourui/VelourDialog.h"

#include "DialogSeams.h"
#include "plat/user.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourUIHelper.h"

#include <algorithm>
#include <vector>

namespace UI {

namespace {

// GET_X_LPARAM and GET_Y_LPARAM read the packed words as signed, so points left of or above the
// client area, which a captured drag can report, stay negative.
CPoint MousePoint(LPARAM lParam) {
    return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

// Moves a point into the content coordinates of a captured view.
CPoint CapturePoint(CVelourView* capture, CPoint point) {
    // A view with no parent gets the point unchanged; otherwise the parent's scroll offset is
    // added, so (10,20) with an offset of (0,150) becomes (10,170), the place in the scrolled
    // content.
    if (CVelourView* parent = capture->GetParent()) {
        CRect visible;
        const CPoint offset = parent->GetScrollOffset(visible);
        point.x += offset.x;
        point.y += offset.y;
    }
    return point;
}

// The first button with that id, searched in the order of GetChildById.
// Title texts and the labels inside buttons often carry the command ids as
// well; Return must not press them.
CVelourView* ButtonById(CVelourView* view, int32_t id) {
    // The first pass looks only at direct children, so a button at this level wins over a deeper
    // button with the same id.
    CVelourView::ViewList& children = view->GetAllChild();
    for (CVelourView* child : children) {
        if (child->GetId() == id && dynamic_cast<CVelourButton*>(child))
            return child;
    }
    // A subtree is entered only where its own lookup finds the id (a list
    // view may hide its rows from lookups).
    for (CVelourView* child : children) {
        if (!child->GetChildById(id))
            continue;
        // The first child subtree that yields a button ends the search; null comes back when no
        // level holds one.
        if (CVelourView* found = ButtonById(child, id))
            return found;
    }
    return nullptr;
}

// Depth first in list order: hidden or disabled views are skipped with
// their subtree; a view that takes Tab is a candidate and is not entered.
void CollectTabViews(CVelourView* view, std::vector<CVelourView*>& out) {
    // The candidates come out in tree order, which HandleTabKeyDown later sorts by position.
    for (CVelourView* child : view->GetAllChild()) {
        const ViewState state = child->GetState();
        if (state == ViewState::Hidden || state == ViewState::Disabled)
            continue;
        if (child->IsHandleTabKeyDown())
            out.push_back(child);
        else
            CollectTabViews(child, out);
    }
}

}  // namespace

// GetKeyState sets the high bit, which makes the SHORT negative, while the key is down; the toggle
// bit is ignored, so Caps Lock that is on but not held reads false.
bool CVelourDialog::IsKeyDown(int virtualKey) {
    return ::GetKeyState(virtualKey) < 0;
}

// ---------------------------------------------------------------------------
// Hit testing

std::vector<CVelourFloatLayout*> CVelourDialog::GetVisibleFloatLayouts() {
    // s_setFloatLayout holds the layouts of every dialog, so the owner test keeps only this
    // dialog's visible ones.
    std::vector<CVelourFloatLayout*> layouts;
    for (CVelourFloatLayout* layout : CVelourFloatLayout::s_setFloatLayout) {
        if (layout->IsVisible() && layout->GetOwner() == this)
            layouts.push_back(layout);
    }
    // Lowest z-order first; within one, the one shown first (the sequence
    // orders layouts shown within the same second).
    std::sort(layouts.begin(), layouts.end(), [](CVelourFloatLayout* a, CVelourFloatLayout* b) {
        if (a->GetZOrder() != b->GetZOrder())
            return a->GetZOrder() < b->GetZOrder();
        if (a->GetVisibleTimestamp() != b->GetVisibleTimestamp())
            return a->GetVisibleTimestamp() < b->GetVisibleTimestamp();
        return a->GetVisibleSequence() < b->GetVisibleSequence();
    });
    // The vector runs back to front; HitTest walks it reversed so the layout drawn last is tested
    // first.
    return layouts;
}

CVelourView* CVelourDialog::HitTest(const CPoint& point) {
    const std::vector<CVelourFloatLayout*> layouts = GetVisibleFloatLayouts();
    // Only a layout that takes mouse moves and contains the point can take the hit; one that does
    // not lets the point fall through to lower layouts and then to the normal view tree.
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) {
        if ((*it)->IsHandleMouseMove() && (*it)->GetRect().PtInRect(point))
            return *it;
    }
    // With no float layout claiming the point, the relative layout's own hit test decides.
    return CVelourRelativeLayout::HitTest(point);
}

// ---------------------------------------------------------------------------
// Mouse

void CVelourDialog::OnLButtonDown(WPARAM, CPoint point, BOOL& handled) {
    handled = FALSE;
    // While a view holds the capture, the press goes only to it, in its content coordinates; focus
    // loss and the window drag below apply only to unhandled presses without capture.
    if (m_pCaptureView) {
        m_pCaptureView->HandleLButtonDown(CapturePoint(m_pCaptureView, point), handled);
    } else {
        HandleLButtonDown(point, handled);
        if (!handled) {
            // A press outside the focus view's rect drops the focus, and one inside it keeps it.
            if (m_pFocusView && !m_pFocusView->GetRect().PtInRect(point))
                SetFocusView(nullptr);
            // An empty spot drags the window.
            PostMessageW(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                         MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        }
    }
    // Every press hides the float layouts that go away on a click, in every
    // dialog.
    const std::set<CVelourFloatLayout*> layouts = CVelourFloatLayout::s_setFloatLayout;
    // The loop walks a copy, so it stays valid if SetState or RedrawView changes the static set;
    // the count check skips any layout no longer in it.
    for (CVelourFloatLayout* layout : layouts) {
        if (!CVelourFloatLayout::s_setFloatLayout.count(layout))
            continue;
        if (layout->GetState() != ViewState::Hidden && layout->IsLButtonDownHided()) {
            layout->SetState(ViewState::Hidden);
            // The redraw goes to the layout's owner, which can be another dialog than this one.
            if (CVelourDialog* owner = layout->GetOwner())
                owner->RedrawView(TRUE);
        }
    }
    HideToolTips();
    // Keyboard focus returns to this window after every press, so later keys reach OnKeyDown and
    // the focus view.
    if (m_hWnd)
        ::SetFocus(m_hWnd);
}

void CVelourDialog::OnLButtonUp(WPARAM, CPoint point, BOOL&) {
    // The release goes to the capture view even when the cursor is outside it; the capture itself
    // is not released here.
    if (m_pCaptureView)
        m_pCaptureView->HandleLButtonUp(CapturePoint(m_pCaptureView, point));
    else
        HandleLButtonUp(point);
}

void CVelourDialog::OnLButtonDblClk(WPARAM, CPoint point, BOOL& handled) {
    handled = FALSE;
    HandleLButtonDblClk(point, handled);
    // Only a resizable dialog toggles on a double-click that no view handled.
    if (handled || !m_bResize)
        return;
    // A window that is not zoomed needs a maximize or restore system button to maximize, while a
    // zoomed one restores even without them.
    const BOOL zoomed = IsZoomed();
    if (!zoomed && !GetChildById(static_cast<int32_t>(ID_SYSBTN_MAX)) &&
        !GetChildById(static_cast<int32_t>(ID_SYSBTN_RESTORE)))
        return;
    // The band runs the dialog's width from its rect top down to, not including, y equal to
    // m_nTitleHeight; with a top of 0 and a height of 32, y from 0 to 31 hits.
    CRect title = GetRect();
    title.bottom = m_nTitleHeight;
    if (title.PtInRect(point))
        PostMessageW(WM_SYSCOMMAND, zoomed ? SC_RESTORE : SC_MAXIMIZE, 0);
}

void CVelourDialog::OnRButtonDown(WPARAM, CPoint point, BOOL&) {
    HandleRButtonDown(point);
}

void CVelourDialog::OnRButtonUp(WPARAM, CPoint point, BOOL& handled) {
    handled = FALSE;
    HandleRButtonUp(point, handled);
}

void CVelourDialog::OnMouseMove(WPARAM flags, CPoint point, BOOL& handled) {
    // While redraw is locked, moves are dropped whole, including the leave tracking.
    if (IsLockRedraw())
        return;
    // Leave tracking is armed again on each move, so OnMouseLeave follows when the cursor leaves
    // the window.
    TrackMouseEvent(TME_LEAVE, 1000);
    if (m_pCaptureView) {
        m_pCaptureView->HandleMouseMove(CapturePoint(m_pCaptureView, point), static_cast<UINT>(flags));
        // Only the capture path clears handled; the other path leaves it as the caller set it.
        handled = FALSE;
    } else {
        HandleMouseMove(point, static_cast<UINT>(flags));
    }
}

void CVelourDialog::OnMouseHover(WPARAM, CPoint point, BOOL&) {
    HandleMouseHover(point);
}

void CVelourDialog::OnMouseLeave(BOOL&) {
    if (m_pCaptureView)
        m_pCaptureView->HandleMouseLeave();
    else
        HandleMouseLeave();
}

LRESULT CVelourDialog::OnMouseWheel(UINT, UINT delta, CPoint point, BOOL& handled) {
    // A disabled dialog, such as one behind a modal child, ignores the wheel.
    if (!IsWindowEnabled())
        return 0;
    // Wheel messages carry screen coordinates, unlike the other mouse messages here.
    ScreenToClient(point);
    CVelourView* target = HitTestMouseWheel(point);
    // When nothing under the cursor takes the wheel, the focus view gets it.
    if (!target)
        target = m_pFocusView;
    if (!target || !target->IsVisible() || !target->IsHandleMouseWheel())
        return 0;
    // The delta is the signed high word; 60 rounds up to 120 and gives 1 step, -240 gives -2, and
    // 180 gives 1 because the division truncates.
    int32_t steps = static_cast<int16_t>(delta);
    // A partial notch counts as a whole one, away from zero.
    if (steps > 0 && steps < WHEEL_DELTA)
        steps = WHEEL_DELTA;
    else if (steps < 0 && steps > -WHEEL_DELTA)
        steps = -WHEEL_DELTA;
    target->HandleMouseWheel(steps / WHEEL_DELTA);
    handled = TRUE;
    return 1;
}

// ---------------------------------------------------------------------------
// Keyboard

void CVelourDialog::OnKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    handled = FALSE;
    // The keyboard stays with this window while a combo box's drop-down
    // shows: the drop-down's keys are its own, not the dialog's.
    if (dialog_seams::ComboBarKeyDown(this, key, repeat, flags)) {
        handled = TRUE;
        return;
    }
    // The dialog's own handler runs first and the focus view second; Esc, Return and Tab defaults
    // run only if neither took the key and no dialog animation is playing.
    HandleKeyDown(key, repeat, flags, handled);
    if (!handled && m_pFocusView)
        m_pFocusView->HandleKeyDown(key, repeat, flags, handled);
    if (handled || IsDialogAnimationPlaying())
        return;
    switch (key) {
    case VK_ESCAPE:
        HandleEscKeyDown(handled);
        break;
    case VK_RETURN:
        HandleReturnKeyDown(handled);
        break;
    case VK_TAB:
        HandleTabKeyDown(handled);
        break;
    default:
        break;
    }
}

void CVelourDialog::OnSysKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // Alt combinations take the same path, so the same handlers and defaults see them.
    OnKeyDown(key, repeat, flags, handled);
}

void CVelourDialog::OnKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // The view's result goes to a local, so handled stays as the caller set it whenever a focus
    // view exists.
    if (m_pFocusView) {
        BOOL viewHandled = FALSE;
        m_pFocusView->HandleKeyUp(key, repeat, flags, viewHandled);
    } else {
        handled = FALSE;
    }
}

void CVelourDialog::OnSysKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    OnKeyUp(key, repeat, flags, handled);
}

void CVelourDialog::OnChar(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // Characters go only to a focus view that is visible.
    if (m_pFocusView && m_pFocusView->IsVisible()) {
        BOOL viewHandled = FALSE;
        m_pFocusView->HandleChar(key, repeat, flags, viewHandled);
    } else {
        handled = FALSE;
    }
}

void CVelourDialog::HandleEscKeyDown(BOOL& handled) {
    CVelourView* close = GetChildById(static_cast<int32_t>(ID_SYSBTN_CLOSE));
    // Posting the close command lets the current key handling finish before the dialog reacts, and
    // it happens only while the close button is visible.
    if (close && close->IsVisible()) {
        PostMessageW(WM_COMMAND, ID_SYSBTN_CLOSE, reinterpret_cast<LPARAM>(close));
        handled = TRUE;
    }
}

void CVelourDialog::HandleReturnKeyDown(BOOL& handled) {
    // Yes is tried before OK, so a dialog with both answers Yes to Return; a hidden or disabled
    // Yes falls through to OK.
    for (UINT id : {IDYES, IDOK}) {
        CVelourView* view = ButtonById(this, static_cast<int32_t>(id));
        if (view && view->IsVisible() && view->IsEnable()) {
            PostMessageW(WM_COMMAND, id, reinterpret_cast<LPARAM>(view));
            handled = TRUE;
            return;
        }
    }
}

void CVelourDialog::HandleTabKeyDown(BOOL& handled) {
    std::vector<CVelourView*> candidates;
    CollectTabViews(this, candidates);
    if (candidates.empty())
        return;
    // The stable sort orders by rect top and keeps tree order among equal tops; Shift reverses the
    // list to walk backwards.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](CVelourView* a, CVelourView* b) { return a->GetRect().top < b->GetRect().top; });
    if (CVelourUIHelper::IsShiftKeyDown())
        std::reverse(candidates.begin(), candidates.end());
    CVelourView* target = candidates.front();
    // With A (top 10), B and C (both top 40): focus on B moves to C, focus on C wraps to the front
    // A, and a focus that is not a candidate goes to A.
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Every candidate is of this dialog's tree: its focus view is ours.
        if (candidates[i] == m_pFocusView) {
            if (i + 1 < candidates.size())
                target = candidates[i + 1];
            break;
        }
    }
    // The key counts as handled even if the target has no owner and the focus does not change.
    handled = TRUE;
    if (CVelourDialog* owner = target->GetOwner())
        owner->SetFocusView(target);
    target->HandleTabKeyDownSetFocus();
}

// ---------------------------------------------------------------------------
// Focus and capture

void CVelourDialog::SetFocusView(CVelourView* view) {
    // Setting the current view again is a no-op, so repeated calls send no set and kill pair.
    if (view == m_pFocusView)
        return;
    CVelourView* old = m_pFocusView;
    // The field changes before any callback, so handlers that read the focus see the new view; the
    // new view is told before the old one.
    m_pFocusView = view;
    if (view) {
        view->HandleSetFocus();
        view->RedrawView(TRUE);
    }
    // The old view may have gone while the new one took the focus.
    if (old && IsLiveView(old)) {
        old->HandleKillFocus();
        old->RedrawView(TRUE);
    }
}

void CVelourDialog::OnKillFocus(BOOL& handled) {
    // The view focused when the window lost focus is kept for OnSetFocus; a view for which
    // IsMenuPopup is true keeps the focus meanwhile.
    m_pKillFocusView = m_pFocusView;
    if (m_pFocusView && !m_pFocusView->IsMenuPopup())
        SetFocusView(nullptr);
    handled = FALSE;
}

void CVelourDialog::OnSetFocus(WPARAM, BOOL& handled) {
    if (m_pKillFocusView) {
        CVelourView* view = m_pKillFocusView;
        // The saved view is cleared before it is restored, so each window focus gain restores it
        // once.
        m_pKillFocusView = nullptr;
        SetFocusView(view);
    }
    handled = FALSE;
}

void CVelourDialog::SetCapture(CVelourView* view) {
    // The window takes the system capture, and the view pointer then picks which view the routed
    // mouse messages go to.
    CVelourUIHelper::SetCapture(m_hWnd);
    m_pCaptureView = view;
}

void CVelourDialog::ReleaseCapture() {
    CVelourUIHelper::ReleaseCapture(m_hWnd);
    // The pointer is cleared whether or not a view held the capture.
    m_pCaptureView = nullptr;
}

// ---------------------------------------------------------------------------
// Input method

void CVelourDialog::SetImeInfo(const CPoint& point, LOGFONTW font) {
    // Both values are read at the next composition start and after each committed result.
    m_imePoint = point;
    m_imeFont = font;
}

LRESULT CVelourDialog::OnImeStartComposition(WPARAM, LPARAM, BOOL& handled) {
    // For an edit view its caret hides and the composition window is placed at m_imePoint in
    // m_imeFont; any other focus hides the window caret, and default processing still runs.
    if (m_pFocusView && m_pFocusView->IsEditView()) {
        dialog_seams::EditViewShowCaret(m_pFocusView, FALSE);
        if (HIMC context = ::ImmGetContext(m_hWnd)) {
            COMPOSITIONFORM form;
            form.dwStyle = CFS_POINT;
            form.ptCurrentPos = m_imePoint;
            ::ImmSetCompositionWindow(context, &form);
            ::ImmSetCompositionFont(context, &m_imeFont);
            ::ImmReleaseContext(m_hWnd, context);
        }
    } else {
        ::HideCaret(m_hWnd);
    }
    handled = FALSE;
    return 1;
}

LRESULT CVelourDialog::OnImeComposition(WPARAM, LPARAM lParam, BOOL& handled) {
    // Only committed result strings for an edit view are taken here; everything else goes to
    // default processing.
    if (!m_pFocusView || !m_pFocusView->IsEditView() || !(lParam & GCS_RESULTSTR)) {
        handled = FALSE;
        return 0;
    }
    HIMC context = ::ImmGetContext(m_hWnd);
    // Without an input context, 1 is returned and handled is left as it came.
    if (!context)
        return 1;
    // The whole result: a long commit is not cut short.
    std::wstring result;
    // The first call, with no buffer, returns the size in bytes; 6 bytes give 3 wchar_t, and the
    // second call's byte count trims the string, or empties it on an error.
    const LONG bytes = ::ImmGetCompositionString(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0);
    if (bytes > 0) {
        result.resize(static_cast<size_t>(bytes) / sizeof(wchar_t));
        const LONG got = ::ImmGetCompositionString(context, static_cast<DWORD>(GCS_RESULTSTR), result.data(),
                                                   static_cast<DWORD>(result.size() * sizeof(wchar_t)));
        result.resize(got > 0 ? static_cast<size_t>(got) / sizeof(wchar_t) : 0);
    }
    // A read-only edit view drops the committed text, but the composition window is still placed
    // again.
    if (!result.empty() && !dialog_seams::EditViewIsReadOnly(m_pFocusView))
        dialog_seams::EditViewInsertResult(m_pFocusView, result);
    // The composition window goes back to m_imePoint after each result, so the next composition
    // opens there.
    COMPOSITIONFORM form;
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = m_imePoint;
    ::ImmSetCompositionWindow(context, &form);
    ::ImmReleaseContext(m_hWnd, context);
    return 1;
}

LRESULT CVelourDialog::OnImeEndComposition(WPARAM, LPARAM, BOOL& handled) {
    if (m_pFocusView && m_pFocusView->IsEditView())
        dialog_seams::EditViewShowCaret(m_pFocusView, TRUE);
    handled = FALSE;
    return 1;
}

// ---------------------------------------------------------------------------
// Non-client area and cursor

LRESULT CVelourDialog::OnNcHitTest(CPoint point, BOOL&) {
    // Only popup windows get the sizing edges; others report client everywhere.
    if (!(GetStyle() & WS_POPUP))
        return HTCLIENT;
    ScreenToClient(point);
    const CRect client = GetClientRect();
    const int32_t x = point.x;
    const int32_t y = point.y;
    // Corners use a 5 pixel band and edges 3; in a 400 by 300 client, (4,4) is HTTOPLEFT, (4,150)
    // is HTCLIENT, (200,1) is HTTOP and (398,298) is HTBOTTOMRIGHT.
    if (x <= client.left + 5 && y <= client.top + 5)
        return HTTOPLEFT;
    if (x >= client.right - 5 && y <= client.top + 5)
        return HTTOPRIGHT;
    if (x <= client.left + 5 && y >= client.bottom - 5)
        return HTBOTTOMLEFT;
    if (x >= client.right - 5 && y >= client.bottom - 5)
        return HTBOTTOMRIGHT;
    if (x <= client.left + 3)
        return HTLEFT;
    if (x >= client.right - 3)
        return HTRIGHT;
    if (y <= client.top + 3)
        return HTTOP;
    if (y >= client.bottom - 3)
        return HTBOTTOM;
    return HTCLIENT;
}

void CVelourDialog::OnNcLButtonDown(WPARAM hitCode, CPoint point, BOOL&) {
    // A zoomed window is neither moved nor resized.
    if (IsZoomed())
        return;
    const LPARAM at = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    const auto hit = static_cast<LRESULT>(hitCode);
    if (hit == HTCAPTION) {
        // SC_MOVE plus HTCAPTION starts the system's move loop from the caption press, only if
        // moving is allowed and the window is a popup.
        if (m_bAllowMove && (GetStyle() & WS_POPUP))
            SendMessageW(WM_SYSCOMMAND, SC_MOVE + static_cast<WPARAM>(HTCAPTION), at);
        return;
    }
    // Each edge hit code maps to the WMSZ value added to SC_SIZE; any other hit code returns
    // without action, and sizing needs m_bResize.
    WPARAM edge = 0;
    switch (hit) {
    case HTLEFT: edge = WMSZ_LEFT; break;
    case HTRIGHT: edge = WMSZ_RIGHT; break;
    case HTTOP: edge = WMSZ_TOP; break;
    case HTTOPLEFT: edge = WMSZ_TOPLEFT; break;
    case HTTOPRIGHT: edge = WMSZ_TOPRIGHT; break;
    case HTBOTTOM: edge = WMSZ_BOTTOM; break;
    case HTBOTTOMLEFT: edge = WMSZ_BOTTOMLEFT; break;
    case HTBOTTOMRIGHT: edge = WMSZ_BOTTOMRIGHT; break;
    default: return;
    }
    if (m_bResize)
        SendMessageW(WM_SYSCOMMAND, SC_SIZE + edge, at);
}

LRESULT CVelourDialog::OnSetCursor(WPARAM, UINT hitCode, UINT mouseMessage, BOOL& handled) {
    // A left press on a disabled dialog tells its modal child to activate and destroys any combo
    // drop-down.
    if (mouseMessage == WM_LBUTTONDOWN && !IsWindowEnabled()) {
        if (m_hModalChildWnd)
            ::PostMessage(m_hModalChildWnd, WM_VELOUR_ACTIVE_MODAL_DIALOG, 0, 0);
        dialog_seams::DestroyComboBar();
    }
    handled = FALSE;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(cursor);
    // Views choose the cursor first; otherwise a resizable, non-zoomed window shows size arrows on
    // its edges and the arrow elsewhere.
    HandleSetCursor(cursor, handled);
    if (handled)
        return 1;

    uint32_t idc = IDC_ARROW;
    if (m_bResize && !IsZoomed()) {
        switch (static_cast<int16_t>(hitCode)) {
        case HTLEFT:
        case HTRIGHT: idc = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: idc = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: idc = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: idc = IDC_SIZENESW; break;
        default: break;
        }
    }
    // Marking it handled keeps default processing from setting the cursor again.
    handled = TRUE;
    ::SetCursor(::LoadCursor(nullptr, idc));
    return 1;
}

LRESULT CVelourDialog::OnActiveModalDialog(WPARAM wParam, LPARAM lParam) {
    // Each dialog passes the request to its live modal child; the one with no such child shakes
    // its own window.
    if (m_hModalChildWnd && ::IsWindow(m_hModalChildWnd))
        ::PostMessage(m_hModalChildWnd, WM_VELOUR_ACTIVE_MODAL_DIALOG, wParam, lParam);
    else
        dialog_seams::ShakeWindow(m_hWnd, 1);
    return 1;
}

void CVelourDialog::SetDrag(const std::vector<UINT>& formats) {
    CVelourRelativeLayout::SetDrag(formats);
    // An empty format list registers no drop target.
    if (!formats.empty())
        CDropTarget::Register(m_hWnd, formats);
}

// ---------------------------------------------------------------------------
// Browser views

int BrowserKeyModifiers(WPARAM wParam, LPARAM lParam) {
    int modifiers = 0;
    // Caps Lock and Num Lock use the toggle bit, so they count while on, not while held.
    if (CVelourDialog::IsKeyDown(VK_SHIFT))
        modifiers |= 2;
    if (CVelourDialog::IsKeyDown(VK_CONTROL))
        modifiers |= 4;
    if (CVelourDialog::IsKeyDown(VK_MENU))
        modifiers |= 8;
    if (::GetKeyState(VK_CAPITAL) & 1)
        modifiers |= 1;
    if (::GetKeyState(VK_NUMLOCK) & 1)
        modifiers |= 256;
    const bool extended = (lParam & KF_EXTENDED_BIT) != 0;
    const auto key = static_cast<int>(wParam);
    switch (key) {
    // Return gets 512 only with the extended flag from lParam, while Clear and Num Lock always get
    // it.
    case VK_RETURN:
        if (extended)
            modifiers |= 512;
        break;
    case VK_CLEAR:
    case VK_NUMLOCK:
        modifiers |= 512;
        break;
    case VK_SHIFT:
        // For Shift, Control and Alt the left key is tested first, so with both held only 1024 is
        // set.
        if (CVelourDialog::IsKeyDown(VK_LSHIFT))
            modifiers |= 1024;
        else if (CVelourDialog::IsKeyDown(VK_RSHIFT))
            modifiers |= 2048;
        break;
    case VK_CONTROL:
        if (CVelourDialog::IsKeyDown(VK_LCONTROL))
            modifiers |= 1024;
        else if (CVelourDialog::IsKeyDown(VK_RCONTROL))
            modifiers |= 2048;
        break;
    case VK_MENU:
        if (CVelourDialog::IsKeyDown(VK_LMENU))
            modifiers |= 1024;
        else if (CVelourDialog::IsKeyDown(VK_RMENU))
            modifiers |= 2048;
        break;
    case VK_LWIN:
        modifiers |= 1024;
        break;
    case VK_RWIN:
        modifiers |= 2048;
        break;
    default:
        // The numeric keys up to VK_DIVIDE, save VK_SEPARATOR, get 512; navigation, Insert and
        // Delete get it only without the extended flag, so VK_HOME with the flag gets no 512.
        if (key >= VK_NUMPAD0 && key <= VK_DIVIDE && key != VK_SEPARATOR)
            modifiers |= 512;
        else if (((key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE) && !extended)
            modifiers |= 512;
        break;
    }
    return modifiers;
}

int BrowserMouseModifiers(WPARAM wParam) {
    int modifiers = 0;
    if (wParam & MK_SHIFT)
        modifiers |= 2;
    if (wParam & MK_CONTROL)
        modifiers |= 4;
    // MK_ flags in wParam carry no Alt state, so it is read from the keyboard.
    if (CVelourDialog::IsKeyDown(VK_MENU))
        modifiers |= 8;
    if (wParam & MK_LBUTTON)
        modifiers |= 16;
    if (wParam & MK_MBUTTON)
        modifiers |= 32;
    if (wParam & MK_RBUTTON)
        modifiers |= 64;
    if (::GetKeyState(VK_CAPITAL) & 1)
        modifiers |= 1;
    if (::GetKeyState(VK_NUMLOCK) & 1)
        modifiers |= 256;
    return modifiers;
}

BOOL CVelourDialog::OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Keys follow the capture view first, else the focus view; TRUE comes back for each message
    // given to a browser view.
    CVelourView* keyTarget = m_pCaptureView ? m_pCaptureView : m_pFocusView;
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (keyTarget && keyTarget->IsCefView()) {
            dialog_seams::SendBrowserFocus(keyTarget, message == WM_SETFOCUS ? TRUE : FALSE);
            return TRUE;
        }
        return FALSE;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        if (keyTarget && keyTarget->IsCefView()) {
            dialog_seams::SendBrowserCaptureLost(keyTarget);
            // Another window took the mouse (a page's popup list, opened by
            // the press): the release never comes here, so the browser view
            // holds the mouse no longer and the next press goes where it
            // lands.
            if (m_pCaptureView == keyTarget && (message == WM_CANCELMODE || HwndFromParam(static_cast<uintptr_t>(lParam)) != m_hWnd))
                m_pCaptureView = nullptr;
            return TRUE;
        }
        return FALSE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        if (keyTarget && keyTarget->IsCefView()) {
            // Downs send type 0, ups 2 and characters 3, with system set for the SYS variants.
            int type = 0;
            if (message == WM_KEYUP || message == WM_SYSKEYUP)
                type = 2;
            else if (message == WM_CHAR || message == WM_SYSCHAR)
                type = 3;
            const BOOL system =
                (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR) ? TRUE : FALSE;
            dialog_seams::SendBrowserKeyEvent(keyTarget, BrowserKeyModifiers(wParam, lParam), wParam, lParam, type,
                                              system);
            return TRUE;
        }
        return FALSE;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE: {
        const CPoint point = MousePoint(lParam);
        // Targets come from HitTestMouseWheel, not HitTest; the point becomes view-relative, so
        // (250,130) over a view at (200,100) is sent as (50,30).
        CVelourView* target = m_pCaptureView ? m_pCaptureView : HitTestMouseWheel(point);
        if (target && target->IsCefView() && message == WM_MOUSEMOVE) {
            // The view is remembered so a later leave, or a move off it, can send it a final move
            // with the leave flag set.
            m_pBrowserMouseView = target;
            TrackMouseEvent(TME_LEAVE, 1000);
            const CRect rect = target->GetRect();
            dialog_seams::SendBrowserMouseMove(target, CPoint(point.x - rect.left, point.y - rect.top),
                                               BrowserMouseModifiers(wParam), FALSE);
            BOOL handled = TRUE;
            // The dialog's own views get a leave, since the browser view now has the mouse.
            OnMouseLeave(handled);
            return TRUE;
        }
        if (m_pBrowserMouseView) {
            CPoint cursor;
            ::GetCursorPos(&cursor);
            ScreenToClient(cursor);
            const CRect rect = m_pBrowserMouseView->GetRect();
            CVelourView* view = m_pBrowserMouseView;
            m_pBrowserMouseView = nullptr;
            dialog_seams::SendBrowserMouseMove(view, CPoint(cursor.x - rect.left, cursor.y - rect.top),
                                               BrowserMouseModifiers(wParam), TRUE);
        }
        // FALSE lets the dialog handle the move after a pending browser leave was sent.
        return FALSE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
        const CPoint point = MousePoint(lParam);
        CVelourView* target = m_pCaptureView ? m_pCaptureView : HitTestMouseWheel(point);
        if (!target || !target->IsCefView())
            return FALSE;
        int button = 0;
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP)
            button = 2;
        else if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP)
            button = 1;
        const BOOL up = (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) ? TRUE : FALSE;
        // An up releases the capture; a down focuses the window, captures the target so drags keep
        // reaching it outside its rect, and gives it key focus.
        if (up) {
            ReleaseCapture();
        } else {
            ::SetFocus(m_hWnd);
            if (m_pCaptureView != target)
                SetCapture(target);
            SetFocusView(target);
        }
        const CRect rect = target->GetRect();
        dialog_seams::SendBrowserMouseClick(target, CPoint(point.x - rect.left, point.y - rect.top),
                                            BrowserMouseModifiers(wParam), button, up);
        return TRUE;
    }
    case WM_MOUSEWHEEL: {
        CPoint point = MousePoint(lParam);
        // The point is converted from screen coordinates; Shift makes the raw delta horizontal,
        // and it is not split into notches as OnMouseWheel does.
        ScreenToClient(point);
        CVelourView* target = HitTestMouseWheel(point);
        if (!target || !target->IsCefView())
            return FALSE;
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        const bool horizontal = CVelourUIHelper::IsShiftKeyDown() != FALSE;
        dialog_seams::SendBrowserMouseWheel(target, point, BrowserMouseModifiers(wParam), horizontal ? delta : 0,
                                            horizontal ? 0 : delta);
        BOOL handled = TRUE;
        // As for moves, the dialog's own views get a leave once the browser view takes the wheel.
        OnMouseLeave(handled);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace UI
