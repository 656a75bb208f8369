// The web container's calls against a real Chromium: pages from a loopback
// HTTP server, finished documents, ieQuery from the page, scripts, and the
// answers for empty addresses, missing documents and bad arguments.

#include "velourui/WebContainer.h"

#include "plat/text.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "plat/web.h"

#include "PageUI.h"
#include "page_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Listener : CWebContainerListener {
    int documents = 0;
    std::vector<std::wstring> queries;
    // Queries and finished documents in the order they came (a document as
    // an empty text).
    std::vector<std::wstring> log;
    void OnDocumentComplete() override {
        ++documents;
        log.emplace_back();
    }
    void OnQuery(const std::wstring& text) override {
        queries.push_back(text);
        log.push_back(text);
    }
    // Whether a document was reported finished after the query came.
    bool FinishedAfter(const std::wstring& q) const {
        auto it = std::find(log.begin(), log.end(), q);
        return it != log.end() && std::find(it, log.end(), std::wstring()) != log.end();
    }
    int Count(const std::wstring& q) const { return static_cast<int>(std::count(queries.begin(), queries.end(), q)); }
};

class WebContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-webcontainer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        WNDCLASSEX c;
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = L"WebContainerParent";
        RegisterClassEx(&c);
        parent_ = CreateWindowEx(0, L"WebContainerParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, HWND());
    }
    void TearDown() override {
        if (container_) container_->Release();
        if (IsWindow(parent_)) DestroyWindow(parent_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Serves the thread's messages (the container reads the engine on a
    // window timer) until done or the time-out.
    static bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            plat::headless::AdvanceClock(20);
            MSG msg;
            while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string dir_;
    HWND parent_;
    IWebContainer* container_ = nullptr;
    Listener listener_;
};

TEST_F(WebContainerTest, AnswersCallsBeforeAndAfterThePageAndCarriesItsQueries) {
    PageServer server({
        {"/page",
         "<html><body style='margin:0;background:rgb(255,0,0)'>"
         "<iframe src='/inner' style='width:50px;height:30px;border:0'></iframe>"
         "<script>"
         "window.external.ieQuery('hello');"
         "var errors = 0;"
         "try { window.external.ieQuery(); window.external.ieQuery(5); window.external.ieQuery('a', 'b'); }"
         " catch (e) { ++errors; }"
         "window.external.ieQuery('errors ' + errors);"
         "</script></body></html>"},
        {"/inner", "<html><body><script>try { window.external.ieQuery('from frame'); } catch (e) {}</script></body></html>"},
    });
    container_ = CreateWebContainer(parent_);
    ASSERT_NE(container_, nullptr);
    HWND window;
    ASSERT_EQ(container_->GetWindow(&window), UI::S_OK);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent_);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT r{};
    GetClientRect(window, &r);
    EXPECT_EQ(r.right - r.left, 320);

    plat::web::Browser* browser = nullptr;
    EXPECT_EQ(container_->GetWebBrowser(nullptr), UI::E_POINTER);
    EXPECT_EQ(container_->GetWebBrowser(&browser), UI::S_OK);
    EXPECT_NE(browser, nullptr);
    // No document yet: no script can run.
    EXPECT_EQ(container_->ExecJavaScript(L"1"), UI::E_FAIL);
    EXPECT_EQ(container_->SetListener(&listener_), UI::S_OK);
    EXPECT_EQ(container_->Navigate(L""), UI::S_FALSE);
    EXPECT_EQ(container_->TranslateAccelerator(nullptr), UI::S_FALSE);

    ASSERT_EQ(container_->Navigate(server.Url("/page")), UI::S_OK);
    // The page and its frame are each reported finished.
    ASSERT_TRUE(WaitFor([&] { return listener_.documents >= 2 && listener_.Count(L"errors 0") == 1; }))
        << listener_.documents;
    EXPECT_EQ(listener_.Count(L"hello"), 1);
    // Calls without exactly one text reach nothing; a frame inside the page
    // reaches nothing either.
    EXPECT_EQ(listener_.queries.size(), 2u);

    EXPECT_EQ(container_->ExecJavaScript(L"window.external.ieQuery('ran ' + (1 + 2))"), UI::S_OK);
    ASSERT_TRUE(WaitFor([&] { return listener_.Count(L"ran 3") == 1; }));

    // A new size of the container's parent area reaches the page.
    MoveWindow(window, 0, 0, 200, 100, TRUE);
    EXPECT_EQ(container_->ExecJavaScript(L"window.external.ieQuery('size ' + innerWidth + 'x' + innerHeight)"),
              UI::S_OK);
    ASSERT_TRUE(WaitFor([&] {
        if (listener_.Count(L"size 200x100") >= 1) return true;
        static auto next = Clock::now();
        if (Clock::now() > next) {
            next = Clock::now() + std::chrono::milliseconds(200);
            container_->ExecJavaScript(L"window.external.ieQuery('size ' + innerWidth + 'x' + innerHeight)");
        }
        return false;
    })) << plat::WideToUtf8(listener_.queries.back());

    // Another listener takes the place of the first.
    Listener other;
    container_->SetListener(&other);
    container_->ExecJavaScript(L"window.external.ieQuery('to other')");
    ASSERT_TRUE(WaitFor([&] { return other.Count(L"to other") == 1; }));
    EXPECT_EQ(listener_.Count(L"to other"), 0);
    container_->SetListener(nullptr);
}

TEST_F(WebContainerTest, AnAddressGivenBeforeThePageExistsIsLoadedWithIt) {
    PageServer server(std::map<std::string, std::string>{{"/first", "<html><body><script>window.external.ieQuery('first')</script></body></html>"}});
    container_ = CreateWebContainer(parent_);
    ASSERT_NE(container_, nullptr);
    container_->SetListener(&listener_);
    ASSERT_EQ(container_->Navigate(server.Url("/first")), UI::S_OK);
    ASSERT_TRUE(WaitFor([&] { return listener_.Count(L"first") == 1; }));
}

TEST_F(WebContainerTest, NoContainerWithoutAParentWindowAndNothingAfterItsWindowIsGone) {
    EXPECT_EQ(CreateWebContainer(HWND()), nullptr);
    EXPECT_EQ(CreateWebContainer(HWND(0x7ffffff0u)), nullptr);

    PageServer server(std::map<std::string, std::string>{{"/p", "<html><body><script>setInterval(function () { window.external.ieQuery('tick') }, 20)"
                              "</script></body></html>"}});
    container_ = CreateWebContainer(parent_);
    ASSERT_NE(container_, nullptr);
    container_->SetListener(&listener_);
    container_->Navigate(server.Url("/p"));
    ASSERT_TRUE(WaitFor([&] { return listener_.Count(L"tick") >= 1; }));
    // The parent goes and with it the container window: the page is closed
    // and calls no more; the object still answers its callers.
    DestroyWindow(parent_);
    const size_t seen = listener_.queries.size();
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(listener_.queries.size(), seen);
    EXPECT_EQ(container_->ExecJavaScript(L"1"), UI::E_FAIL);
}

// The address asked for after a click in the page loads and is reported
// finished whatever the click did: nothing, focus a field, follow a link
// within the page or away, or start a page of its own a moment later. The
// address is answered slowly, so the page's own navigation comes while the
// host's is still on its way.
TEST_F(WebContainerTest, TheAddressAskedForAfterAClickInThePageLoadsAndFinishes) {
    const std::string tell = "<script>function tell(t) { window.external.ieQuery(t); }</script>";
    PageServer server(std::map<std::string, std::string>{
            {"/a", "<html><body style='margin:0;height:100vh'>" + tell +
                       "<a href='#down' style='position:absolute;left:0;top:0;width:60px;height:40px;display:block'>"
                       "here</a><input style='position:absolute;left:80px;top:0;width:60px;height:40px'>"
                       "<a href='/c' style='position:absolute;left:160px;top:0;width:60px;height:40px;display:block'>"
                       "away</a><div id='later' style='position:absolute;left:240px;top:0;width:60px;height:40px'>"
                       "</div><div id='down' style='position:absolute;top:2000px'>down</div><script>"
                       "document.addEventListener('click', function (e) { tell('click');"
                       "  if (e.target.id === 'later') setTimeout(function () { location.href = '/c'; }, 500); });"
                       "tell('a');</script></body></html>"},
            {"/b", "<html><body>" + tell + "<script>tell('b');</script></body></html>"},
            {"/c", "<html><body>" + tell + "<script>tell('c');</script></body></html>"},
        });
    server.Delay("/b", 2000);
    container_ = CreateWebContainer(parent_);
    ASSERT_NE(container_, nullptr);
    container_->SetListener(&listener_);
    const struct {
        const char* what;
        int x;
    } clicks[] = {{"the page", 280}, {"a field", 110}, {"a link within", 30}, {"a link away", 190},
                  {"a page a moment later", 270}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        listener_.log.clear();
        listener_.queries.clear();
        container_->Navigate(server.Url("/a"));
        ASSERT_TRUE(WaitFor([&] { return listener_.FinishedAfter(L"a"); }));
        plat::headless::Click(plat::headless::Button::Left, click.x, 20);
        ASSERT_TRUE(WaitFor([&] { return listener_.Count(L"click") > 0; }));
        listener_.log.clear();
        container_->Navigate(server.Url("/b"));
        ASSERT_TRUE(WaitFor([&] { return listener_.FinishedAfter(L"b"); }));
        // It stays (the page's own may have come before it, never after),
        // and runs scripts.
        listener_.queries.clear();
        ASSERT_EQ(container_->ExecJavaScript(L"setTimeout(function () { tell('ran ' + location.pathname); }, 700)"),
                  UI::S_OK);
        ASSERT_TRUE(WaitFor([&] { return listener_.Count(L"ran /b") + listener_.Count(L"c") > 0; }));
        EXPECT_EQ(listener_.Count(L"ran /b"), 1);
    }
}

// A process that showed pages leaves no folder of its own in the temporary
// folder once its last page is gone and it has ended.
TEST_F(WebContainerTest, NothingIsLeftInTheTemporaryFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test anew: it takes the parent's folder.
    const char* given = std::getenv("VELOUR_TEST_FOLDER");
    const bool child = given != nullptr;
    const std::string base = child ? given : dir_;
    setenv("VELOUR_TEST_FOLDER", base.c_str(), 1);
    const std::string tmp = base + "/tmp";
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    // The runtime folder (its sockets) has its own place, as on a desktop.
    const std::string run = base + "/run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    PageServer server(std::map<std::string, std::string>{{"/p", "<html><body>page</body></html>"}});
    EXPECT_EXIT(
        {
            container_ = CreateWebContainer(parent_);
            if (container_ == nullptr) std::exit(2);
            container_->SetListener(&listener_);
            container_->Navigate(server.Url("/p"));
            if (!WaitFor([&] { return listener_.documents >= 1; })) std::exit(3);
            container_->Release();
            container_ = nullptr;
            if (child) fs::remove_all(dir_);  // the child's own, unused
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("VELOUR_TEST_FOLDER");
    // The library's own folders; what Chromium itself may leave in TMPDIR
    // (its process lock) is not the library's to remove.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp))
        if (entry.path().filename().string().rfind("velour", 0) == 0) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
