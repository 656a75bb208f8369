/*
 * A horizontal slider. The track image's frame 0 is drawn centered vertically, and frame 1 fills
 * from the left edge to just under the thumb. The thumb is a child button created lazily by
 * SetThumbImage and forgotten through HandleChildDelete. Its rect comes from Pos out of Range and
 * is recomputed on every SetRect and SetPos. Dragging the thumb captures the mouse, turns its left
 * edge back into a position, and posts WM_VELOUR_SLIDER_POS_CHANGE to the owner.
 */
#include "velourui/VelourSlider.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void RegisterSlider() {
    CVelourFactory::GetInstance()->Register("CVelourSlider", &CVelourSlider::Create);
    CVelourFactory::GetInstance()->Register("CVelourSliderThumb", &CVelourSliderThumb::Create);
}
const CAutoRun s_register(&RegisterSlider);

// Saturates instead of wrapping. Example: 3,000,000,000 becomes INT32_MAX.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

// ---- CVelourSlider ----

CVelourSlider::CVelourSlider(CVelourView* parent) : CVelourView(parent) { m_redrawAllChild = TRUE; }

CVelourView* CVelourSlider::Create(CVelourView* parent) { return new CVelourSlider(parent); }

std::wstring CVelourSlider::GetClassNameW() const { return L"CVelourSlider"; }

// ThumbImage comes first so the thumb exists when Pos places it, and Range comes before Pos so Pos
// is clamped against the new range.
void CVelourSlider::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"ThumbImage", value))
        SetThumbImage(value);
    if (node.GetAttribute(L"Range", value))
        SetRange(VelourUI::StringToLong(value));
    if (node.GetAttribute(L"Pos", value))
        SetPos(VelourUI::StringToLong(value));
    CVelourView::InitAttribute(node);
}

// The slider keeps no tips of its own; they go to the thumb, and are dropped when there is no
// thumb.
void CVelourSlider::SetTips(const std::wstring& tips) {
    if (m_pThumb)
        m_pThumb->SetTips(tips);
}

void CVelourSlider::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    if (m_pThumb)
        m_pThumb->SetRect(GetThumbRect());
}

void CVelourSlider::HandleChildDelete(CVelourView* view) {
    if (view == m_pThumb)
        m_pThumb = nullptr;
    CVelourView::HandleChildDelete(view);
}

void CVelourSlider::SetPos(int32_t pos) {
    // The position is clamped into [0, Range]. With a negative range, the lower clamp runs last
    // and the result is 0.
    if (pos > m_nRange) {
        VELOUR_ASSERT(!"slider position above the range");
        pos = m_nRange;
    }
    if (pos < 0) {
        VELOUR_ASSERT(!"negative slider position");
        pos = 0;
    }
    m_nPos = pos;
    // Reapplying the same rect moves the thumb to the new position.
    SetRect(GetRect());
}

void CVelourSlider::SetThumbImage(const std::wstring& image) {
    if (!m_pThumb)
        m_pThumb = new CVelourSliderThumb(this);
    m_pThumb->SetImage(image);
}

CRect CVelourSlider::GetThumbRect() const {
    if (m_nRange == 0 || !m_pThumb)
        return CRect();
    const CRect r = GetRect();
    const CSize thumb = VelourUI::GetImageSize(m_pThumb->GetImage());
    const int32_t top = Clamp32(int64_t{r.top} + (int64_t{r.Height()} - thumb.cy) / 2);
    // Example: the rect spans 0..200, the thumb is 20 wide, Pos is 45 and Range is 90. Left = 0 +
    // 180 × 45 / 90 = 90, and the thumb is centered vertically.
    const int32_t left = Clamp32(int64_t{r.left} + (int64_t{r.Width()} - thumb.cx) * m_nPos / m_nRange);
    return CRect(left, top, Clamp32(int64_t{left} + thumb.cx), Clamp32(int64_t{top} + thumb.cy));
}

void CVelourSlider::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    const CRect rect = GetRect();
    const CSize size = VelourUI::GetImageSize(image);
    CRect track = rect;
    track.top = Clamp32(int64_t{rect.top} + (int64_t{rect.Height()} - size.cy) / 2);
    track.bottom = Clamp32(int64_t{track.top} + size.cy);
    // A disabled slider draws its track greyed.
    CPaintHelper::DrawImage(hdc, track, image, 0, IsEnable() ? FALSE : TRUE, FALSE);
    if (m_nPos != 0 && m_nRange != 0 && !image.empty() && m_pThumb) {
        // The filled part reaches under the thumb.
        CRect filled = track;
        // The fill ends at the thumb's left edge plus the left patch width of the thumb image.
        filled.right = Clamp32(int64_t{GetThumbRect().left} + VelourUI::GetImagePatch(m_pThumb->GetImage()).left);
        CPaintHelper::DrawImage(hdc, filled, image, 1, FALSE, FALSE);
    }
    CVelourView::DrawForeground(hdc);
}

// ---- CVelourSliderThumb ----

CVelourSliderThumb::CVelourSliderThumb(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourSliderThumb::Create(CVelourView* parent) { return new CVelourSliderThumb(parent); }

std::wstring CVelourSliderThumb::GetClassNameW() const { return L"CVelourSliderThumb"; }

void CVelourSliderThumb::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    if (!IsEnable())
        return;
    handled = TRUE;
    // The capture is recorded so the release frees only a capture this thumb took.
    if (CVelourDialog* owner = GetOwner()) {
        owner->SetCapture(this);
        m_bCapture = TRUE;
        // So the thumb's tips can show while it is held.
        owner->TrackMouseEvent(TME_HOVER, HOVER_DEFAULT);
    }
    // The offset from the thumb's left edge to the grab point keeps the thumb fixed under the
    // cursor while dragging. Example: grabbing 7 pixels in means a cursor at x = 107 puts the
    // thumb's left at 100.
    m_nGrabOffset = Clamp32(int64_t{point.x} - GetRect().left);
    SetState(ViewState::Pressed);
    RedrawView(TRUE);
}

void CVelourSliderThumb::HandleMouseMove(const CPoint& point, UINT flags) {
    // Outside a drag, the thumb behaves as a plain button for hover.
    if (GetState() != ViewState::Pressed) {
        CVelourButton::HandleMouseMove(point, flags);
        return;
    }
    auto* slider = dynamic_cast<CVelourSlider*>(GetParent());
    if (!slider)
        return;
    const CRect sr = slider->GetRect();
    const int64_t w = GetRect().Width();
    int64_t left = int64_t{point.x} - m_nGrabOffset;
    // The left edge is kept inside the slider, so a drag past either end stops at position 0 or at
    // Range.
    if (left < sr.left)
        left = sr.left;
    if (left + w > sr.right)
        left = sr.right - w;
    // A slider no wider than its thumb has no positions to drag through.
    const int64_t span = int64_t{sr.Width()} - VelourUI::GetImageSize(GetImage()).cx;
    if (span <= 0)
        return;
    // Example: the slider spans 0..200, the thumb is 20 wide, span = 180, Range is 90, and a left
    // edge at 90 gives 90 × 90 / 180 = 45. An unchanged position skips the redraw and the message.
    const int32_t pos = Clamp32((left - sr.left) * slider->GetRange() / span);
    if (pos == slider->GetPos())
        return;
    slider->SetPos(pos);
    slider->SetRect(slider->GetRect());
    slider->RedrawView(TRUE);
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_VELOUR_SLIDER_POS_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(slider->GetId())),
                            reinterpret_cast<LPARAM>(slider));
}

void CVelourSliderThumb::HandleLButtonUp(const CPoint&) {
    // Only the capture this thumb took: the dialog counts its captures.
    if (m_bCapture) {
        m_bCapture = FALSE;
        if (CVelourDialog* owner = GetOwner())
            owner->ReleaseCapture();
    }
    // After release the cursor is still over the thumb, so its state returns to Hot.
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

void CVelourSliderThumb::HandleMouseLeave() {
    // Ends a drag; a thumb disabled meanwhile stays disabled.
    if (GetState() != ViewState::Disabled) {
        SetState(ViewState::Normal);
        RedrawView(TRUE);
    }
    CVelourView::HandleMouseLeave();
}

void CVelourSliderThumb::DrawForeground(HDC hdc) {
    // Frame 3 is used whenever the thumb is disabled; otherwise hot uses 1, pressed uses 2 and
    // anything else uses 0.
    int32_t frame = 3;
    if (IsEnable()) {
        const ViewState state = GetState();
        frame = state == ViewState::Hot ? 1 : state == ViewState::Pressed ? 2 : 0;
    }
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), frame, FALSE, FALSE);
}

}  // namespace UI
