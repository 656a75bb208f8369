// The facade's own values: instance, application and module names, the
// application object's resource type and the version constants.
#include <gtest/gtest.h>

#include "facade_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace {

using facade_test::FacadeTest;
using UI::VelourUI;

// Application object whose resource type is fixed at construction. The tests below show that
// building one registers it with CVelourUIHelper and destroying it unregisters it. InitInstance
// fails and Run does nothing, so it only serves GetResType.
class TypedApplication : public UI::CVelourApplication {
public:
    explicit TypedApplication(UI::ResType type) : m_type(type) {}
    BOOL InitInstance() override { return FALSE; }
    UI::ResType GetResType() override { return m_type; }
    void Run(const std::wstring&, int) override {}

private:
    UI::ResType m_type;
};

TEST_F(FacadeTest, InstanceHandleIsWhatWasSetLast) {
    int a = 0;
    int b = 0;
    // The handles are addresses of two locals cast to HINSTANCE. The test only compares them, so
    // any two distinct pointers will do.
    VelourUI::SetDllInstance(reinterpret_cast<HINSTANCE>(&a));
    EXPECT_EQ(VelourUI::GetInstance(), reinterpret_cast<HINSTANCE>(&a));
    VelourUI::SetDllInstance(reinterpret_cast<HINSTANCE>(&b));
    EXPECT_EQ(VelourUI::GetInstance(), reinterpret_cast<HINSTANCE>(&b));
}

TEST_F(FacadeTest, NoMainWindowUntilOneIsSet) {
    EXPECT_EQ(VelourUI::GetMainWnd(), nullptr);
    EXPECT_FALSE(VelourUI::GetMainHWND());
}

TEST_F(FacadeTest, AppNameIsLookedUpOnceAndKept) {
    // Strings writes one string table per language. The first lookup answers the zh-CN text, so
    // that table is in force until the language is switched below.
    Strings("zh-CN", "<S Id=\"IDS_APP_NAME\">Velour Chinese</S>");
    Strings("en-US", "<S Id=\"IDS_APP_NAME\">Velour English</S>");
    EXPECT_EQ(VelourUI::GetAppName(), L"Velour Chinese");

    // A language change does not change the stored name...
    UI::CConfigManager::GetInstance()->SetAppConfig(L"StringLanguage", std::wstring(L"en-US"));
    // Releasing the string manager makes the next lookup reload under the new StringLanguage
    // setting. GetString then sees English, while GetAppName still returns the Chinese name it
    // stored.
    UI::CStringManager::ReleaseInstance();
    EXPECT_EQ(VelourUI::GetString(L"IDS_APP_NAME"), L"Velour English");
    EXPECT_EQ(VelourUI::GetAppName(), L"Velour Chinese");

    // ...until another is stored; an empty one makes the next call look again.
    VelourUI::ChangeAppName(L"Mine");
    EXPECT_EQ(VelourUI::GetAppName(), L"Mine");
    VelourUI::ChangeAppName(L"");
    // The empty name cleared the stored one, so this lookup runs again under en-US.
    EXPECT_EQ(VelourUI::GetAppName(), L"Velour English");
}

// With no string table written, the lookup falls back to the id, and that id is returned as the
// name.
TEST_F(FacadeTest, AppNameWithoutStringTableIsTheId) { EXPECT_EQ(VelourUI::GetAppName(), L"IDS_APP_NAME"); }

TEST_F(FacadeTest, ModuleNameDefaultsToTheExecutableTitle) {
    // The default is the test executable's title, so this expectation depends on the binary's
    // name.
    EXPECT_EQ(VelourUI::GetModuleName(), L"test_velourui_facade");
    VelourUI::SetModuleName(L"Tool");
    EXPECT_EQ(VelourUI::GetModuleName(), L"Tool");
    // The application's resource side follows the module name.
    EXPECT_EQ(UI::CResourceManager::GetModuleName(), L"Tool");
    // An empty name restores the default rather than storing an empty module name.
    VelourUI::SetModuleName(L"");
    EXPECT_EQ(VelourUI::GetModuleName(), L"test_velourui_facade");
}

TEST_F(FacadeTest, ResTypeComesFromTheApplicationObject) {
    // Before any application object exists the helper has none, and GetResType falls back to
    // ResTypeFile.
    EXPECT_EQ(UI::CVelourUIHelper::GetApplication(), nullptr);
    EXPECT_EQ(VelourUI::GetResType(), UI::ResTypeFile);
    {
        TypedApplication first(UI::ResTypeFilePackage);
        EXPECT_EQ(UI::CVelourUIHelper::GetApplication(), &first);
        EXPECT_EQ(VelourUI::GetResType(), UI::ResTypeFilePackage);
        {
            // A later application object replaces the earlier one.
            TypedApplication second(UI::ResTypeRcPackage);
            EXPECT_EQ(UI::CVelourUIHelper::GetApplication(), &second);
            EXPECT_EQ(VelourUI::GetResType(), UI::ResTypeRcPackage);
        }
        // A destroyed application object is not left registered.
        EXPECT_EQ(UI::CVelourUIHelper::GetApplication(), nullptr);
    }
    // With every application object gone, the fallback ResTypeFile is reported again.
    EXPECT_EQ(VelourUI::GetResType(), UI::ResTypeFile);
}

TEST_F(FacadeTest, VersionConstantsIgnoreTheConfiguration) {
    // The system configuration is given its own Version and VersionDate, but the expected answers
    // are the built-in constants, not 9 or x.
    SysConfig("<Version>9</Version><VersionDate>x</VersionDate>");
    EXPECT_EQ(VelourUI::GetVersion(), L"3.0.3721");
    EXPECT_EQ(VelourUI::GetVersionDate(), L"2017-11-13");
}

TEST_F(FacadeTest, ModulePathEndsWithASeparator) {
    const std::wstring path = VelourUI::GetCurModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), L'/');
    // Two calls must give different paths, so each call makes a fresh temporary path rather than
    // naming a fixed folder.
    EXPECT_NE(VelourUI::GetTempPathW(), VelourUI::GetTempPathW());
}

}  // namespace
