// The date field: clamping into 1971..2050 and into the month, the text in
// the table's format, and the date of a timestamp.
#include "stock_fixture.h"

#include <ctime>

#include "velourui/VelourDateView.h"

namespace stock_test {
namespace {

using UI::CVelourDateView;

// Each test builds its own dialog whose date view (id 5) writes its formatted date into the text
// view 100001.
class DateViewTest : public StockTest {
protected:
    CVelourDateView* Field() {
        // The format string must be written before ReloadResources. The expected texts such as
        // "2024/03/15" show that month and day are filled in zero-padded.
        Resource("string\\zh-CN\\string.xml", "<Strings><String Id=\"IDS_DATE_FORMAT\">%d/%s/%s</String></Strings>");
        Resource("layout\\DateDialog.xml",
                 "<VelourDialog DefaultWidth=\"200\" DefaultHeight=\"100\"><VelourDateView Id=\"5\" LayoutWidth=\"120\" "
                 "LayoutHeight=\"24\" AlignParentLeft=\"10\" AlignParentTop=\"10\"><VelourTextView Id=\"100001\" "
                 "LayoutWidth=\"-2\" LayoutHeight=\"-2\"/><VelourView Id=\"100002\" LayoutWidth=\"20\" LayoutHeight=\"-2\" "
                 "AlignParentRight=\"0\"/></VelourDateView></VelourDialog>");
        ReloadResources();
        m_dialog = new UI::CVelourDialog(L"DateDialog.xml");
        // Returns nullptr when creation fails, so the tests' ASSERT_NE stops before any
        // dereference.
        if (!m_dialog->Create(HWND(), WS_POPUP)) return nullptr;
        return dynamic_cast<CVelourDateView*>(m_dialog->GetChildById(5));
    }
    std::wstring Text() { return m_dialog->GetChildById(100001)->GetText(); }
    UI::CVelourDialog* m_dialog = nullptr;
};

TEST_F(DateViewTest, DateIsClampedIntoTheYearsAndIntoItsMonth) {
    CVelourDateView* view = Field();
    ASSERT_NE(view, nullptr);
    struct Case {
        long year, month, day;
        long y, m, d;
        const wchar_t* text;
    };
    // The year clamps to 1971..2050 and the month to 1..12, after which the day is clamped into
    // that month. 1900-0-40 becomes January 1971, so 40 becomes 31, and a day of 0 becomes 1. 2000
    // is a leap year, so 29 February is kept.
    const Case cases[] = {
        {1900, 0, 40, 1971, 1, 31, L"1971/01/31"},
        {2100, 13, 0, 2050, 12, 1, L"2050/12/01"},
        {2024, 3, 15, 2024, 3, 15, L"2024/03/15"},
        // Past the month's end: its last day, never a day that does not exist.
        {2023, 2, 31, 2023, 2, 28, L"2023/02/28"},
        {2024, 2, 30, 2024, 2, 29, L"2024/02/29"},
        {2000, 2, 29, 2000, 2, 29, L"2000/02/29"},
        {2024, 4, 31, 2024, 4, 30, L"2024/04/30"},
        {2024, 12, 31, 2024, 12, 31, L"2024/12/31"},
    };
    for (const Case& c : cases) {
        view->SetDate(c.year, c.month, c.day);
        long y = 0, m = 0, d = 0;
        view->GetDate(y, m, d);
        EXPECT_EQ(y, c.y) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(m, c.m) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d, c.d) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(DateViewTest, TimestampGivesItsLocalDateAndTheFieldStartsAtToday) {
    // The time is read before the field exists, so the field's initial date is compared with this
    // moment's local date.
    const std::time_t now = std::time(nullptr);
    CVelourDateView* view = Field();
    ASSERT_NE(view, nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    long y = 0, m = 0, d = 0;
    view->GetDate(y, m, d);
    EXPECT_EQ(y, today.tm_year + 1900);
    EXPECT_EQ(m, today.tm_mon + 1);
    EXPECT_EQ(d, today.tm_mday);

    // Across a year's end: 23:59:59 on 31 December and one second later.
    std::tm local{};
    local.tm_year = 2023 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // A value of -1 lets mktime work out daylight saving itself, so the timestamp is 23:59:59
    // local time whatever the zone's rules.
    local.tm_isdst = -1;
    const std::time_t last = std::mktime(&local);
    view->SetTimestamp(static_cast<unsigned long long>(last));
    EXPECT_EQ(Text(), L"2023/12/31");
    // One second later is local midnight, so the year, month and day all roll over together.
    view->SetTimestamp(static_cast<unsigned long long>(last + 1));
    EXPECT_EQ(Text(), L"2024/01/01");
    view->SetMinTimestamp(static_cast<unsigned long long>(last));
    // The minimum is returned as the exact timestamp that was given, not rounded to its day.
    EXPECT_EQ(view->GetMinTimestamp(), static_cast<unsigned long long>(last));
}

}  // namespace
}  // namespace stock_test
