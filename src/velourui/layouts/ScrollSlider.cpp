/*
 * Registers CScrollSlider with CVelourFactory under the name GetClassNameW returns and creates it
 * on demand. The slider keeps the ScrollInfo it is given, while mouse-down and foreground drawing
 * pass straight to CVelourView.
 */
#include "velourui/VelourScrollBar.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CScrollSlider", &CScrollSlider::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CScrollSlider::CScrollSlider(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CScrollSlider::Create(CVelourView* parent) { return new CScrollSlider(parent); }

std::wstring CScrollSlider::GetClassNameW() const { return L"CScrollSlider"; }

void CScrollSlider::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    CVelourView::HandleLButtonDown(point, handled);
}
void CScrollSlider::DrawForeground(HDC hdc) { CVelourView::DrawForeground(hdc); }
// Replaces the stored info as a whole.
void CScrollSlider::SetScrollInfo(const ScrollInfo& info) { m_info = info; }
int32_t CScrollSlider::OffsetToPos(int32_t) const { return 0; }
int32_t CScrollSlider::GetThumbLength() const { return 0; }
BOOL CScrollSlider::IsVertical() const { return FALSE; }

}  // namespace UI
