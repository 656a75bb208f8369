// Popup menus on the shipped layouts: opening and closing, choosing rows
// with the mouse and the keys, submenus, update-command-UI, sizes,
// placement, and menus whose owner or popup view goes away.
#include "stock_fixture.h"

#include <filesystem>
#include <vector>

#include "velourui/ColorManager.h"
#include "velourui/VelourMenu.h"
#include "velourui/VelourUI.h"

namespace stock_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CSize;
using UI::CVelourMenu;
using UI::CVelourMenuItem;
using UI::CVelourView;
using UI::PopupDirection;

// One received command: its id, the view it names, and whether the owner window was enabled when
// it arrived.
struct Command {
    UINT id;
    CVelourView* view;
    BOOL ownerEnabled;
};

// An owner dialog that keeps the commands it receives and answers the
// update pass of two rows.
class OwnerDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    void OnMenuCommand(UINT, WPARAM id, LPARAM source) {
        // FromParam recovers the view from the parameter; a test below expects null once that view
        // has been deleted. The enabled state is read at delivery, showing whether the owner was
        // enabled again before the command.
        commands.push_back({static_cast<UINT>(id), CVelourView::FromParam(source), ::IsWindowEnabled(m_hWnd)});
    }
    // Runs in a menu's update pass for row 5002, so that row shows disabled.
    void OnUpdateDisabled(CVelourView* item) { item->SetEnable(FALSE); }
    void OnUpdateChecked(CVelourView* item) {
        // Only a menu row has a checked state; any other view is left alone.
        if (auto* row = dynamic_cast<CVelourMenuItem*>(item)) row->SetCheckedState(UI::CheckedState::Checked);
    }
    std::vector<Command> commands;
};

// Every id from 5000 to 5999 goes to OnMenuCommand; 5002 and 5003 also get update handlers.
VELOUR_BEGIN_MESSAGE_MAP(OwnerDialog, UI::CVelourDialog)
    messageMap.AddCommandRangeHandle(5000, 5999, &OwnerDialog::OnMenuCommand);
    messageMap.AddUpdateCommandUIHandle(5002, &OwnerDialog::OnUpdateDisabled);
    messageMap.AddUpdateCommandUIHandle(5003, &OwnerDialog::OnUpdateChecked);
VELOUR_END_MESSAGE_MAP()

const char kMenu[] =
    "<Menu>"
    "<Item Id=\"5001\" Text=\"Open\"/>"
    "<Item Separator=\"1\"/>"
    "<Item Id=\"5002\" Text=\"Disabled by its handler\"/>"
    "<Item Id=\"5003\" Text=\"Checked by its handler\"/>"
    "<Item Text=\"More\"><Item Id=\"5000\" Text=\"Deep\"/><Item Id=\"5004\" Text=\"Other\"/></Item>"
    "<Item Id=\"5005\" Text=\"Hidden row with a long long text\" Visible=\"false\"/>"
    "<Item Text=\"No id\"/>"
    "</Menu>";

class MenuTest : public StockTest {
protected:
    // Each test gets a resource folder linking the library's shipped entries, a menu folder of
    // copies plus the test menus, and a visible 800 x 600 owner at (200, 200) set as the main
    // window, with view 77 as the default popup view.
    MenuTest() {
        // The library's shipped resources, and the test menus beside them.
        const std::filesystem::path library = m_tmp.Path() / "res/VelourUI";
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        // The menu folder is a folder of its own with copies of the shipped
        // menus, so the test menus never land in the source tree.
        for (const auto& entry : std::filesystem::directory_iterator(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI")) {
            // menu is skipped here because linking it would send the test menus written below into
            // the shipped folder.
            if (entry.path().filename() == "menu") continue;
            std::filesystem::create_directory_symlink(entry.path(), library / entry.path().filename());
        }
        std::filesystem::create_directories(library / "menu");
        const std::filesystem::path shippedMenus = std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/menu";
        // Copies only when shipped menus exist, so a library without them still runs these tests.
        if (std::filesystem::is_directory(shippedMenus))
            for (const auto& entry : std::filesystem::directory_iterator(shippedMenus))
                std::filesystem::copy_file(entry.path(), library / "menu" / entry.path().filename());
        velour_test::WriteFile((library / "menu/Test.xml").string(), kMenu);
        // Three.xml uses arbitrary element names and an empty Separator value; its rows come out
        // as First, a separator and Third.
        velour_test::WriteFile((library / "menu/Three.xml").string(),
                               "<Menu><A Id=\"5011\" Text=\"First\"/><B Separator=\"\"/><C Id=\"5013\" "
                               "Text=\"Third\"/></Menu>");
        // An empty file, for a menu that parses to nothing.
        velour_test::WriteFile((library / "menu/Empty.xml").string(), "");
        ReloadResources();
        // Drops the colour manager so it is rebuilt from the reloaded resources; the destructor
        // drops it again for the next test.
        UI::CColorManager::ReleaseInstance();

        m_owner = new OwnerDialog();
        // ADD_FAILURE because an ASSERT cannot end a constructor; the tests then fail on the
        // missing owner.
        if (!m_owner->Create(HWND(), WS_POPUP)) ADD_FAILURE() << "no owner";
        ::SetWindowPos(m_owner->GetHWND(), HWND(), 200, 200, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        m_owner->ShowWindow(SW_SHOW);
        UI::VelourUI::SetMainWnd(m_owner);
        m_view = new CVelourView(m_owner);
        m_view->SetId(77);
        Pump();
    }
    ~MenuTest() override { UI::CColorManager::ReleaseInstance(); }

    HWND Popup(const std::wstring& name, CPoint at = CPoint(400, 300), CVelourView* view = nullptr,
               PopupDirection direction = PopupDirection::None) {
        // A zero size and PopupDirection::None by default, and the view falls back to m_view so
        // commands name it; the pump lets the menu be laid out and shown before the test reads it.
        const HWND menu = m_owner->PopupMenu(name, at, CSize(0, 0), view ? view : m_view, direction);
        Pump();
        return menu;
    }
    static CVelourMenu* Menu(HWND hwnd) {
        return dynamic_cast<CVelourMenu*>(UI::CVelourWindow::FromHandle(hwnd));
    }
    // The row of the menu with that text.
    static CVelourMenuItem* Row(CVelourMenu* menu, const std::wstring& text) {
        // Rows are found among the menu list's children by the text of their ID_TEXT label;
        // separators and views without that label are passed over, and null comes back if none
        // matches.
        for (CVelourView* child : menu->GetMenuList()->GetAllChild()) {
            auto* row = dynamic_cast<CVelourMenuItem*>(child);
            CVelourView* label = row ? row->GetChildById(CVelourMenuItem::ID_TEXT) : nullptr;
            if (label != nullptr && label->GetText() == text) return row;
        }
        return nullptr;
    }
    static CPoint Centre(CVelourMenuItem* row) {
        const CRect r = row->GetRect();
        CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // Row rects are in the menu's client coordinates; ClientToScreen on the row's owner window
        // turns them into the screen point the headless mouse needs.
        row->GetOwner()->ClientToScreen(p);
        return p;
    }
    static void ClickRow(CVelourMenuItem* row) {
        const CPoint p = Centre(row);
        plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
        Pump();
    }
    // The count of menus still open, submenus included.
    static size_t OpenMenus() { return CVelourMenu::GetOpenMenus().size(); }

    OwnerDialog* m_owner = nullptr;
    CVelourView* m_view = nullptr;
};

TEST_F(MenuTest, OpeningTakesTheCaptureAndDisablesTheOwnerUntilAllClose) {
    const HWND hwnd = Popup(L"Test.xml");
    ASSERT_TRUE(hwnd);
    ASSERT_EQ(OpenMenus(), 1u);
    // The new menu holds the mouse capture and the foreground, and the owner is disabled for as
    // long as it is open.
    EXPECT_EQ(::GetCapture(), hwnd);
    EXPECT_FALSE(::IsWindowEnabled(m_owner->GetHWND()));
    EXPECT_EQ(m_owner->GetMenuHWND(), hwnd);
    EXPECT_EQ(m_owner->GetMenuPopupView(), m_view);
    EXPECT_TRUE(m_view->IsMenuPopup());
    EXPECT_EQ(::GetForegroundWindow(), hwnd);
    // A tool window, so the menu gets no taskbar button.
    EXPECT_TRUE(::GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    // A press outside every menu closes them without a command.
    plat::headless::Click(plat::headless::Button::Left, 10, 10);
    Pump();
    // (10, 10) is outside the menu at (400, 300), so every menu closes and everything set on
    // opening is undone.
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(OpenMenus(), 0u);
    EXPECT_TRUE(m_owner->commands.empty());
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
    EXPECT_FALSE(m_owner->GetMenuHWND());
    EXPECT_FALSE(m_view->IsMenuPopup());
    EXPECT_FALSE(::GetCapture());
}

TEST_F(MenuTest, MissingOrEmptyMenuFilesOpenNothing) {
    // A missing file and an empty one both return a null handle and leave the owner enabled.
    EXPECT_FALSE(Popup(L"Nothing.xml"));
    EXPECT_FALSE(Popup(L"Empty.xml"));
    EXPECT_EQ(OpenMenus(), 0u);
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
}

TEST_F(MenuTest, AClickedRowPostsItsIdOnceAfterTheOwnerIsEnabled) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    ClickRow(Row(menu, L"Open"));
    // The command is posted, so an extra pump delivers it; ownerEnabled true shows the owner was
    // enabled before it arrived.
    Pump();
    ASSERT_EQ(m_owner->commands.size(), 1u);
    EXPECT_EQ(m_owner->commands[0].id, 5001u);
    EXPECT_EQ(m_owner->commands[0].view, m_view);
    EXPECT_TRUE(m_owner->commands[0].ownerEnabled);
    EXPECT_EQ(OpenMenus(), 0u);

    // A row without an id closes the menus and posts nothing.
    menu = Menu(Popup(L"Test.xml"));
    // The row has no Id, so closing the menus is all a click on it does.
    ClickRow(Row(menu, L"No id"));
    Pump();
    EXPECT_EQ(m_owner->commands.size(), 1u);
    EXPECT_EQ(OpenMenus(), 0u);
}

TEST_F(MenuTest, HoverOpensTheSubmenuBesideItsRowAndItsRowPostsOnce) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    CVelourMenuItem* more = Row(menu, L"More");
    ASSERT_NE(more, nullptr);
    // A row with child items shows its arrow.
    EXPECT_TRUE(more->GetChildById(CVelourMenuItem::ID_ARROW)->IsVisible());
    // A click on a row with a submenu does nothing.
    ClickRow(more);
    EXPECT_EQ(OpenMenus(), 1u);

    const CPoint at = Centre(more);
    plat::headless::MouseMove(at.x, at.y);
    // Hovering opens the submenu after a delay; 60 ms of run time covers it.
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    CVelourMenu* sub = CVelourMenu::GetOpenMenus().back();
    EXPECT_TRUE(more->GetSubMenu());
    EXPECT_EQ(more->GetSubMenu(), sub->GetHWND());
    // The submenu does not take the capture; mouse events reach it through the first menu.
    EXPECT_EQ(::GetCapture(), menu->GetHWND()) << "the first menu keeps the capture";
    // Right of the row, its first row level with it.
    CVelourMenuItem* deep = Row(sub, L"Deep");
    ASSERT_NE(deep, nullptr);
    CRect rowRect = more->GetRect();
    menu->ClientToScreen(rowRect);
    CRect deepRect = deep->GetRect();
    sub->ClientToScreen(deepRect);
    EXPECT_EQ(deepRect.top, rowRect.top);
    EXPECT_EQ(deepRect.left, rowRect.right + 1) << "1: the list's left offset in Menu.xml";

    // Through the first menu's capture, the move and the press reach the
    // submenu.
    const CPoint d = Centre(deep);
    plat::headless::MouseMove(d.x, d.y);
    Pump();
    // Both rows stay highlighted: the submenu's row under the mouse and the row that opened it.
    EXPECT_TRUE(deep->IsChecked());
    EXPECT_TRUE(more->IsChecked()) << "the row of an open submenu stays highlighted";
    plat::headless::Click(plat::headless::Button::Left, d.x, d.y);
    Pump();
    // Two pumps: one for the click, one for the posted command.
    Pump();
    EXPECT_EQ(OpenMenus(), 0u);
    ASSERT_EQ(m_owner->commands.size(), 1u);
    // Id 5000, the bottom of the owner's range, still arrives.
    EXPECT_EQ(m_owner->commands[0].id, 5000u);
    EXPECT_EQ(m_owner->commands[0].view, m_view);
    EXPECT_TRUE(m_owner->commands[0].ownerEnabled);
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
}

TEST_F(MenuTest, HighlightingAnotherRowClosesTheSubmenu) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    const CPoint at = Centre(Row(menu, L"More"));
    plat::headless::MouseMove(at.x, at.y);
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    // Moving onto Open, a row without a submenu, closes the open submenu.
    const CPoint open = Centre(Row(menu, L"Open"));
    plat::headless::MouseMove(open.x, open.y);
    Pump();
    Pump();
    EXPECT_EQ(OpenMenus(), 1u);
    // More's submenu handle is cleared once it closes.
    EXPECT_FALSE(Row(menu, L"More")->GetSubMenu());
    EXPECT_TRUE(Row(menu, L"Open")->IsChecked());
}

TEST_F(MenuTest, KeysMoveOverNavigableRowsAndEnterChooses) {
    CVelourMenu* menu = Menu(Popup(L"Three.xml"));
    ASSERT_NE(menu, nullptr);
    // highlighted() reads the label of the list's checked row, or empty when none is.
    UI::CVelourMenuList* list = menu->GetMenuList();
    auto highlighted = [list]() -> std::wstring {
        CVelourMenuItem* row = list->GetChecked();
        return row ? row->GetChildById(CVelourMenuItem::ID_TEXT)->GetText() : L"";
    };
    struct Step {
        int key;
        const wchar_t* after;
    };
    // The separator is never highlighted; the keys wrap.
    const Step steps[] = {
        {VK_UP, L"First"}, {VK_DOWN, L"Third"}, {VK_DOWN, L"First"}, {VK_UP, L"Third"}, {VK_UP, L"First"},
    };
    // With nothing highlighted, Up lands on First; from there Down skips the separator to Third,
    // and Down again wraps to First.
    for (const Step& s : steps) {
        plat::headless::KeyPress(s.key);
        Pump();
        EXPECT_EQ(highlighted(), s.after);
    }
    // Down from First gives Third, whose id 5013 Enter then posts.
    plat::headless::KeyPress(VK_DOWN);
    plat::headless::KeyPress(VK_RETURN);
    Pump();
    Pump();
    ASSERT_EQ(m_owner->commands.size(), 1u);
    EXPECT_EQ(m_owner->commands[0].id, 5013u);

    // Enter with nothing highlighted closes without a command.
    Popup(L"Three.xml");
    // A fresh menu has no highlighted row, so Enter just closes it.
    plat::headless::KeyPress(VK_RETURN);
    Pump();
    Pump();
    EXPECT_EQ(OpenMenus(), 0u);
    EXPECT_EQ(m_owner->commands.size(), 1u);
}

TEST_F(MenuTest, EscapeClosesTheInnermostMenuFirst) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    const CPoint at = Centre(Row(menu, L"More"));
    plat::headless::MouseMove(at.x, at.y);
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    const HWND sub = CVelourMenu::GetOpenMenus().back()->GetHWND();
    // The Escape is posted to the first menu, yet only the submenu closes; a second one closes the
    // first.
    menu->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    Pump();
    EXPECT_FALSE(::IsWindow(sub));
    ASSERT_EQ(OpenMenus(), 1u);
    menu->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    Pump();
    EXPECT_EQ(OpenMenus(), 0u);
    // Neither Escape posts a command, and the owner is enabled again.
    EXPECT_TRUE(m_owner->commands.empty());
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
}

TEST_F(MenuTest, KeysGoBackToTheParentMenuWhenTheSubmenuCloses) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    const CPoint at = Centre(Row(menu, L"More"));
    plat::headless::MouseMove(at.x, at.y);
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    CVelourMenu* sub = CVelourMenu::GetOpenMenus().back();
    // While open, the submenu is the foreground window, so it gets the key presses.
    EXPECT_EQ(::GetForegroundWindow(), sub->GetHWND());
    plat::headless::KeyPress(VK_DOWN);
    Pump();
    EXPECT_TRUE(Row(sub, L"Deep")->IsChecked()) << "the submenu takes the keys while it is open";
    plat::headless::KeyPress(VK_ESCAPE);
    Pump();
    Pump();
    ASSERT_EQ(OpenMenus(), 1u);
    // Closing the submenu hands the foreground back to its parent menu.
    EXPECT_EQ(::GetForegroundWindow(), menu->GetHWND());
    plat::headless::KeyPress(VK_DOWN);
    Pump();
    // More stayed highlighted, so Down moves on past the hidden row 5005 to No id.
    EXPECT_TRUE(Row(menu, L"No id")->IsChecked());
}

TEST_F(MenuTest, AViewsMenuOpensOnRightButtonReleaseAndNamesTheView) {
    // A view with its own menu file, 50 x 20 at (100, 100) in the owner.
    auto* view = new CVelourView(m_owner);
    view->SetMenu(L"Three.xml");
    view->SetLayoutAlignParentLeft(100);
    view->SetLayoutAlignParentTop(100);
    view->SetLayoutWidth(50);
    view->SetLayoutHeight(20);
    // Setting the owner's rect again lays out its children, so the view gets a real rect.
    m_owner->SetRect(m_owner->GetRect());
    CRect r = view->GetRect();
    ASSERT_GT(r.Width(), 0);
    m_owner->ClientToScreen(r);
    // A right click inside the view; the menu opens on release and names this view as its popup
    // view.
    plat::headless::Click(plat::headless::Button::Right, r.left + 5, r.top + 5);
    Pump();
    ASSERT_EQ(OpenMenus(), 1u);
    CVelourMenu* menu = CVelourMenu::GetOpenMenus().back();
    EXPECT_EQ(menu->GetPopupView(), view);
    EXPECT_TRUE(view->IsMenuPopup());
    ClickRow(Row(menu, L"Third"));
    Pump();
    ASSERT_EQ(m_owner->commands.size(), 1u);
    EXPECT_EQ(m_owner->commands[0].id, 5013u);
    // The command names the view that opened the menu, not m_view, and the view's popup mark is
    // cleared on close.
    EXPECT_EQ(m_owner->commands[0].view, view);
    EXPECT_FALSE(view->IsMenuPopup());
}

TEST_F(MenuTest, UpdateHandlersOfThePopupViewsOwnerSetRowStates) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    // The update pass runs on opening, through the popup view's owner.
    CVelourMenuItem* disabled = Row(menu, L"Disabled by its handler");
    CVelourMenuItem* checked = Row(menu, L"Checked by its handler");
    EXPECT_FALSE(disabled->IsEnable());
    EXPECT_EQ(checked->GetCheckedState(), UI::CheckedState::Checked);
    EXPECT_EQ(Row(menu, L"Open")->GetCheckedState(), UI::CheckedState::Unchecked);
    // A disabled row takes no click.
    ClickRow(disabled);
    EXPECT_EQ(OpenMenus(), 1u);
    EXPECT_TRUE(m_owner->commands.empty());
    // CloseAll then a pump clears the menus before the next case.
    UI::CVelourMenu::CloseAll();
    Pump();

    // Without a popup view no row has a target.
    const HWND bare = m_owner->PopupMenu(L"Test.xml", CPoint(400, 300), CSize(), nullptr, PopupDirection::None);
    Pump();
    ASSERT_TRUE(bare);
    // With no popup view the update handlers are not reached, so the row stays enabled.
    EXPECT_TRUE(Row(Menu(bare), L"Disabled by its handler")->IsEnable());
}

TEST_F(MenuTest, RowsAndListSizes) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    auto textWidth = [](const std::wstring& text) {
        // The pixel width of a text in the normal font, as rows measure it.
        return UI::VelourUI::MesureSize(CRect(), text, L"ID_FONT_NORMAL", FALSE).cx;
    };
    CSize row;
    Row(menu, L"Open")->GetLayoutSize(row);
    // A plain row is its text plus 50 wide, and as tall as the shared menu row height.
    EXPECT_EQ(row.cx, textWidth(L"Open") + 50);
    EXPECT_EQ(row.cy, UI::VelourUI::GetMenuItemHeight());
    Row(menu, L"More")->GetLayoutSize(row);
    EXPECT_EQ(row.cx, textWidth(L"More") + 60) << "a row with a submenu is 10 wider";

    CSize list;
    menu->GetMenuList()->GetLayoutSize(list);
    // Five visible rows and a separator; the hidden row adds neither height
    // nor width.
    EXPECT_EQ(list.cy, 5 * UI::VelourUI::GetMenuItemHeight() + UI::VelourUI::GetMenuSeparatorHeight());
    // The hidden row's longer text does not count; the two longest visible texts set the width,
    // raised to the minimum if smaller.
    const int32_t widest = std::max(textWidth(L"Disabled by its handler"), textWidth(L"Checked by its handler"));
    EXPECT_EQ(list.cx, std::max(UI::VelourUI::GetMenuMinWidth(), widest + 50));
    UI::CVelourMenu::CloseAll();
    Pump();

    // Short texts: the minimum width.
    menu = Menu(Popup(L"Three.xml"));
    menu->GetMenuList()->GetLayoutSize(list);
    // First and Third plus 50 fall short of the minimum width, so the list takes the minimum.
    EXPECT_EQ(list.cx, UI::VelourUI::GetMenuMinWidth());
    // Two rows and one separator.
    EXPECT_EQ(list.cy, 2 * UI::VelourUI::GetMenuItemHeight() + UI::VelourUI::GetMenuSeparatorHeight());
}

TEST_F(MenuTest, PlacementFlipsAtTheWorkAreaEdgesUnlessTheDirectionSaysOtherwise) {
    // The window includes the dialog shadow, so expected sizes and positions add its margins.
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    struct Case {
        CPoint at;
        PopupDirection direction;
        bool flipX;
        bool flipY;
    };
    // Near (1800, 1000) the menu would run past the right and bottom of the work area, so with no
    // direction it flips left and up; a direction overrides that per axis, forcing a flip at (100,
    // 100) or none at the far corner.
    const Case cases[] = {
        {CPoint(100, 100), PopupDirection::None, false, false},
        {CPoint(1800, 1000), PopupDirection::None, true, true},
        {CPoint(1800, 1000), PopupDirection::RightBottom, false, false},
        {CPoint(100, 100), PopupDirection::LeftTop, true, true},
        {CPoint(100, 500), PopupDirection::RightTop, false, true},
        {CPoint(500, 500), PopupDirection::LeftBottom, true, false},
    };
    for (const Case& c : cases) {
        CVelourMenu* menu = Menu(Popup(L"Three.xml", c.at, nullptr, c.direction));
        ASSERT_NE(menu, nullptr);
        CSize list;
        menu->GetMenuList()->GetLayoutSize(list);
        // Menu.xml offsets the list 1 from the sides and 4 from top and bottom.
        const int32_t w = list.cx + shadow.left + shadow.right + 2;
        const int32_t h = list.cy + shadow.top + shadow.bottom + 8;
        const CRect rect = WindowRect(menu->GetHWND());
        EXPECT_EQ(rect.Width(), w);
        EXPECT_EQ(rect.Height(), h);
        // Unflipped, the list's left edge meets the point because the left shadow sits before it;
        // flipped, the right edge does, with the right shadow hanging past the point.
        EXPECT_EQ(rect.left, c.flipX ? c.at.x - w + shadow.right : c.at.x - shadow.left) << c.at.x;
        // Vertically no shadow is taken off: the window's top, or its bottom when flipped, is at
        // the point.
        EXPECT_EQ(rect.top, c.flipY ? c.at.y - h : c.at.y) << c.at.y;
        // The anchor is the window corner nearest the point: (0, 0) unflipped, (w, h) when both
        // axes flip.
        EXPECT_EQ(menu->GetAnimationAnchor(), CPoint(c.flipX ? w : 0, c.flipY ? h : 0));
        UI::CVelourMenu::CloseAll();
        Pump();
    }
}

TEST_F(MenuTest, SubmenusOpenRightOfTheirRowEvenBeyondTheScreenEdge) {
    // A menu at the right edge flips left; its submenu still opens right.
    CVelourMenu* menu = Menu(Popup(L"Test.xml", CPoint(1915, 300)));
    // At x 1915 there is no room on the right, so the menu itself flips left.
    ASSERT_NE(menu, nullptr);
    CVelourMenuItem* more = Row(menu, L"More");
    const CPoint at = Centre(more);
    plat::headless::MouseMove(at.x, at.y);
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    CRect row = more->GetRect();
    menu->ClientToScreen(row);
    const CRect sub = WindowRect(CVelourMenu::GetOpenMenus().back()->GetHWND());
    // The submenu's left shadow overlaps the row's right edge so its visible box begins there, and
    // it runs on past the 1920-pixel screen.
    EXPECT_EQ(sub.left, row.right - UI::VelourUI::GetDialogShadowPatch().left);
    EXPECT_GT(sub.right, 1920);
}

TEST_F(MenuTest, AMenuOpenedWhileAnotherIsClosingStaysOpen) {
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    auto* first = new CVelourView(m_owner);
    // The first menu names the view first.
    ASSERT_TRUE(Popup(L"Three.xml", CPoint(400, 300), first));
    // The old menu has only been told to close when the new one is placed:
    // it is placed by the submenu rules.
    const HWND second = m_owner->PopupMenu(L"Three.xml", CPoint(300, 300), CSize(), m_view, PopupDirection::None);
    ASSERT_TRUE(second);
    // As for a submenu, the first row rather than the window lines up with the point: the window
    // starts above it by the top shadow and the list's 4-pixel offset.
    EXPECT_EQ(WindowRect(second).top, 300 - shadow.top - 4) << "4: the list's top offset in Menu.xml";
    EXPECT_EQ(WindowRect(second).left, 300 - shadow.left);
    Pump();
    // After a pump only the new menu remains.
    EXPECT_EQ(OpenMenus(), 1u);
    EXPECT_EQ(CVelourMenu::GetOpenMenus().back()->GetHWND(), second);
    // It holds the capture the old one had, so the idle pass keeps it open.
    EXPECT_EQ(::GetCapture(), second);
    // OnIdle is called directly so the idle pass's capture check runs now.
    Menu(second)->OnIdle();
    Pump();
    EXPECT_TRUE(::IsWindow(second));
    EXPECT_FALSE(::IsWindowEnabled(m_owner->GetHWND()));
    // The popup mark has moved from the first view to m_view.
    EXPECT_FALSE(first->IsMenuPopup());
    EXPECT_TRUE(m_view->IsMenuPopup());
    ClickRow(Row(Menu(second), L"First"));
    Pump();
    ASSERT_EQ(m_owner->commands.size(), 1u);
    // The command names the second menu's view.
    EXPECT_EQ(m_owner->commands[0].view, m_view);
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
}

TEST_F(MenuTest, AMenuWhoseOwnerIsDestroyedGoesWithoutACommand) {
    const HWND hwnd = Popup(L"Test.xml");
    ASSERT_TRUE(hwnd);
    CVelourMenu* menu = Menu(hwnd);
    const CPoint at = Centre(Row(menu, L"More"));
    plat::headless::MouseMove(at.x, at.y);
    Run(60);
    ASSERT_EQ(OpenMenus(), 2u);
    ::DestroyWindow(m_owner->GetHWND());
    // Destroying the owner with a submenu open takes both menus with it and frees the capture; the
    // pointer is cleared so the fixture holds none to the destroyed dialog.
    m_owner = nullptr;
    Pump();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(OpenMenus(), 0u);
    EXPECT_FALSE(::GetCapture());
}

TEST_F(MenuTest, APopupViewDeletedWhileTheMenuIsOpenIsNotNamed) {
    auto* view = new CVelourView(m_owner);
    CVelourMenu* menu = Menu(Popup(L"Test.xml", CPoint(400, 300), view));
    ASSERT_NE(menu, nullptr);
    // The view is deleted while its menu is still open.
    m_owner->DeleteChild(view);
    ClickRow(Row(menu, L"Open"));
    Pump();
    ASSERT_EQ(m_owner->commands.size(), 1u);
    EXPECT_EQ(m_owner->commands[0].id, 5001u);
    // The command still arrives, but names no view.
    EXPECT_EQ(m_owner->commands[0].view, nullptr);
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
}

TEST_F(MenuTest, LosingTheCaptureClosesEveryMenuAtTheNextIdlePass) {
    const HWND hwnd = Popup(L"Test.xml");
    ASSERT_TRUE(hwnd);
    ::SetCapture(m_owner->GetHWND());  // another window takes the mouse
    // OnIdle is run directly so the menu sees now that it lost the capture.
    Menu(hwnd)->OnIdle();
    Pump();
    Pump();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(OpenMenus(), 0u);
    EXPECT_TRUE(::IsWindowEnabled(m_owner->GetHWND()));
    ::ReleaseCapture();
}

TEST_F(MenuTest, HighlightAndCheckMarkAreDrawn) {
    CVelourMenu* menu = Menu(Popup(L"Test.xml"));
    ASSERT_NE(menu, nullptr);
    CVelourMenuItem* open = Row(menu, L"Open");
    CVelourMenuItem* checked = Row(menu, L"Checked by its handler");
    // Highlights Open by hand; the redraw paints it before the pixels are read.
    menu->GetMenuList()->SetChecked(open);
    menu->RedrawView(TRUE);
    Pump();
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(plat::headless::GetWindowPixels(menu->GetHWND(), &w, &h, &pixels));
    // Drops the alpha byte, leaving 0xRRGGBB.
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF; };
    const plat::Color hot = UI::CColorManager::GetInstance()->GetColor(UI::VelourUI::GetMenuItemHotBkgColor());
    // The hot background colour packed the same way for comparison.
    const uint32_t hotRgb = (uint32_t{hot.GetR()} << 16) | (uint32_t{hot.GetG()} << 8) | hot.GetB();
    const CRect o = open->GetRect();
    // A point near the row's right end, away from its text and its check column.
    EXPECT_EQ(at(o.right - 3, o.top + 2), hotRgb) << "the highlighted row's background";
    const CRect c = checked->GetRect();
    // The checked row is not highlighted, so its background differs.
    EXPECT_NE(at(c.right - 3, c.top + 2), hotRgb);
    // Dark pixels of the check mark in the checked row's first column, none
    // in the plain row below the highlight.
    auto darkIn = [&](const CRect& r) {
        // Counts dark pixels in the first 30 columns of a row, where the check mark is drawn.
        int n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.left + 30; ++x) {
                const uint32_t p = at(x, y);
                // A pixel counts as dark when each of its channels is below 100.
                if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) ++n;
            }
        return n;
    };
    EXPECT_GT(darkIn(c), 5);
    // The disabled row's handler sets no check, so its first column has no dark pixels.
    EXPECT_EQ(darkIn(Row(menu, L"Disabled by its handler")->GetRect()), 0);
}

}  // namespace
}  // namespace stock_test
