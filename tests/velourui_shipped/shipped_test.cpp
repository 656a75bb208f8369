// The library's own resources and the default velour, as they ship.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/image.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ColorManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourManager.h"

namespace {

using UI::CResourceManager;
using velour_test::TempFolder;
using velour_test::W;

const std::string kSource = VELOUR_SOURCE_DIR;

class ShippedTest : public ::testing::Test {
protected:
    ShippedTest() {
        // The library's side from the source tree; no application side.
        std::filesystem::create_directories(m_tmp / "res");
        std::filesystem::create_directory_symlink(kSource + "/res/VelourUI", m_tmp / "res/VelourUI");
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        UI::CColorManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CImageManager::ReleaseInstance();
    }
    ~ShippedTest() override {
        UI::CColorManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CImageManager::ReleaseInstance();
        UI::CVelourManager::ReleaseInstance();
        UI::CVelourManager::SetVelourRoot(L"");
        CResourceManager::SetResType(UI::ResTypeFile);
        CResourceManager::SetResourceFolder(L"");
    }
    TempFolder m_tmp;
};

TEST_F(ShippedTest, ValueFilesDefineTheBasicIds) {
    UI::CColorManager* colors = UI::CColorManager::GetInstance();
    const plat::Color red(255, 0, 0);
    for (const wchar_t* id : {L"ID_COLOR_TEXT", L"ID_COLOR_WHITE", L"ID_COLOR_TEXT_LIGHT", L"ID_COLOR_LINE",
                              L"ID_COLOR_BKG", L"ID_COLOR_HYPERLINK"}) {
        EXPECT_FALSE(colors->GetColor(id) == red) << plat::WideToUtf8(id);
    }
    EXPECT_EQ(colors->GetColor(L"ID_COLOR_WHITE"), plat::Color(255, 255, 255));

    UI::CFontManager* fonts = UI::CFontManager::GetInstance();
    EXPECT_FALSE(fonts->GetFontFamily().empty());
    EXPECT_EQ(fonts->GetLogFont(L"ID_FONT_NORMAL").lfHeight, -12);
    EXPECT_GT(fonts->GetLogFont(L"ID_FONT_BOLD").lfWeight, fonts->GetLogFont(L"ID_FONT_NORMAL").lfWeight);

    plat::Image* error = CResourceManager::GetInstance()->GetImage(L"Error.png");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetLastStatus(), plat::Status::Ok);
    EXPECT_EQ(UI::CImageManager::GetInstance()->GetImageSize(L"Error.png"), UI::CSize(48, 48));
}

TEST_F(ShippedTest, PackedResourcesReadTheSame) {
    const std::wstring color = CResourceManager::GetInstance()->GetText(L"value\\color.xml", TRUE);
    const std::wstring font = CResourceManager::GetInstance()->GetText(L"value\\font.xml", TRUE);
    ASSERT_FALSE(color.empty());
    std::filesystem::create_directories(m_tmp / "pkg");
    const std::string command = std::string(VELOUR_BINARY_DIR) + "/bin/velour_pack '" + kSource +
                                "/res/VelourUI' '" + (m_tmp / "pkg/VelourUI.res") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CResourceManager::SetResourceFolder(W(m_tmp / "pkg"));
    CResourceManager::SetResType(UI::ResTypeFilePackage);
    EXPECT_EQ(CResourceManager::GetInstance()->GetText(L"value\\color.xml", TRUE), color);
    EXPECT_EQ(CResourceManager::GetInstance()->GetText(L"value\\font.xml", TRUE), font);
    ASSERT_NE(CResourceManager::GetInstance()->GetImage(L"Error.png"), nullptr);
    EXPECT_EQ(CResourceManager::GetInstance()->GetImage(L"Error.png")->GetWidth(), 48);
}

TEST_F(ShippedTest, DefaultVelourHasItsPictures) {
    // The velour folder is named after the program; this one is the test's.
    const std::string module = plat::WideToUtf8(CResourceManager::GetModuleName());
    std::filesystem::create_directories(m_tmp / "velour");
    std::filesystem::create_directory_symlink(kSource + "/velour/Pelmora", m_tmp / ("velour/" + module));
    UI::CVelourManager::SetVelourRoot(W(m_tmp / "velour"));
    UI::CVelourManager* velours = UI::CVelourManager::GetInstance();
    const UI::CVelour velour = velours->FindVelour(L"default");
    ASSERT_EQ(velour.Name, L"default");
    const std::wstring folder = velours->GetVelourFolder(L"default");
    for (const wchar_t* file : {L"theme.png", L"thumb.png"}) {
        EXPECT_EQ(plat::Image::FromFile(folder + file)->GetLastStatus(), plat::Status::Ok) << plat::WideToUtf8(file);
    }
    velours->SwitchVelour(L"default", FALSE);
    ASSERT_NE(velours->GetThemeImage(), nullptr);
    EXPECT_FALSE(velours->GetThemeImage()->GetPixel(10, 10) == velour.Color);  // the picture, not plain colour
}

}  // namespace
