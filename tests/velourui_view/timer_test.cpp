// Timer records: a tick reaches its listener only while the record of its
// timer lives; fast-timer bookkeeping.
#include "view_support.h"

#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/TimerListener.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"

namespace view_test {
namespace {

using UI::CFastTimerListener;
using UI::CTimerListener;
using UI::CTimerRecord;

// Exposes the key of each running timer and logs its ticks.
template <class Base>
class CProbe : public Base {
public:
    // The name prefixes every logged tick, so tests can tell listeners apart.
    explicit CProbe(std::wstring name) : m_name(std::move(name)) {}
    // Appends "name id" to the shared log; tests compare the whole log, order included.
    void HandleTimer(uint32_t id) override { g_log.push_back(m_name + L" " + std::to_wstring(id)); }
    // Looks up the base's record map by timer id; 0 means no record, which the tests read as "not
    // running".
    uintptr_t Key(uint32_t id) const {
        auto it = this->m_mapRecord.find(id);
        return it == this->m_mapRecord.end() ? 0 : it->second->GetKey();
    }

private:
    std::wstring m_name;
};

class TimerTest : public ::testing::Test {
protected:
    // The log is shared by all tests, so each one starts from empty.
    TimerTest() { g_log.clear(); }
};

// Both listeners use timer id 0 yet get different keys, and each key reaches only its own
// listener.
TEST_F(TimerTest, EachListenerNumbersItsOwnTimers) {
    CProbe<CTimerListener> a(L"a"), b(L"b");
    a.SetTimer(0, 100);
    b.SetTimer(0, 100);
    const uintptr_t ka = a.Key(0), kb = b.Key(0);
    ASSERT_NE(ka, 0u);
    ASSERT_NE(kb, 0u);
    EXPECT_NE(ka, kb);
    EXPECT_TRUE(CTimerRecord::Dispatch(ka));
    EXPECT_TRUE(CTimerRecord::Dispatch(kb));
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"a 0", L"b 0"}));
}

// A second SetTimer on id 3 makes a new record with a new key and ends the old one, so only the
// second key's tick is logged; killing a stopped or unknown id does nothing.
TEST_F(TimerTest, TicksOfAStoppedOrRestartedTimerAreDropped) {
    CProbe<CTimerListener> a(L"a");
    a.SetTimer(3, 100);
    const uintptr_t first = a.Key(3);
    a.SetTimer(3, 50);
    const uintptr_t second = a.Key(3);
    EXPECT_NE(first, second);
    EXPECT_FALSE(CTimerRecord::IsLive(first));
    EXPECT_FALSE(CTimerRecord::Dispatch(first));
    EXPECT_TRUE(CTimerRecord::Dispatch(second));
    a.KillTimer(3);
    EXPECT_FALSE(CTimerRecord::Dispatch(second));
    a.KillTimer(3);   // not running: nothing
    a.KillTimer(42);  // never ran: nothing
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"a 3"});
}

// Destroying the listener ends the records of both its timers. Key 0 and a large key that no
// record holds are never live.
TEST_F(TimerTest, ADeletedListenersTicksAreDropped) {
    uintptr_t key = 0;
    {
        CProbe<CTimerListener> gone(L"gone");
        gone.SetTimer(1, 10);
        gone.SetTimer(2, 10);
        key = gone.Key(2);
        EXPECT_TRUE(CTimerRecord::IsLive(key));
    }
    EXPECT_FALSE(CTimerRecord::IsLive(key));
    EXPECT_FALSE(CTimerRecord::Dispatch(key));
    // A new record never takes over the key of a stopped one.
    CProbe<CTimerListener> next(L"next");
    next.SetTimer(2, 10);
    EXPECT_NE(next.Key(2), key);
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(CTimerRecord::IsLive(0));
    EXPECT_FALSE(CTimerRecord::IsLive(uintptr_t{1} << 40));
}

// Timer 7 of the deleted view does not stand in the way of the probe's own timer 7, whose tick
// still arrives.
TEST_F(TimerTest, ViewsStopTheirTimersWhenDeleted) {
    auto* view = new CRecordView();
    view->SetTimer(7, 10);
    CProbe<CTimerListener> probe(L"p");
    delete view;
    probe.SetTimer(7, 10);
    EXPECT_TRUE(CTimerRecord::Dispatch(probe.Key(7)));
}

// The fast-timer count is shared by all listeners: two starts add 2, a restart adds nothing, a
// repeated kill removes one, and leaving the scope returns the count to where it began.
TEST_F(TimerTest, FastTimersAreCountedAcrossListenersUntilTheLastStops) {
    const uint32_t before = CFastTimerListener::GetFastTimerCount();
    {
        CProbe<CFastTimerListener> a(L"a"), b(L"b");
        a.SetFastTimer(0, 0);
        b.SetFastTimer(0, 5);
        EXPECT_EQ(CFastTimerListener::GetFastTimerCount(), before + 2);
        a.SetFastTimer(0, 5);  // a restart replaces
        EXPECT_EQ(CFastTimerListener::GetFastTimerCount(), before + 2);
        const uintptr_t key = a.Key(0);
        EXPECT_TRUE(CTimerRecord::Dispatch(key));
        a.KillFastTimer(0);
        a.KillFastTimer(0);
        EXPECT_FALSE(CTimerRecord::Dispatch(key));
        EXPECT_EQ(CFastTimerListener::GetFastTimerCount(), before + 1);
    }
    EXPECT_EQ(CFastTimerListener::GetFastTimerCount(), before);
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"a 0"});
}

// A window that records the fast-timer ticks posted to it.
std::vector<WPARAM> g_ticks;
// Only fast-timer messages are logged, by their wParam; everything else goes to the default
// handler.
LRESULT TickWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UI::WM_VELOUR_FAST_TIMER) {
        g_ticks.push_back(wParam);
        return 0;
    }
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

// The user value handed to the callback carries the window id in its high 32 bits and the key in
// its low bits: 77 with the window's id reaches the window, while 78 with no window part posts
// nothing. Messages are queued, so the pump must run before the check.
TEST_F(TimerTest, TheFastTimerCallbackOnlyPostsTheKeyToItsWindow) {
    WNDCLASSEX cls;
    cls.lpfnWndProc = &TickWindowProc;
    cls.lpszClassName = L"ViewTestTickWindow";
    ::RegisterClassEx(&cls);
    const HWND window = ::CreateWindowEx(0, L"ViewTestTickWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(window);
    g_ticks.clear();
    CFastTimerListener::FastTimerProc(0, 0, (static_cast<DWORD_PTR>(window.id) << 32) | 77u, 0, 0);
    CFastTimerListener::FastTimerProc(0, 0, 78u, 0, 0);  // no window: nothing
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    EXPECT_EQ(g_ticks, std::vector<WPARAM>{77u});
    ::DestroyWindow(window);
}

// A system timer set with the listener's key and its static callback delivers three ticks while
// the record lives; after the listener kills the timer, the same system timer keeps firing but its
// two ticks are dropped.
TEST_F(TimerTest, WindowTimerTicksReachTheListenerOnlyWhileTheRecordLives) {
    WNDCLASSEX cls;
    cls.lpfnWndProc = &TickWindowProc;
    cls.lpszClassName = L"ViewTestTimerWindow";
    ::RegisterClassEx(&cls);
    const HWND window = ::CreateWindowEx(0, L"ViewTestTimerWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(window);
    CProbe<CTimerListener> probe(L"p");
    probe.SetTimer(5, 10);
    const uintptr_t key = probe.Key(5);
    // The system timer the listener would set on the main window.
    ASSERT_NE(::SetTimer(window, key, 10, &CTimerListener::TimerProc), 0u);
    MSG msg;
    // The count bounds the loop, and a result of 0 or less also stops it.
    for (int i = 0; i < 3 && ::GetMessage(&msg, HWND(), 0, 0) > 0; ++i)
        ::DispatchMessage(&msg);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"p 5", L"p 5", L"p 5"}));
    probe.KillTimer(5);  // the record goes; the window's timer still fires
    g_log.clear();
    for (int i = 0; i < 2 && ::GetMessage(&msg, HWND(), 0, 0) > 0; ++i)
        ::DispatchMessage(&msg);
    EXPECT_TRUE(g_log.empty());
    ::KillTimer(window, key);
    ::DestroyWindow(window);
}

// A main window whose fast-timer ticks are delivered as the main dialog's
// handler delivers them.
LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Fast-timer ticks are routed to the record named by the key in wParam.
    if (message == UI::WM_VELOUR_FAST_TIMER) {
        UI::CTimerRecord::Dispatch(wParam);
        return 1;
    }
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

// Wraps an existing window by setting the handle directly; the destructor clears it before the
// base destructor runs, leaving the window itself to the fixture.
class CMainDialog : public UI::CVelourDialog {
public:
    explicit CMainDialog(HWND window) { m_hWnd = window; }
    ~CMainDialog() override { m_hWnd = HWND(); }
};

class MainWindowTimerTest : public TimerTest {
protected:
    // The dialog is installed as the main window, so listeners' timers land on this window.
    MainWindowTimerTest() {
        WNDCLASSEX cls;
        cls.lpfnWndProc = &MainWindowProc;
        cls.lpszClassName = L"ViewTestMainWindow";
        ::RegisterClassEx(&cls);
        m_window = ::CreateWindowEx(0, L"ViewTestMainWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND());
        m_dialog = std::make_unique<CMainDialog>(m_window);
        UI::VelourUI::SetMainWnd(m_dialog.get());
    }
    // The main window is cleared before the dialog it points to is freed, and the window is
    // destroyed last.
    ~MainWindowTimerTest() override {
        UI::VelourUI::SetMainWnd(nullptr);
        m_dialog.reset();
        ::DestroyWindow(m_window);
    }
    // Dispatches at most the given number of messages, waiting for each in turn.
    static void Pump(int messages) {
        MSG msg;
        for (int i = 0; i < messages && ::GetMessage(&msg, HWND(), 0, 0) > 0; ++i)
            ::DispatchMessage(&msg);
    }
    HWND m_window;
    std::unique_ptr<CMainDialog> m_dialog;
};

TEST_F(MainWindowTimerTest, WindowTimersTickOnTheMainWindowAndARestartReplacesTheOld) {
    ASSERT_EQ(UI::VelourUI::GetMainHWND(), m_window);
    CProbe<CTimerListener> a(L"a"), b(L"b");
    a.SetTimer(0, 100);
    b.SetTimer(0, 30);
    // This restart replaces the 100 ms timer; if it also ran, a second "a 0" would appear at 100
    // ms.
    a.SetTimer(0, 50);  // one timer 0 of a runs, at 50 ms
    Pump(6);
    // In 150 ms: b at 30, 60, 90, 120, 150; a at 50, 100, 150 (order by due time).
    const std::vector<std::wstring> expected = {L"b 0", L"a 0", L"b 0", L"b 0", L"a 0", L"b 0"};
    EXPECT_EQ(g_log, expected);
    // Both timers are stopped before the fixture clears the main window.
    a.KillTimer(0);
    b.KillTimer(0);
}

TEST_F(MainWindowTimerTest, FastTimerTicksArePostedToTheMainWindowAndDroppedOnceStopped) {
    CProbe<CFastTimerListener> fast(L"fast");
    // Each 5 ms advance queues one tick for the running key.
    fast.SetFastTimer(2, 5);
    plat::headless::AdvanceClock(5);
    plat::headless::AdvanceClock(5);
    fast.KillFastTimer(2);  // the two queued ticks now name no record
    plat::headless::AdvanceClock(5);
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    EXPECT_TRUE(g_log.empty());

    // The restart takes a new key, so only its own two ticks are logged.
    fast.SetFastTimer(2, 5);
    plat::headless::AdvanceClock(5);
    plat::headless::AdvanceClock(5);
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"fast 2", L"fast 2"}));
}

}  // namespace
}  // namespace view_test
