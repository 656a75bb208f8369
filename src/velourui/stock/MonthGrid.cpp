/*
 * Lays out one month as a fixed run of MONTH_GRID_CELLS cells for a calendar, with weeks starting
 * on Monday, and fills the gaps with the end of the previous month and the start of the next.
 * BuildMonthGrid drives everything else: the leap-year, month-length and weekday helpers work out
 * how many cells to pad, and the step helpers move padding cells into the neighbouring month. The
 * timestamp helpers then mark the cells whose local midnight falls outside the given bounds. All
 * the helpers are free functions and share no state.
 */
#include "velourui/MonthGrid.h"

#include <ctime>
#include <limits>

namespace UI {

namespace {

constexpr YearMonthDay kBlankCell{};

// Days before each month of a common year, modulo 7.
constexpr int32_t kMonthOffset[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};

constexpr uint64_t kNoTime = std::numeric_limits<uint64_t>::max();

}  // namespace

int32_t IsLeapYear(int32_t year) {
    // Gregorian rule, returned as 1 or 0: 1900 gives 0 and 2000 gives 1.
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int32_t GetDaysOfMonth(int32_t year, int32_t month) {
    switch (month) {
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        // A month outside 1..12 has no days, so any loop bounded by the result does nothing.
        return 0;
    }
}

void GetPrevMonth(int32_t year, int32_t month, int32_t& outYear, int32_t& outMonth) {
    // A month of 0 or below is treated as January, so the step goes to December of the year
    // before.
    if (month <= 1) {
        outYear = year - 1;
        outMonth = 12;
    } else {
        outYear = year;
        outMonth = month - 1;
    }
}

void GetNextMonth(int32_t year, int32_t month, int32_t& outYear, int32_t& outMonth) {
    if (month >= 12) {
        outYear = year + 1;
        outMonth = 1;
    } else {
        outYear = year;
        outMonth = month + 1;
    }
}

int32_t GetWeekDay(int32_t year, int32_t month, int32_t day) {
    if (month < 1 || month > 12) return 0;
    // Each earlier 365-day year moves the weekday on by one, and each earlier leap day by one
    // more. Worked example for 2024-01-01: c is 2023, base is 0+505+5-20=490, w is 0+1+490=491,
    // and 491%7 is 1. The result runs from 0 for Sunday to 6 for Saturday, so 1 is Monday.
    const int32_t c = year - 1;
    const int32_t base = (c % 7) + c / 4 + c / 400 - c / 100;
    int32_t w = kMonthOffset[month - 1] + day + base;
    // The month table assumes a 28-day February, so any date after February in a leap year moves
    // on one day.
    if (IsLeapYear(year) && month > 2) ++w;
    w %= 7;
    // A negative year can leave a negative remainder; adding 7 keeps the result in 0..6.
    return w < 0 ? w + 7 : w;
}

void StepCellBack(YearMonthDay& cell) {
    --cell.month;
    if (cell.month <= 0) {
        cell.month = 12;
        --cell.year;
        // Stepping back past the grid's first year turns the cell blank instead of giving it a
        // date the grid cannot show.
        if (cell.year < MONTH_GRID_FIRST_YEAR) cell = kBlankCell;
    }
}

void StepCellForward(YearMonthDay& cell) {
    ++cell.month;
    if (cell.month >= 13) {
        cell.month = 1;
        ++cell.year;
        if (cell.year > MONTH_GRID_LAST_YEAR) cell = kBlankCell;
    }
}

uint64_t DateToTimestamp(int32_t year, int32_t month, int32_t day) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    // -1 lets mktime decide daylight saving itself, so the result is local midnight of that day.
    t.tm_isdst = -1;
    const std::time_t time = std::mktime(&t);
    // mktime's -1 failure becomes kNoTime, the same marker CellDateToTimestamp gives to impossible
    // cells.
    return time == static_cast<std::time_t>(-1) ? kNoTime : static_cast<uint64_t>(time);
}

uint64_t CellDateToTimestamp(const YearMonthDay& cell) {
    // A blank cell has no date; the C library would turn year 0 into some
    // time long before 1970 instead of refusing it.
    if (cell.year < MONTH_GRID_FIRST_YEAR || cell.year > MONTH_GRID_LAST_YEAR || cell.month < 1 || cell.month > 12 ||
        cell.day < 1 || cell.day > GetDaysOfMonth(cell.year, cell.month))
        return kNoTime;
    return DateToTimestamp(cell.year, cell.month, cell.day);
}

void BuildMonthGrid(int32_t year, int32_t month, std::vector<YearMonthDay>& cells, uint64_t minimum,
                    uint64_t maximum) {
    // A year or month out of range leaves cells untouched.
    if (year < MONTH_GRID_FIRST_YEAR || year > MONTH_GRID_LAST_YEAR || month < 1 || month > 12) return;
    int32_t prevYear = 0;
    int32_t prevMonth = 0;
    GetPrevMonth(year, month, prevYear, prevMonth);
    const int32_t prevDays = GetDaysOfMonth(prevYear, prevMonth);
    const int32_t days = GetDaysOfMonth(year, month);
    const int32_t first = GetWeekDay(year, month, 1);
    // Weeks start on Monday.
    const int32_t leading = first == 0 ? 6 : first - 1;

    // cells is appended to, not cleared, so start marks where this month's cells begin and only
    // those are range-checked.
    const size_t start = cells.size();
    int32_t nextDay = 1;
    for (int32_t i = 0; i < MONTH_GRID_CELLS; ++i) {
        YearMonthDay cell;
        cell.year = year;
        cell.month = month;
        if (i < leading) {
            // Counts back from the previous month's last day: for March 2024, prevDays 29 and
            // leading 4 give 26, 27, 28 and 29.
            cell.day = prevDays + i - leading + 1;
            StepCellBack(cell);
        } else if (i < leading + days) {
            cell.currentMonth = 1;
            cell.day = i - leading + 1;
        } else {
            cell.day = nextDay++;
            StepCellForward(cell);
        }
        cells.push_back(cell);
    }

    // A zero bound stands for the grid's own first or last day.
    if (minimum == 0) minimum = DateToTimestamp(MONTH_GRID_FIRST_YEAR, 1, 1);
    if (maximum == 0) maximum = DateToTimestamp(MONTH_GRID_LAST_YEAR, 12, 31);
    for (size_t i = start; i < cells.size(); ++i) {
        const uint64_t t = CellDateToTimestamp(cells[i]);
        // Only clears inRange; a cell that passes keeps whatever value its type gives it.
        if (t == kNoTime || t < minimum || t > maximum) cells[i].inRange = 0;
    }
}

}  // namespace UI
