// The test clock and the multimedia-style timers, each on a thread of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "state.h"

namespace plat::user {

namespace {

struct MmTimer {
    UINT id = 0;
    UINT delay = 0;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    bool periodic = false;
    uint64_t due = 0;
    bool killed = false;
    bool running = false;
    bool finished = false;
    std::thread::id thread;
    std::thread worker;  // its thread, under MmState::mu
};

struct MmState {
    std::mutex mu;
    std::condition_variable cv;
    std::map<UINT, std::shared_ptr<MmTimer>> timers;
    UINT nextId = 1;
    std::atomic<uint64_t> testClock{1000000};
    // Threads of timers that ended (one-shot ones, killed ones), joined by
    // the next timeSetEvent or timeKillEvent of another thread.
    std::vector<std::thread> ended;
};

MmState& M() {
    static MmState* m = new MmState();  // never destroyed: timers left running may outlive main
    return *m;
}

// Joins the threads of ended timers; called without m.mu. A timer's own
// thread (killing itself from its callback) is left for the next call.
void JoinEnded(MmState& m) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lk(m.mu);
        auto self = std::find_if(m.ended.begin(), m.ended.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        std::thread own;
        if (self != m.ended.end()) {
            own = std::move(*self);
            m.ended.erase(self);
        }
        ended.swap(m.ended);
        if (own.joinable()) m.ended.push_back(std::move(own));
    }
    // Each has left its timer: the joins are quick.
    for (auto& t : ended) t.join();
}

bool TestClock() { return GetBackend().UsesTestClock(); }

void TimerThread(std::shared_ptr<MmTimer> t) {
    auto& m = M();
    bool test = TestClock();
    auto start = std::chrono::steady_clock::now();
    uint64_t startMs = Now();
    std::unique_lock lk(m.mu);
    t->thread = std::this_thread::get_id();
    while (!t->killed) {
        uint64_t now = test ? m.testClock.load() : Now();
        if (now >= t->due) {
            t->running = true;
            lk.unlock();
            t->callback(t->id, 0, t->user, 0, 0);
            lk.lock();
            t->running = false;
            if (!t->periodic) break;
            t->due += t->delay;
            // A real clock that fell far behind (a suspended machine) skips ticks.
            if (!test && t->due + 10ull * t->delay < Now()) t->due = Now() + t->delay;
            m.cv.notify_all();
            continue;
        }
        if (test) {
            m.cv.wait(lk);
        } else {
            m.cv.wait_until(lk, start + std::chrono::milliseconds(t->due - startMs));
        }
    }
    t->finished = true;
    t->running = false;
    m.timers.erase(t->id);
    if (t->worker.joinable()) m.ended.push_back(std::move(t->worker));
    m.cv.notify_all();
}

}  // namespace

uint64_t TestClockNow() { return M().testClock.load(); }

uint64_t NextMmDue() {
    auto& m = M();
    std::lock_guard lk(m.mu);
    uint64_t next = 0;
    for (auto& [id, t] : m.timers)
        if (!t->killed && (!next || t->due < next)) next = t->due;
    return next;
}

void AdvanceClockTo(uint64_t target) {
    auto& m = M();
    {
        std::unique_lock lk(m.mu);
        for (;;) {
            uint64_t cur = m.testClock.load();
            uint64_t step = target;
            for (auto& [id, t] : m.timers)
                if (!t->killed && t->due > cur && t->due < step) step = t->due;
            if (step > cur) m.testClock.store(step);
            m.cv.notify_all();
            // Every timer whose time came has run before the clock moves on.
            m.cv.wait(lk, [&] {
                for (auto& [id, t] : m.timers)
                    if (!t->killed && (t->running || t->due <= m.testClock.load())) return false;
                return true;
            });
            if (step >= target) break;
        }
    }
    Lock lock(S().mu);
    for (auto& [tid, q] : S().queues) WakeQueue(*q);
}

}  // namespace plat::user

using namespace plat::user;

UINT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delayMs == 0 || delayMs > 1000000) return 0;
    auto& m = M();
    auto t = std::make_shared<MmTimer>();
    t->delay = delayMs;
    t->callback = callback;
    t->user = user;
    t->periodic = flags & TIME_PERIODIC;
    t->due = Now() + delayMs;
    JoinEnded(m);
    std::lock_guard lk(m.mu);
    // Made under the lock: the thread takes it first, and finds its worker set.
    try {
        t->worker = std::thread(TimerThread, t);
    } catch (const std::system_error&) {
        return 0;
    }
    t->id = m.nextId++;
    if (m.nextId == 0) m.nextId = 1;
    m.timers[t->id] = t;
    return t->id;
}

UINT timeKillEvent(UINT id) {
    auto& m = M();
    std::unique_lock lk(m.mu);
    auto it = m.timers.find(id);
    if (it == m.timers.end()) return 11;  // MMSYSERR_INVALPARAM
    auto t = it->second;
    t->killed = true;
    m.cv.notify_all();
    // From outside its callback, wait until the callback is no longer running,
    // then join its thread; from inside, the thread is joined later.
    if (t->thread != std::this_thread::get_id()) {
        m.cv.wait(lk, [&] { return t->finished; });
        lk.unlock();
        JoinEnded(m);
    }
    return TIMERR_NOERROR;
}

