/*
 * Checks the plat conversions between UTF-8, UTF-16 and wide strings. Well-formed text
 * round-trips, and in the invalid cases shown here each bad or unfinished byte turns into one
 * U+FFFD. When encoding, surrogates and values past U+10FFFF become U+FFFD too.
 */
#include "plat/text.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::wstring expected;
};

TEST(Utf8Decode, ValidAndInvalidSequences) {
    const DecodeCase cases[] = {
        {"ascii", "abc", L"abc"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", L"\u4E2D"},
        {"astral is one character", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"bom kept", "\xEF\xBB\xBFx", L"\uFEFFx"},
        {"stray continuation", "a\x80" "b", L"a\uFFFDb"},
        {"truncated at end", "a\xE4\xB8", L"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFFz", L"\uFFFDz"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToWide(c.bytes), c.expected) << c.name;
}

// With true, decoding ends at the first NUL. With false, the NUL and everything after it are kept,
// giving length 3.
TEST(Utf8Decode, StopsAtNulOnlyWhenAsked) {
    const std::string bytes("A\0B", 3);
    EXPECT_EQ(plat::Utf8ToWide(bytes, true), L"A");
    EXPECT_EQ(plat::Utf8ToWide(bytes, false), std::wstring(L"A\0B", 3));
}

TEST(Utf8Encode, RoundTripsAndReplacesNonScalars) {
    std::wstring text = L"a\u00E9\u4E2D";
    text.push_back(static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(plat::Utf8ToWide(plat::WideToUtf8(text)), text);
    std::wstring bad;
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(static_cast<wchar_t>(0x110000));
    // 0xD800 is a surrogate and 0x110000 is past the range, so each one becomes EF BF BD, the
    // UTF-8 form of U+FFFD.
    EXPECT_EQ(plat::WideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, PairsJoinAndLoneSurrogatesAreReplaced) {
    const std::u16string pair = {0xD83D, 0xDE00, u'x', 0xDC00};
    std::wstring expected;
    expected.push_back(static_cast<wchar_t>(0x1F600));
    expected += L"x\uFFFD";
    EXPECT_EQ(plat::Utf16ToWide(pair), expected);
    // The lone 0xDC00 was already replaced on the way in, so only the joined pair comes back as a
    // pair.
    EXPECT_EQ(plat::WideToUtf16(plat::Utf16ToWide(pair)), (std::u16string{0xD83D, 0xDE00, u'x', 0xFFFD}));
}

}  // namespace
