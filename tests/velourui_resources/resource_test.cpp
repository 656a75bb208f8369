#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ResourceManager.h"

namespace {

using UI::CResourceManager;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

class ResourceTest : public ::testing::Test {
protected:
    ResourceTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
    }
    ~ResourceTest() override { CResourceManager::SetResourceFolder(L""); }

    static std::wstring Text(const std::wstring& id, BOOL library) {
        return CResourceManager::GetInstance()->GetText(id, library);
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

TEST_F(ResourceTest, ReadsEachSideFromItsFolder) {
    WriteFile(m_res.Library("value\\color.xml"), "library \xE4\xB8\xAD");
    WriteFile(m_res.Application("value\\color.xml"), "application");
    WriteFile(m_res.Application("layout\\sub\\Main.xml"), "main");
    EXPECT_EQ(Text(L"value\\color.xml", TRUE), L"library \u4E2D");
    EXPECT_EQ(Text(L"value\\color.xml", FALSE), L"application");
    EXPECT_EQ(Text(L"layout\\sub\\Main.xml", FALSE), L"main");
    EXPECT_EQ(Text(L"layout/sub/Main.xml", FALSE), L"main");
    EXPECT_EQ(Text(L"layout\\sub\\Main.xml", TRUE), L"");
    EXPECT_EQ(Text(L"value\\missing.xml", FALSE), L"");
}

TEST_F(ResourceTest, DecodesLikeUtf8Text) {
    WriteFile(m_res.Application("bom.xml"), "\xEF\xBB\xBFx");
    WriteFile(m_res.Application("nul.xml"), std::string("A\0B", 3));
    WriteFile(m_res.Application("bad.xml"), "a\xFF" "b");
    EXPECT_EQ(Text(L"bom.xml", FALSE), L"\uFEFFx");
    EXPECT_EQ(Text(L"nul.xml", FALSE), L"A");
    EXPECT_EQ(Text(L"bad.xml", FALSE), L"a\uFFFDb");
}

TEST_F(ResourceTest, IdsCannotLeaveTheirFolder) {
    WriteFile(m_tmp / "res/secret.txt", "secret");
    WriteFile(m_tmp / "outside.txt", "outside");
    WriteFile(m_res.Application("ok.txt"), "ok");
    const std::wstring abs = W(m_tmp / "outside.txt");
    const std::wstring ids[] = {
        L"..\\secret.txt", L"../secret.txt", L"value\\..\\..\\secret.txt", L"..\\..\\outside.txt",
        abs, L"\\ok.txt", L"/ok.txt", L".\\ok.txt", L"value\\\\ok.txt", L"ok.txt\\", L"",
        std::wstring(L"ok.txt\0.png", 11),
    };
    for (const std::wstring& id : ids) {
        EXPECT_EQ(Text(id, FALSE), L"") << plat::WideToUtf8(id);
        EXPECT_EQ(Text(id, TRUE), L"") << plat::WideToUtf8(id);
    }
    EXPECT_EQ(Text(L"ok.txt", FALSE), L"ok");
}

TEST_F(ResourceTest, NonRegularFilesReadEmpty) {
    std::filesystem::create_directories(m_res.Application("folder.xml"));
    ASSERT_EQ(::mkfifo(m_res.Application("fifo.xml").c_str(), 0600), 0);  // must not block
    EXPECT_EQ(Text(L"folder.xml", FALSE), L"");
    EXPECT_EQ(Text(L"fifo.xml", FALSE), L"");
}

TEST_F(ResourceTest, MissingLibraryFolderEmptiesOnlyThatSide) {
    std::filesystem::remove_all(m_tmp / "res/VelourUI");
    WriteFile(m_res.Application("a.txt"), "app");
    EXPECT_EQ(Text(L"a.txt", TRUE), L"");
    EXPECT_EQ(Text(L"a.txt", FALSE), L"app");
}

TEST(ResourceFolder, DefaultsToResBesideTheExecutable) {
    CResourceManager::SetResourceFolder(L"");
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string expected = exe.substr(0, exe.rfind('/') + 1) + "res/";
    EXPECT_EQ(plat::WideToUtf8(CResourceManager::GetResourceFolder()), expected);
    EXPECT_EQ(CResourceManager::GetModuleName(), L"test_velourui_resources");
}

}  // namespace
