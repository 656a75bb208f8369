/*
 * Fades a dialog in or out on a fast timer, and the size-change kinds also scale its picture. Show
 * and Hide fetch step positions from CVelourUIHelper::GetDialogAnimationSteps for the subclass's
 * GetTotal. Each HandleTimer tick takes the next position and sets the dialog's constant alpha to
 * position * 255 / total. A step at 0 or at the total ends the run: opening sets alpha 255 and
 * posts WM_VELOUR_INIT_DIALOG_FINISH, and closing calls HandleEndDialog. The size-change Draw
 * stretches the dialog's picture to a size that follows the position and records the scaled client
 * rect that GetAreoRect returns while playing.
 */
#include "velourui/DialogAnimation.h"

#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {

// Signed 32-bit results of a * b / c, the product first, truncating.
int32_t MulDiv32(int32_t a, int32_t b, int32_t c) {
    // A zero divisor gives 0 instead of faulting; the 64-bit product cannot overflow, e.g.
    // MulDiv32(100, 255, 400) is 25500 / 400 = 63.
    if (c == 0)
        return 0;
    return static_cast<int32_t>(static_cast<int64_t>(a) * b / c);
}

}  // namespace

// ---------------------------------------------------------------------------
// CDialogAnimation

CDialogAnimation::CDialogAnimation(CVelourDialog* dialog) : m_pDialog(dialog) {}

CDialogAnimation::~CDialogAnimation() {
    // Stops the fast timer that Show and Hide start.
    KillFastTimer(0);
}

BOOL CDialogAnimation::IsAnimationOpen() {
    return VelourUI::IsAnimationOpen();
}

void CDialogAnimation::SetAnimationOpen(BOOL open) {
    VelourUI::OpenAnimation(open);
}

void CDialogAnimation::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // A missing attribute keeps its current value; a FixedPoint of -1,-1 makes Draw centre the
    // picture.
    if (node.GetAttribute(L"Elapse", value))
        m_nElapse = CStringHelper::StringToInt(value);
    if (node.GetAttribute(L"FixedPoint", value))
        m_ptFixed = CStringHelper::StringToPoint(value);
}

BOOL CDialogAnimation::TakeFirstSize() {
    // One-shot: TRUE on the first call only, FALSE after.
    const BOOL first = m_bFirstSize;
    m_bFirstSize = FALSE;
    return first;
}

void CDialogAnimation::Show() {
    m_bClosing = FALSE;
    m_steps = CVelourUIHelper::GetDialogAnimationSteps(GetTotal(), TRUE);
    // A zero or negative Elapse starts the timer with a 0 interval.
    SetFastTimer(0, m_nElapse > 0 ? static_cast<uint32_t>(m_nElapse) : 0u);
    // Fast-timer ticks go to the main window; without one the motion would
    // never end (an invisible dialog that cannot close): jump to its end.
    if (!VelourUI::GetMainHWND() && !m_steps.empty()) {
        // The index moves to the last step only while steps remain; HandleTimer then applies that
        // final position at once.
        if (m_nStepIndex < m_steps.size())
            m_nStepIndex = static_cast<uint32_t>(m_steps.size() - 1);
        HandleTimer(0);
    }
}

void CDialogAnimation::Hide() {
    m_bClosing = TRUE;
    m_steps = CVelourUIHelper::GetDialogAnimationSteps(GetTotal(), FALSE);
    m_nStepIndex = 0;
    m_nPosition = 0;
    m_bPlaying = TRUE;
    SetFastTimer(0, m_nElapse > 0 ? static_cast<uint32_t>(m_nElapse) : 0u);
    if (!VelourUI::GetMainHWND() && !m_steps.empty()) {
        m_nStepIndex = static_cast<uint32_t>(m_steps.size() - 1);
        HandleTimer(0);
    }
}

void CDialogAnimation::HandleTimer(uint32_t) {
    if (m_nStepIndex >= m_steps.size())
        return;
    // Alpha follows position over total, e.g. 100 of 400 gives 63; a step at 0 or at the total
    // ends the run instead.
    m_nPosition = m_steps[m_nStepIndex];
    ++m_nStepIndex;
    const int32_t total = GetTotal();
    if (m_nPosition != 0 && m_nPosition != total) {
        m_pDialog->GetBlendFunction().SourceConstantAlpha = static_cast<BYTE>(MulDiv32(m_nPosition, 255, total));
        m_pDialog->UpdateWindow();
        m_pDialog->UpdateAreo();
        return;
    }
    KillFastTimer(0);
    m_bPlaying = FALSE;
    // Opening finishes fully opaque and notifies the dialog by a posted message, so its handler
    // runs after this tick returns.
    if (!m_bClosing) {
        m_pDialog->GetBlendFunction().SourceConstantAlpha = 255;
        m_pDialog->PostMessageW(WM_VELOUR_INIT_DIALOG_FINISH, 0, 0);
    } else {
        // May delete the dialog and this animation with it: nothing after.
        m_pDialog->HandleEndDialog();
    }
}

CRect CDialogAnimation::GetAreoRect() {
    // While playing, the rect computed by the last Draw; afterwards the whole client rect.
    if (m_bPlaying)
        return m_rcFrame;
    return m_pDialog->GetClientRect();
}

// ---------------------------------------------------------------------------
// CDialogSizeChangeAnimation

CDialogSizeChangeAnimation::CDialogSizeChangeAnimation(CVelourDialog* dialog) : CDialogAnimation(dialog) {
    m_nPosition = 32;
    // Invisible until the opening plays.
    dialog->GetBlendFunction().SourceConstantAlpha = 0;
}

int32_t CDialogSizeChangeAnimation::GetTotal() {
    const CRect rect = m_pDialog->GetRect();
    // The larger side, e.g. 400 for a 400x300 dialog, so both sides scale by the same fraction.
    return rect.Height() < rect.Width() ? rect.Width() : rect.Height();
}

int32_t CDialogSizeChangeAnimation::GetCurrentWidth() {
    const int32_t width = m_pDialog->GetRect().Width();
    const int32_t total = GetTotal();
    if (total == 0)
        return width;
    // Shrinks by (total - position) / total of the width: width 400, total 400 and position 100
    // give 400 - 300 = 100, and a height of 300 gives 300 - 225 = 75 likewise.
    return width - MulDiv32(total - m_nPosition, width, total);
}

int32_t CDialogSizeChangeAnimation::GetCurrentHeight() {
    const int32_t height = m_pDialog->GetRect().Height();
    const int32_t total = GetTotal();
    if (total == 0)
        return height;
    return height - MulDiv32(total - m_nPosition, height, total);
}

void CDialogSizeChangeAnimation::Draw(HDC target, HDC source) {
    const CRect rect = m_pDialog->GetRect();
    const int32_t W = rect.Width();
    const int32_t H = rect.Height();
    const int32_t w = GetCurrentWidth();
    const int32_t h = GetCurrentHeight();
    int32_t x = 0;
    int32_t y = 0;
    // -1,-1 centres the picture: (400 - 100) / 2 = 150 across; otherwise the fixed point stays
    // put, so with x 400, the right edge, and w 100, x becomes 300 and the picture hugs that edge.
    if (m_ptFixed.x == -1 && m_ptFixed.y == -1) {
        x = (W - w) / 2;
        y = (H - h) / 2;
    } else {
        x = m_ptFixed.x - MulDiv32(w, m_ptFixed.x, W);
        y = m_ptFixed.y - MulDiv32(h, m_ptFixed.y, H);
    }
    // The client area inside the frame, its insets scaled to the current size.
    const CRect client = m_pDialog->GetClientRect();
    m_rcFrame = CRect(x + MulDiv32(client.left - rect.left, w, W), y + MulDiv32(client.top - rect.top, h, H),
                      x + w - MulDiv32(rect.right - client.right, w, W),
                      y + h - MulDiv32(rect.bottom - client.bottom, h, H));
    // Nothing is stretched while any size is zero or negative, but m_rcFrame is still updated.
    if (w > 0 && h > 0 && W > 0 && H > 0)
        ::StretchBlt(target, x, y, w, h, source, 0, 0, W, H, SRCCOPY);
}

// ---------------------------------------------------------------------------
// CDialogLeftRightExpandAnimation

CDialogLeftRightExpandAnimation::CDialogLeftRightExpandAnimation(CVelourDialog* dialog)
    : CDialogSizeChangeAnimation(dialog) {}

int32_t CDialogLeftRightExpandAnimation::GetTotal() {
    // Only the width scales: the total is the width and GetCurrentHeight returns the full height.
    return m_pDialog->GetRect().Width();
}

int32_t CDialogLeftRightExpandAnimation::GetCurrentHeight() {
    return m_pDialog->GetRect().Height();
}

// ---------------------------------------------------------------------------
// CDialogTopBottomExpandAnimation

CDialogTopBottomExpandAnimation::CDialogTopBottomExpandAnimation(CVelourDialog* dialog)
    : CDialogSizeChangeAnimation(dialog) {}

int32_t CDialogTopBottomExpandAnimation::GetTotal() {
    // Only the height scales, the total being the height and the width staying full.
    return m_pDialog->GetRect().Height();
}

int32_t CDialogTopBottomExpandAnimation::GetCurrentWidth() {
    return m_pDialog->GetRect().Width();
}

CDialogAnimation* CreateDialogAnimation(CVelourDialog* dialog, const std::wstring& name) {
    // Gives nullptr for a null dialog or an unknown name; otherwise the caller receives the newly
    // created object.
    if (!dialog)
        return nullptr;
    if (name == L"SizeChange")
        return new CDialogSizeChangeAnimation(dialog);
    if (name == L"LeftRightExpand")
        return new CDialogLeftRightExpandAnimation(dialog);
    if (name == L"TopBottomExpand")
        return new CDialogTopBottomExpandAnimation(dialog);
    return nullptr;
}

}  // namespace UI
