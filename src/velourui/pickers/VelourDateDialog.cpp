/*
 * Builds a month calendar and the popup that hosts it. CVelourDateLayout keeps MONTH_GRID_CELLS
 * day cells in its day list. On each SetDate it refills them from BuildMonthGrid, moves the check
 * to the selected day, rewrites the header and disables the navigation buttons at the limits. The
 * limits must be set before SetDate, because SetDate rejects years outside them. When the user
 * checks a new day, the layout sends WM_VELOUR_DATE_CHANGE to its owner; CVelourDateDialog then
 * posts WM_CLOSE and, on ending, writes the picked date into the CVelourDateView that opened it.
 */
#include "velourui/VelourDateDialog.h"

#include <algorithm>
#include <ctime>

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/DialogAnimation.h"
#include "velourui/MonitorManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDateView.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
// Runs once during static initialisation through s_register, so a layout file can name
// CVelourDateLayout and get an object built by Create.
void Register() {
    CVelourFactory::GetInstance()->Register("CVelourDateLayout", &CVelourDateLayout::Create);
}
const CAutoRun s_register(&Register);

// The defaulted three-way comparison orders dates by year, then month, then day, which is what
// std::clamp in LimitDate relies on.
struct Date {
    int32_t year, month, day;
    auto operator<=>(const Date&) const = default;
};

constexpr Date kFirstDay{MONTH_GRID_FIRST_YEAR, 1, 1};
constexpr Date kLastDay{MONTH_GRID_LAST_YEAR, 12, 31};

// The local date of a timestamp, kept inside 1971..2050 as a whole: clamping
// its fields one by one would move a limit before 1971 into a later month
// of 1971, and one after 2050 beyond the last year the calendar shows.
Date LimitDate(unsigned long long time) {
    Date d{MONTH_GRID_FIRST_YEAR, 1, 1};
    CVelourUIHelper::TimeToDate(static_cast<int64_t>(time), d.year, d.month, d.day);
    // Compares whole dates: a timestamp that falls on 1969-06-15 is less than kFirstDay and
    // becomes exactly 1971-01-01, not 1971-06-15.
    return std::clamp(d, kFirstDay, kLastDay);
}
}  // namespace

// ---- Day cell ----

CVelourDateDayItem::CVelourDateDayItem(CVelourView* parent) : CVelourListItem(parent) {}

// Stores the grid entry and refreshes the cell's look at once, so a cell never shows an older date
// than the one it holds.
void CVelourDateDayItem::SetDate(const YearMonthDay& date) {
    m_date = date;
    HandleDayChange();
}

// The text child may be missing from the cell layout; each use is guarded, and the checkable flag
// and image are still set without it.
void CVelourDateDayItem::HandleDayChange() {
    auto* text = dynamic_cast<CVelourTextView*>(CVelourView::GetChildById(ID_TEXT));
    // A blank cell cannot be picked: its date lies outside the limits.
    SetAllowChecked(m_date.inRange != 0 ? TRUE : FALSE);
    if (m_date.inRange != 0) {
        SetImage(L"ListItem.png");
        if (text != nullptr) text->SetText(VelourUI::IntToString(static_cast<ULONGLONG>(m_date.day)));
    } else {
        SetImage(L"");
        if (text != nullptr) text->SetText(L"");
    }
    // Applied on both branches, so a blank cell still carries the colour of its month.
    if (text != nullptr) text->SetFontColor(GetFontColor());
}

// Cells whose currentMonth flag is zero (days from the neighbouring months on the grid) get the
// lighter colour key.
std::wstring CVelourDateDayItem::GetFontColor() const {
    return m_date.currentMonth != 0 ? L"ID_COLOR_TEXT" : L"ID_COLOR_TEXT_LIGHT";
}

// ---- Calendar ----

VELOUR_BEGIN_MESSAGE_MAP(CVelourDateLayout, CVelourVertPercentLayout)
    messageMap.AddCommandHandle(static_cast<UINT>(ID_LAST_YEAR), &CVelourDateLayout::OnBtnClickedLastYear);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_LAST_MONTH), &CVelourDateLayout::OnBtnClickedLastMonth);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_NEXT_MONTH), &CVelourDateLayout::OnBtnClickedNextMonth);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_NEXT_YEAR), &CVelourDateLayout::OnBtnClickedNextYear);
    // Day picks arrive as list check changes, not as commands.
    messageMap.AddHandle(WM_VELOUR_LIST_CHECK_CHANGE, &CVelourDateLayout::OnListItemCheckedChange);
VELOUR_END_MESSAGE_MAP()

CVelourDateLayout::CVelourDateLayout(CVelourView* parent) : CVelourVertPercentLayout(parent) {
    // Starts with no selected day, so nothing is checked until a date with a nonzero day is set or
    // the user picks one.
    m_selected = YearMonthDay{};
    SetRedrawAllChild(TRUE);
}

CVelourView* CVelourDateLayout::Create(CVelourView* parent) { return new CVelourDateLayout(parent); }

std::wstring CVelourDateLayout::GetClassNameW() const { return L"CVelourDateLayout"; }

// Caches the navigation buttons after the base class has built the children, then adds
// MONTH_GRID_CELLS cells to the day list. SetDate later fills cell i from grid entry i by child
// index, so this must run before any SetDate. Without a day list no cells exist, and every later
// SetDate is rejected.
void CVelourDateLayout::HandleBuildFinish() {
    CVelourVertPercentLayout::HandleBuildFinish();
    m_pLastYear = CVelourView::GetChildById(ID_LAST_YEAR);
    m_pNextYear = CVelourView::GetChildById(ID_NEXT_YEAR);
    m_pLastMonth = CVelourView::GetChildById(ID_LAST_MONTH);
    m_pNextMonth = CVelourView::GetChildById(ID_NEXT_MONTH);
    m_pDayList = dynamic_cast<CVelourListView*>(CVelourView::GetChildById(ID_DAY_LIST));
    if (m_pDayList == nullptr) return;
    for (int32_t i = 0; i < MONTH_GRID_CELLS; ++i) {
        if (CVelourDateDayItem* cell = CreateDateDayItem()) cell->SetLayout(L"VelourDateDayItem.xml");
    }
}

// Does nothing here. SetDate calls it with the first and last dates of a full grid, before any
// cell is refilled.
void CVelourDateLayout::HandleDateBeforeChange(const YearMonthDay&, const YearMonthDay&) {}

// Returns null when there is no day list, so HandleBuildFinish skips that cell.
CVelourDateDayItem* CVelourDateLayout::CreateDateDayItem() {
    return m_pDayList != nullptr ? new CVelourDateDayItem(m_pDayList) : nullptr;
}

// Requires year within [m_minYear, m_maxYear], month within 1..12 and a built day list. Otherwise
// it asserts and returns with every field unchanged. A day of 0 only moves the view: the earlier
// selection is kept and stays checked wherever it appears on the new grid.
void CVelourDateLayout::SetDate(long year, long month, long day) {
    const bool valid = year >= m_minYear && year <= m_maxYear && month >= 1 && month <= 12 && m_pDayList != nullptr;
    VELOUR_ASSERT(valid || !"velourdatelayout: date outside the calendar");
    if (!valid) return;
    m_year = static_cast<int32_t>(year);
    m_month = static_cast<int32_t>(month);
    if (day != 0) {
        m_selected.year = m_year;
        m_selected.month = m_month;
        m_selected.day = static_cast<int32_t>(day);
    }

    std::vector<YearMonthDay> cells;
    // The timestamp limits are passed along so that the grid entries can carry the inRange flag
    // the cells use to go blank.
    BuildMonthGrid(m_year, m_month, cells, m_minTimestamp, m_maxTimestamp);
    // The hook only fires for a grid of exactly MONTH_GRID_CELLS entries.
    if (cells.size() == static_cast<size_t>(MONTH_GRID_CELLS)) HandleDateBeforeChange(cells.front(), cells.back());

    CVelourListItem* selected = nullptr;
    // The selection is matched by year, month and day, so a selected day shown among the
    // neighbouring-month cells is checked there too. Only the first match counts.
    for (size_t i = 0; i < cells.size(); ++i) {
        auto* cell = dynamic_cast<CVelourDateDayItem*>(m_pDayList->GetChildByIndex(static_cast<int32_t>(i)));
        if (cell == nullptr) continue;
        cell->SetDate(cells[i]);
        const YearMonthDay& d = cells[i];
        if (selected == nullptr && d.year == m_selected.year && d.month == m_selected.month && d.day == m_selected.day)
            selected = cell;
    }
    // Receives null when the selected day is not on this grid.
    m_pDayList->SetChecked(selected);

    if (CVelourView* header = CVelourView::GetChildById(ID_HEADER)) {
        const std::wstring format = VelourUI::GetString(L"IDS_DATE_FORMAT2");
        header->SetText(VelourUI::StringFormat(format.c_str(), static_cast<int>(m_year), static_cast<int>(m_month)));
    }
    // Year buttons disable on the whole limit year; month buttons only on the exact limit month.
    // With a minimum of 2020-03, "last month" is disabled in March 2020 but still enabled in April
    // 2020.
    SetButtonDisabled(m_pLastYear, m_year == m_minYear);
    SetButtonDisabled(m_pNextYear, m_year == m_maxYear);
    SetButtonDisabled(m_pLastMonth, m_year == m_minYear && m_month == m_minMonth);
    SetButtonDisabled(m_pNextMonth, m_year == m_maxYear && m_month == m_maxMonth);
}

// Converts to a local date and selects that day, moving the view to its month.
void CVelourDateLayout::SetDate(unsigned long long timestamp) {
    int32_t year = 0, month = 0, day = 0;
    CVelourUIHelper::TimeToDate(static_cast<int64_t>(timestamp), year, month, day);
    SetDate(year, month, day);
}

// Only a Disabled button is put back to Normal, so a button that is Hot or pressed under the
// cursor keeps that state.
void CVelourDateLayout::SetButtonDisabled(CVelourView* button, bool disabled) {
    if (button == nullptr) return;
    if (disabled)
        button->SetState(ViewState::Disabled);
    else if (button->GetState() == ViewState::Disabled)
        button->SetState(ViewState::Normal);
}

// A time of 0 removes the lower limit: the minimum becomes January of the first grid year. In that
// case m_minTimestamp is left as it was.
void CVelourDateLayout::SetMinTimestamp(unsigned long long time) {
    if (time == 0) {
        m_minMonth = 1;
        m_minYear = MONTH_GRID_FIRST_YEAR;
        return;
    }
    const Date d = LimitDate(time);
    m_minYear = d.year;
    m_minMonth = d.month;
    // Stores the timestamp of the clamped date, which SetDate hands to BuildMonthGrid.
    m_minTimestamp = DateToTimestamp(d.year, d.month, d.day);
}

// Same pattern as SetMinTimestamp, with December of the last grid year when time is 0.
void CVelourDateLayout::SetMaxTimestamp(unsigned long long time) {
    if (time == 0) {
        m_maxMonth = 12;
        m_maxYear = MONTH_GRID_LAST_YEAR;
        return;
    }
    const Date d = LimitDate(time);
    m_maxYear = d.year;
    m_maxMonth = d.month;
    m_maxTimestamp = DateToTimestamp(d.year, d.month, d.day);
}

void CVelourDateLayout::OnBtnClickedLastYear(UINT, WPARAM, LPARAM) {
    // Day 0 keeps the selection. At the minimum year this button is disabled, and SetDate would
    // reject the year anyway.
    SetDate(m_year - 1, m_month, 0);
    RedrawView(FALSE);
}

void CVelourDateLayout::OnBtnClickedNextYear(UINT, WPARAM, LPARAM) {
    SetDate(m_year + 1, m_month, 0);
    RedrawView(FALSE);
}

void CVelourDateLayout::OnBtnClickedLastMonth(UINT, WPARAM, LPARAM) {
    int32_t year = 0, month = 0;
    // Uses the year and month GetPrevMonth gives, which SetDate then checks against the year
    // limits.
    GetPrevMonth(m_year, m_month, year, month);
    SetDate(year, month, 0);
    RedrawView(FALSE);
}

void CVelourDateLayout::OnBtnClickedNextMonth(UINT, WPARAM, LPARAM) {
    int32_t year = 0, month = 0;
    GetNextMonth(m_year, m_month, year, month);
    SetDate(year, month, 0);
    RedrawView(FALSE);
}

// Reacts only to check changes of its own day list: lParam names the sender. Returns 1 in every
// case.
LRESULT CVelourDateLayout::OnListItemCheckedChange(WPARAM, LPARAM lParam) {
    if (m_pDayList == nullptr || CVelourView::FromParam(lParam) != m_pDayList) return 1;
    auto* cell = dynamic_cast<CVelourDateDayItem*>(m_pDayList->GetChecked());
    if (cell == nullptr) return 1;
    const YearMonthDay& d = cell->GetDay();
    // Checking the day that is already selected sends no notification.
    if (d.year == m_selected.year && d.month == m_selected.month && d.day == m_selected.day) return 1;
    m_selected = d;
    // Sent synchronously to the owning dialog, with this layout's id as WPARAM and the layout
    // itself as LPARAM.
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_DATE_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
    return 1;
}

// ---- Popup ----

VELOUR_BEGIN_MESSAGE_MAP(CVelourDateDialog, CVelourPopupDialog)
    messageMap.AddHandle(WM_VELOUR_DATE_CHANGE, &CVelourDateDialog::OnDateChange);
VELOUR_END_MESSAGE_MAP()

CVelourDateDialog::CVelourDateDialog(CVelourDateView* view, long year, long month)
    : CVelourPopupDialog(L"VelourDateDialog.xml"), m_year(year), m_month(month), m_pDateView(view) {}

// Stored for OnInitDialog when the calendar is not built yet, and forwarded at once when it is.
void CVelourDateDialog::SetMinTimestamp(unsigned long long time) {
    m_minTimestamp = time;
    if (m_pCalendar != nullptr) m_pCalendar->SetMinTimestamp(time);
}

void CVelourDateDialog::SetMaxTimestamp(unsigned long long time) {
    m_maxTimestamp = time;
    if (m_pCalendar != nullptr) m_pCalendar->SetMaxTimestamp(time);
}

// After the base class builds the children, the limits go to the calendar before SetDate, since
// SetDate checks the year against them.
void CVelourDateDialog::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    m_pCalendar = dynamic_cast<CVelourDateLayout*>(CVelourView::GetChildById(ID_CALENDAR));
    if (m_pCalendar == nullptr) return;
    m_pCalendar->SetMinTimestamp(m_minTimestamp);
    m_pCalendar->SetMaxTimestamp(m_maxTimestamp);
    // A field dated outside the limits opens on the nearest month allowed
    // rather than on an empty calendar.
    long year = m_year, month = m_month;
    // Compares (year, month) pairs in order. With a minimum of 2022-05, a field holding 2021-12 is
    // before it, so the calendar opens on 2022-05.
    const auto before = [](long y1, long m1, long y2, long m2) { return y1 < y2 || (y1 == y2 && m1 < m2); };
    if (before(year, month, m_pCalendar->GetMinYear(), m_pCalendar->GetMinMonth())) {
        year = m_pCalendar->GetMinYear();
        month = m_pCalendar->GetMinMonth();
    } else if (before(m_pCalendar->GetMaxYear(), m_pCalendar->GetMaxMonth(), year, month)) {
        year = m_pCalendar->GetMaxYear();
        month = m_pCalendar->GetMaxMonth();
    }
    // Day 0: the calendar opens with no day checked, so the first pick always counts as a change.
    m_pCalendar->SetDate(year, month, 0);
}

void CVelourDateDialog::Popup(const CPoint& screenPoint) {
    // The layout's size is the window's, shadow included: the popup is as
    // large as its layout says.
    const int32_t width = GetDefaultWidth();
    const int32_t height = GetDefaultHeight();
    const CPatch shadow = VelourUI::GetDialogShadowPatch();
    // Lines up the visible right edge (the width less the right shadow) with the anchor point.
    // Width 300, shadow.right 10 and point.x 800 give x = 510.
    int32_t x = screenPoint.x - (width - shadow.right);
    int32_t y = screenPoint.y;
    // The calendar stays inside the work area of the anchor's monitor (its
    // shadow may fall outside): near the screen's left edge it moves right,
    // near the bottom it moves up.
    const CRect work = CMonitorManager::GetInstance()->MonitorFromPoint(screenPoint).rcWork;
    if (!work.IsRectEmpty()) {
        // std::max keeps the upper bound at or above the lower one, as std::clamp needs. A window
        // wider than the work area is therefore placed at its left edge.
        x = std::clamp<int32_t>(x, work.left - shadow.left, std::max(work.left - shadow.left, work.right - width + shadow.right));
        y = std::clamp<int32_t>(y, work.top - shadow.top, std::max(work.top - shadow.top, work.bottom - height + shadow.bottom));
    }
    if (m_pDialogAnimation != nullptr) {
        CXMLNode node;
        // Fixes the animation at the window's top-right corner, the point that meets the anchor.
        node.SetAttribute(L"FixedPoint", CStringHelper::PointToString(POINT{width, 0}));
        m_pDialogAnimation->InitAttribute(node);
    }
    SetWindowPos(HWND(), x, y, width, height, SWP_SHOWWINDOW);
}

// Posting rather than closing at once lets the layout's SendMessageW return before the dialog
// ends.
LRESULT CVelourDateDialog::OnDateChange(WPARAM, LPARAM) {
    m_bDatePicked = TRUE;
    PostMessageW(WM_CLOSE, 0, 0);
    return 1;
}

// The calendar's date is written into the field only after a pick; closing the popup any other way
// leaves the field as it was.
void CVelourDateDialog::OnEndDialog() {
    // The field may have gone while its popup was open.
    if (m_pCalendar != nullptr && m_bDatePicked && m_pDateView != nullptr && CVelourView::IsLiveView(m_pDateView)) {
        const YearMonthDay& d = m_pCalendar->GetDate();
        m_pDateView->SetDate(d.year, d.month, d.day);
        m_pDateView->RedrawView(FALSE);
    }
    CVelourDialog::OnEndDialog();
}

}  // namespace UI
