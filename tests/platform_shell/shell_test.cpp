// The desktop layer on the headless backend: dialog providers, filter
// patterns, launching handlers, icons, special and temporary folders.
#include <fnmatch.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plat/shell.h"
#include "plat/shell_scripted.h"
#include "plat/text.h"
#include "shell/shell_internal.h"

namespace fs = std::filesystem;

namespace {

// Every test runs with its own home, XDG folders and TMPDIR; a handler for
// the "x-velour-test" scheme that leaves a folder behind when started.
class ShellEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Children of death tests start afresh, with no GIO or GTK state.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
        // std::string; on success root holds the name of the folder it created.
        std::string pattern = (fs::temp_directory_path() / "velour-shell-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // create_directories also makes the parent share, which the search path set below points
        // at.
        for (const char* d : {"tmp", "home", "config", "cache", "share/applications"}) fs::create_directories(root / d);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        // With XDG_DATA_HOME unset, the Data special folder falls back to $HOME/.local/share,
        // which SpecialFoldersFollowTheXdgSettings expects.
        unsetenv("XDG_DATA_HOME");
        // The test's share folder is searched first, so its .desktop entry is found; /usr/share
        // stays on the path after it.
        setenv("XDG_DATA_DIRS", ((root / "share").string() + ":/usr/share").c_str(), 1);
        // Only the download folder is named, so Downloads resolves to home/Fetched once $HOME is
        // expanded, and Music comes back empty.
        std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
        // Exec appends %u to a path prefix, so launching x-velour-test:hello runs mkdir on
        // root/launched-x-velour-test:hello, the folder the Launch test waits for; NoDisplay keeps
        // the entry out of menus.
        std::ofstream(root / "share/applications/velour-test-opener.desktop")
            << "[Desktop Entry]\nType=Application\nName=Velour test opener\nNoDisplay=true\n"
            << "Exec=mkdir " << (root / "launched-").string() << "%u\n"
            << "MimeType=x-scheme-handler/x-velour-test;\n";
        // Makes the entry above the default handler for the x-velour-test scheme.
        std::ofstream(root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/x-velour-test=velour-test-opener.desktop\n";
    }
    // Uses the error_code overload so a failed removal cannot throw during shutdown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};
// Kept as a pointer so tests can reach root; gtest owns the environment once it is added.
ShellEnvironment* const g_env =
    static_cast<ShellEnvironment*>(testing::AddGlobalTestEnvironment(new ShellEnvironment()));

// ---------------------------------------------------------------------------
// Dialogs

TEST(Dialogs, WithoutADisplayEveryDialogIsCancelled) {
    // No provider is installed and there is no display, so the default provider cancels each kind
    // of dialog.
    plat::DialogProvider& p = plat::GetDialogProvider();
    EXPECT_EQ(p.OpenFiles({}), std::nullopt);
    EXPECT_EQ(p.BrowseFolder({}), std::nullopt);
    EXPECT_EQ(p.ChooseColor({}), std::nullopt);
    EXPECT_FALSE(p.SaveFile({}).has_value());
}

// Each pushed answer is used once, in order, and every request is recorded even when no answer is
// left.
TEST(Dialogs, AnInstalledProviderAnswersUntilRemoved) {
    plat::ScriptedDialogProvider scripted;
    scripted.openAnswers.push_back([](const plat::OpenFileDialogRequest& r) {
        return std::vector<std::wstring>{L"/a/" + r.title};
    });
    scripted.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return COLORREF(0x00123456); });
    plat::SetDialogProvider(&scripted);

    plat::OpenFileDialogRequest open;
    open.owner = HWND(5);
    open.title = L"pick";
    open.filters = {{L"Images", L"*.png"}};
    open.multiple = true;
    EXPECT_EQ(plat::GetDialogProvider().OpenFiles(open), (std::vector<std::wstring>{L"/a/pick"}));
    // The only open answer was used by the call above, so this one is cancelled, yet it is still
    // recorded: openRequests has two entries.
    EXPECT_EQ(plat::GetDialogProvider().OpenFiles(open), std::nullopt) << "no answer left: cancelled";
    EXPECT_EQ(plat::GetDialogProvider().ChooseColor({}), COLORREF(0x00123456));
    ASSERT_EQ(scripted.openRequests.size(), 2u);
    EXPECT_EQ(scripted.openRequests[0].owner, HWND(5));
    EXPECT_EQ(scripted.openRequests[0].filters[0].pattern, L"*.png");
    EXPECT_TRUE(scripted.openRequests[0].multiple);

    // Passing nullptr removes the scripted provider and the default one answers again.
    plat::SetDialogProvider(nullptr);
    EXPECT_NE(&plat::GetDialogProvider(), &scripted);
}

TEST(Dialogs, ScriptedSaveRunsTheFilterHookLikeAUser) {
    plat::SaveFileDialogRequest r;
    r.folder = L"/docs";
    r.fileName = L"picture.png";
    r.filters = {{L"png", L"*.png"}, {L"bmp", L"*.bmp"}, {L"jpg", L"*.jpg"}};
    std::vector<std::pair<size_t, std::wstring>> calls;
    // Keeps the stem before the last dot and adds the extension of the chosen filter, e.g. (1,
    // "picture.png") gives "picture.bmp".
    r.onFilterChange = [&](size_t filter, const std::wstring& name) {
        calls.emplace_back(filter, name);
        static const wchar_t* ext[] = {L"png", L"bmp", L"jpg"};
        return name.substr(0, name.rfind(L'.')) + L"." + ext[filter];
    };
    // Switching to filter 1 and then 2 calls the hook with the name current at each step:
    // picture.png becomes picture.bmp, then picture.jpg, joined to the folder.
    plat::SaveFileDialogResult got = plat::ScriptedDialogProvider::UserSaves(r, {1, 2});
    EXPECT_EQ(got.path, L"/docs/picture.jpg");
    EXPECT_EQ(got.filter, 2u);
    EXPECT_EQ(calls, (std::vector<std::pair<size_t, std::wstring>>{{1, L"picture.png"}, {2, L"picture.bmp"}}));
    // A typed name with no filter switch is joined to the folder as it is, and the filter stays at
    // index 0.
    got = plat::ScriptedDialogProvider::UserSaves(r, {}, L"typed");
    EXPECT_EQ(got.path, L"/docs/typed");
    EXPECT_EQ(got.filter, 0u);
}

// Each ASCII letter becomes a bracket of both cases, while ? and digits stay. "*.*" becomes "*",
// blanks around items are trimmed, empty items give no glob, and a non-ASCII letter is left in
// UTF-8 without a bracket.
TEST(Dialogs, FilterPatternsMatchWithoutRegardToCase) {
    struct Case {
        const wchar_t* pattern;
        std::vector<std::string> globs;
    } cases[] = {
        {L"*.Jpg;*.png", {"*.[jJ][pP][gG]", "*.[pP][nN][gG]"}},
        {L"*.*", {"*"}},
        {L" *.gif ; ", {"*.[gG][iI][fF]"}},
        {L"", {}},
        {L"data?.7z", {"[dD][aA][tT][aA]?.7[zZ]"}},
        {L"*.\u00e9t\u00e9", {"*.\xC3\xA9[tT]\xC3\xA9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::shell::FilterGlobs(c.pattern), c.globs) << plat::WideToUtf8(c.pattern);

    // What the file chooser's matching makes of them.
    const auto globs = plat::shell::FilterGlobs(L"*.bmp;*.jpg;*.jpeg");
    // fnmatch with flags 0 is case-sensitive, so only the brackets make IMG_01.JPG match.
    auto matches = [&](const char* name) {
        for (const std::string& g : globs)
            if (fnmatch(g.c_str(), name, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(matches("IMG_01.JPG"));
    EXPECT_TRUE(matches("scan.Bmp"));
    EXPECT_FALSE(matches("notes.txt"));
    // A bare "jpg" has no "." before it, so none of the "*." globs match it.
    EXPECT_FALSE(matches("jpg"));
    EXPECT_EQ(fnmatch(plat::shell::FilterGlobs(L"*.*")[0].c_str(), "README", 0), 0) << "every file, even without a dot";
}

// Programs have no extension here: a filter names them by content type.
TEST(Dialogs, FilterItemsWithASlashAreContentTypes) {
    // Items holding a slash go to the content-type list and not to the globs; the spaces around
    // them are trimmed and the trailing empty item is dropped.
    const wchar_t* pattern = L"*.desktop; application/x-executable ;text/x-python;";
    EXPECT_EQ(plat::shell::FilterGlobs(pattern), std::vector<std::string>{"*.[dD][eE][sS][kK][tT][oO][pP]"});
    EXPECT_EQ(plat::shell::FilterContentTypes(pattern),
              (std::vector<std::string>{"application/x-executable", "text/x-python"}));
    EXPECT_TRUE(plat::shell::FilterContentTypes(L"*.png;*.*").empty());
}

// ---------------------------------------------------------------------------
// Launching

bool WaitFor(const fs::path& p) {
    // The handler runs apart from the test, so its folder may appear after the launch call
    // returns; this polls up to 200 times at 50 ms, about 10 s.
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Launch, StartsTheDesktopsHandlerAndSaysWhenThereIsNone) {
    EXPECT_TRUE(plat::LaunchDefaultForUri(L"x-velour-test:hello"));
    EXPECT_TRUE(WaitFor(g_env->root / "launched-x-velour-test:hello"));

    EXPECT_FALSE(plat::LaunchDefaultForUri(L"x-velour-nobody-handles-this:hello"));
    EXPECT_FALSE(plat::LaunchDefaultForUri(L"no scheme at all"));
    EXPECT_FALSE(plat::LaunchDefaultForUri(L""));
    // The length 17 keeps the NUL after "a" and the "b" after it; such a URI must be refused.
    EXPECT_FALSE(plat::LaunchDefaultForUri(std::wstring(L"x-velour-test:a\0b", 17)));
    EXPECT_FALSE(plat::LaunchDefaultForFile(L"/nowhere/at/all.txt"));
    EXPECT_FALSE(plat::LaunchDefaultForFile(L"relative.txt"));
}

// ---------------------------------------------------------------------------
// Folders

TEST(Folders, SpecialFoldersFollowTheXdgSettings) {
    const fs::path home = g_env->root / "home";
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Home), home.wstring());
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Config), (g_env->root / "config").wstring());
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Cache), (g_env->root / "cache").wstring());
    // The Data folder follows from the unset XDG_DATA_HOME in SetUp.
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Data), (home / ".local/share").wstring());
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Downloads), (home / "Fetched").wstring());
    // Music is not named in user-dirs.dirs, so no folder is given for it.
    EXPECT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Music), L"") << "not named by the user's settings";
}

mode_t ModeOf(const std::wstring& path) {
    struct stat st {};
    // lstat does not follow a symlink; a failed call returns 0, which fails both the S_ISDIR and
    // the mode checks.
    if (lstat(plat::WideToUtf8(path).c_str(), &st) != 0) return 0;
    return st.st_mode;
}

TEST(Folders, TemporaryFilesArePrivateAndUnforeseeable) {
    const std::wstring folder = plat::GetUserTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_EQ(plat::GetUserTempFolder(), folder) << "one folder per process";
    const std::wstring tmpdir = (g_env->root / "tmp").wstring() + L"/";
    EXPECT_EQ(folder.compare(0, tmpdir.size(), tmpdir), 0) << "under TMPDIR";
    // A folder name still holding the literal XXXXXX template would mean nothing random was
    // chosen.
    EXPECT_NE(folder, tmpdir + L"velour-XXXXXX/");
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_EQ(ModeOf(folder) & 0777, 0700u);

    const std::wstring a = plat::CreateTempFile(L".png");
    const std::wstring b = plat::CreateTempFile(L".png");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::wstring& f : {a, b}) {
        EXPECT_EQ(f.compare(0, folder.size(), folder), 0);
        EXPECT_EQ(f.substr(f.size() - 4), L".png");
        EXPECT_TRUE(S_ISREG(ModeOf(f)));
        EXPECT_EQ(ModeOf(f) & 0777, 0600u);
    }
    const std::wstring sub = plat::CreateTempFolder();
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sub.compare(0, folder.size(), folder), 0);
    EXPECT_EQ(ModeOf(sub) & 0777, 0700u);
    // A suffix holding a slash and ".." would leave the temp folder, so it yields an empty path.
    EXPECT_EQ(plat::CreateTempFile(L"/../escape"), L"");
}

// ---------------------------------------------------------------------------
// Icons

struct Px {
    // Fields follow the byte order in memory that PixelAt reads: blue, green, red, alpha.
    uint8_t b, g, r, a;
};
Px PixelAt(HBITMAP bmp, int x, int y) {
    BITMAP bm;
    GetObject(bmp, sizeof bm, &bm);
    // Assumes 32 bits per pixel in bmBits, with rows bmWidthBytes apart; e.g. (8,8) in a 16-pixel
    // bitmap of 64-byte rows starts at byte 8*64+8*4 = 544.
    const uint8_t* p = static_cast<const uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4;
    return {p[0], p[1], p[2], p[3]};
}
bool HasVisiblePixels(HBITMAP bmp) {
    BITMAP bm;
    GetObject(bmp, sizeof bm, &bm);
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x)
            if (PixelAt(bmp, x, y).a > 200) return true;
    return false;
}

TEST(Icons, NamesComeFromTheFileOrItsType) {
    auto has = [](const std::vector<std::wstring>& names, const wchar_t* want) {
        return std::find(names.begin(), names.end(), want) != names.end();
    };
    // The /nowhere paths do not exist, so the names come from the type guessed from the extension.
    EXPECT_TRUE(has(plat::GetFileIconNames(L"/nowhere/notes.txt"), L"text-x-generic"));
    EXPECT_TRUE(has(plat::GetFileIconNames(L"/nowhere/photo.png"), L"image-x-generic"));
    const fs::path folder = g_env->root / "home/Folder";
    fs::create_directories(folder);
    EXPECT_TRUE(has(plat::GetFileIconNames(folder.wstring()), L"folder"));
    // The path with .txt does not exist, so it is typed by its name and gets no folder icon.
    EXPECT_FALSE(has(plat::GetFileIconNames(folder.wstring() + L".txt"), L"folder"));
}

TEST(Icons, EveryRequestGetsAnImageOfTheSizeAsked) {
    const std::wstring folder = (g_env->root / "home").wstring();
    for (int32_t size : {16, 32}) {
        for (HBITMAP icon : {plat::GetFileIcon(L"/nowhere/notes.txt", size), plat::GetFileIcon(folder, size),
                             plat::GetFileTypeIcon(L"txt", size), plat::GetFileTypeIcon(L".png", size),
                             plat::GetFileTypeIcon(L"", size), plat::GetFileTypeIcon(L"../../etc/passwd", size)}) {
            ASSERT_NE(icon, nullptr);
            BITMAP bm;
            ASSERT_EQ(GetObject(icon, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
            EXPECT_EQ(bm.bmWidth, size);
            EXPECT_EQ(bm.bmHeight, size);
            EXPECT_TRUE(HasVisiblePixels(icon));
            // Each returned bitmap belongs to the caller and is deleted here.
            DeleteObject(icon);
        }
    }
    // Sizes 0 and 257 are refused with nullptr rather than an empty or huge bitmap.
    EXPECT_EQ(plat::GetFileIcon(L"/a.txt", 0), nullptr);
    EXPECT_EQ(plat::GetFileTypeIcon(L"txt", 257), nullptr);
}

// Writes a one-colour PNG or ICO file.
void WriteImage(const fs::path& path, const char* type, int size, uint32_t rgba) {
    fs::create_directories(path.parent_path());
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    // gdk_pixbuf_fill takes the colour as 0xRRGGBBAA, so 0x0000FFFF is opaque blue and 0xFF0000FF
    // opaque red.
    gdk_pixbuf_fill(pb, rgba);
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), type, nullptr, nullptr));
    g_object_unref(pb);
}

TEST(Icons, AnIconFileIsItsOwnIcon) {
    const fs::path ico = g_env->root / "home/blue.ico";
    // The file is 16 pixels; asking for 32 must still give its blue at the centre, fully opaque.
    WriteImage(ico, "ico", 16, 0x0000FFFF);
    for (int32_t size : {16, 32}) {
        HBITMAP icon = plat::GetFileIcon(ico.wstring(), size);
        ASSERT_NE(icon, nullptr);
        const Px c = PixelAt(icon, size / 2, size / 2);
        EXPECT_EQ(c.b, 255);
        EXPECT_EQ(c.r, 0);
        EXPECT_EQ(c.a, 255);
        DeleteObject(icon);
    }
}

TEST(Icons, TheIconThemeIsAskedByName) {
    // A theme of our own comes first on the search path; it stands in under
    // the names a default theme may have.
    auto child = [&] {
            const fs::path icons = g_env->root / "data-home/icons";
            for (const char* theme : {"Adwaita", "hicolor"}) {
                fs::create_directories(icons / theme);
                std::ofstream(icons / theme / "index.theme")
                    << "[Icon Theme]\nName=" << theme << "\nDirectories=velour/mimetypes\n\n"
                    << "[velour/mimetypes]\nSize=32\nContext=MimeTypes\nType=Scalable\nMinSize=8\nMaxSize=256\n";
                // Both theme names get the same red text-x-generic, so whichever theme is the
                // default finds it.
                WriteImage(icons / theme / "velour/mimetypes/text-x-generic.png", "png", 32, 0xFF0000FF);
            }
            // Set after the themes are written and before the first icon lookup in this process.
            setenv("XDG_DATA_HOME", (g_env->root / "data-home").c_str(), 1);
            HBITMAP icon = plat::GetFileTypeIcon(L"txt", 32);
            // A null icon leaves an all-zero pixel, which fails the red check.
            const Px c = icon ? PixelAt(icon, 16, 16) : Px{};
            std::exit(c.r == 255 && c.g == 0 && c.b == 0 && c.a == 255 ? 0 : 1);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(Icons, WithoutAnyThemeAPlainPageIsDrawn) {
    auto child = [&] {
            fs::create_directories(g_env->root / "empty");
            setenv("XDG_DATA_HOME", (g_env->root / "empty").c_str(), 1);
            // With both data paths pointing at an empty folder no theme can be found, leaving only
            // the drawn fallback.
            setenv("XDG_DATA_DIRS", (g_env->root / "empty").c_str(), 1);
            HBITMAP icon = plat::GetFileTypeIcon(L"txt", 16);
            const Px inside = icon ? PixelAt(icon, 8, 8) : Px{};
            // A null icon gives an opaque outside pixel, so the exit code is 1.
            const Px outside = icon ? PixelAt(icon, 0, 0) : Px{255, 255, 255, 255};
            // White paper, clear around it.
            std::exit(inside.r == 255 && inside.g == 255 && inside.b == 255 && inside.a == 255 && outside.a == 0 ? 0
                                                                                                                  : 1);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

}  // namespace

