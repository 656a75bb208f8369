/*
 * Sends each message of the two test window classes through one static procedure. While a fixture
 * is current, that procedure logs the message and offers it first to the catch-all handler, then
 * to the window's own handler, and otherwise falls back to the default procedure. SetUp makes the
 * fixture current and registers both classes once per process. TearDown destroys the windows that
 * were created, drains the queue, lifts held keys and resets the headless state. Msgs and Of read
 * the shared log, and Pump empties the queue through translation and dispatch.
 */
#include "fixture.h"

#include <algorithm>

namespace test {

// Null between tests, so messages that arrive then go straight to DefWindowProc without being
// logged.
UserTest* UserTest::current = nullptr;

LRESULT UserTest::CALLBACK_Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    UserTest* t = current;
    if (t) {
        // Logged before any handler runs, so messages a handler answers still show up in the log.
        t->log.push_back(Rec{h, m, w, l});
        // A handler that returns a value ends the handling; nullopt passes the message on to the
        // next handler, then to the default procedure.
        if (t->all)
            if (auto r = t->all(h, m, w, l)) return *r;
        auto it = t->handlers.find(h);
        if (it != t->handlers.end())
            if (auto r = it->second(h, m, w, l)) return *r;
    }
    return DefWindowProc(h, m, w, l);
}

void UserTest::SetUp() {
    current = this;
    // Process-wide flag: the classes outlive each test, so later SetUp calls skip registration.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX c;
        c.lpfnWndProc = &UserTest::CALLBACK_Proc;
        c.lpszClassName = L"TestWindow";
        ASSERT_NE(RegisterClassEx(&c), 0);
        // The same struct is reused, so the second class differs only in CS_DBLCLKS and its name.
        c.style = CS_DBLCLKS;
        c.lpszClassName = L"TestWindowDbl";
        ASSERT_NE(RegisterClassEx(&c), 0);
        registered = true;
    }
    headless::SetAutoAdvanceClock(true);
    headless::SetIdleHook(nullptr);
}

void UserTest::TearDown() {
    ReleaseCapture();
    // Windows are destroyed newest first; IsWindow skips those already destroyed with a parent.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (IsWindow(*it)) DestroyWindow(*it);
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
    }
    // Keys still down in the async state get a key-up, so the next test starts with none held; the
    // key-ups queue messages, hence the second drain.
    for (int vk = 1; vk < 256; ++vk)
        if (GetAsyncKeyState(vk) & 0x8000) headless::Key(vk, false);
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
    }
    // Zeroes the thread's key state, toggle bits included.
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    headless::ResetMonitors();
    headless::SetIdleHook(nullptr);
    headless::SetAutoAdvanceClock(true);
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
    }
    current = nullptr;
}

HWND UserTest::Make(int32_t x, int32_t y, int32_t cx, int32_t cy, DWORD style, DWORD ex, HWND parent, bool dbl) {
    HWND h = CreateWindowEx(ex, dbl ? L"TestWindowDbl" : L"TestWindow", L"test", style, x, y, cx, cy, parent);
    EXPECT_TRUE(h);
    created.push_back(h);
    return h;
}

std::vector<UINT> UserTest::Msgs(HWND h, std::initializer_list<UINT> only) {
    std::vector<UINT> r;
    for (auto& e : log)
        if (e.hwnd == h && (only.size() == 0 || std::find(only.begin(), only.end(), e.msg) != only.end()))
            r.push_back(e.msg);
    return r;
}

std::vector<Rec> UserTest::Of(UINT msg) {
    std::vector<Rec> r;
    for (auto& e : log)
        if (e.msg == msg) r.push_back(e);
    return r;
}

std::vector<MSG> UserTest::Pump() {
    std::vector<MSG> taken;
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        taken.push_back(m);
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return taken;
}

}  // namespace test
