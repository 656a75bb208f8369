// The edit context's keyboard and mouse: the key table, caret moves with
// the anchor, click, drag and double-click selection, the context menu.
#include "velourui/EditViewImpl.h"

#include "plat/user.h"
#include "velourui/EditCaret.h"
#include "velourui/EditLayoutEngine.h"
#include "velourui/EditObjects.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <optional>

namespace UI {

namespace {

// Covers both halves of a UTF-16 surrogate pair, the high range D800–DBFF and the low range
// DC00–DFFF, so one test rejects either half.
bool IsSurrogate(UINT ch) { return ch >= 0xD800 && ch <= 0xDFFF; }

}  // namespace

// ---- Keys. ----

void CVelourEditViewImpl::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // A view may be read-only beyond its style (a text view outside edit
    // mode): the user's keys ask the view.
    const BOOL readOnly = IsViewReadOnly();
    // Caret keys work even when the view is read-only. Backspace and Delete are still marked
    // handled there, so the key stops at this view and changes nothing.
    switch (key) {
    case VK_BACK:
        if (!readOnly) DeleteBackward();
        handled = TRUE;
        break;
    case VK_END: MoveCaretEnd(); handled = TRUE; break;
    case VK_HOME: MoveCaretHome(); handled = TRUE; break;
    case VK_LEFT: MoveCaretLeft(); handled = TRUE; break;
    case VK_RIGHT: MoveCaretRight(); handled = TRUE; break;
    case VK_DELETE:
        if (!readOnly) Delete();
        handled = TRUE;
        break;
    // Up and Down are handled here only in a multi-line view. In a single-line view they stay
    // unhandled so the parent walk further down can offer them to an enclosing control.
    case VK_UP:
        if (IsMultiLine()) {
            MoveCaretUp();
            handled = TRUE;
        }
        break;
    case VK_DOWN:
        if (IsMultiLine()) {
            MoveCaretDown();
            handled = TRUE;
        }
        break;
    default: break;
    }
    // When there is a front-end view, the clipboard and select-all calls go through it; otherwise
    // the context acts on itself.
    CVelourEditView* view = GetEditViewObject();
    if (VelourUI::IsCtrlKeyDown()) {
        switch (key) {
        case 'A':
            if (view != nullptr) view->SelectAll(); else SelectAll();
            handled = TRUE;
            break;
        case 'C':
            if (view != nullptr) view->Copy(); else Copy();
            handled = TRUE;
            break;
        case 'V':
            if (view != nullptr) view->Paste(); else Paste();
            handled = TRUE;
            break;
        // In a read-only view, Ctrl+X only copies, so the selection is kept.
        case 'X':
            if (readOnly) {
                if (view != nullptr) view->Copy(); else Copy();
            } else {
                if (view != nullptr) view->Cut(); else Cut();
            }
            handled = TRUE;
            break;
        // When read-only, Ctrl+Z and Ctrl+Y are left unhandled rather than swallowed.
        case 'Z':
            if (!IsViewReadOnly()) {
                Undo();
                handled = TRUE;
            }
            break;
        case 'Y':
            if (!IsViewReadOnly()) {
                Redo();
                handled = TRUE;
            }
            break;
        default: break;
        }
    }
    // Return, Up and Down in a single-line view climb the parent chain one ancestor at a time. The
    // climb stops when an ancestor sets handled, or just before it reaches the owner dialog, which
    // is never asked.
    if (!IsMultiLine()) {
        if ((key == VK_RETURN || key == VK_UP || key == VK_DOWN) && m_pView != nullptr) {
            // The combo box around an edit part takes these keys; the
            // dialog has its own handling of Return.
            CVelourDialog* owner = m_pView->GetOwner();
            for (CVelourView* v = m_pView->GetParent(); v != nullptr && !handled; v = v->GetParent()) {
                if (owner != nullptr && v == static_cast<CVelourView*>(owner)) break;
                v->HandleKeyDown(key, repeat, flags, handled);
            }
        }
    } else if (key == VK_RETURN && !IsViewReadOnly()) {
        // A multi-line view inserts a line break on Return, unless it is read-only.
        InsertNewLine();
        handled = TRUE;
    }
}

void CVelourEditViewImpl::HandleKeyUp(UINT key, UINT, UINT, BOOL&) {
    // Shift+Insert pastes on key-up, and only plain clipboard text: images, files and rich XML are
    // not looked at here.
    if (key != VK_INSERT || !VelourUI::IsShiftKeyDown() || IsViewReadOnly()) return;
    const std::wstring text = VelourUI::GetTextFromClipboard();
    if (!text.empty()) InsertText(text, FALSE, L"", L"");
}

void CVelourEditViewImpl::HandleChar(UINT ch, UINT, UINT, BOOL&) {
    // Codes below 0x20 (tab, return, backspace and other controls) never insert text here; they
    // are dealt with as key-downs.
    if (IsViewReadOnly() || ch < 0x20) return;
    // Half of a pair would be a character of its own: never inserted.
    if (!IsSurrogate(ch) && ch <= 0x10FFFF) InsertText(std::wstring(1, static_cast<wchar_t>(ch)), FALSE, L"", L"");
    // Runs after every printable code, including a lone surrogate that was not inserted.
    if (CVelourEditView* view = GetEditViewObject()) view->HandleInputTextFinish();
}

// ---- Caret moves. ----

void CVelourEditViewImpl::MoveCaretLeft() {
    int32_t first = 0, last = 0;
    GetSel(first, last);
    // The step starts from m_anchor, not from m_caretIndex.
    const int32_t a = static_cast<int32_t>(m_anchor);
    int32_t t = 0;
    if (!VelourUI::IsShiftKeyDown()) {
        // Without Shift, an existing selection collapses to its left edge instead of moving one
        // stop.
        if (IsSelected()) {
            ResetSelection();
            t = first;
        } else {
            t = a > 0 ? PrevCaretStop(a) : 0;
        }
    } else if (IsSelected()) {
        // If the selection's left edge lies before the anchor, that edge is the moving end and
        // grows one stop left; at index 0 it stays where it is.
        if (first < a) {
            if (first > 0) {
                t = PrevCaretStop(first);
                SetSel(t, last);
            } else {
                t = 0;
            }
        } else {
            // Otherwise the anchor is the left edge and the right end shrinks, but never past the
            // anchor. Example: anchor 3, selection [3,6], previous stop 5 gives [3,5]; once the
            // right end reaches 3 the selection is empty.
            t = std::max(first, PrevCaretStop(last));
            SetSel(first, t);
        }
    } else if (a > 0) {
        t = PrevCaretStop(a);
        SetSel(t, a);
    }
    SetCaretPos(t);
    RedrawView();
}

void CVelourEditViewImpl::MoveCaretRight() {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    int32_t first = 0, last = 0;
    GetSel(first, last);
    const int32_t a = static_cast<int32_t>(m_anchor);
    int32_t t = 0;
    if (!VelourUI::IsShiftKeyDown()) {
        if (IsSelected()) {
            ResetSelection();
            t = last;
        } else {
            // Clamped to n, the object count, so the caret never goes past the end.
            t = std::min(NextCaretStop(a), n);
        }
    } else if (IsSelected()) {
        // The anchor is at the left edge, so the right end grows one stop, clamped to n.
        if (first >= a) {
            const int32_t e = std::min(NextCaretStop(last), n);
            SetSel(first, e);
            t = e;
        } else {
            // The anchor is on the right, so the left edge moves toward it but never past last.
            t = std::min(NextCaretStop(first), last);
            SetSel(t, last);
        }
    } else {
        // With Shift and no selection, one stop to the right of the anchor is selected.
        const int32_t c = std::min(a, n);
        SetSel(c, NextCaretStop(c));
        t = c;
    }
    SetCaretPos(t);
    RedrawView();
}

void CVelourEditViewImpl::MoveCaretHome() {
    const int32_t c = m_caretIndex;
    if (VelourUI::IsShiftKeyDown()) {
        // Selects from the start to the caret; SetCaretPos is not called on this path.
        SetSel(0, c);
    } else {
        ResetSelection();
        SetCaretPos(0);
    }
    RedrawView();
}

void CVelourEditViewImpl::MoveCaretEnd() {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    const int32_t c = m_caretIndex;
    if (VelourUI::IsShiftKeyDown()) {
        // Selects from the caret to the end of the objects.
        SetSel(c, n);
    } else {
        ResetSelection();
        SetCaretPos(n);
    }
    RedrawView();
}

void CVelourEditViewImpl::MoveCaretUp() {
    if (m_pView == nullptr) return;
    const int32_t line = GetLineFromIndex(m_caretIndex);
    // On the first line there is nowhere to go up to.
    if (line <= 0) return;
    CRedrawLock lock(m_pView);
    const CRect a = GetViewClientRect();
    const CRect r = GetCaretRectFromIndex(m_caretIndex);
    const int32_t y = r.bottom - GetLineHeight(line) - GetLineHeight(line - 1);
    ScrollInfo v = m_pView->GetScrollInfo(TRUE);
    // Converted to view coordinates by taking off the vertical scroll position; x sits just right
    // of the caret.
    const CPoint p(r.right + 1, y - v.nPos);
    // If the target is off screen, the view scrolls so that y sits at the client top.
    if (!a.PtInRect(p)) {
        v.nPos = y - a.top;
        m_pView->SetScrollInfo(v, TRUE);
    }
    MoveCaretToPoint(p);
}

// The caret at the stop under a point of another line: Shift extends the
// selection from its anchor, otherwise the selection goes.
void CVelourEditViewImpl::MoveCaretToPoint(const CPoint& p) {
    int32_t i = GetIndexFromPoint(p);
    while (i > 0 && !IsCaretStop(i)) --i;
    const int32_t anchor = static_cast<int32_t>(m_anchor);
    // Shift orders the two ends, so the anchor may end up as either edge.
    if (VelourUI::IsShiftKeyDown())
        SetSel(std::min(i, anchor), std::max(i, anchor));
    else if (IsSelected())
        ResetSelection();
    SetCaretPos(i);
}

void CVelourEditViewImpl::MoveCaretDown() {
    // Needs at least two lines; on the last line the call does nothing.
    if (m_pView == nullptr || GetLineCount() < 2) return;
    CRedrawLock lock(m_pView);
    const int32_t line = GetLineFromIndex(m_caretIndex);
    if (line >= GetLineCount() - 1) return;
    const CRect r = GetCaretRectFromIndex(m_caretIndex);
    const ScrollInfo v = m_pView->GetScrollInfo(TRUE);
    // Three pixels below the caret's bottom falls inside the next line. Unlike moving up, no
    // scrolling happens here.
    const CPoint p(r.right + 1, r.bottom + 3 - v.nPos);
    MoveCaretToPoint(p);
}

// ---- Mouse. ----

void CVelourEditViewImpl::BeginClickSelection() {
    ResetSelection();
    if (m_pView != nullptr) m_pView->RedrawView(TRUE);
    // This runs before HandleLButtonDown calls SetCaretPos, so at this point m_anchor takes the
    // caret index from before the press.
    m_anchor = static_cast<UINT>(m_caretIndex);
}

void CVelourEditViewImpl::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    BeginClickSelection();
    int32_t i = GetIndexFromPoint(point);
    while (i > 0 && !IsCaretStop(i)) --i;
    SetCaretPos(i);
    CVelourEditObject* object = HitTest(point);
    if (object == nullptr) return;
    // Images and embedded views are selected as one whole object with a count of one. Text objects
    // such as links get the press themselves.
    if (object->IsImage() || object->IsView()) {
        object->SetSelected(TRUE);
        m_selCount = 1;
    } else {
        object->HandleLButtonDown(point.x, point.y, handled);
    }
}

void CVelourEditViewImpl::HandleMouseMove(const CPoint& point) {
    if (m_pView == nullptr) return;
    CRedrawLock lock(m_pView);
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    int32_t i = GetIndexFromPoint(point);
    const int32_t a = static_cast<int32_t>(m_anchor);
    // Selection edges stay on character boundaries.
    if (a < i)
        while (i < n && !IsCaretStop(i)) ++i;
    else
        while (i > 0 && !IsCaretStop(i)) --i;
    if (a < i) {
        SetSel(a, i);
        MakeIndexVisible(i);
        SetCaretPos(std::min(n, i));
    } else {
        SetSel(i, a);
        MakeIndexVisible(i);
        SetCaretPos(i);
    }
}

void CVelourEditViewImpl::HandleLButtonUp(const CPoint& point) {
    if (CVelourEditObject* object = HitTest(point)) object->HandleLButtonUp(point.x, point.y);
    // Cleared on every release, after the hit object has had its button-up.
    m_pPressedLink = nullptr;
}

void CVelourEditViewImpl::HandleLButtonDblClk(const CPoint& point, BOOL&) {
    CVelourEditObject* object = HitTest(point);
    // A double-click on empty space selects all through the context itself, not through the
    // front-end view.
    if (object == nullptr) {
        SelectAll();
        return;
    }
    if (object->IsImage() || object->IsView()) {
        object->HandleLButtonDblClk(point.x, point.y);
        return;
    }
    // Text, links, tabs and line breaks select everything.
    if (CVelourEditView* view = GetEditViewObject())
        view->SelectAll();
    else
        SelectAll();
}

void CVelourEditViewImpl::HandleRButtonDown(const CPoint& point) {
    CVelourEditObject* object = HitTest(point);
    // Right-clicking an unselected image or embedded view makes it the only selection, so the menu
    // acts on it. Text, and objects already selected, leave the selection as it is.
    if (object == nullptr || object->IsSelected() || !(object->IsImage() || object->IsView())) return;
    SetSelNone();
    object->SetSelected(TRUE);
    m_selCount = 1;
}

void CVelourEditViewImpl::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (m_pView == nullptr) return;
    CVelourDialog* owner = m_pView->GetOwner();
    if (owner == nullptr) return;
    POINT cursor{0, 0};
    ::GetCursorPos(&cursor);
    const CPoint at(cursor.x, cursor.y);
    CVelourEditObject* object = HitTest(point);
    // An embedded view with a menu of its own gets that menu with itself as target; otherwise the
    // edit view's menu is used.
    if (object != nullptr && object->IsView()) {
        CVelourView* view = static_cast<CEditViewObject*>(object)->GetView();
        if (view != nullptr && !view->GetMenu().empty()) {
            owner->PopupMenu(view->GetMenu(), at, CSize(0, 0), view, PopupDirection::None);
            handled = TRUE;
            return;
        }
    }
    const std::wstring menu = m_pView->GetMenu();
    if (menu.empty()) return;
    owner->PopupMenu(menu, at, CSize(0, 0), m_pView, PopupDirection::None);
    handled = TRUE;
}

void CVelourEditViewImpl::HandleSetCursor(const CPoint& point, BOOL& handled) {
    if (CVelourEditObject* object = HitTest(point)) object->HandleSetCursor(handled);
}

void CVelourEditViewImpl::HandleMouseEnter() {
    if (m_pView == nullptr) return;
    m_pView->SetState(ViewState::Hot);
    m_pView->RedrawView(TRUE);
}

void CVelourEditViewImpl::HandleMouseLeave() {
    // A hidden view keeps its state when the mouse leaves.
    if (m_pView == nullptr || m_pView->GetState() == ViewState::Hidden) return;
    m_pView->SetState(ViewState::Normal);
    m_pView->RedrawView(TRUE);
}

}  // namespace UI
