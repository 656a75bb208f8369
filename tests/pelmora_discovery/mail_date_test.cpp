// The date parser over the texts that mail headers and hand-written dates use.
#include "services/discovery/MailUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The flag set that a fully numeric stamp of 14 digits yields. The first header case adds three
// more flags on top of it: colon time, date part and month name.
constexpr int kSecondToYear = MAIL_DATE_SECOND | MAIL_DATE_MINUTE | MAIL_DATE_HOUR | MAIL_DATE_DAY |
                              MAIL_DATE_MONTH | MAIL_DATE_YEAR;
// The flag set that a compact 6- or 8-digit date alone yields: day, month and year, and no time
// field.
constexpr int kDate = MAIL_DATE_DAY | MAIL_DATE_MONTH | MAIL_DATE_YEAR;

// One text to parse, with the broken-down values that the tm must hold afterwards.
struct DateCase {
    const char* text;
    int year, month, day, hour, minute, second;  // as written (month 1-12); year 0 when it fails
    int fields;                                  // expected result; -1: only "not 0"
};

// Formats a tm as one zero-padded string, so a mismatch shows every field at once in the failure
// message. tm_year counts from 1900 and tm_mon from 0, so a tm_year of 115 and a tm_mon of 9 print
// as 2015-10.
std::string Show(const std::tm& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

// Each case checks the returned flags, exactly or only as non-zero when fields is -1, and then the
// whole date. '1013085201' shows that a field the text lacks keeps its default: year 1900, that is
// tm_year 0, and day 1.
TEST(MailDate, AcceptedForms) {
    const DateCase cases[] = {
        {"Tue, 13 Oct 2015 08:52:01 +0800", 2015, 10, 13, 8, 52, 1,
         kSecondToYear | MAIL_DATE_COLON_TIME | MAIL_DATE_DATE_PART | MAIL_DATE_MONTH_NAME},
        {"Tue, 13 Oct 2015 08:52:01 GMT", 2015, 10, 13, 8, 52, 1, -1},
        {"20151013", 2015, 10, 13, 0, 0, 0, kDate},
        {"151013", 2015, 10, 13, 0, 0, 0, kDate},
        {"20151013085201", 2015, 10, 13, 8, 52, 1, kSecondToYear},
        {"2015101308520199", 2015, 10, 13, 8, 52, 1, kSecondToYear},  // the first 14 digits
        {"201510130852", 2015, 10, 13, 8, 52, 0, kDate | MAIL_DATE_HOUR | MAIL_DATE_MINUTE},
        {"1013085201", 1900, 10, 13, 8, 52, 1, MAIL_DATE_MONTH | MAIL_DATE_DAY | MAIL_DATE_HOUR | MAIL_DATE_MINUTE | MAIL_DATE_SECOND},
        {"201510", 2015, 10, 1, 0, 0, 0, MAIL_DATE_YEAR | MAIL_DATE_MONTH},  // YYMMDD fails on month 15
        {"235959", 1900, 1, 1, 23, 59, 59, MAIL_DATE_HOUR | MAIL_DATE_MINUTE | MAIL_DATE_SECOND},
        {"10/13/2015", 2015, 10, 13, 0, 0, 0, -1},
        {"13/10/2015", 2015, 10, 13, 0, 0, 0, -1},
        {"2015-10-13", 2015, 10, 13, 0, 0, 0, -1},
        {"29 Feb 2016", 2016, 2, 29, 0, 0, 0, -1},
        {"12:30 pm", 1900, 1, 1, 12, 30, 0, -1},
        {"12:30 am", 1900, 1, 1, 0, 30, 0, -1},
        {"11:00 pm", 1900, 1, 1, 23, 0, 0, -1},
        {"11 pm", 1900, 11, 1, 12, 0, 0, -1},
        {"Oct 13th, 2015", 2015, 10, 13, 0, 0, 0, -1},
        {"October 1st 99", 1999, 10, 1, 0, 0, 0, -1},
        {"10 Oct 05", 2005, 10, 10, 0, 0, 0, -1},  // the number before the month name is the day
        {"2015\xC4\xEA" "10\xD4\xC2" "13\xC8\xD5 8\xCA\xB1" "52\xB7\xD6" "1\xC3\xEB", 2015, 10, 13, 8, 52, 1, -1},
        {"\xD0\xC7\xC6\xDA\xB6\xFE, 13 Oct 2015", 2015, 10, 13, 0, 0, 0, -1},  // an unknown GBK word is skipped
    };
    for (const auto& c : cases) {
        // Starts from all zeros, so the comparison below also catches a field that the parser
        // should have left alone.
        std::tm t{};
        int fields = ParseMailDate(c.text, t);
        if (c.fields >= 0) {
            EXPECT_EQ(fields, c.fields) << c.text;
        } else {
            EXPECT_NE(fields, 0) << c.text;
        }
        // Built from the case in the same way, so both sides pass through Show with the same
        // offsets.
        std::tm expected{};
        expected.tm_year = c.year - 1900;
        expected.tm_mon = c.month - 1;
        expected.tm_mday = c.day;
        expected.tm_hour = c.hour;
        expected.tm_min = c.minute;
        expected.tm_sec = c.second;
        EXPECT_EQ(Show(t), Show(expected)) << c.text;
        // The parser must not fill the weekday, the day of the year or the DST flag; they stay at
        // the zero of the initial value.
        EXPECT_EQ(t.tm_wday, 0);
        EXPECT_EQ(t.tm_yday, 0);
        EXPECT_EQ(t.tm_isdst, 0);
    }
}

// Tries each month's abbreviation in title case, lower case and upper case, and again followed by
// 'ember'. That last form gives 'November' for Nov and also 'Janember' for Jan, and both must be
// accepted. The month's index i must land in tm_mon, which counts from 0.
TEST(MailDate, EveryMonthNameInItsThreeSpellings) {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        std::string name = names[i];
        std::string lower = name, upper = name;
        // The cast through unsigned char keeps bytes above 127 from reaching tolower as negative
        // values.
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const std::string& spelling : {name, lower, upper, name + "ember"}) {
            std::tm t{};
            std::string text = "5 " + spelling + " 2015";
            EXPECT_NE(ParseMailDate(text.c_str(), t) & MAIL_DATE_MONTH_NAME, 0) << text;
            EXPECT_EQ(t.tm_mon, i) << text;
            EXPECT_EQ(t.tm_mday, 5) << text;
        }
    }
}

// Every text here is refused. The parser returns 0, prints a fixed message followed by the text on
// standard output, and resets the tm so that tm_year is 0 and tm_mday is 1.
TEST(MailDate, RejectedTextsGiveZeroAndDayOne) {
    const char* failures[] = {
        "29 Feb 2015",       // not a leap year
        "31 Apr 2015",       // April has 30 days
        "Oct 13 Nov 2015",   // two month names
        "25:00",             // hour out of range
        "10:61",             // minute out of range
        "1:2:3:4",           // a fourth time field
        "13:00 pm",          // 25 o'clock
        "2015 2016 Oct",     // two years
        "am pm 10:00",       // two am/pm
        "500 Oct",           // a number that is neither day nor year
        "991399",            // no compact form fits
    };
    for (const char* text : failures) {
        std::tm t{};
        // A non-zero year before the call shows that the parser overwrites it on failure rather
        // than leaving it.
        t.tm_year = 77;
        // Standard output is captured so that the message can be compared exactly, trailing
        // newline included.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ParseMailDate(text, t), 0) << text;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("Unrecognized date and/or time string:\n") + text + "\n");
        EXPECT_EQ(t.tm_year, 0) << text;
        EXPECT_EQ(t.tm_mday, 1) << text;
    }
}

TEST(MailDate, MixedSpellingEndsTheScanAndNothingReadableGivesZeroQuietly) {
    std::tm t{};
    // "oCT" is no month name: the scan ends after 5, which alone is a month.
    EXPECT_EQ(ParseMailDate("5 oCT 2015", t) & MAIL_DATE_MONTH_NAME, 0);
    EXPECT_EQ(t.tm_year, 0);
    // These texts hold nothing date-like. They are refused without the message, and the day ends
    // at 0, not at the 1 that the rejected texts above leave.
    for (const char* text : {"", "   ", "+0800", "?"}) {
        testing::internal::CaptureStdout();
        // Set to 9 before each call, so the check below sees the parser clear it.
        t.tm_mday = 9;
        EXPECT_EQ(ParseMailDate(text, t), 0) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
        EXPECT_EQ(t.tm_mday, 0) << text;
    }
}

}  // namespace

namespace {

// Texts made of date-like pieces and stray bytes: the parser reads only its
// input and every date it accepts is in range.
TEST(MailDate, ArbitraryTextIsReadSafely) {
    // The pieces mix month names in three cases, numbers at the field limits, separators, am/pm,
    // ordinal suffixes, multi-byte and single high bytes, a zone offset and compact stamps. Random
    // joins of them reach many branches of the parser.
    const char* pieces[] = {"Oct", "oct", "OCT", "Tue", "12", "2015", "99", "0", "31", "29", "Feb", ":", " ", ",",
                            "-", "/", "pm", "am", "th", "st", "\xC4\xEA", "\xD4\xC2", "\xC8\xD5", "\xCA\xB1",
                            "\xB7\xD6", "\xC3\xEB", "\xC4", "\xFF", "+0800", "20151013", "1234567", "x"};
    // A fixed seed, so each run tries the same 20000 texts and any failure can be reproduced.
    std::mt19937 random(20151013);
    // Rejected texts print their message; the capture keeps those messages out of the test log and
    // is thrown away at the end.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Between 0 and 7 pieces, so the empty text is among the inputs.
        int count = static_cast<int>(random() % 8);
        for (int k = 0; k < count; ++k) {
            // About one piece in five is a single byte from 1 to 255. Zero is left out because it
            // would end the C string early.
            if (random() % 5 == 0) text += static_cast<char>(1 + random() % 255);
            else text += pieces[random() % std::size(pieces)];
        }
        std::tm t{};
        if (ParseMailDate(text.c_str(), t) == 0) continue;
        // For an accepted text, a tm_year of 0 to 136 means years 1900 to 2036. A tm_mday of 0 is
        // allowed, since texts without a day can leave it at 0.
        EXPECT_TRUE(t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 0 && t.tm_mday <= 31 && t.tm_hour >= 0 &&
                    t.tm_hour < 24 && t.tm_min >= 0 && t.tm_min < 60 && t.tm_sec >= 0 && t.tm_sec < 60 &&
                    t.tm_year >= 0 && t.tm_year <= 136)
            << text;
    }
    // Ends the capture that was started before the loop; its text is not checked.
    testing::internal::GetCapturedStdout();
}

}  // namespace
