// Configuration through the facade: the typed accessors of both maps and
// the system keys with their defaults.
#include <gtest/gtest.h>

#include <limits>

#include "facade_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUI.h"

namespace {

using facade_test::FacadeTest;
using UI::VelourUI;

// One row per text system key: its getter, the XML element it is read from, and the value returned
// when that element is absent.
struct TextKey {
    std::wstring (*get)();
    const char* key;
    const wchar_t* fallback;
};

const TextKey kTextKeys[] = {
    {&VelourUI::GetCefExternal, "CefExternal", L"VelourUIExternal.exe"},
    {&VelourUI::GetDialogBkgBottomColor, "DialogBkgBottomColor", L"ID_COLOR_BKG"},
    {&VelourUI::GetDialogBkgLineColor, "DialogBkgLineColor", L"ID_COLOR_LINE"},
    {&VelourUI::GetDialogCaptionAlignment, "DialogCaptionAlignment", L"Left"},
    {&VelourUI::GetDialogCaptionFontStyle, "DialogCaptionFontStyle", L"ID_FONT_BOLD"},
    {&VelourUI::GetMenuItemBkgImage, "MenuItemBkgImage", L""},
    {&VelourUI::GetMenuItemHotBkgColor, "MenuItemHotBkgColor", L"ID_COLOR_DEFAULT12"},
    {&VelourUI::GetMenuItemHotTextColor, "MenuItemHotTextColor", L"ID_COLOR_WHITE"},
    {&VelourUI::GetMoreVelourURL, "MoreVelourURL", L""},
};

// The same layout for 32-bit numeric keys, with a numeric default.
struct NumberKey {
    int32_t (*get)();
    const char* key;
    int32_t fallback;
};

const NumberKey kNumberKeys[] = {
    {&VelourUI::GetDialogRadius, "DialogRadius", 0},
    {&VelourUI::GetDialogSysButtonRightOffset, "DialogSysButtonRightOffset", 0},
    {&VelourUI::GetDialogSysButtonTopOffset, "DialogSysButtonTopOffset", 0},
    {&VelourUI::GetDialogTitleHeight, "DialogTitleHeight", 30},
    {&VelourUI::GetMenuMinWidth, "MenuMinWidth", 135},
    {&VelourUI::GetMenuSeparatorHeight, "MenuSeparatorHeight", 5},
};

TEST_F(FacadeTest, SystemKeysWithoutConfigurationGiveTheirDefaults) {
    // Each failure message names its key, since one loop checks every row in a single test.
    for (const TextKey& k : kTextKeys) EXPECT_EQ(k.get(), k.fallback) << k.key;
    for (const NumberKey& k : kNumberKeys) EXPECT_EQ(k.get(), k.fallback) << k.key;
    EXPECT_TRUE(VelourUI::GetDialogBorder().empty());
    // The default shadow patch equals whatever parsing an empty string yields.
    EXPECT_EQ(VelourUI::GetDialogShadowPatch(), UI::CStringHelper::StringToPatch(L""));
    EXPECT_EQ(VelourUI::GetMenuItemHeight(), 24);
    EXPECT_EQ(VelourUI::IsAllowFullTransparentVelour(), TRUE);
    EXPECT_EQ(VelourUI::GetLanguage(), L"zh-CN");
    EXPECT_EQ(VelourUI::GetFontSizeChange(), 0);
}

TEST_F(FacadeTest, SystemKeysReadTheirValues) {
    std::string entries;
    // Every text key gets v- followed by its own name, so a getter that read a neighbouring
    // element would fail.
    for (const TextKey& k : kTextKeys) entries += std::string("<") + k.key + ">v-" + k.key + "</" + k.key + ">";
    // Numbers are written with a px suffix, and the check below expects -7, so the unit is dropped
    // and the sign kept.
    for (const NumberKey& k : kNumberKeys) entries += std::string("<") + k.key + ">-7px</" + k.key + ">";
    // The border list has empty items between and after the names, yet the expected result holds
    // only the two names.
    entries += "<DialogBorderColor>ID_A,,ID_B,</DialogBorderColor><DialogShadowPatch>1,2,3,4</DialogShadowPatch>"
               "<FullTransparentVelour>True</FullTransparentVelour>";
    SysConfig(entries);
    for (const TextKey& k : kTextKeys) EXPECT_EQ(k.get(), L"v-" + velour_test::W(k.key)) << k.key;
    for (const NumberKey& k : kNumberKeys) EXPECT_EQ(k.get(), -7) << k.key;
    EXPECT_EQ(VelourUI::GetDialogBorder(), (std::vector<std::wstring>{L"ID_A", L"ID_B"}));
    EXPECT_EQ(VelourUI::GetDialogShadowPatch(), (UI::CPatch{1, 2, 3, 4}));
    // Only the exact text "true" is true.
    EXPECT_EQ(VelourUI::IsAllowFullTransparentVelour(), FALSE);
}

TEST_F(FacadeTest, MenuItemHeightAddsTwiceTheFontSizeChange) {
    // With the default item height of 24, a change of 2 gives 24 + 2 × 2 = 28.
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{2});
    EXPECT_EQ(VelourUI::GetMenuItemHeight(), 28);
    SysConfig("<MenuItemHeight>30</MenuItemHeight>");
    // A system value of 30 replaces the default: 30 + 2 × (−1) = 28.
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{-1});
    EXPECT_EQ(VelourUI::GetMenuItemHeight(), 28);
}

TEST_F(FacadeTest, SysConfigReadsOnlyTheSystemMap) {
    SysConfig("<Flag>true</Flag><Other>yes</Other>");
    VelourUI::SetAppConfig(L"AppOnly", TRUE);
    int value = 7;
    // The key lives only in the app map, so the system lookup fails and value stays 7.
    EXPECT_FALSE(VelourUI::GetSysConfig(L"AppOnly", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(VelourUI::GetSysConfig(L"Flag", value));
    EXPECT_EQ(value, 1);
    // A value that is present but is not true still makes the lookup succeed, and it reads as 0.
    EXPECT_TRUE(VelourUI::GetSysConfig(L"Other", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(VelourUI::GetAppConfig(L"AppOnly", value));
    EXPECT_EQ(value, 1);
}

TEST_F(FacadeTest, AppConfigOverloadsRoundTrip) {
    VelourUI::SetAppConfig(L"Bool", 5);  // the int form stores a boolean
    // UINT's maximum and the second-largest 64-bit value check that the unsigned forms keep their
    // full range.
    VelourUI::SetAppConfig(L"Unsigned", UINT{4294967295u});
    VelourUI::SetAppConfig(L"Signed", -7L);
    VelourUI::SetAppConfig(L"Text", std::wstring(L"a b"));
    VelourUI::SetAppConfig(L"Wide", ULONGLONG{std::numeric_limits<uint64_t>::max() - 1});

    std::wstring text;
    // The stored boolean reads back as the text true, and through the int form as TRUE.
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Bool", text));
    EXPECT_EQ(text, L"true");
    int flag = 0;
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Bool", flag));
    EXPECT_EQ(flag, TRUE);
    UINT u = 0;
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Unsigned", u));
    EXPECT_EQ(u, 4294967295u);
    long s = 0;
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Signed", s));
    EXPECT_EQ(s, -7);
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Text", text));
    EXPECT_EQ(text, L"a b");
    ULONGLONG w = 0;
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Wide", w));
    EXPECT_EQ(w, std::numeric_limits<uint64_t>::max() - 1);

    // Absent keys leave every out value untouched.
    flag = 3;
    u = 3;
    s = 3;
    w = 3;
    text = L"keep";
    EXPECT_FALSE(VelourUI::GetAppConfig(L"None", flag));
    EXPECT_FALSE(VelourUI::GetAppConfig(L"None", u));
    EXPECT_FALSE(VelourUI::GetAppConfig(L"None", s));
    EXPECT_FALSE(VelourUI::GetAppConfig(L"None", w));
    EXPECT_FALSE(VelourUI::GetAppConfig(L"None", text));
    // The sum 3 + 3 + 3 + 3 = 12 holds only if none of the four numbers changed.
    EXPECT_EQ(flag + u + s + w, 12u);
    EXPECT_EQ(text, L"keep");
}

TEST_F(FacadeTest, LongValuesKeepTo32Bits) {
    // Both values lie outside the 32-bit range. Reading them back gives the nearest 32-bit limit,
    // so values are clamped rather than wrapped.
    VelourUI::SetAppConfig(L"Big", 5000000000L);
    VelourUI::SetAppConfig(L"Small", -5000000000L);
    long value = 0;
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Big", value));
    EXPECT_EQ(value, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(VelourUI::GetAppConfig(L"Small", value));
    EXPECT_EQ(value, std::numeric_limits<int32_t>::min());
}

// Fonts are rebuilt by a loaded file only when its font-size change differs.
TEST_F(FacadeTest, LoadConfigRebuildsFontsOnlyForANewFontSizeChange) {
    // GetFont creates the font for this id first, so its height under the current change can be
    // read.
    const std::wstring id = L"Size|12";
    UI::CFontManager* fonts = UI::CFontManager::GetInstance();
    fonts->GetFont(id);
    const LONG normal = fonts->GetLogFont(id).lfHeight;

    // Each file begins with a UTF-8 byte order mark and sets only FontSizeChange.
    velour_test::WriteFile(m_tmp / "three.xml", "\xEF\xBB\xBF<AppConfig><FontSizeChange>3</FontSizeChange></AppConfig>");
    velour_test::WriteFile(m_tmp / "zero.xml", "\xEF\xBB\xBF<AppConfig><FontSizeChange>0</FontSizeChange></AppConfig>");
    VelourUI::LoadConfig(velour_test::W(m_tmp / "three.xml"));
    EXPECT_EQ(VelourUI::GetFontSizeChange(), 3);
    const LONG bigger = fonts->GetLogFont(id).lfHeight;
    EXPECT_LT(bigger, normal);  // negative heights: a larger font

    // The map says 0 while the fonts were made for 3: a file that also says
    // 0 is no change, so the fonts stay as they are.
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{0});
    VelourUI::LoadConfig(velour_test::W(m_tmp / "zero.xml"));
    EXPECT_EQ(fonts->GetLogFont(id).lfHeight, bigger);

    // 3 -> 0 is a change: the fonts follow.
    // (Setting a value rewrites the named file, so the file is written anew.)
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{3});
    velour_test::WriteFile(m_tmp / "zero.xml", "\xEF\xBB\xBF<AppConfig><FontSizeChange>0</FontSizeChange></AppConfig>");
    VelourUI::LoadConfig(velour_test::W(m_tmp / "zero.xml"));
    // The height returns to exactly its starting value, so rebuilding for 0 gives the same font as
    // before any change.
    EXPECT_EQ(fonts->GetLogFont(id).lfHeight, normal);
}

}  // namespace
