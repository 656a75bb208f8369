// Where an installed client writes: its settings, its icons and the user's
// own velours under the user's data folder, nothing among the installed files.
#include "app/flow/ClientFolders.h"
#include "services/settings/Globals.h"
#include "pelmora_test_support.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class ClientFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) home_ = h;
        if (const char* x = std::getenv("XDG_DATA_HOME")) xdg_ = x;
        ::setenv("HOME", temp.Path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        ::setenv("HOME", home_.c_str(), 1);
        if (!xdg_.empty()) ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
        g_strConfigDbPath.clear();
        g_strDataDir.clear();
        // What the client's start set for the program: the next test's own.
        UI::VelourUI::SetModuleName(L"");
        UI::CResourceManager::SetUserImageFolder(L"");
        UI::CVelourManager::ReleaseInstance();
    }
    pelmora_test::TempFolder temp;
    std::string home_;
    std::string xdg_;
};

}  // namespace

TEST_F(ClientFoldersTest, AnInstalledClientKeepsSettingsIconsAndUserVeloursInTheUsersDataFolder) {
    const std::string installed = "/usr/lib/pelmora/";
    const bool existedBefore = fs::exists(installed);
    const std::string data = temp.Path() + "/.local/share/Pelmora/";
    EXPECT_EQ(UseClientFolders(Wide(installed)), Wide(data));
    EXPECT_EQ(g_strConfigDbPath, Wide(data + "config/config.db"));
    EXPECT_TRUE(fs::is_directory(data + "config"));
    // The velours the user makes or unpacks, and their list.
    UI::CVelourManager* velours = UI::CVelourManager::GetInstance();
    EXPECT_EQ(velours->GetUserVelourDir(), Wide(data));
    velours->SaveUserVelours();
    EXPECT_TRUE(fs::exists(data + "MyVelour.xml"));
    EXPECT_EQ(fs::exists(installed), existedBefore);
    if (existedBefore) {
        EXPECT_FALSE(fs::exists(installed + "MyVelour.xml"));
    }
}

// A build tree keeps all of it beside the program, as before.
TEST_F(ClientFoldersTest, ABuildTreeKeepsItsDataBesideTheProgram) {
    const std::string program = temp.File("tree") + "/";
    fs::create_directories(program);
    EXPECT_EQ(UseClientFolders(Wide(program)), Wide(program));
    EXPECT_EQ(g_strConfigDbPath, Wide(program + "config/config.db"));
    EXPECT_EQ(UI::CVelourManager::GetInstance()->GetUserVelourDir(), Wide(program));
}
