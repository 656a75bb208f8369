// The in-process web view in a dialog: no host until the first address, the
// host window kept over the view, finished documents, and the page's ieQuery
// reaching the view's handler through the owner dialog.

#include "fixture.h"
#include "page_server.h"

#include "plat/user.h"
#include "plat/user_headless.h"
#include "plat/shell.h"
#include "plat/shell_scripted.h"
#include "velourui/MonthGrid.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourIEView.h"
#include "velourui/VelourListView.h"
#include "velourui/JsonValue.h"
#include "velourui/VelourMsgMap.h"
#include "PageUI.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

using Clock = std::chrono::steady_clock;

// A view with a page-query handler, as the program's browser windows have.
class CProbeIEView : public UI::CVelourIEView {
public:
    using UI::CVelourIEView::CVelourIEView;
    UI::CVelourExtensionMsgMap* GetExtensionMessageMap() override { return &map; }
    void OnDocumentComplete() override { ++documents; }
    void OnPing(const UI::JsonObject& data, const std::wstring& callback, const std::wstring& origin) {
        std::wstring text;
        data.GetString(L"text", text);
        pings.push_back(text + L"/" + callback);
        origins.push_back(origin);
    }
    int Count(const std::wstring& ping) const {
        return static_cast<int>(std::count(pings.begin(), pings.end(), ping + L"/"));
    }
    std::vector<std::wstring> origins;

    static UI::CVelourExtensionMsgMap map;
    int documents = 0;
    std::vector<std::wstring> pings;
};
UI::CVelourExtensionMsgMap CProbeIEView::map;

class IEViewTest : public dialog_test::DialogTest {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-ieview-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        DialogTest::SetUp();
        static bool mapped = false;
        if (!mapped) {
            mapped = true;
            CProbeIEView::map.AddHandle(L"ping", &CProbeIEView::OnPing);
        }
        dialog_ = MakeModeless(100, 100, 300, 200);
        ASSERT_NE(dialog_, nullptr);
        view_ = new CProbeIEView(dialog_);
        view_->SetRect(UI::CRect(10, 20, 210, 140));
    }
    void TearDown() override {
        DialogTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            plat::headless::AdvanceClock(20);
            Pump();
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Loads the asking page of LeavePages anew and clicks it at (100, 60) of
    // the host window: a page may ask before it is left only once the user
    // has used it.
    void OpenAskingPage(const std::wstring& asking, HWND host) {
        view_->pings.clear();
        const int documents = view_->documents;
        view_->LoadURL(asking);
        ASSERT_TRUE(WaitFor([&] { return view_->Count(L"u") == 1 && view_->documents > documents; }));
        POINT at{100, 60};
        ::ClientToScreen(host, &at);
        plat::headless::Click(plat::headless::Button::Left, at.x, at.y);
        ASSERT_TRUE(WaitFor([&] { return view_->Count(L"click") == 1; }));
    }
    // The asking page was left: the next page (/b) finished after the
    // `documents` counted before and runs scripts.
    void NextPageFinishesAndRuns(int documents) {
        ASSERT_TRUE(WaitFor([&] { return view_->Count(L"b") == 1 && view_->documents > documents; }));
        view_->RunJavaScript(L"tell('ran ' + location.pathname)");
        ASSERT_TRUE(WaitFor([&] { return view_->Count(L"ran /b") == 1; }));
    }

    // Waits for the page's one question box and answers it as the user
    // does, with a click on Yes or No; true once the box has gone.
    bool AnswerTheQuestion(bool accept) {
        UI::CVelourDialog* box = nullptr;
        if (!WaitFor([&] {
                const std::vector<HWND> open = UI::page_ui::OpenDialogs();
                box = open.size() == 1 ? dynamic_cast<UI::CVelourDialog*>(UI::CVelourWindow::FromHandle(open[0]))
                                       : nullptr;
                return box != nullptr;
            }))
            return false;
        UI::CVelourView* button = box->GetChildById(static_cast<int32_t>(accept ? UI::IDYES : UI::IDNO));
        if (button == nullptr) return false;
        UI::CRect r = button->GetRect();
        box->ClientToScreen(r);
        plat::headless::MouseMove(r.left + r.Width() / 2, r.top + r.Height() / 2);
        plat::headless::Click(plat::headless::Button::Left, r.left + r.Width() / 2, r.top + r.Height() / 2);
        return WaitFor([] { return UI::page_ui::OpenDialogs().empty(); });
    }

    std::string dir_;
    dialog_test::CProbeDialog* dialog_ = nullptr;
    CProbeIEView* view_ = nullptr;
};

TEST_F(IEViewTest, NoHostBeforeTheFirstAddress) {
    EXPECT_FALSE(view_->GetWebHostHWND());
    view_->RunJavaScript(L"window.external.ieQuery('x')");
    EXPECT_FALSE(view_->GetWebHostHWND());
    EXPECT_TRUE(view_->GetURL().empty());
    EXPECT_EQ(view_->GetClassNameW(), L"CVelourIEView");
}

TEST_F(IEViewTest, ShowsThePageOverTheViewAndHandsItsQueriesToTheView) {
    PageServer server(std::map<std::string, std::string>{
        {"/page",
         "<html><body style='margin:0;background:rgb(255,0,0)'><script>"
         "window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: 'hi'}, callback: 'cb1'}));"
         "window.external.ieQuery(JSON.stringify({key: 'unknown', data: {}, callback: 'cb2'}));"
         "</script></body></html>"}});
    const std::wstring url = server.Url("/page");
    ::SetWindowText(dialog_->GetHWND(), L"Buy a package");
    view_->LoadURL(url);
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    // A window manager names the page's window as its dialog.
    EXPECT_EQ(plat::GetWindowText(host), L"Buy a package");
    EXPECT_EQ(view_->GetURL(), url);
    EXPECT_EQ(view_->GetHostHWND(), host);
    // Kept over the view's rectangle, in screen coordinates.
    POINT origin{10, 20};
    ::ClientToScreen(dialog_->GetHWND(), &origin);
    RECT placed{};
    ::GetWindowRect(host, &placed);
    EXPECT_EQ(placed.left, origin.x);
    EXPECT_EQ(placed.top, origin.y);
    EXPECT_EQ(placed.right - placed.left, 200);
    EXPECT_EQ(placed.bottom - placed.top, 120);

    ASSERT_TRUE(WaitFor([&] { return !view_->pings.empty() && view_->documents >= 1; }));
    EXPECT_EQ(view_->pings, std::vector<std::wstring>{L"hi/cb1"});
    // The handler learns which page asked.
    const std::wstring site = url.substr(0, url.find(L'/', 7));
    EXPECT_EQ(view_->origins, std::vector<std::wstring>{site});
    EXPECT_TRUE(UI::CVelourExtensionMsgMap::GetQueryOrigin().empty());

    // The container follows the host window's size.
    view_->SetRect(UI::CRect(10, 20, 110, 80));
    HWND container = ::GetWindow(host, GW_CHILD);
    ASSERT_TRUE(container);
    RECT inner{};
    ::GetClientRect(container, &inner);
    EXPECT_EQ(inner.right - inner.left, 100);
    EXPECT_EQ(inner.bottom - inner.top, 60);

    // Scripts run in the page.
    view_->RunJavaScript(L"window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: 'run'}, callback: ''}))");
    ASSERT_TRUE(WaitFor([&] { return view_->pings.size() == 2; }));
    EXPECT_EQ(view_->pings[1], L"run/");
}

// A view whose first page comes after its dialog has finished starting
// shows its host at once; a hidden view's host shows with the view.
TEST_F(IEViewTest, AHostMadeAfterTheDialogStartedShowsWithItsView) {
    ASSERT_TRUE(dialog_->IsInitDialogFinish());
    view_->LoadURL(L"about:blank");
    ASSERT_TRUE(view_->GetWebHostHWND());
    EXPECT_TRUE(::IsWindowVisible(view_->GetWebHostHWND()));

    auto* hidden = new CProbeIEView(dialog_);
    hidden->SetRect(UI::CRect(10, 150, 210, 190));
    hidden->SetVisible(FALSE);
    hidden->LoadURL(L"about:blank");
    ASSERT_TRUE(hidden->GetWebHostHWND());
    EXPECT_FALSE(::IsWindowVisible(hidden->GetWebHostHWND()));
    hidden->SetVisible(TRUE);
    EXPECT_TRUE(::IsWindowVisible(hidden->GetWebHostHWND()));

    // A dialog already shown whose start has not finished: its view's host
    // shows when it has.
    auto* shown = new dialog_test::CProbeDialog();
    ASSERT_TRUE(shown->Create(HWND(), WS_POPUP));
    shown->ShowWindow(SW_SHOW);
    ASSERT_FALSE(shown->IsInitDialogFinish());
    auto* early = new CProbeIEView(shown);
    early->SetRect(UI::CRect(10, 20, 210, 140));
    early->LoadURL(L"about:blank");
    ASSERT_TRUE(early->GetWebHostHWND());
    ASSERT_TRUE(WaitFor([&] { return shown->IsInitDialogFinish() != FALSE; }));
    EXPECT_TRUE(::IsWindowVisible(early->GetWebHostHWND()));
    ::DestroyWindow(shown->GetHWND());
}

// The page of the in-process view asks its user through the same boxes and
// lists as the Chromium view's, owned by the view's host window.
TEST_F(IEViewTest, ThePagesDialogsAndSelectsAskTheUser) {
    PageServer server(std::map<std::string, std::string>{
        {"/page",
         "<html><body style='margin:0'><select id='s' style='position:absolute;left:10px;top:10px;width:80px'>"
         "<option value='one'>One</option><option value='two'>Two</option></select><script>"
         "function tell(t) { window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: t}, callback: ''})); }"
         "var s = document.getElementById('s');"
         "s.addEventListener('change', function () { tell('change ' + s.value); });"
         "tell('ready');"
         "</script></body></html>"}});
    view_->LoadURL(server.Url("/page"));
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return !view_->pings.empty(); }));

    view_->RunJavaScript(L"setTimeout(function () { tell('answer ' + confirm('Sure?')); }, 0)");
    ASSERT_TRUE(WaitFor([] { return UI::page_ui::OpenDialogs().size() == 1; }));
    const HWND box = UI::page_ui::OpenDialogs()[0];
    EXPECT_FALSE(::IsWindowEnabled(host));
    EXPECT_EQ(::GetWindowText(box), server.Url("/page").substr(0, server.Url("/page").find(L'/', 7)));
    UI::page_ui::AnswerDialogForTest(box, true, L"");
    ASSERT_TRUE(WaitFor([&] { return view_->pings.size() >= 2; }));
    EXPECT_EQ(view_->pings.back(), L"answer true/");
    EXPECT_TRUE(::IsWindowEnabled(host));

    // A click on the select opens the list; Down and Enter pick.
    POINT at{20, 15};
    ::ClientToScreen(host, &at);
    plat::headless::Click(plat::headless::Button::Left, at.x, at.y);
    ASSERT_TRUE(WaitFor([] { return UI::page_ui::OpenSelects().size() == 1; }));
    const HWND list = UI::page_ui::OpenSelects()[0];
    EXPECT_EQ(UI::page_ui::SelectHighlighted(list), 0);
    plat::headless::KeyPress(VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return UI::page_ui::SelectHighlighted(list) == 1; }));
    plat::headless::KeyPress(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return view_->pings.back() == L"change two/"; }));
    EXPECT_TRUE(UI::page_ui::OpenSelects().empty());
}

// Its date and colour fields open the same calendar and colour dialog.
TEST_F(IEViewTest, ThePagesDateAndColourFieldsOpenTheLibrarysPickers) {
    PageServer server(std::map<std::string, std::string>{
        {"/page",
         "<html><body style='margin:0'>"
         "<input type='date' id='d' value='2031-07-09' style='position:absolute;left:10px;top:10px;width:120px'>"
         "<input type='color' id='c' style='position:absolute;left:10px;top:60px;width:40px'><script>"
         "function tell(t) { window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: t}, callback: ''})); }"
         "['d', 'c'].forEach(function (id) { var f = document.getElementById(id);"
         "f.addEventListener('change', function () { tell('change ' + f.value); }); });"
         "tell('ready');"
         "</script></body></html>"}});
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    struct Restore {
        ~Restore() { plat::SetDialogProvider(nullptr); }
    } restore;
    view_->LoadURL(server.Url("/page"));
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return !view_->pings.empty(); }));

    auto calendar = [&]() -> UI::CVelourDateDialog* {
        if (!WaitFor([] {
                const std::vector<HWND> open = UI::page_ui::OpenDatePickers();
                auto* p = open.size() == 1 ? dynamic_cast<UI::CVelourDateDialog*>(UI::CVelourWindow::FromHandle(open[0]))
                                           : nullptr;
                return p != nullptr && p->IsInitDialogFinish();
            }))
            return nullptr;
        return dynamic_cast<UI::CVelourDateDialog*>(UI::CVelourWindow::FromHandle(UI::page_ui::OpenDatePickers()[0]));
    };
    POINT date{20, 15};
    ::ClientToScreen(host, &date);
    // Escape closes the calendar without a pick; a day picked reaches the page.
    plat::headless::Click(plat::headless::Button::Left, date.x, date.y);
    UI::CVelourDateDialog* popup = calendar();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetCalendar()->GetYear(), 2031);
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 7);
    plat::headless::KeyPress(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([] { return UI::page_ui::OpenDatePickers().empty(); }));
    plat::headless::Click(plat::headless::Button::Left, date.x, date.y);
    popup = calendar();
    ASSERT_NE(popup, nullptr);
    UI::CVelourListView* days = popup->GetCalendar()->GetDayList();
    UI::CRect day;
    for (int i = 0; i < UI::MONTH_GRID_CELLS; ++i) {
        auto* c = dynamic_cast<UI::CVelourDateDayItem*>(days->GetChildByIndex(i));
        if (c != nullptr && c->GetDay().month == 7 && c->GetDay().day == 14) day = c->GetRect();
    }
    ASSERT_FALSE(day.IsRectEmpty());
    popup->ClientToScreen(day);
    plat::headless::Click(plat::headless::Button::Left, day.left + day.Width() / 2, day.top + day.Height() / 2);
    ASSERT_TRUE(WaitFor([&] { return view_->pings.back() == L"change 2031-07-14/"; }));

    // The colour field's black preselects nothing; the chosen colour is the
    // field's.
    dialogs.colorAnswers.push_back([](const plat::ColorDialogRequest&) { return RGB(255, 128, 0); });
    POINT color{20, 65};
    ::ClientToScreen(host, &color);
    plat::headless::Click(plat::headless::Button::Left, color.x, color.y);
    ASSERT_TRUE(WaitFor([&] { return view_->pings.back() == L"change #ff8000/"; }));
    ASSERT_EQ(dialogs.colorRequests.size(), 1u);
    EXPECT_FALSE(dialogs.colorRequests[0].initial.has_value());
}

// A click is one press and one release for the page, whatever the mouse
// capture does when the button comes up; a second address after it loads.
TEST_F(IEViewTest, AClickIsOnePressAndOneReleaseAndTheNextAddressLoads) {
    PageServer server(std::map<std::string, std::string>{
        {"/a", "<html><body style='margin:0;height:100vh'><script>"
               "function tell(t) { window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: t}, callback: ''})); }"
               "['mousedown', 'mouseup', 'click'].forEach(function (k) {"
               "  document.addEventListener(k, function () { tell(k); }); });"
               "tell('ready');</script></body></html>"},
        {"/b", "<html><body><script>"
               "window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: 'b'}, callback: ''}));"
               "</script></body></html>"}});
    view_->LoadURL(server.Url("/a"));
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    auto count = [&](const std::wstring& what) {
        return std::count(view_->pings.begin(), view_->pings.end(), what + L"/");
    };
    ASSERT_TRUE(WaitFor([&] { return count(L"ready") == 1; }));
    POINT at{20, 15};
    ::ClientToScreen(host, &at);
    plat::headless::Click(plat::headless::Button::Left, at.x, at.y);
    ASSERT_TRUE(WaitFor([&] { return count(L"click") == 1; }));
    // Anything the page got after the click has come by the time a script
    // run after it reports.
    view_->RunJavaScript(L"tell('after')");
    ASSERT_TRUE(WaitFor([&] { return count(L"after") == 1; }));
    EXPECT_EQ(count(L"mousedown"), 1);
    EXPECT_EQ(count(L"mouseup"), 1);
    EXPECT_EQ(count(L"click"), 1);

    const int documents = view_->documents;
    view_->LoadURL(server.Url("/b"));
    EXPECT_TRUE(WaitFor([&] { return count(L"b") == 1 && view_->documents > documents; }));
}

// /u asks before it is left and has a link to /b across its top; both tell
// the view they came ('u', 'b') and /u tells of clicks.
std::map<std::string, std::string> LeavePages() {
    const std::string tell =
        "<script>function tell(t) {"
        " window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: t}, callback: ''})); }</script>";
    return {{"/u", "<html><body style='margin:0;height:100vh'>" + tell +
                       "<script>window.addEventListener('beforeunload', function (e) {"
                       "  e.preventDefault(); e.returnValue = ''; });"
                       "document.addEventListener('click', function () { tell('click'); });"
                       "tell('u');</script><a href='/b' style='position:absolute;left:0;top:0;width:200px;height:30px;"
                       "display:block'>away</a></body></html>"},
            {"/b", "<html><body>" + tell + "<script>tell('b');</script></body></html>"}};
}

// A page that asks before it is left, for an address or its own link:
// Cancel keeps it and it still runs scripts; OK, after Cancels or not, loads
// the next page, which finishes and runs scripts. (Pings come posted,
// finished documents at once: either may come first.)
TEST_F(IEViewTest, TheLeavePageQuestionKeepsOrLeavesThePage) {
    PageServer server(LeavePages());
    view_->LoadURL(server.Url("/u"));
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    // Asks for the next page, by address or by the page's link, and answers
    // the question.
    auto leave = [&](bool accept, bool byLink) {
        EXPECT_TRUE(UI::page_ui::OpenDialogs().empty());
        if (byLink) {
            POINT link{20, 15};
            ::ClientToScreen(host, &link);
            plat::headless::Click(plat::headless::Button::Left, link.x, link.y);
        } else {
            view_->LoadURL(server.Url("/b"));
        }
        return AnswerTheQuestion(accept);
    };
    const struct {
        int cancels;
        bool byLink;
    } cases[] = {{1, false}, {0, false}, {2, false}, {1, true}, {0, true}};
    for (const auto [cancels, byLink] : cases) {
        SCOPED_TRACE(std::to_string(cancels) + " cancels first" + (byLink ? ", by the link" : ""));
        ASSERT_NO_FATAL_FAILURE(OpenAskingPage(server.Url("/u"), host));
        for (int i = 0; i < cancels; ++i) {
            ASSERT_TRUE(leave(false, byLink));
            const std::wstring probe = L"kept " + std::to_wstring(i);
            view_->RunJavaScript(L"tell('" + probe + L" ' + location.pathname)");
            ASSERT_TRUE(WaitFor([&] { return view_->Count(probe + L" /u") == 1; }));
        }
        const int documents = view_->documents;
        ASSERT_TRUE(leave(true, byLink));
        ASSERT_NO_FATAL_FAILURE(NextPageFinishesAndRuns(documents));
    }
}

// The user stays on the page, then asks for the address again at once:
// Chromium may take the page's earlier answer for the new navigation and
// abort it without asking. The address is asked again, the question comes,
// and OK loads the next page, which finishes and runs scripts, also one
// sent right after the OK.
TEST_F(IEViewTest, AnAddressAskedRightAfterStayingAsksAgainAndLoads) {
    PageServer server(LeavePages());
    view_->LoadURL(server.Url("/u"));
    const HWND host = view_->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    // The question box that is not `before`.
    auto nextBox = [&](HWND before) {
        HWND box{};
        WaitFor([&] {
            for (HWND h : UI::page_ui::OpenDialogs())
                if (h != before) box = h;
            return box != HWND();
        });
        return box;
    };
    for (const bool scriptAtOnce : {false, true}) {
        SCOPED_TRACE(scriptAtOnce ? "a script right after the OK" : "no script");
        ASSERT_NO_FATAL_FAILURE(OpenAskingPage(server.Url("/u"), host));
        view_->LoadURL(server.Url("/b"));
        const HWND first = nextBox(HWND());
        ASSERT_TRUE(first);
        UI::page_ui::AnswerDialogForTest(first, false, L"");
        const int documents = view_->documents;
        view_->LoadURL(server.Url("/b"));
        const HWND second = nextBox(first);
        ASSERT_TRUE(second) << "the address asked again after staying neither asked nor loaded";
        UI::page_ui::AnswerDialogForTest(second, true, L"");
        if (scriptAtOnce) view_->RunJavaScript(L"tell('early')");
        ASSERT_NO_FATAL_FAILURE(NextPageFinishesAndRuns(documents));
    }
}


// The page reports to the host from its own leave-page handler, and its link
// covers the whole view. Cancel keeps the page; a second click asks again
// and OK loads the next page, which reports and runs scripts.
TEST_F(IEViewTest, APageThatReportsWhileAskingLeavesAfterACancel) {
    const std::string report =
        "<script>function report(t) {"
        " window.external.ieQuery(JSON.stringify({key: 'ping', data: {text: t}, callback: ''})); }</script>";
    PageServer server(std::map<std::string, std::string>{
        {"/a", "<html><body style='margin:0'>" + report +
                   "<script>addEventListener('beforeunload', function (e) {"
                   "  report('asked'); e.preventDefault(); e.returnValue = 'unsaved'; });"
                   "report('a');</script><a href='/b' style='position:absolute;left:0;top:0;width:400px;"
                   "height:300px;display:block'>away</a></body></html>"},
        {"/b", "<html><body>" + report + "<script>report('b');</script></body></html>"}});
    dialog_test::CProbeDialog* dialog = MakeModeless(150, 120, 514, 414);
    ASSERT_NE(dialog, nullptr);
    auto* view = new CProbeIEView(dialog);
    view->SetRect(UI::CRect(20, 40, 420, 340));
    view->LoadURL(server.Url("/a"));
    const HWND host = view->GetWebHostHWND();
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return view->Count(L"a") == 1; }));
    POINT at{200, 150};
    ::ClientToScreen(host, &at);
    // Clicks the link and answers the question that comes.
    auto leave = [&](bool accept) {
        plat::headless::MouseMove(at.x, at.y);
        plat::headless::Click(plat::headless::Button::Left, at.x, at.y);
        return AnswerTheQuestion(accept);
    };
    ASSERT_TRUE(leave(false));
    const auto quiet = Clock::now() + std::chrono::milliseconds(1500);
    WaitFor([&] { return Clock::now() > quiet; });
    ASSERT_TRUE(leave(true));
    ASSERT_TRUE(WaitFor([&] { return view->Count(L"b") == 1; }, 30)) << "the next page never reported";
    view->RunJavaScript(L"report('ran ' + location.pathname)");
    ASSERT_TRUE(WaitFor([&] { return view->Count(L"ran /b") == 1; }, 30));
}

}  // namespace
