/*
 * Pins down the text, conversion, file and environment helpers by calling each one directly and
 * checking the exact result. The file tests work inside a fresh TempFolder. The temp-folder and
 * language tests set and unset process environment variables before each call, so the order of
 * steps inside those tests matters.
 */
#include "pelmora_test_support.h"
#include "services/system/Utility.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

// Hours do not wrap at 24: 360000 seconds is 100 hours, printed with three digits.
TEST(FormatDuration, FieldsHaveTwoDigitsAndHoursGrow) {
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"00:00:00"},     {59, L"00:00:59"},    {60, L"00:01:00"},   {61, L"00:01:01"},
        {3599, L"00:59:59"},  {3600, L"01:00:00"},  {86399, L"23:59:59"}, {360000, L"100:00:00"},
    };
    for (auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

TEST(FormatString, WideConventions) {
    EXPECT_EQ(FormatString(L"%s/%d", L"ab\u4E2D", 42), L"ab\u4E2D/42");
    // %S takes a narrow UTF-8 argument, and its three bytes decode to one wide character.
    EXPECT_EQ(FormatString(L"%S", "\xE4\xB8\xAD"), L"\u4E2D");  // narrow UTF-8
    EXPECT_EQ(FormatString(L"%c%C", L'\u00E9', 'x'), L"\u00E9x");
    EXPECT_EQ(FormatString(L"%I64d %lld", INT64_C(5000000000), -5000000000LL), L"5000000000 -5000000000");
    EXPECT_EQ(FormatString(L"%ld", static_cast<int32_t>(-7)), L"-7");  // long is 32-bit here
    EXPECT_EQ(FormatString(L"%f", 2.1), L"2.100000");
    // Width pads on the left, '-' pads on the right, and precision cuts a string: "wxyz" with .2
    // gives "wx".
    EXPECT_EQ(FormatString(L"[%5s|%-3s|%.2s]", L"ab", L"c", L"wxyz"), L"[   ab|c  |wx]");
    // The width of 5 counts the decimal point, so "3.1" is zero-padded to "003.1".
    EXPECT_EQ(FormatString(L"%05.1f%%", 3.14159), L"003.1%");
    EXPECT_EQ(FormatString(L"%02X-%x", 10, 255u), L"0A-ff");
    EXPECT_EQ(IntToString(-12), L"-12");
}

TEST(FormatShortText, BoundedToTwentyFourBytes) {
    char buffer[24];
    // Six dash-separated hex pairs make 17 characters plus the terminator, which fits in 24 bytes.
    FormatShortText(buffer, "%02X-%02X-%02X-%02X-%02X-%02X", 0xAB, 0xCD, 0xEF, 1, 2, 3);
    EXPECT_STREQ(buffer, "AB-CD-EF-01-02-03");
    FormatShortText(buffer, "%s", "0123456789012345678901234567890");
    // The 31-character argument is cut to 23 characters, leaving room for the terminator.
    EXPECT_EQ(std::string(buffer).size(), 23u);
}

TEST(SplitString, KeepsEmptyPieces) {
    std::vector<std::string> pieces;
    // Each of '\r' and '\n' is its own separator, so "\r\n" leaves an empty piece between them,
    // and the trailing "\r\n" adds two more empty pieces: 5 in all.
    EXPECT_EQ(SplitStringA("1 100\r\n2 200\r\n", "\r\n", pieces), 5u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"1 100", "", "2 200", "", ""}));

    const std::pair<const wchar_t*, std::vector<std::wstring>> cases[] = {
        {L"a\r\nb", {L"a", L"", L"b"}},
        {L"plain", {L"plain"}},
        {L"", {L""}},
        {L"a,", {L"a", L""}},
    };
    for (auto& [text, expected] : cases) {
        std::vector<std::wstring> out{L"kept"};
        // The count includes the "kept" entry already in out, so splitting appends without
        // clearing, hence size() + 1.
        EXPECT_EQ(SplitString(text, L"\r\n,", out), expected.size() + 1) << text;
        out.erase(out.begin());
        EXPECT_EQ(out, expected) << text;
    }
}

TEST(ReplaceAll, NeverRescansTheReplacement) {
    std::wstring text = L"aaa";
    // Scanning resumes after the inserted text, so "aaa" becomes exactly six a's and does not grow
    // without end.
    ReplaceAll(text, L"a", L"aa");
    EXPECT_EQ(text, L"aaaaaa");
    text = L"x";
    // An empty pattern leaves the text as it is.
    ReplaceAll(text, L"", L"y");
    EXPECT_EQ(text, L"x");
    text = L"a-b-c";
    ReplaceAll(text, L"-", L"");
    EXPECT_EQ(text, L"abc");
}

TEST(Trim, OnlySpaces) {
    std::wstring text = L"   ";
    TrimSpaces(text);
    EXPECT_EQ(text, L"");
    text = L"\t x \t";
    TrimSpaces(text);
    // Only the space character is trimmed, so tabs at either end stop it.
    EXPECT_EQ(text, L"\t x \t");
    text = L"  x y  ";
    TrimSpaces(text);
    EXPECT_EQ(text, L"x y");
    std::string narrow = " \r\nz ";
    TrimSpacesA(narrow);
    // The narrow form also trims only spaces and keeps the leading "\r\n".
    EXPECT_EQ(narrow, "\r\nz");
}

TEST(MakeLower, OnlyAsciiLetters) {
    std::wstring text = L"AbZ\u00C9\u0130";
    MakeLower(text);
    // Only A-Z are lowered; É and İ stay as they are.
    EXPECT_EQ(text, L"abz\u00C9\u0130");
}

TEST(ParseBool, Words) {
    const std::pair<const char*, bool> cases[] = {
        {"TRUE", true}, {"On", true}, {"1", true}, {"yes", false}, {"", false},
        {" 1", false},  {"0", false}, {"off", false}, {"false", false}, {"truex", false},
    };
    // Case is ignored, but leading spaces, trailing text and "yes" all give false.
    for (auto& [text, expected] : cases) EXPECT_EQ(ParseBool(text), expected) << text;
}

TEST(Conversions, BomNulAndBadBytes) {
    // A leading UTF-8 BOM is dropped.
    EXPECT_EQ(MultiByteToWide("\xEF\xBB\xBFhi"), L"hi");
    // Conversion stops at the first NUL byte.
    EXPECT_EQ(MultiByteToWide(std::string("a\0b", 3)), L"a");
    // An invalid byte becomes U+FFFD.
    EXPECT_EQ(MultiByteToWide("a\xFF"), L"a\uFFFD");
    EXPECT_EQ(WideToMultiByte(L"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(WideToMultiByte(L""), "");
    // A four-byte sequence becomes one wide character, so a code point outside the BMP is not
    // split.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80").size(), 1u);
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
}

TEST(Files, LengthExistsAndDirectory) {
    TempFolder temp;
    EXPECT_EQ(GetFileLength(temp.File("missing")), 0);
    WriteAll(temp.File("empty"), "");
    EXPECT_EQ(GetFileLength(temp.File("empty")), 0);
    WriteAll(temp.File("f"), std::string(1000, 'x'));
    EXPECT_EQ(GetFileLength(temp.File("f")), 1000);
    // Both a missing file and a directory report a length of 0.
    EXPECT_EQ(GetFileLength(temp.Path()), 0);
    EXPECT_TRUE(FileExists(temp.WFile("f")));
    // WFile("") names the temp folder itself.
    EXPECT_TRUE(FileExists(temp.WFile("")));
    EXPECT_FALSE(FileExists(temp.WFile("missing")));
    EXPECT_TRUE(IsDirectory(temp.WFile("")));
    EXPECT_FALSE(IsDirectory(temp.WFile("f")));
    EXPECT_FALSE(IsDirectory(temp.WFile("missing")));
}

TEST(Files, ReadTextFileCreatesAMissingFile) {
    TempFolder temp;
    EXPECT_EQ(ReadTextFile(temp.WFile("new.txt")), L"");
    struct stat st {};
    ASSERT_EQ(::stat(temp.File("new.txt").c_str(), &st), 0);
    // Reading a missing file returns "" and leaves an empty file behind.
    EXPECT_EQ(st.st_size, 0);
    WriteAll(temp.File("t.txt"), "\xEF\xBB\xBF\xE4\xB8\xAD\r\nx");
    EXPECT_EQ(ReadTextFile(temp.WFile("t.txt")), L"\u4E2D\r\nx");
    // When the folder is missing, the result is still "", with nothing thrown.
    EXPECT_EQ(ReadTextFile(temp.WFile("no/such/folder.txt")), L"");
}

TEST(Files, AppendNeverTruncates) {
    TempFolder temp;
    EXPECT_TRUE(AppendTextFile(temp.WFile("a.txt"), L"ab\u4E2D"));
    EXPECT_TRUE(AppendTextFile(temp.WFile("a.txt"), L"ab\u4E2D"));
    // Both writes are kept as raw UTF-8, with no BOM added before either one.
    EXPECT_EQ(ReadAll(temp.File("a.txt")), "ab\xE4\xB8\xAD" "ab\xE4\xB8\xAD");
    EXPECT_TRUE(AppendTextFileUtf8(temp.WFile("a.txt"), L"!"));
    EXPECT_EQ(ReadAll(temp.File("a.txt")).back(), '!');
    EXPECT_FALSE(AppendTextFile(temp.WFile("no/such/a.txt"), L"x"));
}

TEST(GetFileBaseName, LastSlashToLastDot) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/a/b.tar.gz", L"b.tar"}, {L"/a.b/c", L"c"}, {L"/a/b", L""},
        {L"", L""},                 {L"b.txt", L""},   {L"/x/.hidden", L""},
    };
    // The base name is cut at the last dot, so "b.tar.gz" keeps "b.tar".
    for (auto& [path, expected] : cases) EXPECT_EQ(GetFileBaseName(path), expected) << path;
}

TEST(GetTempDirectory, PrivateFolderOfTheUser) {
    TempFolder temp;
    ::setenv("XDG_RUNTIME_DIR", temp.Path().c_str(), 1);
    std::wstring dir = GetTempDirectory();
    EXPECT_EQ(dir, temp.WFile("Pelmora/"));
    struct stat st {};
    ASSERT_EQ(::stat(temp.File("Pelmora").c_str(), &st), 0);
    // The folder is made under XDG_RUNTIME_DIR with mode 0700, and the path is returned with a
    // trailing slash.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a runtime folder the user's cache folder is used, never /tmp.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", temp.File("cache").c_str(), 1);
    // The fallback adds a tmp level below XDG_CACHE_HOME.
    EXPECT_EQ(GetTempDirectory(), temp.WFile("cache/Pelmora/tmp/"));

    // A link planted in place of the folder is refused.
    ::setenv("XDG_RUNTIME_DIR", temp.File("run").c_str(), 1);
    ::mkdir(temp.File("run").c_str(), 0700);
    ::symlink(temp.Path().c_str(), temp.File("run/Pelmora").c_str());
    // A symlink in place of the runtime folder sends the result to the cache path instead.
    EXPECT_EQ(GetTempDirectory(), temp.WFile("cache/Pelmora/tmp/"));
}

TEST(GetDefaultLanguage, ChineseLocalesGiveSimplified) {
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"zh_CN.UTF-8", L"zh-Hans"}, {"zh_TW.UTF-8", L"zh-Hans"}, {"zh_HK", L"zh-Hans"},
        {"en_US.UTF-8", L"en"},      {"de_DE", L"en"},            {"C", L"en"},
    };
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    for (auto& [lang, expected] : cases) {
        ::setenv("LANG", lang, 1);
        // With LC_ALL and LC_MESSAGES unset, LANG decides: every zh locale, TW and HK included,
        // gives zh-Hans, and anything else gives en.
        EXPECT_EQ(GetDefaultLanguage(), expected) << lang;
    }
    ::setenv("LC_ALL", "zh_CN", 1);
    ::setenv("LANG", "en_US", 1);
    // LC_ALL takes precedence over LANG.
    EXPECT_EQ(GetDefaultLanguage(), L"zh-Hans");
    ::unsetenv("LC_ALL");
}
