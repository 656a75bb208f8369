/*
 * Drives the helper's file, folder and colour dialogs through a scripted dialog provider, and
 * checks the program-resource loaders. DialogTest installs m_dialogs as the provider in SetUp and
 * removes it in TearDown. Each Answer call queues one reply that the next dialog of that kind
 * consumes. Every dialog shown appends its request to m_dialogs, so a test can inspect the title,
 * filters and proposed name afterwards. A dialog with no queued reply reads as cancelled. Each
 * test gets a fresh GUID-named folder under Root(), holding five one-byte .png files and an empty
 * sub folder.
 */
#include "image_fixture.h"
#include "plat/color.h"
#include "plat/program_resources.h"
#include "plat/shell_scripted.h"
#include "plat/text.h"
#include "system_fixture.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CVelourUIHelper;
namespace fs = std::filesystem;
using Answer = std::vector<std::wstring>;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDialogProvider(&m_dialogs);
        m_folder = Root() / ("dialogs-" + plat::WideToUtf8(CVelourUIHelper::CreateGuidString()));
        fs::create_directories(m_folder / "sub");
        // Real entries are needed because the open dialog's pick is checked against the disk: a
        // folder in the pick is dropped while these files are kept.
        for (const char* name : {"1.png", "2.png", "3.png", "4.png", "5.png"}) WriteBytes(m_folder / name, "x");
    }
    void TearDown() override {
        plat::SetDialogProvider(nullptr);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    std::wstring Path(const std::string& name) const { return (m_folder / name).wstring(); }
    Answer Paths(std::initializer_list<const char*> names) const {
        Answer out;
        for (const char* n : names) out.push_back(Path(n));
        return out;
    }
    // Queues a reply that ignores the request and returns the given paths as the user's pick.
    void AnswerOpen(const Answer& paths) {
        m_dialogs.openAnswers.push_back([paths](const plat::OpenFileDialogRequest&) { return paths; });
    }
    // The user picks these filters in turn, then types a name (when given).
    void AnswerSave(std::vector<size_t> picks, std::optional<std::wstring> typed) {
        m_dialogs.saveAnswers.push_back([picks, typed](const plat::SaveFileDialogRequest& r) {
            return plat::ScriptedDialogProvider::UserSaves(r, picks, typed);
        });
    }

    // Records each request and hands out the queued answers per dialog kind, the next open dialog
    // taking the next open answer.
    plat::ScriptedDialogProvider m_dialogs;
    fs::path m_folder;
};

// With a maximum of 3, a pick of five files empties the list and the call returns TRUE. A pick
// within the limit fills the list and returns FALSE.
TEST_F(DialogTest, OpenDialogEmptiesTheListWhenTooManyFilesArePicked) {
    AnswerOpen(Paths({"1.png", "2.png", "3.png", "4.png", "5.png"}));
    std::vector<std::wstring> files;
    EXPECT_TRUE(CVelourUIHelper::OpenImageFileDialog(L"IDS_TEST_NOT_IN_ANY_TABLE", 3, HWND(), files));
    EXPECT_TRUE(files.empty());

    AnswerOpen(Paths({"1.png", "sub", "2.png", "3.png"}));  // the folder is skipped
    EXPECT_FALSE(CVelourUIHelper::OpenImageFileDialog(L"IDS_TEST_NOT_IN_ANY_TABLE", 3, HWND(), files));
    EXPECT_EQ(files, Paths({"1.png", "2.png", "3.png"}));

    // Multi-select is on since the maximum is above 1, and seven image filters are offered, the
    // first combining every image pattern.
    ASSERT_EQ(m_dialogs.openRequests.size(), 2u);
    const plat::OpenFileDialogRequest& r = m_dialogs.openRequests[0];
    EXPECT_TRUE(r.multiple);
    EXPECT_EQ(r.title, L"IDS_TEST_NOT_IN_ANY_TABLE");  // an id the string tables lack reads as itself
    ASSERT_EQ(r.filters.size(), 7u);
    EXPECT_EQ(r.filters[0].pattern, L"*.bmp;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png;*.ico");
    EXPECT_EQ(r.filters[6].label, L"图标文件(*.ico)");
}

// A maximum of 1 appends the single pick to the existing list rather than replacing it, and
// OpenAllFileDialog offers one catch-all filter.
TEST_F(DialogTest, OpenDialogForOneFileAppendsItAndCancelChangesNothing) {
    std::vector<std::wstring> files{L"/kept"};
    AnswerOpen(Paths({"4.png"}));
    EXPECT_FALSE(CVelourUIHelper::OpenAllFileDialog(L"title", 1, HWND(), files));
    EXPECT_EQ(files, (Answer{L"/kept", Path("4.png")}));
    EXPECT_FALSE(CVelourUIHelper::OpenAllFileDialog(L"title", 0, HWND(), files));  // no answer: cancelled
    EXPECT_EQ(files.size(), 2u);
    ASSERT_EQ(m_dialogs.openRequests.size(), 2u);
    EXPECT_FALSE(m_dialogs.openRequests[1].multiple) << "a maximum of 0 counts as 1";
    EXPECT_EQ(m_dialogs.openRequests[0].filters.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].filters[0].pattern, L"*.*");

    // Filters end at the first empty label.
    AnswerOpen({});
    CVelourUIHelper::OpenFileDialog(L"t", {{L"Text", L"*.txt"}, {L"", L""}, {L"Never", L"*.x"}}, 2, HWND(), files);
    EXPECT_EQ(m_dialogs.openRequests.back().filters.size(), 1u);
}

// The proposal /docs/report.txt is split into folder and file name, and its extension builds
// filter 0, with all files second. Under filter 0 a typed name gains .txt unless it already ends
// in .txt exactly; summary.TXT becomes summary.TXT.txt, so the match is case-sensitive. Under
// filter 1 the name is kept as typed.
TEST_F(DialogTest, SaveDialogAddsTheFirstFiltersExtension) {
    struct Case {
        std::vector<size_t> picks;
        std::wstring typed, expected;
    } cases[] = {
        {{}, L"summary", L"summary.txt"},
        {{}, L"summary.txt", L"summary.txt"},
        {{}, L"summary.TXT", L"summary.TXT.txt"},
        {{1}, L"summary", L"summary"},  // all files: as typed
    };
    for (const Case& c : cases) {
        AnswerSave(c.picks, c.typed);
        // The result is the proposal's folder joined with the final name.
        EXPECT_EQ(CVelourUIHelper::SaveFileDialog(L"/docs/report.txt", HWND()), L"/docs/" + c.expected) << c.typed;
    }
    const plat::SaveFileDialogRequest& r = m_dialogs.saveRequests[0];
    EXPECT_EQ(r.folder, L"/docs");
    EXPECT_EQ(r.fileName, L"report.txt");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].label, L"txt Files(*.txt)");
    EXPECT_EQ(r.filters[0].pattern, L"*.txt");
    EXPECT_EQ(r.filters[1].pattern, L"*.*");

    // No reply is queued, so the dialog is cancelled and the result is empty.
    EXPECT_EQ(CVelourUIHelper::SaveFileDialog(L"/docs/report.txt", HWND()), L"") << "cancelled";
    AnswerSave({}, L"plain");
    // README has no extension, so only the all-files filter is offered and plain comes back
    // unchanged.
    EXPECT_EQ(CVelourUIHelper::SaveFileDialog(L"/docs/README", HWND()), L"/docs/plain");
    EXPECT_EQ(m_dialogs.saveRequests.back().filters.size(), 1u) << "no extension: all files only";
}

// The caller's filter list is shown as given, and the first filter's extension is still added to a
// bare typed name: data becomes data.csv.
TEST_F(DialogTest, SaveAsDialogShowsTheCallersFilters) {
    AnswerSave({}, L"data");
    EXPECT_EQ(CVelourUIHelper::SaveAsDialog(L"/out/table.csv", {{L"CSV", L"*.csv"}, {L"All", L"*.*"}}, HWND()),
              L"/out/data.csv");
    EXPECT_EQ(m_dialogs.saveRequests[0].filters[0].label, L"CSV");
}

// For a still image the proposal is renamed to .png with png as filter 0, the request folder is
// empty and the result carries no folder. Picking filter 2 turns the typed out into out.jpg.
TEST_F(DialogTest, SaveImageDialogFollowsTheChosenType) {
    AnswerSave({2}, L"out");
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/picture.jpg", HWND(), FALSE), L"out.jpg");
    const plat::SaveFileDialogRequest& still = m_dialogs.saveRequests[0];
    EXPECT_EQ(still.fileName, L"picture.png");
    EXPECT_EQ(still.folder, L"");
    ASSERT_EQ(still.filters.size(), 4u);
    EXPECT_EQ(still.filters[0].label, L"png Files(*.png)");
    EXPECT_EQ(still.filters[3].pattern, L"*.gif");

    // Picking a type renames the proposal; the chosen type's extension wins.
    AnswerSave({1}, std::nullopt);
    // Picking filter 1 without typing keeps the title picture with the bmp extension. In the next
    // case, x.png is treated as a title and gains .gif from filter 3.
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/picture.jpg", HWND(), FALSE), L"picture.bmp");
    AnswerSave({3}, L"x.png");
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/picture.jpg", HWND(), FALSE), L"x.png.gif");

    AnswerSave({}, std::nullopt);
    // An animated image puts gif first and png last, so accepting the proposal unchanged returns
    // anim.gif.
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/anim.gif", HWND(), TRUE), L"anim.gif");
    // Held as a copy, so it stays usable after the later dialogs below record more requests.
    const plat::SaveFileDialogRequest animated = m_dialogs.saveRequests.back();
    EXPECT_EQ(animated.filters[0].pattern, L"*.gif");
    EXPECT_EQ(animated.filters[3].pattern, L"*.png");
    AnswerSave({3}, std::nullopt);
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/anim.gif", HWND(), TRUE), L"anim.png");

    // The hook leaves an empty name alone.
    ASSERT_TRUE(animated.onFilterChange);
    EXPECT_EQ(animated.onFilterChange(1, L""), L"");
    // The queue is empty again here.
    EXPECT_EQ(CVelourUIHelper::PicSaveAsDialog(L"/pics/anim.gif", HWND(), TRUE), L"") << "cancelled";
}

// Trailing separators are stripped from the chosen folder and one is added back when trailing is
// TRUE. The root / is returned unchanged either way.
TEST_F(DialogTest, FolderBrowserTrimsSeparatorsButKeepsTheRoot) {
    struct Case {
        std::wstring chosen;
        BOOL trailing;
        std::wstring expected;
    } cases[] = {
        {L"/home/u", FALSE, L"/home/u"}, {L"/home/u//", FALSE, L"/home/u"}, {L"/home/u", TRUE, L"/home/u/"},
        {L"/", FALSE, L"/"},             {L"/", TRUE, L"/"},
    };
    for (const Case& c : cases) {
        const std::wstring chosen = c.chosen;
        m_dialogs.folderAnswers.push_back([chosen](const plat::FolderDialogRequest&) { return chosen; });
        EXPECT_EQ(CVelourUIHelper::BrowseFolder(HWND(), L"Pick", L"/start", c.trailing), c.expected) << c.chosen;
    }
    EXPECT_EQ(m_dialogs.folderRequests[0].initialFolder, L"/start");
    EXPECT_EQ(m_dialogs.folderRequests[0].title, L"Pick");
    // An empty start folder with no queued reply gives an empty result.
    EXPECT_EQ(CVelourUIHelper::BrowseFolder(HWND(), L"Pick", L"", TRUE), L"") << "cancelled";
}

// Opaque black counts as no colour: the request carries no initial value and the custom colours
// start white. On a cancel the colour is unchanged. On a pick its RGB becomes the chosen one and
// alpha is set to 255, here replacing 128.
TEST_F(DialogTest, ColourDialogPreselectsAnythingButBlack) {
    plat::Color colour(255, 0, 0, 0);
    EXPECT_FALSE(CVelourUIHelper::ChooseColor(HWND(), colour, 0));  // cancelled
    EXPECT_EQ(colour.GetValue(), plat::Color(255, 0, 0, 0).GetValue());
    EXPECT_FALSE(m_dialogs.colorRequests[0].initial.has_value());
    for (COLORREF c : m_dialogs.colorRequests[0].customColors) EXPECT_EQ(c, RGB(255, 255, 255));

    m_dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return RGB(10, 20, 30); });
    colour = plat::Color(128, 1, 2, 3);
    EXPECT_TRUE(CVelourUIHelper::ChooseColor(HWND(), colour, 0));
    EXPECT_EQ(m_dialogs.colorRequests[1].initial, RGB(1, 2, 3));
    EXPECT_EQ(colour.GetValue(), plat::Color(255, 10, 20, 30).GetValue());
}

// Custom colours the user edits in one dialog are offered by the next, also
// after a cancel.
TEST_F(DialogTest, EditedCustomColoursAreKeptForTheNextDialog) {
    // The reply edits slots 0 and 15 through the pointer the request offers, then cancels.
    m_dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest& r) -> std::optional<COLORREF> {
        if (r.editedCustomColors) {
            (*r.editedCustomColors)[0] = RGB(1, 2, 3);
            (*r.editedCustomColors)[15] = RGB(4, 5, 6);
        }
        return std::nullopt;
    });
    plat::Color colour(255, 9, 9, 9);
    EXPECT_FALSE(CVelourUIHelper::ChooseColor(HWND(), colour, 0));
    EXPECT_FALSE(CVelourUIHelper::ChooseColor(HWND(), colour, 0));
    ASSERT_EQ(m_dialogs.colorRequests.size(), 2u);
    // The first request exposed a writable array, and the second request's custom colours start
    // from those edits; untouched slot 1 remains white.
    EXPECT_NE(m_dialogs.colorRequests[0].editedCustomColors, nullptr);
    EXPECT_EQ(m_dialogs.colorRequests[1].customColors[0], RGB(1, 2, 3));
    EXPECT_EQ(m_dialogs.colorRequests[1].customColors[15], RGB(4, 5, 6));
    EXPECT_EQ(m_dialogs.colorRequests[1].customColors[1], RGB(255, 255, 255));
}

// Registered resources are looked up by type and id. Each XML resource is read back as wide text.
// The empty one and the unregistered id 71004 give an empty string, and the unregistered id 71005
// gives no icon.
TEST(ResourceTest, XmlAndIconResourcesOfTheProgram) {
    static const unsigned char utf8[] = "<Root a=\"\xe4\xb8\xad\"/>";
    static const unsigned char utf16[] = {0xFF, 0xFE, '<', 0, 'A', 0, '/', 0, '>', 0};
    static const unsigned char empty[] = {0};
    static const plat::ProgramResource table[] = {
        {"XML", 71001, utf8, sizeof(utf8) - 1},
        {"XML", 71002, utf16, sizeof(utf16)},
        {"XML", 71003, empty, 0},
    };
    plat::RegisterProgramResources(table, 3);
    EXPECT_EQ(CVelourUIHelper::LoadXMLResource(71001), L"<Root a=\"\u4e2d\"/>");
    EXPECT_EQ(CVelourUIHelper::LoadXMLResource(71002), L"<A/>");
    EXPECT_EQ(CVelourUIHelper::LoadXMLResource(71003), L"");
    EXPECT_EQ(CVelourUIHelper::LoadXMLResource(71004), L"");
    EXPECT_FALSE(CVelourUIHelper::LoadIconW(71005, UI::CSize(16, 16)));

    // An 8 by 8 PNG of one colour is registered as an icon and asked for at 32 by 32, so the icon
    // is scaled up.
    static const std::string png = Png(8, 8, plat::Color(255, 0, 128, 255));
    static const plat::ProgramResource icons[] = {
        {"ICON", 71006, reinterpret_cast<const unsigned char*>(png.data()), png.size()}};
    plat::RegisterProgramResources(icons, 1);
    HICON icon = CVelourUIHelper::LoadIconW(71006, UI::CSize(32, 32));
    ASSERT_TRUE(icon);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(plat::GetIconPixels(icon, &w, &h, &pixels));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    // Index 16 * 32 + 16 is row 16, column 16 of the 32-pixel-wide buffer, which keeps the colour
    // of the source PNG.
    EXPECT_EQ(pixels[16 * 32 + 16], 0xFF0080FFu);
    ::DestroyIcon(icon);
}

}  // namespace
}  // namespace velour_test
