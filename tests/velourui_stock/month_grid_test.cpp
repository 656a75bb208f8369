// The month calendar's cells and date arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "velourui/MonthGrid.h"

namespace {

using UI::YearMonthDay;

// Builds into a fresh vector so the result holds only the cells BuildMonthGrid appends. With both
// limits left at 0, the tests expect the fourth value of every dated cell to be 1.
std::vector<YearMonthDay> Grid(int32_t year, int32_t month, uint64_t minimum = 0, uint64_t maximum = 0) {
    std::vector<YearMonthDay> cells;
    UI::BuildMonthGrid(year, month, cells, minimum, maximum);
    return cells;
}

// Checks a run of cells: consecutive days of one month with the given flags.
void ExpectRun(const std::vector<YearMonthDay>& cells, size_t from, int32_t year, int32_t month, int32_t firstDay,
               int32_t lastDay, int32_t current) {
    for (int32_t d = firstDay; d <= lastDay; ++d) {
        // Day d sits (d - firstDay) cells after from. For example, February 2024 starts at cell 3,
        // so its 29th lands at 3 + 28 = 31.
        const size_t i = from + static_cast<size_t>(d - firstDay);
        // A failing ASSERT returns from this helper, so the index below is never read past the
        // end.
        ASSERT_LT(i, cells.size());
        EXPECT_EQ(cells[i], (YearMonthDay{year, month, d, 1, current})) << "cell " << i;
    }
}

// Weeks start on Monday and the grid always has 6 rows of 7. The cells not taken by the month and
// its leading days are filled with the next month.
TEST(MonthGrid, CellsOfMonthsStartingOnEachKindOfDay) {
    // January 2024 starts on a Monday: no leading cells.
    auto cells = Grid(2024, 1);
    ASSERT_EQ(cells.size(), 42u);
    ExpectRun(cells, 0, 2024, 1, 1, 31, 1);
    // 31 January cells + 11 February cells = 42.
    ExpectRun(cells, 31, 2024, 2, 1, 11, 0);

    // February 2024: leap year, starts on a Thursday.
    cells = Grid(2024, 2);
    ASSERT_EQ(cells.size(), 42u);
    // A Thursday start leaves Monday to Wednesday, which are the last three days of January.
    ExpectRun(cells, 0, 2024, 1, 29, 31, 0);
    ExpectRun(cells, 3, 2024, 2, 1, 29, 1);
    // 3 leading + 29 days = 32, so March fills the remaining 10 cells.
    ExpectRun(cells, 32, 2024, 3, 1, 10, 0);

    // September 2024 starts on a Sunday: six leading cells.
    cells = Grid(2024, 9);
    // 6 leading + 30 days = 36, leaving 6 October cells.
    ExpectRun(cells, 0, 2024, 8, 26, 31, 0);
    ExpectRun(cells, 6, 2024, 9, 1, 30, 1);
    ExpectRun(cells, 36, 2024, 10, 1, 6, 0);

    // December of one year runs into January of the next.
    cells = Grid(2023, 12);
    // A Friday start gives 4 leading November cells, and 4 + 31 = 35 leaves 7 for January of the
    // next year.
    ExpectRun(cells, 4, 2023, 12, 1, 31, 1);
    ExpectRun(cells, 35, 2024, 1, 1, 7, 0);
}

TEST(MonthGrid, EdgesOfTheSpanAreBlankAndOutOfRange) {
    // An all-zero cell is what the grid holds for a day outside 1971 to 2050.
    const YearMonthDay blank{0, 0, 0, 0, 0};
    // January 1971 starts on a Friday: four blank leading cells.
    auto cells = Grid(1971, 1);
    ASSERT_EQ(cells.size(), 42u);
    // These would be the last days of December 1970, which is outside the span.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(cells[i], blank) << i;
    ExpectRun(cells, 4, 1971, 1, 1, 31, 1);
    ExpectRun(cells, 35, 1971, 2, 1, 7, 0);

    // December 2050 starts on a Thursday: eight blank trailing cells.
    cells = Grid(2050, 12);
    ExpectRun(cells, 0, 2050, 11, 28, 30, 0);
    ExpectRun(cells, 3, 2050, 12, 1, 31, 1);
    // 3 leading + 31 = 34, so cells 34 to 41 would fall in January 2051.
    for (size_t i = 34; i < 42; ++i) EXPECT_EQ(cells[i], blank) << i;
}

TEST(MonthGrid, NothingForMonthsOutsideTheSpan) {
    for (auto [year, month] : std::vector<std::pair<int32_t, int32_t>>{
             {1970, 12}, {2051, 1}, {2024, 0}, {2024, 13}, {-5, 3}}) {
        // The vector starts with one element, so a size of 1 afterwards means nothing was appended
        // or cleared.
        std::vector<YearMonthDay> cells{YearMonthDay{}};
        UI::BuildMonthGrid(year, month, cells, 0, 0);
        EXPECT_EQ(cells.size(), 1u) << year << "-" << month;
    }
    // The grid is appended to what the vector holds.
    std::vector<YearMonthDay> cells{YearMonthDay{}};
    UI::BuildMonthGrid(2024, 5, cells, 0, 0);
    EXPECT_EQ(cells.size(), 43u);
    EXPECT_EQ(cells[0], YearMonthDay{});
}

TEST(MonthGrid, LimitsMarkDaysOutOfRange) {
    // Both end days count as in range: the 15th of March and the 2nd of April.
    const auto cells = Grid(2024, 3, UI::DateToTimestamp(2024, 3, 15), UI::DateToTimestamp(2024, 4, 2));
    ASSERT_EQ(cells.size(), 42u);
    for (const YearMonthDay& c : cells) {
        // Every cell falls in 2024 (26 February to 7 April), so comparing month and day is enough.
        const bool after = c.month > 3 || (c.month == 3 && c.day >= 15);
        const bool before = c.month < 4 || (c.month == 4 && c.day <= 2);
        EXPECT_EQ(c.inRange, after && before ? 1 : 0) << c.month << "-" << c.day;
    }
}

TEST(MonthGrid, WeekDaysLeapYearsAndMonthLengths) {
    // Numbering starts at 0 for Sunday, so Friday is 5 and Thursday is 4.
    EXPECT_EQ(UI::GetWeekDay(1971, 1, 1), 5);
    EXPECT_EQ(UI::GetWeekDay(2050, 12, 1), 4);
    EXPECT_EQ(UI::GetWeekDay(2024, 2, 29), 4);
    EXPECT_EQ(UI::GetWeekDay(2000, 3, 1), 3);
    EXPECT_EQ(UI::GetWeekDay(2024, 9, 1), 0);
    // These cover the 4-, 100- and 400-year rules: 2000 is a leap year, while 1900 and 2100 are
    // not.
    for (auto [year, leap] : std::vector<std::pair<int32_t, int32_t>>{
             {2024, 1}, {2023, 0}, {2000, 1}, {1900, 0}, {2100, 0}}) {
        EXPECT_EQ(UI::IsLeapYear(year) != 0, leap != 0) << year;
    }
    EXPECT_EQ(UI::GetDaysOfMonth(2024, 2), 29);
    EXPECT_EQ(UI::GetDaysOfMonth(2023, 2), 28);
    EXPECT_EQ(UI::GetDaysOfMonth(2023, 4), 30);
    EXPECT_EQ(UI::GetDaysOfMonth(2023, 12), 31);
    // Months outside 1 to 12 yield 0 days.
    EXPECT_EQ(UI::GetDaysOfMonth(2023, 0), 0);
    EXPECT_EQ(UI::GetDaysOfMonth(2023, 13), 0);
}

TEST(MonthGrid, StepsBetweenMonthsAndYears) {
    int32_t y = 0, m = 0;
    UI::GetPrevMonth(2024, 1, y, m);
    // Packs year and month into one number, e.g. 2023 * 100 + 12 = 202312.
    EXPECT_EQ(y * 100 + m, 202312);
    UI::GetPrevMonth(2024, 7, y, m);
    EXPECT_EQ(y * 100 + m, 202406);
    UI::GetNextMonth(2024, 12, y, m);
    EXPECT_EQ(y * 100 + m, 202501);

    YearMonthDay cell{1971, 1, 30, 1, 0};
    UI::StepCellBack(cell);
    // Stepping back leaves 1971 for December 1970, so the cell turns blank.
    EXPECT_EQ(cell, YearMonthDay{});
    cell = {2050, 12, 2, 1, 1};
    UI::StepCellForward(cell);
    EXPECT_EQ(cell, YearMonthDay{});
    cell = {2000, 12, 2, 1, 1};
    UI::StepCellForward(cell);
    // Only year and month change; the day and both flags are kept.
    EXPECT_EQ(cell, (YearMonthDay{2001, 1, 2, 1, 1}));
}

TEST(MonthGrid, TimestampsAreLocalMidnightsOneDayApart) {
    const uint64_t a = UI::DateToTimestamp(2024, 3, 14);
    const uint64_t b = UI::DateToTimestamp(2024, 3, 15);
    EXPECT_LT(a, b);
    // 23, 24 or 25 hours, by daylight saving.
    EXPECT_GE(b - a, 23u * 3600);
    EXPECT_LE(b - a, 25u * 3600);
    // A cell's timestamp matches DateToTimestamp for the same date.
    EXPECT_EQ(UI::CellDateToTimestamp(YearMonthDay{2024, 3, 15, 1, 1}), b);
    // A blank cell has no date at all.
    EXPECT_EQ(UI::CellDateToTimestamp(YearMonthDay{}), UINT64_MAX);
}

}  // namespace
