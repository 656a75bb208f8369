/*
 * Checks the velour manager in five areas: finding a velour by name or colour, building the
 * full-screen theme image from a velour's picture and colour, window and white-background opacity,
 * and the user's own velour list. The fixture redirects the resource tree and the velour root to a
 * temporary folder and resets the headless monitors. It drops the monitor, velour, colour and
 * config singletons before and after each test. Tests write the built-in list with List, switch
 * velours, and read theme-image pixels through At. A switch also updates the colour manager's
 * palette.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image_fixture.h"
#include "plat/image.h"
#include "plat/text.h"
#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/MonitorManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourManager.h"

namespace {

using plat::Color;
using UI::CConfigManager;
using UI::CResourceManager;
using UI::CVelour;
using UI::CVelourManager;
using velour_test::Bands;
using velour_test::Png;
using velour_test::ReadFile;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

// The theme colour is opaque blue and the picture opaque red, so every pixel shows which of the
// two it came from.
const Color kTheme(255, 0, 0, 200);
const Color kPicture(255, 200, 0, 0);

class VelourTest : public ::testing::Test {
protected:
    // Both folders are set before Reset, so managers created later look only in the temporary
    // tree.
    VelourTest() : m_res(m_tmp, Module()) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        CVelourManager::SetVelourRoot(W(m_tmp / "velour"));
        plat::headless::ResetMonitors();
        Reset();
    }
    ~VelourTest() override {
        Reset();
        CVelourManager::SetVelourRoot(L"");
        CResourceManager::SetResourceFolder(L"");
        plat::headless::ResetMonitors();
    }
    static void Reset() {
        UI::CMonitorManager::ReleaseInstance();
        CVelourManager::ReleaseInstance();
        UI::CColorManager::ReleaseInstance();
        delete CConfigManager::GetInstance();
    }
    static std::string Module() { return plat::WideToUtf8(CResourceManager::GetModuleName()); }
    // Built-in velours live in a folder named after the module under the velour root, and each
    // velour's picture is <name>/theme.png inside it.
    std::string VelourDir() const { return m_tmp / ("velour/" + Module()); }
    void List(const std::string& entries) {
        WriteFile(VelourDir() + "/velour.xml", "<Velours>" + entries + "</Velours>");
    }
    static CVelourManager* Velours() { return CVelourManager::GetInstance(); }
    // This reads the current theme image, which stays null until a velour has been switched to.
    static Color At(int32_t x, int32_t y) { return Velours()->GetThemeImage()->GetPixel(x, y); }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

// With reset monitors the theme image is 1920 by 1080 whatever the picture size. The picture sits
// at the top left and fades over its last 256 columns and rows into the theme colour. The rest of
// the image is plain theme colour.
TEST_F(VelourTest, ThemePictureWithFades) {
    List("<V Name=\"default\" Start=\"0,0\" Color=\"255,0,0,200\"/>");
    WriteFile(VelourDir() + "/default/theme.png", Png(1000, 600, kPicture));
    Velours()->SwitchVelour(L"default", FALSE);
    const plat::Image* theme = Velours()->GetThemeImage();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->GetWidth(), 1920);
    EXPECT_EQ(theme->GetHeight(), 1080);
    EXPECT_EQ(Velours()->GetThemeColor(), kTheme);
    EXPECT_EQ(At(100, 100), kPicture);
    EXPECT_EQ(At(743, 100), kPicture);  // the fade starts at 1000 - 256
    EXPECT_EQ(At(100, 343), kPicture);  // and at 600 - 256
    // 872 is 744+128, half way through the horizontal fade. Red 200 half covered gives R near 100,
    // and the theme's blue 200 at half strength gives B near 50.
    const Color mid = At(872, 100);
    // Half way: transparent black to the theme colour, interpolated without
    // premultiplying, over the picture.
    EXPECT_NEAR(mid.GetR(), 100, 8);
    EXPECT_NEAR(mid.GetB(), 50, 8);
    EXPECT_EQ(At(1000, 100), kTheme);
    EXPECT_EQ(At(1500, 1000), kTheme);
    EXPECT_EQ(At(100, 600), kTheme);
    // The palette follows the theme colour.
    EXPECT_EQ(UI::CColorManager::GetInstance()->GetColor(L"ID_COLOR_DEFAULT8"), kTheme);
}

// A 256-pixel fade from each edge would start at 144 and 44 in a 400 by 300 picture. Here the fade
// begins at the middle instead, 200 and 150.
TEST_F(VelourTest, SmallPictureFadesFromItsMiddle) {
    List("<V Name=\"small\" Color=\"255,0,0,200\"/>");
    WriteFile(VelourDir() + "/small/theme.png", Png(400, 300, kPicture));
    Velours()->SwitchVelour(L"small", FALSE);
    EXPECT_EQ(At(199, 10), kPicture);
    EXPECT_NE(At(230, 10), kPicture);
    EXPECT_EQ(At(10, 149), kPicture);
    EXPECT_NE(At(10, 180), kPicture);
}

// Start 100,50 moves that picture point to 0,0. The picture area then ends 100 pixels short of the
// right edge and 50 short of the bottom, leaving bands of plain theme colour from 1820 and 1030.
TEST_F(VelourTest, StartPointShiftsThePicture) {
    List("<V Name=\"shifted\" Start=\"100,50\" Color=\"255,0,0,200\"/>");
    std::unique_ptr<plat::Image> picture(Bands(2000, 1200, {100, 2000}, {Color(0, 255, 0), kPicture}));
    std::vector<uint8_t> bytes;
    // The picture is saved as PNG bytes so that it reaches the manager as a file, like the other
    // pictures.
    ASSERT_EQ(picture->SaveToMemory(plat::ImageFormat::Png, &bytes), plat::Status::Ok);
    WriteFile(VelourDir() + "/shifted/theme.png", std::string(bytes.begin(), bytes.end()));
    Velours()->SwitchVelour(L"shifted", FALSE);
    EXPECT_EQ(At(0, 0), kPicture);        // picture point (100, 50)
    EXPECT_NEAR(At(1819, 500).GetB(), 200, 2);  // the end of the fade, then the band on the right
    EXPECT_EQ(At(1820, 500), kTheme);
    EXPECT_EQ(At(500, 1030), kTheme);    // the band at the bottom
}

// The width and height are each the largest over all monitors, taken separately: 2560 from the
// first monitor and 1200 from the second.
TEST_F(VelourTest, PictureHasTheLargestMonitorsSize) {
    plat::headless::SetMonitors({{RECT{0, 0, 2560, 900}, RECT{0, 0, 2560, 860}},
                                 {RECT{2560, 0, 4160, 1200}, RECT{2560, 0, 4160, 1200}}});
    List("<V Name=\"default\" Color=\"255,0,0,200\"/>");
    // An unknown name still switches. The name is stored as given, and the colour comes from the
    // "default" entry.
    Velours()->SwitchVelour(L"no such velour", TRUE);
    ASSERT_NE(Velours()->GetThemeImage(), nullptr);
    EXPECT_EQ(Velours()->GetThemeImage()->GetWidth(), 2560);
    EXPECT_EQ(Velours()->GetThemeImage()->GetHeight(), 1200);
    EXPECT_EQ(At(10, 10), kTheme);  // no picture: plain colour
    EXPECT_EQ(Velours()->GetCurVelour(), L"no such velour");
}

// After quick switches, the last velour decides both picture and colour. Velour b has no picture,
// so the plain green image carries the stored opacity of 160.
TEST_F(VelourTest, QuickSwitchesEndAtTheLastVelourAndItsOpacity) {
    const Color kOther(255, 0, 120, 0);
    List("<V Name=\"a\" Color=\"255,0,0,200\"/><V Name=\"b\" Color=\"255,0,120,0\"/>");
    WriteFile(VelourDir() + "/a/theme.png", Png(300, 200, kPicture));
    // The opacity stored before the switch fades the new picture.
    CConfigManager::GetInstance()->SetAppConfig(L"WindowAlpha", uint32_t{160});
    Velours()->SwitchVelour(L"a", FALSE);
    Velours()->SwitchVelour(L"b", FALSE);
    EXPECT_EQ(Velours()->GetThemeColor(), kOther);
    EXPECT_NEAR(At(5, 5).GetA(), 160, 1);
    EXPECT_NEAR(At(5, 5).GetG(), 120, 1);
    // An opacity set while the picture is still being made applies to it.
    Velours()->SwitchVelour(L"a", FALSE);
    Velours()->SetWindowAlpha(255);
    EXPECT_EQ(At(5, 5), kPicture);
    EXPECT_EQ(At(600, 5), kTheme);
    EXPECT_EQ(UI::CColorManager::GetInstance()->GetColor(L"ID_COLOR_DEFAULT8"), kTheme);
    // Forgotten while a picture is being made.
    Velours()->SwitchVelour(L"b", FALSE);
    CVelourManager::ReleaseInstance();
    EXPECT_EQ(Velours()->GetThemeImage(), nullptr);  // a new instance, not yet switched
}

// Built-in entries win over the user's, so "same" keeps 4,5,6. Four numbers, spaces allowed, give
// a nameless velour of that colour. Three numbers, like any other unknown name, fall back to the
// "default" entry.
TEST_F(VelourTest, FindingVelours) {
    List("<V Name=\"default\" Color=\"255,1,2,3\"/><V Name=\"same\" Color=\"255,4,5,6\"/>");
    WriteFile(m_tmp / "user/MyVelour.xml",
              "<SelfDefineVelour><Velour Name=\"same\" Color=\"255,7,8,9\"/>"
              "<Velour Name=\"mine\" Start=\"3,4\" Color=\"10,20,30\"/></SelfDefineVelour>");
    Velours()->LoadUserVelours(W(m_tmp / "user/"));
    EXPECT_EQ(Velours()->FindVelour(L"same").Color, Color(4, 5, 6));  // built-in first
    const CVelour mine = Velours()->FindVelour(L"mine");
    EXPECT_EQ(mine.Start, UI::CPoint(3, 4));
    const CVelour plain = Velours()->FindVelour(L"255, 247, 247, 247");
    EXPECT_EQ(plain.Name, L"");
    EXPECT_EQ(plain.Color, Color(247, 247, 247));
    EXPECT_EQ(Velours()->FindVelour(L"255,0,0").Color, Color(1, 2, 3));
    EXPECT_EQ(Velours()->FindVelour(L"nothing").Name, L"default");
    // Switched to the current velour, "default" when none is stored.
    EXPECT_EQ(Velours()->GetThemeColor(), Color(1, 2, 3));
}

// Without a "default" entry the fallback is a nameless black velour, and switching to "default"
// still completes with a black image.
TEST_F(VelourTest, NoDefaultVelourStillEnds) {
    List("<V Name=\"other\" Color=\"255,4,5,6\"/>");
    const CVelour found = Velours()->FindVelour(L"nothing");
    EXPECT_EQ(found.Name, L"");
    EXPECT_EQ(found.Color, Color(0, 0, 0));
    Velours()->SwitchVelour(L"default", FALSE);
    EXPECT_EQ(At(0, 0), Color(0, 0, 0));
}

// Names that climb out with ".." or a backslash must not load the theme.png files placed just
// outside the module's velour folder and beside the user folder.
TEST_F(VelourTest, NamesStayInTheirFolders) {
    WriteFile(m_tmp / "velour/escape/theme.png", Png(50, 50, kPicture));
    WriteFile(m_tmp / "user/theme.png", Png(50, 50, kPicture));
    const std::string climb = "../escape";
    List("<V Name=\"" + climb + "\" Color=\"255,0,0,200\"/><V Name=\"..\" Color=\"255,0,0,200\"/>");
    WriteFile(m_tmp / "user/MyVelour.xml", "<S/>");
    Velours()->LoadUserVelours(W(m_tmp / "user"));
    for (const std::wstring& name : {W(climb), std::wstring(L".."), std::wstring(L"..\\escape")}) {
        Velours()->SwitchVelour(name, FALSE);
        EXPECT_NE(At(5, 5), kPicture) << plat::WideToUtf8(name);
    }
    // A climbing name gets no folder. A 32-character name maps into the user folder, and any other
    // name into the module's velour folder, both with a trailing slash.
    EXPECT_EQ(Velours()->GetVelourFolder(L"../escape"), L"");
    // 32 characters: a user velour, in the user folder.
    const std::wstring id = L"0123456789abcdef0123456789abcdef";
    EXPECT_EQ(Velours()->GetVelourFolder(id), W(m_tmp / "user/") + id + L"/");
    EXPECT_EQ(Velours()->GetVelourFolder(L"named"), W(VelourDir() + "/named/"));
}

// The 32-character rule also holds for a built-in entry, whose picture is read from
// user/<id>/theme.png.
TEST_F(VelourTest, BuiltInNameOf32CharactersLivesInTheUserFolder) {
    const std::string id = "abcdefabcdefabcdefabcdefabcdefab";
    List("<V Name=\"" + id + "\" Color=\"255,0,0,200\"/>");
    WriteFile(m_tmp / ("user/" + id + "/theme.png"), Png(50, 50, kPicture));
    WriteFile(m_tmp / "user/MyVelour.xml", "<S/>");
    Velours()->LoadUserVelours(W(m_tmp / "user"));
    Velours()->SwitchVelour(W(id), FALSE);
    EXPECT_EQ(At(5, 5), kPicture);
}

// The stored WindowAlpha reads back as 255 minus it, so 100 gives 155. A stored 300 gives 255
// rather than a negative value.
TEST_F(VelourTest, WindowOpacity) {
    List("<V Name=\"default\" Color=\"255,0,0,200\"/>");
    CConfigManager* config = CConfigManager::GetInstance();
    EXPECT_EQ(Velours()->GetWindowAlpha(), 255);
    Velours()->SwitchVelour(L"default", FALSE);
    plat::Image* theme = Velours()->GetThemeImage();
    EXPECT_EQ(At(0, 0).GetA(), 255);
    config->SetAppConfig(L"WindowAlpha", uint32_t{100});
    EXPECT_EQ(Velours()->GetWindowAlpha(), 155);
    config->SetAppConfig(L"WindowAlpha", uint32_t{300});
    EXPECT_EQ(Velours()->GetWindowAlpha(), 255);
    // A lower opacity makes a new image with alpha 128 and the colour channels unchanged. Going
    // back to 255 returns the very same image object as before.
    Velours()->SetWindowAlpha(128);
    EXPECT_NE(Velours()->GetThemeImage(), theme);
    EXPECT_NEAR(At(0, 0).GetA(), 128, 1);
    EXPECT_NEAR(At(0, 0).GetB(), 200, 1);
    Velours()->SetWindowAlpha(255);
    EXPECT_EQ(Velours()->GetThemeImage(), theme);
    EXPECT_FALSE(Velours()->IsOpenAreo());
}

// The setter's value reads back directly, but a stored value above 255 reads as 255.
TEST_F(VelourTest, WhiteBackgroundAlpha) {
    EXPECT_EQ(Velours()->GetWhiteBkgAlpha(), 255);
    Velours()->SetWhiteBkgAlpha(90);
    EXPECT_EQ(Velours()->GetWhiteBkgAlpha(), 90);
    CConfigManager::GetInstance()->SetAppConfig(L"WhiteBkgAlpha", uint32_t{999});
    EXPECT_EQ(Velours()->GetWhiteBkgAlpha(), 255);

    // After a reset, FullTransparentVelour false in the application config makes the
    // white-background alpha 0, whatever is stored.
    Reset();
    WriteFile(m_res.Application("value\\config.xml"), "<Config><FullTransparentVelour>false</FullTransparentVelour></Config>");
    CConfigManager::GetInstance()->SetAppConfig(L"WhiteBkgAlpha", uint32_t{90});
    EXPECT_EQ(Velours()->GetWhiteBkgAlpha(), 0);
}

// Adding a name already in the list returns FALSE and leaves the file as it was. A successful
// change rewrites MyVelour.xml as UTF-8 with a byte-order mark under a SelfDefineVelour root.
// Start and the four-part colour survive a reload.
TEST_F(VelourTest, UserVelourList) {
    WriteFile(m_tmp / "user/MyVelour.xml", "<S><V Name=\"a\" Color=\"1,2,3\"/></S>");
    Velours()->LoadUserVelours(W(m_tmp / "user"));
    CVelour b;
    b.Name = L"b";
    b.Start = UI::CPoint(5, 6);
    b.Color = Color(7, 8, 9, 10);
    CVelour again;
    again.Name = L"a";
    EXPECT_FALSE(Velours()->AddUserVelour(again, TRUE));
    EXPECT_EQ(ReadFile(m_tmp / "user/MyVelour.xml"), "<S><V Name=\"a\" Color=\"1,2,3\"/></S>");  // not saved
    EXPECT_TRUE(Velours()->AddUserVelour(b, TRUE));
    Velours()->RemoveUserVelour(L"a", TRUE);
    ASSERT_EQ(Velours()->GetUserVelours().size(), 1u);

    const std::string saved = ReadFile(m_tmp / "user/MyVelour.xml");
    EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(saved.find("<SelfDefineVelour>"), std::string::npos);
    Reset();
    Velours()->LoadUserVelours(W(m_tmp / "user"));
    ASSERT_EQ(Velours()->GetUserVelours().size(), 1u);
    const CVelour read = Velours()->GetUserVelours()[0];
    EXPECT_EQ(read.Name, L"b");
    EXPECT_EQ(read.Start, UI::CPoint(5, 6));
    EXPECT_EQ(read.Color, Color(7, 8, 9, 10));
}

// Before LoadUserVelours supplies a folder, adding succeeds in memory but no MyVelour.xml appears
// in the working directory.
TEST_F(VelourTest, NothingIsSavedBeforeTheUserFolderIsKnown) {
    CVelour v;
    v.Name = L"x";
    EXPECT_TRUE(Velours()->AddUserVelour(v, TRUE));
    EXPECT_FALSE(std::filesystem::exists("MyVelour.xml"));
}

}  // namespace
