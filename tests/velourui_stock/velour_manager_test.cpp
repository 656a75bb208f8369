// The velour manager dialog on the shipped layouts: one window per process,
// the rows it checks, switching by clicks, the colour tile, importing,
// exporting, deleting, making a velour from a picture, the opacity sliders,
// the rows' menu, the frame's velour button, and what the rows draw.
#include "noted_boxes.h"
#include "stock_fixture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "plat/image.h"
#include "plat/shell_scripted.h"
#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourManagerDialog.h"
#include "velourui/VelourMakeDialog.h"
#include "velourui/VelourMenu.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourPackage.h"
#include "velourui/VelourSlider.h"
#include "velourui/VelourUI.h"

namespace stock_test {
namespace {

namespace fs = std::filesystem;
using UI::CVelourItem;
using UI::CVelourManager;
using UI::CVelourManagerDialog;
using UI::CVelourView;
using velour_test::W;

// The text a message shows for a string id.
std::wstring Text(const wchar_t* id) { return UI::CStringManager::GetInstance()->GetString(id); }

// Each name is 32 lower-case hex digits, the same length as the names the maker gives its own
// velours.
const std::wstring kOwn1 = L"0123456789abcdef0123456789abcdef";
const std::wstring kOwn2 = L"fedcba9876543210fedcba9876543210";
const std::wstring kOther = L"00112233445566778899aabbccddeeff";

class VelourManagerTest : public StockTest {
protected:
    // The shipped layouts are linked into the temporary folder and reloaded, and the colour
    // manager is released so it starts again from them.
    VelourManagerTest() {
        const fs::path library = m_tmp.Path() / "res/VelourUI";
        fs::remove_all(library);
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", library);
        ReloadResources();
        UI::CColorManager::ReleaseInstance();
        // The built-in folder is named after the module and holds a single velour, "default",
        // which is made current before the user velours are loaded.
        const fs::path builtIn = m_tmp.Path() / "velour" / plat::WideToUtf8(UI::CResourceManager::GetModuleName());
        fs::create_directories(builtIn);
        velour_test::WriteFile((builtIn / "velour.xml").string(),
                               "<Velours><Velour Name=\"default\" Start=\"0,0\" Color=\"255,84,116,160\"/></Velours>");
        fs::create_directories(Mine());
        // The velour manager is released before its root is set, so the instance the test uses
        // reads this test's folders.
        CVelourManager::ReleaseInstance();
        CVelourManager::SetVelourRoot(W(m_tmp.Path() / "velour"));
        UI::CConfigManager::GetInstance()->SetAppConfig(L"CurVelour", L"default");
        Manager()->LoadUserVelours(W(Mine()));
        // File, save and colour dialogs are answered from m_dialogs' queues, and the requests they
        // get are recorded there.
        plat::SetDialogProvider(&m_dialogs);
        // Message boxes are noted and closed as soon as they are up.
        plat::headless::SetIdleHook([this] {
            // Pass notes and closes any message box that is up and reports whether the hook must
            // keep waiting.
            bool waiting = m_boxes.Pass();
            if (m_step) {
                // The step is moved out and the member cleared before it runs. A step that arms a
                // new one, as WhenMakerUp does while no maker is ready, then does not overwrite
                // the function that is running.
                auto step = std::move(m_step);
                m_step = nullptr;
                step();
                // A newly armed step also counts as waiting.
                waiting = waiting || m_step != nullptr;
            }
            // Not ready yet: wake the loop again rather than sleep in it.
            if (waiting) ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0);
        });
    }
    ~VelourManagerTest() override {
        // The hook and the dialog provider are removed first, so nothing scripted runs during
        // teardown.
        plat::headless::SetIdleHook(nullptr);
        plat::SetDialogProvider(nullptr);
        // Handles are collected first, and each is checked with IsWindow before it is destroyed,
        // so windows already gone are skipped.
        std::vector<HWND> windows;
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost) windows.push_back(entry.first);
        for (HWND hwnd : windows)
            if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
        // Pump lets the destroyed windows finish before the managers are released.
        Pump();
        CVelourManager::ReleaseInstance();
        CVelourManager::SetVelourRoot(L"");
        UI::CColorManager::ReleaseInstance();
    }
    static CVelourManager* Manager() { return CVelourManager::GetInstance(); }
    fs::path Mine() const { return m_tmp.Path() / "mine"; }
    // An own velour with its two pictures on disk.
    void OwnVelour(const std::wstring& name, plat::Color color, bool add = true) {
        // Writes a 122 by 112 thumb and a 300 by 200 theme in one colour. With add false the
        // velour stays off the manager, which Package relies on.
        const fs::path folder = Mine() / plat::WideToUtf8(name);
        fs::create_directories(folder);
        velour_test::WriteFile((folder / "thumb.png").string(), velour_test::Png(122, 112, color));
        velour_test::WriteFile((folder / "theme.png").string(), velour_test::Png(300, 200, color));
        UI::CVelour v;
        v.Name = name;
        v.Color = color;
        if (add) Manager()->AddUserVelour(v, TRUE);
    }
    CVelourManagerDialog* Open() {
        // Returns the singleton window, or null if none came up within the 50 ms run.
        UI::ShowVelourManagerDialog(HWND());
        Run(50);
        return CVelourManagerDialog::GetInstance();
    }
    static CVelourItem* Row(UI::CVelourListView* list, const std::wstring& name) {
        // Returns the first row whose velour name matches. The colour tile's name is empty, so
        // Row(list, L"") finds it.
        for (CVelourView* child : list->GetAllChild())
            if (auto* row = dynamic_cast<CVelourItem*>(child); row != nullptr && row->GetVelourName() == name) return row;
        return nullptr;
    }
    static std::vector<std::wstring> Names(UI::CVelourListView* list) {
        std::vector<std::wstring> names;
        for (CVelourView* child : list->GetAllChild())
            if (auto* row = dynamic_cast<CVelourItem*>(child)) names.push_back(row->GetVelourName());
        return names;
    }
    static std::wstring Checked(UI::CVelourListView* list) {
        auto* row = dynamic_cast<CVelourItem*>(list->GetChecked());
        return row == nullptr ? L"<none>" : row->GetVelourName();
    }
    static UI::CPoint Screen(CVelourView* view) {
        const UI::CRect r = view->GetRect();
        // The centre of the view in its owner's client area is turned into screen coordinates,
        // which the headless input takes.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(view->GetOwner()->GetHWND(), &p);
        return UI::CPoint(p);
    }
    static void ClickRow(CVelourView* view) {
        const UI::CPoint p = Screen(view);
        plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
        // The 50 ms run lets the click's switch and repaint happen before the test reads them.
        Run(50);
    }
    // A velour file made of an own velour's pictures.
    std::wstring Package(const std::wstring& name, plat::Color color) {
        // The pictures are written without adding the velour, packed with start (5, 6) and the
        // colour's value, then deleted, so an import must bring them back from the file.
        OwnVelour(name, color, false);
        const fs::path folder = Mine() / plat::WideToUtf8(name);
        const std::wstring path = W(m_tmp.Path() / (plat::WideToUtf8(name) + ".vlsk"));
        EXPECT_TRUE(UI::VelourPackage_Write(path, L"", W(folder / "thumb.png"), W(folder / "theme.png"), name, 5, 6,
                                            color.GetValue()));
        fs::remove_all(folder);
        return path;
    }
    void AnswerOpen(const std::vector<std::wstring>& paths) {
        // Answers are used one per dialog, in the order queued. With none queued, the import test
        // sees no new message.
        m_dialogs.openAnswers.push_back([paths](const plat::OpenFileDialogRequest&) { return paths; });
    }
    void AnswerSave(const std::wstring& path) {
        // The answer keeps the requested filter and supplies only the path.
        m_dialogs.saveAnswers.push_back([path](const plat::SaveFileDialogRequest& r) {
            plat::SaveFileDialogResult result;
            result.filter = r.filter;
            result.path = path;
            return result;
        });
    }

    // Acts once on the maker's window as soon as it is ready.
    void WhenMakerUp(std::function<void(HWND)> act) {
        // Looks for a maker window that is alive and done with its init. Until there is one, the
        // step arms itself again, so the idle hook keeps posting WM_NULL and retrying while the
        // maker's modal loop runs.
        m_step = [this, act] {
            for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
                if (auto* maker = dynamic_cast<UI::CVelourMakeDialog*>(entry.second);
                    maker != nullptr && ::IsWindow(entry.first) && maker->IsInitDialogFinish()) {
                    act(entry.first);
                    return;
                }
            WhenMakerUp(act);
        };
    }

    // Scripted answers and the requests made, kept per dialog kind.
    plat::ScriptedDialogProvider m_dialogs;
    // Message boxes noted by the idle hook; texts holds what each one said, in order.
    velour_test::NotedBoxes m_boxes;
    // A single pending action, run at the next idle moment.
    std::function<void()> m_step;
};

TEST_F(VelourManagerTest, OneWindowPerProcessBroughtBackWhenShownAgain) {
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const HWND hwnd = dialog->GetHWND();
    ::ShowWindow(hwnd, SW_MINIMIZE);
    // Minimised and then shown again, the same object comes back and its window is restored rather
    // than a second window being made.
    ASSERT_TRUE(::IsIconic(hwnd));
    UI::ShowVelourManagerDialog(HWND());
    Run(20);
    EXPECT_EQ(CVelourManagerDialog::GetInstance(), dialog);
    EXPECT_FALSE(::IsIconic(hwnd));
    EXPECT_TRUE(IsShown(hwnd));
    // Counts the live manager windows among all registered windows: there must be exactly one.
    int count = 0;
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
        if (dynamic_cast<CVelourManagerDialog*>(entry.second) != nullptr && ::IsWindow(entry.first)) ++count;
    EXPECT_EQ(count, 1);

    // Closed by its close button: the window goes and the slot is free.
    ::PostMessage(hwnd, WM_CLOSE, 0, 0);
    // The 400 ms run lets the close go through. Afterwards GetInstance is null, so the next show
    // makes a new window.
    Run(400);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(CVelourManagerDialog::GetInstance(), nullptr);
}

TEST_F(VelourManagerTest, TheFramesVelourButtonOpensTheManager) {
    UI::CVelourDialog* main = MainDialog(100, 100, 400, 300);
    ASSERT_NE(main, nullptr);
    ::SendMessage(main->GetHWND(), WM_COMMAND, UI::ID_SYSBTN_VELOUR, 0);
    // The frame's velour command opens the manager.
    Run(50);
    CVelourManagerDialog* dialog = CVelourManagerDialog::GetInstance();
    ASSERT_NE(dialog, nullptr);
    // Ownerless: it stays when the window that opened it goes.
    ::DestroyWindow(main->GetHWND());
    Pump();
    // Destroying the main window leaves the manager's window in place.
    EXPECT_TRUE(::IsWindow(dialog->GetHWND()));
}

TEST_F(VelourManagerTest, TheCurrentVeloursRowIsCheckedInItsListOnly) {
    OwnVelour(kOwn1, plat::Color(255, 200, 0, 0));
    OwnVelour(kOwn2, plat::Color(255, 0, 200, 0));
    // kOwn2 is made current before the dialog opens.
    Manager()->SwitchVelour(kOwn2, TRUE);
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Own rows are listed in the order they were added.
    EXPECT_EQ(Names(dialog->GetUserList()), (std::vector<std::wstring>{kOwn1, kOwn2}));
    // IsBuiltIn is 0 for an own row and 1 for the colour tile, which is checked below.
    EXPECT_EQ(Row(dialog->GetUserList(), kOwn1)->IsBuiltIn(), 0);
    // Only the list holding the current velour has a checked row; the other list has none.
    EXPECT_EQ(Checked(dialog->GetUserList()), kOwn2);
    EXPECT_EQ(Checked(dialog->GetBuiltInList()), L"<none>");
    ::DestroyWindow(dialog->GetHWND());
    Pump();

    Manager()->SwitchVelour(L"default", TRUE);
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Checked(dialog->GetUserList()), L"<none>");
    EXPECT_EQ(Checked(dialog->GetBuiltInList()), L"default");
    EXPECT_EQ(Row(dialog->GetBuiltInList(), L"")->IsBuiltIn(), 1);
}

TEST_F(VelourManagerTest, ClickingARowSwitchesAndLeavesOneRowChecked) {
    OwnVelour(kOwn1, plat::Color(255, 200, 0, 0));
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ClickRow(Row(dialog->GetUserList(), kOwn1));
    EXPECT_EQ(Manager()->GetCurVelour(), kOwn1);
    EXPECT_EQ(Checked(dialog->GetUserList()), kOwn1);
    EXPECT_EQ(Checked(dialog->GetBuiltInList()), L"<none>");
    // A plain-colour built-in velour is named by its alpha, red, green and blue values. Clicking
    // it makes that name current and stores it as CurVelour in the app config.
    ClickRow(Row(dialog->GetBuiltInList(), L"255,33,114,214"));
    EXPECT_EQ(Manager()->GetCurVelour(), L"255,33,114,214");
    EXPECT_EQ(Checked(dialog->GetUserList()), L"<none>");
    EXPECT_EQ(Checked(dialog->GetBuiltInList()), L"255,33,114,214");
    std::wstring stored;
    UI::CConfigManager::GetInstance()->GetAppConfig(L"CurVelour", stored);
    EXPECT_EQ(stored, L"255,33,114,214");
}

TEST_F(VelourManagerTest, TheColourTileMakesAPlainColourVelourOnlyWhenConfirmed) {
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CVelourItem* tile = Row(dialog->GetBuiltInList(), L"");
    ASSERT_NE(tile, nullptr);
    // A null answer cancels the colour dialog: one request is made and the current velour stays
    // "default".
    m_dialogs.colorAnswers.push_back(nullptr);  // cancelled
    ClickRow(tile);
    EXPECT_EQ(m_dialogs.colorRequests.size(), 1u);
    EXPECT_EQ(Manager()->GetCurVelour(), L"default");

    ClickRow(Row(dialog->GetBuiltInList(), L"default"));
    // Choosing pure red makes current a velour named "255,255,0,0".
    m_dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return RGB(255, 0, 0); });
    ClickRow(tile);
    EXPECT_EQ(Manager()->GetCurVelour(), L"255,255,0,0");
    ::DestroyWindow(dialog->GetHWND());
    Pump();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // That colour has no row of its own, so after reopening neither list has a checked row.
    EXPECT_EQ(Checked(dialog->GetUserList()), L"<none>");
    EXPECT_EQ(Checked(dialog->GetBuiltInList()), L"<none>");
}

TEST_F(VelourManagerTest, ImportingTheSameFileTwiceAddsOneRow) {
    const std::wstring file = Package(kOther, plat::Color(255, 10, 20, 30));
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // One queued answer: the file chosen in the open dialog.
    AnswerOpen({file});
    dialog->OnBtnClickedImport(0, 0, 0);
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    // The open dialog offers a single filter, *.vlsk.
    ASSERT_EQ(m_dialogs.openRequests[0].filters.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].filters[0].pattern, L"*.vlsk");
    // The import reports success, adds a checked row and switches to it. Its start of (5, 6) and
    // its colour come from the package.
    EXPECT_EQ(m_boxes.texts, (std::vector<std::wstring>{Text(L"IDS_IMPORT_VELOUR_SUCCESS")}));
    EXPECT_EQ(Names(dialog->GetUserList()), (std::vector<std::wstring>{kOther}));
    EXPECT_EQ(Checked(dialog->GetUserList()), kOther);
    EXPECT_EQ(Manager()->GetCurVelour(), kOther);
    const UI::CVelour imported = Manager()->FindVelour(kOther);
    EXPECT_EQ(imported.Start, UI::CPoint(5, 6));
    EXPECT_EQ(imported.Color, plat::Color(255, 10, 20, 30));
    // The theme picture is extracted again into the mine folder.
    EXPECT_TRUE(fs::exists(Mine() / plat::WideToUtf8(kOther) / "theme.png"));

    // default is made current first. Importing the same file again then switches back to kOther
    // while adding no row and saying the velour exists.
    ClickRow(Row(dialog->GetBuiltInList(), L"default"));
    AnswerOpen({file});
    dialog->OnBtnClickedImport(0, 0, 0);
    EXPECT_EQ(m_boxes.texts.back(), Text(L"IDS_IMPORT_VELOUR_EXIST"));
    EXPECT_EQ(Names(dialog->GetUserList()).size(), 1u);
    EXPECT_EQ(Manager()->GetCurVelour(), kOther);

    // A file that is no velour file changes nothing.
    const std::wstring bad = W(m_tmp.Path() / "bad.vlsk");
    // 2000 bytes of 'x' are no velour file: the failure is shown and no row or velour is added.
    velour_test::WriteFile(plat::WideToUtf8(bad), std::string(2000, 'x'));
    AnswerOpen({bad});
    dialog->OnBtnClickedImport(0, 0, 0);
    EXPECT_EQ(m_boxes.texts.back(), Text(L"IDS_IMPORT_VELOUR_FAIL"));
    EXPECT_EQ(Names(dialog->GetUserList()).size(), 1u);
    EXPECT_EQ(Manager()->GetUserVelours().size(), 1u);

    // Cancelled: nothing more is said.
    const size_t said = m_boxes.texts.size();
    // No answer is queued, so the open dialog counts as cancelled.
    dialog->OnBtnClickedImport(0, 0, 0);
    EXPECT_EQ(m_boxes.texts.size(), said);
}

TEST_F(VelourManagerTest, ImportWithoutTheDialogSwitchesAndTellsTheCaller) {
    const std::wstring file = Package(kOther, plat::Color(255, 10, 20, 30));
    UI::CVelourDialog* main = MainDialog(100, 100, 400, 300);
    ASSERT_NE(main, nullptr);
    // ImportVelour works from another window, here the main dialog, without the manager dialog
    // open, and still switches and shows its result.
    CVelourManagerDialog::ImportVelour(main, file);
    EXPECT_EQ(m_boxes.texts, (std::vector<std::wstring>{Text(L"IDS_IMPORT_VELOUR_SUCCESS")}));
    EXPECT_EQ(Manager()->GetCurVelour(), kOther);
    ASSERT_EQ(Manager()->GetUserVelours().size(), 1u);
}

TEST_F(VelourManagerTest, ExportWritesBesideAnExistingFileAndReadsBack) {
    OwnVelour(kOwn1, plat::Color(255, 200, 0, 0));
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CVelourItem* row = Row(dialog->GetUserList(), kOwn1);
    const fs::path existing = m_tmp.Path() / "a.vlsk";
    // The save dialog is answered with an existing a.vlsk. That file keeps "keep", and the velour
    // goes to a(1).vlsk beside it.
    velour_test::WriteFile(existing.string(), "keep");
    AnswerSave(W(existing));
    // The row's pointer travels in LPARAM.
    dialog->OnExportVelour(0, CVelourManagerDialog::ID_EXPORT, reinterpret_cast<LPARAM>(row));
    ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
    // The save dialog suggests the velour's id with the .vlsk extension.
    EXPECT_EQ(m_dialogs.saveRequests[0].fileName, kOwn1 + L".vlsk");
    EXPECT_EQ(m_boxes.texts, (std::vector<std::wstring>{Text(L"IDS_EXPORT_VELOUR_SUCCESS")}));
    EXPECT_EQ(velour_test::ReadFile(existing.string()), "keep");
    const fs::path written = m_tmp.Path() / "a(1).vlsk";
    ASSERT_TRUE(fs::exists(written));

    // The file carries the velour: imported into another user folder it
    // gives the same id, start point and colour.
    const fs::path other = m_tmp.Path() / "other";
    std::wstring display, id;
    int32_t x = -1, y = -1;
    uint32_t color = 0;
    // Reading the package into another folder gives back the id and colour and extracts the thumb
    // there.
    ASSERT_TRUE(UI::VelourPackage_Read(W(written), W(other), display, id, x, y, color));
    EXPECT_EQ(id, kOwn1);
    EXPECT_EQ(plat::Color(color), plat::Color(255, 200, 0, 0));
    EXPECT_TRUE(fs::exists(other / plat::WideToUtf8(kOwn1) / "thumb.png"));

    // Pictures gone from disk: a failure is told.
    fs::remove_all(Mine() / plat::WideToUtf8(kOwn1));
    // With the pictures deleted, the export to b.vlsk fails and says so.
    AnswerSave(W(m_tmp.Path() / "b.vlsk"));
    dialog->OnExportVelour(0, CVelourManagerDialog::ID_EXPORT, reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(m_boxes.texts.back(), Text(L"IDS_EXPORT_VELOUR_FAIL"));
}

TEST_F(VelourManagerTest, TheRowsMenuOffersExportAndDeleteForOwnVeloursOnly) {
    OwnVelour(kOwn1, plat::Color(255, 200, 0, 0));
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        CVelourItem* row;
        BOOL enabled;
    };
    // The cases are the default built-in row, the colour tile and one own row; only the own row
    // gets enabled entries.
    const Case cases[] = {{Row(dialog->GetBuiltInList(), L"default"), FALSE},
                          {Row(dialog->GetBuiltInList(), L""), FALSE},
                          {Row(dialog->GetUserList(), kOwn1), TRUE}};
    for (const Case& c : cases) {
        ASSERT_NE(c.row, nullptr);
        const UI::CPoint p = Screen(c.row);
        // The mouse is moved over the row's centre, the right button is pressed and released
        // there, then 100 ms pass for the menu to come up.
        plat::headless::MouseMove(p.x, p.y);
        plat::headless::MouseButton(plat::headless::Button::Right, true, p.x, p.y);
        plat::headless::MouseButton(plat::headless::Button::Right, false, p.x, p.y);
        Run(100);
        UI::CVelourMenu* menu = nullptr;
        // The menu is found among the registered windows that are still alive.
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
            if (auto* m = dynamic_cast<UI::CVelourMenu*>(entry.second); m != nullptr && ::IsWindow(entry.first)) menu = m;
        ASSERT_NE(menu, nullptr);
        // The dialog keeps the row the menu was opened on.
        EXPECT_EQ(dialog->GetMenuPopupView(), c.row);
        int rows = 0;
        for (CVelourView* item : menu->GetMenuList()->GetAllChild()) {
            if (item->GetId() != static_cast<int32_t>(CVelourManagerDialog::ID_EXPORT) &&
                item->GetId() != static_cast<int32_t>(CVelourManagerDialog::ID_DELETE))
                continue;
            ++rows;
            EXPECT_EQ(item->IsEnable(), c.enabled) << c.row->GetVelourName() << " " << item->GetId();
        }
        // Other entries are skipped, and exactly one export and one delete entry are counted.
        EXPECT_EQ(rows, 2);
        // All menus are closed before the next case, so the search above cannot find an old one.
        UI::CVelourMenu::CloseAll();
        Run(50);
    }
}

TEST_F(VelourManagerTest, DeletingAnOwnVelourSwitchesToTheFirstLeft) {
    OwnVelour(kOwn1, plat::Color(255, 200, 0, 0));
    OwnVelour(kOwn2, plat::Color(255, 0, 200, 0));
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // default is current, so the own velour being deleted is not the current one.
    ASSERT_EQ(Manager()->GetCurVelour(), L"default");
    dialog->OnDeleteVelour(0, CVelourManagerDialog::ID_DELETE,
                           reinterpret_cast<LPARAM>(Row(dialog->GetUserList(), kOwn1)));
    // Deleting kOwn1 still switches to kOwn2, the first own velour left, and checks its row.
    EXPECT_EQ(Names(dialog->GetUserList()), (std::vector<std::wstring>{kOwn2}));
    EXPECT_EQ(Manager()->GetUserVelours().size(), 1u);
    EXPECT_EQ(Manager()->GetCurVelour(), kOwn2);
    EXPECT_EQ(Checked(dialog->GetUserList()), kOwn2);
    // Its pictures stay on disk.
    EXPECT_TRUE(fs::exists(Mine() / plat::WideToUtf8(kOwn1) / "theme.png"));

    // With default current again, deleting the last own velour leaves the list empty and default
    // current.
    ClickRow(Row(dialog->GetBuiltInList(), L"default"));
    dialog->OnDeleteVelour(0, CVelourManagerDialog::ID_DELETE,
                           reinterpret_cast<LPARAM>(Row(dialog->GetUserList(), kOwn2)));
    EXPECT_TRUE(Names(dialog->GetUserList()).empty());
    EXPECT_EQ(Manager()->GetCurVelour(), L"default");
}

TEST_F(VelourManagerTest, SlidersSetTheOpacities) {
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* window = dynamic_cast<UI::CVelourSlider*>(dialog->GetChildById(CVelourManagerDialog::ID_WINDOW_ALPHA));
    ASSERT_NE(window, nullptr);
    // The slider's position is 255 minus the window opacity.
    EXPECT_EQ(window->GetPos(), 255 - Manager()->GetWindowAlpha());
    window->SetPos(40);
    ::SendMessage(dialog->GetHWND(), UI::WM_VELOUR_SLIDER_POS_CHANGE, CVelourManagerDialog::ID_WINDOW_ALPHA,
                  reinterpret_cast<LPARAM>(window));
    // The new opacity is applied once the slider's change message reaches the dialog: 255 - 40 =
    // 215.
    EXPECT_EQ(Manager()->GetWindowAlpha(), 215);
    auto* white = dynamic_cast<UI::CVelourSlider*>(dialog->GetChildById(CVelourManagerDialog::ID_WHITE_ALPHA));
    ASSERT_NE(white, nullptr);
    white->SetPos(55);
    ::SendMessage(dialog->GetHWND(), UI::WM_VELOUR_SLIDER_POS_CHANGE, CVelourManagerDialog::ID_WHITE_ALPHA,
                  reinterpret_cast<LPARAM>(white));
    // The white background slider maps the same way: 255 - 55 = 200.
    EXPECT_EQ(Manager()->GetWhiteBkgAlpha(), 200);
}

TEST_F(VelourManagerTest, MakingAVelourFromAPictureAddsACheckedRow) {
    ASSERT_NE(MainDialog(100, 100, 400, 300), nullptr);
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);

    // A file that is no picture.
    const fs::path text = m_tmp.Path() / "note.png";
    // A .png name holding text is refused with IDS_IMAGE_INVALID.
    velour_test::WriteFile(text.string(), "not a picture");
    AnswerOpen({W(text)});
    dialog->OnBtnClickedMakeVelour(0, 0, 0);
    EXPECT_EQ(m_boxes.texts, (std::vector<std::wstring>{Text(L"IDS_IMAGE_INVALID")}));

    const fs::path picture = m_tmp.Path() / "picture.png";
    velour_test::WriteFile(picture.string(), velour_test::Png(600, 400, plat::Color(255, 0, 0, 255)));
    // Cancelled in the maker: nothing added, nothing said.
    AnswerOpen({W(picture)});
    // The step closes the maker as soon as it is ready, so nothing is added and no message follows
    // the first one.
    WhenMakerUp([](HWND maker) { ::PostMessage(maker, WM_CLOSE, 0, 0); });
    dialog->OnBtnClickedMakeVelour(0, 0, 0);
    EXPECT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_TRUE(Names(dialog->GetUserList()).empty());

    // Saved: a new own velour, current and checked.
    AnswerOpen({W(picture)});
    // IDOK is posted to the maker as soon as it is ready, which saves the velour. The dialog then
    // reports the addition and checks the new row.
    WhenMakerUp([](HWND maker) { ::PostMessage(maker, WM_COMMAND, UI::IDOK, 0); });
    dialog->OnBtnClickedMakeVelour(0, 0, 0);
    EXPECT_EQ(m_boxes.texts.back(), Text(L"IDS_ADD_VELOUR_SUCCESS"));
    const std::vector<std::wstring> names = Names(dialog->GetUserList());
    ASSERT_EQ(names.size(), 1u);
    // The saved velour's name has the 32 characters the maker gives it.
    EXPECT_EQ(names[0].size(), 32u);
    EXPECT_EQ(Checked(dialog->GetUserList()), names[0]);
    EXPECT_EQ(Manager()->GetCurVelour(), names[0]);
    EXPECT_TRUE(fs::exists(Mine() / plat::WideToUtf8(names[0]) / "thumb.png"));
}

TEST_F(VelourManagerTest, RowsDrawTheirThumbnailsAndTheCheckedFrame) {
    OwnVelour(kOwn1, plat::Color(255, 0, 200, 0));
    // kOwn1 is current, so its row is drawn with the frame.
    Manager()->SwitchVelour(kOwn1, TRUE);
    CVelourManagerDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Run(50);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(plat::headless::GetWindowPixels(dialog->GetHWND(), &w, &h, &px));
    // Reads the row-major pixel with the top byte masked off, leaving the colour as 0x00RRGGBB.
    auto at = [&](int32_t x, int32_t y) { return px[static_cast<size_t>(y) * w + x] & 0x00FFFFFFu; };
    // Client coordinates are the window's: the dialog's views are laid out
    // in it shadow included.
    const UI::CRect own = Row(dialog->GetUserList(), kOwn1)->GetRect();
    // The thumbnail's green (0, 200, 0) reads as 0x00C800 at the row's centre.
    EXPECT_EQ(at(own.left + own.Width() / 2, own.top + own.Height() / 2), 0x0000C800u) << "the thumbnail";
    // The frame colour 0x2172D6 is 33, 114, 214, the same as the blue built-in row. It covers the
    // row's two leftmost columns, and the third column is thumbnail again.
    EXPECT_EQ(at(own.left, own.top + own.Height() / 2), 0x002172D6u) << "the frame";
    EXPECT_EQ(at(own.left + 1, own.top + own.Height() / 2), 0x002172D6u) << "two pixels wide";
    EXPECT_EQ(at(own.left + 2, own.top + own.Height() / 2), 0x0000C800u);
    // A plain-colour built-in row is its colour, unframed.
    const UI::CRect blue = Row(dialog->GetBuiltInList(), L"255,33,114,214")->GetRect();
    // 0x2172D6 is that velour's 33, 114, 214 and 0x2E8B57 the green velour's 46, 139, 87, and each
    // fills its row out to the edge.
    EXPECT_EQ(at(blue.left + 10, blue.top + 10), 0x002172D6u);
    const UI::CRect green = Row(dialog->GetBuiltInList(), L"255,46,139,87")->GetRect();
    EXPECT_EQ(at(green.left, green.top + 10), 0x002E8B57u);
}

}  // namespace
}  // namespace stock_test
