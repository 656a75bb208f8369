// Format follows the wide printf conventions of the original platform.
#include "velourui/StringHelper.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

namespace {

using UI::CStringHelper;

TEST(StringFormat, WideStringsAndCharacters) {
    const std::wstring name = L"Caf\u00E9 \u4E2D";
    // A bare %s takes a wide string, following the wide printf convention described above, and
    // non-ASCII characters pass through unchanged.
    EXPECT_EQ(CStringHelper::Format(L"[%s]", name.c_str()), L"[Caf\u00E9 \u4E2D]");
    EXPECT_EQ(CStringHelper::Format(L"%s Files(*.%s)", L"PNG", L"png"), L"PNG Files(*.png)");
    // %c takes a wide character. The value 0x1F600 comes out as one element, matching the expected
    // text.
    EXPECT_EQ(CStringHelper::Format(L"%c%c", L'a', static_cast<wchar_t>(0x1F600)), L"a\U0001F600");
    // The explicit wide forms %ls, %lc and %ws behave like %s and %c.
    EXPECT_EQ(CStringHelper::Format(L"%ls|%lc|%ws", L"w", L'x', L"y"), L"w|x|y");
    // Narrow forms read UTF-8.
    EXPECT_EQ(CStringHelper::Format(L"%S|%hs|%C", "\xC3\xA4", "b", 'c'), L"\u00E4|b|c");
    // A null wide string prints as "(null)" rather than failing.
    EXPECT_EQ(CStringHelper::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
}

TEST(StringFormat, WidthsAndPrecision) {
    struct Case { std::wstring got; const wchar_t* expected; };
    const Case cases[] = {
        {CStringHelper::Format(L"%02d:%02d", 7, 5), L"07:05"},
        {CStringHelper::Format(L"%5d|%-5d|%+d", 42, 42, 42), L"   42|42   |+42"},
        {CStringHelper::Format(L"%*d|%-*d", 4, 1, 3, 2), L"   1|2  "},
        {CStringHelper::Format(L"%*d", -3, 9), L"9  "},
        {CStringHelper::Format(L"%6s|%-6s|", L"ab", L"cd"), L"    ab|cd    |"},
        {CStringHelper::Format(L"%.2s|%.*s", L"abcdef", 3, L"abcdef"), L"ab|abc"},
        {CStringHelper::Format(L"%3c|%-3c|", L'x', L'y'), L"  x|y  |"},
        {CStringHelper::Format(L"%.3f|%8.2f|%e", 3.14159, -2.5, 1000.0), L"3.142|   -2.50|1.000000e+03"},
        {CStringHelper::Format(L"%.5d", 42), L"00042"},
        {CStringHelper::Format(L"100%%"), L"100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(StringFormat, IntegerWidthsFollowTheFormatNotTheHost) {
    EXPECT_EQ(CStringHelper::Format(L"%d|%u", -1, 4294967295u), L"-1|4294967295");
    EXPECT_EQ(CStringHelper::Format(L"%x|%X|%#x|%08X", 255u, 255u, 255u, 0xBEEFu), L"ff|FF|0xff|0000BEEF");
    // "l" stays 32 bits, as LONG does.
    EXPECT_EQ(CStringHelper::Format(L"%ld|%lu", int32_t{-7}, uint32_t{7}), L"-7|7");
    // I64 and ll both read 64-bit arguments, covering the full signed and unsigned range.
    EXPECT_EQ(CStringHelper::Format(L"%I64d|%lld|%I64u", INT64_MIN, int64_t{-2}, UINT64_MAX),
              L"-9223372036854775808|-2|18446744073709551615");
    // Iu reads a size_t, so 1 << 40 = 1099511627776 is kept whole. I32 reads 32 bits.
    EXPECT_EQ(CStringHelper::Format(L"%I32d|%Iu|%zu", -3, size_t{1} << 40, size_t{5}), L"-3|1099511627776|5");
    // h cuts to 16 bits (70000 − 65536 = 4464) and hh to 8 bits (300 − 256 = 44).
    EXPECT_EQ(CStringHelper::Format(L"%hd|%hu|%hhd", 70000, 70000, 300), L"4464|4464|44");
    // Arguments after a 64-bit one are still read in the right place.
    EXPECT_EQ(CStringHelper::Format(L"%I64d %s %d", int64_t{1} << 33, L"mid", 3), L"8589934592 mid 3");
}

TEST(StringFormat, EmptyAndMalformedGiveEmpty) {
    // A null format, or one with nothing to print, gives an empty string.
    EXPECT_EQ(CStringHelper::Format(nullptr), L"");
    EXPECT_EQ(CStringHelper::Format(L""), L"");
    EXPECT_EQ(CStringHelper::Format(L"%s", L""), L"");
    // A trailing %, an unknown conversion such as %q, %n, and a width too large each make the
    // whole result empty, not partial. %n writes nothing to its argument.
    EXPECT_EQ(CStringHelper::Format(L"abc%"), L"");
    EXPECT_EQ(CStringHelper::Format(L"%q", 1), L"");
    int written = 0;
    EXPECT_EQ(CStringHelper::Format(L"ab%n", &written), L"");
    EXPECT_EQ(written, 0);
    EXPECT_EQ(CStringHelper::Format(L"%999999999d", 1), L"");
}

TEST(StringFormat, EmbeddedZeroCharacterIsKept) {
    // Each %c with L'\0' stays in the result: "PNG" (3) + zero + "*.png" (5) + zero = 10 elements.
    const std::wstring filter = CStringHelper::Format(L"%s%c*.%s%c", L"PNG", L'\0', L"png", L'\0');
    EXPECT_EQ(filter, std::wstring(L"PNG\0*.png\0", 10));
}

TEST(StringFormat, NumbersIgnoreTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = old ? old : "C";
    // de_DE may be missing; C.UTF-8 at least exercises the switch.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C.UTF-8");
    // The decimal point stays '.' even under a locale whose numeric separator differs.
    EXPECT_EQ(CStringHelper::Format(L"%.1f", 1.5), L"1.5");
    // Restores the saved locale so later tests run under the one they started with.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringFormat, FormatVForwardsItsArguments) {
    // A variadic lambda supplies a real va_list. The caller starts and ends the list, and FormatV
    // only reads it.
    auto call = [](const wchar_t* format, ...) {
        va_list args;
        va_start(args, format);
        std::wstring out = CStringHelper::FormatV(format, args);
        va_end(args);
        return out;
    };
    EXPECT_EQ(call(L"%s=%d", L"x", 5), L"x=5");
}

}  // namespace
