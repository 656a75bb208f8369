/*
 * Implements the scroll bar's arrow and thumb buttons and registers both with CVelourFactory under
 * the names their GetClassNameW returns. Both repaint through CScrollObject::RedrawView, which
 * draws straight into the dialog's memory DC. A thumb drag runs in three steps. Button-down
 * captures the mouse and records the grab point inside the thumb. Each move while Pressed turns
 * the clamped offset into a position through the parent CScrollSlider and hands it to the nearest
 * CVelourScrollBar ancestor, and button-up releases the capture.
 */
#include "velourui/VelourScrollBar.h"

#include "plat/gdi.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void Register() {
    CVelourFactory::GetInstance()->Register("CScrollArrow", &CScrollArrow::Create);
    CVelourFactory::GetInstance()->Register("CScrollThumb", &CScrollThumb::Create);
}
const CAutoRun s_register(&Register);
}  // namespace

// ---- Direct repaint ----

CScrollObject::CScrollObject(CVelourView* parent) : CVelourButton(parent) {}

// Erases the view's rect by copying the same area from the background DC, then draws the
// foreground over it. The BOOL is ignored, and UpdateWindow is still called when there is no
// memory DC.
void CScrollObject::RedrawView(BOOL) {
    if (HDC frame = GetMemDC()) {
        const CRect rect = GetRect();
        if (HDC background = GetBkgDC())
            ::BitBlt(frame, rect.left, rect.top, rect.Width(), rect.Height(), background, rect.left, rect.top,
                     SRCCOPY);
        DrawForeground(frame);
    }
    if (CVelourDialog* owner = GetOwner())
        owner->UpdateWindow();
}

// ---- Arrows ----

CScrollArrow::CScrollArrow(CVelourView* parent) : CScrollObject(parent) {}

CVelourView* CScrollArrow::Create(CVelourView* parent) { return new CScrollArrow(parent); }

std::wstring CScrollArrow::GetClassNameW() const { return L"CScrollArrow"; }

void CScrollArrow::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Direction", value))
        m_direction = CStringHelper::StringToArrowDirection(value);
    CScrollObject::InitAttribute(node);
}

void CScrollArrow::HandleLButtonUp(const CPoint&) {
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

// ---- Thumb ----

CScrollThumb::CScrollThumb(CVelourView* parent) : CScrollObject(parent) {}

CVelourView* CScrollThumb::Create(CVelourView* parent) { return new CScrollThumb(parent); }

std::wstring CScrollThumb::GetClassNameW() const { return L"CScrollThumb"; }

// Goes straight to CVelourView::SetState, passing over any override in the button classes in
// between.
void CScrollThumb::SetState(ViewState state) { CVelourView::SetState(state); }

void CScrollThumb::HandleMouseLeave() {
    // Leaving the thumb does not end a drag.
    if (GetState() != ViewState::Pressed) {
        SetState(ViewState::Normal);
        RedrawView(TRUE);
    }
    CVelourView::HandleMouseLeave();
}

void CScrollThumb::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    if (CVelourDialog* owner = GetOwner()) {
        owner->SetCapture(this);
        owner->TrackMouseEvent(TME_HOVER, HOVER_DEFAULT);
    }
    const CRect rect = GetRect();
    m_nGrabX = point.x - rect.left;
    m_nGrabY = point.y - rect.top;
    SetState(ViewState::Pressed);
    RedrawView(TRUE);
}

void CScrollThumb::HandleMouseMove(const CPoint&, UINT) {
    if (GetState() != ViewState::Pressed)
        return;
    CVelourDialog* owner = GetOwner();
    auto* track = dynamic_cast<CScrollSlider*>(GetParent());
    if (!owner || !track)
        return;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    owner->ScreenToClient(cursor);
    const CRect area = track->GetRect();
    const CRect rect = GetRect();
    int64_t offset;
    if (track->IsVertical()) {
        int64_t top = int64_t{cursor.y} - m_nGrabY;
        // Clamped to the end first and the start last, so a thumb longer than the track sits at
        // offset 0. With a track from 100 to 300, a thumb 40 long, a grab at 10 and the cursor at
        // 290, top is 280, which is clamped to 260, giving offset 160.
        top = std::min<int64_t>(top, int64_t{area.bottom} - rect.Height());
        top = std::max<int64_t>(top, area.top);
        offset = top - area.top;
    } else {
        int64_t left = int64_t{cursor.x} - m_nGrabX;
        left = std::min<int64_t>(left, int64_t{area.right} - rect.Width());
        left = std::max<int64_t>(left, area.left);
        offset = left - area.left;
    }
    const int32_t pos = track->OffsetToPos(static_cast<int32_t>(offset));
    // The layout file may nest the track below the bar's root child.
    for (CVelourView* v = track->GetParent(); v; v = v->GetParent()) {
        if (auto* bar = dynamic_cast<CVelourScrollBar*>(v)) {
            bar->SetScrollPos(pos);
            return;
        }
    }
}

void CScrollThumb::HandleLButtonUp(const CPoint&) {
    if (CVelourDialog* owner = GetOwner())
        owner->ReleaseCapture();
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

}  // namespace UI
