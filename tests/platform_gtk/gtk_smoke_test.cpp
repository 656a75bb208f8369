// Smoke test of the gtk backend on an Xvfb server of its own: a window shows
// what it painted, and a real click and key press arrive as the right messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/gdi.h"
#include "plat/user.h"
#include "xvfb_support.h"

#include "other_program_window.h"

extern char** environ;

namespace {

bool OnPath(const char* name) { return !velour_test::Xvfb::FindInPath(name).empty(); }

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int RunTool(const std::vector<std::string>& args) {
    pid_t pid = Spawn(args);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A button or wheel message as the window procedure saw it.
struct Click {
    UINT msg;
    WPARAM keys;  // the MK_ flags
    bool shift, ctrl, alt;  // GetKeyState then
};

struct Seen {
    HWND hwnd;
    std::vector<MSG> msgs;
    std::vector<LPARAM> sizes;  // of each WM_SIZE
    std::vector<Click> clicks;
    COLORREF fill = RGB(0, 128, 255);
};
Seen g_seen;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SIZE && h == g_seen.hwnd) g_seen.sizes.push_back(l);
    if (h == g_seen.hwnd && ((m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) || m == WM_MOUSEWHEEL))
        g_seen.clicks.push_back({m, m == WM_MOUSEWHEEL ? LOWORD(w) : w, GetKeyState(VK_SHIFT) < 0,
                                 GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0});
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH b = CreateSolidBrush(g_seen.fill);
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Pumps messages for up to the given time or until done() holds.
template <class F>
bool PumpUntil(F done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            if (m.hwnd == g_seen.hwnd) g_seen.msgs.push_back(m);
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads one pixel of an X window dump as 0x00RRGGBB.
bool ScreenPixel(const std::string& display, const std::string& dir, int x, int y, uint32_t* out) {
    std::string file = dir + "/shot.xwd";
    if (RunTool({"xwd", "-root", "-silent", "-display", display, "-out", file}) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be = [&](size_t i) {
        return (uint32_t{d[i]} << 24) | (uint32_t{d[i + 1]} << 16) | (uint32_t{d[i + 2]} << 8) | d[i + 3];
    };
    if (d.size() < 100) return false;
    uint32_t headerSize = be(0), width = be(16), height = be(20), byteOrder = be(28), bpp = be(44), bpl = be(48);
    uint32_t rmask = be(56), gmask = be(60), bmask = be(64), ncolors = be(76);
    uint32_t bytes = bpp / 8;
    if ((bytes != 3 && bytes != 4) || bpp < 24 || x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height) return false;
    size_t off = headerSize + ncolors * 12 + static_cast<size_t>(y) * bpl + static_cast<size_t>(x) * bytes;
    if (off + bytes > d.size()) return false;
    uint32_t p = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t b = d[off + (byteOrder == 0 ? i : bytes - 1 - i)];
        p |= b << (8 * i);
    }
    auto channel = [&](uint32_t mask) {
        if (!mask) return 0u;
        int shift = __builtin_ctz(mask);
        return (p & mask) >> shift;
    };
    *out = (channel(rmask) << 16) | (channel(gmask) << 8) | channel(bmask);
    return true;
}

TEST(GtkBackend, WindowShowsItsPixelsAndTakesRealInput) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the gtk backend smoke test cannot run";
    ASSERT_TRUE(OnPath("xdotool") && OnPath("xwd")) << "xdotool and xwd (x11-apps) are needed";
    velour_test::Xvfb x("640x480x24");
    ASSERT_TRUE(x.Error().empty()) << x.Error();
    setenv("VELOUR_BACKEND", "gtk", 1);
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    char tmpl[] = "/tmp/velour-gtk-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    // The user's GTK settings file names the desktop font (no XSETTINGS
    // manager runs on this server); set before GLib reads the folder.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ASSERT_EQ(RunTool({"mkdir", "-p", dir + "/config/gtk-3.0"}), 0);
    std::ofstream(dir + "/config/gtk-3.0/settings.ini") << "[Settings]\ngtk-font-name = Velour Test Face 15\n";

    ASSERT_STREQ(plat::GetBackendName(), "gtk");
    const LOGFONTW desktop = plat::GetIconTitleLogFont();
    EXPECT_EQ(std::wstring(desktop.lfFaceName), L"Velour Test Face");
    EXPECT_EQ(desktop.lfHeight, -20);  // 15 points at 96 dpi
    MONITORINFO mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_EQ(mi.rcMonitor.right, 640);
    EXPECT_EQ(mi.rcMonitor.bottom, 480);

    WNDCLASSEX c;
    c.lpfnWndProc = &Proc;
    c.lpszClassName = L"SmokeWindow";
    ASSERT_NE(RegisterClassEx(&c), 0);
    HWND h = CreateWindowEx(0, L"SmokeWindow", L"Smoke", WS_POPUP | WS_VISIBLE, 50, 60, 120, 80, HWND());
    ASSERT_TRUE(h);
    g_seen.hwnd = h;

    uint32_t px = 0;
    bool shown = PumpUntil([&] { return ScreenPixel(x.Display(), dir, 110, 100, &px) && px == 0x0080FFu; });
    EXPECT_TRUE(shown) << std::hex << "pixel 0x" << px;
    uint32_t outside = 0;
    ASSERT_TRUE(ScreenPixel(x.Display(), dir, 10, 10, &outside));
    EXPECT_NE(outside, 0x0080FFu);

    // A real click at screen (100, 90): client point (50, 30).
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "100", "90", "click", "1"}), 0);
    auto has = [&](UINT msg) {
        for (auto& m : g_seen.msgs)
            if (m.message == msg) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return has(WM_LBUTTONUP); }));
    bool down = false;
    for (auto& m : g_seen.msgs)
        if (m.message == WM_LBUTTONDOWN) {
            down = true;
            EXPECT_EQ(GET_X_LPARAM(m.lParam), 50);
            EXPECT_EQ(GET_Y_LPARAM(m.lParam), 30);
            EXPECT_EQ(m.wParam, MK_LBUTTON);
        }
    EXPECT_TRUE(down);

    // A real key press: WM_KEYDOWN 'A', then WM_CHAR 'a' from TranslateMessage.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == h; }, 2000));
    ASSERT_EQ(RunTool({"xdotool", "key", "a"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return has(WM_KEYUP); }));
    std::vector<UINT> keys;
    for (auto& m : g_seen.msgs)
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR || m.message == WM_KEYUP) {
            keys.push_back(m.message);
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
                EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
            }
            if (m.message == WM_CHAR) {
                EXPECT_EQ(m.wParam, static_cast<WPARAM>(L'a'));
            }
        }
    EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));

    // The input method: a Unicode entry of the simple input method composes
    // U+4F60 and commits it as the composition result.
    g_seen.msgs.clear();
    ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+shift+u", "4", "f", "6", "0", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return has(WM_IME_ENDCOMPOSITION); }));
    std::vector<UINT> ime;
    for (auto& m : g_seen.msgs)
        if (m.message >= WM_IME_STARTCOMPOSITION && m.message <= WM_IME_COMPOSITION) {
            if (ime.empty() || ime.back() != m.message) ime.push_back(m.message);
            if (m.message == WM_IME_COMPOSITION && (m.lParam & GCS_RESULTSTR)) {
                HIMC imc = ImmGetContext(h);
                wchar_t buf[8] = {};
                LONG n = ImmGetCompositionString(imc, static_cast<DWORD>(GCS_RESULTSTR), buf, sizeof buf);
                ImmReleaseContext(h, imc);
                EXPECT_EQ(n, static_cast<LONG>(sizeof(wchar_t)));
                EXPECT_EQ(buf[0], L'\u4F60');
            }
        }
    EXPECT_EQ(ime, (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    // The default procedure turned the unhandled result into a character.
    bool gotChar = false;
    for (auto& m : g_seen.msgs)
        if (m.message == WM_CHAR && m.wParam == 0x4F60u) gotChar = true;
    EXPECT_TRUE(PumpUntil([&] {
        for (auto& m : g_seen.msgs)
            if (m.message == WM_CHAR && m.wParam == 0x4F60u) return true;
        return gotChar;
    }, 2000));

    // The cursor position is the pointer's, also where none of our windows
    // saw it go, and also when another thread asks.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "531", "417"}), 0);
    POINT cur{};
    EXPECT_TRUE(GetCursorPos(&cur));
    EXPECT_EQ(cur.x, 531);
    EXPECT_EQ(cur.y, 417);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "7", "9"}), 0);
    std::thread([&] { EXPECT_TRUE(GetCursorPos(&cur)); }).join();
    EXPECT_EQ(cur.x, 7);
    EXPECT_EQ(cur.y, 9);

    // Moving and resizing: the window repaints at its new place.
    g_seen.fill = RGB(255, 0, 0);
    MoveWindow(h, 300, 200, 60, 40, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(x.Display(), dir, 320, 220, &px) && px == 0xFF0000u; })) << std::hex << px;
    DestroyWindow(h);
    unlink((dir + "/shot.xwd").c_str());
    rmdir(dir.c_str());
}

// A window made with no size and then placed, as a page's host window is:
// the server's notice of the first request (1 x 1 there) comes only after
// the program has asked for the second, and it is no move of the user's.
// The window keeps the place and size it was given, with no WM_SIZE of
// another size on the way.
TEST(GtkBackend, LateNoticesOfItsOwnRequestsLeaveAWindowWhereItWasPut) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the gtk backend smoke test cannot run";
    ASSERT_TRUE(OnPath("xwd")) << "xwd (x11-apps) is needed";
    velour_test::Xvfb x("640x480x24");
    ASSERT_TRUE(x.Error().empty()) << x.Error();
    setenv("VELOUR_BACKEND", "gtk", 1);
    char tmpl[] = "/tmp/velour-gtk-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    ASSERT_STREQ(plat::GetBackendName(), "gtk");

    WNDCLASSEX c;
    c.lpfnWndProc = &Proc;
    c.lpszClassName = L"PlacedWindow";
    ASSERT_NE(RegisterClassEx(&c), 0);
    HWND h = CreateWindowEx(0, L"PlacedWindow", L"", WS_POPUP, 0, 0, 0, 0, HWND());
    ASSERT_TRUE(h);
    g_seen.hwnd = h;
    g_seen.fill = RGB(0, 128, 255);
    SetWindowPos(h, HWND(), 95, 77, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, HWND(), 103, 124, 218, 159, SWP_NOZORDER | SWP_NOACTIVATE);
    g_seen.sizes.clear();
    ShowWindow(h, SW_SHOWNOACTIVATE);
    // Shown at its place: the server's notices before it are handled.
    uint32_t px = 0;
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(x.Display(), dir, 103 + 217, 124 + 158, &px) && px == 0x0080FFu; }))
        << std::hex << "pixel 0x" << px;
    RECT r{};
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 103);
    EXPECT_EQ(r.top, 124);
    EXPECT_EQ(r.right - r.left, 218);
    EXPECT_EQ(r.bottom - r.top, 159);
    for (LPARAM size : g_seen.sizes) {
        EXPECT_EQ(LOWORD(static_cast<uintptr_t>(size)), 218u);
        EXPECT_EQ(HIWORD(static_cast<uintptr_t>(size)), 159u);
    }
    DestroyWindow(h);
    unlink((dir + "/shot.xwd").c_str());
    rmdir(dir.c_str());
}

// A modifier pressed on the window and let go while another program had the
// keyboard: the next click or wheel turn on the window is a plain one, in
// its MK_ flags and in GetKeyState alike.
TEST(GtkBackend, AModifierLetGoInAnotherProgramIsNotHeldForTheNextClick) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the gtk backend smoke test cannot run";
    ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed";
    velour_test::Xvfb x("640x480x24");
    ASSERT_TRUE(x.Error().empty()) << x.Error();
    setenv("VELOUR_BACKEND", "gtk", 1);
    ASSERT_STREQ(plat::GetBackendName(), "gtk");

    WNDCLASSEX c;
    c.lpfnWndProc = &Proc;
    c.lpszClassName = L"ClickedWindow";
    ASSERT_NE(RegisterClassEx(&c), 0);
    HWND h = CreateWindowEx(0, L"ClickedWindow", L"", WS_POPUP | WS_VISIBLE, 50, 60, 120, 80, HWND());
    ASSERT_TRUE(h);
    g_seen.hwnd = h;

    struct Case {
        const char* key;  // held on the window, let go elsewhere
        int vk;
        const char* button;
        UINT down, up;  // up 0: a wheel turn
    };
    const Case cases[] = {
        {"ctrl", VK_CONTROL, "1", WM_LBUTTONDOWN, WM_LBUTTONUP},
        {"shift", VK_SHIFT, "3", WM_RBUTTONDOWN, WM_RBUTTONUP},
        {"ctrl", VK_CONTROL, "4", WM_MOUSEWHEEL, 0},
        {"alt", VK_MENU, "1", WM_LBUTTONDOWN, WM_LBUTTONUP},
    };
    auto seen = [](UINT msg) {
        for (const Click& k : g_seen.clicks)
            if (k.msg == msg) return true;
        return false;
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.key) + " let go elsewhere, then button " + t.button);
        // The window has the keyboard for the press.
        g_seen.clicks.clear();
        ASSERT_EQ(RunTool({"xdotool", "mousemove", "100", "90", "click", "1"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return seen(WM_LBUTTONUP) && GetFocus() == h; }, 30000)) << "the window never took the click";
        ASSERT_EQ(RunTool({"xdotool", "keydown", t.key}), 0);
        ASSERT_TRUE(PumpUntil([&] { return GetKeyState(t.vk) < 0; }, 30000)) << "the press never came";
        {
            velour_test::OtherProgramWindow other(x.Display());
            ASSERT_TRUE(other.Open());
            ASSERT_TRUE(other.TakeKeyboard());
            ASSERT_EQ(RunTool({"xdotool", "keyup", t.key}), 0);
            ASSERT_TRUE(other.Await(KeyRelease)) << "the other program never had the key";
        }
        g_seen.clicks.clear();
        ASSERT_EQ(RunTool({"xdotool", "click", t.button}), 0);
        ASSERT_TRUE(PumpUntil([&] { return seen(t.up ? t.up : t.down); }, 30000)) << "the click never came";
        for (const Click& k : g_seen.clicks) {
            SCOPED_TRACE(k.msg);
            EXPECT_EQ(k.keys & (MK_SHIFT | MK_CONTROL), 0u);
            EXPECT_FALSE(k.shift || k.ctrl || k.alt);
        }
    }
    DestroyWindow(h);
}

}  // namespace
