// The open, save-as and picture save dialog classes over a scripted desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>

#include "image_fixture.h"
#include "plat/shell_scripted.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/VelourFileDialog.h"

namespace {

using UI::CVelourFileDialog;
using UI::CVelourPicSaveAsDialog;
using UI::CVelourSaveAsDialog;
using Paths = std::vector<std::wstring>;

// A multi-string's texts up to the empty one.
std::vector<std::wstring> Texts(const wchar_t* multi) {
    // Walks texts laid end to end, each ending in a null, up to the empty one that closes the run;
    // for L"a\0b\0\0" it yields {"a", "b"}.
    std::vector<std::wstring> out;
    while (*multi != 0) {
        out.emplace_back(multi);
        // Steps past the text and its terminator: after "*.png", which is 5 characters, the
        // pointer moves on 6.
        multi += out.back().size() + 1;
    }
    return out;
}

// Each test gets its own scripted dialog provider and a temporary folder holding 1.png to 4.png,
// whose full paths P returns.
class FileDialogTest : public ::testing::Test {
protected:
    FileDialogTest() {
        // Installed before any dialog runs so every open and save request reaches m_dialogs; the
        // destructor removes it so no later test reaches this fixture's provider after it is gone.
        plat::SetDialogProvider(&m_dialogs);
        for (const char* name : {"1.png", "2.png", "3.png", "4.png"}) velour_test::WriteFile(m_tmp / name, "x");
    }
    ~FileDialogTest() override { plat::SetDialogProvider(nullptr); }
    std::wstring P(const std::string& name) const { return velour_test::W(m_tmp / name); }
    // Queues one reply for the next open request; the request is ignored and the paths come back
    // as if the user had picked them.
    void AnswerOpen(const Paths& paths) {
        m_dialogs.openAnswers.push_back([paths](const plat::OpenFileDialogRequest&) { return paths; });
    }
    // Queues one save reply: picks goes to UserSaves with the request, and typed is the name the
    // user types, or none to keep the proposed name.
    void AnswerSave(std::vector<size_t> picks, std::optional<std::wstring> typed) {
        m_dialogs.saveAnswers.push_back([picks, typed](const plat::SaveFileDialogRequest& r) {
            return plat::ScriptedDialogProvider::UserSaves(r, picks, typed);
        });
    }
    // A null reply makes the next save request come back cancelled; the tests expect DoModal to
    // return 2 after it.
    void AnswerCancel() { m_dialogs.saveAnswers.push_back(nullptr); }

    velour_test::TempFolder m_tmp;
    plat::ScriptedDialogProvider m_dialogs;
};

// An empty extension list yields one all-files pair; otherwise the extensions are joined with
// semicolons into a single pair used as both label and pattern.
TEST_F(FileDialogTest, FiltersFromExtensionsOrAllFiles) {
    CVelourFileDialog all(L"IDS_OPEN", std::list<std::wstring>{}, 1, 0);
    EXPECT_EQ(Texts(all.GetFilter()), (std::vector<std::wstring>{L"所有文件(*.*)", L"*.*"}));
    CVelourFileDialog images(L"IDS_OPEN", std::list<std::wstring>{L"png", L"jpg"}, 1, 0);
    EXPECT_EQ(Texts(images.GetFilter()), (std::vector<std::wstring>{L"*.png;*.jpg", L"*.png;*.jpg"}));
    // No open answer is queued, so the request goes unanswered and DoModal returns 2, the cancel
    // result; the recorded request still shows the filter it carried.
    EXPECT_EQ(images.DoModal(HWND()), 2);
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    ASSERT_EQ(m_dialogs.openRequests[0].filters.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].filters[0].label, L"*.png;*.jpg");
    EXPECT_EQ(m_dialogs.openRequests[0].filters[0].pattern, L"*.png;*.jpg");

    // A caller's list is passed on pair by pair.
    wchar_t own[] = L"Pictures\0*.png;*.gif\0Text\0*.txt\0";
    // A filter list given as a multi-string is not rebuilt: both pairs reach the request in order,
    // label first, then pattern.
    CVelourFileDialog custom(L"t", own, 1, 0);
    custom.DoModal(HWND());
    ASSERT_EQ(m_dialogs.openRequests.size(), 2u);
    ASSERT_EQ(m_dialogs.openRequests[1].filters.size(), 2u);
    EXPECT_EQ(m_dialogs.openRequests[1].filters[1].label, L"Text");
    EXPECT_EQ(m_dialogs.openRequests[1].filters[1].pattern, L"*.txt");
}

TEST_F(FileDialogTest, SingleChoiceCancelAndRepeatedRuns) {
    // The third argument is the most files one run may pick; 1 asks for a single-choice dialog.
    CVelourFileDialog dialog(L"IDS_OPEN", std::list<std::wstring>{L"png"}, 1, 7);
    AnswerOpen({P("2.png")});
    EXPECT_EQ(dialog.DoModal(HWND()), 1);
    EXPECT_EQ(dialog.GetFile(), (std::list<std::wstring>{P("2.png")}));
    EXPECT_EQ(dialog.GetOverLimit(), 0);
    EXPECT_FALSE(m_dialogs.openRequests[0].multiple);
    // A second run adds to the first one's paths.
    AnswerOpen({P("3.png")});
    // The list is not cleared between runs, so GetFile holds the picks of both.
    EXPECT_EQ(dialog.DoModal(HWND()), 1);
    EXPECT_EQ(dialog.GetFile(), (std::list<std::wstring>{P("2.png"), P("3.png")}));

    // A maximum above 1 turns on multiple choice; with nothing queued the run is cancelled and
    // leaves the list empty.
    CVelourFileDialog cancelled(L"IDS_OPEN", std::list<std::wstring>{}, 3, 0);
    EXPECT_EQ(cancelled.DoModal(HWND()), 2);
    EXPECT_TRUE(cancelled.GetFile().empty());
    EXPECT_TRUE(m_dialogs.openRequests.back().multiple);
}

TEST_F(FileDialogTest, TooManyFilesEmptyTheList) {
    // Four picks against a maximum of 3: DoModal still reports 1, but the list is emptied and
    // GetOverLimit turns non-zero, which is how a caller tells this apart from a normal pick.
    CVelourFileDialog dialog(L"IDS_OPEN", std::list<std::wstring>{L"png"}, 3, 0);
    AnswerOpen({P("1.png"), P("2.png"), P("3.png"), P("4.png")});
    EXPECT_EQ(dialog.DoModal(HWND()), 1);
    EXPECT_TRUE(dialog.GetFile().empty());
    EXPECT_NE(dialog.GetOverLimit(), 0);

    // A maximum of 0 counts as 1.
    CVelourFileDialog zero(L"IDS_OPEN", std::list<std::wstring>{}, 0, 0);
    AnswerOpen({P("1.png")});
    EXPECT_EQ(zero.DoModal(HWND()), 1);
    EXPECT_FALSE(m_dialogs.openRequests.back().multiple);
    EXPECT_EQ(zero.GetFile().size(), 1u);
}

// Picks {} keeps the first filter, *.vlsk, so the typed "mine" gets ".vlsk" added; the next dialog
// picks index 1, the all-files filter, and "mine" stays as typed.
TEST_F(FileDialogTest, SaveAsAddsTheSuggestedExtensionForTheFirstFilter) {
    wchar_t filter[] = L"Velour(*.vlsk)\0*.vlsk\0All\0*.*\0";
    CVelourSaveAsDialog dialog(L"theme.vlsk", filter);
    AnswerSave({}, L"mine");
    EXPECT_EQ(dialog.DoModal(HWND()), 1);
    EXPECT_EQ(dialog.GetFile(), L"mine.vlsk");
    ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
    // The first constructor argument is offered as the proposed file name.
    EXPECT_EQ(m_dialogs.saveRequests[0].fileName, L"theme.vlsk");
    ASSERT_EQ(m_dialogs.saveRequests[0].filters.size(), 2u);

    CVelourSaveAsDialog other(L"theme.vlsk", filter);
    AnswerSave({1}, L"mine");
    EXPECT_EQ(other.DoModal(HWND()), 1);
    EXPECT_EQ(other.GetFile(), L"mine");

    // A cancelled save leaves GetFile empty.
    CVelourSaveAsDialog cancelled(L"theme.vlsk", filter);
    AnswerCancel();
    EXPECT_EQ(cancelled.DoModal(HWND()), 2);
    EXPECT_EQ(cancelled.GetFile(), L"");
}

// The source's own format heads the filter list: gif for cat.gif, png for dog.png; for a gif
// source png comes fourth.
TEST_F(FileDialogTest, PictureSaveFollowsTheSourceKind) {
    velour_test::WriteFile(m_tmp / "cat.gif", velour_test::Gif(2, {10, 10}));
    velour_test::WriteFile(m_tmp / "dog.png", velour_test::Png(2, 2, plat::Color(0, 0, 255)));

    CVelourPicSaveAsDialog animated(P("cat.gif"));
    AnswerSave({}, L"dog");
    EXPECT_EQ(animated.DoModal(HWND()), 1);
    EXPECT_EQ(animated.GetFile(), L"dog.gif");
    ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.saveRequests[0].fileName, L"cat.gif");
    EXPECT_EQ(m_dialogs.saveRequests[0].filters[0].label, L"gif Files(*.gif)");
    EXPECT_EQ(m_dialogs.saveRequests[0].filters[3].label, L"png Files(*.png)");

    CVelourPicSaveAsDialog still(P("dog.png"));
    // Nothing is typed, so the proposed dog.png is kept except for its extension, which follows
    // the filter chosen at index 2.
    AnswerSave({2}, std::nullopt);  // the jpg filter renames the proposal
    EXPECT_EQ(still.DoModal(HWND()), 1);
    EXPECT_EQ(still.GetFile(), L"dog.jpg");
    EXPECT_EQ(m_dialogs.saveRequests[1].filters[0].label, L"png Files(*.png)");

    CVelourPicSaveAsDialog cancelled(P("dog.png"));
    // No save answer is queued, so the request comes back cancelled and no name is returned.
    EXPECT_EQ(cancelled.DoModal(HWND()), 2);
    EXPECT_EQ(cancelled.GetFile(), L"");
}

}  // namespace
