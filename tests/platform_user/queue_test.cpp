// The message queue: priorities, sent and posted messages across threads,
// nested loops, timers and the multimedia timer.
#include <atomic>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"

namespace test {
namespace {

TEST_F(UserTest, PostedBeforeInputBeforePaintBeforeTimer) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    Pump();
    SetTimer(h, 7, 50, nullptr);
    headless::AdvanceClock(60);
    InvalidateRect(h, nullptr, FALSE);
    headless::MouseMove(10, 10);
    PostMessage(h, WM_USER, 1, 2);
    std::vector<UINT> order;
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        if (m.message == WM_NCHITTEST || m.message == WM_SETCURSOR) continue;
        order.push_back(m.message);
        DispatchMessage(&m);
        if (m.message == WM_TIMER) break;
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    KillTimer(h, 7);
}

TEST_F(UserTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
    PostMessage(HWND(), WM_USER + 5, 0, 0);
    PostQuitMessage(3);
    PostMessage(HWND(), WM_USER + 6, 0, 0);
    MSG m;
    EXPECT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 5);
    EXPECT_FALSE(m.hwnd);  // a thread message
    EXPECT_EQ(DispatchMessage(&m), 0);
    EXPECT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 6);
    EXPECT_EQ(GetMessage(&m, HWND(), 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(UserTest, PeekWithoutRemovalAndFilters) {
    HWND a = Make(0, 0, 10, 10);
    HWND b = Make(0, 0, 10, 10);
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    PostMessage(a, WM_USER + 3, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessage(&m, HWND(), WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 3);
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
}

TEST_F(UserTest, SendFromAnotherThreadWaitsForTheOwner) {
    HWND h = Make(0, 0, 10, 10);
    std::thread::id ranOn;
    handlers[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            ranOn = std::this_thread::get_id();
            return static_cast<LRESULT>(w * 2);
        }
        return std::nullopt;
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessage(h, WM_USER, 21, 0);
        done = true;
        PostMessage(h, WM_USER + 1, 0, 0);
    });
    MSG m;
    // The send runs inside GetMessage on this thread; then the post wakes it.
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(UserTest, SendTimeoutAndDeadThreads) {
    HWND h = Make(0, 0, 10, 10);
    LRESULT r = 5;
    std::thread worker([&] {
        EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, 20, &r));
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    });
    worker.join();  // this thread never looked at its queue
    EXPECT_EQ(r, 5);
    Pump();
    EXPECT_TRUE(Of(WM_USER).empty());  // the timed-out send was withdrawn

    // A window whose thread ended answers nothing, and nothing hangs.
    HWND orphan;
    std::thread t([&] { orphan = CreateWindowEx(0, L"TestWindow", L"", WS_POPUP, 0, 0, 1, 1, HWND()); });
    t.join();
    EXPECT_EQ(SendMessage(orphan, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
}

TEST_F(UserTest, OtherThreadsChangeWindowsThroughTheOwner) {
    HWND h = Make(0, 0, 10, 10);
    std::thread::id movedOn;
    handlers[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_WINDOWPOSCHANGED) movedOn = std::this_thread::get_id();
        return std::nullopt;
    };
    std::thread worker([&] {
        EXPECT_TRUE(MoveWindow(h, 40, 50, 60, 70, TRUE));
        PostMessage(h, WM_USER, 0, 0);
        EXPECT_FALSE(DestroyWindow(h));  // only the owner destroys
    });
    MSG m;
    do {
        ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    } while (m.message != WM_USER);
    worker.join();
    EXPECT_EQ(movedOn, std::this_thread::get_id());
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 40);
}

TEST_F(UserTest, NestedLoopsEachEndOnTheirOwnMessage) {
    HWND h = Make(0, 0, 10, 10);
    std::vector<std::string> trace;
    std::function<void(int)> loop = [&](int depth) {
        trace.push_back("enter " + std::to_string(depth));
        MSG m;
        while (GetMessage(&m, HWND(), 0, 0)) {
            if (m.message == WM_USER + 100 + static_cast<UINT>(depth)) break;
            DispatchMessage(&m);
        }
        trace.push_back("leave " + std::to_string(depth));
    };
    handlers[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            int depth = static_cast<int>(w);
            if (depth < 3) PostMessage(h, WM_USER, depth + 1, 0);
            else
                for (int d = 3; d >= 0; --d) PostMessage(HWND(), WM_USER + 100 + static_cast<UINT>(d), 0, 0);
            loop(depth);
            return 0;
        }
        return std::nullopt;
    };
    PostMessage(h, WM_USER, 1, 0);
    loop(0);
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 0", "enter 1", "enter 2", "enter 3", "leave 3", "leave 2",
                                               "leave 1", "leave 0"}));
}

TEST_F(UserTest, TimersFireWhenDueAndCoalesce) {
    HWND h = Make(0, 0, 10, 10);
    ASSERT_EQ(SetTimer(h, 0x1234567890ull, 100, nullptr), 0x1234567890ull);  // ids keep all their bits
    MSG m;
    headless::AdvanceClock(99);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    headless::AdvanceClock(1);
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    headless::AdvanceClock(1000);  // ten periods: still one tick
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, 0x1234567890ull);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    // Setting the same id again replaces the timer.
    SetTimer(h, 0x1234567890ull, 500, nullptr);
    headless::AdvanceClock(200);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(h, 0x1234567890ull));
    EXPECT_FALSE(KillTimer(h, 0x1234567890ull));
    headless::AdvanceClock(1000);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
}

std::vector<std::pair<HWND, UINT_PTR>> g_procTicks;
void TickProc(HWND h, UINT msg, UINT_PTR id, DWORD) {
    EXPECT_EQ(msg, WM_TIMER);
    g_procTicks.push_back({h, id});
}

TEST_F(UserTest, TimerProcedureRunsThroughDispatchNotTheWindow) {
    g_procTicks.clear();
    HWND h = Make(0, 0, 10, 10);
    SetTimer(h, 5, 20, &TickProc);
    UINT_PTR threadTimer = SetTimer(HWND(), 0, 30, &TickProc);
    EXPECT_NE(threadTimer, 0u);
    headless::AdvanceClock(30);
    Pump();
    EXPECT_EQ(g_procTicks.size(), 2u);
    EXPECT_TRUE(Of(WM_TIMER).empty());
    // A forged tick naming a procedure of no timer is not called.
    MSG fake;
    fake.hwnd = h;
    fake.message = WM_TIMER;
    fake.wParam = 99;
    fake.lParam = reinterpret_cast<LPARAM>(&TickProc);
    DispatchMessage(&fake);
    EXPECT_EQ(g_procTicks.size(), 2u);
    KillTimer(h, 5);
    KillTimer(HWND(), threadTimer);
    // A destroyed window's timers die with it.
    SetTimer(h, 6, 10, nullptr);
    DestroyWindow(h);
    headless::AdvanceClock(100);
    EXPECT_TRUE(Pump().empty());
}

TEST_F(UserTest, GetMessageMovesTheTestClockToTheNextTimer) {
    HWND h = Make(0, 0, 10, 10);
    uint64_t start = headless::GetClock();
    SetTimer(h, 1, 250, nullptr);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(headless::GetClock() - start, 250u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(start)), 250u);
    KillTimer(h, 1);
}

TEST_F(UserTest, IdleHookFeedsInputWhenTheLoopWaits) {
    HWND h = Make(0, 0, 10, 10);
    int calls = 0;
    headless::SetIdleHook([&] {
        ++calls;
        PostMessage(h, WM_USER + calls, 0, 0);
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 2);
    headless::SetIdleHook(nullptr);
}

// A message sent from another thread while the hook runs is handled before
// the loop would block; the hook then runs again, since what it waits for
// may have come with that message.
TEST_F(UserTest, IdleHookRunsAgainAfterAMessageSentWhileItRan) {
    HWND h = Make(0, 0, 10, 10);
    std::atomic<bool> handled{false};
    handlers[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER + 7) return std::nullopt;
        handled = true;
        return 1;
    };
    std::atomic<bool> sending{false};
    std::thread worker;
    int calls = 0;
    headless::SetIdleHook([&] {
        if (++calls == 1) {
            worker = std::thread([&] {
                sending = true;
                SendMessage(h, WM_USER + 7, 0, 0);
            });
            while (!sending) std::this_thread::yield();
            // Widens the window in which the send lands before the hook returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (handled) {
            PostMessage(h, WM_USER + 8, 0, 0);
        }
    });
    // Without a second hook call the loop would block for good: a bound.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) PostMessage(h, WM_USER + 99, 0, 0);
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    finished = true;
    watchdog.join();
    worker.join();
    headless::SetIdleHook(nullptr);
    EXPECT_TRUE(handled);
    EXPECT_EQ(m.message, WM_USER + 8u);
}

std::atomic<int> g_mmTicks{0};
std::atomic<bool> g_mmOtherThread{false};
std::thread::id g_mainThread;
HWND g_mmTarget;
void MmTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_mmTicks++;
    if (std::this_thread::get_id() != g_mainThread) g_mmOtherThread = true;
    PostMessage(g_mmTarget, static_cast<UINT>(user), 0, 0);
}

TEST_F(UserTest, MultimediaTimerRunsOnItsThreadDrivenByTheTestClock) {
    g_mmTicks = 0;
    g_mainThread = std::this_thread::get_id();
    g_mmTarget = Make(0, 0, 10, 10);
    UINT id = timeSetEvent(16, 1, &MmTick, 1031, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    headless::AdvanceClock(15);
    EXPECT_EQ(g_mmTicks, 0);
    headless::AdvanceClock(50);  // 16, 32, 48, 64
    EXPECT_EQ(g_mmTicks, 4);
    EXPECT_TRUE(g_mmOtherThread);
    EXPECT_EQ(Pump().size(), 4u);
    EXPECT_EQ(Of(1031).size(), 4u);
    // A loop waiting on nothing but the multimedia timer is woken by its posts.
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, 1031u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    int after = g_mmTicks;
    headless::AdvanceClock(100);
    EXPECT_EQ(g_mmTicks, after);
    EXPECT_NE(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeSetEvent(0, 1, &MmTick, 0, TIME_PERIODIC), 0u);
}

size_t ThreadCount() {
    size_t count = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++count;
    if (d) closedir(d);
    return count;
}

// A killed timer's thread is joined before the kill returns, and the thread
// of one that ended by itself by the next timer call: none is left behind.
TEST_F(UserTest, MultimediaTimerThreadsAreJoined) {
    g_mmTarget = Make(0, 0, 10, 10);
    const size_t before = ThreadCount();
    std::vector<UINT> periodic;
    for (int i = 0; i < 16; ++i) periodic.push_back(timeSetEvent(16, 1, &MmTick, WM_USER, TIME_PERIODIC));
    UINT once = timeSetEvent(10, 1, &MmTick, WM_USER, TIME_ONESHOT);
    ASSERT_NE(once, 0u);
    headless::AdvanceClock(20);  // the one-shot timer has fired and ended
    for (UINT id : periodic) EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(UserTest, OneShotMultimediaTimerFiresOnce) {
    g_mmTicks = 0;
    g_mmTarget = Make(0, 0, 10, 10);
    UINT id = timeSetEvent(10, 1, &MmTick, WM_USER, TIME_ONESHOT);
    headless::AdvanceClock(100);
    EXPECT_EQ(g_mmTicks, 1);
    EXPECT_NE(timeKillEvent(id), TIMERR_NOERROR);  // already gone
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST_F(UserTest, WaitingOnADescriptorStillServesSentMessages) {
    HWND h = Make(0, 0, 10, 10);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> served{0};
    handlers[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_COPYDATA) return ++served;
        return std::nullopt;
    };
    std::thread peer([&] {
        // Sends to the waiting thread twice, then answers it.
        EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, 0), 1);
        EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, 0), 2);
        char c = 'x';
        EXPECT_EQ(write(fds[1], &c, 1), 1);
    });
    EXPECT_TRUE(plat::WaitServingSent(fds[0]));
    peer.join();
    EXPECT_EQ(served, 2);
    close(fds[0]);
    close(fds[1]);
}

// The host's wait: whichever comes first of its queue and its descriptor
// ends it, and nothing at all ends it at the time-out.
TEST_F(UserTest, WaitingOnAQueueAndADescriptorEndsWithWhicheverComesFirst) {
    HWND h = Make(0, 0, 10, 10);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);

    // Nothing: the time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plat::WaitMessageOrFd(fds[0], 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

    // Posted before the wait, posted by another thread during it, and a
    // descriptor that becomes readable: each ends an unbounded wait.
    PostMessage(h, WM_USER + 1, 0, 0);
    EXPECT_TRUE(plat::WaitMessageOrFd(fds[0], -1));
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    std::thread poster([&] { PostMessage(h, WM_USER + 2, 0, 0); });
    EXPECT_TRUE(plat::WaitMessageOrFd(fds[0], -1));
    poster.join();
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2u);
    std::thread writer([&] {
        char c = 'x';
        EXPECT_EQ(write(fds[1], &c, 1), 1);
    });
    EXPECT_TRUE(plat::WaitMessageOrFd(fds[0], -1));
    writer.join();
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));

    // A message sent by another thread is run during the wait.
    int served = 0;
    handlers[h] = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER + 3) return ++served;
        return std::nullopt;
    };
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    std::thread sender([&] { EXPECT_EQ(SendMessage(h, WM_USER + 3, 0, 0), 1); });
    while (served == 0) plat::WaitMessageOrFd(fds[0], 1000);
    sender.join();
    EXPECT_EQ(served, 1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace test
