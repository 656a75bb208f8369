// The edit view's caret: a one-pixel line that blinks on its own timer.
#include "velourui/EditCaret.h"

#include "plat/drawstyle.h"
#include "plat/user.h"
#include "velourui/EditViewImpl.h"
#include "velourui/FontManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourScrollView.h"

namespace UI {

// Starts hidden. When the edit view has an owner dialog, it creates a 1-by-20 system caret on that
// dialog's window, which SetRect later moves.
CVelourEditCaret::CVelourEditCaret(CVelourEditViewImpl* context, CVelourView* editView)
    : CVelourView(editView), m_pContext(context) {
    m_state = ViewState::Hidden;
    SetRedrawParent(TRUE);
    if (CVelourDialog* owner = editView != nullptr ? editView->GetOwner() : nullptr)
        ::CreateCaret(owner->GetHWND(), nullptr, 1, 20);
}

CVelourEditCaret::~CVelourEditCaret() {
    // The context may outlive its view's children for a moment: cut the link
    // both ways.
    KillTimer(kBlinkTimer);
}

// The parent's own flag wins when the parent is a CVelourEditView. Otherwise the context decides,
// and with neither the caret counts as editable.
BOOL CVelourEditCaret::IsEditReadOnly() const {
    if (auto* edit = dynamic_cast<CVelourEditView*>(GetParent())) return edit->IsReadOnly();
    return m_pContext != nullptr ? m_pContext->IsReadOnly() : FALSE;
}

BOOL CVelourEditCaret::IsEditSelected() const { return m_pContext != nullptr && m_pContext->IsSelected(); }

void CVelourEditCaret::UpdatePosition() {
    CVelourScrollView* view = m_pContext != nullptr ? m_pContext->GetEditView() : nullptr;
    if (view == nullptr || view->GetRect().IsRectEmpty()) return;
    // The index's rectangle is narrowed to one pixel at its right edge and stored in content
    // coordinates. Only afterwards is it shifted by both scroll positions so it can be compared
    // with the client area.
    CRect r = m_pContext->GetCaretRectFromIndex(m_position);
    r.left = r.right;
    r.right = r.left + 1;
    SetRect(r);

    const CRect a = m_pContext->GetViewClientRect();
    const ScrollInfo v = view->GetScrollInfo(TRUE);
    const ScrollInfo h = view->GetScrollInfo(FALSE);
    r.OffsetRect(-h.nPos, -v.nPos);
    int32_t vertical = -1;
    int32_t horizontal = -1;
    // Only the axis that can scroll is checked. For example, a caret whose content bottom is 150
    // with v.nPos 20 sits at 130; against a client bottom of 100 this gives vertical = 130 + 20 -
    // 100 = 50, which puts the caret's bottom exactly on the client edge.
    if (m_pContext->IsMultiLine()) {
        if (r.bottom > a.bottom)
            vertical = r.bottom + v.nPos - a.bottom;
        else if (r.top < a.top)
            vertical = r.top + v.nPos - a.top;
    } else {
        if (r.right > a.right)
            horizontal = r.right + h.nPos - a.right;
        else if (r.left < a.left)
            horizontal = r.left + h.nPos - a.left;
    }
    // A read-only field never restarts the blink timer, so its caret stays as the last toggle left
    // it.
    if (!IsEditReadOnly()) {
        // Every move shows the line at once and restarts the blink.
        KillTimer(kBlinkTimer);
        SetTimer(kBlinkTimer, kBlinkMs);
        m_shown = TRUE;
    }
    // Both still -1 means the caret already fits, so only the caret repaints; otherwise the whole
    // view is scrolled and repainted.
    if (vertical < 0 && horizontal < 0) {
        if (IsVisible()) RedrawView(TRUE);
        return;
    }
    if (vertical >= 0) view->SetScrollPos(vertical, TRUE);
    if (horizontal >= 0) view->SetScrollPos(horizontal, FALSE);
    view->RedrawView(TRUE);
}

void CVelourEditCaret::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    CVelourScrollView* view = m_pContext != nullptr ? m_pContext->GetEditView() : nullptr;
    if (view == nullptr || !view->IsFocus()) return;
    CVelourDialog* owner = view->GetOwner();
    if (owner == nullptr) return;
    // The caret's top in the owner window, one pixel to the right.
    const ScrollInfo v = view->GetScrollInfo(TRUE);
    const ScrollInfo h = view->GetScrollInfo(FALSE);
    const CPoint p(rect.left - h.nPos + 1, rect.top - v.nPos);
    const std::wstring font = m_pContext->GetFontStyle();
    owner->SetImeInfo(p, CFontManager::GetInstance()->GetLogFont(font));
    if (HIMC context = ::ImmGetContext(owner->GetHWND())) {
        COMPOSITIONFORM form;
        form.dwStyle = CFS_POINT;
        form.ptCurrentPos = POINT{p.x, p.y};
        ::ImmSetCompositionWindow(context, &form);
        ::ImmReleaseContext(owner->GetHWND(), context);
    }
    ::SetCaretPos(p.x, p.y);
}

// Read-only fields ignore this entirely, including the hide path.
void CVelourEditCaret::Show(BOOL show) {
    if (IsEditReadOnly()) return;
    m_shown = show;
    CVelourScrollView* view = m_pContext != nullptr ? m_pContext->GetEditView() : nullptr;
    CVelourDialog* owner = view != nullptr ? view->GetOwner() : nullptr;
    if (show) {
        // ShowCaret is called only for a layered owner window, while HideCaret is sent to any
        // owner.
        if (owner != nullptr && (owner->GetStyleEx() & WS_EX_LAYERED)) ::ShowCaret(owner->GetHWND());
        SetTimer(kBlinkTimer, kBlinkMs);
        m_state = ViewState::Normal;
        // Re-applying the same rectangle sends the position to the system caret and the IME now
        // that the caret is visible.
        SetRect(GetRect());
    } else {
        if (owner != nullptr) ::HideCaret(owner->GetHWND());
        KillTimer(kBlinkTimer);
        m_state = ViewState::Hidden;
    }
    RedrawView(TRUE);
}

// Each tick flips the line. The timer stops once the field is read-only, has a selection or its
// parent is hidden; UpdatePosition and Show start it again.
void CVelourEditCaret::HandleTimer(uint32_t id) {
    if (id != kBlinkTimer) return;
    CVelourView* edit = GetParent();
    if (!IsEditReadOnly() && !IsEditSelected() && edit != nullptr && edit->IsVisible()) {
        m_shown = !m_shown;
        RedrawView(TRUE);
    } else {
        KillTimer(kBlinkTimer);
    }
}

void CVelourEditCaret::DrawForeground(HDC hdc) {
    // The line runs down the left edge from top to bottom - 1.
    if (!m_shown || IsEditSelected() || IsEditReadOnly()) return;
    const CRect r = GetRect();
    CPaintHelper::DrawLine(hdc, std::wstring(L"ID_COLOR_TEXT"), r.left, r.top, r.left, r.bottom - 1,
                           plat::DashStyle::Solid);
}

}  // namespace UI
