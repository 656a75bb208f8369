// The date picker's popup: a month calendar ("VelourDateDialog.xml") that
// drops down under a date field, its 42 day cells, and the popup window that
// copies the picked day back to the field.
#pragma once

#include <cstdint>

#include "velourui/MonthGrid.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourPopupDialog.h"
#include "velourui/VelourVertPercentLayout.h"

namespace UI {

class CVelourDateView;
class CVelourListView;

// The calendar reports a picked day to its owner window: wParam its id,
// lParam the calendar.
constexpr UINT WM_VELOUR_DATE_CHANGE = 2039;

// One day cell: the day number on "ListItem.png", or blank when the day lies
// outside the calendar's limits.
class CVelourDateDayItem : public CVelourListItem {
public:
    static constexpr int32_t ID_TEXT = 100001;

    explicit CVelourDateDayItem(CVelourView* parent = nullptr);

    void SetDate(const YearMonthDay& date);
    const YearMonthDay& GetDay() const { return m_date; }

    virtual void HandleDayChange();
    // Days of the month shown in the text colour, the neighbours' lighter.
    virtual std::wstring GetFontColor() const;

private:
    YearMonthDay m_date;
};

// The month calendar: a header with the month, four navigation buttons and
// a list of 42 day cells, weeks starting on Monday.
class CVelourDateLayout : public CVelourVertPercentLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_LAST_YEAR = 100001;
    static constexpr int32_t ID_LAST_MONTH = 100002;
    static constexpr int32_t ID_NEXT_MONTH = 100003;
    static constexpr int32_t ID_NEXT_YEAR = 100004;
    static constexpr int32_t ID_HEADER = 100005;
    static constexpr int32_t ID_DAY_LIST = 102000;

    explicit CVelourDateLayout(CVelourView* parent = nullptr);
    // Registered as "VelourDateLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Finds the buttons and the day list and makes the 42 cells.
    void HandleBuildFinish() override;

    // A subclass sees the first and last cell before the cells change.
    virtual void HandleDateBeforeChange(const YearMonthDay& first, const YearMonthDay& last);
    virtual CVelourDateDayItem* CreateDateDayItem();

    // Shows the month; a nonzero day becomes the selected date. A year
    // outside the limits or a bad month changes nothing.
    void SetDate(long year, long month, long day);
    void SetDate(unsigned long long timestamp);
    const YearMonthDay& GetDate() const { return m_selected; }
    // Limits; 0 = the first or last day of 1971..2050. A limit outside that
    // span is taken as the span's nearest day.
    void SetMinTimestamp(unsigned long long time);
    void SetMaxTimestamp(unsigned long long time);

    int32_t GetYear() const { return m_year; }
    int32_t GetMonth() const { return m_month; }
    int32_t GetMinYear() const { return m_minYear; }
    int32_t GetMinMonth() const { return m_minMonth; }
    int32_t GetMaxYear() const { return m_maxYear; }
    int32_t GetMaxMonth() const { return m_maxMonth; }
    CVelourListView* GetDayList() const { return m_pDayList; }

    void OnBtnClickedLastYear(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedLastMonth(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNextMonth(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNextYear(UINT code, WPARAM id, LPARAM source);
    LRESULT OnListItemCheckedChange(WPARAM wParam, LPARAM lParam);

private:
    static void SetButtonDisabled(CVelourView* button, bool disabled);

    int32_t m_year = 0;
    int32_t m_month = 0;
    int32_t m_maxYear = MONTH_GRID_LAST_YEAR;
    int32_t m_minYear = MONTH_GRID_FIRST_YEAR;
    int32_t m_maxMonth = 12;
    int32_t m_minMonth = 1;
    unsigned long long m_minTimestamp = 0;
    unsigned long long m_maxTimestamp = 0;
    YearMonthDay m_selected;
    CVelourListView* m_pDayList = nullptr;
    CVelourView* m_pLastYear = nullptr;
    CVelourView* m_pNextYear = nullptr;
    CVelourView* m_pLastMonth = nullptr;
    CVelourView* m_pNextMonth = nullptr;
};

// The popup under a date field. Modeless; deletes itself with its window
// and, when a day was picked, gives it to the field on the way.
class CVelourDateDialog : public CVelourPopupDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_CALENDAR = 100;

    CVelourDateDialog(CVelourDateView* view, long year, long month);

    void OnInitDialog() override;
    // Popup places the window.
    void OnInitDialogPos() override {}
    void OnEndDialog() override;

    // The visible right edge lines up with the point, the top with it.
    void Popup(const CPoint& screenPoint);
    void SetMinTimestamp(unsigned long long time);
    void SetMaxTimestamp(unsigned long long time);
    LRESULT OnDateChange(WPARAM wParam, LPARAM lParam);

    CVelourDateLayout* GetCalendar() const { return m_pCalendar; }
    // Whether a day was picked (the calendar's date is then the pick).
    BOOL IsDatePicked() const { return m_bDatePicked; }

private:
    long m_year;
    long m_month;
    BOOL m_bDatePicked = FALSE;
    CVelourDateView* m_pDateView;
    CVelourDateLayout* m_pCalendar = nullptr;
    unsigned long long m_minTimestamp = 0;
    unsigned long long m_maxTimestamp = 0;
};

}  // namespace UI
