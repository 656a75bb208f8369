// Message queues, sent and posted messages, input translation, timers, key
// state, mouse tracking, input-method strings, cursors, monitors and the clock.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <thread>

#include "state.h"

#include "plat/ipc.h"

namespace plat::user {

// Every function here takes S().mu before it reads or changes the shared maps, queues, key state
// and cursor this returns. The function-local static is built exactly once, even when the first
// calls race between threads.
State& S() {
    static State* s = new State();  // never destroyed: timer threads may outlive main
    return *s;
}

namespace {

// Per-thread error code. GetLastError reads it and SetLastError writes it, so one thread's failure
// never shows up in another thread.
thread_local DWORD t_lastError = 0;

// Runs when the owning thread ends. It marks the queue dead so PostTo and SendAcross refuse it. It
// completes every message still waiting to be sent to it and wakes each sender, so no other thread
// blocks on a thread that is gone. Finally it drops the queue from the thread map.
struct QueueHolder {
    std::shared_ptr<Queue> q;
    ~QueueHolder() {
        if (!q) return;
        Lock lock(S().mu);
        q->alive = false;
        for (auto& sm : q->sent) {
            sm->done = true;
            if (sm->sender) sm->sender->cv.notify_all();
        }
        q->sent.clear();
        S().queues.erase(q->tid);
    }
};
// Filled lazily by CurrentQueue the first time the thread uses any queue function.
thread_local QueueHolder t_queue;

// Longest gap between two presses that Cook pairs into a double click. GetDoubleClickTime reports
// the same value.
constexpr UINT kDoubleClickMs = 500;

// Walks h's parent chain upward and reports whether parent is a strict ancestor; h itself does not
// count. It uses Find, so the caller must hold S().mu.
bool IsChildLocked(HWND parent, HWND h) {
    Window* w = Find(h);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = Find(w->parent);
    }
    return false;
}

// A filter of all ones selects only messages without a window, as PostThreadMessage posts them.
// Any other filter accepts its own window and its descendants. The range is inclusive:
// mn=WM_KEYFIRST with mx=WM_KEYLAST keeps key messages only, and 0,0 keeps everything.
bool Matches(const MSG& m, HWND filter, UINT mn, UINT mx) {
    if (filter) {
        if (filter.id == 0xFFFFFFFFu) {
            if (m.hwnd) return false;
        } else if (m.hwnd != filter && !IsChildLocked(filter, m.hwnd)) {
            return false;
        }
    }
    if (mn == 0 && mx == 0) return true;
    return m.message >= mn && m.message <= mx;
}

// Builds the MK_ flags from the down bit (0x80) of each key byte, so the thread's view and the
// global view give the same flags.
WPARAM MouseFlags(const BYTE* k) {
    WPARAM f = 0;
    if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

// Each coordinate is cut to its low 16 bits. A negative x such as -1 becomes 0xFFFF and comes back
// negative when read as a signed word.
LPARAM PackPoint(int32_t x, int32_t y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Returns 0 for anything that is not a button message, such as a move or wheel event; callers use
// that to skip SetKey.
int ButtonVk(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: return VK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return VK_RBUTTON;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return VK_MBUTTON;
    }
    return 0;
}

bool IsButtonDown(UINT msg) { return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN; }

// Keeps the generic and the side-specific state of a modifier together.
void SetKey(BYTE* k, int vk, bool down) {
    // Each byte holds the down state in bit 0x80 and a toggle in bit 1. A side key also updates
    // its generic key; a generic key also updates the left side. For example, with both shifts
    // down, releasing LSHIFT clears LSHIFT but keeps VK_SHIFT down, because RSHIFT still is.
    int generic = vk, side = 0;
    switch (vk) {
        case VK_LSHIFT: case VK_RSHIFT: generic = VK_SHIFT; side = vk; break;
        case VK_LCONTROL: case VK_RCONTROL: generic = VK_CONTROL; side = vk; break;
        case VK_LMENU: case VK_RMENU: generic = VK_MENU; side = vk; break;
        case VK_SHIFT: side = VK_LSHIFT; break;
        case VK_CONTROL: side = VK_LCONTROL; break;
        case VK_MENU: side = VK_LMENU; break;
    }
    auto apply = [&](int v) {
        // Non-modifier keys leave side at 0, so the first apply call does nothing for them.
        if (v <= 0 || v > 255) return;
        if (down) {
            // The toggle flips only on the transition from up to down, so auto-repeated presses do
            // not flip Caps Lock over and over.
            if (!(k[v] & 0x80)) k[v] ^= 1;  // each press toggles
            k[v] |= 0x80;
        } else {
            k[v] &= ~0x80;
        }
    };
    // The side key is updated before the generic one, so the check below sees the released side
    // already up.
    apply(side);
    if (side && !down) {
        // The generic key stays down while the other side's key is.
        int other = 0;
        if (generic == VK_SHIFT) other = side == VK_LSHIFT ? VK_RSHIFT : VK_LSHIFT;
        if (generic == VK_CONTROL) other = side == VK_LCONTROL ? VK_RCONTROL : VK_LCONTROL;
        if (generic == VK_MENU) other = side == VK_LMENU ? VK_RMENU : VK_LMENU;
        if (other && (k[other] & 0x80)) return;
    }
    apply(generic);
}

// The display knows which modifiers are held: a modifier let go while
// another program had the keyboard was never seen here, and would go on
// turning Tab into Shift+Tab and a click into a Ctrl+click. A modifier
// held since then is taken as down.
void SyncModifiers(BYTE* k, int mods) {
    // A negative mods means the display did not report modifiers, and nothing changes. Bits 1, 2
    // and 4 map to shift, control and alt as the table lists. Clearing a modifier touches only the
    // down bits of the generic and both side keys; the toggle bits are kept.
    if (mods < 0) return;
    static const struct {
        int mask, generic, left, right;
    } kModifiers[] = {{1, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                      {2, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                      {4, VK_MENU, VK_LMENU, VK_RMENU}};
    for (const auto& m : kModifiers) {
        if (mods & m.mask) {
            // The left key is pressed only when the generic key is not already down. A held
            // right-side key is then not overwritten, and no toggle flips a second time.
            if (!(k[m.generic] & 0x80)) SetKey(k, m.left, true);
        } else {
            for (int vk : {m.generic, m.left, m.right}) k[vk] &= static_cast<BYTE>(~0x80);
        }
    }
}

// Folds left and right modifiers into their generic code and returns any other key unchanged.
int GenericVk(int vk) {
    switch (vk) {
        case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU: case VK_RMENU: return VK_MENU;
    }
    return vk;
}

// Scan codes of a PC keyboard, for keys whose event came without one.
int ScanOf(int vk) {
    // Letters get a code from their position in the three letter rows: 'E' is at index 2 of row1,
    // giving 0x10+2 = 0x12. Digits '1' to '9' run from 0x02, and '0' comes from the switch. Any
    // key not listed gives 0.
    static const char* row1 = "QWERTYUIOP";
    static const char* row2 = "ASDFGHJKL";
    static const char* row3 = "ZXCVBNM";
    if (vk >= 'A' && vk <= 'Z') {
        for (int i = 0; row1[i]; ++i) if (row1[i] == vk) return 0x10 + i;
        for (int i = 0; row2[i]; ++i) if (row2[i] == vk) return 0x1E + i;
        for (int i = 0; row3[i]; ++i) if (row3[i] == vk) return 0x2C + i;
    }
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
    switch (GenericVk(vk)) {
        case '0': return 0x0B;
        case VK_ESCAPE: return 0x01;
        case VK_BACK: return 0x0E;
        case VK_TAB: return 0x0F;
        case VK_RETURN: return 0x1C;
        case VK_CONTROL: return 0x1D;
        case VK_SHIFT: return vk == VK_RSHIFT ? 0x36 : 0x2A;
        case VK_MENU: return 0x38;
        case VK_SPACE: return 0x39;
        case VK_CAPITAL: return 0x3A;
        case VK_HOME: return 0x47;
        case VK_UP: return 0x48;
        case VK_PRIOR: return 0x49;
        case VK_LEFT: return 0x4B;
        case VK_RIGHT: return 0x4D;
        case VK_END: return 0x4F;
        case VK_DOWN: return 0x50;
        case VK_NEXT: return 0x51;
        case VK_INSERT: return 0x52;
        case VK_DELETE: return 0x53;
    }
    return 0;
}

}  // namespace

// The kernel thread id. It keys S().queues and is compared with a queue's tid to decide between a
// direct call and a cross-thread send.
DWORD ThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Makes this thread's queue on first use and registers it under its thread id. It records whether
// this is the backend's event thread, which changes how Fetch and WakeQueue block and wake it.
// Later calls return the cached pointer without locking.
std::shared_ptr<Queue> CurrentQueue() {
    if (t_queue.q) return t_queue.q;
    auto q = std::make_shared<Queue>();
    q->tid = ThreadId();
    q->eventThread = GetBackend().IsEventThread();
    Lock lock(S().mu);
    S().queues[q->tid] = q;
    t_queue.q = q;
    return q;
}

// Takes no lock, so the caller must hold S().mu. Returns null for a thread that never made a queue
// or has ended.
std::shared_ptr<Queue> QueueOf(DWORD tid) {
    auto it = S().queues.find(tid);
    return it == S().queues.end() ? nullptr : it->second;
}

// A waiting thread blocks in one of three ways: on its condition variable (Fetch, SendAcross), in
// poll on wakeFd (WaitServingSent, WaitMessageOrFd), or in the backend's Pump (the event thread).
// It is poked in every way that applies. wakeFdWritten tells GiveWakeFd to drain the counter
// later.
void WakeQueue(Queue& q) {
    q.cv.notify_all();
    if (q.wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t r = write(q.wakeFd, &one, sizeof one);
        (void)r;
        q.wakeFdWritten = true;
    }
    if (q.eventThread) GetBackend().Wake();
}

// Milliseconds from the backend. Under a test clock this is the clock that AdvanceClockTo moves.
uint64_t Now() { return GetBackend().NowMs(); }

// Removes only the timers bound to h, from the queue that owns h; thread timers stay. It takes no
// lock itself.
void DropQueueTimers(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    auto& t = w->q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.h == h; }), t.end());
}

// Posts WM_MOUSELEAVE once the pointer is off the tracked window, unless that window holds the
// capture. All tracking flags are cleared, hover included, so each TrackMouseEvent request yields
// at most one leave. The caller holds S().mu.
void PostMouseLeaveIfLeft(Queue& q) {
    if (!q.track || !(q.trackFlags & TME_LEAVE)) return;
    if (S().capture == q.track) return;
    HWND over = WindowFromPointLocked(S().cursor);
    if (over == q.track) return;
    MSG m;
    m.hwnd = q.track;
    m.message = WM_MOUSELEAVE;
    m.time = static_cast<DWORD>(Now());
    m.pt = S().cursor;
    q.posted.push_back(m);
    q.trackFlags = 0;
    q.track = HWND();
    WakeQueue(q);
}

// Copies the procedure under the lock and calls it after the lock is released, so the procedure
// can call back into any function here that locks. An unknown window or a null procedure gives 0.
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WNDPROC proc;
    std::shared_ptr<Queue> q;
    {
        Lock lock(S().mu);
        Window* win = Find(h);
        if (!win) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = win->proc;
        q = win->q;
    }
    return proc ? proc(h, msg, w, l) : 0;
}

namespace {

// Runs one message that another thread sent to q; false when there is none.
bool ProcessOneSent(const std::shared_ptr<Queue>& q, Lock& lock) {
    // Takes the oldest message sent to q. While its handler runs without the lock, inSend stays
    // raised so InSendMessage reports true, and the handler may send or post freely. The result is
    // stored and done set under the lock before the sender is woken, so the sender never reads a
    // half-written result.
    if (q->sent.empty()) return false;
    auto sm = q->sent.front();
    q->sent.pop_front();
    q->inSend++;
    lock.unlock();
    LRESULT r = sm->call ? sm->call() : CallProc(sm->h, sm->msg, sm->wParam, sm->lParam);
    lock.lock();
    q->inSend--;
    sm->result = r;
    sm->done = true;
    if (sm->sender) sm->sender->cv.notify_all();
    return true;
}

// Sends to a window of another thread and waits, running messages sent to
// this thread meanwhile (so two threads sending to each other do not lock up).
bool SendAcross(const std::shared_ptr<Queue>& target, const std::shared_ptr<SentMessage>& sm, int64_t timeoutMs) {
    // The sender is recorded so the target can wake it. A negative timeout waits forever, and the
    // deadline is then unused. done is also set when the target thread ends, so the loop ends with
    // true then too.
    auto me = CurrentQueue();
    Lock lock(S().mu);
    if (!target->alive) return false;
    sm->sender = me;
    target->sent.push_back(sm);
    WakeQueue(*target);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // Every wake-up rechecks done. Messages sent to this thread are served first, which keeps two
    // threads that send to each other from waiting on each other forever.
    while (!sm->done) {
        if (ProcessOneSent(me, lock)) continue;
        if (timeoutMs < 0) {
            me->cv.wait(lock);
        } else if (me->cv.wait_until(lock, deadline) == std::cv_status::timeout && !sm->done) {
            auto& l = target->sent;
            l.erase(std::remove(l.begin(), l.end(), sm), l.end());
            SetError(ERROR_TIMEOUT);
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs fn on the thread that owns h and waits for it with no timeout. When that thread is the
// current one, fn is called directly. An unknown window gives 0.
LRESULT RunOnOwner(HWND h, std::function<LRESULT()> fn) {
    std::shared_ptr<Queue> q;
    {
        Lock lock(S().mu);
        Window* w = Find(h);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        q = w->q;
    }
    if (q->tid == ThreadId()) return fn();
    auto sm = std::make_shared<SentMessage>();
    sm->h = h;
    sm->call = std::move(fn);
    SendAcross(q, sm, -1);
    return sm->result;
}

// ---------------------------------------------------------------- input routing

void PushInput(RawInput raw) {
    // Called for each event from the display. The global async keys and cursor change at once. The
    // event then waits raw on the owning thread's queue; Fetch cooks it there, so hit tests and
    // messages run on that thread. Mouse events go to the capture, then to a live explicit target,
    // then to the window under the point. Keys go to the foreground window, else to the target.
    // Events with no live queue are dropped.
    Lock lock(S().mu);
    auto& s = S();
    if (!raw.time) raw.time = Now();
    std::shared_ptr<Queue> q;
    bool mouse = raw.kind == RawInput::Kind::Mouse || raw.kind == RawInput::Kind::Wheel;
    if (mouse) {
        s.cursor = raw.pt;
        SyncModifiers(s.asyncKeys, raw.mods);
        if (int vk = ButtonVk(raw.msg)) SetKey(s.asyncKeys, vk, IsButtonDown(raw.msg));
        // Tracked windows that the pointer left hear of it now.
        for (auto& [tid, tq] : s.queues) PostMouseLeaveIfLeft(*tq);
        HWND h;
        if (s.capture && Find(s.capture)) h = s.capture;
        else if (raw.target && FindLive(raw.target)) h = raw.target;
        else h = WindowFromPointLocked(raw.pt);
        if (Window* w = Find(h)) q = w->q;
    } else {
        if (raw.kind == RawInput::Kind::Key) {
            SyncModifiers(s.asyncKeys, raw.mods);
            SetKey(s.asyncKeys, raw.vk, raw.msg == WM_KEYDOWN);
        }
        HWND h = s.foreground;
        if (!FindLive(h)) h = raw.target;
        if (Window* w = FindLive(h)) q = w->q;
    }
    if (!q || !q->alive) return;
    InputItem item;
    item.raw = std::move(raw);
    q->input.push_back(std::move(item));
    WakeQueue(*q);
}

// Only the stored position changes; the on-screen pointer is not moved, unlike SetCursorPos.
void SetCursorPosition(POINT pt) {
    Lock lock(S().mu);
    S().cursor = pt;
}

namespace {

// Turns a raw event into its message, sending WM_NCHITTEST and WM_SETCURSOR
// on the way as the hardware path does. Called without the lock.
void Cook(const std::shared_ptr<Queue>& q, InputItem& item) {
    // Marking the item cooked and dropped first means every early return discards the event. Only
    // the paths that fill item.msg clear drop. Sends made on the way run without the lock, so
    // window procedures can call back in.
    RawInput& r = item.raw;
    item.cooked = true;
    item.drop = true;
    using K = RawInput::Kind;
    if (r.kind == K::Mouse || r.kind == K::Wheel) {
        HWND h, cap;
        {
            Lock lock(S().mu);
            SyncModifiers(q->keys, r.mods);
            if (int vk = ButtonVk(r.msg)) SetKey(q->keys, vk, IsButtonDown(r.msg));
            cap = S().capture;
            // The window is picked in this order: the capture, if it belongs to this thread. Then,
            // when the point hits the target's top-level window, the child of the target under the
            // point. Then the target itself, if no window of ours lies under the point. Otherwise
            // the window under the point.
            if (cap && Find(cap) && Find(cap)->q == q) h = cap;
            else if (r.target && FindLive(r.target) && HitTestTop(Find(r.target), r.pt)) h = ChildFromPointLocked(r.target, r.pt);
            else if (r.target && FindLive(r.target) && !WindowFromPointLocked(r.pt)) h = r.target;  // implicit grab of a pressed button
            else h = WindowFromPointLocked(r.pt);
            Window* w = FindLive(h);
            if (!w) return;
            // The event is forwarded uncooked, so the other thread cooks it against its own key
            // state and hit tests.
            if (w->q != q) {
                // The window belongs to another thread: it takes the event there.
                InputItem fwd;
                fwd.raw = r;
                w->q->input.push_back(std::move(fwd));
                WakeQueue(*w->q);
                return;
            }
        }
        bool isCap = h == cap;
        bool enabled = IsWindowEnabled(h);
        LRESULT hit = HTCLIENT;
        // Captured and wheel events skip the hit test. hit stays HTCLIENT, so the message below
        // comes out in its client form.
        if (!isCap && r.kind == K::Mouse) {
            // A disabled window is not asked and counts as HTERROR. HTTRANSPARENT drops the event
            // outright; it is not passed to the window beneath.
            hit = enabled ? SendMessage(h, WM_NCHITTEST, 0, PackPoint(r.pt.x, r.pt.y)) : HTERROR;
            if (hit == HTTRANSPARENT) return;
            SendMessage(h, WM_SETCURSOR, HandleToWParam(h), MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(r.msg)));
        }
        // The sends above may have destroyed the window. A disabled window still got WM_SETCURSOR
        // but gets no mouse message.
        if (!enabled || !IsWindow(h)) return;
        // A press outside the capture activates its top-level window, unless that window is
        // already active or has WS_EX_NOACTIVATE. The activation may destroy h, so h is checked
        // again.
        if (IsButtonDown(r.msg) && !isCap) {
            HWND top;
            bool activate;
            {
                Lock lock(S().mu);
                top = Root(h);
                Window* tw = Find(top);
                activate = tw && q->active != top && !(tw->exStyle & WS_EX_NOACTIVATE);
            }
            if (activate) {
                ClickActivate(top);
                if (!IsWindow(h)) return;
            }
        }
        // The lock is taken again and the window looked up again, since it may have gone while
        // unlocked.
        Lock lock(S().mu);
        Window* w = Find(h);
        if (!w) return;
        WPARAM flags = MouseFlags(q->keys);
        MSG m;
        m.hwnd = h;
        m.time = static_cast<DWORD>(r.time);
        m.pt = r.pt;
        RECT sr = ScreenRect(w);
        if (r.kind == K::Wheel) {
            m.message = WM_MOUSEWHEEL;
            // The wheel delta is cut to a signed 16-bit value in the high word, the key flags sit
            // in the low word, and the point stays in screen coordinates.
            m.wParam = MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(static_cast<int16_t>(r.delta)));
            m.lParam = PackPoint(r.pt.x, r.pt.y);
        } else {
            bool client = isCap || hit == HTCLIENT;
            // Outside the client area the message moves by the same offset as WM_MOUSEMOVE to
            // WM_NCMOUSEMOVE, so WM_LBUTTONDOWN becomes WM_NCLBUTTONDOWN. wParam then carries the
            // hit code and lParam the screen point. Client messages get coordinates relative to
            // the window's screen rectangle.
            m.message = client ? r.msg : r.msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            m.wParam = client ? flags : static_cast<WPARAM>(hit);
            m.lParam = client ? PackPoint(r.pt.x - sr.left, r.pt.y - sr.top) : PackPoint(r.pt.x, r.pt.y);
            if (IsButtonDown(r.msg)) {
                // Non-client presses always pair; client presses pair only for classes with
                // CS_DBLCLKS. A press at t=1000 at (10,10) followed by one at t=1300 at (11,12) on
                // the same window and button pairs. Clearing clickMsg makes a third press start a
                // new pair.
                bool wantsDbl = !client || (w->cls->style & CS_DBLCLKS);
                if (wantsDbl && q->clickHwnd == h && q->clickMsg == m.message &&
                    r.time - q->clickTime <= kDoubleClickMs && std::abs(r.pt.x - q->clickPt.x) <= 2 &&
                    std::abs(r.pt.y - q->clickPt.y) <= 2) {
                    m.message += 2;  // ...BUTTONDOWN -> ...BUTTONDBLCLK
                    q->clickMsg = 0;
                } else {
                    q->clickHwnd = h;
                    q->clickMsg = m.message;
                    q->clickTime = r.time;
                    q->clickPt = r.pt;
                }
            }
            // A move of more than 2 pixels from the last hover point restarts the hover countdown
            // from this event's time.
            if (r.msg == WM_MOUSEMOVE && q->track == h && (q->trackFlags & TME_HOVER) &&
                (std::abs(r.pt.x - q->hoverPt.x) > 2 || std::abs(r.pt.y - q->hoverPt.y) > 2)) {
                q->hoverPt = r.pt;
                q->hoverDue = r.time + q->hoverTime;
            }
        }
        item.msg = m;
        item.drop = false;
        return;
    }

    // The keyboard target is the focus window, else the active one. With no focus, key messages
    // are system messages.
    Lock lock(S().mu);
    HWND h = FindLive(q->focus) ? q->focus : HWND();
    HWND target = h ? h : (FindLive(q->active) ? q->active : HWND());
    if (r.kind == K::Key) {
        bool down = r.msg == WM_KEYDOWN;
        int vk = GenericVk(r.vk);
        bool wasDown = q->keys[vk] & 0x80;
        // The display's lock state overwrites only the toggle bits of Caps Lock and Num Lock; the
        // down bits are kept.
        if (r.locks >= 0) {
            // The display knows the lock states: they may have been on before we ran.
            auto setToggle = [&](int key, bool on) { q->keys[key] = static_cast<BYTE>((q->keys[key] & 0x80) | (on ? 1 : 0)); };
            setToggle(VK_CAPITAL, r.locks & 1);
            setToggle(VK_NUMLOCK, r.locks & 2);
        }
        SyncModifiers(q->keys, r.mods);
        SetKey(q->keys, r.vk, down);
        if (!target) return;
        bool alt = q->keys[VK_MENU] & 0x80, ctrl = q->keys[VK_CONTROL] & 0x80;
        // Alt held without Ctrl, F10, or no focus window makes the key a system key. Alt+F
        // therefore arrives as WM_SYSKEYDOWN with wParam 'F'.
        bool sys = !h || (alt && !ctrl) || vk == VK_F10;
        int scan = r.scan ? r.scan : ScanOf(r.vk);
        // The low word is a repeat count of 1, and the scan code goes into bits 16 to 23. An 'A'
        // press with no scan code gets 0x1E from ScanOf, so lParam is 0x001E0001 before the flag
        // bits. A release, or a press of a key already down (auto-repeat), also sets the repeat
        // bit.
        LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
        if (r.extended) lp |= KF_EXTENDED_BIT;
        if (alt) lp |= KF_ALTDOWN_BIT;
        if (!down || wasDown) lp |= KF_REPEAT_BIT;
        if (!down) lp |= KF_UP_BIT;
        MSG m;
        m.hwnd = target;
        m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = static_cast<WPARAM>(vk);
        m.lParam = lp;
        m.time = static_cast<DWORD>(r.time);
        m.pt = S().cursor;
        // The character is worked out now, from the key state of this very event, and saved in the
        // item. Taken copies it for TranslateMessage, which may run after later events have
        // changed the keys.
        if (down && !r.ch && !r.imeHandled) r.ch = CharFromKey(vk, q->keys);
        item.msg = m;
        item.drop = false;
        return;
    }
    // The remaining kinds need a target but change no key state.
    if (!target) return;
    Window* w = Find(target);
    MSG m;
    m.hwnd = target;
    m.time = static_cast<DWORD>(r.time);
    m.pt = S().cursor;
    switch (r.kind) {
        case K::ImeStart:
            // The strings kept on the window are what ImmGetCompositionString returns.
            w->compStr.clear();
            m.message = WM_IME_STARTCOMPOSITION;
            break;
        case K::ImeComposition:
            w->compStr = r.text;
            m.message = WM_IME_COMPOSITION;
            // A composition reports its last character in wParam; a result, below, reports its
            // first.
            m.wParam = r.text.empty() ? 0 : static_cast<WPARAM>(r.text.back());
            m.lParam = GCS_COMPSTR | GCS_CURSORPOS;
            break;
        case K::ImeResult:
            w->compStr.clear();
            w->resultStr = r.text;
            m.message = WM_IME_COMPOSITION;
            m.wParam = r.text.empty() ? 0 : static_cast<WPARAM>(r.text.front());
            m.lParam = GCS_RESULTSTR;
            break;
        case K::ImeEnd:
            m.message = WM_IME_ENDCOMPOSITION;
            break;
        case K::Char:
            m.message = WM_CHAR;
            m.wParam = static_cast<WPARAM>(r.ch);
            m.lParam = 1;
            break;
        // Any other kind keeps drop set and is discarded.
        default: return;
    }
    item.msg = m;
    item.drop = false;
}

// Records the removed message for GetMessageTime and GetMessagePos. For keys it also saves what
// TranslateMessage compares against to reuse the character cooked with the event.
void Taken(Queue& q, const InputItem& item) {
    q.last = item.msg;
    if (item.raw.kind == RawInput::Kind::Key) {
        q.lastKey = item.msg;
        q.lastKeyChar = item.raw.ch;
        q.lastKeyIme = item.raw.imeHandled;
    }
}

// The earliest timer due time, or the hover deadline if it is sooner; 0 means nothing is
// scheduled. Waits use it to bound their timeout.
uint64_t NextDue(const Queue& q) {
    uint64_t next = 0;
    for (auto& t : q.timers)
        if (!next || t.due < next) next = t.due;
    if (q.track && (q.trackFlags & TME_HOVER) && (!next || q.hoverDue < next)) next = q.hoverDue;
    return next;
}

// 1: a message; 0: none (PeekMessage); -1: bad filter window.
int Fetch(MSG* out, HWND filter, UINT mn, UINT mx, bool remove, bool wait) {
    // Looks in fixed order: sent messages (run at once, never returned), posted messages, quit,
    // input, paint, due timers, hover. Each source is rescanned from the start after any step that
    // released the lock. Without remove the message stays queued; without wait an empty pass
    // returns 0.
    auto q = CurrentQueue();
    Backend& backend = GetBackend();
    bool hookCalled = false;
    // The event thread reads what the display sent before looking.
    if (q->eventThread) backend.Pump(0);
    Lock lock(S().mu);
    // The filter window is checked once; if it dies during the wait, its messages simply stop
    // matching.
    if (filter && filter.id != 0xFFFFFFFFu && !FindLive(filter)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        // A sent message may change what the idle hook waits for: it is
        // called again before the loop blocks.
        if (ProcessOneSent(q, lock)) {
            hookCalled = false;
            continue;
        }
        // Posted messages (messages for windows destroyed since are dropped).
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            // Messages for windows destroyed since they were posted are purged as the scan meets
            // them.
            if (it->hwnd && !Find(it->hwnd)) {
                it = q->posted.erase(it);
                continue;
            }
            if (Matches(*it, filter, mn, mx)) {
                *out = *it;
                if (remove) {
                    q->posted.erase(it);
                    q->last = *out;
                }
                return 1;
            }
            ++it;
        }
        // Quit comes after every posted message but before input. A peek leaves the flag set, so
        // the same quit is seen again.
        if (q->quit) {
            *out = MSG();
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            out->time = static_cast<DWORD>(Now());
            if (remove) q->quit = false;
            return 1;
        }
        // Input, in arrival order.
        bool restart = false;
        // The first uncooked item is taken out and cooked without the lock. It goes back at the
        // same index, clamped since the list may have shrunk meanwhile. The scan then restarts,
        // because Cook may have forwarded events or other threads added some.
        for (size_t i = 0; i < q->input.size(); ++i) {
            if (!q->input[i].cooked) {
                InputItem item = std::move(q->input[i]);
                q->input.erase(q->input.begin() + static_cast<ptrdiff_t>(i));
                lock.unlock();
                Cook(q, item);
                lock.lock();
                if (!item.drop) q->input.insert(q->input.begin() + static_cast<ptrdiff_t>(std::min(i, q->input.size())), std::move(item));
                restart = true;
                break;
            }
            InputItem& item = q->input[i];
            // A cooked message whose window has since been destroyed is discarded.
            if (item.msg.hwnd && !Find(item.msg.hwnd)) {
                q->input.erase(q->input.begin() + static_cast<ptrdiff_t>(i));
                --i;
                continue;
            }
            if (Matches(item.msg, filter, mn, mx)) {
                *out = item.msg;
                if (remove) {
                    Taken(*q, item);
                    q->input.erase(q->input.begin() + static_cast<ptrdiff_t>(i));
                }
                return 1;
            }
        }
        if (restart) continue;
        // Paint, for windows with something to repaint.
        for (auto& [id, w] : S().windows) {
            if (w->q != q || !w->hasUpdate || w->state != 0 || !IsShown(w.get())) continue;
            MSG m;
            m.hwnd = w->h;
            m.message = WM_PAINT;
            m.time = static_cast<DWORD>(Now());
            m.pt = S().cursor;
            if (!Matches(m, filter, mn, mx)) continue;
            *out = m;
            if (remove) q->last = m;
            return 1;
        }
        // Timers, the one due longest first.
        uint64_t now = Now();
        Timer* best = nullptr;
        for (auto& t : q->timers) {
            MSG m;
            m.hwnd = t.h;
            m.message = WM_TIMER;
            if (t.due <= now && Matches(m, filter, mn, mx) && (!best || t.due < best->due)) best = &t;
        }
        if (best) {
            MSG m;
            m.hwnd = best->h;
            m.message = WM_TIMER;
            m.wParam = best->id;
            m.lParam = reinterpret_cast<LPARAM>(best->proc);
            m.time = static_cast<DWORD>(now);
            m.pt = S().cursor;
            *out = m;
            if (remove) {
                best->due = now + best->elapse;
                q->last = m;
            }
            return 1;
        }
        // Hover fires only while the pointer is still over the tracked window, with client
        // coordinates. Once the deadline has passed with the pointer elsewhere, hover tracking
        // ends silently, keeping any leave request.
        if (q->track && (q->trackFlags & TME_HOVER) && now >= q->hoverDue) {
            HWND over = WindowFromPointLocked(S().cursor);
            Window* w = Find(q->track);
            if (over == q->track && w) {
                RECT sr = ScreenRect(w);
                MSG m;
                m.hwnd = q->track;
                m.message = WM_MOUSEHOVER;
                m.wParam = MouseFlags(q->keys);
                m.lParam = PackPoint(S().cursor.x - sr.left, S().cursor.y - sr.top);
                m.time = static_cast<DWORD>(now);
                m.pt = S().cursor;
                if (Matches(m, filter, mn, mx)) {
                    *out = m;
                    if (remove) {
                        q->trackFlags &= ~TME_HOVER;
                        if (!q->trackFlags) q->track = HWND();
                        q->last = m;
                    }
                    return 1;
                }
            } else {
                q->trackFlags &= ~TME_HOVER;
                if (!q->trackFlags) q->track = HWND();
            }
        }
        if (!wait) return 0;

        // Under the test clock the idle hook runs once per idle spell. Then, if autoAdvance is
        // set, the clock jumps to the next timer, hover or NextMmDue deadline; otherwise the
        // thread sleeps on its condition variable. Anything that arrived while unlocked sends the
        // loop round again instead of sleeping.
        if (backend.UsesTestClock()) {
            if (!hookCalled && S().idleHook) {
                hookCalled = true;
                auto hook = S().idleHook;
                lock.unlock();
                hook();
                lock.lock();
                continue;
            }
            uint64_t next = NextDue(*q);
            bool advance = S().autoAdvance;
            lock.unlock();
            uint64_t mm = NextMmDue();
            if (mm && (!next || mm < next)) next = mm;
            if (advance && next) {
                // The max with Now keeps the clock from going back when a deadline is already
                // past.
                AdvanceClockTo(std::max(next, Now()));
                lock.lock();
                hookCalled = false;
                continue;
            }
            lock.lock();
            if (!q->sent.empty() || !q->posted.empty() || !q->input.empty() || q->quit) continue;
            q->cv.wait(lock);
            hookCalled = false;
            continue;
        }
        // The timeout runs until the next due time, 0 if overdue, -1 for none. The event thread
        // waits inside Pump so display events wake it, with the timeout capped to fit an int32.
        // Other threads wait on the condition variable, which WakeQueue notifies.
        uint64_t next = NextDue(*q);
        int64_t timeout = next ? static_cast<int64_t>(next > now ? next - now : 0) : -1;
        if (q->eventThread) {
            lock.unlock();
            backend.Pump(static_cast<int32_t>(std::min<int64_t>(timeout, 0x7FFFFFFF)));
            lock.lock();
        } else if (timeout < 0) {
            q->cv.wait(lock);
        } else {
            q->cv.wait_for(lock, std::chrono::milliseconds(timeout));
        }
    }
}

}  // namespace

// Maps keys to characters by a US layout. Ctrl+Alt yields nothing. With Ctrl a letter gives its
// control code ('C' gives 3). Otherwise a letter is upper case when exactly one of Shift and Caps
// is on, else vk+32. Shifted digits follow the symbol row, so '2' gives '@'. Keypad digits and the
// decimal key need Num Lock toggled. 0 means no character.
wchar_t CharFromKey(int vk, const BYTE k[256]) {
    bool shift = k[VK_SHIFT] & 0x80, caps = k[VK_CAPITAL] & 1, ctrl = k[VK_CONTROL] & 0x80, alt = k[VK_MENU] & 0x80;
    if (ctrl && alt) return 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<wchar_t>(vk - 'A' + 1);
        return static_cast<wchar_t>((shift != caps) ? vk : vk + 32);
    }
    switch (vk) {
        case VK_SPACE: return L' ';
        case VK_RETURN: return ctrl ? 10 : 13;
        case VK_TAB: return ctrl ? 0 : 9;
        case VK_ESCAPE: return 27;
        case VK_BACK: return ctrl ? 127 : 8;
    }
    if (ctrl) return 0;
    if (vk >= '0' && vk <= '9') return shift ? L")!@#$%^&*("[vk - '0'] : static_cast<wchar_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return (k[VK_NUMLOCK] & 1) ? static_cast<wchar_t>(L'0' + vk - VK_NUMPAD0) : 0;
    switch (vk) {
        case VK_MULTIPLY: return L'*';
        case VK_ADD: return L'+';
        case VK_SUBTRACT: return L'-';
        case VK_DECIMAL: return (k[VK_NUMLOCK] & 1) ? L'.' : 0;
        case VK_DIVIDE: return L'/';
        case VK_OEM_1: return shift ? L':' : L';';
        case VK_OEM_PLUS: return shift ? L'+' : L'=';
        case VK_OEM_COMMA: return shift ? L'<' : L',';
        case VK_OEM_MINUS: return shift ? L'_' : L'-';
        case VK_OEM_PERIOD: return shift ? L'>' : L'.';
        case VK_OEM_2: return shift ? L'?' : L'/';
        case VK_OEM_3: return shift ? L'~' : L'`';
        case VK_OEM_4: return shift ? L'{' : L'[';
        case VK_OEM_5: return shift ? L'|' : L'\\';
        case VK_OEM_6: return shift ? L'}' : L']';
        case VK_OEM_7: return shift ? L'"' : L'\'';
    }
    return 0;
}

}  // namespace plat::user

// ======================================================================== API
using namespace plat::user;

// Reads only the calling thread's code.
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace {
// A message to a window of another process. Only copy-data crosses: the
// other process cannot read any pointer of ours, so every other message is
// refused rather than delivered with a dangling lParam.
BOOL SendForeign(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Only WM_COPYDATA with a non-null lParam is passed on; the structure lParam points to is
    // handed to the IPC layer. A failed send is reported as a bad window handle, and *result is
    // then left untouched.
    if (msg != WM_COPYDATA || lParam == 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LRESULT r = 0;
    if (!plat::ipc::SendCopyData(hwnd, wParam, *reinterpret_cast<const COPYDATASTRUCT*>(lParam), &r)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (result) *result = r;
    return TRUE;
}
}  // namespace

// A broadcast sends to each top-level window from plat::EnumTopLevelWindows, ignores their results
// and returns 0. An unknown handle is tried as a foreign one through SendMessageTimeout, giving 0
// on failure. A window of this thread is called directly; one of another thread is waited on with
// no time limit.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : plat::EnumTopLevelWindows()) SendMessage(h, msg, wParam, lParam);
        return 0;
    }
    std::shared_ptr<Queue> q;
    {
        Lock lock(S().mu);
        if (Window* w = Find(hwnd)) q = w->q;
    }
    if (!q) {
        LRESULT r = 0;
        if (!plat::ipc::IsForeignHandle(hwnd)) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
        } else {
            SendMessageTimeout(hwnd, msg, wParam, lParam, 0xFFFFFFFFu, &r);
        }
        return r;
    }
    if (q->tid == ThreadId()) return CallProc(hwnd, msg, wParam, lParam);
    auto sm = std::make_shared<SentMessage>();
    sm->h = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    SendAcross(q, sm, -1);
    return sm->result;
}

// The UINT timeout always converts to a non-negative wait, so this path always has a deadline,
// unlike SendMessage. On timeout SendAcross has set ERROR_TIMEOUT, FALSE is returned and *result
// is not written.
BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result) {
    std::shared_ptr<Queue> q;
    {
        Lock lock(S().mu);
        if (Window* w = Find(hwnd)) q = w->q;
    }
    if (!q) {
        // Asked without the lock: the other process may be sending to us.
        if (plat::ipc::IsForeignHandle(hwnd)) return SendForeign(hwnd, msg, wParam, lParam, result);
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    LRESULT r;
    if (q->tid == ThreadId()) {
        r = CallProc(hwnd, msg, wParam, lParam);
    } else {
        auto sm = std::make_shared<SentMessage>();
        sm->h = hwnd;
        sm->msg = msg;
        sm->wParam = wParam;
        sm->lParam = lParam;
        if (!SendAcross(q, sm, timeoutMs)) return FALSE;
        r = sm->result;
    }
    if (result) *result = r;
    return TRUE;
}

// True only while this thread runs a message another thread sent through ProcessOneSent; sends
// within one thread do not count.
BOOL InSendMessage() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    return q->inSend > 0;
}

namespace {
// The caller holds S().mu. Time and cursor are stamped when posting, not when fetching.
BOOL PostTo(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!q.alive) return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(Now());
    m.pt = S().cursor;
    q.posted.push_back(m);
    WakeQueue(q);
    return TRUE;
}
}  // namespace

// A null window posts a thread message to the calling thread. A broadcast reaches every live
// window in S().top and returns TRUE even when none took it. A window must be live for its post to
// be accepted.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) {
        auto q = CurrentQueue();
        Lock lock(S().mu);
        return PostTo(*q, hwnd, msg, wParam, lParam);
    }
    Lock lock(S().mu);
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : S().top)
            if (Window* w = FindLive(h)) PostTo(*w->q, h, msg, wParam, lParam);
        return TRUE;
    }
    Window* w = FindLive(hwnd);
    if (!w) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostTo(*w->q, hwnd, msg, wParam, lParam);
}

// Only a thread that has made its queue, for example through GetCurrentThreadId, can receive.
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    Lock lock(S().mu);
    auto q = QueueOf(threadId);
    if (!q || !q->alive) {
        SetError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostTo(*q, HWND(), msg, wParam, lParam);
}

namespace {

// The wake-up descriptors of a thread's waits, kept for its next waits:
// a program that waits for every frame would otherwise make and close one
// each time. Waits nest, so each level takes one of its own. The kept ones
// are plain values, usable while the thread ends (a wait in an exit
// handler); a guard closes them at the thread's end, after which nothing
// more is kept.
constexpr int kKeptWakeFds = 4;
// A stack of up to kKeptWakeFds idle eventfds. t_keptWakeCount is its depth.
thread_local int t_keptWakeFds[kKeptWakeFds];
thread_local int t_keptWakeCount = 0;
thread_local bool t_wakeFdsClosed = false;

// The destructor closes every kept descriptor and sets t_wakeFdsClosed, so any GiveWakeFd during
// later thread teardown closes its descriptor instead of keeping it.
struct WakeFdsGuard {
    bool armed = false;
    ~WakeFdsGuard() {
        for (int i = 0; i < t_keptWakeCount; ++i) close(t_keptWakeFds[i]);
        t_keptWakeCount = 0;
        t_wakeFdsClosed = true;
    }
};
thread_local WakeFdsGuard t_wakeFdsGuard;

// Reuses the most recently kept descriptor, else makes a new non-blocking eventfd. A negative
// value means none could be made. Kept ones were drained, so each starts with no wake-up pending.
int TakeWakeFd() {
    if (t_keptWakeCount > 0) return t_keptWakeFds[--t_keptWakeCount];
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Once no queue names it any more: a wake-up left in it is read away.
void GiveWakeFd(int fd, bool written) {
    // The read drains a pending wake-up so the next wait does not return at once. It is skipped
    // when nothing was written, which avoids a failing read on the non-blocking descriptor.
    if (written) {
        uint64_t n;
        ssize_t got = read(fd, &n, sizeof n);
        (void)got;
    }
    if (t_wakeFdsClosed || t_keptWakeCount >= kKeptWakeFds) {
        close(fd);
        return;
    }
    t_wakeFdsGuard.armed = true;  // made now, so that it closes them
    t_keptWakeFds[t_keptWakeCount++] = fd;
}

}  // namespace

// Blocks until fd is readable, hung up or in error, serving messages sent to this thread
// meanwhile. Posts and input only wake the loop; they do not end it. It returns false when no wake
// descriptor can be had, on a poll error other than EINTR, or when fd is not open (POLLNVAL).
bool plat::WaitServingSent(int fd) {
    auto q = CurrentQueue();
    int wake = TakeWakeFd();
    if (wake < 0) return false;
    Lock lock(S().mu);
    // Waits nest (a sent message handled here may wait for another
    // process); the outer wait must keep hearing wake-ups after this one.
    const int outerWake = q->wakeFd;
    const bool outerWritten = q->wakeFdWritten;
    q->wakeFd = wake;
    q->wakeFdWritten = false;
    bool ok = true;
    for (;;) {
        while (ProcessOneSent(q, lock)) {
        }
        lock.unlock();
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        lock.lock();
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (fds[1].revents) {
            uint64_t n;
            ssize_t got = read(wake, &n, sizeof n);
            (void)got;
            q->wakeFdWritten = false;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ok = !(fds[0].revents & POLLNVAL);
            break;
        }
    }
    // written says whether the wake descriptor may still hold an unread wake-up, so GiveWakeFd
    // knows whether to drain it.
    const bool written = q->wakeFdWritten;
    q->wakeFd = outerWake;
    q->wakeFdWritten = outerWritten;
    lock.unlock();
    GiveWakeFd(wake, written);
    return ok;
}

// Returns true at once if a message is pending: the peek leaves it queued, but it does run sent
// messages and cook input on the way. Otherwise it polls fd and a private wake descriptor that
// WakeQueue writes to. Running out of time returns false.
bool plat::WaitMessageOrFd(int fd, int32_t timeoutMs) {
    auto q = CurrentQueue();
    MSG m;
    if (Fetch(&m, HWND(), 0, 0, false, false) > 0) return true;
    int wake = TakeWakeFd();
    if (wake < 0) return false;
    int timeout = timeoutMs < 0 ? -1 : timeoutMs;
    int outerWake;
    bool outerWritten;
    bool pending;
    {
        Lock lock(S().mu);
        outerWake = q->wakeFd;
        outerWritten = q->wakeFdWritten;
        q->wakeFd = wake;
        q->wakeFdWritten = false;
        // What came between the look above and the wake-up being heard.
        pending = !q->sent.empty() || !q->posted.empty() || !q->input.empty() || q->quit;
        // A timer falls due: the queue has a message then.
        if (!GetBackend().UsesTestClock()) {
            const uint64_t next = NextDue(*q);
            if (next) {
                const uint64_t now = Now();
                // The wait is cut to at most 1<<30 ms so it fits an int. With the real clock the
                // poll therefore ends by the next timer's due time.
                const int untilDue = next > now ? static_cast<int>(std::min<uint64_t>(next - now, 1 << 30)) : 0;
                timeout = timeout < 0 ? untilDue : std::min(timeout, untilDue);
            }
        }
    }
    bool woke = pending;
    bool heard = false;
    if (!pending) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        int r;
        do {
            r = poll(fds, 2, timeout);
        } while (r < 0 && errno == EINTR);
        woke = r > 0;
        heard = r > 0 && fds[1].revents != 0;
    }
    bool written;
    {
        Lock lock(S().mu);
        // heard means poll saw the wake descriptor ready without reading it. Either that or a
        // write recorded on the queue means the counter must be drained.
        written = heard || q->wakeFdWritten;
        q->wakeFd = outerWake;
        q->wakeFdWritten = outerWritten;
    }
    GiveWakeFd(wake, written);
    return woke;
}

// Makes the queue first, so the id returned can at once receive PostThreadMessage.
DWORD GetCurrentThreadId() {
    CurrentQueue();
    return ThreadId();
}

// Quit is a flag, not a posted message. Only the latest exit code is kept, and it is delivered
// after everything already posted.
void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    q->quit = true;
    q->quitCode = exitCode;
    WakeQueue(*q);
}

// Returns -1 for a null msg or a dead filter window. FALSE means WM_QUIT was taken, which also
// clears the quit flag.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int r = Fetch(msg, hwnd, filterMin, filterMax, true, true);
    if (r < 0) return -1;
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Only the PM_REMOVE bit of removeFlags is used; the call never waits.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Fetch(msg, hwnd, filterMin, filterMax, removeFlags & PM_REMOVE, false) > 0 ? TRUE : FALSE;
}

// Returns once anything is pending and leaves it queued. With no filter every source matches, so a
// wait that returns has a message.
BOOL WaitMessage() {
    MSG m;
    return Fetch(&m, HWND(), 0, 0, false, true) > 0 ? TRUE : FALSE;
}

// A key message equal to the last one removed reuses the character cooked with it, taken from the
// key state of that moment. If an input method handled it, no character comes. Any other key
// message uses the current key state. Key-ups and VK_PROCESSKEY produce nothing but still return
// TRUE.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT m = msg->message;
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
    auto q = CurrentQueue();
    Lock lock(S().mu);
    wchar_t ch;
    const MSG& k = q->lastKey;
    if (k.hwnd == msg->hwnd && k.message == m && k.wParam == msg->wParam && k.lParam == msg->lParam && k.time == msg->time) {
        if (q->lastKeyIme) return TRUE;
        ch = q->lastKeyChar;
    } else {
        ch = CharFromKey(static_cast<int>(msg->wParam), q->keys);
    }
    if (!ch || msg->wParam == static_cast<WPARAM>(VK_PROCESSKEY)) return TRUE;
    MSG c = *msg;
    c.message = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    c.wParam = static_cast<WPARAM>(ch);
    // The character comes next, before anything posted earlier.
    q->posted.push_front(c);
    return TRUE;
}

// A WM_TIMER carrying a procedure calls it only if this thread still has that timer with that
// procedure, and never reaches the window procedure. Windows owned by other threads are refused
// with ERROR_WINDOW_OF_OTHER_THREAD.
LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto q = CurrentQueue();
        TIMERPROC proc = nullptr;
        {
            // Only a timer that still exists runs its procedure.
            Lock lock(S().mu);
            for (auto& t : q->timers)
                if (t.h == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) proc = t.proc;
        }
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    {
        Lock lock(S().mu);
        Window* w = Find(msg->hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->q->tid != ThreadId()) {
            SetError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Reads the last message this thread removed, as recorded by Fetch and Taken; peeks do not update
// it.
DWORD GetMessageTime() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    return q->last.time;
}

// Each coordinate is cut to 16 bits, as in PackPoint.
DWORD GetMessagePos() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    return MAKELONG(static_cast<WORD>(q->last.pt.x), static_cast<WORD>(q->last.pt.y));
}

// Names compare without case, so "MyMsg" and "MYMSG" get one id. New ids come in order from
// nextRegistered, and registration fails once they would pass 0xFFFF.
UINT RegisterWindowMessage(const wchar_t* name) {
    if (!name || !*name) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key = name;
    for (auto& c : key) c = static_cast<wchar_t>(std::towlower(c));
    Lock lock(S().mu);
    auto it = S().registered.find(key);
    if (it != S().registered.end()) return it->second;
    if (S().nextRegistered > 0xFFFF) {
        SetError(ERROR_NO_TIMER_RESOURCES);
        return 0;
    }
    UINT id = S().nextRegistered++;
    S().registered[key] = id;
    return id;
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    // A window timer needs a live window of this thread. An existing timer with the same window
    // and id is replaced, restarting its countdown with the new interval and procedure. A thread
    // timer keeps a given id only if that thread timer already exists; otherwise it gets a fresh
    // one from nextThreadTimer, skipping ids in use. A window timer with id 0 returns 1.
    auto q = CurrentQueue();
    Lock lock(S().mu);
    if (hwnd) {
        Window* w = FindLive(hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->q != q) {
            SetError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    // Intervals below 10 ms become 10, so SetTimer(h, 1, 0, nullptr) first fires 10 ms later.
    elapseMs = std::clamp<UINT>(elapseMs, 10, 0x7FFFFFFF);
    uint64_t due = Now() + elapseMs;
    if (!hwnd) {
        auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return !t.h && t.id == id; });
        if (id == 0 || it == q->timers.end()) {
            do {
                id = q->nextThreadTimer++;
            } while (std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return !t.h && t.id == id; }));
        }
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.h == hwnd && t.id == id; });
    Timer t;
    t.h = hwnd;
    t.id = id;
    t.elapse = elapseMs;
    t.proc = proc;
    t.due = due;
    if (it != q->timers.end()) *it = t;
    else q->timers.push_back(t);
    // Wakes this thread's own wait so its timeout is worked out again with the new deadline.
    WakeQueue(*q);
    return (hwnd && id == 0) ? 1 : id;
}

// A window timer is looked up on the window's queue, and the window need not be live. Thread
// timers come from the caller's own queue. The lock is dropped around CurrentQueue because that
// may take it. WM_TIMER is made fresh from the list each time, so none arrives after the kill.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<Queue> q;
    Lock lock(S().mu);
    if (hwnd) {
        Window* w = Find(hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->q;
    } else {
        lock.unlock();
        q = CurrentQueue();
        lock.lock();
    }
    auto& t = q->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.h == hwnd && x.id == id; });
    if (it == t.end()) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.erase(it);
    return TRUE;
}

// All clocks read Now. The 32-bit ones wrap after about 49.7 days. The timer period calls change
// nothing.
DWORD GetTickCount() { return static_cast<DWORD>(Now()); }
ULONGLONG GetTickCount64() { return Now(); }
DWORD timeGetTime() { return static_cast<DWORD>(Now()); }
UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

// ---------------------------------------------------------------- keyboard, mouse

int16_t GetKeyState(int vk) {
    // Key state as of the last input this thread cooked, not at the moment of the call. A down key
    // gives 0xFF80 or'ed with its toggle bit, a negative value. Caps Lock toggled and up gives 1.
    if (vk < 0 || vk > 255) return 0;
    auto q = CurrentQueue();
    Lock lock(S().mu);
    BYTE b = q->keys[vk];
    return static_cast<int16_t>(((b & 0x80) ? 0xFF80 : 0) | (b & 1));
}

// Updated when PushInput receives an event, before any thread cooks it. Only the down bit 0x8000
// is reported.
int16_t GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    Lock lock(S().mu);
    return (S().asyncKeys[vk] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

// Copies this thread's key bytes in the same format GetKeyState reads.
BOOL GetKeyboardState(BYTE state[256]) {
    if (!state) return FALSE;
    auto q = CurrentQueue();
    Lock lock(S().mu);
    std::memcpy(state, q->keys, 256);
    return TRUE;
}

// Overwrites this thread's key bytes. The next cooked input still applies SyncModifiers and the
// display's lock states on top.
BOOL SetKeyboardState(const BYTE state[256]) {
    if (!state) return FALSE;
    auto q = CurrentQueue();
    Lock lock(S().mu);
    std::memcpy(q->keys, state, 256);
    return TRUE;
}

// A thread tracks one window at a time; naming another window drops the flags held for the old
// one. Cancel clears only the requested flags, and tracking ends once none remain. The default
// hover time is 400 ms, and 0 becomes 1 ms.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto q = CurrentQueue();
    Lock lock(S().mu);
    if (tme->dwFlags & TME_QUERY) {
        tme->dwFlags = q->trackFlags;
        tme->hwndTrack = q->track;
        tme->dwHoverTime = q->hoverTime;
        return TRUE;
    }
    HWND h = tme->hwndTrack;
    Window* w = FindLive(h);
    if (!w || w->q != q) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD flags = tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_CANCEL) {
        if (q->track == h) {
            q->trackFlags &= ~flags;
            if (!q->trackFlags) q->track = HWND();
        }
        return TRUE;
    }
    if (q->track != h) q->trackFlags = 0;
    q->track = h;
    q->trackFlags |= flags;
    if (flags & TME_HOVER) {
        q->hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : std::max<DWORD>(tme->dwHoverTime, 1);
        q->hoverDue = Now() + q->hoverTime;
        q->hoverPt = S().cursor;
        WakeQueue(*q);
    }
    // Asked while the pointer is already elsewhere: the leave comes at once.
    if (flags & TME_LEAVE) PostMouseLeaveIfLeft(*q);
    return TRUE;
}

// Asks the backend for the live pointer and falls back to the last position stored here when it
// cannot answer.
BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    // The desktop's pointer moves without telling us (over other programs'
    // windows): ask it, outside our lock.
    POINT real;
    if (GetBackend().PointerPosition(&real)) {
        *pt = real;
        return TRUE;
    }
    Lock lock(S().mu);
    *pt = S().cursor;
    return TRUE;
}

// The stored position changes before the backend moves the pointer, so a GetCursorPos that falls
// back already sees it.
BOOL SetCursorPos(int32_t x, int32_t y) {
    {
        Lock lock(S().mu);
        S().cursor = POINT{x, y};
    }
    GetBackend().MoveCursor(POINT{x, y});
    return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

// ---------------------------------------------------------------- cursors and icons

namespace {
// The handle of a standard cursor is its IDC value itself, so it never collides with ids in
// S().icons.
bool IsStandardCursor(uint32_t id) {
    switch (id) {
        case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_UPARROW: case IDC_SIZENWSE:
        case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
        case IDC_APPSTARTING: case IDC_HELP: return true;
    }
    return false;
}
}  // namespace

// Only standard cursors load; any other id fails with a null handle.
HCURSOR LoadCursor(std::nullptr_t, uint32_t idc) {
    if (!IsStandardCursor(idc)) {
        SetError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return HCURSOR();
    }
    return HCURSOR(idc);
}

// Pixels are 4 bytes each. Rows are copied from stride-spaced input into a packed buffer. Sizes
// must be 1 to 4096 and stride at least width*4. The hotspot is clamped into the image: hotX 40 on
// a 32-wide image becomes 31. Ids come in order from nextIcon.
HICON plat::CreateIconFromPixels(int32_t width, int32_t height, const void* pixels, int32_t stride, BOOL isIcon, int32_t hotX,
                           int32_t hotY) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !pixels || stride < width * 4) {
        SetError(ERROR_INVALID_PARAMETER);
        return HICON();
    }
    IconData d;
    d.width = width;
    d.height = height;
    d.hotX = std::clamp(hotX, 0, width - 1);
    d.hotY = std::clamp(hotY, 0, height - 1);
    d.isIcon = isIcon;
    d.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&d.pixels[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width) * 4);
    Lock lock(S().mu);
    uint32_t id = S().nextIcon++;
    S().icons[id] = std::move(d);
    return HICON(id);
}

// Takes the pixels from hbmColor alone, with fIcon and the hotspot passed through.
HICON CreateIconIndirect(const ICONINFO* info) {
    plat::PixelBuffer pb;
    if (!info || !plat::GetBitmapPixels(info->hbmColor, &pb)) {
        SetError(ERROR_INVALID_PARAMETER);
        return HICON();
    }
    return plat::CreateIconFromPixels(pb.width, pb.height, pb.bits, pb.stride, info->fIcon,
                                      static_cast<int32_t>(info->xHotspot), static_cast<int32_t>(info->yHotspot));
}

// Only icons stored in S().icons can be destroyed; a second destroy of the same handle fails.
BOOL DestroyIcon(HICON icon) {
    Lock lock(S().mu);
    if (!S().icons.erase(icon.id)) {
        SetError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Standard cursors always succeed and are never removed.
BOOL DestroyCursor(HCURSOR cursor) {
    if (IsStandardCursor(cursor.id)) return TRUE;  // shared, never destroyed
    return DestroyIcon(cursor);
}

// An unknown handle leaves the shown cursor in place, sets an error and returns it. The backend
// hears only of a real change, and outside the lock.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        Lock lock(S().mu);
        if (cursor && !IsStandardCursor(cursor.id) && !S().icons.count(cursor.id)) {
            SetError(ERROR_INVALID_CURSOR_HANDLE);
            return S().shownCursor;
        }
        old = S().shownCursor;
        if (old == cursor) return old;
        S().shownCursor = cursor;
    }
    GetBackend().ShowCursor(cursor);
    return old;
}

HCURSOR GetCursor() {
    Lock lock(S().mu);
    return S().shownCursor;
}

BOOL plat::GetIconPixels(HICON icon, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels) {
    return GetIconData(icon, width, height, nullptr, nullptr, pixels) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- input method

HIMC ImmGetContext(HWND hwnd) {
    // The context is the window's id itself; no separate object exists, so releasing frees
    // nothing.
    Lock lock(S().mu);
    if (!FindLive(hwnd)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return HIMC();
    }
    return HIMC(hwnd.id);
}

BOOL ImmReleaseContext(HWND hwnd, HIMC himc) { return himc.id == hwnd.id && IsWindow(hwnd); }

// Sizes are in bytes. A null or zero-sized buffer asks for the needed size, and the copy keeps
// only whole characters and adds no terminator. With a 4-byte wchar_t, a 3-character string and
// bufBytes 7 need 12 bytes, and 4 bytes are copied. -2 means an unknown context or an index other
// than the two strings.
LONG ImmGetCompositionString(HIMC himc, DWORD index, void* buf, DWORD bufBytes) {
    Lock lock(S().mu);
    Window* w = FindLive(HWND(himc.id));
    if (!w) return -2;  // IMM_ERROR_GENERAL
    const std::wstring* s;
    if (index == static_cast<DWORD>(GCS_RESULTSTR)) s = &w->resultStr;
    else if (index == static_cast<DWORD>(GCS_COMPSTR)) s = &w->compStr;
    else return -2;
    DWORD need = static_cast<DWORD>(s->size() * sizeof(wchar_t));
    if (bufBytes == 0 || !buf) return static_cast<LONG>(need);
    DWORD n = std::min(need, bufBytes - bufBytes % static_cast<DWORD>(sizeof(wchar_t)));
    std::memcpy(buf, s->data(), n);
    return static_cast<LONG>(n);
}

// The stored form keeps the window's own coordinates. The point given to the backend is moved by
// the offset of this window's screen rectangle from its root's, so for a child at (20,30) inside
// its root, (5,5) becomes (25,35).
BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form) {
    HWND h(himc.id);
    POINT pt;
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        if (!w || !form) return FALSE;
        w->imeForm = *form;
        pt = form->ptCurrentPos;
        h = Root(h);
        if (Window* c = Find(HWND(himc.id)); c && c->parent) {
            RECT sr = ScreenRect(c), tr = ScreenRect(Find(h));
            pt.x += sr.left - tr.left;
            pt.y += sr.top - tr.top;
        }
    }
    GetBackend().ImeCursor(h, pt);
    return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form) {
    Lock lock(S().mu);
    Window* w = FindLive(HWND(himc.id));
    if (!w || !form) return FALSE;
    *form = w->imeForm;
    return TRUE;
}

BOOL ImmSetCompositionFont(HIMC himc, const LOGFONTW* font) {
    Lock lock(S().mu);
    Window* w = FindLive(HWND(himc.id));
    if (!w || !font) return FALSE;
    w->imeFont = *font;
    return TRUE;
}

// Only cancelling the composition is handled. It clears the stored string and resets the backend's
// input method for the root window.
BOOL ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD) {
    if (action != NI_COMPOSITIONSTR || index != CPS_CANCEL) return FALSE;
    HWND root;
    {
        Lock lock(S().mu);
        Window* w = FindLive(HWND(himc.id));
        if (!w) return FALSE;
        w->compStr.clear();
        root = Root(HWND(himc.id));
    }
    GetBackend().ImeReset(root);
    return TRUE;
}

BOOL ImmGetCompositionFont(HIMC himc, LOGFONTW* font) {
    Lock lock(S().mu);
    Window* w = FindLive(HWND(himc.id));
    if (!w || !font) return FALSE;
    *font = w->imeFont;
    return TRUE;
}

// ---------------------------------------------------------------- monitors

namespace {
// With no monitors reported, a single 1920x1080 screen is assumed, so m[0] exists for every caller
// below.
std::vector<MonitorDesc> Monitors() {
    auto m = GetBackend().Monitors();
    if (m.empty()) m.push_back(MonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}});
    return m;
}

// Squared distance from a point to the nearest pixel of a rectangle whose right and bottom edges
// are exclusive; inside it is 0. For a monitor spanning 0 to 1920, x=1925 gives dx=6.
int64_t DistanceSq(const RECT& r, POINT p) {
    int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// Handles are 1-based indices into the monitor list, and 1 is the primary. For nearest, ties keep
// the earlier monitor. Any other flag gives a null handle.
HMONITOR Fallback(const std::vector<MonitorDesc>& m, DWORD flags, POINT p) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return HMONITOR(1);
    if (flags != MONITOR_DEFAULTTONEAREST) return HMONITOR();
    size_t best = 0;
    for (size_t i = 1; i < m.size(); ++i)
        if (DistanceSq(m[i].monitor, p) < DistanceSq(m[best].monitor, p)) best = i;
    return HMONITOR(static_cast<uint32_t>(best + 1));
}
}  // namespace

// The first monitor containing the point wins; otherwise the flags decide.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    auto m = Monitors();
    for (size_t i = 0; i < m.size(); ++i) {
        const RECT& r = m[i].monitor;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return HMONITOR(static_cast<uint32_t>(i + 1));
    }
    return Fallback(m, flags, pt);
}

// The largest overlap wins, with ties kept by the earlier monitor. A rectangle touching no monitor
// falls back by its centre, computed in 64 bits so the sum cannot overflow.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return HMONITOR();
    auto m = Monitors();
    int64_t bestArea = 0;
    size_t best = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        const RECT& r = m[i].monitor;
        int64_t w = std::min(r.right, rect->right) - std::max(r.left, rect->left);
        int64_t h = std::min(r.bottom, rect->bottom) - std::max(r.top, rect->top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i + 1;
        }
    }
    if (best) return HMONITOR(static_cast<uint32_t>(best));
    POINT c{static_cast<int32_t>((static_cast<int64_t>(rect->left) + rect->right) / 2),
            static_cast<int32_t>((static_cast<int64_t>(rect->top) + rect->bottom) / 2)};
    return Fallback(m, flags, c);
}

// When the window's rectangle cannot be read, the primary is returned unless the flags ask for
// null.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? HMONITOR() : HMONITOR(1);
    return MonitorFromRect(&r, flags);
}

// The handle is turned back into an index; only the first monitor is flagged primary.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    auto m = Monitors();
    if (!info || monitor.id == 0 || monitor.id > m.size()) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = m[monitor.id - 1].monitor;
    info->rcWork = m[monitor.id - 1].work;
    info->dwFlags = monitor.id == 1 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

// A FALSE from the callback stops the walk, and the call still returns TRUE.
BOOL EnumDisplayMonitors(MONITORENUMPROC proc, LPARAM data) {
    if (!proc) return FALSE;
    auto m = Monitors();
    for (size_t i = 0; i < m.size(); ++i)
        if (!proc(HMONITOR(static_cast<uint32_t>(i + 1)), &m[i].monitor, data)) break;
    return TRUE;
}

// The virtual screen is the bounding box of all monitors, and the screen size is that of the
// first. Indexes not listed give 0.
int GetSystemMetrics(int index) {
    auto m = Monitors();
    RECT v = m[0].monitor;
    for (auto& d : m) {
        v.left = std::min(v.left, d.monitor.left);
        v.top = std::min(v.top, d.monitor.top);
        v.right = std::max(v.right, d.monitor.right);
        v.bottom = std::max(v.bottom, d.monitor.bottom);
    }
    switch (index) {
        case SM_CXSCREEN: return m[0].monitor.right - m[0].monitor.left;
        case SM_CYSCREEN: return m[0].monitor.bottom - m[0].monitor.top;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CXDRAG:
        case SM_CYDRAG: return 4;
        case SM_XVIRTUALSCREEN: return v.left;
        case SM_YVIRTUALSCREEN: return v.top;
        case SM_CXVIRTUALSCREEN: return v.right - v.left;
        case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
        case SM_CMONITORS: return static_cast<int>(m.size());
    }
    return 0;
}

// Only the work area is supported, taken from the first monitor.
BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
    if (action == SPI_GETWORKAREA && out) {
        *static_cast<RECT*>(out) = Monitors()[0].work;
        return TRUE;
    }
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

const char* plat::GetBackendName() { return GetBackend().Name(); }
const char* plat::GetBackendFallbackNote() { return BackendFallbackNote(); }

void plat::RunAfterFirstPaint(std::function<void()> fn) { GetBackend().AfterFirstPaint(std::move(fn)); }


namespace plat::user {

// Copies the fields under the lock; each null out-pointer is skipped.
bool GetIconData(HICON icon, int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY, std::vector<uint32_t>* pixels) {
    Lock lock(S().mu);
    auto it = S().icons.find(icon.id);
    if (it == S().icons.end()) return false;
    if (width) *width = it->second.width;
    if (height) *height = it->second.height;
    if (hotX) *hotX = it->second.hotX;
    if (hotY) *hotY = it->second.hotY;
    if (pixels) *pixels = it->second.pixels;
    return true;
}

// fn runs while S().mu is held, on the window's surface as it is in place.
bool WithSurface(HWND hwnd, const std::function<void(const Surface&)>& fn) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    if (!w) return false;
    fn(w->surface);
    return true;
}

// Only a real change goes on to SetWindowPos, which keeps the z-order and activation.
void NotifyUserMoved(HWND hwnd, const RECT& rect) {
    RECT cur;
    if (!GetWindowRect(hwnd, &cur)) return;
    if (cur.left == rect.left && cur.top == rect.top && cur.right == rect.right && cur.bottom == rect.bottom) return;
    SetWindowPos(hwnd, HWND(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A close request from the display arrives as a posted system close, the same path the window menu
// takes.
void NotifyCloseRequest(HWND hwnd) { PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

// Clears activation only when the window that lost focus is still the active one.
void NotifyFocusLost(HWND hwnd) {
    // Another program took the keyboard: the window stops being active.
    HWND active = GetActiveWindow();
    if (active == hwnd) SetActiveWindow(HWND());
}

// The capture is released on its owner's thread, and this call blocks until that thread has done
// it.
void NotifyCaptureLost() {
    HWND cap;
    {
        Lock lock(S().mu);
        cap = S().capture;
    }
    if (cap) {
        RunOnOwner(cap, [cap]() -> LRESULT {
            ReleaseCaptureOf(cap);
            return 0;
        });
    }
}

// Every top-level window gets the primary monitor's new size, with 32 in wParam.
void NotifyMonitorsChanged() {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    PostMessage(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
}

}  // namespace plat::user
