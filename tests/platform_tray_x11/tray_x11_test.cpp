// The gtk tray on a real X server, docked in a small tray host: what the icon
// shows on screen, and the callback messages that real pointer activity
// (xdotool, through XTEST) over it posts.
#include <fcntl.h>
#include <gio/gio.h>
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

#include "tied_child.h"
#include "xvfb_support.h"
#include "plat/tray.h"

// Xlib last: its macros (None, Bool...) must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Passed to posix_spawn so the tray host, xdotool and dbus-daemon inherit this process's
// environment.
extern char** environ;

using namespace plat;

namespace {

constexpr UINT kNotify = WM_USER + 1;
constexpr UINT kId = 10000;
// Both are 24-bit RGB values, as PixelAt returns them after masking. kHostBlue equals the host
// window's background.
constexpr uint32_t kRed = 0xFF0000, kHostBlue = 0x0000FF;

// All tests share this one server. The first call comes from SetUp, before XOpenDisplay.
velour_test::Xvfb& Server() {
    static velour_test::Xvfb x;  // before anything opens the display; ends at exit
    return x;
}

// An empty result makes SetUp skip the test.
std::string Xdotool() { return velour_test::Xvfb::FindInPath("xdotool"); }

class TrayX11Test : public ::testing::Test {
protected:
    // The steps run in this order: skip if there is no server or no xdotool; require the gtk
    // backend; open a separate X connection for reading pixels; start the host; wait for its
    // "ready" line. The host prints that line only after it owns the tray selection, so the icon
    // added later finds a tray. The red icon is opaque: alpha 0xFF over kRed.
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
        // The icon is deleted and pumped before its window is destroyed. The host is killed and
        // reaped; host is -1 when a test has already done so.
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
        // The write end becomes the host's stdout (dup2 clears O_CLOEXEC on the new descriptor 1).
        // The parent's copy is closed so only the host holds it, and hostOut keeps the read end
        // for Pump.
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
        // Does three jobs without blocking. It runs GLib until it has no pending work. It sorts
        // this window's kId notices into trayNotices (NIN_INTRAY and NIN_OUTOFTRAY) or notices
        // (everything else) and drops all other messages. It appends whatever the host has written
        // to `out`.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE))
            if (m.message == kNotify && m.hwnd == hwnd && m.wParam == kId) {
                const UINT n = static_cast<UINT>(m.lParam);
                (n == NIN_INTRAY || n == NIN_OUTOFTRAY ? trayNotices : notices).push_back(n);
            }
        pollfd p{hostOut, POLLIN, 0};
        while (hostOut >= 0 && poll(&p, 1, 0) > 0) {
            char buf[256];
            const ssize_t n = read(hostOut, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }

    // Pumps and checks every 5 ms until the predicate holds or the time runs out, returning false
    // on timeout. Some tests pass a predicate that is never true, just to pump for a fixed time.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waiting through WaitFor keeps the main loop and queue pumped while xdotool runs, so the tray
    // can handle the pointer events it causes. The run must end with exit status 0. `args` is
    // taken by value because argv needs non-const char pointers.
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
        // Reads from the root window, so this is what is on screen at that point, docked icon
        // included. 0xFFFFFFFF on failure never equals kRed or kHostBlue.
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
        // Parses the first "docked" line. With the host's kX = kY = 100, kGap = 4 and kSize = 24,
        // the first icon prints "docked 104 104 24 24", which gives a centre of cx = cy = 116.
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
    // Everything the host has printed so far.
    std::string out;
    HWND hwnd;
    HICON red;
    // ix and iy are the docked icon's top-left corner; cx and cy are its centre, where the pointer
    // goes.
    int ix = 0, iy = 0, cx = 0, cy = 0;
    std::vector<UINT> notices;      // mouse activity
    std::vector<UINT> trayNotices;  // the tray taking the icon or letting it go
};

TEST_F(TrayX11Test, PointerOverTheIconPostsMovesAndClicks) {
    AddAndDock();
    // The first move onto the icon must produce WM_MOUSEMOVE, and the cursor position must report
    // the same point.
    Xdo({"mousemove", std::to_string(cx), std::to_string(cy)});
    ASSERT_TRUE(WaitFor([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0], WM_MOUSEMOVE);
    POINT pt;
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, cx);
    EXPECT_EQ(pt.y, cy);

    // Compares only button notices, since pointer motion during a click can add WM_MOUSEMOVE
    // entries.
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
    // Two presses 60 ms apart: the second press arrives as WM_LBUTTONDBLCLK instead of a second
    // WM_LBUTTONDOWN.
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
    // With no picture, the host's background shows through.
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
    // The pointer returns to where the icon was and clicks; a one-second pump then confirms that
    // nothing arrived.
    Xdo({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
    WaitFor([] { return false; }, 1);
    EXPECT_TRUE(notices.empty());
}

// The tray takes the icon and lets it go when it goes away: the window hears
// of each, and asking tells the same.
TEST_F(TrayX11Test, TheWindowHearsWhenTheTrayTakesTheIconAndWhenItGoes) {
    EXPECT_TRUE(TrayPresent());
    AddAndDock();
    EXPECT_TRUE(WaitFor([&] { return trayNotices == std::vector<UINT>{NIN_INTRAY}; }));
    EXPECT_TRUE(TrayHoldsIcon(hwnd, kId));
    kill(host, SIGTERM);
    int status;
    waitpid(host, &status, 0);
    // Marked -1 so TearDown does not kill or wait for it again.
    host = -1;
    EXPECT_TRUE(WaitFor([&] { return trayNotices == std::vector<UINT>{NIN_INTRAY, NIN_OUTOFTRAY}; }));
    EXPECT_FALSE(TrayHoldsIcon(hwnd, kId));
    EXPECT_FALSE(TrayPresent());
}

// A private session bus with a stand-in notification service in this
// process: balloons arrive there as Notify calls.
TEST_F(TrayX11Test, BalloonBecomesDesktopNotification) {
    // mkdtemp turns the X suffix into a fresh folder for the bus socket.
    char dir[] = "/tmp/velour-tray-bus-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    int o[2];
    ASSERT_EQ(pipe2(o, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    // The bus's stdout goes into the pipe, which receives the address printed by
    // --print-address=1, and its stderr is discarded.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string address = std::string("--address=unix:dir=") + dir;
    const char* argv[] = {VELOUR_TIED_TO_TEST,    "/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                          address.c_str(), nullptr};
    pid_t bus = -1;
    const bool started = access(argv[4], X_OK) == 0 &&
                         posix_spawn(&bus, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(o[1]);
    // If the bus could not be started, the pipe and folder are released before the skip.
    if (!started) {
        close(o[0]);
        rmdir(dir);
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // Whatever happens below, the bus and its folder go away.
    struct Cleanup {
        pid_t bus;
        const char* dir;
        ~Cleanup() {
            kill(bus, SIGTERM);
            int status;
            waitpid(bus, &status, 0);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            rmdir(dir);
        }
    } cleanup{bus, dir};
    std::string line;
    char c;
    while (read(o[0], &c, 1) == 1 && c != '\n') line += c;
    close(o[0]);
    ASSERT_FALSE(line.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);

    // The arguments of the most recent Notify call, plus how many calls arrived.
    struct Seen {
        int calls = 0;
        std::string icon, summary, body;
        gint timeout = 0;
    } seen;
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(conn, nullptr);
    // Declares the Notify method with signature (susssasa{sv}i) returning u, so calls with that
    // shape reach the handler.
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>",
        nullptr);
    ASSERT_NE(info, nullptr);
    GDBusInterfaceVTable vtable{};
    vtable.method_call = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* params, GDBusMethodInvocation* inv, gpointer p) {
        auto* s = static_cast<Seen*>(p);
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        gint timeout;
        // The &s strings are borrowed from params and copied into std::string before the call
        // returns. The actions and hints arguments are skipped by passing null pointers.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                      &timeout);
        ++s->calls;
        s->icon = icon;
        s->summary = summary;
        s->body = body;
        s->timeout = timeout;
        g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 1u));
    };
    const guint reg = g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications",
                                                        info->interfaces[0], &vtable, &seen, nullptr, nullptr);
    ASSERT_NE(reg, 0u);
    // Taking the well-known name routes Notify calls to this connection. They are dispatched
    // through the default main context, which WaitFor's Pump iterates; that is how seen.calls
    // advances.
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);

    NOTIFYICONDATA d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO, red);
    wcscpy(d.szInfoTitle, L"Connected");
    wcscpy(d.szInfo, L"Whole-system mode \u00e9");
    d.dwInfoFlags = NIIF_INFO;
    d.uTimeout = 3;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    EXPECT_TRUE(WaitFor([&] { return seen.calls == 1; }));
    EXPECT_EQ(seen.summary, "Connected");
    // The é reaches the bus in UTF-8.
    EXPECT_EQ(seen.body, "Whole-system mode \xC3\xA9");
    EXPECT_EQ(seen.icon, "dialog-information");
    EXPECT_EQ(seen.timeout, 10000);  // the shortest a balloon stays

    // A change without NIF_INFO shows no balloon again.
    NOTIFYICONDATA tip = Data(NIF_TIP, HICON(), L"other");
    // A NIF_TIP-only change is pumped for a second; the call count must stay at 1.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &tip));
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(seen.calls, 1);

    // Releases this connection's objects. Cleanup then stops the bus and removes its folder when
    // the scope ends.
    g_dbus_connection_unregister_object(conn, reg);
    g_dbus_node_info_unref(info);
    g_object_unref(conn);
}

}  // namespace
