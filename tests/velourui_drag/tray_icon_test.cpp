// The dialog's tray icon: adding and re-adding it, the mouse events it makes
// of the tray's notices, clicks, and blinking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/tray_headless.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourTrayIcon.h"
#include "velourui/VelourUI.h"

namespace UI {
namespace {

// A dialog on a plain window of its own, logging the tray events.
class TrayDialog : public CVelourDialog {
public:
    // Registers a class whose procedure is DefWindowProc and opens a 50x50 visible popup that
    // becomes the dialog's m_hWnd. The left-click test reuses the same class name for its second
    // window.
    TrayDialog() {
        WNDCLASSEX cls;
        cls.lpfnWndProc = DefWindowProc;
        cls.lpszClassName = L"TrayIconTestWindow";
        RegisterClassEx(&cls);
        m_hWnd = CreateWindowEx(0, L"TrayIconTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND());
    }
    // After destroying the window it clears m_hWnd, so the dialog no longer holds a handle to a
    // window that is gone.
    ~TrayDialog() override {
        ::DestroyWindow(m_hWnd);
        m_hWnd = HWND();
    }
    void HandleTrayMouseEnter(const CPoint& p) override { events.push_back(Event("enter", p)); }
    void HandleTrayMouseHover(const CPoint& p) override { events.push_back(Event("hover", p)); }
    void HandleTrayMouseLeave(const CPoint& p) override { events.push_back(Event("leave", p)); }
    // Formats "name(x,y)@clock" with the headless clock read when the callback runs, so At's
    // strings check both position and time. For example, an enter at (10,20) at clock t0 gives
    // "enter(10,20)@t0".
    static std::string Event(const char* what, const CPoint& p) {
        return std::string(what) + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")@" +
               std::to_string(plat::headless::GetClock());
    }
    std::vector<std::string> events;
};

// The icon's constructor is the dialog's; tests reach it through this.
class TestTrayIcon : public CVelourTrayIcon {
public:
    explicit TestTrayIcon(CVelourDialog* dialog) : CVelourTrayIcon(dialog) {}
    // Nulls the base's dialog pointer, so notices arrive with no dialog to tell.
    void ForgetDialog() { m_pDialog = nullptr; }
    void Remove() { Delete(); }
};

class TrayIconTest : public ::testing::Test {
protected:
    // t0 is the base for At's times. The 1x1 opaque red icon set here is what later shows in the
    // tray as width 1 and pixel 0xFFFF0000. The cursor starts at 500,500, away from every position
    // the tests move to.
    void SetUp() override {
        t0 = plat::headless::GetClock();
        VelourUI::SetMainWnd(&dialog);
        const uint32_t red = 0xFFFF0000u;
        icon = plat::CreateIconFromPixels(1, 1, &red, 4, TRUE, 0, 0);
        SendMessage(dialog.GetHWND(), WM_SETICON, ICON_SMALL, IconToLParam(icon));
        SetCursorPos(500, 500);
    }
    void TearDown() override {
        // The icon is destroyed first, while the dialog is still the main window.
        tray.reset();
        VelourUI::SetMainWnd(nullptr);
    }
    // Lets the clock run, delivering every timer that falls due.
    void Run(uint32_t ms) {
        // Advances in 10 ms steps and drains the queue after each step, so a timer runs at most 10
        // ms after it falls due. A count that is not a multiple of 10 rounds up: Run(5) makes one
        // 10 ms step.
        for (uint32_t i = 0; i < ms; i += 10) {
            plat::headless::AdvanceClock(10);
            MSG msg;
            while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        }
    }
    plat::headless::TrayIconState State() {
        plat::headless::TrayIconState s;
        // A missing icon fails the check but not the test, and a default state is returned.
        EXPECT_TRUE(plat::headless::GetTrayIcon(dialog.GetHWND(), CVelourTrayIcon::TRAY_ICON_ID, &s));
        return s;
    }
    void Move(int32_t x, int32_t y) {
        // The notice carries only the id and the message, so the positions in the events are the
        // cursor's, set just before.
        SetCursorPos(x, y);
        tray->HandleTrayMessage(CVelourTrayIcon::TRAY_ICON_ID, WM_MOUSEMOVE);
    }
    // An event at ms after the test started.
    std::string At(const char* what, int32_t x, int32_t y, uint64_t ms) {
        return std::string(what) + "(" + std::to_string(x) + "," + std::to_string(y) + ")@" + std::to_string(t0 + ms);
    }

    TrayDialog dialog;
    uint64_t t0 = 0;
    HICON icon;
    std::unique_ptr<TestTrayIcon> tray;
};

// Builds the icon and checks what the headless tray holds: the tray-notify callback message, the
// app name as tip, and the 1x1 red pixel set as the dialog's small icon in SetUp. It then checks
// that both Remove and the destructor take the icon out of the tray.
TEST_F(TrayIconTest, AddsTheDialogsIconWithTheAppNameAndRemovesIt) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    plat::headless::TrayIconState s = State();
    EXPECT_EQ(s.callbackMessage, WM_VELOUR_TRAY_NOTIFY);
    // The tip is compared to the first 127 characters of the name, which is the whole name when it
    // is shorter.
    EXPECT_EQ(s.tip, VelourUI::GetAppName().substr(0, 127));
    ASSERT_EQ(s.width, 1);
    EXPECT_EQ(s.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(tray->GetNotifyIconData().uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);

    tray->Remove();
    plat::headless::TrayIconState gone;
    EXPECT_FALSE(plat::headless::GetTrayIcon(dialog.GetHWND(), CVelourTrayIcon::TRAY_ICON_ID, &gone));
    tray = std::make_unique<TestTrayIcon>(&dialog);
    tray.reset();  // the destructor removes it too
    EXPECT_FALSE(plat::headless::GetTrayIcon(dialog.GetHWND(), CVelourTrayIcon::TRAY_ICON_ID, &gone));
}

// 200 copies of one accented character are cut to 127 UTF-16 units. A later, shorter tip replaces
// it whole.
TEST_F(TrayIconTest, TipsAreCutTo127Characters) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    const std::wstring longTip(200, L'\u00e9');
    tray->Modify(longTip, icon);
    EXPECT_EQ(State().tip, longTip.substr(0, 127));
    tray->Modify(L"short", icon);
    EXPECT_EQ(State().tip, L"short");
}

// Only one enter is logged, even though the third notice moves to another position.
TEST_F(TrayIconTest, OnlyTheFirstMoveOverTheIconEnters) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    Move(10, 20);
    Move(10, 20);
    Move(11, 20);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{At("enter", 10, 20, 0)}));
}

TEST_F(TrayIconTest, StoppingTheBlinkShowsTheIcon) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    // With a null icon the tray shows width 0. After the blink stops, a width-1 icon shows again
    // and the tip "tip" is kept.
    tray->Modify(L"tip", HICON());
    EXPECT_EQ(State().width, 0);
    tray->Flash(TRUE);
    EXPECT_TRUE(tray->IsFlashing());
    tray->Flash(FALSE);
    EXPECT_FALSE(tray->IsFlashing());
    EXPECT_EQ(State().width, 1);
    EXPECT_EQ(State().tip, L"tip");
}

// RestartTray empties the tray. At 980 ms the icon is still gone, and after Run(30), at 1010 ms,
// it is back with the app name. The icon is re-added on a one-second period.
TEST_F(TrayIconTest, ComesBackEverySecondAfterTheTrayRestarted) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    plat::headless::RestartTray();
    EXPECT_TRUE(plat::headless::GetTrayIcons().empty());
    Run(980);
    EXPECT_TRUE(plat::headless::GetTrayIcons().empty());
    Run(30);
    EXPECT_EQ(State().width, 1);
    EXPECT_EQ(State().tip, VelourUI::GetAppName().substr(0, 127));
    tray->Remove();
    // Removal also stops the re-adding, so two more seconds bring nothing back.
    Run(2000);  // the refresh stopped with it
    plat::headless::TrayIconState gone;
    EXPECT_FALSE(plat::headless::GetTrayIcon(dialog.GetHWND(), CVelourTrayIcon::TRAY_ICON_ID, &gone));
}

// Enter is at 0. The same-position notice at 300 ms changes nothing. The move to (11,20) at 400 ms
// restarts the half-second wait, so hover comes at 400 + 500 = 900 rather than at 500, and carries
// the newer position.
TEST_F(TrayIconTest, HoverComesHalfASecondAfterTheLastMoveThatChangedThePosition) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    Move(10, 20);  // t = 0
    Run(300);
    Move(10, 20);  // same place: restarts nothing, no second enter
    Run(100);
    Move(11, 20);  // t = 400
    Run(1000);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{At("enter", 10, 20, 0), At("hover", 11, 20, 900)}));
}

// The cursor moves to (10,21) at 450 ms without a notice. Because it no longer stands where the
// last notice left it, no hover comes at 500, and a leave is logged at 600 ms with the cursor's
// new position.
TEST_F(TrayIconTest, NoHoverWhenTheCursorMovedOnWithoutANotice) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    Move(10, 20);
    Run(450);
    SetCursorPos(10, 21);
    Run(200);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{At("enter", 10, 20, 0), At("leave", 10, 21, 600)}));
}

// In this and the last test the leave lands on a 200 ms step from the enter: the move at 250 ms
// shows at 400, and the one at 450 ms shows at 600.
TEST_F(TrayIconTest, LeaveComesAtTheFirstTickAwayFromTheLastPosition) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    Move(10, 20);  // t = 0
    Run(250);
    SetCursorPos(300, 300);  // gone, without a notice
    Run(500);
    // At 750 ms a notice after the leave counts as a fresh enter.
    Move(12, 20);  // back: a new enter
    EXPECT_EQ(dialog.events,
              (std::vector<std::string>{At("enter", 10, 20, 0), At("leave", 300, 300, 400),
                                        At("enter", 12, 20, 750)}));
}

// Samples at 500, 1000, 1500 and 2000 ms read 1, 0, 1, 0. Stopping shows the icon, and it stays
// shown 1.5 s later, so no blink timer is left running.
TEST_F(TrayIconTest, BlinkingAlternatesAndStartsShown) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    tray->Flash(TRUE);
    std::vector<int32_t> widths;
    for (int i = 0; i < 4; ++i) {
        Run(500);
        widths.push_back(State().width);
    }
    // The first blink of the process shows the icon.
    EXPECT_EQ(widths, (std::vector<int32_t>{1, 0, 1, 0}));
    tray->Flash(FALSE);
    EXPECT_EQ(State().width, 1);
    Run(1500);
    EXPECT_EQ(State().width, 1);
}

// Both notices report handled (1) even with id 0. The press leaves the other window in front, and
// only the release brings the dialog forward.
TEST_F(TrayIconTest, LeftClickBringsTheDialogForward) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    HWND other = CreateWindowEx(0, L"TrayIconTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 5, 5, HWND());
    SetForegroundWindow(other);
    EXPECT_EQ(tray->HandleTrayMessage(0, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(tray->HandleTrayMessage(0, WM_LBUTTONUP), 1);
    EXPECT_EQ(GetForegroundWindow(), dialog.GetHWND());
    ::DestroyWindow(other);
}

// At 1000 ms the blink has hidden the image (width 0), yet Remove still takes the icon out of the
// tray.
TEST_F(TrayIconTest, RemovedEvenInTheDarkHalfOfABlink) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    tray->Flash(TRUE);
    Run(1000);
    ASSERT_EQ(State().width, 0);
    tray->Remove();
    plat::headless::TrayIconState gone;
    EXPECT_FALSE(plat::headless::GetTrayIcon(dialog.GetHWND(), CVelourTrayIcon::TRAY_ICON_ID, &gone));
}

// With no dialog, each notice still returns 1, and no event is logged for the move or for either
// button release.
TEST_F(TrayIconTest, NoticesAfterTheDialogWasForgottenAreIgnored) {
    tray = std::make_unique<TestTrayIcon>(&dialog);
    tray->ForgetDialog();
    SetCursorPos(1, 1);
    EXPECT_EQ(tray->HandleTrayMessage(0, WM_MOUSEMOVE), 1);
    EXPECT_EQ(tray->HandleTrayMessage(0, WM_RBUTTONUP), 1);
    EXPECT_EQ(tray->HandleTrayMessage(0, WM_LBUTTONUP), 1);
    EXPECT_TRUE(dialog.events.empty());
}

}  // namespace
}  // namespace UI
