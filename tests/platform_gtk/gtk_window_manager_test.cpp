// Windows under a reparenting window manager (openbox) on an Xvfb server of
// the test's own: a window stays where the program put it, the program's idea
// of its place stays the server's, and clicks land where the user clicked.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/gdi.h"
#include "plat/user.h"
#include "xvfb_support.h"

extern char** environ;

namespace {

// What the windows of a test heard.
struct Heard {
    HWND box;
    RECT button{};              // the box's button, in client coordinates
    std::vector<POINT> downs;   // WM_LBUTTONDOWN points in the box
    int buttonPresses = 0;
    int drags = 0;              // presses outside the button, which drag the box
};
Heard g_heard;

LRESULT WmProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH b = CreateSolidBrush(RGB(40, 90, 160));
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    if (m == WM_LBUTTONDOWN && h == g_heard.box) {
        const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        g_heard.downs.push_back(p);
        const RECT& b = g_heard.button;
        if (p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom) {
            ++g_heard.buttonPresses;
        } else {
            // An empty spot drags the window, as the library's dialogs do.
            ++g_heard.drags;
            SendMessage(h, WM_SYSCOMMAND, SC_MOVE + static_cast<WPARAM>(HTCAPTION), l);
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

RECT RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

template <class F>
bool PumpFor(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int RunXdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb with openbox managing it, and a connection of the test's own to
// read what the server says.
class UnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (velour_test::Xvfb::FindInPath("Xvfb").empty() || velour_test::Xvfb::FindInPath("openbox").empty())
            GTEST_SKIP() << "Xvfb and openbox are needed";
        ASSERT_FALSE(velour_test::Xvfb::FindInPath("xdotool").empty()) << "xdotool is needed";
        server_ = std::make_unique<velour_test::Xvfb>("800x600x24");
        ASSERT_TRUE(server_->Error().empty()) << server_->Error();
        setenv("VELOUR_BACKEND", "gtk", 1);
        x_ = XOpenDisplay(server_->Display().c_str());
        ASSERT_NE(x_, nullptr);
        // openbox reads no configuration of the user's.
        char tmpl[] = "/tmp/velour-wm-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        home_ = tmpl;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
        env.push_back("XDG_CONFIG_HOME=" + home_);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>("openbox"), nullptr};
        ASSERT_EQ(posix_spawnp(&wm_, "openbox", nullptr, nullptr, argv, envp.data()), 0);
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(PumpFor([&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type,
                                                  &format, &items, &after, &data) == Success &&
                               items == 1;
            if (data) XFree(data);
            return found;
        })) << "openbox never came up";
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        WNDCLASSEX c;
        c.lpfnWndProc = &WmProc;
        c.lpszClassName = L"WmTestWindow";
        ASSERT_NE(RegisterClassEx(&c), 0);
    }

    void TearDown() override {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
        if (x_) XCloseDisplay(x_);
        if (!home_.empty()) rmdir(home_.c_str());
    }

    // Layered, as the library's windows are.
    HWND Make(const wchar_t* title, DWORD style, RECT r, HWND owner = HWND()) {
        HWND h = CreateWindowEx(WS_EX_LAYERED, L"WmTestWindow", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                owner);
        if (h) windows_.push_back(h);
        return h;
    }

    // The X window of ours with this name, once openbox manages it.
    ::Window Managed(const std::string& name) {
        ::Window found = 0;
        const Atom wmState = XInternAtom(x_, "WM_STATE", False);
        PumpFor([&] {
            found = Find(DefaultRootWindow(x_), name);
            if (!found) return false;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool managed = XGetWindowProperty(x_, found, wmState, 0, 2, False, wmState, &type, &format, &items,
                                                    &after, &data) == Success &&
                                 items > 0;
            if (data) XFree(data);
            return managed;
        });
        return found;
    }

    ::Window Find(::Window under, const std::string& name) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_, under, &root, &parent, &children, &count)) return 0;
        ::Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* n = nullptr;
            if (XFetchName(x_, children[i], &n) && n) {
                if (name == n) found = children[i];
                XFree(n);
            }
            if (!found) found = Find(children[i], name);
        }
        if (children) XFree(children);
        return found;
    }

    // Where the server has the window's top-left corner on the screen.
    POINT OnServer(::Window w) {
        int x = 0, y = 0;
        ::Window child = 0;
        XSync(x_, False);
        XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
        return POINT{x, y};
    }

    // The program and the server agree on where the window is, and it is
    // at the given place.
    bool SettledAt(HWND h, ::Window w, POINT at) {
        const RECT r = RectOf(h);
        const POINT s = OnServer(w);
        return r.left == at.x && r.top == at.y && s.x == at.x && s.y == at.y;
    }

    std::unique_ptr<velour_test::Xvfb> server_;
    Display* x_ = nullptr;
    pid_t wm_ = 0;
    std::string home_;
    std::vector<HWND> windows_;
};

std::string Describe(HWND h, POINT server) {
    const RECT r = RectOf(h);
    return "program has (" + std::to_string(r.left) + "," + std::to_string(r.top) + "), server (" +
           std::to_string(server.x) + "," + std::to_string(server.y) + ")";
}

// A box comes up where the program puts it, centred over its owner as the
// library shows its dialogs, or, with no owner (as the live chat), wherever
// on the screen; once a task bar (or Alt+Tab) activates it, a click on its
// button reaches the button and does not move the box, and a press on an
// empty spot that never moves leaves it where it is.
TEST_F(UnderOpenbox, AnActivatedBoxStaysOverItsOwnerAndTakesClicks) {
    HWND owner = Make(L"wm-owner", WS_POPUP | WS_VISIBLE, RECT{150, 100, 650, 500});
    ASSERT_TRUE(owner);
    const ::Window ownerX = Managed("wm-owner");
    ASSERT_NE(ownerX, 0u) << "openbox never took the owner";
    ASSERT_TRUE(PumpFor([&] { return SettledAt(owner, ownerX, POINT{150, 100}); }))
        << "the owner: " << Describe(owner, OnServer(ownerX));

    for (int round = 0; round < 6; ++round) {
        const bool owned = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (owned ? ", over its owner" : ", without an owner"));
        g_heard = Heard{};
        HWND box = Make(L"wm-box", WS_POPUP, RECT{0, 0, 240, 140}, owned ? owner : HWND());
        ASSERT_TRUE(box);
        g_heard.box = box;
        g_heard.button = RECT{150, 100, 230, 130};
        const POINT place = owned ? POINT{150 + (500 - 240) / 2, 100 + (400 - 140) / 2} : POINT{500, 60};
        SetWindowPos(box, HWND(), place.x, place.y, 240, 140, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(box, SW_SHOW);
        const ::Window boxX = Managed("wm-box");
        ASSERT_NE(boxX, 0u) << "openbox never took the box";
        EXPECT_TRUE(PumpFor([&] { return SettledAt(box, boxX, place); }))
            << "the box came up elsewhere: " << Describe(box, OnServer(boxX));

        // Activated as a task bar does, then its button clicked.
        ASSERT_EQ(RunXdotool({"windowactivate", "--sync", std::to_string(boxX)}), 0);
        ASSERT_TRUE(PumpFor([&] { return GetActiveWindow() == box; })) << "the box never became active";
        const POINT click{place.x + 190, place.y + 115};
        ASSERT_EQ(RunXdotool({"mousemove", std::to_string(click.x), std::to_string(click.y), "click", "1"}), 0);
        EXPECT_TRUE(PumpFor([&] { return !g_heard.downs.empty(); })) << "the click never came";
        EXPECT_EQ(g_heard.buttonPresses, 1) << "the click missed the button";
        if (!g_heard.downs.empty()) {
            EXPECT_EQ(g_heard.downs[0].x, 190);
            EXPECT_EQ(g_heard.downs[0].y, 115);
        }
        EXPECT_TRUE(PumpFor([&] { return SettledAt(box, boxX, place); }, 2000))
            << "the click moved the box: " << Describe(box, OnServer(boxX));

        // A press on an empty spot begins a drag; the pointer never moves.
        const size_t before = g_heard.downs.size();
        ASSERT_EQ(RunXdotool({"mousemove", std::to_string(place.x + 20), std::to_string(place.y + 20), "click", "1"}),
                  0);
        EXPECT_TRUE(PumpFor([&] { return g_heard.downs.size() > before; })) << "the press never came";
        EXPECT_TRUE(PumpFor([&] { return SettledAt(box, boxX, place); }, 2000))
            << "a press that never moved moved the box: " << Describe(box, OnServer(boxX));
        DestroyWindow(box);
        PumpFor([] { return false; }, 100);
    }
}

// A window maximised and restored by the program is back at its place, and
// clicks land at the right spots inside it.
TEST_F(UnderOpenbox, ARestoredWindowTakesClicksWhereTheyLand) {
    HWND w = Make(L"wm-sized", WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_VISIBLE,
                  RECT{200, 150, 560, 410});
    ASSERT_TRUE(w);
    g_heard = Heard{};
    g_heard.box = w;
    g_heard.button = RECT{0, 0, 360, 260};
    const ::Window wx = Managed("wm-sized");
    ASSERT_NE(wx, 0u);
    ASSERT_TRUE(PumpFor([&] { return SettledAt(w, wx, POINT{200, 150}); })) << Describe(w, OnServer(wx));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ShowWindow(w, SW_MAXIMIZE);
        EXPECT_TRUE(PumpFor([&] {
            const RECT r = RectOf(w);
            return r.right - r.left == 800 && OnServer(wx).x == r.left && OnServer(wx).y == r.top;
        })) << "never maximised: " << Describe(w, OnServer(wx));
        ShowWindow(w, SW_RESTORE);
        EXPECT_TRUE(PumpFor([&] { return SettledAt(w, wx, POINT{200, 150}) && RectOf(w).right == 560; }))
            << "not back at its place: " << Describe(w, OnServer(wx));
        const size_t before = g_heard.downs.size();
        ASSERT_EQ(RunXdotool({"mousemove", "330", "250", "click", "1"}), 0);
        EXPECT_TRUE(PumpFor([&] { return g_heard.downs.size() > before; })) << "the click never came";
        if (g_heard.downs.size() > before) {
            EXPECT_EQ(g_heard.downs[before].x, 130);
            EXPECT_EQ(g_heard.downs[before].y, 100);
        }
    }
}

}  // namespace
