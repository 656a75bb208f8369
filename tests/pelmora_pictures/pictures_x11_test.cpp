// What only a real X server shows, without a compositor: the windows drawn
// by the gtk backend on an Xvfb of the test's own, read back from the
// server's screen (so a see-through band shows what lies beneath it) and
// compared with reference pictures of their own (x11-*.png).
#include "hang_report.h"
#include "missing_proxy_prompt.h"
#include "node_delays.h"
#include "picture_compare.h"
#include "service_fixture.h"
#include "shipped_resources.h"
#include "xvfb_support.h"

#include "../../src/velourui/browser/PageUI.h"
#include "app/account/LoginDialog.h"
#include "app/browser/BrowserViews.h"
#include "app/dialogs/RouteReset.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/dialogs/SmallDialogs.h"
#include "app/nodes/NodeListView.h"
#include "app/window/ClientPanels.h"
#include "app/window/MainDialog.h"
#include "services/engine/EngineCodes.h"
#include "services/engine/UpstreamChain.h"
#include "services/settings/Globals.h"
#include "services/system/UpgradePackage.h"
#include "services/api/HttpTransfer.h"
#include "services/api/NodePing.h"
#include "services/settings/ConfigDb.h"

#include "plat/shell.h"
#include "plat/text.h"
#include "velourui/TipsWindow.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourScrollView.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macro would hide the popup direction of the same name.
#undef None

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using pictures::Picture;
using pictures::Tolerance;

// One server for the process: ctest runs each test in a process of its own,
// so each test has its own display. Started before the first window, as the
// backend binds to the display it finds first. Big enough for the largest
// window (the purchase window).
velour_test::Xvfb& Server() {
    static velour_test::Xvfb server("1024x768x24");
    return server;
}

// A hang (a call into the server or the client that never returns) tells
// where it waits before the runner's time-out of 300 s ends the test.
const bool g_reportsHangs = (velour_test::ReportHangAfter(std::chrono::seconds(240)), true);

// The bare screen's colour, as a desktop's would be: whatever a window
// leaves see-through shows it, never the black of an empty server.
constexpr unsigned long kDesktop = 0x3C6E91;

void Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

bool MoveOnServer(int32_t x, int32_t y);
bool ClickOnServer(int32_t x, int32_t y);

class XPictureTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        if (Server().Missing()) GTEST_SKIP() << Server().Error();
        ASSERT_TRUE(Server().Error().empty()) << Server().Error();
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        // Pango loads the fonts' configuration on a thread of its own, which
        // reads the environment: it has ended before the set-up's setenv
        // (glibc's setenv beside another thread's getenv can crash that one).
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
        g_free(families);
        display_ = XOpenDisplay(Server().Display().c_str());
        ASSERT_NE(display_, nullptr);
        XSetWindowBackground(display_, DefaultRootWindow(display_), kDesktop);
        XClearWindow(display_, DefaultRootWindow(display_));
        XSync(display_, False);
        ServiceTest::SetUp();
        for (const char* name : {"HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::create_directories(temp.File(name));
            setenv(name, temp.File(name).c_str(), 1);
        }
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        SetKeyValue(L"DefaultApiServer", plat::Utf8ToWide(service.HttpBase()));
        std::string body;
        // The local service offers no newer version.
        ASSERT_EQ(HttpRequest(service.HttpBase() +
                                  "/_test/reply?name=Upgrade&xml=%3Croot%20result%3D%220%22%20version%3D%222.1%22%2F%3E",
                              body, HTTP_MODE_POST_QUERY, 10),
                  200);
        pelmora_test::UseShippedResources(temp);
        resources_ = true;
    }
    void TearDown() override {
        UI::VelourUI::SetMainWnd(nullptr);
        for (HWND hwnd : windows_)
            if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
        Pump();
        if (resources_) pelmora_test::LeaveShippedResources();
        if (!userDirs_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(userDirs_, ignored);
            g_reload_user_special_dirs_cache();
        }
        if (display_) XCloseDisplay(display_);
        if (!Server().Missing() && Server().Error().empty()) ServiceTest::TearDown();
    }

    // What the server shows in the window's rectangle, less an inset (a
    // margin that belongs to what lies beneath).
    bool GrabScreen(HWND hwnd, Picture& picture, const RECT& inset = {}) {
        RECT r{};
        if (!::GetWindowRect(hwnd, &r)) return false;
        r = RECT{r.left + inset.left, r.top + inset.top, r.right - inset.right, r.bottom - inset.bottom};
        if (r.right <= r.left || r.bottom <= r.top) return false;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.left, r.top,
                                  static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top),
                                  AllPlanes, ZPixmap);
        if (!image) return false;
        picture.width = r.right - r.left;
        picture.height = r.bottom - r.top;
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x)
                picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                    0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return true;
    }

    // Runs the window's messages until the screen shows the reference
    // (making references: until nothing has changed for a quiet while). The
    // waits are for messages; the bound only catches a failure.
    void ExpectShown(const std::string& name, HWND hwnd, Tolerance tolerance = {}, const RECT& inset = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Picture last;
        std::string why = "never shown";
        for (;;) {
            Pump();
            XSync(display_, False);
            Picture picture;
            const bool lastTry = std::chrono::steady_clock::now() >= until;
            if (GrabScreen(hwnd, picture, inset)) {
                if (pictures::UpdateMode()) {
                    // Quiet: no message for a while and the same picture.
                    const bool quiet = !plat::WaitMessageOrFd(-1, 500);
                    if ((quiet && picture.pixels == last.pixels) || lastTry) {
                        why = pictures::Check(name, picture, tolerance);
                        break;
                    }
                    last = std::move(picture);
                    continue;
                }
                why = pictures::Check(name, picture, tolerance, lastTry);
                if (why.empty() || lastTry) break;
            } else if (lastTry) {
                break;
            }
            plat::WaitMessageOrFd(-1, 100);
        }
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }

    void SignIn() {
        SetKeyValue(ConfigKey::Account, L"tester");
        SetKeyValueProtected(ConfigKey::Password, L"secret");
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
    }
    // The prompt box for a node list's name over the signed-in main window:
    // text to start from, or a cue shown while the field is empty.
    UI::CVelourMessageBox* OpenPromptBox(const wchar_t* text, const wchar_t* cue) {
        SignIn();
        CMainDialog* main = Open();
        auto* box = new UI::CVelourMessageBox(L"A name for the node list:", L"Pelmora", UI::MB_VELOUR_OK);
        box->SetEdit(text, cue, TRUE, 32);
        EXPECT_TRUE(box->Create(main->GetHWND(), WS_POPUP));
        box->ShowWindow(SW_SHOW);
        windows_.push_back(box->GetHWND());
        return box;
    }
    // The main window as the client opens it, once its start-up is done.
    CMainDialog* Open() {
        auto* main = new CMainDialog();
        UI::VelourUI::SetMainWnd(main);
        EXPECT_TRUE(main->Create(HWND(), WS_POPUP));
        main->ShowWindow(SW_SHOW);
        windows_.push_back(main->GetHWND());
        // The start-up begins once the window is on screen; this runs after
        // it has begun (such calls run in the order made).
        bool begun = false;
        plat::RunAfterFirstPaint([&begun] { begun = true; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!begun) {
            EXPECT_LT(std::chrono::steady_clock::now(), until) << "the window was never shown";
            if (std::chrono::steady_clock::now() >= until) break;
            Pump();
            plat::WaitMessageOrFd(-1, 100);
        }
        while (!main->Core().WaitIdle(0)) {
            EXPECT_LT(std::chrono::steady_clock::now(), until) << "the start-up never ended";
            if (std::chrono::steady_clock::now() >= until) break;
            Pump();
            plat::WaitMessageOrFd(-1, 100);
        }
        Pump();
        return main;
    }
    // Serves the windows until the condition holds; the bound only catches
    // a failure.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            Pump();
            plat::WaitMessageOrFd(-1, 50);
        }
        Pump();
        return true;
    }
    // The main window signed in, once the start-up's news (the account, the
    // best node) is shown: a reference made sooner shows it still starting.
    CMainDialog* OpenSignedIn() {
        SignIn();
        CMainDialog* main = Open();
        UI::CVelourView* node = main->GetChildById(2007)->GetChildById(100005);
        EXPECT_TRUE(WaitUntil([&] { return node->GetText() == L"Loopback" && main->Core().WaitIdle(0); }))
            << "the start-up's news never came";
        return main;
    }

    // The longest prompt the client shows: its own file gone and its
    // package file found nowhere, so the words name folders by their paths
    // (a downloads folder of a long name), and the command stands under
    // them. Returns its words; the desktop's folders are put back when the
    // test ends.
    std::wstring ShowTheLongestPrompt(CMainDialog* main) {
        namespace fs = std::filesystem;
        const std::string downloads = temp.File("Downloads-of-a-user-with-a-rather-long-name");
        const fs::path config = temp.File("xdg");
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        EXPECT_TRUE(configHome && config == configHome) << (configHome ? configHome : "no XDG_CONFIG_HOME");
        fs::create_directories(config);
        fs::create_directories(downloads);
        std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
        g_reload_user_special_dirs_cache();
        userDirs_ = config / "user-dirs.dirs";
        fs::create_directories(temp.File("bin/proxy"));
        fs::create_directories(temp.File("dpkg/info"));
        std::ofstream(temp.File("dpkg/status")) << "";
        SetDpkgAdminDir(temp.File("dpkg"));
        const std::wstring savedModule = g_strModuleDir;
        g_strModuleDir = plat::Utf8ToWide(temp.File("bin/"));
        main->Core().ConnectReasonText(REASON_SSTAP_MISSING);
        main->ShowConnection(Connection::State::Idle, 0);
        g_strModuleDir = savedModule;
        SetDpkgAdminDir("");
        UI::CVelourView* bar = main->GetChildById(2012);
        EXPECT_TRUE(bar && bar->IsVisible());
        const std::wstring words = bar ? bar->GetChildById(100004)->GetText() : std::wstring();
        EXPECT_NE(words.find(plat::Utf8ToWide(downloads)), std::wstring::npos) << plat::WideToUtf8(words);
        return words;
    }

    // The node tab's group of all nodes clicked by the user, its nodes come
    // and their pings done (a late one would change a row's delay), every
    // delay then set to one steady figure.
    void ShowAllNodes(CMainDialog* main, UI::CVelourListView* groups, UI::CVelourListView* nodes) {
        UI::CVelourView* all = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            for (UI::CVelourView* row : groups->GetAllChild())
                if (row->GetId() == IDV_GROUP_ALL) all = row;
            return all != nullptr;
        })) << "no group of all nodes";
        RECT window{};
        ::GetWindowRect(main->GetHWND(), &window);
        const UI::CRect r = all->GetRect();
        ASSERT_TRUE(ClickOnServer(window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] {
            return nodes->GetAllChild().size() > 10 && main->Core().WaitIdle(0) && !NodePinger::Instance().Busy();
        })) << "the group's nodes never came";
        pictures::SteadyNodeDelays(main, 1);
    }

    // Turns the wheel over a scrolled list notch by notch, each notch seen
    // to move it, until it stands at its end.
    void WheelToTheEnd(UI::CVelourScrollView* list, POINT over) {
        ASSERT_TRUE(MoveOnServer(over.x, over.y));
        for (int turn = 0; turn < 40 && list->GetScrollInfo(TRUE).nPos < list->GetScrollInfo(TRUE).nRange; ++turn) {
            const int32_t before = list->GetScrollInfo(TRUE).nPos;
            ASSERT_EQ(std::system("xdotool click 5"), 0);
            ASSERT_TRUE(WaitUntil([&] { return list->GetScrollInfo(TRUE).nPos > before; }))
                << "the wheel never turned the words at " << before;
        }
        EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, list->GetScrollInfo(TRUE).nRange);
    }

    pelmora_test::ServiceProcess service;
    Display* display_ = nullptr;
    bool resources_ = false;
    std::vector<HWND> windows_;
    std::filesystem::path userDirs_;  // the desktop's folders as a test set them
};

TEST_F(XPictureTest, MainWindowSignedIn) { ExpectShown("x11-main-signed-in", OpenSignedIn()->GetHWND()); }

// Keys typed and the pointer on the server, through xdotool (an X client of
// the test's own display).
bool TypeOnServer(const std::string& keys) {
    return std::system(("xdotool type --delay 0 '" + keys + "'").c_str()) == 0;
}
bool MoveOnServer(int32_t x, int32_t y) {
    return std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str()) == 0;
}
bool ClickOnServer(int32_t x, int32_t y) {
    return std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()) == 0;
}

// The pixels of two pictures of one size that differ, and where.
size_t Differing(const Picture& a, const Picture& b, RECT* where) {
    size_t count = 0;
    *where = RECT{a.width, a.height, 0, 0};
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (a.pixels[i] == b.pixels[i]) continue;
            ++count;
            where->left = std::min<LONG>(where->left, x);
            where->top = std::min<LONG>(where->top, y);
            where->right = std::max<LONG>(where->right, x + 1);
            where->bottom = std::max<LONG>(where->bottom, y + 1);
        }
    return count;
}

// The main window's backgrounds (the chosen tab's, the node card's, none
// behind the title buttons) are the same whatever repaints them: the whole
// window, when a tab is chosen, or one view, when the pointer comes onto it
// and leaves it.
class XBackgroundTest : public XPictureTest {
protected:
    POINT Centre(UI::CVelourView* view) {
        RECT window{};
        ::GetWindowRect(main_->GetHWND(), &window);
        const UI::CRect r = view->GetRect();
        return POINT{window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2};
    }
    void PointAt(UI::CVelourView* view) {
        const POINT p = Centre(view);
        ASSERT_TRUE(MoveOnServer(p.x, p.y));
        ASSERT_TRUE(WaitUntil([&] { return view->GetState() == UI::ViewState::Hot; }));
    }
    void ChooseTab(int32_t tab, int32_t page) {
        const POINT p = Centre(main_->GetChildById(tab));
        ASSERT_TRUE(ClickOnServer(p.x, p.y));
        ASSERT_TRUE(WaitUntil([&] { return main_->GetChildById(page)->IsVisible() != FALSE; }));
    }
    void PointAway(UI::CVelourView* left) {
        RECT window{};
        ::GetWindowRect(main_->GetHWND(), &window);
        ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
        ASSERT_TRUE(WaitUntil([&] { return left->GetState() == UI::ViewState::Normal; }));
    }
    // What the window drew is exactly what it drew at the start, and the
    // server comes to show that again.
    void ExpectAsAtStart(const std::string& when) {
        SCOPED_TRACE(when);
        const HWND hwnd = main_->GetHWND();
        Picture drawn;
        ASSERT_TRUE(pictures::Grab(hwnd, drawn));
        ASSERT_EQ(drawn.width, drawn_.width);
        ASSERT_EQ(drawn.height, drawn_.height);
        RECT where{};
        const size_t differing = Differing(drawn, drawn_, &where);
        EXPECT_EQ(differing, 0u) << "drawn otherwise in (" << where.left << "," << where.top << ")-(" << where.right
                                 << "," << where.bottom << ")";
        Picture shown;
        EXPECT_TRUE(WaitUntil([&] {
            XSync(display_, False);
            return GrabScreen(hwnd, shown) && shown.pixels == shown_.pixels;
        })) << "the server never showed the start's picture again";
    }
    // The main window as it starts, drawn and shown.
    void Start() {
        main_ = OpenSignedIn();
        ExpectShown("x11-main-signed-in", main_->GetHWND(), Tolerance{2, 0.0, {}});
        ASSERT_TRUE(pictures::Grab(main_->GetHWND(), drawn_));
        XSync(display_, False);
        ASSERT_TRUE(GrabScreen(main_->GetHWND(), shown_));
    }

    CMainDialog* main_ = nullptr;
    Picture drawn_, shown_;
};

TEST_F(XBackgroundTest, ThePointerOverTheTitleButtonsAndTheChosenTabLeavesNoMark) {
    Start();
    UI::CVelourView* menu = main_->GetChildById(110007);
    UI::CVelourView* close = main_->GetChildById(110000);
    UI::CVelourView* home = main_->GetChildById(1000)->GetChildById(1001);
    PointAt(menu);
    ExpectAsAtStart("the pointer over the menu button");
    PointAt(close);
    ASSERT_TRUE(WaitUntil([&] { return menu->GetState() == UI::ViewState::Normal; }));
    ExpectAsAtStart("the pointer gone from the menu button to the close button");
    PointAt(home);
    ASSERT_TRUE(WaitUntil([&] { return close->GetState() == UI::ViewState::Normal; }));
    ExpectAsAtStart("the pointer over the chosen tab");
    PointAway(home);
    ExpectAsAtStart("the pointer gone");
}

TEST_F(XBackgroundTest, ChoosingHomeAgainRepaintsTheWindowAsItWas) {
    Start();
    UI::CVelourView* home = main_->GetChildById(1000)->GetChildById(1001);
    ChooseTab(1002, 3000);
    ChooseTab(1001, 2006);
    ASSERT_TRUE(WaitUntil([&] { return home->GetState() == UI::ViewState::Hot; }));
    ExpectAsAtStart("Home chosen again, the pointer still on it");
    PointAway(home);
    ExpectAsAtStart("Home chosen again");
}

// What the desktop's window manager and task bar read of a window: its name
// (the window's text), its class (that of the program's desktop entry), a
// fixed size for a fixed layout, and what kind of window it is.
class XWindowPropertiesTest : public XPictureTest {
protected:
    // The server's window that shows hwnd: a mapped top-level window at its
    // place (no window manager reparents it).
    ::Window XWindowOf(HWND hwnd) {
        RECT r{};
        if (!::GetWindowRect(hwnd, &r)) return 0;
        XSync(display_, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
        ::Window found = 0;
        for (unsigned i = count; i-- > 0 && !found;) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.x == r.left && a.y == r.top && a.width == r.right - r.left && a.height == r.bottom - r.top)
                found = children[i];
        }
        if (children) XFree(children);
        return found;
    }
    std::string Utf8Name(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return name;
    }
    std::string WmName(::Window w) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, w, &name) && name) {
            text = name;
            XFree(name);
        }
        return text;
    }
    std::vector<std::string> WindowTypes(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::string> names;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), 0, 16, False,
                               XA_ATOM, &type, &format, &items, &after, &data) == Success &&
            data) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                char* name = XGetAtomName(display_, atoms[i]);
                names.push_back(name ? name : "");
                if (name) XFree(name);
            }
            XFree(data);
        }
        return names;
    }
    // Waits (serving the windows) until the window is on the server.
    ::Window Shown(HWND hwnd) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ::Window w = 0;
        while (!(w = XWindowOf(hwnd)) && std::chrono::steady_clock::now() < until) {
            Pump();
            plat::WaitMessageOrFd(-1, 50);
        }
        return w;
    }
    void ExpectNamedAndSized(HWND hwnd, const std::string& what, const std::string& type) {
        SCOPED_TRACE(what);
        const ::Window w = Shown(hwnd);
        ASSERT_NE(w, 0u) << "not on the server";
        const std::string text = plat::WideToUtf8(plat::GetWindowText(hwnd));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(Utf8Name(w), text);
        EXPECT_EQ(WmName(w), text);
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(display_, w, &hint));
        const std::string name = hint.res_name ? hint.res_name : "", cls = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        EXPECT_EQ(name, program_);
        std::string programClass = program_;
        programClass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(programClass[0])));
        EXPECT_EQ(cls, programClass);
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display_, w, &size, &supplied));
        RECT r{};
        ::GetWindowRect(hwnd, &r);
        EXPECT_TRUE((size.flags & PMinSize) && (size.flags & PMaxSize));
        EXPECT_EQ(size.min_width, r.right - r.left);
        EXPECT_EQ(size.max_width, r.right - r.left);
        EXPECT_EQ(size.min_height, r.bottom - r.top);
        EXPECT_EQ(size.max_height, r.bottom - r.top);
        // A position marked as the program's own is the window's.
        if (size.flags & (USPosition | PPosition)) {
            EXPECT_EQ(size.x, r.left);
            EXPECT_EQ(size.y, r.top);
        }
        const std::vector<std::string> types = WindowTypes(w);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.front(), type);
    }
    void SetUp() override {
        XPictureTest::SetUp();
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        ASSERT_GT(length, 0);
        path[length] = 0;
        program_ = std::filesystem::path(path).filename().string();
    }

    std::string program_;
};

TEST_F(XWindowPropertiesTest, EachWindowIsNamedClassedSizedAndTyped) {
    SignIn();
    CMainDialog* main = Open();
    ExpectNamedAndSized(main->GetHWND(), "main window", "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(plat::GetWindowText(main->GetHWND()), UI::VelourUI::GetAppName());

    // A tool tip: no entry of its own, named by the program.
    const HWND tip = UI::CTipsWindow::ShowToolTip(UI::CPoint(100, 500), L"Copy the address");
    ASSERT_NE(tip, HWND());
    windows_.push_back(tip);
    ExpectNamedAndSized(tip, "tool tip", "_NET_WM_WINDOW_TYPE_TOOLTIP");
}

// Each dialog goes by its own caption, not by the program's name.
TEST_F(XWindowPropertiesTest, EachDialogIsNamedByItsCaption) {
    const std::vector<std::pair<std::function<UI::CVelourDialog*()>, std::wstring>> dialogs = {
        {[] { return new CSettingDialog(); }, L"IDS_SETTING_TITLE"},
        {[] { return new CRouteReset(); }, L"IDS_RESET_ROUTE"},
        {[] { return new CProxySetHelp(); }, L"IDS_PROXY_HELP_TITLE"},
        // About shows the program's name in its band: it goes by what it is.
        {[] { return new CAboutDialog(); }, L"IDS_MENU_ABOUT"},
        // A page window goes by the page the menu opened.
        {[] { return new CBrowserDialog(L"about:blank", UI::VelourUI::GetString(L"IDS_MENU_HELP")); }, L"IDS_MENU_HELP"},
    };
    for (const auto& [make, caption] : dialogs) {
        UI::CVelourDialog* dialog = make();
        ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
        dialog->ShowWindow(SW_SHOW);
        windows_.push_back(dialog->GetHWND());
        const std::string name = plat::WideToUtf8(UI::VelourUI::GetString(caption));
        ExpectNamedAndSized(dialog->GetHWND(), name, "_NET_WM_WINDOW_TYPE_NORMAL");
        EXPECT_EQ(Utf8Name(Shown(dialog->GetHWND())), name);
        ::DestroyWindow(dialog->GetHWND());
        Pump();
    }
}


// The prompt box opens with the keyboard focus in its field: the field's
// border in the focus colour, and keys typed on the server land in it.
TEST_F(XPictureTest, PromptBoxHasTheKeyboardFocus) {
    UI::CVelourMessageBox* box = OpenPromptBox(L"", L"The office");
    UI::CVelourView* field = box->GetChildById(UI::CVelourMessageBox::ID_EDIT);
    ASSERT_NE(field, nullptr);
    // The blinking caret at the start of the field is left out.
    const UI::CRect r = field->GetRect();
    ExpectShown("x11-prompt-box", box->GetHWND(), Tolerance{8, 0.0, {RECT{r.left + 3, r.top + 2, r.left + 10, r.bottom - 2}}});
    ASSERT_TRUE(TypeOnServer("home"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (field->GetText() != L"home" && std::chrono::steady_clock::now() < until) {
        Pump();
        plat::WaitMessageOrFd(-1, 50);
    }
    EXPECT_EQ(field->GetText(), L"home");
}

// A dialog the user may size (the browser host's developer tools): the
// window manager may size and maximise it, so the maximise button it shows
// works; a fixed one keeps its size and is offered no maximising.
TEST_F(XWindowPropertiesTest, ASizeableDialogMayBeSizedAndMaximised) {
    for (const auto& [layout, sizeable] : {std::pair{L"DevToolsDialog.xml", true}, std::pair{L"MessageBox.xml", false}}) {
        SCOPED_TRACE(plat::WideToUtf8(layout));
        auto* dialog = new UI::CVelourDialog(layout);
        ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        dialog->ShowWindow(SW_SHOW);
        windows_.push_back(dialog->GetHWND());
        const ::Window w = Shown(dialog->GetHWND());
        ASSERT_NE(w, 0u);
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display_, w, &size, &supplied));
        RECT r{};
        ::GetWindowRect(dialog->GetHWND(), &r);
        if (sizeable) {
            EXPECT_FALSE(size.flags & PMaxSize);
        } else {
            ASSERT_TRUE((size.flags & PMinSize) && (size.flags & PMaxSize));
            EXPECT_EQ(size.max_width, r.right - r.left);
        }
        // What the window manager lets the user do with it.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ASSERT_EQ(XGetWindowProperty(display_, w, XInternAtom(display_, "_MOTIF_WM_HINTS", False), 0, 5, False,
                                     AnyPropertyType, &type, &format, &items, &after, &data),
                  Success);
        ASSERT_NE(data, nullptr);
        ASSERT_GE(items, 2u);
        const long* hints = reinterpret_cast<const long*>(data);
        const bool functions = hints[0] & 1;  // MWM_HINTS_FUNCTIONS
        const long allowed = functions ? hints[1] : 1;  // MWM_FUNC_ALL without the flag
        XFree(data);
        EXPECT_TRUE(functions);
        EXPECT_EQ((allowed & 0x10) != 0, sizeable);  // MWM_FUNC_MAXIMIZE
        EXPECT_EQ((allowed & 0x02) != 0, sizeable);  // MWM_FUNC_RESIZE
        EXPECT_TRUE(allowed & 0x20);  // MWM_FUNC_CLOSE
        ::DestroyWindow(dialog->GetHWND());
        Pump();
    }
}

// A prompt with a text to start from: the text is selected, so typing
// replaces it, and the selection is drawn.
TEST_F(XPictureTest, PromptBoxShowsItsDefaultTextSelected) {
    UI::CVelourMessageBox* box = OpenPromptBox(L"The office", L"");
    auto* field = dynamic_cast<UI::CVelourEditView*>(box->GetChildById(UI::CVelourMessageBox::ID_EDIT));
    ASSERT_NE(field, nullptr);
    int32_t first = -1, last = -1;
    field->GetSel(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 10);
    const UI::CRect r = field->GetRect();
    ExpectShown("x11-prompt-box-default", box->GetHWND(),
                Tolerance{8, 0.0, {RECT{r.left + 3, r.top + 2, r.left + 10, r.bottom - 2}}});
    ASSERT_TRUE(TypeOnServer("home"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (field->GetText() != L"home" && std::chrono::steady_clock::now() < until) {
        Pump();
        plat::WaitMessageOrFd(-1, 50);
    }
    EXPECT_EQ(field->GetText(), L"home");
}

// The network reset dialog: its text wraps inside the dialog.
TEST_F(XPictureTest, NetworkResetDialog) {
    auto* reset = new CRouteReset();
    ASSERT_TRUE(reset->Create(HWND(), WS_POPUP));
    reset->ShowWindow(SW_SHOW);
    windows_.push_back(reset->GetHWND());
    ExpectShown("x11-route-reset", reset->GetHWND());
}

// The private nodes of the nodes tab, chosen with the pointer: name, time
// left and address each in their own place in the narrow list.
TEST_F(XPictureTest, PrivateNodesRow) {
    SignIn();
    CMainDialog* main = Open();
    main->SelectTab(1002);
    Pump();
    UI::CVelourView* groups = main->GetChildById(200001);
    ASSERT_NE(groups, nullptr);
    UI::CVelourView* group = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!group && std::chrono::steady_clock::now() < until) {
        Pump();
        for (UI::CVelourView* row : groups->GetAllChild())
            if (row->GetId() == IDV_GROUP_PRIVATE) group = row;
        if (!group) plat::WaitMessageOrFd(-1, 50);
    }
    ASSERT_NE(group, nullptr);
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    const UI::CRect r = group->GetRect();
    ASSERT_TRUE(ClickOnServer(window.left + r.left + r.Width() / 2, window.top + r.top + r.Height() / 2));
    // The pointer leaves the window, so no row stays hot.
    ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
    ExpectShown("x11-private-nodes", main->GetHWND());
}

// Over the main window: the box's caption band is opaque, so none of the
// window beneath shows through its title or close mark.
TEST_F(XPictureTest, MessageBoxOverTheMainWindow) {
    CMainDialog* main = OpenSignedIn();
    ExpectShown("x11-main-signed-in", main->GetHWND());
    auto* box = new UI::CVelourMessageBox(L"The node list could not be loaded.", L"Pelmora", UI::MB_VELOUR_ICONWARNING);
    ASSERT_TRUE(box->Create(main->GetHWND(), WS_POPUP));
    box->ShowWindow(SW_SHOW);
    windows_.push_back(box->GetHWND());
    ExpectShown("x11-message-box-over-main", box->GetHWND());
}

// A popup menu over the main window: its border and its separators, and
// around its frame what lies beneath, never black.
TEST_F(XPictureTest, PopupMenuOverTheMainWindow) {
    CMainDialog* main = OpenSignedIn();
    ExpectShown("x11-main-signed-in", main->GetHWND());
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    const HWND menu = main->PopupMenu(L"LoginedMainMenu.xml", UI::CPoint(window.left + 250, window.top + 40),
                                      UI::CSize(0, 0), main->GetChildById(110007), UI::PopupDirection::None);
    ASSERT_NE(menu, HWND());
    // The picture is of the menu inside its frame: its shadow's margin,
    // which a screen without a compositor leaves out of the window, shows
    // whatever lies beneath.
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    ExpectShown("x11-popup-menu", menu, {}, RECT{shadow.left, shadow.top, shadow.right, shadow.bottom});
    // The menu reaches past the window's right edge: its shadow's margin
    // there shows the desktop beneath, as its left margin shows the window.
    Picture picture;
    ASSERT_TRUE(GrabScreen(menu, picture));
    RECT r{};
    ::GetWindowRect(menu, &r);
    ASSERT_GT(r.right, window.right);
    EXPECT_EQ(picture.pixels[static_cast<size_t>(picture.width) - 1] & 0xFFFFFFu, kDesktop);
}

// The Settings dialog with its obfuscation combo box open: the drop-down's
// border and opaque white over the dialog, the current choice highlighted
// when it opens, then the row under the pointer.
TEST_F(XPictureTest, ComboDropDownWithAHoveredRow) {
    auto* settings = new CSettingDialog();
    ASSERT_TRUE(settings->Create(HWND(), WS_POPUP));
    settings->ShowWindow(SW_SHOW);
    windows_.push_back(settings->GetHWND());
    auto* arrow = dynamic_cast<UI::CVelourComboArrow*>(settings->GetChildById(100003)->GetChildById(100002));
    ASSERT_NE(arrow, nullptr);
    arrow->OpenComboBar();
    UI::CVelourComboBar* bar = UI::CVelourComboBar::GetOpen();
    ASSERT_NE(bar, nullptr);
    // Ready once it holds the mouse.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::GetCapture() != bar->GetHWND() && std::chrono::steady_clock::now() < until) {
        Pump();
        plat::WaitMessageOrFd(-1, 100);
    }
    ASSERT_EQ(::GetCapture(), bar->GetHWND());
    UI::CVelourComboList* list = bar->GetComboList();
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetAllChild().size(), 3u);
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[static_cast<size_t>(
                                      dynamic_cast<UI::CVelourComboBox*>(settings->GetChildById(100003))->GetCurSel())]);
    // The pointer moves onto the third row, as a user's would.
    UI::CRect row = list->GetAllChild()[2]->GetRect();
    bar->ClientToScreen(row);
    XWarpPointer(display_, 0L, DefaultRootWindow(display_), 0, 0, 0, 0, row.left + 30, (row.top + row.bottom) / 2);
    XSync(display_, False);
    ExpectShown("x11-combo-drop-down", settings->GetHWND());
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[2]);
}

// The purchase window maps with its picture: at no moment while it opens,
// its page still being made, does the server show black where it is.
TEST_F(XPictureTest, PurchaseWindowMapsWithItsPictureNotBlack) {
    SignIn();
    CMainDialog* main = Open();
    ::ShowWindow(main->GetHWND(), SW_HIDE);
    auto* purchase = new CPurchaseDialog();
    ASSERT_TRUE(purchase->Create(main->GetHWND(), WS_POPUP));
    purchase->ShowWindow(SW_SHOW);
    windows_.push_back(purchase->GetHWND());
    // Each turn of the window's thread, as the server shows it then, until
    // the page is there.
    size_t worst = 0, size = 0;
    int turns = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        gdk_display_sync(gdk_display_get_default());
        XSync(display_, False);
        Picture picture;
        ASSERT_TRUE(GrabScreen(purchase->GetHWND(), picture));
        size_t black = 0;
        for (uint32_t pixel : picture.pixels)
            if ((pixel & 0xFFFFFFu) == 0) ++black;
        worst = std::max(worst, black);
        size = picture.pixels.size();
        if (++turns > 20 && pictures::Check("x11-purchase", picture, {48, 0.01, {}}, false).empty()) break;
        Pump();
        plat::WaitMessageOrFd(-1, 20);
    }
    EXPECT_LT(worst, size / 100) << worst << " of " << size << " pixels black";
}

// The purchase window over its hidden main window: the service's package
// page in the in-process web view, whose page lies in a window of its own
// over the dialog. A page may paint a little differently from run to run.
TEST_F(XPictureTest, PurchaseWindow) {
    SignIn();
    CMainDialog* main = Open();
    // The start-up's sign-in begins once the window is on screen: the page
    // is asked for with the account it made.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetLoginInfoCopy().Account.empty() && std::chrono::steady_clock::now() < until) {
        Pump();
        plat::WaitMessageOrFd(-1, 100);
    }
    ASSERT_FALSE(GetLoginInfoCopy().Account.empty()) << "never signed in";
    ::ShowWindow(main->GetHWND(), SW_HIDE);
    auto* purchase = new CPurchaseDialog();
    ASSERT_TRUE(purchase->Create(main->GetHWND(), WS_POPUP));
    purchase->ShowWindow(SW_SHOW);
    windows_.push_back(purchase->GetHWND());
    ExpectShown("x11-purchase", purchase->GetHWND(), {48, 0.01, {}});
}

// A page's select list longer than its window: the scroll bar's thumb
// shows beside the rows, where the list stands as it is scrolled.
TEST_F(XPictureTest, LongSelectListShowsItsScrollBar) {
    auto* owner = new CRouteReset();
    ASSERT_TRUE(owner->Create(HWND(), WS_POPUP));
    owner->ShowWindow(SW_SHOW);
    windows_.push_back(owner->GetHWND());
    std::vector<UI::page_ui::SelectRow> rows;
    for (int i = 0; i < 40; ++i) {
        UI::page_ui::SelectRow row;
        row.text = L"Option " + std::to_wstring(i + 1);
        row.selected = i == 0;
        rows.push_back(row);
    }
    const HWND list = UI::page_ui::ShowSelect(
        owner->GetHWND(), UI::CRect(40, 60, 240, 84), rows, [](int32_t) {});
    ASSERT_NE(list, HWND());
    windows_.push_back(list);
    ExpectShown("x11-select-list", list);
}

// The sign-in dialog opens with the keyboard in its first empty field:
// keys typed on the server at once land in the account name.
TEST_F(XPictureTest, SignInDialogTakesTheKeysAtOnce) {
    // Nobody has signed in yet (a test before may have).
    ClearLoginInfo();
    auto* login = new CLoginDialog();
    ASSERT_TRUE(login->Create(HWND(), WS_POPUP));
    login->ShowWindow(SW_SHOW);
    windows_.push_back(login->GetHWND());
    UI::CVelourView* account = login->GetChildById(100002);
    ASSERT_NE(account, nullptr);
    ASSERT_TRUE(account->GetText().empty());
    ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == login->GetHWND(); }));
    ASSERT_TRUE(TypeOnServer("tester"));
    EXPECT_TRUE(WaitUntil([&] { return account->GetText() == L"tester"; })) << "typed into nothing";
    EXPECT_EQ(login->GetChildById(100005)->GetText(), L"");
}

// A prompt of several lines stays whole on every tab: the pages beneath
// it, the nodes' own bar and the service's pages in windows of their own,
// end above it.
TEST_F(XPictureTest, APromptOfSeveralLinesOnEachTab) {
    CMainDialog* main = OpenSignedIn();
    pictures::ShowMissingProxyPrompt(main, temp.Path());
    main->ShowConnection(Connection::State::Idle, 0);
    ExpectShown("x11-prompt-lines-home", main->GetHWND());
    pictures::SteadyNodeDelays(main, 1);
    main->SelectTab(1002);
    ExpectShown("x11-prompt-lines-nodes", main->GetHWND());
    main->SelectTab(1004);
    ExpectShown("x11-prompt-lines-ticket", main->GetHWND(), {48, 0.01, {}});
    // The page's own window, wherever its browser puts it, lies in the
    // page's rectangle.
    EXPECT_LE(main->GetChildById(5001)->GetRect().bottom, main->GetChildById(2012)->GetRect().top);
    main->SelectTab(1001);
    ExpectShown("x11-prompt-lines-home", main->GetHWND());
}

// The nodes tab with that prompt over long lists: the lists end above the
// prompt and show their scroll bars; turned by the wheel over them, their
// rows stay above it and the prompt stays whole, its words readable.
TEST_F(XPictureTest, ThePromptOnTheNodesTabStaysAboveItsScrolledLists) {
    std::string body;
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/nodes?set=groups", body, HTTP_MODE_POST_QUERY, 10), 200);
    SignIn();
    CMainDialog* main = Open();
    pictures::ShowMissingProxyPrompt(main, temp.Path());
    main->ShowConnection(Connection::State::Idle, 0);
    main->SelectTab(1002);
    UI::CVelourView* layout = main->GetChildById(IDV_NODE_LAYOUT);
    auto* groups = dynamic_cast<UI::CVelourListView*>(layout->GetChildById(200001));
    auto* nodes = dynamic_cast<UI::CVelourListView*>(layout->GetChildById(200002));
    UI::CVelourView* prompt = layout->GetChildById(IDV_NODE_PROMPT);
    ASSERT_TRUE(groups && nodes && prompt);
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    auto centre = [&](UI::CVelourView* view) {
        const UI::CRect r = view->GetRect();
        return POINT{window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2};
    };
    ASSERT_NO_FATAL_FAILURE(ShowAllNodes(main, groups, nodes));
    ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
    EXPECT_TRUE(prompt->IsVisible());
    EXPECT_LE(groups->GetRect().bottom, prompt->GetRect().top) << "the groups run under the prompt";
    EXPECT_LE(nodes->GetRect().bottom, prompt->GetRect().top) << "the nodes run under the prompt";
    ExpectShown("x11-nodes-prompt-long-lists", main->GetHWND());
    // Three notches of the wheel over each list.
    for (UI::CVelourListView* list : {nodes, groups}) {
        const POINT over = centre(list);
        ASSERT_TRUE(MoveOnServer(over.x, over.y));
        ASSERT_EQ(std::system("xdotool click --repeat 3 --delay 50 5"), 0);
        EXPECT_TRUE(WaitUntil([&] { return list->GetScrollInfo(TRUE).nPos > 0; })) << "the wheel never scrolled";
    }
    ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
    EXPECT_TRUE(prompt->IsVisible());
    ExpectShown("x11-nodes-prompt-scrolled", main->GetHWND());
}

// The nodes tab at the window's own size under the longest prompt the client
// shows: its own file gone and its package file found nowhere, so the words
// name folders by their paths, and the command stands under them. The node
// list keeps four whole rows; what the prompt's words hold beyond its lines
// is reached by turning the wheel over them, to the last word.
TEST_F(XPictureTest, ALongPromptOnTheNodesTabLeavesFourNodeRowsAndItsWordsReachable) {
    std::string body;
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/nodes?set=groups", body, HTTP_MODE_POST_QUERY, 10), 200);
    SignIn();
    CMainDialog* main = Open();
    const std::wstring words = ShowTheLongestPrompt(main);
    ASSERT_FALSE(HasFailure());

    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    auto centre = [&](UI::CVelourView* view) {
        const UI::CRect r = view->GetRect();
        return POINT{window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2};
    };
    // The Nodes tab and its group of all nodes, clicked.
    UI::CVelourView* layout = main->GetChildById(IDV_NODE_LAYOUT);
    const POINT tab = centre(main->GetChildById(1002));
    ASSERT_TRUE(ClickOnServer(tab.x, tab.y));
    ASSERT_TRUE(WaitUntil([&] { return layout->IsVisible() != FALSE; })) << "the Nodes tab never showed";
    auto* groups = dynamic_cast<UI::CVelourListView*>(layout->GetChildById(200001));
    auto* nodes = dynamic_cast<UI::CVelourListView*>(layout->GetChildById(200002));
    UI::CVelourView* prompt = layout->GetChildById(IDV_NODE_PROMPT);
    ASSERT_TRUE(groups && nodes && prompt);
    ASSERT_NO_FATAL_FAILURE(ShowAllNodes(main, groups, nodes));
    ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
    ASSERT_TRUE(prompt->IsVisible());

    // The node rows wholly shown, above the prompt.
    const UI::CRect client = nodes->GetClientRect();
    EXPECT_LE(nodes->GetRect().bottom, prompt->GetRect().top) << "the nodes run under the prompt";
    int shown = 0;
    for (UI::CVelourView* row : nodes->GetAllChild()) {
        UI::CRect r = row->GetRect();
        r.OffsetRect(0, -nodes->GetScrollInfo(TRUE).nPos);
        if (r.Height() > 0 && r.top >= client.top && r.bottom <= client.bottom) ++shown;
    }
    EXPECT_GE(shown, 4) << "node rows shown under the prompt: " << shown << " (the list " << client.Height()
                        << " high, the prompt " << prompt->GetRect().Height() << ")";

    // The prompt's words are all there, none cut away.
    auto* message = dynamic_cast<UI::CVelourTextView*>(prompt->GetChildById(100004));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetText(), words);
    EXPECT_EQ(message->GetShowText(), words) << "the words were shortened";
    const UI::CRect text = message->GetRect();
    const RECT width{0, 0, text.Width(), 0};
    EXPECT_GE(text.Height(), UI::VelourUI::MesureSize(width, words, message->GetFontStyle(), TRUE).cy)
        << "the words are laid out in fewer lines than they take";
    // Where they stand taller than the prompt shows them, they scroll: the
    // wheel over them brings their last line into view, inside the prompt.
    auto* scroller = dynamic_cast<UI::CVelourScrollView*>(message->GetParent());
    UI::CRect seen = scroller ? scroller->GetClientRect() : text;
    EXPECT_GE(seen.top, prompt->GetRect().top);
    EXPECT_LE(seen.bottom, prompt->GetRect().bottom);
    // The words and the command name the test's own folder, another each
    // run: the pictures leave them out (their scroll bar stays in).
    const UI::CRect command = prompt->GetChildById(100005)->GetRect();
    const Tolerance folders{8, 0.0,
                            {RECT{seen.left, seen.top, seen.right, seen.bottom},
                             RECT{command.left, command.top, command.right, command.bottom}}};
    ExpectShown("x11-nodes-prompt-long-words", main->GetHWND(), folders);
    if (scroller && scroller->GetScrollInfo(TRUE).nRange > 0) {
        WheelToTheEnd(scroller, centre(scroller));
        if (HasFatalFailure()) return;
        EXPECT_LE(text.bottom - scroller->GetScrollInfo(TRUE).nPos, seen.bottom) << "the last line is out of reach";
        ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
        ExpectShown("x11-nodes-prompt-long-words-end", main->GetHWND(), folders);
    } else {
        EXPECT_LE(text.bottom, seen.bottom) << "the words run out of the prompt";
    }
}

// The home tab at the window's own size under that longest prompt: the bar
// stops below the round connect button, which stays whole and takes a click
// where a taller bar would lie; the bar's words, command and buttons stand
// whole inside it, and its last words are reached by the wheel.
TEST_F(XPictureTest, ALongPromptOnTheHomeTabLeavesTheConnectButtonWholeAndItsWordsReachable) {
    SignIn();
    CMainDialog* main = Open();
    const std::wstring words = ShowTheLongestPrompt(main);
    ASSERT_FALSE(HasFailure());
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
    UI::CVelourView* bar = main->GetChildById(2012);
    UI::CVelourView* connect = main->GetChildById(2008);
    ASSERT_TRUE(connect && connect->IsVisible());
    UI::CVelourView* disc = connect->GetChildById(100004);
    ASSERT_NE(disc, nullptr);
    const UI::CRect round = disc->GetRect();
    const UI::CRect barRect = bar->GetRect();
    EXPECT_LE(round.bottom, barRect.top) << "the prompt lies over the round button: the bar from " << barRect.top
                                         << ", the button down to " << round.bottom;

    // The words whole, in lines of their own; what the bar shows of them,
    // the command's field and the buttons lie inside the bar, one under the
    // other.
    auto* message = dynamic_cast<UI::CVelourTextView*>(bar->GetChildById(100004));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetShowText(), words) << "the words were shortened";
    const UI::CRect text = message->GetRect();
    const RECT width{0, 0, text.Width(), 0};
    EXPECT_GE(text.Height(), UI::VelourUI::MesureSize(width, words, message->GetFontStyle(), TRUE).cy)
        << "the words are laid out in fewer lines than they take";
    auto* scroller = dynamic_cast<UI::CVelourScrollView*>(message->GetParent());
    const UI::CRect seen = scroller ? scroller->GetClientRect() : text;
    UI::CVelourView* command = bar->GetChildById(100005);
    UI::CVelourView* repair = bar->GetChildById(100003);
    ASSERT_TRUE(command && command->IsVisible() && repair && repair->IsVisible());
    EXPECT_GE(seen.top, barRect.top);
    EXPECT_LE(seen.bottom, command->GetRect().top) << "the words run under the command";
    EXPECT_LE(command->GetRect().bottom, repair->GetRect().top);
    EXPECT_LE(repair->GetRect().bottom, barRect.bottom);
    // The words and the command name the test's own folder, another each
    // run: the pictures leave them out.
    const UI::CRect field = command->GetRect();
    const Tolerance folders{8, 0.0,
                            {RECT{seen.left, seen.top, seen.right, seen.bottom},
                             RECT{field.left, field.top, field.right, field.bottom}}};
    ExpectShown("x11-home-prompt-long-words", main->GetHWND(), folders);

    // The wheel over the words brings their last line into view.
    if (scroller && scroller->GetScrollInfo(TRUE).nRange > 0) {
        WheelToTheEnd(scroller, POINT{window.left + seen.CenterPoint().x, window.top + seen.CenterPoint().y});
        if (HasFatalFailure()) return;
        EXPECT_LE(text.bottom - scroller->GetScrollInfo(TRUE).nPos, seen.bottom) << "the last line is out of reach";
        ASSERT_TRUE(MoveOnServer(window.right + 40, window.bottom + 20));
        ExpectShown("x11-home-prompt-long-words-end", main->GetHWND(), folders);
    } else {
        EXPECT_LE(text.bottom, seen.bottom) << "the words run out of the prompt";
    }

    // A click low on the round button, just above its lowest edge, reaches
    // it: its command comes to the window (kept from the window here, so no
    // connection is made).
    const POINT low{window.left + round.CenterPoint().x, window.top + round.bottom - 12};
    ASSERT_TRUE(ClickOnServer(low.x, low.y));
    bool asked = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!asked && std::chrono::steady_clock::now() < until) {
        MSG m;
        while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            if (m.message == WM_COMMAND && m.hwnd == main->GetHWND() && LOWORD(m.wParam) == 2008) {
                asked = true;
                continue;
            }
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
        if (!asked) plat::WaitMessageOrFd(-1, 50);
    }
    EXPECT_TRUE(asked) << "a click on the round button at " << low.y - window.top << " never reached it";
}

// A path in the prompt's words is wrapped before it, never inside: a line
// that began inside it would read as a relative path.
TEST_F(XPictureTest, APathInThePromptsWordsStaysWhole) {
    CMainDialog* main = OpenSignedIn();
    ProgramFailure failure;
    failure.kind = ProgramFailure::CannotRun;
    failure.program = L"/usr/lib/x86_64-linux-gnu/pelmora/obscure/obfs-local";
    failure.error = EACCES;
    SetProgramFailure(failure);
    main->Core().ConnectReasonText(REASON_PROGRAM_FAILED);
    main->ShowConnection(Connection::State::Idle, 0);
    ExpectShown("x11-prompt-path", main->GetHWND());
    SetProgramFailure({});
}

// What a step of the repair's box does on each tick of the window thread's
// timer, inside the box's own loop.
std::function<void()> g_commandBoxTick;
void CommandBoxTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_commandBoxTick) g_commandBoxTick();
}

// A command the client gives the user to run stands whole on a line of its
// own, in a field the user selects it from: under the prompt bar's words and
// in the box the repair opens. With a downloads folder of a long name the
// path does not wrap, and the user's own keys copy exactly the command.
TEST_F(XPictureTest, ACommandToRunStandsWholeOnALineOfItsOwnAndCopies) {
    namespace fs = std::filesystem;
    // The client's own file is gone and its package file lies in the
    // downloads folder, whose path is long. glib reads the desktop's
    // folders anew from the configuration folder that the environment names
    // (the test's own).
    const std::string downloads = temp.File("Downloads-of-a-user-with-a-rather-long-name");
    ASSERT_GE(downloads.size(), 60u);
    const fs::path config = temp.File("xdg");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(configHome && config == configHome) << (configHome ? configHome : "no XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
    g_reload_user_special_dirs_cache();
    ASSERT_EQ(plat::GetSpecialFolder(plat::SpecialFolder::Downloads), plat::Utf8ToWide(downloads));
    fs::create_directories(downloads);
    fs::create_directories(temp.File("bin/proxy"));
    fs::create_directories(temp.File("dpkg/info"));
    std::ofstream(temp.File("dpkg/status")) << "";
    SetDpkgAdminDir(temp.File("dpkg"));
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = plat::Utf8ToWide(temp.File("bin/"));
    const std::wstring command = PromptCommand(REASON_SSTAP_MISSING);
    const std::wstring prefix = L"sudo apt install --reinstall " + plat::Utf8ToWide(downloads) + L"/";
    ASSERT_EQ(command.rfind(prefix, 0), 0u) << plat::WideToUtf8(command);
    std::ofstream(plat::WideToUtf8(command.substr(command.find(L'/')))) << "package";

    CMainDialog* main = OpenSignedIn();
    main->Core().ConnectReasonText(REASON_SSTAP_MISSING);
    main->ShowConnection(Connection::State::Idle, 0);
    Pump();
    UI::CVelourView* bar = main->GetChildById(2012);
    ASSERT_TRUE(bar && bar->IsVisible());
    auto* field = dynamic_cast<UI::CVelourEditView*>(bar->GetChildById(100005));
    ASSERT_NE(field, nullptr) << "the command has no line of its own: "
                              << plat::WideToUtf8(bar->GetChildById(100004)->GetText());
    EXPECT_TRUE(field->IsVisible());
    EXPECT_FALSE(field->IsMultiLine());
    EXPECT_TRUE(field->IsReadOnly());
    EXPECT_EQ(field->GetText(), command);
    // The words above it end where the command begins.
    UI::CVelourView* words = bar->GetChildById(100004);
    EXPECT_EQ(words->GetText().find(L"sudo"), std::wstring::npos) << plat::WideToUtf8(words->GetText());
    // What the bar shows of them (their list's window, where they scroll).
    auto* scroller = dynamic_cast<UI::CVelourScrollView*>(words->GetParent());
    EXPECT_LE((scroller ? scroller->GetClientRect() : words->GetRect()).bottom, field->GetRect().top);
    EXPECT_LE(field->GetRect().bottom, bar->GetChildById(100003)->GetRect().top);

    // A click into the field, Ctrl+A, Ctrl+C: the clipboard holds the command.
    UI::VelourUI::SetTextToClipboard(L"not yet copied", main->GetHWND(), TRUE);
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    const UI::CRect r = field->GetRect();
    ASSERT_TRUE(ClickOnServer(window.left + r.left + r.Width() / 2, window.top + r.top + r.Height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return main->GetFocusView() == field; })) << "the click left the field";
    ASSERT_EQ(std::system("xdotool key ctrl+a ctrl+c"), 0);
    EXPECT_TRUE(WaitUntil([&] { return UI::VelourUI::GetTextFromClipboard() == command; }))
        << plat::WideToUtf8(UI::VelourUI::GetTextFromClipboard());
    EXPECT_EQ(field->GetText(), command) << "the field took the keys as an edit";

    // The repair opens a box: the words, and the command alone in its field,
    // selected from the start; Ctrl+C copies it.
    UI::VelourUI::SetTextToClipboard(L"not yet copied", main->GetHWND(), TRUE);
    int step = 0, ticks = 0;
    std::wstring boxWords, boxField, copied;
    bool boxMultiLine = true;
    g_commandBoxTick = [&] {
        auto* box = dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(::GetActiveWindow()));
        if (!box || !::IsWindowVisible(box->GetHWND())) return;
        auto* boxEdit = dynamic_cast<UI::CVelourEditView*>(box->GetChildById(UI::CVelourMessageBox::ID_EDIT));
        if (step == 0) {
            boxWords = box->GetChildById(UI::CVelourMessageBox::ID_TEXT)->GetText();
            if (boxEdit && boxEdit->IsVisible()) {
                boxField = boxEdit->GetText();
                boxMultiLine = boxEdit->IsMultiLine();
            }
            step = std::system("xdotool key ctrl+c") == 0 ? 1 : 3;
        } else if (step == 1) {
            // Closed once copied, or after a bound that only a failure reaches.
            copied = UI::VelourUI::GetTextFromClipboard();
            if (copied == command || ++ticks > 100) {
                step = 2;
                box->EndDialog(UI::IDOK);
            }
        }
    };
    const UINT_PTR timer = ::SetTimer(HWND(), 0, 100, &CommandBoxTick);
    const UI::CRect repair = bar->GetChildById(100003)->GetRect();
    ASSERT_TRUE(ClickOnServer(window.left + repair.left + 10, window.top + repair.top + repair.Height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return step >= 2; })) << "the repair's box never came, or never ended";
    ::KillTimer(HWND(), timer);
    g_commandBoxTick = nullptr;
    EXPECT_EQ(boxField, command) << plat::WideToUtf8(boxWords);
    EXPECT_FALSE(boxMultiLine);
    EXPECT_EQ(boxWords.find(L"sudo"), std::wstring::npos) << plat::WideToUtf8(boxWords);
    EXPECT_EQ(copied, command);

    g_strModuleDir = savedModule;
    SetDpkgAdminDir("");
    fs::remove(config / "user-dirs.dirs");
}

// Tab takes the keyboard from the prompt box's field to its button: the
// text it leaves selected is drawn quietly, no longer in the active colours.
TEST_F(XPictureTest, PromptBoxSelectionQuietsWhenTabLeavesTheField) {
    UI::CVelourMessageBox* box = OpenPromptBox(L"The office", L"");
    UI::CVelourView* field = box->GetChildById(UI::CVelourMessageBox::ID_EDIT);
    ASSERT_NE(field, nullptr);
    const UI::CRect r = field->GetRect();
    ExpectShown("x11-prompt-box-default", box->GetHWND(),
                Tolerance{8, 0.0, {RECT{r.left + 3, r.top + 2, r.left + 10, r.bottom - 2}}});
    ASSERT_EQ(std::system("xdotool key Tab"), 0);
    ASSERT_TRUE(WaitUntil([&] { return box->GetFocusView() != field; })) << "Tab never left the field";
    ExpectShown("x11-prompt-box-left", box->GetHWND());
}

// Under a window manager (openbox, where installed): a window the client
// maximises is known as maximised on the server, so a task bar shows it so,
// and no longer once it is restored.
TEST_F(XWindowPropertiesTest, AMaximisedWindowIsKnownAsMaximised) {
    char* const argv[] = {const_cast<char*>("openbox"), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + Server().Display());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A window manager ended before leaves its mark on the root window.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    XDeleteProperty(display_, DefaultRootWindow(display_), check);
    XSync(display_, False);
    pid_t wm = 0;
    if (posix_spawnp(&wm, "openbox", nullptr, nullptr, argv, envp.data()) != 0) GTEST_SKIP() << "no openbox";
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{wm};
    // Ready once it names itself on the root window.
    auto hasWm = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &items, &after, &data) == Success &&
                           items == 1;
        if (data) XFree(data);
        return found;
    };
    ASSERT_TRUE(WaitUntil(hasWm)) << "openbox never came up";

    auto* dialog = new UI::CVelourDialog(L"DevToolsDialog.xml");
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    dialog->ShowWindow(SW_SHOW);
    windows_.push_back(dialog->GetHWND());
    const std::string name = plat::WideToUtf8(plat::GetWindowText(dialog->GetHWND()));
    // The client's window, wherever the window manager has put it.
    std::function<::Window(::Window)> find = [&](::Window under) -> ::Window {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return 0;
        ::Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i)
            found = Utf8Name(children[i]) == name ? children[i] : find(children[i]);
        if (children) XFree(children);
        return found;
    };
    ::Window w = 0;
    ASSERT_TRUE(WaitUntil([&] { return (w = find(DefaultRootWindow(display_))) != 0; })) << "never on the server";
    auto states = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::string> names;
        XSync(display_, False);
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM,
                               &type, &format, &items, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < items; ++i) {
                char* atom = XGetAtomName(display_, reinterpret_cast<const Atom*>(data)[i]);
                names.push_back(atom ? atom : "");
                if (atom) XFree(atom);
            }
        }
        if (data) XFree(data);
        return names;
    };
    auto maximised = [&] {
        const std::vector<std::string> now = states();
        return std::find(now.begin(), now.end(), "_NET_WM_STATE_MAXIMIZED_VERT") != now.end() &&
               std::find(now.begin(), now.end(), "_NET_WM_STATE_MAXIMIZED_HORZ") != now.end();
    };
    // Managed once the window manager has given it its WM_STATE.
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    ASSERT_TRUE(WaitUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XSync(display_, False);
        const bool managed = XGetWindowProperty(display_, w, wmState, 0, 2, False, wmState, &type, &format, &items,
                                                &after, &data) == Success &&
                             items > 0;
        if (data) XFree(data);
        return managed;
    })) << "openbox never took the window";
    ::ShowWindow(dialog->GetHWND(), SW_MAXIMIZE);
    EXPECT_TRUE(WaitUntil(maximised)) << "the server never heard of the maximised state";
    ::ShowWindow(dialog->GetHWND(), SW_RESTORE);
    EXPECT_TRUE(WaitUntil([&] { return !maximised(); })) << "still known as maximised once restored";
}

}  // namespace
