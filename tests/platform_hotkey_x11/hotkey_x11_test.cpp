// Hot keys on the gtk backend: real key presses (xdotool, through XTEST)
// reach the window as WM_HOTKEY, and keys another X client holds are refused
// without harm.
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_support.h"
#include "plat/hotkey.h"

// Xlib last: its macros (None, Bool...) must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

using namespace plat;

namespace {

velour_test::Xvfb& Server() {
    static velour_test::Xvfb x;  // before anything opens the display; ends at exit
    return x;
}

std::string Xdotool() { return velour_test::Xvfb::FindInPath("xdotool"); }

class HotKeyX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (Server().Missing()) GTEST_SKIP() << Server().Error();
        ASSERT_TRUE(Server().Error().empty()) << Server().Error();
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        xdotool = Xdotool();
        if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX c;
            c.lpfnWndProc = &DefWindowProc;
            c.lpszClassName = L"HotKeyX11Window";
            ASSERT_NE(RegisterClassEx(&c), 0);
            registered = true;
        }
        hwnd = CreateWindowEx(0, L"HotKeyX11Window", L"t", WS_POPUP, 10, 10, 40, 40, HWND());
        ASSERT_TRUE(hwnd);
        other = XOpenDisplay(Server().Display().c_str());
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        if (other) XCloseDisplay(other);
        if (hwnd) DestroyWindow(hwnd);
    }

    // Runs xdotool with these arguments while the main loop keeps running.
    void Xdo(std::vector<std::string> args) {
        std::vector<char*> argv{xdotool.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, xdotool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            Pump();
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "xdotool did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    void Pump() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE))
            if (m.message == WM_HOTKEY) hotkeys.push_back(m);
    }

    // Waits until n WM_HOTKEY messages arrived (or a generous time passed).
    void WaitForHotKeys(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hotkeys.size() < n && std::chrono::steady_clock::now() < deadline) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Whether another client can take the combination (X's answer).
    bool OtherCanGrab(KeySym sym, unsigned mask) {
        static int failures = 0;
        failures = 0;
        auto previous = XSetErrorHandler(+[](Display*, XErrorEvent*) -> int {
            ++failures;
            return 0;
        });
        const KeyCode code = XKeysymToKeycode(other, sym);
        XGrabKey(other, code, mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        const bool ok = failures == 0;
        XUngrabKey(other, code, mask, DefaultRootWindow(other));
        XSync(other, False);
        XSetErrorHandler(previous);
        return ok;
    }

    std::string xdotool;
    HWND hwnd;
    Display* other = nullptr;
    std::vector<MSG> hotkeys;
};

TEST_F(HotKeyX11Test, KeyPressArrivesAsHotKeyMessage) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 0xC123, MOD_CONTROL | MOD_SHIFT, 'K')) << GetLastError();
    Xdo({"key", "ctrl+shift+k"});
    WaitForHotKeys(1);
    ASSERT_EQ(hotkeys.size(), 1u);
    EXPECT_EQ(hotkeys[0].hwnd, hwnd);
    EXPECT_EQ(hotkeys[0].wParam, 0xC123u);
    EXPECT_EQ(hotkeys[0].lParam, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'K'));

    // With NumLock on the key still counts (the grab covers the lock states).
    Xdo({"key", "Num_Lock"});
    Xdo({"key", "ctrl+shift+k"});
    Xdo({"key", "Num_Lock"});
    WaitForHotKeys(2);
    ASSERT_EQ(hotkeys.size(), 2u);
    EXPECT_EQ(hotkeys[1].lParam, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'K'));
    EXPECT_TRUE(UnregisterHotKey(hwnd, 0xC123));
}

TEST_F(HotKeyX11Test, FunctionKeyWithAlt) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 7, MOD_ALT, VK_F7));
    Xdo({"key", "alt+F7"});
    WaitForHotKeys(1);
    ASSERT_EQ(hotkeys.size(), 1u);
    EXPECT_EQ(hotkeys[0].wParam, 7u);
    EXPECT_EQ(LOWORD(hotkeys[0].lParam), MOD_ALT);
    EXPECT_EQ(HIWORD(hotkeys[0].lParam), VK_F7);
    EXPECT_TRUE(UnregisterHotKey(hwnd, 7));
}

TEST_F(HotKeyX11Test, SameCombinationTwiceFailsCleanly) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_CONTROL | MOD_ALT, 'M'));
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(hwnd, 2, MOD_CONTROL | MOD_ALT, 'M'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // The first one still works.
    Xdo({"key", "ctrl+alt+m"});
    WaitForHotKeys(1);
    ASSERT_EQ(hotkeys.size(), 1u);
    EXPECT_EQ(hotkeys[0].wParam, 1u);
    // Unregistering gives the key back to the X server.
    EXPECT_FALSE(OtherCanGrab(XK_m, ControlMask | Mod1Mask));
    ASSERT_TRUE(UnregisterHotKey(hwnd, 1));
    EXPECT_TRUE(OtherCanGrab(XK_m, ControlMask | Mod1Mask));
}

TEST_F(HotKeyX11Test, KeyHeldByAnotherClientIsRefusedWithoutHarm) {
    const KeyCode j = XKeysymToKeycode(other, XK_j);
    XGrabKey(other, j, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(hwnd, 3, MOD_CONTROL | MOD_SHIFT, 'J'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // The lock-state variants we did get were given back.
    EXPECT_TRUE(OtherCanGrab(XK_j, ControlMask | ShiftMask | LockMask));
    EXPECT_TRUE(OtherCanGrab(XK_j, ControlMask | ShiftMask | Mod2Mask));

    // Once the other client lets go, the key can be registered and works.
    XUngrabKey(other, j, ControlMask | ShiftMask, DefaultRootWindow(other));
    XSync(other, False);
    ASSERT_TRUE(RegisterHotKey(hwnd, 3, MOD_CONTROL | MOD_SHIFT, 'J'));
    Xdo({"key", "ctrl+shift+j"});
    WaitForHotKeys(1);
    ASSERT_EQ(hotkeys.size(), 1u);
    EXPECT_EQ(hotkeys[0].wParam, 3u);
    EXPECT_TRUE(UnregisterHotKey(hwnd, 3));
}

// X requests go out on the display thread's connection only.
TEST_F(HotKeyX11Test, OtherThreadsCannotGrab) {
    BOOL registered = TRUE;
    DWORD error = 0;
    std::thread([&] {
        registered = RegisterHotKey(HWND(), 4, MOD_ALT, 'Q');
        error = GetLastError();
    }).join();
    EXPECT_FALSE(registered);
    EXPECT_EQ(error, ERROR_WINDOW_OF_OTHER_THREAD);
    EXPECT_TRUE(OtherCanGrab(XK_q, Mod1Mask));
}

}  // namespace
