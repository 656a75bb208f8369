// Gregorian date arithmetic behind the date picker's month calendar: the 42
// cells (six weeks, Monday first) that show one month, with the tail of the
// month before and the head of the month after. Dates run from 1 January
// 1971 to 31 December 2050.
#pragma once

#include <cstdint>
#include <vector>

namespace UI {

// One calendar cell. A blank cell (outside 1971..2050) is the default value.
struct YearMonthDay {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t inRange = 1;       // the day lies between the calendar's limits
    int32_t currentMonth = 0;  // the day belongs to the month shown

    friend bool operator==(const YearMonthDay&, const YearMonthDay&) = default;
};

constexpr int32_t MONTH_GRID_CELLS = 42;
constexpr int32_t MONTH_GRID_FIRST_YEAR = 1971;
constexpr int32_t MONTH_GRID_LAST_YEAR = 2050;

// Appends the 42 cells of the month; appends nothing for a year outside
// 1971..2050 or a month outside 1..12. A limit of 0 means the first or last
// day of the span; cells whose local midnight lies outside the limits are
// marked out of range.
void BuildMonthGrid(int32_t year, int32_t month, std::vector<YearMonthDay>& cells, uint64_t minimum,
                    uint64_t maximum);
// 28 to 31; 0 for a month outside 1..12.
int32_t GetDaysOfMonth(int32_t year, int32_t month);
void GetPrevMonth(int32_t year, int32_t month, int32_t& outYear, int32_t& outMonth);
void GetNextMonth(int32_t year, int32_t month, int32_t& outYear, int32_t& outMonth);
// 0 Sunday, 1 Monday .. 6 Saturday.
int32_t GetWeekDay(int32_t year, int32_t month, int32_t day);
int32_t IsLeapYear(int32_t year);
// The cell moved one month back or forward; a cell that leaves 1971..2050
// becomes the blank default.
void StepCellBack(YearMonthDay& cell);
void StepCellForward(YearMonthDay& cell);
// The local midnight of the date, in seconds since 1970; the largest value
// when the date cannot be converted.
uint64_t DateToTimestamp(int32_t year, int32_t month, int32_t day);
uint64_t CellDateToTimestamp(const YearMonthDay& cell);

}  // namespace UI
