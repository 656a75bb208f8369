#include "velourui/VelourScrollBar.h"

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"

#include <algorithm>

namespace UI {

using layout_detail::Clamp32;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CScrollSlider", &CScrollSlider::Create); }
const CAutoRun s_register(&Register);

// The shortest thumb a user can still grab.
constexpr int64_t kMinThumbLength = 24;
}  // namespace

CScrollSlider::CScrollSlider(CVelourView* parent) : CVelourView(parent) {
    // A repaint of the thumb repaints the track under it.
    SetRedrawAllChild(TRUE);
}

CVelourView* CScrollSlider::Create(CVelourView* parent) { return new CScrollSlider(parent); }

std::wstring CScrollSlider::GetClassNameW() const { return L"CScrollSlider"; }

void CScrollSlider::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    if (CVelourView* child = HitTest(point))
        child->HandleLButtonDown(point, handled);
}

void CScrollSlider::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    if (!image.empty())
        CPaintHelper::DrawImage(hdc, GetRect(), image, 0, FALSE, FALSE);
    CVelourView::DrawForeground(hdc);
}

BOOL CScrollSlider::IsVertical() const {
    const CRect rect = GetRect();
    return rect.Width() < rect.Height() ? TRUE : FALSE;
}

int32_t CScrollSlider::GetThumbLength() const {
    const CRect rect = GetRect();
    const int64_t length = IsVertical() ? rect.Height() : rect.Width();
    const int64_t total = int64_t{m_info.nRange} + m_info.nPage;
    // Nothing to divide by: the thumb fills the track but for the free pixel
    // at each end.
    int64_t thumb = total > 0 ? length * m_info.nPage / total : length - 2;
    return Clamp32(std::max(thumb, kMinThumbLength));
}

void CScrollSlider::SetScrollInfo(const ScrollInfo& info) {
    m_info = info;
    CVelourView* thumb = GetChildById(ID_SCROLL_THUMB);
    if (!thumb)
        return;
    const CRect rect = GetRect();
    const bool vertical = IsVertical() != FALSE;
    const int64_t length = vertical ? rect.Height() : rect.Width();
    const int64_t thumbLength = GetThumbLength();
    const int64_t free = length - thumbLength;
    // Without a range every position is the first one.
    int64_t offset = m_info.nRange >= 1 ? free * m_info.nPos / m_info.nRange : 0;
    // One pixel of track stays free at both ends.
    if (offset >= free - 1)
        offset = free - 1;
    if (offset < 2)
        offset = 1;
    CRect placed = rect;
    if (vertical) {
        placed.top = Clamp32(rect.top + offset);
        placed.bottom = Clamp32(placed.top + thumbLength);
    } else {
        placed.left = Clamp32(rect.left + offset);
        placed.right = Clamp32(placed.left + thumbLength);
    }
    thumb->SetRect(placed);
}

int32_t CScrollSlider::OffsetToPos(int32_t offset) const {
    const CRect rect = GetRect();
    const int64_t length = IsVertical() ? rect.Height() : rect.Width();
    const int64_t free = length - GetThumbLength();
    // A thumb that cannot move stands for the current position.
    if (free <= 0)
        return m_info.nPos;
    return Clamp32(int64_t{offset} * m_info.nRange / free);
}

}  // namespace UI
