/*
 * Checks how the colour manager reads colour tables from the library and application resource
 * folders, and how it builds its palette from a theme colour. Each test writes XML into a
 * temporary resource tree and then asks the singleton through Get. The fixture releases the
 * singleton before and after every test, so each test reads its own files afresh. A last test
 * checks the lightness threshold that decides which caption colour the palette uses.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ColorManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUIHelper.h"

namespace {

using plat::Color;
using UI::CColorManager;
using UI::CResourceManager;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

class ColorTest : public ::testing::Test {
protected:
    // The resource tree is pointed at the temporary folder and any manager left by an earlier test
    // is dropped, so the next GetInstance loads this test's files.
    ColorTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        CColorManager::ReleaseInstance();
    }
    // The singleton is released before the folder is cleared, so no later test sees colours loaded
    // here.
    ~ColorTest() override {
        CColorManager::ReleaseInstance();
        CResourceManager::SetResourceFolder(L"");
    }
    static Color Get(const std::wstring& id) { return CColorManager::GetInstance()->GetColor(id); }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

// Element names are ignored on both sides and only the Id attribute matters. An 8-digit hex value
// reads as alpha then RGB, so FF102030 gives opaque 0x10,0x20,0x30. The application file wins over
// the library for the same Id.
TEST_F(ColorTest, ApplicationEntriesReplaceLibraryEntries) {
    WriteFile(m_res.Library("value\\color.xml"),
              "<Colors><C Id=\"ID_A\">1,2,3</C><C Id=\"ID_B\">FF102030</C><C>9,9,9</C><C Id=\"\">4,5,6</C></Colors>");
    WriteFile(m_res.Application("value\\color.xml"), "<X><Color Id=\"ID_A\">80112233</Color></X>");
    EXPECT_EQ(Get(L"ID_A"), Color(0x80, 0x11, 0x22, 0x33));
    EXPECT_EQ(Get(L"ID_B"), Color(0x10, 0x20, 0x30));
    EXPECT_EQ(Get(L""), Color(4, 5, 6));  // an empty Id counts as present
}

// An Id found in no table is parsed as a colour literal. Text that does not parse yields opaque
// red, and so does a palette name asked for before any theme colour is applied.
TEST_F(ColorTest, UnknownIdsAreLiteralsAndRemembered) {
    EXPECT_EQ(Get(L"10,20,30"), Color(10, 20, 30));
    EXPECT_EQ(Get(L"abc"), Color(255, 0, 0));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT1"), Color(255, 0, 0));  // before any velour
}

// For DEFAULT1 to DEFAULT7 the theme's RGB is kept and alpha becomes 30*i+15 (45 up to 225),
// overwriting file values. DEFAULT8 is the theme as given. DEFAULT9 to DEFAULT15 are opaque, with
// each channel scaled by (255-30*(i-8))/255 and truncated. For example, DEFAULT15 from 200,100,50
// gives 200*45/255=35, then 17 and 8.
TEST_F(ColorTest, PaletteFromThemeColor) {
    WriteFile(m_res.Library("value\\color.xml"),
              "<C><C Id=\"ID_COLOR_TEXT\">1,1,1</C><C Id=\"ID_COLOR_WHITE\">250,250,250</C>"
              "<C Id=\"ID_COLOR_DEFAULT3\">7,7,7</C></C>");
    CColorManager* colors = CColorManager::GetInstance();
    colors->ApplyThemeColor(Color(200, 100, 50));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT1"), Color(45, 200, 100, 50));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT3"), Color(105, 200, 100, 50));  // file value overwritten
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT7"), Color(225, 200, 100, 50));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT8"), Color(255, 200, 100, 50));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT9"), Color(255, 176, 88, 44));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT15"), Color(255, 35, 17, 8));
    EXPECT_EQ(Get(L"ID_COLOR_CAPTION"), Color(250, 250, 250));  // dark base

    // A fully transparent white still counts as light, so the caption takes ID_COLOR_TEXT, and
    // DEFAULT8 keeps alpha 0.
    colors->ApplyThemeColor(Color(0, 255, 255, 255));
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(Get(L"ID_COLOR_DEFAULT" + std::to_wstring(i)), Color(BYTE(30 * i + 15), 255, 255, 255)) << i;
    }
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT8"), Color(0, 255, 255, 255));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT9"), Color(255, 225, 225, 225));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT15"), Color(255, 45, 45, 45));
    EXPECT_EQ(Get(L"ID_COLOR_CAPTION"), Color(1, 1, 1));  // light base

    // The theme's alpha of 128 is replaced in DEFAULT2 (75). DEFAULT12 scales by 135/255, so 128
    // becomes 67.
    colors->ApplyThemeColor(Color(128, 0, 128, 255));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT2"), Color(75, 0, 128, 255));
    EXPECT_EQ(Get(L"ID_COLOR_DEFAULT12"), Color(255, 0, 67, 135));
}

// Lightness ignores alpha and needs more than 128. A single bright channel, as in 200,100,50, is
// not enough.
TEST(LightColor, ThresholdIsAbove128) {
    EXPECT_TRUE(UI::CVelourUIHelper::IsLightColor(Color(255, 255, 255)));
    EXPECT_FALSE(UI::CVelourUIHelper::IsLightColor(Color(128, 128, 128)));
    EXPECT_TRUE(UI::CVelourUIHelper::IsLightColor(Color(0, 129, 129, 129)));
    EXPECT_FALSE(UI::CVelourUIHelper::IsLightColor(Color(200, 100, 50)));
}

}  // namespace
