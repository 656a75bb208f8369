/*
 * Exercises the helper's path and file functions: splitting paths, program and temporary paths,
 * existence checks with wildcards, sizes, directory creation, unique names, copying and URL
 * launching. FilesTest gives each test a fresh GUID-named folder under Root() and removes it
 * afterwards, while PathTest cases need no disk. URL launches are observed through
 * LaunchedAddresses, which may lag behind the call, so WaitForLaunch polls it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "plat/shell.h"
#include "plat/text.h"
#include "system_fixture.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CVelourUIHelper;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = Root() / ("files-" + plat::WideToUtf8(CVelourUIHelper::CreateGuidString()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    std::wstring Path(const std::string& name) const { return (m_folder / name).wstring(); }
    fs::path m_folder;
};

TEST(PathTest, SplittingAcceptsBothSeparators) {
    struct Case {
        const wchar_t *path, *name, *title, *ext, *dir;
    } cases[] = {
        {L"a/b\\c.txt", L"c.txt", L"c", L"txt", L"a/b"},
        {L"c.txt", L"c.txt", L"c", L"txt", L""},
        {L"/home/u/archive.tar.gz", L"archive.tar.gz", L"archive.tar", L"gz", L"/home/u"},
        {L"/home/u/README", L"README", L"README", L"", L"/home/u"},
        // A dot in a folder name is no extension.
        {L"C:\\a.b\\readme", L"readme", L"readme", L"", L"C:\\a.b"},
        {L"/x.y/z", L"z", L"z", L"", L"/x.y"},
        {L"/folder/", L"", L"", L"", L"/folder"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVelourUIHelper::GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(CVelourUIHelper::GetFileTitle(c.path), c.title) << c.path;
        EXPECT_EQ(CVelourUIHelper::GetFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(CVelourUIHelper::GetFileDirectory(c.path), c.dir) << c.path;
    }
}

// The module path's directory plus / equals the current module path, so the latter ends in a
// separator.
TEST(PathTest, ProgramPaths) {
    const std::wstring exe = CVelourUIHelper::GetModuleFileName();
    EXPECT_EQ(CVelourUIHelper::GetFileName(exe), L"test_velourui_system");
    EXPECT_EQ(CVelourUIHelper::GetCurModulePath(), CVelourUIHelper::GetFileDirectory(exe) + L"/");
}

// Two calls give different names in one folder, which is the user temp folder without its trailing
// slash. Each name is 32 characters long with no extension.
TEST(PathTest, TemporaryPathsAreFreshNamesInThePrivateFolder) {
    const std::wstring a = CVelourUIHelper::GetTempPathW();
    const std::wstring b = CVelourUIHelper::GetTempPathW();
    EXPECT_NE(a, b);
    EXPECT_EQ(CVelourUIHelper::GetFileDirectory(a), CVelourUIHelper::GetFileDirectory(b));
    EXPECT_EQ(CVelourUIHelper::GetFileDirectory(a) + L"/", plat::GetUserTempFolder());
    EXPECT_EQ(CVelourUIHelper::GetFileName(a).size(), 32u);
    EXPECT_EQ(CVelourUIHelper::GetFileExt(a), L"");
    // Under TMPDIR, yet not a name anyone could foresee.
    EXPECT_EQ(plat::WideToUtf8(a).rfind((Root() / "tmp").string() + "/velour-", 0), 0u);
}

TEST(PathTest, BrowserHostFolderIsInTheUsersCacheNotTheSharedTemp) {
    EXPECT_EQ(CVelourUIHelper::GetBrowserHostTempDir(), (Root() / "cache" / "test_velourui_system").wstring());
}

// FindFile reports through folder whether the match is a directory, and both it and IsFileExist
// accept * and ? patterns. GetFileSize gives 0 for a missing path and for a folder.
// CreateDirectory builds every missing level and succeeds if the folder already exists. It fails
// where a file occupies the path or a parent.
TEST_F(FilesTest, SizesExistenceAndFolders) {
    WriteBytes(m_folder / "five.bin", "12345");
    BOOL folder = TRUE;
    EXPECT_TRUE(CVelourUIHelper::FindFile(Path("five.bin"), folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(CVelourUIHelper::FindFile(m_folder.wstring(), folder));
    EXPECT_TRUE(folder);
    EXPECT_FALSE(CVelourUIHelper::IsFileExist(Path("missing")));
    EXPECT_TRUE(CVelourUIHelper::IsFileExist(Path("*.bin")));
    EXPECT_TRUE(CVelourUIHelper::IsFileExist(Path("fiv?.bin")));
    EXPECT_FALSE(CVelourUIHelper::IsFileExist(Path("*.png")));
    fs::create_directories(m_folder / "dir.d");
    EXPECT_TRUE(CVelourUIHelper::FindFile(Path("*.d"), folder));
    EXPECT_TRUE(folder);
    EXPECT_EQ(CVelourUIHelper::GetFileSize(Path("five.bin")), 5u);
    EXPECT_EQ(CVelourUIHelper::GetFileSize(Path("missing")), 0u);
    EXPECT_EQ(CVelourUIHelper::GetFileSize(m_folder.wstring()), 0u);

    EXPECT_TRUE(CVelourUIHelper::CreateDirectory(Path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(m_folder / "a/b/c"));
    EXPECT_TRUE(CVelourUIHelper::CreateDirectory(Path("a/b")));  // already there
    EXPECT_FALSE(CVelourUIHelper::CreateDirectory(Path("five.bin")));
    EXPECT_FALSE(CVelourUIHelper::CreateDirectory(Path("five.bin/sub")));
}

TEST_F(FilesTest, SizesPastFourGigabytesAreWhole) {
    const fs::path big = m_folder / "sparse.bin";
    WriteBytes(big, "");
    // 5 << 30 is 5 GiB; adding 7 gives 5368709127 bytes, beyond 32 bits, so a cut-off size would
    // show.
    ASSERT_EQ(::truncate(big.c_str(), (int64_t{5} << 30) + 7), 0);  // sparse: takes no room
    EXPECT_EQ(CVelourUIHelper::GetFileSize(big.wstring()), (uint64_t{5} << 30) + 7);
}

// An absent path is returned unchanged. Otherwise a bracketed counter goes before the extension
// and rises past every taken name: with photo.png and photo(1).png present, the result is
// photo(2).png.
TEST_F(FilesTest, UniqueNamesCountUpBesideTheFile) {
    std::wstring path = Path("photo.png");
    EXPECT_TRUE(CVelourUIHelper::MakeUniqueFileName(path));
    EXPECT_EQ(path, Path("photo.png")) << "nothing there: unchanged";
    WriteBytes(m_folder / "photo.png", "x");
    WriteBytes(m_folder / "photo(1).png", "x");
    EXPECT_TRUE(CVelourUIHelper::MakeUniqueFileName(path));
    EXPECT_EQ(path, Path("photo(2).png"));

    // No extension: no trailing dot.
    WriteBytes(m_folder / "notes", "x");
    std::wstring bare = Path("notes");
    EXPECT_TRUE(CVelourUIHelper::MakeUniqueFileName(bare));
    EXPECT_EQ(bare, Path("notes(1)"));

    // A dotted folder stays the folder.
    fs::create_directories(m_folder / "a.b");
    WriteBytes(m_folder / "a.b/readme", "x");
    std::wstring dotted = Path("a.b/readme");
    EXPECT_TRUE(CVelourUIHelper::MakeUniqueFileName(dotted));
    EXPECT_EQ(dotted, Path("a.b/readme(1)"));
}

// Without replace, an existing target is left alone. A new target is created either way, and a
// missing source creates nothing.
TEST_F(FilesTest, CopyReplacesOnlyWhenAsked) {
    WriteBytes(m_folder / "src", "new");
    WriteBytes(m_folder / "dst", "old");
    CVelourUIHelper::CopyFile(Path("src"), Path("dst"), FALSE);
    EXPECT_EQ(ReadBytes(m_folder / "dst"), "old");
    CVelourUIHelper::CopyFile(Path("src"), Path("dst"), TRUE);
    EXPECT_EQ(ReadBytes(m_folder / "dst"), "new");
    CVelourUIHelper::CopyFile(Path("src"), Path("fresh"), FALSE);
    EXPECT_EQ(ReadBytes(m_folder / "fresh"), "new");
    CVelourUIHelper::CopyFile(Path("missing"), Path("other"), TRUE);
    EXPECT_FALSE(fs::exists(m_folder / "other"));
}

// Polls up to 200 times at 50 ms, about ten seconds, for the address to appear among the launched
// ones.
bool WaitForLaunch(const std::string& address) {
    for (int i = 0; i < 200; ++i) {
        for (const std::string& line : LaunchedAddresses())
            if (line == address) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Here an http or https scheme, in either case, followed by // and a host is launched. File paths,
// other schemes, a bare scheme, a host without a scheme and a single slash are all refused.
TEST(OpenUrlTest, OnlyWebAndMailAddressesAreOpened) {
    EXPECT_TRUE(CVelourUIHelper::OpenURL(L"https://example.com/a?b=c"));
    EXPECT_TRUE(WaitForLaunch("https://example.com/a?b=c"));
    EXPECT_TRUE(CVelourUIHelper::OpenURL(L"HTTP://example.com/"));
    EXPECT_TRUE(WaitForLaunch("HTTP://example.com/"));

    const wchar_t* refused[] = {
        L"file:///etc/passwd", L"/usr/bin/xterm", L"javascript:alert(1)", L"x-velour-test:hello",
        L"smb://host/share",   L"ftp://example.com/", L"https:",           L"mailto:",
        L"",                   L"example.com",        L"http:/example.com",
    };
    for (const wchar_t* address : refused) EXPECT_FALSE(CVelourUIHelper::OpenURL(address)) << address;
    // After the refused calls, nothing beyond the two accepted addresses may have been launched.
    for (const std::string& line : LaunchedAddresses())
        EXPECT_TRUE(line == "https://example.com/a?b=c" || line == "HTTP://example.com/") << line;
}

}  // namespace
}  // namespace velour_test
