// What only a real X server shows, without a compositor: the windows drawn
// by the gtk backend on an Xvfb of the test's own, read back from the
// server's screen (so a see-through band shows what lies beneath it) and
// compared with reference pictures of their own (x11-*.png).
#include "picture_compare.h"
#include "service_fixture.h"
#include "shipped_resources.h"
#include "xvfb_support.h"

#include "app/browser/BrowserViews.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/window/MainDialog.h"
#include "services/api/HttpTransfer.h"
#include "services/settings/ConfigDb.h"

#include "plat/text.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourUI.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macro would hide the popup direction of the same name.
#undef None

#include <chrono>
#include <ctime>
#include <filesystem>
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

void Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

class XPictureTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        if (Server().Missing()) GTEST_SKIP() << Server().Error();
        ASSERT_TRUE(Server().Error().empty()) << Server().Error();
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        display_ = XOpenDisplay(Server().Display().c_str());
        ASSERT_NE(display_, nullptr);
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
        if (display_) XCloseDisplay(display_);
        if (!Server().Missing() && Server().Error().empty()) ServiceTest::TearDown();
    }

    // What the server shows in the window's rectangle.
    bool GrabScreen(HWND hwnd, Picture& picture) {
        RECT r{};
        if (!::GetWindowRect(hwnd, &r) || r.right <= r.left || r.bottom <= r.top) return false;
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
    void ExpectShown(const std::string& name, HWND hwnd, Tolerance tolerance = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Picture last;
        std::string why = "never shown";
        for (;;) {
            Pump();
            XSync(display_, False);
            Picture picture;
            const bool lastTry = std::chrono::steady_clock::now() >= until;
            if (GrabScreen(hwnd, picture)) {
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
    // The main window as the client opens it, once its start-up is done.
    CMainDialog* Open() {
        auto* main = new CMainDialog();
        UI::VelourUI::SetMainWnd(main);
        EXPECT_TRUE(main->Create(HWND(), WS_POPUP));
        main->ShowWindow(SW_SHOW);
        windows_.push_back(main->GetHWND());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!main->Core().WaitIdle(0)) {
            EXPECT_LT(std::chrono::steady_clock::now(), until) << "the start-up never ended";
            if (std::chrono::steady_clock::now() >= until) break;
            Pump();
            plat::WaitMessageOrFd(-1, 100);
        }
        Pump();
        return main;
    }

    pelmora_test::ServiceProcess service;
    Display* display_ = nullptr;
    bool resources_ = false;
    std::vector<HWND> windows_;
};

TEST_F(XPictureTest, MainWindowSignedIn) {
    SignIn();
    ExpectShown("x11-main-signed-in", Open()->GetHWND());
}

// Over the main window: the box's caption band is opaque, so none of the
// window beneath shows through its title or close mark.
TEST_F(XPictureTest, MessageBoxOverTheMainWindow) {
    SignIn();
    CMainDialog* main = Open();
    ExpectShown("x11-main-signed-in", main->GetHWND());
    auto* box = new UI::CVelourMessageBox(L"The node list could not be loaded.", L"Pelmora", UI::MB_VELOUR_ICONWARNING);
    ASSERT_TRUE(box->Create(main->GetHWND(), WS_POPUP));
    box->ShowWindow(SW_SHOW);
    windows_.push_back(box->GetHWND());
    ExpectShown("x11-message-box-over-main", box->GetHWND());
}

// A popup menu over the main window: its border, its shadow over the window
// beneath and its separators.
TEST_F(XPictureTest, PopupMenuOverTheMainWindow) {
    SignIn();
    CMainDialog* main = Open();
    ExpectShown("x11-main-signed-in", main->GetHWND());
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    const HWND menu = main->PopupMenu(L"LoginedMainMenu.xml", UI::CPoint(window.left + 250, window.top + 40),
                                      UI::CSize(0, 0), main->GetChildById(110007), UI::PopupDirection::None);
    ASSERT_NE(menu, HWND());
    ExpectShown("x11-popup-menu", menu);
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

}  // namespace
