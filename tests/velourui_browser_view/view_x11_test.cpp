// A Chromium view in a real window on an X server: the page's leave-page
// question answered with keys the user presses on the box (xdotool), as the
// browser host program and a real Chromium serve the page.

#include <gtest/gtest.h>

#include "page_server.h"
#include "xvfb_support.h"

#include "PageUI.h"
#include "plat/text.h"
#include "plat/user.h"
#include "velourui/JsonValue.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "other_program_window.h"

extern char** environ;

namespace {

// A page's tell(what): what reaches the view as a page query.
constexpr const char* kTellScript =
    "<script>function tell(what) { cefQuery({request: JSON.stringify({key: 'page', data: {what: what},"
    " callback: ''})}); }</script>";

// Chromium on a busy machine may take minutes to start or to answer: waits
// are bounded only to catch a real failure.
constexpr int kLeaveWaitSeconds = 150;

std::vector<std::wstring> g_leaveReports;

bool LeaveReported(const std::wstring& what) {
    return std::find(g_leaveReports.begin(), g_leaveReports.end(), what) != g_leaveReports.end();
}

std::string LeaveReports() {
    std::string out;
    for (const std::wstring& r : g_leaveReports) out += plat::WideToUtf8(r) + "|";
    return out;
}

// Serves the windows as a program's message loop does, asleep in GetMessage
// until something comes, until done (checked after each message) or the
// bound in real time passes (a watch wakes the loop then).
bool ServeUntil(const std::function<bool()>& done, int seconds = kLeaveWaitSeconds) {
    if (done()) return true;
    const DWORD thread = ::GetCurrentThreadId();
    std::mutex mu;
    std::condition_variable cv;
    bool over = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return over; })) {
            over = true;
            ::PostThreadMessage(thread, WM_NULL, 0, 0);
        }
    });
    bool ok = false;
    for (;;) {
        MSG m;
        if (::GetMessage(&m, HWND(), 0, 0) <= 0) break;
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
        if (done()) {
            ok = true;
            break;
        }
        std::lock_guard<std::mutex> lock(mu);
        if (over) break;
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        over = true;
    }
    cv.notify_all();
    watch.join();
    return ok;
}

// Runs xdotool to its end while this process keeps serving its windows.
bool Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Its end wakes the loop.
    const DWORD thread = ::GetCurrentThreadId();
    std::atomic<int> status{-1};
    std::thread reaper([&] {
        int s = 0;
        while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
        status = s;
        ::PostThreadMessage(thread, WM_NULL, 0, 0);
    });
    if (!ServeUntil([&] { return status.load() != -1; }, 30)) kill(pid, SIGKILL);
    reaper.join();
    const int s = status.load();
    return s != -1 && WIFEXITED(s) && WEXITSTATUS(s) == 0;
}

// One X server for the whole program: the window system stays connected to
// the first display it opened.
velour_test::Xvfb& LeaveXServer() {
    static velour_test::Xvfb server;
    return server;
}

class BrowserViewX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The display first: the window system is chosen at its first use.
        if (LeaveXServer().Missing()) GTEST_SKIP() << LeaveXServer().Error();
        ASSERT_TRUE(LeaveXServer().Error().empty()) << LeaveXServer().Error();
        char tmpl[] = "/tmp/velour-view-x11-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ASSERT_NE(::RegisterClassEx(&cls), 0);
        }
        g_leaveReports.clear();
        UI::CVelourCefView::extensionMessageMap.AddHandle(
            L"page", [](UI::CVelourView&, const UI::JsonObject& data, const std::wstring&) {
                std::wstring what;
                data.GetString(L"what", what);
                g_leaveReports.push_back(what);
            });
    }
    void TearDown() override {
        if (dir_.empty()) return;
        UI::VelourUI::SetMainWnd(nullptr);
        if (dialog_ != nullptr && ::IsWindow(dialog_->GetHWND())) ::DestroyWindow(dialog_->GetHWND());
        // The host ends after its last browser closed; its folder goes after.
        ServeUntil([] { return false; }, 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A window with the view showing url, once the page told it is ready.
    void Open(const std::wstring& url) {
        dialog_ = new UI::CVelourDialog(std::wstring());
        ASSERT_TRUE(dialog_->Create(HWND(), WS_POPUP));
        UI::VelourUI::SetMainWnd(dialog_);
        ::SetWindowPos(dialog_->GetHWND(), HWND(), 40, 40, 420, 320, SWP_NOZORDER);
        dialog_->ShowWindow(SW_SHOW);
        view_ = new UI::CVelourCefView(dialog_);
        UI::CXMLNode node;
        UI::CXMLHelper::StringToNode(node, L"<VelourCefView URL=\"" + url + L"\"/>");
        view_->InitAttribute(node);
        view_->SetRect(UI::CRect(10, 10, 410, 310));
        ASSERT_TRUE(ServeUntil([&] { return view_->GetCacheBits() != nullptr; }));
        view_->RunJavaScript(L"tell('ready')");
        ASSERT_TRUE(ServeUntil([] { return LeaveReported(L"ready"); }));
    }
    // Screen point of the view's (x, y).
    POINT Screen(int32_t x, int32_t y) const {
        POINT p{view_->GetRect().left + x, view_->GetRect().top + y};
        ::ClientToScreen(dialog_->GetHWND(), &p);
        return p;
    }
    // Clicks the page there as the user does and waits for the question's
    // box, which has the keyboard.
    bool ClickAndAsk(POINT at) {
        if (!Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"})) return false;
        return ServeUntil([&] {
            const HWND box = view_->GetPageDialog();
            return box && UI::page_ui::OpenDialogs().size() == 1 && ::GetFocus() == box;
        });
    }
    bool BoxGone() {
        return ServeUntil([&] { return !view_->GetPageDialog() && UI::page_ui::OpenDialogs().empty(); });
    }

    std::string dir_;
    UI::CVelourDialog* dialog_ = nullptr;
    UI::CVelourCefView* view_ = nullptr;
};

// The page reports to the host from its leave-page handler before it objects;
// its link covers the view. The user clicks it, stays with Escape or with
// Tab to No and Return, clicks it again and leaves with Return on the default
// button: the next page reports from its load event and runs scripts.
TEST_F(BrowserViewX11Test, TheLeavePageQuestionAnsweredWithTheBoxsKeysStaysThenLeaves) {
    ASSERT_FALSE(velour_test::Xvfb::FindInPath("xdotool").empty()) << "xdotool is needed";
    ASSERT_STREQ(plat::GetBackendName(), "gtk");

    const std::string tell = kTellScript;
    PageServer server(std::map<std::string, std::string>{
        {"/a", "<html><body style='margin:0;height:100vh'>" + tell +
                   "<a href='/b' style='position:absolute;left:0;top:0;width:400px;height:300px;display:block'>away</a>"
                   "<script>addEventListener('beforeunload', function (e) {"
                   " tell('asked'); e.preventDefault(); e.returnValue = 'unsaved'; });</script></body></html>"},
        {"/b", "<html><body>" + tell + "<script>addEventListener('load', function () { tell('b'); });</script>"
                   "</body></html>"}});
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "stayed with Escape" : "stayed with Tab and Return");
        g_leaveReports.clear();
        ASSERT_NO_FATAL_FAILURE(Open(server.Url("/a")));
        ASSERT_TRUE(ClickAndAsk(Screen(200, 150))) << LeaveReports();
        ASSERT_TRUE(Xdotool(escape ? std::vector<std::string>{"key", "Escape"}
                                   : std::vector<std::string>{"key", "--delay", "50", "Tab", "Return"}));
        ASSERT_TRUE(BoxGone());
        view_->RunJavaScript(L"tell('kept ' + location.pathname)");
        ASSERT_TRUE(ServeUntil([] { return LeaveReported(L"kept /a"); })) << LeaveReports();

        // Apart from the first click: no double click.
        ASSERT_TRUE(ClickAndAsk(Screen(80, 220))) << LeaveReports();
        ASSERT_TRUE(Xdotool({"key", "Return"}));
        ASSERT_TRUE(BoxGone());
        ASSERT_TRUE(ServeUntil([] { return LeaveReported(L"b"); }, 30)) << "the next page never reported: "
                                                                         << LeaveReports();
        view_->RunJavaScript(L"tell('ran ' + location.pathname)");
        ASSERT_TRUE(ServeUntil([] { return LeaveReported(L"ran /b"); }, 30)) << LeaveReports();
        EXPECT_EQ(std::count(g_leaveReports.begin(), g_leaveReports.end(), L"asked"), 2);

        UI::VelourUI::SetMainWnd(nullptr);
        ::DestroyWindow(dialog_->GetHWND());
        dialog_ = nullptr;
        view_ = nullptr;
    }
}

// A page's prompt box: the user types a name and leaves the field with Tab.
// OK comes first after the field (Space on it answers with the name), Cancel
// after OK, and Shift+Tab from the field goes round to Cancel. Shift let go
// in another program's window (one the developer tools' menu item opened
// while Shift was held) is not held here any more: Tab still goes to OK.
TEST_F(BrowserViewX11Test, APromptBoxsTabGoesFromTheFieldToOkThenCancel) {
    ASSERT_FALSE(velour_test::Xvfb::FindInPath("xdotool").empty()) << "xdotool is needed";
    ASSERT_STREQ(plat::GetBackendName(), "gtk");

    const std::string tell = kTellScript;
    PageServer server(std::map<std::string, std::string>{
        {"/p", "<html><body style='margin:0;height:100vh'>" + tell +
                   "<div id='ask' style='position:absolute;left:0;top:0;width:400px;height:300px'>ask</div>"
                   "<script>document.getElementById('ask').addEventListener('click', function () {"
                   " tell('answer ' + prompt('Your name?', 'somebody')); });</script></body></html>"}});
    struct Case {
        std::vector<std::string> keys;  // after the typed name
        const wchar_t* answer;
        bool shiftLetGoElsewhere = false;
    };
    // The name without a capital: a Shift typed on the box would end a
    // Shift held before.
    const Case cases[] = {
        {{"Tab", "space"}, L"answer ann"},
        {{"Tab", "Tab", "space"}, L"answer null"},
        {{"shift+Tab", "space"}, L"answer null"},
        {{"Tab", "space"}, L"answer ann", true},
    };
    ASSERT_NO_FATAL_FAILURE(Open(server.Url("/p")));
    int x = 40;
    for (const Case& c : cases) {
        std::string keys = c.shiftLetGoElsewhere ? "Shift let go in another program, " : "";
        for (const std::string& k : c.keys) keys += k + " ";
        SCOPED_TRACE(keys);
        g_leaveReports.clear();
        if (c.shiftLetGoElsewhere) {
            velour_test::OtherProgramWindow other("", 600, 400);
            ASSERT_TRUE(other.Open());
            // The window's frame, beside the page, has the keyboard for the press.
            const POINT frame = Screen(-5, -5);
            ASSERT_TRUE(Xdotool({"mousemove", std::to_string(frame.x), std::to_string(frame.y), "click", "1"}));
            ASSERT_TRUE(Xdotool({"keydown", "shift"}));
            ASSERT_TRUE(ServeUntil([] { return ::GetKeyState(VK_SHIFT) < 0; }, 30)) << "the press never came";
            ASSERT_TRUE(other.TakeKeyboard());
            ASSERT_TRUE(Xdotool({"keyup", "shift"}));
            ASSERT_TRUE(other.Await(KeyRelease)) << "the other program never had the key";
        }
        // Apart from the click before: no double click.
        ASSERT_TRUE(ClickAndAsk(Screen(x, 150))) << LeaveReports();
        x += 80;
        std::vector<std::string> args = {"type", "--delay", "50", "ann"};
        ASSERT_TRUE(Xdotool(args));
        args = {"key", "--delay", "50"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        ASSERT_TRUE(Xdotool(args));
        ASSERT_TRUE(BoxGone());
        ASSERT_TRUE(ServeUntil([&] { return !g_leaveReports.empty(); }, 60)) << "the page got no answer";
        EXPECT_EQ(LeaveReports(), plat::WideToUtf8(c.answer) + "|");
    }
}

}  // namespace
