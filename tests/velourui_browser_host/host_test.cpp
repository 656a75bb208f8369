// The host's browser client end to end: a real headless Chromium, the notices
// sent to a window of this process, and the frames read back from shared
// memory as the UI reads them.

#include "CefHost.h"
#include "HostNotify.h"

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "plat/web.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// What the UI's main window received.
struct Notice {
    uint32_t code;
    int32_t id;
    std::wstring text;
    std::wstring origin;  // of a query
};
std::vector<Notice> g_notices;
std::vector<uint8_t> g_frame;
int32_t g_frameWidth = 0;
int32_t g_frameHeight = 0;

LRESULT OwnerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProc(h, msg, wParam, lParam);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr) return 0;
    UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
    Notice n{static_cast<uint32_t>(cds->dwData), in.ReadInt(), L"", L""};
    if (n.code == UI::CEFNOTIFY_TITLE || n.code == UI::CEFNOTIFY_JS_QUERY) n.text = in.ReadWString();
    if (n.code == UI::CEFNOTIFY_JS_QUERY) n.origin = in.ReadWString();
    if (n.code == UI::CEFNOTIFY_CURSOR) n.text = std::to_wstring(in.ReadInt());
    if (n.code == UI::CEFNOTIFY_PAINT) {
        const int32_t w = in.ReadInt();
        const int32_t h2 = in.ReadInt();
        std::list<UI::CRect> rects;
        for (int32_t i = in.ReadInt(); i > 0; --i) {
            const int32_t l = in.ReadInt(), t = in.ReadInt(), r = in.ReadInt(), b = in.ReadInt();
            rects.emplace_back(l, t, r, b);
        }
        if (w > 0 && h2 > 0 && w <= 4096 && h2 <= 4096) {
            if (w != g_frameWidth || h2 != g_frameHeight) g_frame.assign(static_cast<size_t>(w) * h2 * 4, 0);
            g_frameWidth = w;
            g_frameHeight = h2;
            CMapFileManager::GetInstance()->GetBuffer(n.id, g_frame.data(), rects, w, h2);
        }
    }
    g_notices.push_back(n);
    return 0;
}

// A loopback web server with two pages. Chromium opens connections ahead of
// need and sends a request on them later: each connection is served on its
// own, and only a complete request is answered (an answer written on an idle
// connection would be taken as the answer to whatever is asked there next).
class PageServer {
public:
    PageServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (std::thread& t : connections_) t.join();
        close(fd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) connections_.emplace_back([this, c] { Answer(c); });
        }
    }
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
        if (req.rfind("GET ", 0) == 0 && req.find("\r\n\r\n") != std::string::npos) {
            const std::string path = req.substr(4, req.find(' ', 4) - 4);
            std::string body = path == "/popup" ? "<title>popup target</title>popup" : "<title>start</title>start";
            std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
            send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        }
        close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        WNDCLASSEX c;
        c.lpfnWndProc = &OwnerProc;
        c.lpszClassName = L"HostTestOwner";
        RegisterClassEx(&c);
        owner_ = CreateWindowEx(0, L"HostTestOwner", L"", WS_POPUP, 0, 0, 800, 600, HWND());
        g_hParentWnd = owner_;
        g_notices.clear();
        plat::web::Engine::Options options;
        options.dataDir = dir_;
        options.startTimeoutMs = kWaitSeconds * 1000;
        options.callTimeoutMs = kWaitSeconds * 1000;
        std::string error;
        engine_ = plat::web::Engine::Start(options, &error);
        ASSERT_NE(engine_, nullptr) << error;
    }
    void TearDown() override {
        engine_.reset();
        g_hParentWnd = HWND();
        DestroyWindow(owner_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            engine_->Pump(100);
        }
        return true;
    }
    static bool Has(uint32_t code, const std::wstring& text) {
        for (const Notice& n : g_notices)
            if (n.code == code && n.text == text) return true;
        return false;
    }
    static size_t IndexOf(uint32_t code) {
        for (size_t i = 0; i < g_notices.size(); ++i)
            if (g_notices[i].code == code) return i;
        return SIZE_MAX;
    }

    std::string dir_;
    HWND owner_;
    std::unique_ptr<plat::web::Engine> engine_;
};

std::wstring DataUrl(const std::string& html) {
    std::wstring url = L"data:text/html;charset=utf-8,";
    for (unsigned char c : html) {
        if (isalnum(c)) {
            url += static_cast<wchar_t>(c);
        } else {
            wchar_t buf[4];
            swprintf(buf, 4, L"%%%02X", c);
            url += buf;
        }
    }
    return url;
}

// An id of this test process (names of frame buffers are machine-wide).
int32_t TestId() { return static_cast<int32_t>(0x40000000u | (static_cast<uint32_t>(getpid()) & 0x3fffffu)); }

TEST_F(HostTest, FramesLoadsTitlesQueriesAndTheScriptQueue) {
    const int32_t id = TestId();
    const std::string page =
        "<html><head><title>Host page</title></head>"
        "<body style='margin:0;background:rgb(255,0,0);height:100vh;cursor:crosshair'><script>"
        "window.addEventListener('wheel', function (e) { cefQuery({request: 'wheel ' + e.clientX + ',' + e.clientY}); });"
        "document.addEventListener('mousedown', function (e) { cefQuery({request: 'down ' + e.clientX + ',' + e.clientY}); });"
        "</script></body></html>";
    CCefHost host(owner_, id, UI::CRect(100, 50, 420, 250), DataUrl(page));
    // Scripts sent before the page has loaded run after it has, in order.
    host.RunJavaScript(L"cefQuery({request: 'first ' + document.title})");
    ASSERT_TRUE(host.CreateBrowser(*engine_));
    host.RunJavaScript(L"cefQuery({request: 'second \u00fc'})");

    ASSERT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_JS_QUERY, L"second \u00fc"); }));
    std::vector<std::wstring> queries;
    for (const Notice& n : g_notices)
        if (n.code == UI::CEFNOTIFY_JS_QUERY) queries.push_back(n.text);
    EXPECT_EQ(queries, (std::vector<std::wstring>{L"first Host page", L"second \u00fc"}));
    EXPECT_TRUE(Has(UI::CEFNOTIFY_TITLE, L"Host page"));

    // The frame: the view's size, red, read back from shared memory; no
    // paint before the first load start.
    const std::vector<uint8_t> red = {0, 0, 255, 255};
    auto center = [] {
        const size_t at = (100 * 320 + 160) * 4;
        return g_frame.size() > at ? std::vector<uint8_t>(&g_frame[at], &g_frame[at] + 4) : std::vector<uint8_t>();
    };
    ASSERT_TRUE(WaitFor([&] { return g_frameWidth == 320 && g_frameHeight == 200 && center() == red; }))
        << g_frameWidth << "x" << g_frameHeight;
    EXPECT_LT(IndexOf(UI::CEFNOTIFY_LOAD_START), IndexOf(UI::CEFNOTIFY_PAINT));
    EXPECT_NE(IndexOf(UI::CEFNOTIFY_LOAD_END), SIZE_MAX);
    for (const Notice& n : g_notices) EXPECT_EQ(n.id, id);

    // Wheel points come in the owner's coordinates, clicks in the view's.
    host.SendMouseWheelEvent(POINT{300, 200}, 0, 0, -120);
    EXPECT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_JS_QUERY, L"wheel 200,150"); }));
    host.SendMouseClickEvent(POINT{10, 20}, 0, 0, false);
    host.SendMouseClickEvent(POINT{10, 20}, 0, 0, true);
    EXPECT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_JS_QUERY, L"down 10,20"); }));

    // The page's pointer goes out as the standard cursor's handle.
    host.SendMouseMoveEvent(POINT{30, 30}, 0, false);
    EXPECT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_CURSOR, std::to_wstring(IDC_CROSS)); }));

    // A new size on a page that does not change: a frame of that size comes
    // all the same, and it is whole (red in its middle and its corner).
    host.SetRect(UI::CRect(100, 50, 340, 210));
    auto pixel = [](int32_t x, int32_t y) {
        const size_t at = (static_cast<size_t>(y) * g_frameWidth + x) * 4;
        return g_frame.size() >= at + 4 ? std::vector<uint8_t>(&g_frame[at], &g_frame[at] + 4) : std::vector<uint8_t>();
    };
    // The first frames of the new size may show the page before its layout
    // followed: the wait is for the whole red frame.
    EXPECT_TRUE(WaitFor([&] {
        return g_frameWidth == 240 && g_frameHeight == 160 && pixel(120, 80) == red && pixel(239, 159) == red;
    })) << g_frameWidth << "x" << g_frameHeight;

    // A new address drops the scripts still waiting for the previous one.
    host.LoadURL(DataUrl("<title>two</title>"));
    host.RunJavaScript(L"cefQuery({request: 'dropped'})");
    host.LoadURL(DataUrl("<title>three</title>"));
    host.RunJavaScript(L"cefQuery({request: 'kept ' + document.title})");
    EXPECT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_JS_QUERY, L"kept three"); }));
    EXPECT_FALSE(Has(UI::CEFNOTIFY_JS_QUERY, L"dropped"));

    // Without a parent window nothing is sent.
    g_hParentWnd = HWND();
    const size_t before = g_notices.size();
    host.RunJavaScript(L"cefQuery({request: 'lost'}); document.title = 'unseen';");
    WaitFor([] { return false; }, 2);
    EXPECT_EQ(g_notices.size(), before);
}

TEST_F(HostTest, PopupsOpenInTheSameViewOnlyForWebAddresses) {
    PageServer server;
    const int32_t id = TestId() ^ 1;
    auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    CCefHost host(owner_, id, UI::CRect(0, 0, 200, 100), wide(server.Url("/start")));
    ASSERT_TRUE(host.CreateBrowser(*engine_));
    ASSERT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_TITLE, L"start") && !host.IsLoading(); }));
    EXPECT_FALSE(host.CanGoBack());

    // A local file is not opened: no load follows the page's request.
    {
        FILE* f = fopen((dir_ + "/local.html").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("<title>local</title>local", f);
        fclose(f);
    }
    const size_t before = g_notices.size();
    host.RunJavaScript(L"window.open('file://" + wide(dir_) + L"/local.html'); cefQuery({request: 'opened'});");
    ASSERT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_JS_QUERY, L"opened"); }));
    // The query names the page that asked.
    for (const Notice& n : g_notices) {
        if (n.code == UI::CEFNOTIFY_JS_QUERY) {
            EXPECT_EQ(n.origin, wide(server.Url("")));
        }
    }
    WaitFor([] { return false; }, 3);
    for (size_t i = before; i < g_notices.size(); ++i) {
        const uint32_t code = g_notices[i].code;
        EXPECT_TRUE(code == UI::CEFNOTIFY_JS_QUERY || code == UI::CEFNOTIFY_PAINT) << code;
    }

    // A web address is.
    host.RunJavaScript(L"window.open('" + wide(server.Url("/popup")) + L"');");
    ASSERT_TRUE(WaitFor([&] { return Has(UI::CEFNOTIFY_TITLE, L"popup target"); })) << [] {
        std::string all;
        for (const Notice& n : g_notices)
            if (n.code != UI::CEFNOTIFY_PAINT) all += std::to_string(n.code) + ":" + std::string(n.text.begin(), n.text.end()) + " ";
        return all;
    }();
    EXPECT_TRUE(WaitFor([&] { return host.CanGoBack(); }));
    host.GoBack();
    EXPECT_TRUE(WaitFor([&] {
        return std::count_if(g_notices.begin(), g_notices.end(), [](const Notice& n) {
                   return n.code == UI::CEFNOTIFY_TITLE && n.text == L"start";
               }) == 2;
    }));
}

}  // namespace
