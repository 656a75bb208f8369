/*
 * Exercises the helper's static utilities with no window or fixture. It covers the character
 * filters, GUID strings and bytes, local dates from epoch seconds, two-digit padding, the odd
 * level of a count, and the reported system version. The date checks set TZ and call tzset before
 * converting, then unset it again, so later calls use the process's usual local zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CVelourUIHelper;

// Each row pairs a filter with a text and its verdict. An empty string passes IsNumber, non-ASCII
// letters and digits are rejected, and IsPassword accepts any text, including characters outside
// the basic plane.
TEST(CharacterFilterTest, EachFilterAcceptsOnlyItsSet) {
    struct Case {
        BOOL (*filter)(const std::wstring&);
        const wchar_t* text;
        BOOL accepted;
    } cases[] = {
        {&CVelourUIHelper::IsNumber, L"", TRUE},
        {&CVelourUIHelper::IsNumber, L"0123456789", TRUE},
        {&CVelourUIHelper::IsNumber, L"12a", FALSE},
        {&CVelourUIHelper::IsNumber, L"\u0663", FALSE},  // a digit of another script
        {&CVelourUIHelper::IsLetter, L"abcXYZ", TRUE},
        {&CVelourUIHelper::IsLetter, L"ab c", FALSE},
        {&CVelourUIHelper::IsLetter, L"\u00e9", FALSE},
        {&CVelourUIHelper::IsEnglishName, L"John Smith", TRUE},
        {&CVelourUIHelper::IsEnglishName, L"J. Smith", FALSE},
        {&CVelourUIHelper::IsEmail, L"a_b-c.d@example9.com", TRUE},
        {&CVelourUIHelper::IsEmail, L"a b@example.com", FALSE},
        {&CVelourUIHelper::IsEmail, L"a+b@example.com", FALSE},
        {&CVelourUIHelper::IsMobile, L"+86-138*0000", TRUE},
        {&CVelourUIHelper::IsMobile, L"138 0000", FALSE},
        {&CVelourUIHelper::IsPhone, L"010-12345678", TRUE},
        {&CVelourUIHelper::IsPhone, L"+8610", FALSE},
        {&CVelourUIHelper::IsPassword, L"any \u4e2d text \U0001F600", TRUE},
    };
    // Streaming c.text labels which row failed.
    for (const Case& c : cases) EXPECT_EQ(c.filter(c.text), c.accepted) << c.text;
}

// Fifty strings must all be distinct and consist of 32 lowercase hex digits each. The byte form
// fills 16 bytes, two calls must differ, and a null buffer returns false.
TEST(GuidTest, StringsAre32LowerHexDigitsAndFresh) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 50; ++i) {
        const std::wstring s = CVelourUIHelper::CreateGuidString();
        ASSERT_EQ(s.size(), 32u);
        for (wchar_t c : s) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
    uint8_t a[16] = {}, b[16] = {};
    EXPECT_TRUE(CVelourUIHelper::CreateGuid(a));
    EXPECT_TRUE(CVelourUIHelper::CreateGuid(b));
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    EXPECT_FALSE(CVelourUIHelper::CreateGuid(nullptr));
}

// With TZ at UTC the local date equals the UTC date, so time 0 maps to 1970-01-01.
TEST(DateTest, LocalDatesOfTimes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    int32_t y = -1, m = -1, d = -1;
    CVelourUIHelper::TimeToDate(0, y, m, d);
    EXPECT_EQ(y, 1970);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
    CVelourUIHelper::TimeToDate(1709164800, y, m, d);  // a leap day
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    // 4102444800 is beyond what a signed 32-bit seconds count holds, so the expected year 2100
    // needs 64-bit times throughout.
    CVelourUIHelper::TimeToDate(int64_t{4102444800}, y, m, d);  // past 2038
    EXPECT_EQ(y, 2100);
    ::setenv("TZ", "CST-8", 1);  // UTC+8: 16:00 UTC is already the next day
    ::tzset();
    // 1709164800 is midnight of 2024-02-29 UTC. Sixteen hours later is 16:00 UTC, which at UTC+8
    // is midnight of 1 March.
    CVelourUIHelper::TimeToDate(1709164800 + 16 * 3600, y, m, d);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(m, 3);
    ::unsetenv("TZ");
    ::tzset();

    // TZ is unset before this point, so the helper and TimeToDate use the same zone. The helper's
    // time may differ from time() by at most two seconds.
    const int64_t now = CVelourUIHelper::GetCurrentTime();
    EXPECT_LE(std::llabs(now - static_cast<int64_t>(std::time(nullptr))), 2);
    CVelourUIHelper::TimeToDate(now, y, m, d);
    EXPECT_EQ(CVelourUIHelper::GetCurrentYear(), y);
    EXPECT_EQ(CVelourUIHelper::GetCurrentMonth(), m);
}

TEST(NumberTest, TwoDigitStrings) {
    // Values under 10 gain a leading zero, while wider values such as 2024 are kept whole rather
    // than cut to two digits.
    EXPECT_EQ(CVelourUIHelper::TwoDigitString(7), L"07");
    EXPECT_EQ(CVelourUIHelper::TwoDigitString(0), L"00");
    EXPECT_EQ(CVelourUIHelper::TwoDigitString(12), L"12");
    EXPECT_EQ(CVelourUIHelper::TwoDigitString(2024), L"2024");
}

// Every expected level is odd except 0 for a count of 0. Levels stop growing at 29 from 426 on, as
// the row for 100000 shows.
TEST(NumberTest, OddLevels) {
    struct Case {
        int32_t count, level;
    } cases[] = {{0, 0}, {1, 1}, {9, 1}, {10, 3}, {17, 3}, {18, 5}, {29, 5}, {225, 19},
                 {269, 21}, {425, 27}, {426, 29}, {100000, 29}};
    for (const Case& c : cases) EXPECT_EQ(CVelourUIHelper::GetOddLevel(c.count), c.level) << c.count;
}

// On this platform the helper reports version 2006. That is not Windows 7, yet it counts as Vista
// or later and not as XP or earlier.
TEST(VersionTest, SystemCountsAsLaterThanEveryNamedVersion) {
    EXPECT_FALSE(CVelourUIHelper::IsWindows7());
    EXPECT_EQ(CVelourUIHelper::GetWindowsVersion(), 2006);
    EXPECT_TRUE(CVelourUIHelper::IsVistaOrLater());
    EXPECT_FALSE(CVelourUIHelper::IsXPOrEarlier());
}

}  // namespace
}  // namespace velour_test
