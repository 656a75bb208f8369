/*
 * Tests the folder store of the resource manager. Each side's text comes from its own folder under
 * the resource root and is decoded as UTF-8. Ids that would reach outside that folder, or that
 * name something other than a regular file, read as empty. It also checks that image sizes
 * reported before decoding match the decoded images, and where the resource root defaults to. The
 * fixture points the shared manager at a temporary res folder and resets it afterwards.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "image_fixture.h"
#include "plat/image.h"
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
    // m_tmp is declared before m_res, so it is built first and can be passed in.
    ResourceTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
    }
    // An empty folder returns the manager to its default, which DefaultsToResBesideTheExecutable
    // relies on.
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
    // Library text is UTF-8, so the three bytes E4 B8 AD come back as the single character U+4E2D.
    EXPECT_EQ(Text(L"value\\color.xml", TRUE), L"library \u4E2D");
    EXPECT_EQ(Text(L"value\\color.xml", FALSE), L"application");
    EXPECT_EQ(Text(L"layout\\sub\\Main.xml", FALSE), L"main");
    // Forward slashes separate folders just as backslashes do.
    EXPECT_EQ(Text(L"layout/sub/Main.xml", FALSE), L"main");
    // The layout exists only on the application side.
    EXPECT_EQ(Text(L"layout\\sub\\Main.xml", TRUE), L"");
    EXPECT_EQ(Text(L"value\\missing.xml", FALSE), L"");
}

TEST_F(ResourceTest, DecodesLikeUtf8Text) {
    WriteFile(m_res.Application("bom.xml"), "\xEF\xBB\xBFx");
    WriteFile(m_res.Application("nul.xml"), std::string("A\0B", 3));
    WriteFile(m_res.Application("bad.xml"), "a\xFF" "b");
    // The byte order mark is kept as U+FEFF, text stops at the first NUL, and the invalid byte FF
    // becomes one U+FFFD.
    EXPECT_EQ(Text(L"bom.xml", FALSE), L"\uFEFFx");
    EXPECT_EQ(Text(L"nul.xml", FALSE), L"A");
    EXPECT_EQ(Text(L"bad.xml", FALSE), L"a\uFFFDb");
}

TEST_F(ResourceTest, IdsCannotLeaveTheirFolder) {
    WriteFile(m_tmp / "res/secret.txt", "secret");
    WriteFile(m_tmp / "outside.txt", "outside");
    WriteFile(m_res.Application("ok.txt"), "ok");
    const std::wstring abs = W(m_tmp / "outside.txt");
    // Each id climbs out with .., is absolute, starts with a separator or a dot, has an empty or
    // trailing part, or hides a NUL before .png. All must read empty on both sides even though
    // ok.txt exists.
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
    // Opening a FIFO that has no writer for reading would wait, so the store must see that it is
    // not a regular file and never wait on it.
    ASSERT_EQ(::mkfifo(m_res.Application("fifo.xml").c_str(), 0600), 0);  // must not block
    EXPECT_EQ(Text(L"folder.xml", FALSE), L"");
    EXPECT_EQ(Text(L"fifo.xml", FALSE), L"");
}

TEST_F(ResourceTest, MissingLibraryFolderEmptiesOnlyThatSide) {
    // With the library folder gone, the application side still reads normally.
    std::filesystem::remove_all(m_tmp / "res/VelourUI");
    WriteFile(m_res.Application("a.txt"), "app");
    EXPECT_EQ(Text(L"a.txt", TRUE), L"");
    EXPECT_EQ(Text(L"a.txt", FALSE), L"app");
}

TEST_F(ResourceTest, ImageSizesAreThoseOfTheDecodedImages) {
    // A blank 9 by 6 picture encoded as JPEG in memory adds a third format beside PNG and GIF.
    plat::Image photo(9, 6);
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(photo.SaveToMemory(plat::ImageFormat::Jpeg, &jpeg), plat::Status::Ok);
    const std::string png = velour_test::Png(12, 7, plat::Color(9, 8, 7));
    WriteFile(m_res.Application("image\\a.png"), png);
    WriteFile(m_res.Library("image\\b.gif"), velour_test::Gif(3, {5, 5, 5}, 20, 11));
    WriteFile(m_res.Application("image\\c.jpg"), std::string(jpeg.begin(), jpeg.end()));
    WriteFile(m_res.Application("image\\garbage.png"), std::string(200, 'x'));
    WriteFile(m_res.Application("image\\cut.png"), png.substr(0, png.size() - 5));
    WriteFile(m_res.Library("image\\both.png"), velour_test::Png(3, 3, plat::Color(1, 1, 1)));
    WriteFile(m_res.Application("image\\both.png"), velour_test::Png(5, 4, plat::Color(1, 1, 1)));
    std::filesystem::create_directories(m_res.Application("image\\folder.png"));
    WriteFile(m_tmp / "user/u.png", velour_test::Png(6, 2, plat::Color(1, 1, 1)));
    // u.png exists only in the user image folder, so its 6 by 2 size shows that this folder is
    // searched too.
    CResourceManager::SetUserImageFolder(W(m_tmp / "user"));
    // Each name's expected size. Files that fail to decode, folders and missing names all report 0
    // by 0, and both.png takes the application's 5 by 4.
    struct Case {
        const wchar_t* name;
        int32_t width, height;
    } cases[] = {
        {L"a.png", 12, 7}, {L"b.gif", 20, 11}, {L"c.jpg", 9, 6},   {L"garbage.png", 0, 0}, {L"cut.png", 0, 0},
        {L"both.png", 5, 4}, {L"folder.png", 0, 0}, {L"u.png", 6, 2}, {L"missing.png", 0, 0},
    };
    CResourceManager* resources = CResourceManager::GetInstance();
    for (const Case& c : cases) {
        // w and h start at -1, so a call that leaves them untouched fails the check.
        int32_t w = -1, h = -1;
        resources->GetImageSize(c.name, w, h);
        EXPECT_EQ(w, c.width) << plat::WideToUtf8(c.name);
        EXPECT_EQ(h, c.height) << plat::WideToUtf8(c.name);
        // The picture drawn later has the size given before it was decoded.
        const plat::Image* image = resources->GetImage(c.name);
        EXPECT_EQ(image ? image->GetWidth() : 0, c.width) << plat::WideToUtf8(c.name);
        EXPECT_EQ(image ? image->GetHeight() : 0, c.height) << plat::WideToUtf8(c.name);
        // Asked again after decoding, the size must not change.
        resources->GetImageSize(c.name, w, h);
        EXPECT_EQ(w, c.width) << plat::WideToUtf8(c.name);
    }
    // Clears the user folder so that later tests do not find u.png.
    CResourceManager::SetUserImageFolder(L"");
}

TEST(ResourceFolder, DefaultsToResBesideTheExecutable) {
    CResourceManager::SetResourceFolder(L"");
    // The expected root is the executable's own folder, read from /proc/self/exe, with res/
    // appended.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string expected = exe.substr(0, exe.rfind('/') + 1) + "res/";
    EXPECT_EQ(plat::WideToUtf8(CResourceManager::GetResourceFolder()), expected);
    // The module name is the test executable's file name.
    EXPECT_EQ(CResourceManager::GetModuleName(), L"test_velourui_resources");
}

}  // namespace
