// Encodings, numbers, comparison, editing, slicing and splitting.
#include "velourui/StringHelper.h"

#include <gtest/gtest.h>

namespace {

using UI::CStringHelper;
using Strings = std::vector<std::wstring>;

TEST(StringEncoding, Utf8ToWideStopsAtNulAndKeepsTheMark) {
    // Reading stops at the first zero byte, so the three bytes "A\0B" give "A".
    EXPECT_EQ(CStringHelper::UTF8ToUnicode(std::string("A\0B", 3)), L"A");
    EXPECT_EQ(CStringHelper::UTF8ToUnicode(""), L"");
    // A leading UTF-8 byte order mark is kept, as U+FEFF.
    EXPECT_EQ(CStringHelper::UTF8ToUnicode("\xEF\xBB\xBFx"), L"\uFEFFx");
    EXPECT_EQ(CStringHelper::UTF8ToUnicode("\xE4\xB8\xAD\xE6\x96\x87"), L"\u4E2D\u6587");
    // A bad byte spoils only itself.
    EXPECT_EQ(CStringHelper::UTF8ToUnicode("ok\xFFok"), L"ok\uFFFDok");
    // A character outside the basic plane is one element.
    EXPECT_EQ(CStringHelper::UTF8ToUnicode("\xF0\x9F\x98\x80").size(), 1u);
}

TEST(StringEncoding, WideToUtf8StopsAtNul) {
    // Reading stops at the first zero element, so the rest of the string is dropped.
    EXPECT_EQ(CStringHelper::UnicodeToUTF8(std::wstring(L"A\0B", 3)), "A");
    EXPECT_EQ(CStringHelper::UnicodeToUTF8(L"\u00E9\u4E2D"), "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(CStringHelper::UnicodeToUTF8(L""), "");
    // WideCharToMultiByte also produces UTF-8 and stops at the zero: six elements give
    // "p\xC3\xA4th".
    EXPECT_EQ(CStringHelper::WideCharToMultiByte(std::wstring(L"p\u00E4th\0x", 6)), "p\xC3\xA4th");
}

TEST(StringEncoding, CodePageToWideDropsTheMark) {
    // Unlike UTF8ToUnicode, a leading byte order mark is dropped, so a mark alone gives an empty
    // string.
    EXPECT_EQ(CStringHelper::MultiByteToWideChar("\xEF\xBB\xBFx"), L"x");
    EXPECT_EQ(CStringHelper::MultiByteToWideChar("\xEF\xBB\xBF"), L"");
    // Only one leading mark goes; a mark elsewhere stays.
    EXPECT_EQ(CStringHelper::MultiByteToWideChar("a\xEF\xBB\xBF"), L"a\uFEFF");
    EXPECT_EQ(CStringHelper::MultiByteToWideChar(std::string("ab\0cd", 5)), L"ab");
    // The valid ä decodes normally, and the lone \xFE becomes U+FFFD.
    EXPECT_EQ(CStringHelper::MultiByteToWideChar("\xC3\xA4\xFE"), L"\u00E4\uFFFD");
}

TEST(StringNumbers, IntToStringPrintsEveryWidenedValueAsItself) {
    EXPECT_EQ(CStringHelper::IntToString(int32_t{-1}), L"-1");
    // An unsigned 32-bit maximum prints as 4294967295, not as -1.
    EXPECT_EQ(CStringHelper::IntToString(uint32_t{4294967295u}), L"4294967295");
    EXPECT_EQ(CStringHelper::IntToString(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(CStringHelper::IntToString(0), L"0");
}

TEST(StringNumbers, DecimalReadingClampsTo32Bits) {
    struct Case { const wchar_t* text; int32_t value; };
    // Leading whitespace and one sign are skipped, and reading stops at the first non-digit. So
    // "0x10" reads only the 0, and "- 5" reads nothing because a space follows the sign. Values
    // beyond 32 bits clamp to INT32_MIN or INT32_MAX.
    const Case cases[] = {
        {L"12px", 12},           {L"abc", 0},
        {L"0x10", 0},            {L"  -42abc", -42},
        {L"", 0},                {L"+7", 7},
        {L"\t\n 5", 5},          {L"- 5", 0},
        {L"3000000000", 2147483647},
        {L"-3000000000", -2147483647 - 1},
        {L"2147483647", 2147483647},
        {L"-2147483648", -2147483647 - 1},
        {L"99999999999999999999999", 2147483647},
        {L"\uFF11", 0},  // full-width digit is no digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CStringHelper::StringToInt(c.text), c.value) << c.text;
        // StringToLong must agree with StringToInt on every case, including the 32-bit clamp.
        EXPECT_EQ(CStringHelper::StringToLong(c.text), c.value) << c.text;
    }
}

TEST(StringNumbers, SixtyFourBitReadingClampsAt64Bits) {
    EXPECT_EQ(CStringHelper::StringToInt64(L"3000000000"), 3000000000ll);
    EXPECT_EQ(CStringHelper::StringToInt64(L"9223372036854775807"), INT64_MAX);
    // One past INT64_MAX, and one below INT64_MIN, clamp to the limit. Surrounding spaces are
    // accepted.
    EXPECT_EQ(CStringHelper::StringToInt64(L"9223372036854775808"), INT64_MAX);
    EXPECT_EQ(CStringHelper::StringToInt64(L"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(CStringHelper::StringToInt64(L"-9223372036854775809"), INT64_MIN);
    EXPECT_EQ(CStringHelper::StringToInt64(L" 4294967295 "), 4294967295ll);
}

// Compare results are checked only by sign, so any magnitude the comparison returns is accepted.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(StringCompare, OrdinalAndCaseless) {
    EXPECT_EQ(CStringHelper::Compare(L"abc", L"abc"), 0);
    EXPECT_EQ(Sign(CStringHelper::Compare(L"ab", L"abc")), -1);
    EXPECT_EQ(Sign(CStringHelper::Compare(L"b", L"abc")), 1);
    // 'B' is 0x42 and 'a' is 0x61, so ordinal order puts B first.
    EXPECT_EQ(Sign(CStringHelper::Compare(L"B", L"a")), -1);  // by code, not alphabet
    EXPECT_EQ(Sign(CStringHelper::Compare(L"", L"a")), -1);
    EXPECT_EQ(CStringHelper::CompareNoCase(L"ABC", L"abc"), 0);
    // Caseless comparison also folds non-ASCII letters such as Ä/ä.
    EXPECT_EQ(CStringHelper::CompareNoCase(L"\u00C4RGER", L"\u00E4rger"), 0);
    EXPECT_EQ(Sign(CStringHelper::CompareNoCase(L"B", L"a")), 1);
}

TEST(StringSearch, FindAndReverseFind) {
    // The result is the index of the match, or -1 when there is none. An empty needle matches at
    // 0.
    EXPECT_EQ(CStringHelper::Find(L"Hello", L"ll"), 2);
    EXPECT_EQ(CStringHelper::Find(L"Hello", L"LL"), -1);
    EXPECT_EQ(CStringHelper::Find(L"Hello", L""), 0);
    EXPECT_EQ(CStringHelper::Find(L"", L"a"), -1);
    EXPECT_EQ(CStringHelper::FindNoCase(L"Hello", L"LL"), 2);
    EXPECT_EQ(CStringHelper::FindNoCase(L"Hello", L"x"), -1);

    // The result counts the characters after the last match. In "a.b.c" the last '.' is at index
    // 3, and 5 − 1 − 3 = 1. In "file.tar.gz", 11 − 1 − 8 = 2.
    EXPECT_EQ(CStringHelper::ReverseFind(L"a.b.c", L'.'), 1);
    EXPECT_EQ(CStringHelper::ReverseFind(L"a.b.c", L'z'), -1);
    EXPECT_EQ(CStringHelper::ReverseFind(L"a.b.c", L'c'), 0);
    EXPECT_EQ(CStringHelper::ReverseFind(L"file.tar.gz", L'.'), 2);
}

TEST(StringEdit, ReplaceIsOneLeftToRightPass) {
    struct Case { const wchar_t* text; const wchar_t* from; const wchar_t* to; const wchar_t* result; };
    const Case cases[] = {
        {L"a\\nb", L"\\n", L"\n", L"a\nb"},
        {L"x\\n\\ny\\n", L"\\n", L"\n", L"x\n\ny\n"},
        // The replacement holds the search text: this must end, each
        // original occurrence replaced once.
        {L"a\\b\\c", L"\\", L"\\\\", L"a\\\\b\\\\c"},
        {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"a\nb\n", L"\n", L"\r\n", L"a\r\nb\r\n"},
        {L"a\\\\nb", L"\\n", L"\n", L"a\\\nb"},
        // Inserted text is not looked at again.
        {L"aaa", L"aa", L"a", L"aa"},
        {L"abc", L"x", L"y", L"abc"},
        {L"abcabc", L"abc", L"", L""},
        {L"", L"a", L"b", L""},
        {L"abc", L"", L"y", L"abc"},
    };
    for (const auto& c : cases) {
        std::wstring text = c.text;
        CStringHelper::Replace(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << " / " << c.from;
    }
}

TEST(StringEdit, TrimRemovesOneCharacterOnly) {
    struct Case { const wchar_t* text; const wchar_t* both; const wchar_t* left; const wchar_t* right; };
    const Case cases[] = {
        {L"--a-b--", L"a-b", L"a-b--", L"--a-b"},
        {L"----", L"", L"", L""},
        {L"", L"", L"", L""},
        {L" -a- ", L" -a- ", L" -a- ", L" -a- "},
    };
    for (const auto& c : cases) {
        std::wstring both = c.text, left = c.text, right = c.text;
        CStringHelper::Trim(both, L'-');
        CStringHelper::TrimLeft(left, L'-');
        CStringHelper::TrimRight(right, L'-');
        EXPECT_EQ(both, c.both) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST(StringEdit, CaseMappingStopsAtEmbeddedZero) {
    std::wstring text = L"Hello \u00C4\u00D6 \u0391\u03A9";
    CStringHelper::MakeLower(text);
    // Both Latin and Greek letters are mapped.
    EXPECT_EQ(text, L"hello \u00E4\u00F6 \u03B1\u03C9");
    CStringHelper::MakeUpper(text);
    EXPECT_EQ(text, L"HELLO \u00C4\u00D6 \u0391\u03A9");

    std::wstring withZero(L"AB\0CD", 5);
    CStringHelper::MakeLower(withZero);
    // Mapping stops at the first zero element, so "CD" after it keeps its case.
    EXPECT_EQ(withZero, std::wstring(L"ab\0CD", 5));

    // One element in, one out: a sharp s stays itself.
    std::wstring sharp = L"stra\u00DFe";
    CStringHelper::MakeUpper(sharp);
    EXPECT_EQ(sharp, L"STRA\u00DFE");
}

TEST(StringSlice, LeftRightMid) {
    EXPECT_EQ(CStringHelper::Left(L"abc", 5), L"abc");
    EXPECT_EQ(CStringHelper::Left(L"abc", 2), L"ab");
    EXPECT_EQ(CStringHelper::Left(L"abc", 0), L"");
    // A negative count gives an empty string. A count past the end returns the whole string.
    EXPECT_EQ(CStringHelper::Left(L"abc", -1), L"");
    EXPECT_EQ(CStringHelper::Right(L"abc", 0), L"");
    EXPECT_EQ(CStringHelper::Right(L"abc", 2), L"bc");
    EXPECT_EQ(CStringHelper::Right(L"abc", 3), L"abc");
    EXPECT_EQ(CStringHelper::Right(L"abc", 9), L"abc");

    EXPECT_EQ(CStringHelper::Mid(L"abc", 1), L"bc");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 3), L"");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 0), L"abc");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 4), L"");
    // A negative start, or a start past the end, gives an empty string.
    EXPECT_EQ(CStringHelper::Mid(L"abc", -1), L"");

    EXPECT_EQ(CStringHelper::Mid(L"abc", 1, 5), L"bc");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 1, 1), L"b");
    EXPECT_EQ(CStringHelper::Mid(L"abc", -1, 2), L"");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 3, 1), L"");
    EXPECT_EQ(CStringHelper::Mid(L"abc", 0, 0), L"");
    // With a count, the slice is clamped to the end of the text. A zero or negative count gives
    // empty.
    EXPECT_EQ(CStringHelper::Mid(L"abc", 0, -2), L"");
}

TEST(StringSplit, AppendsNonEmptyPieces) {
    struct Case { const wchar_t* text; const wchar_t* sep; Strings pieces; };
    const Case cases[] = {
        {L"1,,2", L",", {L"1", L"2"}},
        {L",1,2,", L",", {L"1", L"2"}},
        {L";;", L";", {}},
        {L"abc", L",", {L"abc"}},
        {L"a::b:c", L"::", {L"a", L"b:c"}},
        {L" a , b ", L",", {L" a ", L" b "}},
    };
    for (const auto& c : cases) {
        Strings out;
        CStringHelper::Split(c.text, c.sep, out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }

    Strings kept{L"x"};
    // Split appends to the vector rather than clearing it, and empty text adds nothing.
    CStringHelper::Split(L"", L";", kept);
    EXPECT_EQ(kept, Strings{L"x"});
    CStringHelper::Split(L"a;b", L";", kept);
    EXPECT_EQ(kept, (Strings{L"x", L"a", L"b"}));

    // No separator to cut at: the text is one piece, and the call ends.
    Strings whole;
    CStringHelper::Split(L"a,b", L"", whole);
    EXPECT_EQ(whole, Strings{L"a,b"});
}

}  // namespace
