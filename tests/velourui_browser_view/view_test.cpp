// A dialog with a Chromium view: the view starts the host program, the page
// (from a loopback web server) shows in the view's frame cache, a click and
// typed text reach the page and come back as page queries to the view's
// handlers, and a new size brings a frame of that size.

#include "fixture.h"

#include "plat/user_headless.h"
#include "velourui/JsonValue.h"
#include "plat/shell.h"
#include "plat/shell_scripted.h"
#include "velourui/MonthGrid.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourMessageBox.h"
#include "PageUI.h"
#include "velourui/StringManager.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One page over loopback HTTP, and a second one at "/frame".
class PageServer {
public:
    explicit PageServer(std::string body, std::string frame = "") : body_(std::move(body)), frame_(std::move(frame)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) connections_.emplace_back([this, c] { Answer(c); });
            }
        });
    }
    ~PageServer() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : connections_) t.join();
        close(fd_);
    }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/"; }
    // The second page under another site's name.
    std::string OtherSiteFrameUrl() const { return "http://localhost:" + std::to_string(port_) + "/frame"; }

private:
    void Answer(int c) {
        std::string req;
        char buf[4096];
        while (!stop_ && req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        const bool frame = req.rfind("GET /frame ", 0) == 0;
        if (req.rfind("GET / ", 0) == 0 || frame) {
            const std::string& body = frame ? frame_ : body_;
            std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
            send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        } else if (req.find("\r\n\r\n") != std::string::npos) {
            const char* missing = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            send(c, missing, strlen(missing), MSG_NOSIGNAL);
        }
        close(c);
    }
    std::string body_;
    std::string frame_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

std::vector<std::wstring> g_queries;
std::vector<std::wstring> g_origins;

// Whether the environment of the host program this process started holds
// the entry.
bool HostEnvironmentHas(const std::string& entry) {
    for (const auto& proc : fs::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(proc.path() / "stat"), stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        if (stat.compare(open + 1, 14, "VelourUIExtern") != 0 ||
            std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1 || parent != getpid())
            continue;
        std::ifstream environ(proc.path() / "environ");
        for (std::string e; std::getline(environ, e, '\0');)
            if (e == entry) return true;
    }
    return false;
}

// The running (not yet collected) host programs this process started.
std::vector<pid_t> HostPids() {
    std::vector<pid_t> pids;
    for (const auto& proc : fs::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(proc.path() / "stat"), stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (stat.compare(open + 1, 14, "VelourUIExtern") != 0 ||
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid() || state == 'Z')
            continue;
        pids.push_back(static_cast<pid_t>(std::stoi(proc.path().filename().string())));
    }
    return pids;
}

class BrowserViewTest : public dialog_test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        char tmpl[] = "/tmp/velour-view-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        g_queries.clear();
        g_origins.clear();
        UI::CVelourCefView::extensionMessageMap.AddHandle(
            L"page", [](UI::CVelourView&, const UI::JsonObject& data, const std::wstring&) {
                std::wstring what;
                data.GetString(L"what", what);
                g_queries.push_back(what);
                g_origins.push_back(UI::CVelourExtensionMsgMap::GetQueryOrigin());
            });
    }
    void TearDown() override {
        DialogTest::TearDown();
        // The host ends after its last browser closed; its folder goes after.
        WaitFor([] { return false; }, 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Serves messages and moves the test clock (the view's retry timer runs
    // on it) until done, bounded in real time.
    static bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Pump();
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            plat::headless::AdvanceClock(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static bool Has(const std::wstring& q) {
        for (const std::wstring& s : g_queries)
            if (s == q) return true;
        return false;
    }
    // BGRA of a pixel of the view's frame cache.
    static std::vector<uint8_t> CachePixel(const UI::CVelourCefView* view, int32_t x, int32_t y) {
        const uint8_t* bits = view->GetCacheBits();
        if (bits == nullptr || x >= view->GetCacheWidth() || y >= view->GetCacheHeight()) return {};
        const uint8_t* p = bits + (static_cast<size_t>(y) * view->GetCacheWidth() + x) * 4;
        return std::vector<uint8_t>(p, p + 4);
    }
    std::string dir_;
};

TEST_F(BrowserViewTest, ShowsTheLivePageAndCarriesClicksTypingAndANewSize) {
    const std::string page =
        "<html><head><title>view</title></head>"
        "<body style='margin:0;height:100vh;background:rgb(0,0,255)'>"
        "<input id='f' style='position:absolute;left:150px;top:0;width:100px'><script>"
        "function tell(what) { cefQuery({request: JSON.stringify({key: 'page', data: {what: what}, callback: ''})}); }"
        "document.addEventListener('mousedown', function (e) { tell('down ' + e.clientX + ',' + e.clientY); });"
        "document.getElementById('f').addEventListener('input', function (e) { tell('typed ' + e.target.value); });"
        "</script></body></html>";
    PageServer server(page);

    UI::CVelourCefView* view = nullptr;
    auto* dialog = new dialog_test::CProbeDialog();
    dialog->build = [&](dialog_test::CProbeDialog& d) {
        view = new UI::CVelourCefView(&d);
        UI::CXMLNode node;
        UI::CXMLHelper::StringToNode(node, L"<VelourCefView LayoutWidth=\"300\" LayoutHeight=\"200\" "
                                           L"AlignParentLeft=\"10\" AlignParentTop=\"10\" URL=\"" +
                                               server.Url() + L"\"/>");
        // The main window must exist before the view asks for a host.
        UI::VelourUI::SetMainWnd(&d);
        view->InitAttribute(node);
    };
    // The host's own texts follow this program's language.
    UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
    ::SetWindowPos(dialog->GetHWND(), HWND(), 50, 50, 400, 300, SWP_NOZORDER);
    dialog->ShowWindow(SW_SHOW);
    ASSERT_NE(view, nullptr);

    // The host announces itself, the browser is made and its frames fill
    // the cache: blue, the size of the view.
    const std::vector<uint8_t> blue = {255, 0, 0, 255};
    ASSERT_TRUE(WaitFor([&] { return CachePixel(view, 20, 150) == blue; }))
        << view->GetCacheWidth() << "x" << view->GetCacheHeight();
    EXPECT_TRUE(HostEnvironmentHas("VELOUR_UI_LANGUAGE=en"));
    EXPECT_EQ(view->GetCacheWidth(), view->GetRect().Width());
    EXPECT_EQ(view->GetCacheHeight(), view->GetRect().Height());
    // What the window shows there.
    POINT origin{0, 0};
    ::ClientToScreen(dialog->GetHWND(), &origin);
    RECT window{};
    ::GetWindowRect(dialog->GetHWND(), &window);
    EXPECT_EQ(Pixel(dialog->GetHWND(), origin.x - window.left + view->GetRect().left + 20,
                    origin.y - window.top + view->GetRect().top + 150),
              RGB(0, 0, 255));

    // A click on the view (screen coordinates) reaches the page at the point
    // relative to the view.
    auto screen = [&](int32_t x, int32_t y) {
        POINT p{view->GetRect().left + x, view->GetRect().top + y};
        ::ClientToScreen(dialog->GetHWND(), &p);
        return p;
    };
    const POINT at = screen(40, 30);
    plat::headless::Click(plat::headless::Button::Left, at.x, at.y);
    ASSERT_TRUE(WaitFor([] { return Has(L"down 40,30"); })) << (g_queries.empty() ? L"" : g_queries.back()).size();
    // Each query reaches the handler with the page's origin.
    const std::wstring site = server.Url().substr(0, server.Url().size() - 1);
    EXPECT_FALSE(g_origins.empty());
    for (const std::wstring& o : g_origins) EXPECT_EQ(o, site);

    // Typing into the page's field.
    const POINT field = screen(160, 8);
    plat::headless::Click(plat::headless::Button::Left, field.x, field.y);
    ASSERT_TRUE(WaitFor([] { return Has(L"down 160,8"); }));
    plat::headless::KeyPress('H', L'h');
    plat::headless::KeyPress('I', L'i');
    EXPECT_TRUE(WaitFor([] { return Has(L"typed hi"); }));

    // A new size: a frame of that size comes although the page is still
    // (the field now overflows the page, so its edges show scroll bars).
    UI::CRect smaller = view->GetRect();
    smaller.right -= 100;
    smaller.bottom -= 50;
    view->SetRect(smaller);
    EXPECT_TRUE(WaitFor([&] {
        return view->GetCacheWidth() == 200 && view->GetCacheHeight() == 150 && CachePixel(view, 150, 100) == blue;
    })) << view->GetCacheWidth() << "x" << view->GetCacheHeight();

    UI::VelourUI::SetMainWnd(nullptr);
    ::DestroyWindow(dialog->GetHWND());
}

// A page that tells the test what happens to it, shown in a dialog's view.
class PageUserTest : public BrowserViewTest {
protected:
    static std::string Page(const std::string& body) {
        return "<html><head><title>user</title></head><body style='margin:0;height:100vh'>" + body +
               "<script>function tell(what) { cefQuery({request: JSON.stringify({key: 'page', data: {what: what},"
               " callback: ''})}); }</script></body></html>";
    }
    // Builds the dialog and waits until the page has loaded and shows.
    void Open(const PageServer& server) {
        dialog_ = new dialog_test::CProbeDialog();
        dialog_->build = [&](dialog_test::CProbeDialog& d) {
            view_ = new UI::CVelourCefView(&d);
            UI::CXMLNode node;
            UI::CXMLHelper::StringToNode(node, L"<VelourCefView LayoutWidth=\"300\" LayoutHeight=\"200\" "
                                               L"AlignParentLeft=\"10\" AlignParentTop=\"10\" URL=\"" +
                                                   server.Url() + L"\"/>");
            UI::VelourUI::SetMainWnd(&d);
            view_->InitAttribute(node);
        };
        ASSERT_TRUE(dialog_->Create(HWND(), WS_POPUP));
        ::SetWindowPos(dialog_->GetHWND(), HWND(), 50, 50, 400, 300, SWP_NOZORDER);
        dialog_->ShowWindow(SW_SHOW);
        ASSERT_NE(view_, nullptr);
        // Scripts reach the page once the host has made its browser.
        ASSERT_TRUE(WaitFor([&] { return view_->GetCacheBits() != nullptr; }));
        view_->RunJavaScript(L"tell('ready')");
        ASSERT_TRUE(WaitFor([] { return Has(L"ready"); }));
    }
    void TearDown() override {
        UI::VelourUI::SetMainWnd(nullptr);
        if (dialog_ != nullptr && ::IsWindow(dialog_->GetHWND())) ::DestroyWindow(dialog_->GetHWND());
        BrowserViewTest::TearDown();
    }
    POINT Screen(int32_t x, int32_t y) const {
        POINT p{view_->GetRect().left + x, view_->GetRect().top + y};
        ::ClientToScreen(dialog_->GetHWND(), &p);
        return p;
    }
    // The box showing for the page, once there is one.
    UI::CVelourMessageBox* WaitBox() {
        if (!WaitFor([&] { return view_->GetPageDialog() && UI::page_ui::OpenDialogs().size() == 1; })) return nullptr;
        return dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(view_->GetPageDialog()));
    }
    // Presses one of the box's buttons as the user does.
    static void Press(UI::CVelourMessageBox* box, UINT button) {
        UI::CVelourView* b = box->GetChildById(static_cast<int32_t>(button));
        ASSERT_NE(b, nullptr);
        UI::CRect r = b->GetRect();
        box->ClientToScreen(r);
        plat::headless::Click(plat::headless::Button::Left, r.left + r.Width() / 2, r.top + r.Height() / 2);
    }
    static size_t Count(const std::wstring& q) { return static_cast<size_t>(std::count(g_queries.begin(), g_queries.end(), q)); }

    dialog_test::CProbeDialog* dialog_ = nullptr;
    UI::CVelourCefView* view_ = nullptr;
};

// The view answers whether it can go back or forward and whether it loads
// from the host's reports, without asking the host.
TEST_F(PageUserTest, TheViewKnowsItsHistoryAndLoadingFromTheHostsReports) {
    PageServer server(Page(""), Page(""));
    Open(server);
    ASSERT_TRUE(WaitFor([&] { return !view_->IsLoading(); }));
    EXPECT_FALSE(view_->CanGoBack());
    EXPECT_FALSE(view_->CanGoForward());
    view_->LoadURL(server.Url() + L"frame");
    ASSERT_TRUE(WaitFor([&] { return view_->CanGoBack() && !view_->IsLoading(); }));
    EXPECT_FALSE(view_->CanGoForward());
    view_->GoBack();
    ASSERT_TRUE(WaitFor([&] { return view_->CanGoForward() && !view_->CanGoBack() && !view_->IsLoading(); }));
    view_->GoForward();
    EXPECT_TRUE(WaitFor([&] { return view_->CanGoBack() && !view_->CanGoForward(); }));
}

// The host killed under a shown page: the view says so in place of the
// page, starts a new host, and the page shows again and runs there.
TEST_F(PageUserTest, AViewWhoseHostIsKilledSaysSoAndShowsItsPageInANewHost) {
    PageServer server(Page("<div style='position:absolute;left:0;top:0;right:0;bottom:0;background:#0000ff'></div>"));
    UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
    UI::CStringManager::ReleaseInstance();
    Open(server);
    const std::vector<uint8_t> blue{0xff, 0x00, 0x00, 0xff};
    ASSERT_TRUE(WaitFor([&] { return CachePixel(view_, 100, 100) == blue; }));
    const std::vector<pid_t> before = HostPids();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(kill(before[0], SIGKILL), 0);

    ASSERT_TRUE(WaitFor([&] {
        return view_->GetStatusText().find(L"The page cannot be shown: the browser program was ended by signal 9") !=
               std::wstring::npos;
    })) << plat::WideToUtf8(view_->GetStatusText());
    EXPECT_EQ(view_->GetCacheBits(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return CachePixel(view_, 100, 100) == blue; }))
        << plat::WideToUtf8(view_->GetStatusText());
    EXPECT_EQ(view_->GetStatusText(), L"");
    g_queries.clear();
    view_->RunJavaScript(L"tell('again')");
    EXPECT_TRUE(WaitFor([] { return Has(L"again"); }));
    const std::vector<pid_t> after = HostPids();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

// alert, confirm (both answers) and prompt show as the library's boxes over
// the view's window, named by the page's origin; the page's script gets the
// user's answers.
TEST_F(PageUserTest, AlertConfirmAndPromptAskTheUserAndTheAnswersReachThePage) {
    PageServer server(Page(""));
    Open(server);
    view_->RunJavaScript(
        L"setTimeout(function () { alert('Hello'); tell('alerted'); tell('confirm ' + confirm('Sure?'));"
        L" tell('confirm ' + confirm('Again?')); tell('prompt ' + prompt('Name?', 'nobody'));"
        L" tell('prompt ' + prompt('Again?', 'x')); }, 0)");
    const std::wstring site = server.Url().substr(0, server.Url().size() - 1);

    UI::CVelourMessageBox* box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(::GetWindowText(box->GetHWND()), site);
    EXPECT_EQ(box->GetParentHWND(), dialog_->GetHWND());
    EXPECT_EQ(box->GetType(), UI::MB_VELOUR_OK);
    // The page waits, and so does its window.
    EXPECT_FALSE(::IsWindowEnabled(dialog_->GetHWND()));
    EXPECT_FALSE(Has(L"alerted"));
    Press(box, UI::IDOK);
    ASSERT_TRUE(WaitFor([] { return Has(L"alerted"); }));

    const std::pair<UINT, std::wstring> confirms[] = {{UI::IDYES, L"confirm true"}, {UI::IDNO, L"confirm false"}};
    for (const auto& [button, answer] : confirms) {
        box = WaitBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetType(), UI::MB_VELOUR_YESNO);
        Press(box, button);
        const std::wstring expected = answer;
        ASSERT_TRUE(WaitFor([&] { return Has(expected); }));
    }

    // The prompt's field starts with the page's text; what the user typed
    // is what the page gets; a cancelled prompt gives null.
    box = WaitBox();
    ASSERT_NE(box, nullptr);
    UI::CVelourView* edit = box->GetChildById(UI::CVelourMessageBox::ID_EDIT);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetText(), L"nobody");
    edit->SetText(L"Zo\u00eb");
    Press(box, UI::IDYES);
    ASSERT_TRUE(WaitFor([] { return Has(L"prompt Zo\u00eb"); }));
    box = WaitBox();
    ASSERT_NE(box, nullptr);
    Press(box, UI::IDNO);
    ASSERT_TRUE(WaitFor([] { return Has(L"prompt null"); }));
    EXPECT_TRUE(WaitFor([&] { return UI::page_ui::OpenDialogs().empty(); }));
    EXPECT_TRUE(::IsWindowEnabled(dialog_->GetHWND()));
}

// A box closes without an answer when its page goes: a new address, or the
// view itself.
TEST_F(PageUserTest, ABoxClosesWhenThePageNavigatesAwayOrTheViewGoes) {
    PageServer server(Page(""));
    Open(server);
    view_->RunJavaScript(L"setTimeout(function () { tell('answer ' + confirm('Stay?')); }, 0)");
    ASSERT_NE(WaitBox(), nullptr);
    g_queries.clear();
    view_->LoadURL(server.Url());
    ASSERT_TRUE(WaitFor([] { return UI::page_ui::OpenDialogs().empty(); }));
    EXPECT_FALSE(view_->GetPageDialog());
    EXPECT_TRUE(::IsWindowEnabled(dialog_->GetHWND()));
    // The new page runs.
    view_->RunJavaScript(L"tell('second')");
    ASSERT_TRUE(WaitFor([] { return Has(L"second"); }));

    view_->RunJavaScript(L"setTimeout(function () { alert('bye'); }, 0)");
    ASSERT_NE(WaitBox(), nullptr);
    delete view_;
    view_ = nullptr;
    EXPECT_TRUE(UI::page_ui::OpenDialogs().empty());
    EXPECT_TRUE(::IsWindowEnabled(dialog_->GetHWND()));
}

// A select opens the library's list under it; a pick by mouse or keyboard
// sets the page's value with its input and change events; Escape and a press
// outside leave it as it was.
TEST_F(PageUserTest, SelectsOpenTheLibrarysListAndThePickReachesThePage) {
    PageServer server(Page(
        "<select id='s' style='position:absolute;left:20px;top:30px;width:120px;height:24px'>"
        "<option value='a'>Apple</option><option value='b' disabled>Banana</option>"
        "<optgroup label='More'><option value='c'>Cherry</option><option value='d'>Date</option></optgroup>"
        "</select><script>var s = document.getElementById('s');"
        "s.addEventListener('input', function () { tell('input ' + s.value); });"
        "s.addEventListener('change', function () { tell('change ' + s.value); });</script>"));
    Open(server);

    // By mouse: the list shows under the select with its five rows, the
    // page's option highlighted; disabled rows and the group's label are
    // not picked.
    const POINT select = Screen(40, 40);
    plat::headless::Click(plat::headless::Button::Left, select.x, select.y);
    ASSERT_TRUE(WaitFor([&] { return view_->GetSelectPopup() && UI::page_ui::OpenSelects().size() == 1; }));
    HWND list = view_->GetSelectPopup();
    RECT placed{};
    ASSERT_TRUE(::GetWindowRect(list, &placed));
    const POINT under = Screen(20, 30 + 24);
    EXPECT_EQ(placed.left, under.x);
    EXPECT_EQ(placed.top, under.y);
    EXPECT_EQ(UI::page_ui::SelectHighlighted(list), 0);
    const UI::CRect banana = UI::page_ui::SelectRowRect(list, 1);
    ASSERT_FALSE(banana.IsRectEmpty());
    plat::headless::Click(plat::headless::Button::Left, banana.left + 5, banana.top + 3);
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(view_->GetSelectPopup(), list);
    const UI::CRect cherry = UI::page_ui::SelectRowRect(list, 2);
    plat::headless::Click(plat::headless::Button::Left, cherry.left + 5, cherry.top + 3);
    ASSERT_TRUE(WaitFor([] { return Has(L"change c"); }));
    EXPECT_EQ(g_queries, (std::vector<std::wstring>{L"ready", L"input c", L"change c"}));
    EXPECT_TRUE(UI::page_ui::OpenSelects().empty());

    // By keyboard (the select kept the focus): Space opens, Down moves past
    // nothing to pick, Enter picks.
    plat::headless::KeyPress(VK_SPACE, L' ');
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(view_->GetSelectPopup()); }));
    list = view_->GetSelectPopup();
    EXPECT_EQ(UI::page_ui::SelectHighlighted(list), 2);
    plat::headless::KeyPress(VK_DOWN);
    EXPECT_TRUE(WaitFor([&] { return UI::page_ui::SelectHighlighted(list) == 3; }));
    plat::headless::KeyPress(VK_DOWN);  // the last one stays
    Pump();
    EXPECT_EQ(UI::page_ui::SelectHighlighted(list), 3);
    plat::headless::KeyPress(VK_RETURN);
    ASSERT_TRUE(WaitFor([] { return Has(L"change d"); }));

    // Escape, then a press outside the list: no pick, no event.
    plat::headless::KeyPress(VK_SPACE, L' ');
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(view_->GetSelectPopup()); }));
    plat::headless::KeyPress(VK_HOME);
    EXPECT_TRUE(WaitFor([&] { return UI::page_ui::SelectHighlighted(view_->GetSelectPopup()) == 0; }));
    plat::headless::KeyPress(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !view_->GetSelectPopup() && UI::page_ui::OpenSelects().empty(); }));
    plat::headless::Click(plat::headless::Button::Left, select.x, select.y);
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(view_->GetSelectPopup()); }));
    const POINT outside = Screen(250, 150);
    plat::headless::Click(plat::headless::Button::Left, outside.x, outside.y);
    ASSERT_TRUE(WaitFor([&] { return !view_->GetSelectPopup() && UI::page_ui::OpenSelects().empty(); }));
    view_->RunJavaScript(L"tell('value ' + s.value)");
    ASSERT_TRUE(WaitFor([] { return Has(L"value d"); }));
    EXPECT_EQ(Count(L"change d"), 1u);
    EXPECT_EQ(Count(L"change a"), 0u);
}

// An option after an option group lines up with the labels: only the
// group's own options stand in under its label.
TEST_F(PageUserTest, AnOptionAfterAGroupIsNotTakenForOneOfItsMembers) {
    PageServer server(Page(
        "<select id='s' style='position:absolute;left:20px;top:30px;width:160px;height:24px'>"
        "<option>Elder</option><optgroup label='More'><option>Elm</option></optgroup><option>Ebony</option>"
        "</select>"));
    Open(server);
    const POINT select = Screen(40, 40);
    plat::headless::Click(plat::headless::Button::Left, select.x, select.y);
    ASSERT_TRUE(WaitFor([&] { return view_->GetSelectPopup() && UI::page_ui::OpenSelects().size() == 1; }));
    const HWND list = view_->GetSelectPopup();
    plat::headless::MouseMove(1500, 900);  // no row marked under the pointer
    Pump();
    RECT window{};
    ASSERT_TRUE(::GetWindowRect(list, &window));
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(plat::headless::GetWindowPixels(list, &width, &height, &pixels));
    // The leftmost dark pixel of an option's text, in screen x.
    auto textLeft = [&](int32_t option) {
        const UI::CRect r = UI::page_ui::SelectRowRect(list, option);
        for (int32_t x = r.left + 1; x < r.right - 1; ++x)
            for (int32_t y = r.top + 2; y < r.bottom - 2; ++y) {
                const int32_t px = x - window.left, py = y - window.top;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const uint32_t pixel = pixels[static_cast<size_t>(py) * width + px];
                if (((pixel >> 16) & 0xFF) < 160 && ((pixel >> 8) & 0xFF) < 160) return x;
            }
        return -1;
    };
    const int32_t first = textLeft(0);
    ASSERT_GT(first, 0);
    EXPECT_GE(textLeft(1), first + 8);
    EXPECT_NEAR(textLeft(2), first, 2);
    plat::headless::KeyPress(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !view_->GetSelectPopup(); }));
}

// A date field opens the library's calendar under it, on the field's month
// and within its limits; a colour field opens the library's colour dialog on
// its colour. A pick writes the field with its input and change events;
// Escape, a press outside or a cancelled dialog leave it as it was.
TEST_F(PageUserTest, DateAndColourFieldsOpenTheLibrarysPickersAndThePickReachesThePage) {
    PageServer server(Page(
        "<input type='date' id='d' value='2024-03-05' min='2024-03-02' max='2024-04-20'"
        " style='position:absolute;left:20px;top:30px;width:140px;height:24px'>"
        "<input type='color' id='c' value='#336699' style='position:absolute;left:20px;top:100px;width:60px;height:24px'>"
        "<script>['d', 'c'].forEach(function (id) { var f = document.getElementById(id);"
        "f.addEventListener('input', function () { tell('input ' + id + ' ' + f.value); });"
        "f.addEventListener('change', function () { tell('change ' + id + ' ' + f.value); }); });</script>"));
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    struct Restore {
        ~Restore() { plat::SetDialogProvider(nullptr); }
    } restore;
    Open(server);

    auto calendar = [&]() -> UI::CVelourDateDialog* {
        if (!WaitFor([&] {
                auto* p = dynamic_cast<UI::CVelourDateDialog*>(UI::CVelourWindow::FromHandle(view_->GetDatePicker()));
                return p != nullptr && p->IsInitDialogFinish() && UI::page_ui::OpenDatePickers().size() == 1;
            }))
            return nullptr;
        return dynamic_cast<UI::CVelourDateDialog*>(UI::CVelourWindow::FromHandle(view_->GetDatePicker()));
    };
    auto cell = [](UI::CVelourDateDialog* popup, int month, int day) -> UI::CVelourDateDayItem* {
        for (int i = 0; i < UI::MONTH_GRID_CELLS; ++i) {
            auto* c = dynamic_cast<UI::CVelourDateDayItem*>(popup->GetCalendar()->GetDayList()->GetChildByIndex(i));
            if (c != nullptr && c->GetDay().year == 2024 && c->GetDay().month == month && c->GetDay().day == day) return c;
        }
        return nullptr;
    };
    auto closed = [&] { return !view_->GetDatePicker() && UI::page_ui::OpenDatePickers().empty(); };

    // By mouse: the calendar's visible right edge under the field's (but
    // not past the left edge of the page's window), on March 2024, the days
    // before the minimum not pickable.
    const POINT date = Screen(40, 40);
    plat::headless::Click(plat::headless::Button::Left, date.x, date.y);
    UI::CVelourDateDialog* popup = calendar();
    ASSERT_NE(popup, nullptr);
    RECT placed{};
    ASSERT_TRUE(::GetWindowRect(popup->GetHWND(), &placed));
    const POINT corner = Screen(20 + 140, 30 + 24);
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    const int32_t shown = placed.right - placed.left - shadow.left - shadow.right;
    RECT window{};
    ASSERT_TRUE(::GetWindowRect(dialog_->GetHWND(), &window));
    EXPECT_EQ(placed.right - shadow.right, std::max<int32_t>(corner.x, window.left + shown));
    EXPECT_EQ(placed.top, corner.y);
    EXPECT_EQ(popup->GetCalendar()->GetYear(), 2024);
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 3);
    ASSERT_NE(cell(popup, 3, 1), nullptr);
    EXPECT_EQ(cell(popup, 3, 1)->GetDay().inRange, 0);
    EXPECT_EQ(cell(popup, 3, 2)->GetDay().inRange, 1);
    EXPECT_EQ(popup->GetCalendar()->GetMaxYear(), 2024);
    EXPECT_EQ(popup->GetCalendar()->GetMaxMonth(), 4);
    UI::CRect day = cell(popup, 3, 20)->GetRect();
    popup->ClientToScreen(day);
    plat::headless::Click(plat::headless::Button::Left, day.left + day.Width() / 2, day.top + day.Height() / 2);
    ASSERT_TRUE(WaitFor([] { return Has(L"change d 2024-03-20"); }));
    EXPECT_EQ(g_queries, (std::vector<std::wstring>{L"ready", L"input d 2024-03-20", L"change d 2024-03-20"}));
    EXPECT_TRUE(WaitFor(closed));

    // By keyboard (the field kept the focus): F4 opens; Escape closes
    // without a pick. Then a press outside.
    plat::headless::KeyPress(VK_F4);
    ASSERT_NE(calendar(), nullptr);
    plat::headless::KeyPress(VK_ESCAPE);
    ASSERT_TRUE(WaitFor(closed));
    plat::headless::Click(plat::headless::Button::Left, date.x, date.y);
    ASSERT_NE(calendar(), nullptr);
    const POINT outside = Screen(250, 150);
    plat::headless::Click(plat::headless::Button::Left, outside.x, outside.y);
    ASSERT_TRUE(WaitFor(closed));

    // The colour: the dialog over the view's window starts on the field's
    // colour; the chosen one reaches the page; a cancelled dialog changes
    // nothing.
    dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return RGB(0x12, 0xab, 0xef); });
    const POINT color = Screen(40, 110);
    plat::headless::Click(plat::headless::Button::Left, color.x, color.y);
    ASSERT_TRUE(WaitFor([] { return Has(L"change c #12abef"); }));
    ASSERT_EQ(dialogs.colorRequests.size(), 1u);
    EXPECT_EQ(dialogs.colorRequests[0].owner, dialog_->GetHWND());
    // At the field, under its left edge.
    const POINT under = Screen(20, 100 + 24);
    ASSERT_TRUE(dialogs.colorRequests[0].at.has_value());
    EXPECT_EQ(dialogs.colorRequests[0].at->x, under.x);
    EXPECT_EQ(dialogs.colorRequests[0].at->y, under.y);
    EXPECT_EQ(dialogs.colorRequests[0].initial, std::optional<COLORREF>(RGB(0x33, 0x66, 0x99)));
    plat::headless::KeyPress(VK_SPACE, L' ');
    ASSERT_TRUE(WaitFor([&] { return dialogs.colorRequests.size() == 2; }));
    EXPECT_EQ(dialogs.colorRequests[1].initial, std::optional<COLORREF>(RGB(0x12, 0xab, 0xef)));

    view_->RunJavaScript(L"tell('values ' + document.getElementById('d').value + ' ' + document.getElementById('c').value)");
    ASSERT_TRUE(WaitFor([] { return Has(L"values 2024-03-20 #12abef"); }));
    EXPECT_EQ(Count(L"change d 2024-03-20"), 1u);
    EXPECT_EQ(Count(L"change c #12abef"), 1u);
    EXPECT_EQ(g_queries.size(), 6u);
}

// A month field opens the calendar too, on its month and within its limits
// (to the last day of the maximum month); any day picks its month.
TEST_F(PageUserTest, AMonthFieldOpensTheCalendarAndADayPicksItsMonth) {
    PageServer server(Page(
        "<input type='month' id='m' value='2024-03' max='2024-05'"
        " style='position:absolute;left:20px;top:30px;width:140px;height:24px'>"
        "<script>var f = document.getElementById('m');"
        "f.addEventListener('change', function () { tell('change ' + f.value); });</script>"));
    Open(server);
    const POINT field = Screen(40, 40);
    plat::headless::Click(plat::headless::Button::Left, field.x, field.y);
    UI::CVelourDateDialog* popup = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        popup = dynamic_cast<UI::CVelourDateDialog*>(UI::CVelourWindow::FromHandle(view_->GetDatePicker()));
        return popup != nullptr && popup->IsInitDialogFinish();
    }));
    EXPECT_EQ(popup->GetCalendar()->GetYear(), 2024);
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 3);
    EXPECT_EQ(popup->GetCalendar()->GetMaxYear(), 2024);
    EXPECT_EQ(popup->GetCalendar()->GetMaxMonth(), 5);
    // The grid of March 2024 ends on 7 April.
    UI::CVelourDateDayItem* april = nullptr;
    for (int i = 0; i < UI::MONTH_GRID_CELLS; ++i) {
        auto* c = dynamic_cast<UI::CVelourDateDayItem*>(popup->GetCalendar()->GetDayList()->GetChildByIndex(i));
        if (c != nullptr && c->GetDay().year == 2024 && c->GetDay().month == 4 && c->GetDay().day == 3) april = c;
    }
    ASSERT_NE(april, nullptr);
    UI::CRect day = april->GetRect();
    popup->ClientToScreen(day);
    plat::headless::Click(plat::headless::Button::Left, day.left + day.Width() / 2, day.top + day.Height() / 2);
    ASSERT_TRUE(WaitFor([] { return Has(L"change 2024-04"); }));
    EXPECT_TRUE(WaitFor([&] { return !view_->GetDatePicker() && UI::page_ui::OpenDatePickers().empty(); }));
}

// Selects and colour fields inside frames, of the page's own site and of
// another (which runs in a process of its own), open at their place in the
// view; the pick reaches the frame's field and its script.
TEST_F(PageUserTest, SelectsAndPickersInFramesOpenAtTheFieldAndThePickReachesTheFrame) {
    // The frame tells the page, which tells the test.
    const std::string fields =
        "<body style='margin:0;height:100vh;background:#0000ff'>"
        "<select id='s' style='position:absolute;left:10px;top:20px;width:100px;height:24px'>"
        "<option value='a'>Apple</option><option value='b'>Banana</option><option value='c'>Cherry</option></select>"
        "<input type='color' id='c' value='#336699' style='position:absolute;left:10px;top:60px;width:60px;height:24px'>"
        "<script>['s', 'c'].forEach(function (id) { var f = document.getElementById(id);"
        "f.addEventListener('change', function () { parent.postMessage('change ' + id + ' ' + f.value, '*'); }); });"
        "parent.postMessage('loaded', '*');</script></body>";
    std::string quoted;
    for (char c : fields) quoted += c == '\'' ? std::string("&#39;") : std::string(1, c);
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    struct Restore {
        ~Restore() { plat::SetDialogProvider(nullptr); }
    } restore;
    for (const bool otherSite : {false, true}) {
        SCOPED_TRACE(otherSite ? "another site" : "the same site");
        g_queries.clear();
        // The frame's element, with a border: the frame's document starts
        // at (32, 42) of the view.
        const std::string frame = "<iframe id='f' style='position:absolute;left:30px;top:40px;width:200px;height:120px;"
                                  "border:2px solid black'";
        PageServer server(
            Page("<script>window.addEventListener('message', function (e) { tell('frame ' + e.data); });</script>" +
                 frame + (otherSite ? "></iframe>" : " srcdoc='" + quoted + "'></iframe>")),
            fields);
        Open(server);
        if (otherSite)
            view_->RunJavaScript(L"document.getElementById('f').src = '" + plat::Utf8ToWide(server.OtherSiteFrameUrl()) + L"'");
        ASSERT_TRUE(WaitFor([] { return Count(L"frame loaded") >= 1; }));
        // The user sees the frame before pressing in it.
        const std::vector<uint8_t> blue{0xff, 0x00, 0x00, 0xff};
        ASSERT_TRUE(WaitFor([&] { return CachePixel(view_, 32 + 150, 42 + 100) == blue; }));

        const POINT select = Screen(32 + 10 + 20, 42 + 20 + 12);
        plat::headless::Click(plat::headless::Button::Left, select.x, select.y);
        ASSERT_TRUE(WaitFor([&] { return view_->GetSelectPopup() && UI::page_ui::OpenSelects().size() == 1; }));
        const HWND list = view_->GetSelectPopup();
        RECT placed{};
        ASSERT_TRUE(::GetWindowRect(list, &placed));
        const POINT under = Screen(32 + 10, 42 + 20 + 24);
        EXPECT_EQ(placed.left, under.x);
        EXPECT_EQ(placed.top, under.y);
        const UI::CRect cherry = UI::page_ui::SelectRowRect(list, 2);
        ASSERT_FALSE(cherry.IsRectEmpty());
        plat::headless::Click(plat::headless::Button::Left, cherry.left + 5, cherry.top + 3);
        ASSERT_TRUE(WaitFor([] { return Has(L"frame change s c"); }));
        EXPECT_TRUE(UI::page_ui::OpenSelects().empty());

        dialogs.colorRequests.clear();
        dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return RGB(0x12, 0xab, 0xef); });
        const POINT color = Screen(32 + 10 + 20, 42 + 60 + 12);
        plat::headless::Click(plat::headless::Button::Left, color.x, color.y);
        ASSERT_TRUE(WaitFor([] { return Has(L"frame change c #12abef"); }));
        ASSERT_EQ(dialogs.colorRequests.size(), 1u);
        const POINT corner = Screen(32 + 10, 42 + 60 + 24);
        ASSERT_TRUE(dialogs.colorRequests[0].at.has_value());
        EXPECT_EQ(dialogs.colorRequests[0].at->x, corner.x);
        EXPECT_EQ(dialogs.colorRequests[0].at->y, corner.y);
        EXPECT_EQ(Count(L"frame change s c"), 1u);

        UI::VelourUI::SetMainWnd(nullptr);
        ::DestroyWindow(dialog_->GetHWND());
        dialog_ = nullptr;
        view_ = nullptr;
    }
}

// A time field has no picker: it is edited in place by keyboard, and its
// clock button and the keys that would open the browser's own (hidden)
// picker open nothing that takes the keys.
TEST_F(PageUserTest, ATimeFieldIsEditedInPlaceAndItsClockButtonTakesNoKeys) {
    PageServer server(Page(
        "<input type='time' id='t' value='08:15' style='position:absolute;left:20px;top:30px;width:160px;height:24px'>"
        "<script>var t = document.getElementById('t');"
        "t.addEventListener('change', function () { tell('change ' + t.value); });"
        // What a key left behind, once it has been handled.
        "window.addEventListener('keydown', function (e) {"
        " setTimeout(function () { tell('after ' + e.key + ' ' + t.value); }, 0); });</script>"));
    Open(server);
    const POINT hour = Screen(28, 42);
    plat::headless::Click(plat::headless::Button::Left, hour.x, hour.y);
    for (wchar_t c : std::wstring(L"0930")) plat::headless::KeyPress(c, c);
    ASSERT_TRUE(WaitFor([] { return Has(L"change 09:30"); }));
    // The clock button at the field's right end, then F4 and Up: the page
    // sees the keys and nothing changes the value.
    const POINT clock = Screen(20 + 160 - 12, 42);
    plat::headless::Click(plat::headless::Button::Left, clock.x, clock.y);
    plat::headless::KeyPress(VK_F4);
    plat::headless::KeyPress(VK_UP);
    ASSERT_TRUE(WaitFor([] { return Has(L"after ArrowUp 09:30"); }));
    // The hour is edited as before, with one change.
    plat::headless::Click(plat::headless::Button::Left, hour.x, hour.y);
    plat::headless::KeyPress(VK_UP);
    ASSERT_TRUE(WaitFor([] { return Has(L"after ArrowUp 10:30"); }));
    EXPECT_EQ(Count(L"change 10:30"), 1u);
}

}  // namespace

