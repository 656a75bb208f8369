// Parsers and printers of attribute values.
#include "velourui/ClipboardFormats.h"
#include "velourui/FontManager.h"
#include "velourui/StringHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using UI::CStringHelper;

#ifdef NDEBUG
// Lets the assertion tests below expect an assertion only in builds where the library's debug
// assertions are compiled in, and expect none otherwise.
constexpr bool kAssertionsOn = false;
#else
constexpr bool kAssertionsOn = true;
#endif

// Whether the call raised the library's debug assertion.
bool Asserts(const std::function<void()>& call) {
    // The assertion is detected only from its text on stderr, so the library's assertion must
    // print "assertion failed" and return rather than abort; a call that fails without printing
    // counts as no assertion.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr().find("assertion failed") != std::string::npos;
}

// Channels are compared one by one so that a failing case reports which of alpha, red, green or
// blue differs.
struct Argb { int a, r, g, b; };
Argb Parts(const plat::Color& c) { return {c.GetA(), c.GetR(), c.GetG(), c.GetB()}; }

// Parsing is exact and case-sensitive: any text but "true", even with a trailing blank, reads as
// false, while printing treats any nonzero BOOL, such as 5, as true.
TEST(AttributeBool, OnlyExactTrue) {
    EXPECT_TRUE(CStringHelper::StringToBool(L"true"));
    for (const wchar_t* text : {L"True", L"1", L"", L"true ", L"yes"})
        EXPECT_FALSE(CStringHelper::StringToBool(text)) << text;
    EXPECT_EQ(CStringHelper::BoolToString(TRUE), L"true");
    EXPECT_EQ(CStringHelper::BoolToString(BOOL{5}), L"true");
    EXPECT_EQ(CStringHelper::BoolToString(FALSE), L"false");
    EXPECT_EQ(CStringHelper::BoolToString(true), L"true");
    EXPECT_EQ(CStringHelper::BoolToString(false), L"false");
}

// Text that is neither three or four decimal parts nor a six- or eight-digit hex string falls back
// to opaque red (255,255,0,0); six hex digits are opaque, and with eight the first pair is alpha.
TEST(AttributeColor, ListsHexAndFallback) {
    struct Case { const wchar_t* text; Argb argb; };
    // Decimal parts wrap to a byte, so 300 becomes 300 - 256 = 44, and -1,0,0 gives the same red
    // as the fallback; empty parts are skipped, so "10,,20,,30" counts as three parts, while a
    // leading # makes the text fall back.
    const Case cases[] = {
        {L"255,0,0", {255, 255, 0, 0}},
        {L"128,255,0,0", {128, 255, 0, 0}},
        {L"FF00FF00", {255, 0, 255, 0}},
        {L"00FF00", {255, 0, 255, 0}},
        {L"80FF0000", {128, 255, 0, 0}},
        {L"ff8000", {255, 255, 128, 0}},
        {L"300,0,0", {255, 44, 0, 0}},
        {L"-1,0,0", {255, 255, 0, 0}},
        {L"10,,20,,30", {255, 10, 20, 30}},
        {L"#00FF00", {255, 255, 0, 0}},
        {L"GG0000", {255, 0, 0, 0}},
        {L"", {255, 255, 0, 0}},
        {L"1,2", {255, 255, 0, 0}},
        {L"1,2,3,4,5", {255, 255, 0, 0}},
        {L"red", {255, 255, 0, 0}},
        // Pairs read like a "%x" scan: a leading blank is skipped, a pair
        // without digits is 0.
        {L" F0000", {255, 15, 0, 0}},
        {L"\u00E4\u00E4FF00", {255, 0, 255, 0}},
    };
    for (const auto& c : cases) {
        const Argb got = Parts(CStringHelper::StringToColor(c.text));
        EXPECT_EQ(got.a, c.argb.a) << c.text;
        EXPECT_EQ(got.r, c.argb.r) << c.text;
        EXPECT_EQ(got.g, c.argb.g) << c.text;
        EXPECT_EQ(got.b, c.argb.b) << c.text;
    }
}

TEST(AttributeColor, PrintersRoundTrip) {
    // Printing always gives four parts with alpha first, so the three-part input comes back with
    // 255 in front.
    EXPECT_EQ(CStringHelper::ColorToString(CStringHelper::StringToColor(L"1,2,3")), L"255,1,2,3");
    EXPECT_EQ(CStringHelper::ColorToString(plat::Color(0, 200, 100, 50)), L"0,200,100,50");

    // The COLORREF parser takes exactly three decimal parts and wraps each to a byte, 257 to 1 and
    // -1 to 255; four parts or hex give 0. Its printer writes three parts without alpha, so the
    // pair round-trips.
    EXPECT_EQ(CStringHelper::StringToCOLORREF(L"1,2,3"), RGB(1, 2, 3));
    EXPECT_EQ(CStringHelper::StringToCOLORREF(L"257,0,-1"), RGB(1, 0, 255));
    EXPECT_EQ(CStringHelper::StringToCOLORREF(L"1,2,3,4"), 0u);
    EXPECT_EQ(CStringHelper::StringToCOLORREF(L"FF0000"), 0u);
    EXPECT_EQ(CStringHelper::COLORREFToString(RGB(10, 20, 30)), L"10,20,30");
    EXPECT_EQ(CStringHelper::StringToCOLORREF(CStringHelper::COLORREFToString(RGB(9, 8, 7))), RGB(9, 8, 7));
}

TEST(AttributeGeometry, PointsSizesPairs) {
    // Blanks around parts and empty parts are skipped and trailing non-digits are ignored, so
    // "7px" reads 7; any part count other than two gives zeros.
    EXPECT_EQ(CStringHelper::StringToPoint(L" 10, 20"), UI::CPoint(10, 20));
    EXPECT_EQ(CStringHelper::StringToPoint(L"10,,20"), UI::CPoint(10, 20));
    EXPECT_EQ(CStringHelper::StringToPoint(L"10,20,30"), UI::CPoint(0, 0));
    EXPECT_EQ(CStringHelper::StringToPoint(L"-5,7px"), UI::CPoint(-5, 7));
    EXPECT_EQ(CStringHelper::StringToSize(L"300,200"), UI::CSize(300, 200));
    EXPECT_EQ(CStringHelper::StringToSize(L"300"), UI::CSize(0, 0));
    // A value past the 32-bit range clamps, so 3000000000 becomes 2147483647, the int maximum.
    EXPECT_EQ(CStringHelper::StringToLongPair(L"3000000000,-4"), std::make_pair(2147483647, -4));
    EXPECT_EQ(CStringHelper::StringToLongPair(L"1"), std::make_pair(0, 0));
    EXPECT_EQ(CStringHelper::PointToString(UI::CPoint(-3, 4)), L"-3,4");
    EXPECT_EQ(CStringHelper::SizeToString(UI::CSize(5, 6)), L"5,6");
}

// Rect text is left, top, width, height. A negative left or top is raised to 0 before width and
// height are added, and width and height are not clamped: for "1,-2,-3,4" top becomes 0, right is
// 1 + (-3) = -2 and bottom 0 + 4 = 4.
TEST(AttributeGeometry, RectsAreLeftTopWidthHeight) {
    // The left of -5 becomes 0, so right is 0 + 100 = 100 and bottom 10 + 50 = 60; three parts
    // give an empty rect.
    EXPECT_EQ(CStringHelper::StringToRect(L"-5,10,100,50"), UI::CRect(0, 10, 100, 60));
    EXPECT_EQ(CStringHelper::StringToRect(L"1,2,3"), UI::CRect());
    EXPECT_EQ(CStringHelper::StringToRect(L"1,-2,-3,4"), UI::CRect(1, 0, -2, 4));
    // Printing subtracts back: width 30 - 10 = 20 and height 60 - 20 = 40.
    EXPECT_EQ(CStringHelper::RectToString(UI::CRect(10, 20, 30, 60)), L"10,20,20,40");
    const UI::CRect rc(4, 5, 40, 50);
    EXPECT_EQ(CStringHelper::StringToRect(CStringHelper::RectToString(rc)), rc);
}

TEST(AttributeGeometry, PatchesAndMargins) {
    // A patch defaults to 7 on each side, and patch text without four parts keeps that default;
    // margins keep negative values and fall back to all zeros.
    EXPECT_EQ(UI::CPatch(), (UI::CPatch{7, 7, 7, 7}));
    EXPECT_EQ(CStringHelper::StringToPatch(L"3,3,3"), (UI::CPatch{7, 7, 7, 7}));
    EXPECT_EQ(CStringHelper::StringToPatch(L"4,0,4,0"), (UI::CPatch{4, 0, 4, 0}));
    EXPECT_EQ(CStringHelper::StringToLayoutMargin(L"1,2,3,4"), (UI::LayoutMargin{1, 2, 3, 4}));
    EXPECT_EQ(CStringHelper::StringToLayoutMargin(L"-1,-2,-3,-4"), (UI::LayoutMargin{-1, -2, -3, -4}));
    EXPECT_EQ(CStringHelper::StringToLayoutMargin(L"1,2"), (UI::LayoutMargin{0, 0, 0, 0}));
}

TEST(AttributeGeometry, LayoutSizes) {
    // Only the exact keywords map to the special sizes; any other non-number, including the
    // lowercase keyword and empty text, reads as 0.
    EXPECT_EQ(CStringHelper::StringToLayoutWidthHeight(L"WrapContent"), UI::WrapContent);
    EXPECT_EQ(CStringHelper::StringToLayoutWidthHeight(L"FillParent"), UI::FillParent);
    EXPECT_EQ(CStringHelper::StringToLayoutWidthHeight(L"wrapcontent"), 0);
    EXPECT_EQ(CStringHelper::StringToLayoutWidthHeight(L"120"), 120);
    EXPECT_EQ(CStringHelper::StringToLayoutWidthHeight(L""), 0);
}

TEST(AttributeFont, PrintsTheFixedForm) {
    // Printing always lists all seven items in this fixed order as name|value pairs split by
    // semicolons, and an empty family prints nothing after its bar; the printed form parses back
    // to an equal format.
    EXPECT_EQ(CStringHelper::CharFormatToString(UI::CharFormat()),
              L"Bold|false;Italic|false;Underline|false;Strikeout|false;FixedSize|false;Size|10;Family|");
    UI::CharFormat format;
    format.Bold = TRUE;
    format.Strikeout = TRUE;
    format.Size = 14;
    format.Family = L"DejaVu Sans";
    EXPECT_EQ(CStringHelper::CharFormatToString(format),
              L"Bold|true;Italic|false;Underline|false;Strikeout|true;FixedSize|false;Size|14;Family|DejaVu Sans");
    EXPECT_EQ(CStringHelper::StringToCharFormat(CStringHelper::CharFormatToString(format)), format);
}

// Items apply left to right over a default format, so any order is accepted and a later Size
// overrides an earlier one; empty items between semicolons are skipped, and text with no bar
// leaves the default.
TEST(AttributeFont, ParsesItemsInOrder) {
    UI::CharFormat expected;
    expected.Bold = TRUE;
    expected.Size = 14;
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"Size|14;Bold|true"), expected);

    expected = UI::CharFormat();
    expected.Size = 9;
    expected.Italic = TRUE;
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"Size|12;;Italic|true;Size|9"), expected);
    EXPECT_EQ(CStringHelper::StringToCharFormat(L""), UI::CharFormat());
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"ID_FONT_NORMAL"), UI::CharFormat());
}

// An empty Family value is replaced by the font manager's default family, even when it follows a
// named one, and this raises no assertion.
TEST(AttributeFont, EmptyFamilyMeansTheDefaultFamily) {
    const std::wstring fallback = UI::CFontManager::GetInstance()->GetFontFamily();
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"Family|").Family, fallback);
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"Family|Serif;Family|").Family, fallback);
    EXPECT_EQ(CStringHelper::StringToCharFormat(L"Family|Serif").Family, L"Serif");
    EXPECT_FALSE(Asserts([] { CStringHelper::StringToCharFormat(L"Family|"); }));
}

// An item with an unknown or wrongly cased name, or with more than one bar, raises the debug
// assertion and is skipped while the other items still apply; release builds report nothing.
TEST(AttributeFont, UnknownItemsAssertAndAreSkipped) {
    UI::CharFormat got;
    EXPECT_EQ(Asserts([&] { got = CStringHelper::StringToCharFormat(L"Size|14;Colour|red"); }), kAssertionsOn);
    EXPECT_EQ(got.Size, 14);
    // The three-field Bold item is dropped whole, so Bold keeps its default of false while Size
    // still becomes 11.
    EXPECT_EQ(Asserts([&] { got = CStringHelper::StringToCharFormat(L"Bold|true|x;Size|11"); }), kAssertionsOn);
    EXPECT_FALSE(got.Bold);
    EXPECT_EQ(got.Size, 11);
    EXPECT_EQ(Asserts([] { CStringHelper::StringToCharFormat(L"bold|true"); }), kAssertionsOn);
    EXPECT_FALSE(Asserts([] { CStringHelper::StringToCharFormat(L"Bold|true;Size|8"); }));
}

TEST(AttributeHotKey, TextForm) {
    // Only a zero key with zero modifiers prints as empty text; a zero key with modifiers still
    // prints both numbers.
    EXPECT_EQ(CStringHelper::HotKeyToString(0, 0), L"");
    EXPECT_EQ(CStringHelper::HotKeyToString(65, 3), L"65,3");
    EXPECT_EQ(CStringHelper::HotKeyToString(0, 2), L"0,2");
    EXPECT_EQ(CStringHelper::HotKeyToString(65535, 0), L"65535,0");

    // Both outputs start at 9 to show that text with a single part still overwrites them with
    // zeros.
    WORD key = 9, mods = 9;
    CStringHelper::StringToHotKey(L"65", key, mods);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(mods, 0);
    CStringHelper::StringToHotKey(L"112,6", key, mods);
    EXPECT_EQ(key, 112);
    EXPECT_EQ(mods, 6);
    // 65601 is 65536 + 65, so the low 16 bits give 65, and -1 becomes 0xFFFF.
    CStringHelper::StringToHotKey(L"65601,-1", key, mods);  // kept to 16 bits
    EXPECT_EQ(key, 65);
    EXPECT_EQ(mods, 0xFFFF);
}

TEST(AttributeHotKey, DisplayNames) {
    // Bit 1 is Shift, bit 2 Ctrl and bit 4 Alt, printed in Ctrl, Shift, Alt order, each followed
    // by " + "; any value above 7, even 9 with its Shift bit set, gives empty text.
    const std::wstring modifiers[] = {L"", L"Shift + ", L"Ctrl + ", L"Ctrl + Shift + ", L"Alt + ",
                                      L"Shift + Alt + ", L"Ctrl + Alt + ", L"Ctrl + Shift + Alt + "};
    for (UINT m = 0; m < 8; ++m) EXPECT_EQ(CStringHelper::GetModifiers(m), modifiers[m]) << m;
    EXPECT_EQ(CStringHelper::GetModifiers(8), L"");
    EXPECT_EQ(CStringHelper::GetModifiers(9), L"");

    // Some keys, such as 46, 32, 13 and 27, give empty text. 112 to 135 map to F1 to F24 and 96 to
    // 111 to keypad names. Letters, digits and codes such as 136 and 186 print as the one
    // character with that code. Only the low 16 bits count: 0x10041 reads as 65 and 0x10000 as 0.
    struct Case { UINT key; const wchar_t* name; };
    const Case cases[] = {
        {0, L""},          {46, L""},           {32, L""},         {13, L""},     {27, L""},
        {20, L"Caps Lock"}, {112, L"F1"},       {123, L"F12"},     {135, L"F24"},
        {96, L"Num 0"},    {105, L"Num 9"},     {106, L"Num *"},   {107, L"Num +"},
        {108, L"Num \\"},  {109, L"Num -"},     {110, L"Num ."},   {111, L"Num /"},
        {65, L"A"},        {55, L"7"},          {48, L"0"},        {136, L"\u0088"},
        {186, L"\u00BA"},  {33, L"Page Up"},    {34, L"Page Down"}, {35, L"End"},
        {36, L"Home"},     {37, L"Left"},       {38, L"Up"},       {39, L"Right"},
        {40, L"Down"},     {45, L"Insert"},     {41, L""},         {44, L""},
        {0x10041, L"A"},   {0x10000, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CStringHelper::GetVirtualKeyCode(c.key), c.name) << c.key;
    // A display name is built by putting the modifier text in front of the key name.
    EXPECT_EQ(CStringHelper::GetModifiers(3) + CStringHelper::GetVirtualKeyCode(65), L"Ctrl + Shift + A");
}

// Each parser is case-sensitive. Both layout parsers fall back to Center, but only the vertical
// one asserts on an unknown word. The string-alignment parsers map Left/Top to Near and
// Right/Bottom to Far, and give Near with an assertion for anything else, even a word the other
// parser accepts.
TEST(AttributeKeywords, Alignments) {
    using H = UI::HorizontalAlignment;
    using V = UI::VerticalAlignment;
    using S = plat::StringAlignment;
    EXPECT_EQ(CStringHelper::StringToHorizontalAlignment(L"Left"), H::Left);
    EXPECT_EQ(CStringHelper::StringToHorizontalAlignment(L"Right"), H::Right);
    EXPECT_EQ(CStringHelper::StringToHorizontalAlignment(L"Center"), H::Center);
    // The EXPECT_EQ runs inside the captured call, so the result and the assertion are checked
    // from one parse; "middle" is taken quietly here but asserts for the vertical parser.
    EXPECT_FALSE(Asserts([] { EXPECT_EQ(CStringHelper::StringToHorizontalAlignment(L"middle"), H::Center); }));

    EXPECT_EQ(CStringHelper::StringToVerticalAlignment(L"Top"), V::Top);
    EXPECT_EQ(CStringHelper::StringToVerticalAlignment(L"Bottom"), V::Bottom);
    EXPECT_FALSE(Asserts([] { EXPECT_EQ(CStringHelper::StringToVerticalAlignment(L"Center"), V::Center); }));
    EXPECT_EQ(Asserts([] { EXPECT_EQ(CStringHelper::StringToVerticalAlignment(L"middle"), V::Center); }),
              kAssertionsOn);

    EXPECT_EQ(CStringHelper::StringToAlignment(L"Left"), S::Near);
    EXPECT_EQ(CStringHelper::StringToAlignment(L"Center"), S::Center);
    EXPECT_EQ(CStringHelper::StringToAlignment(L"Right"), S::Far);
    EXPECT_EQ(Asserts([] { EXPECT_EQ(CStringHelper::StringToAlignment(L"right"), S::Near); }), kAssertionsOn);

    EXPECT_EQ(CStringHelper::StringToLineAlignment(L"Top"), S::Near);
    EXPECT_EQ(CStringHelper::StringToLineAlignment(L"Center"), S::Center);
    EXPECT_EQ(CStringHelper::StringToLineAlignment(L"Bottom"), S::Far);
    EXPECT_EQ(Asserts([] { EXPECT_EQ(CStringHelper::StringToLineAlignment(L"Left"), S::Near); }), kAssertionsOn);
}

TEST(AttributeKeywords, DirectionsMasksDashes) {
    using A = UI::ArrowDirection;
    using P = UI::PopupDirection;
    using D = plat::DashStyle;
    // Arrow words are lowercase, and an unknown one, even a capitalised known word, gives Top
    // without asserting; an unknown popup word gives the enum value 0.
    EXPECT_EQ(CStringHelper::StringToArrowDirection(L"top"), A::Top);
    EXPECT_EQ(CStringHelper::StringToArrowDirection(L"bottom"), A::Bottom);
    EXPECT_EQ(CStringHelper::StringToArrowDirection(L"left"), A::Left);
    EXPECT_EQ(CStringHelper::StringToArrowDirection(L"right"), A::Right);
    EXPECT_FALSE(Asserts([] { EXPECT_EQ(CStringHelper::StringToArrowDirection(L"Right"), A::Top); }));

    EXPECT_EQ(CStringHelper::StringToPopupDirection(L"LeftTop"), P::LeftTop);
    EXPECT_EQ(CStringHelper::StringToPopupDirection(L"RightTop"), P::RightTop);
    EXPECT_EQ(CStringHelper::StringToPopupDirection(L"LeftBottom"), P::LeftBottom);
    EXPECT_EQ(CStringHelper::StringToPopupDirection(L"RightBottom"), P::RightBottom);
    EXPECT_EQ(static_cast<int>(CStringHelper::StringToPopupDirection(L"Down")), 0);

    // Empty text rounds all four corners (15). Otherwise the mask is the OR of the known corners;
    // the sums 9 and 6 show LeftTop 1, RightTop 2, LeftBottom 4 and RightBottom 8. Unknown words
    // and empty items add nothing and repeats are harmless, so "," gives 0, not 15.
    EXPECT_EQ(CStringHelper::StringToRoundMask(L""), 15u);
    EXPECT_EQ(CStringHelper::StringToRoundMask(L"LeftTop,RightBottom"), 9u);
    EXPECT_EQ(CStringHelper::StringToRoundMask(L"Top"), 0u);
    EXPECT_EQ(CStringHelper::StringToRoundMask(L"RightTop,,Top,LeftBottom,RightTop"), 6u);
    EXPECT_EQ(CStringHelper::StringToRoundMask(L","), 0u);

    const std::pair<const wchar_t*, D> dashes[] = {
        {L"Solid", D::Solid}, {L"Dash", D::Dash}, {L"Dot", D::Dot}, {L"DashDot", D::DashDot},
        {L"DashDotDot", D::DashDotDot}};
    for (const auto& [word, style] : dashes) EXPECT_EQ(CStringHelper::StringToDashStyle(word), style) << word;
    // Dash names are case-sensitive; an unknown one asserts and gives Solid.
    EXPECT_EQ(Asserts([] { EXPECT_EQ(CStringHelper::StringToDashStyle(L"dash"), D::Solid); }), kAssertionsOn);
}

TEST(AttributeDrag, FormatsInTextOrder) {
    // Each known name becomes one clipboard format number in text order, with Text 1, Bitmap 2 and
    // File 15; empty items are skipped and repeats are kept.
    EXPECT_EQ(CStringHelper::StringToDrag(L"Text;;File"), (std::vector<UINT>{1, 15}));
    EXPECT_EQ(CStringHelper::StringToDrag(L""), std::vector<UINT>{});
    EXPECT_EQ(CStringHelper::StringToDrag(L"Bitmap;Text;Bitmap"), (std::vector<UINT>{2, 1, 2}));

    // The XML and view names are registered formats numbered from 0xC000, and StringToDrag returns
    // the same numbers that Register hands out for them.
    const UINT view = UI::CClipboardFormatRegistry::Register(UI::kViewClipboardFormatName);
    const UINT xml = UI::CClipboardFormatRegistry::Register(UI::kXMLClipboardFormatName);
    EXPECT_GE(view, 0xC000u);
    EXPECT_GE(xml, 0xC000u);
    EXPECT_NE(view, xml);
    EXPECT_EQ(CStringHelper::StringToDrag(L"XML;View;Text"), (std::vector<UINT>{xml, view, 1}));

    std::vector<UINT> got;
    // An unknown name asserts in debug builds and is left out, while the rest of the list is kept
    // in order.
    EXPECT_EQ(Asserts([&] { got = CStringHelper::StringToDrag(L"Text;Html;File"); }), kAssertionsOn);
    EXPECT_EQ(got, (std::vector<UINT>{1, 15}));
}

// Register gives each new name a number from 0xC000 to 0xFFFF and returns the same number again
// for a known name. Find returns 0 for a name never registered, and GetName returns empty text for
// a number not in the registry. An empty name is refused with 0.
TEST(ClipboardFormatRegistry, SameNameSameNumber) {
    const UINT a = UI::CClipboardFormatRegistry::Register(L"Test Format A");
    const UINT b = UI::CClipboardFormatRegistry::Register(L"Test Format B");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(UI::CClipboardFormatRegistry::Register(L"Test Format A"), a);
    EXPECT_EQ(UI::CClipboardFormatRegistry::Find(L"Test Format B"), b);
    EXPECT_EQ(UI::CClipboardFormatRegistry::GetName(a), L"Test Format A");
    EXPECT_EQ(UI::CClipboardFormatRegistry::Find(L"never registered"), 0u);
    EXPECT_EQ(UI::CClipboardFormatRegistry::GetName(1), L"");
    EXPECT_EQ(UI::CClipboardFormatRegistry::Register(L""), 0u);
}

// Fills the registry; run in a child process so that the numbers left for
// the other tests stay untouched.
bool RegistryRunsOutCleanly() {
    // Taken before filling, so that the expected drag list can tell whether XML already had a
    // number in this process.
    const UINT xmlBefore = UI::CClipboardFormatRegistry::Find(UI::kXMLClipboardFormatName);
    UINT last = 0;
    // 0x4001 tries are one more than the 0x4000 numbers from 0xC000 to 0xFFFF, enough to exhaust
    // the range even when no number was taken before; the loop stops at the first refusal.
    for (int i = 0; i <= 0x4000; ++i) {
        const UINT id = UI::CClipboardFormatRegistry::Register(L"fill " + std::to_wstring(i));
        if (id == 0) break;
        last = id;
    }
    // Success needs the last number handed out to be the top of the range, 0xFFFF, and a further
    // new name to be refused with 0.
    bool ok = last == 0xFFFFu;
    ok = ok && UI::CClipboardFormatRegistry::Register(L"one too many") == 0u;
    // Names registered before keep their numbers.
    ok = ok && UI::CClipboardFormatRegistry::Register(L"fill 0") != 0u;
    // A drag format that could not be registered is left out (unless an
    // earlier test in this process registered it already).
    const std::vector<UINT> expected =
        xmlBefore != 0 ? std::vector<UINT>{1, xmlBefore, 15} : std::vector<UINT>{1, 15};
    return ok && CStringHelper::StringToDrag(L"Text;XML;File") == expected;
}

TEST(ClipboardFormatRegistry, RunsOutCleanly) {
    // EXPECT_EXIT runs the fill in a child process, so this process's registry keeps its free
    // numbers; the child reports only through its exit code, and stderr is not matched.
    EXPECT_EXIT(std::exit(RegistryRunsOutCleanly() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
