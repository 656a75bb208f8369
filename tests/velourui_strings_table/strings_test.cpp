/*
 * Tests how the string manager builds its id-to-text table from string.xml files under a library
 * and an application resource folder, for the base language zh-CN and for a configured
 * StringLanguage. The fixture points the resource manager at a temporary res folder. It also
 * resets the config and string-manager instances before and after each test, so that no language
 * or table carries over. Tests write their tables first and only then call Get. The manager reads
 * the files when its instance is first used and keeps them until ReleaseInstance.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"

namespace {

using UI::CConfigManager;
using UI::CResourceManager;
using UI::CStringManager;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

std::string Table(const std::string& entries) { return "<Strings>" + entries + "</Strings>"; }

class StringTableTest : public ::testing::Test {
protected:
    // m_tmp is declared before m_res, so the temporary folder exists by the time the resource
    // folders are built inside it.
    StringTableTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        delete CConfigManager::GetInstance();
        CStringManager::ReleaseInstance();
    }
    ~StringTableTest() override {
        CStringManager::ReleaseInstance();
        delete CConfigManager::GetInstance();
        CResourceManager::SetResourceFolder(L"");
    }
    void Library(const std::string& language, const std::string& entries) {
        WriteFile(m_res.Library("string\\" + language + "\\string.xml"), Table(entries));
    }
    void Application(const std::string& language, const std::string& entries) {
        WriteFile(m_res.Application("string\\" + language + "\\string.xml"), Table(entries));
    }
    static void SetLanguage(const std::wstring& language) {
        CConfigManager::GetInstance()->SetAppConfig(L"StringLanguage", language);
    }
    static std::wstring Get(const std::wstring& id) { return CStringManager::GetInstance()->GetString(id); }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

TEST_F(StringTableTest, MissingIdComesBack) {
    Library("zh-CN", "<S Id=\"IDS_A\">a</S>");
    // An id with no entry comes back as the id itself.
    EXPECT_EQ(Get(L"IDS_NOT_THERE"), L"IDS_NOT_THERE");
    EXPECT_EQ(Get(L"IDS_A"), L"a");
}

TEST_F(StringTableTest, EscapesAndEntries) {
    Library("zh-CN",
            "<S Id=\"N\">a\\nb</S>"
            "<S Id=\"BN\">a\\\\nb</S>"
            "<S Id=\"RT\">\\r\\t|\\x</S>"
            "<S Id=\"U\">\xE4\xB8\xAD\xF0\x9F\x98\x80</S>"
            "<S>no id</S>"
            "<S Id=\"DUP\">first</S><S Id=\"DUP\">second</S>"
            "<Other Id=\"ANY\">element names do not matter</Other>");
    // The escapes \n, \r and \t become control characters, while an unknown one such as \x is kept
    // as written.
    EXPECT_EQ(Get(L"N"), L"a\nb");
    // A doubled backslash is not an escape of its own: the second backslash and the n still form a
    // newline, leaving one backslash before it.
    EXPECT_EQ(Get(L"BN"), L"a\\\nb");
    EXPECT_EQ(Get(L"RT"), L"\r\t|\\x");
    EXPECT_EQ(Get(L"U"), L"\u4E2D\U0001F600");
    // An element without an Id is stored under the empty id.
    EXPECT_EQ(Get(L""), L"no id");
    // When an id repeats, the later entry wins, and any element name is read, not only S.
    EXPECT_EQ(Get(L"DUP"), L"second");
    EXPECT_EQ(Get(L"ANY"), L"element names do not matter");
}

TEST_F(StringTableTest, ApplicationSideOverLibrarySide) {
    Library("zh-CN", "<S Id=\"IDS_OK\">library</S><S Id=\"IDS_LIB\">only library</S>");
    Application("zh-CN", "<S Id=\"IDS_OK\">application</S>");
    EXPECT_EQ(Get(L"IDS_OK"), L"application");
    EXPECT_EQ(Get(L"IDS_LIB"), L"only library");
}

// Lookup order is: the configured language's application side, then its library side, then the
// base language's application side, then its library side.
TEST_F(StringTableTest, ConfiguredLanguageOverBaseLanguage) {
    Library("zh-CN", "<S Id=\"IDS_X\">x zh</S><S Id=\"IDS_Y\">y zh</S><S Id=\"IDS_Z\">z zh lib</S>");
    Application("zh-CN", "<S Id=\"IDS_Z\">z zh app</S><S Id=\"IDS_W\">w zh app</S>");
    Library("en-US", "<S Id=\"IDS_Y\">y en</S><S Id=\"IDS_W\">w en lib</S>");
    Application("en-US", "<S Id=\"IDS_Y\">y en app</S>");
    SetLanguage(L"en-US");
    EXPECT_EQ(Get(L"IDS_X"), L"x zh");          // the language file lacks it
    EXPECT_EQ(Get(L"IDS_Y"), L"y en app");      // application side of the language
    EXPECT_EQ(Get(L"IDS_Z"), L"z zh app");
    EXPECT_EQ(Get(L"IDS_W"), L"w en lib");      // any side of the language beats the base
}

TEST_F(StringTableTest, LanguageIsReadOnceUntilReleased) {
    Library("zh-CN", "<S Id=\"IDS_X\">zh</S>");
    Library("en-US", "<S Id=\"IDS_X\">en</S>");
    EXPECT_EQ(Get(L"IDS_X"), L"zh");
    SetLanguage(L"en-US");
    EXPECT_EQ(Get(L"IDS_X"), L"zh");
    CStringManager::ReleaseInstance();
    EXPECT_EQ(Get(L"IDS_X"), L"en");
}

TEST_F(StringTableTest, BadFilesAndLanguagesContributeNothing) {
    Library("zh-CN", "<S Id=\"IDS_X\">library</S>");
    // The unclosed element makes the application file unreadable, so it adds nothing and the
    // library text stays.
    WriteFile(m_res.Application("string\\zh-CN\\string.xml"), "<Strings><S Id=\"IDS_X\">broken</Strings>");
    // A language that names a path out of the folder reads nothing.
    WriteFile(m_tmp / "res/string.xml", Table("<S Id=\"IDS_X\">outside</S>"));
    SetLanguage(L"..\\..");
    EXPECT_EQ(Get(L"IDS_X"), L"library");
}

}  // namespace

// For the base language, each side reads its zh-CN table if it has one and otherwise its zh-Hans
// table; each side is decided on its own.
TEST_F(StringTableTest, TheBaseLanguageReadsTheSimplifiedTableWhereASideHasNoZhCnTable) {
    Library("zh-Hans", "<S Id=\"IDS_LIB\">lib hans</S><S Id=\"IDS_BOTH\">lib hans</S>");
    Application("zh-CN", "<S Id=\"IDS_BOTH\">app cn</S>");
    Application("zh-Hans", "<S Id=\"IDS_BOTH\">app hans</S><S Id=\"IDS_APP\">app hans</S>");
    EXPECT_EQ(Get(L"IDS_LIB"), L"lib hans");   // the library side has only zh-Hans
    EXPECT_EQ(Get(L"IDS_BOTH"), L"app cn");    // a zh-CN table, where there is one, wins
    // The application side has a zh-CN table, so its zh-Hans table is not read and IDS_APP is
    // missing.
    EXPECT_EQ(Get(L"IDS_APP"), L"IDS_APP");    // and is then the whole of that side
    // A configured language is read as named.
    Library("en", "<S Id=\"IDS_LIB\">lib en</S>");
    SetLanguage(L"en");
    // Release is needed after setting the language, so that the next Get reads the en tables.
    CStringManager::ReleaseInstance();
    EXPECT_EQ(Get(L"IDS_LIB"), L"lib en");
}
