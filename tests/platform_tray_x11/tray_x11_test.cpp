// The gtk tray on a real X server, docked in a small tray host: what the icon
// shows on screen, and the callback messages that real pointer activity
// (xdotool, through XTEST) over it posts.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_support.h"
#include "plat/tray.h"

// Xlib last: its macros (None, Bool...) must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

using namespace plat;

namespace {

constexpr UINT kNotify = WM_USER + 1;
constexpr UINT kId = 10000;
constexpr uint32_t kRed = 0xFF0000, kHostBlue = 0x0000FF;

velour_test::Xvfb& Server() {
    static velour_test::Xvfb x;  // before anything opens the display; ends at exit
    return x;
}

std::string Xdotool() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string p = std::string(dir) + "/xdotool";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

class TrayX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (Server().Missing()) GTEST_SKIP() << Server().Error();
        ASSERT_TRUE(Server().Error().empty()) << Server().Error();
        xdotool = Xdotool();
        if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        x = XOpenDisplay(Server().Display().c_str());
        ASSERT_NE(x, nullptr);
        StartHost();
        ASSERT_TRUE(WaitFor([&] { return out.find("ready\n") != std::string::npos; })) << out;
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX c;
            c.lpfnWndProc = &DefWindowProc;
            c.lpszClassName = L"TrayX11Window";
            ASSERT_NE(RegisterClassEx(&c), 0);
            registered = true;
        }
        hwnd = CreateWindowEx(0, L"TrayX11Window", L"t", WS_POPUP, 500, 400, 40, 40, HWND());
        ASSERT_TRUE(hwnd);
        std::vector<uint32_t> px(16 * 16, 0xFF000000u | kRed);
        red = CreateIconFromPixels(16, 16, px.data(), 16 * 4, TRUE, 0, 0);
        ASSERT_TRUE(red);
    }
    void TearDown() override {
        if (hwnd) {
            NOTIFYICONDATA d = Data(0, HICON());
            Shell_NotifyIcon(NIM_DELETE, &d);
            Pump();
            DestroyWindow(hwnd);
        }
        if (red) DestroyIcon(red);
        if (host > 0) {
            kill(host, SIGTERM);
            int status;
            waitpid(host, &status, 0);
        }
        if (hostOut >= 0) close(hostOut);
        if (x) XCloseDisplay(x);
    }

    void StartHost() {
        int o[2];
        ASSERT_EQ(pipe2(o, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        char* argv[] = {const_cast<char*>(VELOUR_TRAY_HOST), nullptr};
        ASSERT_EQ(posix_spawn(&host, VELOUR_TRAY_HOST, &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(o[1]);
        hostOut = o[0];
    }

    NOTIFYICONDATA Data(UINT flags, HICON icon, const wchar_t* tip = L"Pelmora") {
        NOTIFYICONDATA d;
        d.hWnd = hwnd;
        d.uID = kId;
        d.uFlags = flags;
        d.uCallbackMessage = kNotify;
        d.hIcon = icon;
        wcsncpy(d.szTip, tip, 127);
        return d;
    }

    // Runs the main loop, reads the host's lines and collects notices.
    void Pump() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE))
            if (m.message == kNotify && m.hwnd == hwnd && m.wParam == kId) notices.push_back(static_cast<UINT>(m.lParam));
        pollfd p{hostOut, POLLIN, 0};
        while (hostOut >= 0 && poll(&p, 1, 0) > 0) {
            char buf[256];
            const ssize_t n = read(hostOut, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }

    bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void Xdo(std::vector<std::string> args) {
        std::vector<char*> argv{xdotool.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, xdotool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    uint32_t PixelAt(int px, int py) {
        XImage* img = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xFFFFFFFF;
        const uint32_t v = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }

    // Adds the icon and waits until the host docked it and it shows red.
    void AddAndDock() {
        NOTIFYICONDATA d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP, red);
        ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
        ASSERT_TRUE(WaitFor([&] { return out.find("docked") != std::string::npos; })) << out;
        std::istringstream in(out.substr(out.find("docked")));
        std::string word;
        int w = 0, h = 0;
        in >> word >> ix >> iy >> w >> h;
        cx = ix + w / 2;
        cy = iy + h / 2;
        ASSERT_TRUE(WaitFor([&] { return PixelAt(cx, cy) == kRed; })) << std::hex << PixelAt(cx, cy);
    }

    std::string xdotool;
    Display* x = nullptr;
    pid_t host = -1;
    int hostOut = -1;
    std::string out;
    HWND hwnd;
    HICON red;
    int ix = 0, iy = 0, cx = 0, cy = 0;
    std::vector<UINT> notices;
};

TEST_F(TrayX11Test, PointerOverTheIconPostsMovesAndClicks) {
    AddAndDock();
    Xdo({"mousemove", std::to_string(cx), std::to_string(cy)});
    ASSERT_TRUE(WaitFor([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0], WM_MOUSEMOVE);
    POINT pt;
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, cx);
    EXPECT_EQ(pt.y, cy);

    auto clicks = [&](std::vector<std::string> args, std::vector<UINT> expected) {
        notices.clear();
        Xdo(args);
        EXPECT_TRUE(WaitFor([&] {
            std::vector<UINT> buttons;
            for (UINT n : notices)
                if (n != WM_MOUSEMOVE) buttons.push_back(n);
            return buttons == expected;
        }, 10)) << args[1];
    };
    clicks({"click", "1"}, {WM_LBUTTONDOWN, WM_LBUTTONUP});
    // Far enough apart in time that the next one is no double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    clicks({"click", "--repeat", "2", "--delay", "60", "1"},
           {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
    clicks({"click", "3"}, {WM_RBUTTONDOWN, WM_RBUTTONUP});

    // Leaving posts nothing, but the cursor position follows the pointer.
    notices.clear();
    Xdo({"mousemove", "10", "10"});
    EXPECT_TRUE(WaitFor([&] { return GetCursorPos(&pt) && pt.x == 10 && pt.y == 10; })) << pt.x << "," << pt.y;
    EXPECT_TRUE(notices.empty());
}

TEST_F(TrayX11Test, BlankPictureShowsTheTrayThroughAndComesBack) {
    AddAndDock();
    NOTIFYICONDATA blank = Data(NIF_ICON, HICON());
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &blank));
    EXPECT_TRUE(WaitFor([&] { return PixelAt(cx, cy) != kRed; })) << std::hex << PixelAt(cx, cy);
    NOTIFYICONDATA back = Data(NIF_ICON, red);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &back));
    EXPECT_TRUE(WaitFor([&] { return PixelAt(cx, cy) == kRed; })) << std::hex << PixelAt(cx, cy);
}

TEST_F(TrayX11Test, DeletedIconLeavesTheTrayAndIsQuiet) {
    AddAndDock();
    NOTIFYICONDATA d = Data(0, HICON());
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_TRUE(WaitFor([&] { return PixelAt(cx, cy) == kHostBlue; })) << std::hex << PixelAt(cx, cy);
    notices.clear();
    Xdo({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
    WaitFor([] { return false; }, 1);
    EXPECT_TRUE(notices.empty());
}

}  // namespace
