// Creation from a layout, the dialog's attributes and size limits, and the
// modal loop with its parent, idle pass and endings.
#include "fixture.h"

#include "velourui/FontManager.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourUIHelper.h"


namespace dialog_test {
namespace {

using UI::CRect;

TEST_F(LayoutTest, CreateBuildsTheLayoutSizesAndCentresThePopup) {
    Layout("Probe.xml",
           "<VelourDialog DefaultWidth=\"300\" DefaultHeight=\"200\" TitleHeight=\"40\">"
           "<VelourView Id=\"5\" LayoutWidth=\"20\" LayoutHeight=\"20\"/></VelourDialog>");
    auto* dialog = new CProbeDialog(L"Probe.xml");
    // WS_CAPTION is asked for but dropped, because the dialog draws its own frame on a layered
    // window.
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP | WS_CAPTION));
    const HWND hwnd = dialog->GetHWND();
    EXPECT_FALSE(static_cast<DWORD>(::GetWindowLong(hwnd, GWL_STYLE)) & WS_CAPTION);
    EXPECT_TRUE(static_cast<DWORD>(::GetWindowLong(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED);
    ASSERT_NE(dialog->GetChildById(5), nullptr);
    // Client size plus the 7-pixel shadow, centred on the monitor.
    const CRect rect = WindowRect(hwnd);
    // 300 x 200 from the layout plus 7 pixels of shadow on each side.
    EXPECT_EQ(rect.Width(), 314);
    EXPECT_EQ(rect.Height(), 214);
    // Centred on the headless 1920 x 1080 monitor: (1920 - 314) / 2 = 803.
    EXPECT_EQ(rect.left, (1920 - 314) / 2);
    EXPECT_EQ(rect.top, (1080 - 214) / 2);
    EXPECT_EQ(dialog->GetTitleHeight(), 40);
    // With no ThemeHeight attribute, the theme height follows the title height.
    EXPECT_EQ(dialog->GetThemeHeight(), 40);
    EXPECT_EQ(dialog->GetClientRect(), CRect(7, 7, 307, 207));
    EXPECT_FALSE(dialog->IsInitDialogFinish());
    Pump();
    // Setup finishes only when a later pass of the queue runs, not inside Create.
    EXPECT_TRUE(dialog->IsInitDialogFinish());
}

TEST_F(LayoutTest, SizeAttributesAndConfiguredDefaults) {
    struct Case {
        std::string config, attributes;
        int32_t title, theme, minWidth;
    };
    const Case cases[] = {
        {"", "", 30, 30, 0},
        {"", " TitleHeight=\"40\"", 40, 40, 0},
        {"", " TitleHeight=\"40\" ThemeHeight=\"-1\"", 40, -1, 0},
        {"", " MinWidth=\"300\"", 30, 30, 314},
        {"<DialogShadowPatch>2,3,4,5</DialogShadowPatch>", " MinWidth=\"300\"", 30, 30, 306},
        {"<DialogShadowPatch>2,3</DialogShadowPatch>", " MinWidth=\"300\"", 30, 30, 314},
        {"<DialogTitleHeight>36</DialogTitleHeight>", "", 36, 36, 0},
    };
    for (const Case& c : cases) {
        // Loading keeps earlier keys, so these cases depend on their order. The fixture's TearDown
        // puts the defaults back afterwards.
        Config(c.config);
        Layout("Sized.xml", "<VelourDialog" + c.attributes + "/>");
        auto* dialog = new CProbeDialog(L"Sized.xml");
        ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
        EXPECT_EQ(dialog->GetTitleHeight(), c.title) << c.config << c.attributes;
        EXPECT_EQ(dialog->GetThemeHeight(), c.theme) << c.config << c.attributes;
        EXPECT_EQ(dialog->MinWidth(), c.minWidth) << c.config << c.attributes;
        ::DestroyWindow(dialog->GetHWND());
    }
}

TEST_F(LayoutTest, WithoutDefaultSizeTheWindowIsNotSized) {
    Layout("Bare.xml", "<VelourDialog DefaultWidth=\"300\"/>");
    auto* dialog = new CProbeDialog(L"Bare.xml");
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
    // With only a width given, the window keeps an empty rect.
    EXPECT_TRUE(WindowRect(dialog->GetHWND()).IsRectEmpty());
    // An empty window builds no cache.
    Pump();
    // With an empty window, the first pump creates no memory DC.
    EXPECT_EQ(dialog->GetMemDC(), nullptr);
}

// A dialog whose layout is missing (a wrong resource folder) would be an
// invisible window that never ends: it is refused at once, saying where the
// layout was looked for.
TEST_F(LayoutTest, AMissingLayoutIsRefusedAndNamesWhereItWasLookedFor) {
    CProbeDialog dialog(L"Nowhere.xml");
    testing::internal::CaptureStderr();
    // Create and DoModal both fail at once; DoModal answers IDCANCEL instead of running a loop for
    // an invisible window.
    EXPECT_FALSE(dialog.Create(HWND(), WS_POPUP));
    EXPECT_EQ(dialog.DoModal(HWND()), UI::IDCANCEL);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dialog.GetHWND());
    const std::string folder = m_tmp / "res";
    EXPECT_NE(said.find("Nowhere.xml"), std::string::npos) << said;
    // The message names both folders that were searched: the library's own and the one named after
    // this module.
    EXPECT_NE(said.find(folder + "/VelourUI/layout/Nowhere.xml"), std::string::npos) << said;
    EXPECT_NE(said.find(folder + "/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName()) + "/layout/Nowhere.xml"),
              std::string::npos)
        << said;
}

// ---------------------------------------------------------------------------
// Size limits

TEST_F(DialogTest, ResizeStopsAtTheMinimumAnchoredOnTheFixedEdge) {
    CProbeDialog* dialog = MakeModeless(100, 100, 400, 300);
    dialog->SetMinWidth(314);
    dialog->SetMinHeight(214);
    const HWND hwnd = dialog->GetHWND();
    // Dragging the left edge to the right: the right edge stays.
    RECT left{393, 93, 500, 500};
    ::SendMessage(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&left));
    // WM_SIZING from the left edge: a 107-wide rect is widened to 314 by moving the left edge to
    // 500 - 314 = 186, keeping the right edge.
    EXPECT_EQ(left.left, 500 - 314);
    EXPECT_EQ(left.right, 500);
    // Dragging the bottom edge up: the top stays.
    RECT bottom{93, 93, 600, 150};
    ::SendMessage(hwnd, WM_SIZING, WMSZ_BOTTOM, reinterpret_cast<LPARAM>(&bottom));
    EXPECT_EQ(bottom.top, 93);
    // From the bottom edge, a height of 57 becomes 214 measured from the fixed top: 93 + 214 =
    // 307.
    EXPECT_EQ(bottom.bottom, 93 + 214);
}

TEST_F(DialogTest, TooSmallSizeResizesTheWindowInsteadOfArranging) {
    CProbeDialog* dialog = MakeModeless(100, 100, 400, 300);
    dialog->SetMinWidth(314);
    dialog->SetMinHeight(214);
    ::SetWindowPos(dialog->GetHWND(), HWND(), 0, 0, 200, 250, SWP_NOMOVE | SWP_NOZORDER);
    const CRect rect = WindowRect(dialog->GetHWND());
    // A width of 200 is raised to the 314 minimum, while a height of 250, above 214, stays.
    EXPECT_EQ(rect.Width(), 314);
    EXPECT_EQ(rect.Height(), 250);
    // The dialog's rect follows the corrected window size, not the requested one.
    EXPECT_EQ(dialog->GetRect(), CRect(0, 0, 314, 250));
}

TEST_F(DialogTest, MaximisedSizeIsTheWorkArea) {
    CProbeDialog* dialog = MakeModeless(100, 100, 400, 300);
    MINMAXINFO info;
    ::SendMessage(dialog->GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxSize.x, 1920);
    // The maximised size is the default monitor's work area, 1920 x 1040, not its full 1080
    // height.
    EXPECT_EQ(info.ptMaxSize.y, 1040);
}

TEST_F(DialogTest, DisplayChangeBringsBackAWindowLostOnAnySide) {
    using plat::headless::Monitor;
    struct Case {
        int32_t x, y;
        bool moved;
    };
    // Monitors (0,0)-(1920,1080) and (1920,0)-(3200,1024); the window is
    // 214 x 114 with its centre at (x + 107, y + 57).
    const Case cases[] = {{100, 100, false}, {3000, 900, false}, {3300, 100, true},
                          {-300, 100, true}, {100, -200, true},  {100, 1100, true}};
    for (const Case& c : cases) {
        CProbeDialog* dialog = MakeModeless(0, 0, 200, 100);
        const HWND hwnd = dialog->GetHWND();
        ::SetWindowPos(hwnd, HWND(), c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetCursorPos(2000, 500);
        plat::headless::SetMonitors({Monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                                     Monitor{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}}});
        // Changing the monitors posts the display change, and pumping delivers it.
        Pump();
        const CRect rect = WindowRect(hwnd);
        if (c.moved)
            EXPECT_EQ(rect.TopLeft(), UI::CPoint(1920 + (1280 - 214) / 2, (1024 - 114) / 2)) << c.x << "," << c.y;
        else
            EXPECT_EQ(rect.TopLeft(), UI::CPoint(c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(rect.Width(), 214);
        ::DestroyWindow(hwnd);
        plat::headless::ResetMonitors();
        // Each case starts again from the default single monitor.
        Pump();
    }
}

// ---------------------------------------------------------------------------
// The modal loop

TEST_F(DialogTest, ModalLoopDisablesParentAndEndsWithTheCode) {
    CProbeDialog* owner = MakeModeless(0, 0, 600, 400);
    const HWND parent = owner->GetHWND();
    CProbeDialog modal;
    HWND modalWnd;
    BOOL parentEnabledInside = TRUE;
    // Runs inside OnInitDialog. With no layout, the default size set here is what gives the window
    // a size.
    modal.build = [&](CProbeDialog& d) {
        modalWnd = d.GetHWND();
        d.SetDefaultWidth(200);
        d.SetDefaultHeight(100);
    };
    // Runs once the modal loop first waits, checks the state inside the loop, posts OK and then
    // removes itself.
    plat::headless::SetIdleHook([&] {
        parentEnabledInside = ::IsWindowEnabled(parent);
        EXPECT_EQ(owner->ModalChild(), modalWnd);
        ::PostMessage(modalWnd, WM_COMMAND, UI::IDOK, 0);
        plat::headless::SetIdleHook(nullptr);
    });
    // WM_COMMAND with IDOK ends the loop with code 1.
    EXPECT_EQ(modal.DoModal(parent), 1);
    EXPECT_FALSE(parentEnabledInside);
    EXPECT_TRUE(::IsWindowEnabled(parent));
    EXPECT_FALSE(::IsWindow(modalWnd));
    // DoModal destroys the window but leaves the stack object alive.
    EXPECT_TRUE(UI::CVelourView::IsLiveView(&modal));
    Pump();
    // The owner learns the modal child is gone through a posted message, so only the pump clears
    // it.
    EXPECT_EQ(owner->ModalChild(), HWND());
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"begin-modal", L"end-modal"}));
}

TEST_F(DialogTest, CloseBecomesCancelAndEndsWithTwo) {
    CProbeDialog modal;
    // Posting from the build step puts WM_CLOSE in the queue before the loop starts; the loop
    // turns it into IDCANCEL (2).
    modal.build = [](CProbeDialog& d) { d.PostMessageW(WM_CLOSE, 0, 0); };
    EXPECT_EQ(modal.DoModal(HWND()), UI::IDCANCEL);
}

TEST_F(DialogTest, NestedModalLoopsEndInnerFirst) {
    CProbeDialog* owner = MakeModeless(0, 0, 600, 400);
    CProbeDialog outer;
    CProbeDialog inner;
    int innerResult = 0;
    // WM_TEST_START runs onStart from inside the outer dialog's own loop.
    outer.build = [](CProbeDialog& d) { d.PostMessageW(WM_TEST_START, 0, 0); };
    // The outer dialog runs the inner one from a message of its own loop.
    outer.onStart = [&] {
        inner.build = [](CProbeDialog& d) { d.PostMessageW(WM_TEST_START, 0, 0); };
        inner.onStart = [&] {
            EXPECT_FALSE(::IsWindowEnabled(outer.GetHWND()));
            inner.EndDialog(6);
        };
        // This nested DoModal runs while the outer loop is still dispatching WM_TEST_START; it
        // disables the outer dialog until it returns.
        innerResult = inner.DoModal(outer.GetHWND());
        // The outer dialog is enabled again before the inner DoModal returns.
        EXPECT_TRUE(::IsWindowEnabled(outer.GetHWND()));
        outer.EndDialog(5);
    };
    EXPECT_EQ(outer.DoModal(owner->GetHWND()), 5);
    EXPECT_EQ(innerResult, 6);
    EXPECT_TRUE(::IsWindowEnabled(owner->GetHWND()));
    Pump();
    EXPECT_EQ(owner->ModalChild(), HWND());
}

TEST_F(DialogTest, IdlePassRunsFirstAndPreTranslateConsumes) {
    CProbeDialog* other = MakeModeless(0, 0, 100, 100);
    // The other window swallows this message number in PreTranslateMessage.
    other->consume = WM_TEST_PRIVATE;
    CProbeDialog modal;
    // The message is posted during setup and is waiting when the loop starts.
    modal.build = [](CProbeDialog& d) { d.PostMessageW(WM_TEST_PRIVATE, 9, 0); };
    plat::headless::SetIdleHook([&] {
        // Every library window had its idle pass before the first wait.
        EXPECT_GE(other->idles, 1);
        EXPECT_GE(modal.idles, 1);
        // Runs at the first wait, after the idle pass and after the posted message was taken from
        // the queue.
        modal.EndDialog(1);
    });
    EXPECT_EQ(modal.DoModal(HWND()), 1);
    // Another window's PreTranslateMessage swallowed the dialog's message.
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DialogTest, EndDialogWithZeroStillEndsTheLoop) {
    CProbeDialog modal;
    plat::headless::SetIdleHook([&] { modal.EndDialog(0); });
    // A zero code still ends the loop, and DoModal returns that zero.
    EXPECT_EQ(modal.DoModal(HWND()), 0);
    EXPECT_FALSE(::IsWindow(modal.GetHWND()));
}

TEST_F(DialogTest, QuitEndsTheLoopAndTheDialogWithItsParentEnabled) {
    CProbeDialog* owner = MakeModeless(0, 0, 600, 400);
    CProbeDialog modal;
    plat::headless::SetIdleHook([&] {
        ::PostQuitMessage(3);
        plat::headless::SetIdleHook(nullptr);
    });
    // A WM_QUIT inside the loop ends it with 0, not with the quit's exit code of 3.
    EXPECT_EQ(modal.DoModal(owner->GetHWND()), 0);
    EXPECT_FALSE(::IsWindow(modal.GetHWND()));
    EXPECT_TRUE(::IsWindowEnabled(owner->GetHWND()));
    // The quit was taken by the modal loop, not posted again.
    MSG m;
    // The loop consumed the quit and did not post it again for an outer loop.
    EXPECT_FALSE(::PeekMessage(&m, HWND(), WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(DialogTest, ModelessDialogDeletesItselfAfterItsEndHook) {
    bool ended = false;
    CProbeDialog* dialog = MakeModeless(0, 0, 100, 100);
    dialog->ended = &ended;
    new CProbeView(dialog, L"child", CRect(0, 0, 10, 10));
    dialog->EndDialog(1);
    EXPECT_TRUE(ended);
    // The self-deletion happens after the end hook set the flag; the child view goes with the
    // dialog.
    EXPECT_FALSE(UI::CVelourView::IsLiveView(dialog));
}

TEST_F(DialogTest, VelourAndFontChangesReachLiveWindowsAndDropDeadEntries) {
    CProbeDialog* live = MakeModeless(0, 0, 100, 100);
    CProbeDialog modal;
    plat::headless::SetIdleHook([&] { modal.EndDialog(1); });
    ASSERT_EQ(modal.DoModal(HWND()), 1);
    // The ended modal dialog's object lives on with a dead handle.
    const HWND dead = modal.GetHWND();
    // The ended dialog is still registered under its dead handle until a broadcast walks the
    // registry.
    EXPECT_EQ(UI::CVelourWindow::FromHandle(dead), &modal);
    UI::CVelourDialog::ChangeVelour();
    UI::CVelourDialog::ChangeFontSize();
    EXPECT_EQ(live->velourChanges, 1);
    EXPECT_EQ(live->fontChanges, 1);
    EXPECT_EQ(modal.velourChanges, 0);
    // The broadcast skipped the dead entry and dropped it from the registry.
    EXPECT_EQ(UI::CVelourWindow::FromHandle(dead), nullptr);
    // The font manager's own change reaches them as well, once.
    UI::CFontManager::GetInstance()->ChangeFontSize();
    // The font manager's change reaches each live window once more, so the count goes from 1 to 2.
    EXPECT_EQ(live->fontChanges, 2);
}

// What the update pass sent to a plain window.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;
// Records each WM_COMMAND and answers 42, so the test can see UpdateCommandUI return what
// SendMessage returned.
LRESULT RecordCommands(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND) {
        g_commands.emplace_back(w, l);
        return 42;
    }
    return ::DefWindowProc(h, m, w, l);
}

TEST_F(DialogTest, TheUpdatePassSendsTheListOnlyWhenItHasEntries) {
    WNDCLASSEX cls{};
    cls.lpfnWndProc = &RecordCommands;
    cls.lpszClassName = L"UpdatePassTarget";
    ::RegisterClassEx(&cls);
    const HWND target = ::CreateWindowEx(0, L"UpdatePassTarget", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(target);
    g_commands.clear();
    CProbeDialog dialog;
    // With an empty update list nothing is sent, yet the result is nonzero.
    EXPECT_NE(UI::CVelourUIHelper::UpdateCommandUI(&dialog, target), 0);
    EXPECT_TRUE(g_commands.empty());
    UI::CVelourView item;
    dialog.AddUpdateUI(&item, &dialog);
    EXPECT_EQ(UI::CVelourUIHelper::UpdateCommandUI(&dialog, target), 42);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].first, UI::ID_UPDATE_COMMAND_UI);
    // The command's lParam is the dialog's update list object.
    EXPECT_EQ(g_commands[0].second, reinterpret_cast<LPARAM>(dialog.GetUpdateUI()));
    ::DestroyWindow(target);
}

TEST(LayoutMargins, DeflateRectByMarginTakesEachSideOff) {
    const struct {
        UI::LayoutMargin margin;
        CRect expected;
    } cases[] = {
        {{0, 0, 0, 0}, CRect(10, 20, 110, 220)},
        {{1, 2, 3, 4}, CRect(11, 22, 107, 216)},
        {{-5, -5, -5, -5}, CRect(5, 15, 115, 225)},
        {{INT32_MAX, 0, INT32_MAX, 0}, CRect(INT32_MAX, 20, 110 - INT32_MAX, 220)},  // clamped, never wrapped
    };
    for (const auto& c : cases) {
        UI::CVelourView view;
        view.SetLayoutMargin(c.margin);
        EXPECT_EQ(UI::CVelourUIHelper::DeflateRectByMargin(&view, CRect(10, 20, 110, 220)), c.expected);
    }
    // A null view leaves the rect unchanged.
    EXPECT_EQ(UI::CVelourUIHelper::DeflateRectByMargin(nullptr, CRect(1, 2, 3, 4)), CRect(1, 2, 3, 4));
}

}  // namespace
}  // namespace dialog_test
