/*
 * Shows a date field that opens the calendar popup when clicked. The field holds a year, month and
 * day, always clamped to the grid's years and a real day of the month, and shows them through the
 * IDS_DATE_FORMAT string. It starts at the current local date once its children are built. A click
 * creates a CVelourDateDialog with the field's month and limits, positioned at the bottom-right of
 * the ID_ANCHOR child. The popup writes the picked date back through SetDate.
 */
#include "velourui/VelourDateView.h"

#include <algorithm>
#include <ctime>

#include "velourui/AutoRun.h"
#include "velourui/MonthGrid.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourDateView", &CVelourDateView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourDateView::CVelourDateView(CVelourView* parent) : CVelourRelativeLayout(parent) { SetRedrawAllChild(TRUE); }

CVelourView* CVelourDateView::Create(CVelourView* parent) { return new CVelourDateView(parent); }

std::wstring CVelourDateView::GetClassNameW() const { return L"CVelourDateView"; }

// The text child is cached before SetTimestamp, so the first date is shown as well as stored.
void CVelourDateView::HandleBuildFinish() {
    CVelourRelativeLayout::HandleBuildFinish();
    m_pText = GetChildById(ID_TEXT);
    SetTimestamp(static_cast<unsigned long long>(std::time(nullptr)));
}

void CVelourDateView::HandleMouseEnter() {
    SetState(ViewState::Hot);
    RedrawView(FALSE);
    CVelourRelativeLayout::HandleMouseEnter();
}

void CVelourDateView::HandleMouseLeave() {
    SetState(ViewState::Normal);
    if (IsVisible()) RedrawView(FALSE);
    CVelourRelativeLayout::HandleMouseLeave();
}

// Marks the click handled even when no popup can open.
void CVelourDateView::HandleLButtonDown(const CPoint&, BOOL& handled) {
    handled = TRUE;
    CVelourDialog* owner = GetOwner();
    // Without the anchor the popup has no place to open.
    CVelourView* anchor = CVelourView::GetChildById(ID_ANCHOR);
    if (owner == nullptr || anchor == nullptr) return;
    // Opens on the field's current month; the popup is deleted here only when Create fails.
    auto* popup = new CVelourDateDialog(this, m_year, m_month);
    popup->SetMinTimestamp(m_minTimestamp);
    popup->SetMaxTimestamp(m_maxTimestamp);
    if (!popup->Create(owner->GetHWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete popup;
        return;
    }
    // The anchor rectangle is in the owner's client coordinates; its bottom-right corner is turned
    // into the screen point where Popup lines up the calendar's right edge.
    const CRect r = anchor->GetRect();
    CPoint point(r.right, r.bottom);
    owner->ClientToScreen(point);
    popup->Popup(point);
}

void CVelourDateView::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    // The view state is passed along with the image, so hover and normal can be drawn differently.
    if (!image.empty()) CPaintHelper::DrawImage(hdc, GetRect(), image, static_cast<int32_t>(GetState()));
    CVelourView::DrawForeground(hdc);
}

void CVelourDateView::SetDate(long year, long month, long day) {
    // Year and month are clamped before the day, because the day's upper bound depends on both of
    // them: 31 April becomes 30 April.
    m_year = std::clamp<long>(year, MONTH_GRID_FIRST_YEAR, MONTH_GRID_LAST_YEAR);
    m_month = std::clamp<long>(month, 1, 12);
    // Within the month: a 31 February would be shown as a date that does
    // not exist and turn into a March date wherever it is converted.
    m_day = std::clamp<long>(day, 1, GetDaysOfMonth(static_cast<int32_t>(m_year), static_cast<int32_t>(m_month)));
    // Without a text child the clamped values are still kept, and GetDate returns them.
    if (m_pText == nullptr) return;
    const std::wstring monthText = CVelourUIHelper::TwoDigitString(static_cast<int32_t>(m_month));
    const std::wstring dayText = CVelourUIHelper::TwoDigitString(static_cast<int32_t>(m_day));
    const std::wstring format = VelourUI::GetString(L"IDS_DATE_FORMAT");
    m_pText->SetText(VelourUI::StringFormat(format.c_str(), static_cast<int>(m_year), monthText.c_str(), dayText.c_str()));
}

void CVelourDateView::GetDate(long& year, long& month, long& day) const {
    year = m_year;
    month = m_month;
    day = m_day;
}

// Converts with the local time zone. tm_year counts from 1900 and tm_mon from 0, hence the
// additions. If conversion fails, the date is left unchanged.
void CVelourDateView::SetTimestamp(unsigned long long time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return;
    SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace UI
