// What the user sees: every window and dialog of the client and the
// library's stock dialogs, rendered on the headless backend with the shipped
// resources and compared with the reference pictures beside this file
// (scripts/update-pictures.sh makes them anew).
#include "missing_proxy_prompt.h"
#include "node_delays.h"
#include "picture_compare.h"
#include "service_fixture.h"
#include "shipped_resources.h"

#include "app/account/AccountDialogs.h"
#include "app/account/LoginDialog.h"
#include "app/browser/BrowserViews.h"
#include "app/dialogs/DownloadFile.h"
#include "app/dialogs/RouteReset.h"
#include "app/dialogs/SmallDialogs.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/ProgramIdentity.h"
#include "services/system/UpgradePackage.h"
#include "app/nodes/BridgeSelector.h"
#include "app/nodes/CountrySelector.h"
#include "app/nodes/NodeDialog.h"
#include "app/nodes/NodeListView.h"
#include "app/window/MainDialog.h"
#include "services/api/HttpTransfer.h"
#include "services/api/ServerLists.h"
#include "services/engine/EngineCodes.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include "plat/image.h"
#include "plat/text.h"
#include "plat/user_headless.h"
#include "velourui/VelourActionSheet.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourDialog.h"
#include "velourui/TipsWindow.h"
#include "velourui/VelourIEView.h"
#include "velourui/VelourMakeDialog.h"
#include "velourui/VelourManagerDialog.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourToast.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourViewImageDialog.h"
#include "velourui/VelourWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

using pictures::Tolerance;

void Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

// Runs what is due, animations to their end included.
void Settle() {
    for (int i = 0; i < 4; ++i) {
        Pump();
        plat::headless::AdvanceClock(1000);
    }
    Pump();
}

class PictureTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A home of the test's own: Chromium's profile and cache, whichever
        // window starts a browser, are never shared with another test.
        for (const char* name : {"HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::create_directories(temp.File(name));
            setenv(name, temp.File(name).c_str(), 1);
        }
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        SetKeyValue(L"DefaultApiServer", plat::Utf8ToWide(service.HttpBase()));
        // The local service offers no newer version.
        ASSERT_TRUE(Post("/_test/reply?name=Upgrade&xml=%3Croot%20result%3D%220%22%20version%3D%222.1%22%2F%3E"));
        pelmora_test::UseShippedResources(temp);
    }
    bool Post(const std::string& pathAndQuery) {
        std::string body;
        return HttpRequest(service.HttpBase() + pathAndQuery, body, HTTP_MODE_POST_QUERY, 10) == 200;
    }
    void TearDown() override {
        UI::VelourUI::SetMainWnd(nullptr);
        for (HWND hwnd : windows_)
            if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
        Settle();
        pelmora_test::LeaveShippedResources();
        ServiceTest::TearDown();
    }
    void SignIn() {
        SetKeyValue(ConfigKey::Account, L"tester");
        SetKeyValueProtected(ConfigKey::Password, L"secret");
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
    }
    // Shows a dialog made with new (it ends itself when destroyed).
    template <class T>
    T* Show(T* dialog) {
        EXPECT_TRUE(dialog->Create(HWND(), WS_POPUP));
        dialog->ShowWindow(SW_SHOW);
        windows_.push_back(dialog->GetHWND());
        Settle();
        return dialog;
    }
    // Pumps until the condition holds; bounded only to catch a failure.
    static void WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "waited too long";
            Pump();
            std::this_thread::yield();
        }
    }
    void Expect(const std::string& name, HWND hwnd, Tolerance tolerance = {}) {
        pictures::Picture picture;
        ASSERT_TRUE(pictures::Grab(hwnd, picture)) << name;
        const std::string why = pictures::Check(name, picture, tolerance);
        EXPECT_TRUE(why.empty()) << name << ": " << why;
        const std::string gap = pictures::SeeThroughInsideFrame(picture);
        EXPECT_TRUE(gap.empty()) << name << ": " << gap;
    }

    // The view's timers run on the test clock: it moves on while the page
    // is awaited, in real time.
    static void LookAgain(HWND hwnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        plat::headless::AdvanceClock(20);
        ::PostMessage(hwnd, WM_NULL, 0, 0);
    }
    // A window with a page: taken once it matches its reference (or, making
    // references, once the page has replaced what was there and stays).
    // mask: the page's own rectangle when Chromium may place it a few pixels
    // apart from run to run; the page must still have replaced the view's
    // first picture.
    // The page's rectangle holds something drawn (text, pictures), not only
    // an empty background: an empty tab must not pass for its page.
    static bool ShowsInk(const pictures::Picture& picture, const RECT& page) {
        int32_t ink = 0;
        for (int32_t y = std::max<int32_t>(page.top, 0); y < std::min<int32_t>(page.bottom, picture.height); ++y)
            for (int32_t x = std::max<int32_t>(page.left, 0); x < std::min<int32_t>(page.right, picture.width); ++x) {
                const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
                if (((p >> 16) & 0xFF) < 160 || ((p >> 8) & 0xFF) < 160 || (p & 0xFF) < 160) ++ink;
            }
        return ink >= 200;
    }
    void ExpectPage(const std::string& name, HWND hwnd, const RECT* mask = nullptr) {
        Tolerance page{48, 0.01, {}};
        if (mask) page.ignore.push_back(*mask);
        pictures::Picture first, last;
        ASSERT_TRUE(pictures::Grab(hwnd, first));
        last = first;
        auto lastChange = std::chrono::steady_clock::now();
        const auto until = lastChange + std::chrono::seconds(60);
        std::string why;
        for (;;) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            plat::headless::AdvanceClock(20);
            pictures::Picture picture;
            ASSERT_TRUE(pictures::Grab(hwnd, picture));
            const auto now = std::chrono::steady_clock::now();
            if (picture.pixels != last.pixels) {
                last = picture;
                lastChange = now;
            }
            const bool inked = !mask || ShowsInk(picture, *mask);
            if (pictures::UpdateMode()) {
                const bool shown = inked && picture.pixels != first.pixels;
                if (shown && now - lastChange > std::chrono::seconds(3)) {
                    why = pictures::Check(name, picture, page);
                    break;
                }
                // An empty page never becomes a reference.
                if (now >= until) {
                    why = picture.pixels == first.pixels ? "the page never showed" : "the page shows nothing";
                    break;
                }
                continue;
            }
            const bool lastTry = now >= until;
            why = picture.pixels == first.pixels ? "the page never showed"
                  : !inked                        ? "the page shows nothing"
                                                  : pictures::Check(name, picture, page, lastTry);
            if (why.empty() || lastTry) break;
        }
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
    struct Capture {
        Tolerance tolerance;
        // A page: taken once it matches its reference (or, making
        // references, once it has stayed the same for a while).
        bool page = false;
        // The windows shown over the dialog that belong in its picture.
        std::function<std::vector<HWND>()> above;
        // Ends the dialog once its picture is taken (else WM_CLOSE).
        std::function<void(HWND)> end;
        // The picture is taken only once this holds.
        std::function<bool()> ready;
    };
    // Runs the modal call and takes the dialog's picture once it waits for
    // input.
    void CaptureModal(const std::string& name, UI::CVelourDialog* dialog, const std::function<void()>& modal,
                      const Capture& capture) {
        const Tolerance& tolerance = capture.tolerance;
        const bool page = capture.page;
        std::string why = "never shown";
        bool done = false;
        pictures::Picture last;
        int changes = 0;
        auto lastChange = std::chrono::steady_clock::now();
        const auto until = lastChange + std::chrono::seconds(60);
        plat::headless::SetIdleHook([&] {
            const HWND hwnd = dialog->GetHWND();
            if (done || !hwnd || !dialog->IsInitDialogFinish() || !::IsWindowVisible(hwnd)) return;
            if (capture.ready && !capture.ready()) {
                if (std::chrono::steady_clock::now() < until) {
                    LookAgain(hwnd);
                    return;
                }
                why = "its state never came";
                done = true;
                if (capture.end) capture.end(hwnd);
                else ::PostMessage(hwnd, WM_CLOSE, 0, 0);
                return;
            }
            pictures::Picture picture;
            if (!pictures::GrabShown(hwnd, capture.above ? capture.above() : std::vector<HWND>{}, picture)) return;
            const auto now = std::chrono::steady_clock::now();
            if (page && pictures::UpdateMode()) {
                if (picture.pixels != last.pixels) {
                    last = picture;
                    lastChange = now;
                    ++changes;
                }
                // The page has replaced the view's own first picture and
                // stays as it is.
                if ((changes < 2 || now - lastChange < std::chrono::seconds(3)) && now < until) {
                    LookAgain(hwnd);
                    return;
                }
            }
            why = pictures::Check(name, picture, tolerance, !page || now >= until || pictures::UpdateMode());
            if (!why.empty() && page && now < until) {
                LookAgain(hwnd);
                return;
            }
            done = true;
            if (capture.end)
                capture.end(hwnd);
            else
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
        });
        modal();
        plat::headless::SetIdleHook(nullptr);
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }

    // A picture of the test's own, 360 x 240: three bands and a disc. Empty
    // when it cannot be written.
    std::string TestPicture() {
        const std::string path = temp.File("picture.png");
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 360, 240);
        cairo_t* cr = cairo_create(surface);
        for (int band = 0; band < 3; ++band) {
            cairo_set_source_rgb(cr, 0.2 + 0.3 * band, 0.5, 0.8 - 0.3 * band);
            cairo_rectangle(cr, band * 120, 0, 120, 240);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 180, 120, 70, 0, 6.2832);
        cairo_fill(cr);
        cairo_destroy(cr);
        const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return written ? path : std::string();
    }

    pelmora_test::ServiceProcess service;
    std::vector<HWND> windows_;
};

TEST_F(PictureTest, SmallDialogs) {
    Expect("settings", Show(new CSettingDialog())->GetHWND());
    Expect("close", Show(new CCloseDialog())->GetHWND());
    {
        // The about box names the engines' programs linked beside the built
        // client, with the versions of their Debian packages as dpkg's
        // database records them: a database of the test's own, so the
        // picture holds these versions whatever this machine has installed.
        const std::string bin = std::string(VELOUR_BINARY_DIR) + "/bin/";
        const std::string dpkg = temp.File("dpkg");
        std::filesystem::create_directories(dpkg + "/info");
        std::string status;
        for (const auto& [package, version, program] :
             {std::tuple{"shadowsocks-libev", "3.3.5+ds-1", "obscure/ss-local"},
              std::tuple{"simple-obfs", "0.0.5-1", "obscure/obfs-local"},
              std::tuple{"privoxy", "3.0.33-1", "proxy/privoxy"}}) {
            // dpkg records the file the client's link leads to.
            std::ofstream(dpkg + "/info/" + package + ".list") << std::filesystem::canonical(bin + program).string() << "\n";
            status += std::string("Package: ") + package + "\nStatus: install ok installed\nArchitecture: amd64\n" +
                      "Version: " + version + "\n\n";
        }
        std::ofstream(dpkg + "/status") << status;
        SetDpkgAdminDir(dpkg);
        const std::wstring savedModule = g_strModuleDir;
        g_strModuleDir = plat::Utf8ToWide(bin);
        Expect("about", Show(new CAboutDialog())->GetHWND());
        g_strModuleDir = savedModule;
        SetDpkgAdminDir("");
    }
    Expect("proxy-help", Show(new CProxySetHelp())->GetHWND());
    Expect("route-reset", Show(new CRouteReset())->GetHWND());
}

TEST_F(PictureTest, ComboDropDownActionSheetAndToast) {
    auto* settings = Show(new CSettingDialog());
    auto* arrow = dynamic_cast<UI::CVelourComboArrow*>(settings->GetChildById(100003)->GetChildById(100002));
    ASSERT_NE(arrow, nullptr);
    arrow->OpenComboBar();
    Settle();
    UI::CVelourComboBar* bar = UI::CVelourComboBar::GetOpen();
    ASSERT_NE(bar, nullptr);
    Expect("combo-drop-down", bar->GetHWND());
    ::PostMessage(bar->GetHWND(), WM_CLOSE, 0, 0);
    Settle();
    auto* sheet = Show(new UI::CVelourActionSheet({L"Copy the address", L"Open in the browser"}, L"", L""));
    // The rows' texts stand 20 pixels in from the rows' edges.
    for (int32_t id : {UI::CVelourActionSheet::ID_FIRST_ITEM, UI::CVelourActionSheet::ID_FIRST_ITEM + 1}) {
        UI::CVelourView* row = sheet->GetChildById(id);
        ASSERT_NE(row, nullptr);
        const UI::CRect text = row->GetChildById(UI::CVelourActionSheet::ID_TEXT)->GetRect();
        EXPECT_EQ(text.left - row->GetRect().left, 20);
        EXPECT_EQ(row->GetRect().right - text.right, 20);
    }
    Expect("action-sheet", sheet->GetHWND());
    // The toast fades in, a step at a time; the picture is of it fully in.
    UI::CVelourToast* toast = UI::CVelourToast::ShowOnDialog(settings, L"Saved", 0, 40, 3, 0);
    ASSERT_NE(toast, nullptr);
    for (int step = 0; step < 20 && toast->GetAlpha() < 255; ++step) {
        Pump();
        plat::headless::AdvanceClock(UI::CVelourToast::FADE_STEP_MS);
    }
    Pump();
    ASSERT_EQ(toast->GetAlpha(), 255);
    Expect("toast", settings->GetHWND());
}

TEST_F(PictureTest, AccountDialogs) {
    Expect("sign-in", Show(new CLoginDialog())->GetHWND());
    Expect("registration", Show(new CRegistDialog())->GetHWND());
    Expect("find-password", Show(new CFindPwdDialog())->GetHWND());
    Expect("set-password", Show(new CSetPwdDialog())->GetHWND());
    Expect("phone", Show(new CBindPhoneDlg(L"tester"))->GetHWND());
    // The country list is built on a thread of its own: the picture is of the loaded list.
    auto* countries = Show(new CCountrySelector());
    WaitFor([&] { return countries->GetChildById(300000)->IsVisible(); });
    Settle();
    Expect("country-picker", countries->GetHWND());
}

TEST_F(PictureTest, SignInRefused) {
    // A wrong password: the refusal is said beside "Forgot password?". The
    // local service is the API server, as the start-up would have found it.
    WebServer server;
    server.server = L"127.0.0.1";
    server.httpPort = service.HttpPort();
    ServerDirectory::SetServers({server});
    auto* login = Show(new CLoginDialog());
    login->GetChildById(100002)->SetText(L"tester");
    login->GetChildById(100005)->SetText(L"wrong");
    ::PostMessage(login->GetHWND(), WM_COMMAND, 100008, 0);
    UI::CVelourView* tip = login->GetChildById(100009);
    ASSERT_NE(tip, nullptr);
    WaitFor([&] { return tip->IsVisible() && login->GetChildById(100008)->GetState() != UI::ViewState::Disabled; });
    Settle();
    EXPECT_EQ(tip->GetText(), UI::VelourUI::GetString(L"IDS_ALERT_LOGIN_FAILED"));
    Expect("sign-in-refused", login->GetHWND());
}

TEST_F(PictureTest, MessageBox) {
    Expect("message-box", Show(new UI::CVelourMessageBox(L"The node list could not be loaded.", L"Pelmora", UI::MB_VELOUR_ICONWARNING))
                              ->GetHWND());
    auto* question = new UI::CVelourMessageBox(L"Recharge your account now?", L"", UI::MB_VELOUR_YESNO);
    question->SetCheckBox(L"Do not ask again", 0);
    Expect("message-box-question", Show(question)->GetHWND());
}

// The library's own pickers and viewers as the client's velour dresses them.
TEST_F(PictureTest, DatePickerImageViewerAndVelourManager) {
    // A month of the past: no day of it is today.
    auto* calendar = new UI::CVelourDateDialog(nullptr, 2024, 3);
    ASSERT_TRUE(calendar->Create(HWND(), WS_POPUP));
    windows_.push_back(calendar->GetHWND());
    calendar->Popup(UI::CPoint(800, 300));
    Settle();
    Expect("date-picker", calendar->GetHWND());
    ::DestroyWindow(calendar->GetHWND());
    Settle();

    // Smaller than the viewer's least window: shown at its own size.
    const std::string path = TestPicture();
    ASSERT_FALSE(path.empty());
    UI::ShowImageViewer({plat::Utf8ToWide(path)}, plat::Utf8ToWide(path), HWND());
    const HWND viewer = UI::CVelourViewImageDialog::GetLastViewer();
    ASSERT_NE(viewer, HWND());
    windows_.push_back(viewer);
    Settle();
    Expect("image-viewer", viewer);
    ::DestroyWindow(viewer);
    Settle();

    UI::ShowVelourManagerDialog(HWND());
    Settle();
    UI::CVelourManagerDialog* manager = UI::CVelourManagerDialog::GetInstance();
    ASSERT_NE(manager, nullptr);
    windows_.push_back(manager->GetHWND());
    Expect("velour-manager", manager->GetHWND());
}

// A text is never cut silently: what a text view shows fits its place (on
// one line, or in its lines when it wraps), and a text shortened to fit ends
// in "..." with the whole text as its tip.
void ExpectTextFits(UI::CVelourView* view) {
    auto* text = dynamic_cast<UI::CVelourTextView*>(view);
    ASSERT_NE(text, nullptr);
    const UI::CRect r = text->GetRect();
    if (r.IsRectEmpty()) return;  // a row scrolled out of the list is not laid out
    const std::wstring& shown = text->GetShowText();
    SCOPED_TRACE(plat::WideToUtf8(text->GetText()));
    if (text->IsMultiLine())
        EXPECT_LE(UI::VelourUI::MesureSize(r, shown, text->GetFontStyle(), TRUE).cy, r.Height());
    else
        EXPECT_LE(UI::VelourUI::MesureSize(UI::CRect(), shown, text->GetFontStyle(), FALSE).cx, r.Width());
    if (shown != text->GetText()) {
        EXPECT_TRUE(shown.size() >= 3 && shown.substr(shown.size() - 3) == L"...") << plat::WideToUtf8(shown);
        EXPECT_EQ(text->GetTips(), text->GetText());
    }
}

class MainWindowTest : public PictureTest {
protected:
    // As the client: the main window of the library before it is made (the
    // browser views ask it for their host).
    CMainDialog* Open() {
        auto* main = new CMainDialog();
        UI::VelourUI::SetMainWnd(main);
        Show(main);
        // The start-up workers call into the window: keep it answering.
        WaitFor([&] { return main->Core().WaitIdle(0); });
        Settle();
        return main;
    }
    void SteadyDelays(CMainDialog* main) {
        pictures::SteadyNodeDelays(main, 20);
        Settle();
    }
};

TEST_F(MainWindowTest, SignedOut) { Expect("main-signed-out", Open()->GetHWND()); }

TEST_F(MainWindowTest, SignedInConnectingConnectedAndAPrompt) {
    SignIn();
    CMainDialog* main = Open();
    Expect("main-signed-in", main->GetHWND());
    pictures::Picture away;
    ASSERT_TRUE(pictures::Grab(main->GetHWND(), away));
    // The round button while the pointer is over it: it looks so.
    UI::CVelourView* connect = main->GetChildById(2008);
    ASSERT_NE(connect, nullptr);
    const UI::CRect r = connect->GetRect();
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    plat::headless::MouseMove(window.left + r.left + r.Width() / 2, window.top + r.top + 60);
    Settle();
    pictures::Picture hot;
    ASSERT_TRUE(pictures::Grab(main->GetHWND(), hot));
    EXPECT_FALSE(hot.pixels == away.pixels) << "the button under the pointer looks as without it";
    Expect("main-connect-hot", main->GetHWND());
    plat::headless::MouseMove(1900, 1000);
    Settle();
    // As the flow shows a connection being made.
    main->HidePrompt();
    main->ShowConnection(Connection::State::Connecting, 3);
    Settle();
    Expect("main-connecting", main->GetHWND());
    main->ShowConnection(Connection::State::Connected, 0);
    main->ShowBrief(L"flag\\US.png", UI::VelourUI::GetString(L"IDS_CURRENT_CONNECTED"), L"Loopback");
    Settle();
    Expect("main-connected", main->GetHWND());
    // A prompt of a connection that stands: the window stays connected
    // beneath it.
    main->Core().ConnectReasonText(REASON_SYSTEM_PROXY);
    Settle();
    Expect("main-prompt-proxy", main->GetHWND());
    // A prompt of a connection that ended: the window shows it ended.
    main->ShowConnection(Connection::State::Idle, 0);
    main->ShowBrief(L"flag\\US.png", UI::VelourUI::GetString(L"IDS_CUR_BEST_CONNECT"), L"Loopback");
    main->Core().ConnectReasonText(REASON_NO_NODE);
    Settle();
    Expect("main-prompt", main->GetHWND());
}

// A prompt covers the mode chooser only while it stands: once it is gone
// (here by signing out from the menu) the chooser is back, enabled, and
// stays so when the user signs in again, with no connection made.
TEST_F(MainWindowTest, TheModeChooserComesBackAfterAPromptAndASignOut) {
    SignIn();
    CMainDialog* main = Open();
    UI::CVelourView* chooser = main->GetChildById(2009);
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(chooser->IsVisible());
    // A notice of the server list, as its thread sends it.
    main->Core().OnEngineState(ENGINE_NOTICE, REASON_NO_NODE);
    Settle();
    ASSERT_TRUE(main->GetChildById(2012)->IsVisible());
    ASSERT_FALSE(chooser->IsVisible());
    // Sign out from the menu.
    ::SendMessage(main->GetHWND(), WM_COMMAND, 104, 0);
    Settle();
    EXPECT_FALSE(main->GetChildById(2012)->IsVisible());
    EXPECT_TRUE(chooser->IsVisible());
    EXPECT_TRUE(chooser->IsEnable());
    // Signed in again (as the login dialog's success does).
    SignIn();
    LoadLoginInfo();
    main->Core().OnStartupDone(true);
    Settle();
    EXPECT_TRUE(chooser->IsVisible());
    EXPECT_TRUE(chooser->IsEnable());
    EXPECT_EQ(main->ConnectDisplay(), 0);
    WaitFor([&] { return main->Core().WaitIdle(0); });
}

// A prompt of several lines grows upward over the connect button's state:
// its lines stay whole when the button is drawn again beneath it (the
// connection's end redraws the button after the prompt is shown).
TEST_F(MainWindowTest, APromptOfSeveralLines) {
    SignIn();
    CMainDialog* main = Open();
    pictures::ShowMissingProxyPrompt(main, temp.Path());
    main->ShowConnection(Connection::State::Idle, 0);
    Settle();
    pictures::Picture drawn;
    ASSERT_TRUE(pictures::Grab(main->GetHWND(), drawn));
    main->RedrawView(TRUE);
    Settle();
    pictures::Picture whole;
    ASSERT_TRUE(pictures::Grab(main->GetHWND(), whole));
    EXPECT_TRUE(drawn.pixels == whole.pixels) << "the button drawn alone covered the prompt";
    Expect("main-prompt-lines", main->GetHWND());
}

TEST_F(MainWindowTest, NodesTabAndNodeChooser) {
    SignIn();
    ASSERT_TRUE(Post("/_test/nodes?set=groups"));
    CMainDialog* main = Open();
    main->SelectTab(1002);
    Settle();
    SteadyDelays(main);
    // A country's name keeps clear of its row's refresh button; a node's
    // name and comment of the delay column.
    UI::CVelourView* groups = main->GetChildById(200001);
    ASSERT_NE(groups, nullptr);
    for (UI::CVelourView* row : groups->GetAllChild()) {
        UI::CVelourView* name = row->GetChildById(100003);
        UI::CVelourView* button = row->GetChildById(100001);
        ASSERT_TRUE(name && button);
        EXPECT_LE(name->GetRect().right, button->GetRect().left) << plat::WideToUtf8(name->GetText());
        ExpectTextFits(name);
    }
    // The node rows: the items of the node list that hold a delay.
    std::vector<UI::CVelourView*> rows;
    std::function<void(UI::CVelourView*)> walk = [&](UI::CVelourView* view) {
        for (UI::CVelourView* child : view->GetAllChild()) {
            if (dynamic_cast<CNodeListView*>(view) && child->GetChildById(100013)) rows.push_back(child);
            else walk(child);
        }
    };
    walk(main);
    ASSERT_FALSE(rows.empty());
    for (UI::CVelourView* row : rows) {
        const UI::CRect delay = row->GetChildById(100013)->GetRect();
        for (int32_t id : {100011, 100012}) {
            UI::CVelourView* text = row->GetChildById(id);
            ASSERT_NE(text, nullptr);
            EXPECT_LE(text->GetRect().right, delay.left);
            ExpectTextFits(text);
        }
    }
    Expect("main-nodes", main->GetHWND());
}

// The tabs that show the service's pages (Chromium), signed in: the plan,
// the ticket form, the phone page.
TEST_F(MainWindowTest, PackageTicketAndMobileTabs) {
    SignIn();
    CMainDialog* main = Open();
    for (const auto& [tab, view, name] :
         {std::tuple{1003, 4001, "main-package"}, {1004, 5001, "main-ticket"}, {1005, 6001, "main-mobile"}}) {
        main->SelectTab(tab);
        const UI::CRect r = main->GetChildById(view)->GetRect();
        const RECT page{r.left, r.top, r.right, r.bottom};
        ExpectPage(name, main->GetHWND(), &page);
    }
}

TEST_F(MainWindowTest, AppBox) {
    SignIn();
    SetKeyValue(ConfigKey::GlobalProxy, L"0");
    CMainDialog* main = Open();
    main->SelectTab(1001);
    Settle();
    UI::CVelourView* loading = main->GetChildById(2005);
    ASSERT_NE(loading, nullptr);
    WaitFor([&] { return !loading->IsVisible(); });
    Settle();
    Expect("main-app-box", main->GetHWND());
}

TEST_F(MainWindowTest, PopupMenu) {
    SignIn();
    CMainDialog* main = Open();
    RECT window{};
    ::GetWindowRect(main->GetHWND(), &window);
    const HWND menu = main->PopupMenu(L"LoginedMainMenu.xml", UI::CPoint(window.left + 250, window.top + 40),
                                      UI::CSize(0, 0), main->GetChildById(110007), UI::PopupDirection::None);
    ASSERT_NE(menu, HWND());
    Settle();
    // The pointer on the third row ("Settings").
    RECT placed{};
    ::GetWindowRect(menu, &placed);
    plat::headless::MouseMove(placed.left + 40, placed.top + 7 + 4 + 2 * 24 + 12);
    Settle();
    Expect("popup-menu", menu);
}

TEST_F(MainWindowTest, MessageBoxOverTheMainWindow) {
    SignIn();
    CMainDialog* main = Open();
    auto* box = new UI::CVelourMessageBox(L"The node list could not be loaded.", L"Pelmora", UI::MB_VELOUR_ICONWARNING);
    ASSERT_TRUE(box->Create(main->GetHWND(), WS_POPUP));
    box->ShowWindow(SW_SHOW);
    windows_.push_back(box->GetHWND());
    Settle();
    Expect("message-box-over-main", box->GetHWND());
}

TEST_F(MainWindowTest, NodeDialogAndBridgeSelector) {
    SignIn();
    ASSERT_TRUE(Post("/_test/nodes?set=groups"));
    CMainDialog* main = Open();
    auto* nodes = Show(new CNodeDialog());
    WaitFor([&] { return main->Core().WaitIdle(0); });
    Settle();
    SteadyDelays(main);
    // The delays these two measure themselves (loopback pings: 0 to a few ms).
    Tolerance nodeDelays;
    nodeDelays.ignore.push_back({425, 70, 515, 460});
    Expect("node-dialog", nodes->GetHWND(), nodeDelays);
    ServerNode target;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        ASSERT_EQ(g_serverList.nodesByIp.count(L"127.0.0.1"), 1u);
        target = *g_serverList.nodesByIp[L"127.0.0.1"];
    }
    auto* bridges = Show(new CBridgeSelector(target));
    WaitFor([&] { return bridges->Loaded(); });
    Settle();
    Tolerance directDelays;
    directDelays.ignore.push_back({390, 70, 470, 440});
    Expect("bridge-selector", bridges->GetHWND(), directDelays);
}

// The velour maker over the whole screen with its preview of the main
// window, and the library's tips: a tool tip and the caps-lock warning.
TEST_F(MainWindowTest, VelourMakerAndTips) {
    SignIn();
    Open();
    const std::string path = TestPicture();
    ASSERT_FALSE(path.empty());
    std::unique_ptr<plat::Image> picture = plat::Image::FromFile(plat::Utf8ToWide(path));
    ASSERT_NE(picture, nullptr);
    auto* maker = new UI::CVelourMakeDialog(picture.get());
    ASSERT_TRUE(maker->Create(HWND(), WS_POPUP));
    windows_.push_back(maker->GetHWND());
    Settle();
    Expect("velour-maker", maker->GetHWND());
    ::DestroyWindow(maker->GetHWND());
    Settle();

    const HWND tip = UI::CTipsWindow::ShowToolTip(UI::CPoint(600, 400), L"Copy the address");
    ASSERT_NE(tip, HWND());
    windows_.push_back(tip);
    Settle();
    Expect("tool-tip", tip);
    const HWND caps = UI::CTipsWindow::ShowAt(UI::CPoint(600, 500), L"CapsLockTips.xml");
    ASSERT_NE(caps, HWND());
    windows_.push_back(caps);
    Settle();
    Expect("caps-lock-tip", caps);
}

TEST_F(PictureTest, Download) {
    // A server that sends the package's length and its first 400 of 1000
    // bytes, then falls silent: the dialog shows the download under way, as
    // a person sees it, until the picture is taken. Then the connection and
    // the listener go, the transfer fails, which ends the dialog.
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"600");
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int connection = -1;
    std::thread server([&] {
        connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.debian.binary-package\r\n"
                                  "Content-Length: 1000\r\n\r\n" + std::string(400, 'x');
        (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    });
    // The new version's Debian package, as the client asks for it.
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ntohs(addr.sin_port)) + L"/pelmora_2.1_amd64.deb";
    // The client fetches an upgrade into its private runtime folder first.
    std::filesystem::create_directories(temp.File("run"));
    const std::wstring savedTemp = g_strTempDir;
    g_strTempDir = temp.WFile("run") + L"/";
    CDownloadFile download{HWND()};
    download.SetAnnouncedVersion(L"2.1");
    Capture capture;
    capture.tolerance.ignore.push_back({0, 135, 400, 165});  // the address names the port of the moment
    std::wstring shownLine;
    capture.ready = [&] {
        UI::CVelourView* line = download.GetChildById(200002);
        return line != nullptr && line->GetText() == L"New version: downloading 40%";
    };
    capture.end = [&](HWND) {
        if (UI::CVelourView* line = download.GetChildById(200002)) shownLine = line->GetText();
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        if (connection >= 0) ::close(connection);
        ::close(listener);
        listener = -1;
    };
    int result = 0;
    CaptureModal("download", &download, [&] {
        result = download.DownloadFile(UI::VelourUI::GetString(L"IDS_VERSION_UPGRADE"), url, L"",
                                       temp.WFile("pelmora_2.1_amd64.deb"), L"", L"", L"", L"", L"");
    }, capture);
    if (server.joinable()) {
        ::shutdown(listener, SHUT_RDWR);
        server.join();
    }
    g_strTempDir = savedTemp;
    EXPECT_EQ(result, kDownloadFailed);
    // The line names what is downloaded and how far it has come.
    EXPECT_EQ(shownLine, L"New version: downloading 40%");
    if (listener >= 0) ::close(listener);
}

// The service's pages in Chromium: a page may paint a little differently
// from run to run (text antialiasing, a late picture), so a few pixels may
// differ; the frame around it may not.
TEST_F(PictureTest, LiveChatWindow) {
    SignIn();
    ServerDirectory::SetDomains({WebDomain{plat::Utf8ToWide(service.HttpBase()), 10}});
    // The browser host is bound to the main window, as in the client.
    auto* owner = new UI::CVelourDialog();
    ASSERT_TRUE(owner->Create(HWND(), WS_POPUP));
    windows_.push_back(owner->GetHWND());
    UI::VelourUI::SetMainWnd(owner);
    CLiveChatDialog chat;
    Capture capture;
    capture.tolerance = {48, 0.01, {}};
    capture.page = true;
    CaptureModal("live-chat", &chat, [&] { chat.DoModal(HWND()); }, capture);
    UI::VelourUI::SetMainWnd(nullptr);
}

// The purchase window, as the client opens it over its hidden main window:
// the service's package page in the in-process web view, whose page lies
// in a window of its own over the dialog.
TEST_F(MainWindowTest, PurchaseWindow) {
    SignIn();
    CMainDialog* main = Open();
    ::ShowWindow(main->GetHWND(), SW_HIDE);
    CPurchaseDialog purchase;
    Capture capture;
    capture.tolerance = {48, 0.01, {}};
    capture.page = true;
    capture.above = [&] {
        auto* view = dynamic_cast<UI::CVelourIEView*>(purchase.GetChildById(100001));
        return std::vector<HWND>{view ? view->GetWebHostHWND() : HWND()};
    };
    CaptureModal("purchase", &purchase, [&] { purchase.DoModal(main->GetHWND()); }, capture);
}

}  // namespace

// A prompt grown over the connected round button lies over it whole: none of
// the button's disc shows inside the bar, also once its clock has ticked.
TEST_F(MainWindowTest, APromptGrownOverTheRoundButtonLiesOverItWhole) {
    SignIn();
    CMainDialog* main = Open();
    main->ShowConnection(Connection::State::Connected, 0);
    Settle();
    // Long words: the missing auto-config template with its whole repair.
    main->Core().ConnectReasonText(REASON_PAC_EMPTY);
    Settle();
    UI::CVelourView* bar = main->GetChildById(2012);
    UI::CVelourView* button = main->GetChildById(2008);
    ASSERT_TRUE(bar && button && bar->IsVisible());
    const UI::CRect barRect = bar->GetRect();
    const UI::CRect buttonRect = button->GetRect();
    ASSERT_LT(barRect.top, buttonRect.bottom) << "the words are too short to reach the button";
    for (int tick = 0; tick < 3; ++tick) {
        pictures::Picture picture;
        ASSERT_TRUE(pictures::Grab(main->GetHWND(), picture));
        // The disc's colour, taken at its top where nothing lies over it.
        const auto at = [&](int32_t x, int32_t y) { return picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF; };
        const uint32_t disc = at(buttonRect.CenterPoint().x, buttonRect.top + 40);
        int32_t shown = 0;
        for (int32_t y = barRect.top; y < barRect.bottom; ++y)
            for (int32_t x = barRect.left; x < barRect.right; ++x)
                if (at(x, y) == disc) ++shown;
        EXPECT_EQ(shown, 0) << "the round button shows through the bar after " << tick << " s";
        plat::headless::AdvanceClock(1000);
        Settle();
    }
}
