// The headless backend: windows are records, monitors are fixed, time moves
// only when a test moves it, and input comes from the test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "plat/user_headless.h"
#include "state.h"

namespace plat::user {

// The headless backend reads its time from this clock, which moves only through AdvanceClockTo.
uint64_t TestClockNow();

namespace {

// It is the one backend here that reports UsesTestClock as true, and Headless() below relies on
// that to decide whether test calls act.
class HeadlessBackend : public Backend {
public:
    const char* Name() const override { return "headless"; }
    bool UsesTestClock() const override { return true; }
    uint64_t NowMs() override { return TestClockNow(); }
    std::vector<MonitorDesc> Monitors() override {
        // Monitors are copied under the lock because SetMonitors replaces them from other calls.
        Lock lock(S().mu);
        return S().headlessMonitors;
    }
};

// A single 1920x1080 monitor whose work area stops 40 pixels short of the bottom, at 1040.
std::vector<MonitorDesc> DefaultMonitors() { return {MonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}}; }

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() {
    {
        Lock lock(S().mu);
        // Each backend that is made starts again from the default monitors.
        S().headlessMonitors = DefaultMonitors();
    }
    return std::make_unique<HeadlessBackend>();
}

namespace {
std::string g_fallbackNote;  // written once, with the backend
}  // namespace

const char* BackendFallbackNote() {
    // Asks for the backend first, so the note is already written when it is read.
    GetBackend();
    return g_fallbackNote.c_str();
}

Backend& GetBackend() {
    // The backend is chosen once, on the first call. With VELOUR_BACKEND unset and DISPLAY=":0",
    // gtk is tried, and if that fails headless is used with a note. With VELOUR_BACKEND="foo",
    // headless is used with a note. An empty DISPLAY counts as no display.
    static Backend* backend = [] {
        const char* env = std::getenv("VELOUR_BACKEND");
        std::string want = env ? env : "";
        std::unique_ptr<Backend> b;
        bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
        if (want == "gtk" || (want.empty() && display)) {
            b = MakeGtkBackend();
            if (!b) g_fallbackNote = "no X display could be opened; using the headless backend";
        } else if (!want.empty() && want != "headless") {
            g_fallbackNote = "unknown VELOUR_BACKEND \"" + want + "\"; using the headless backend";
        }
        if (!b) b = MakeHeadlessBackend();
        // Released on purpose so the backend is never destroyed, even at exit.
        return b.release();  // lives as long as the process
    }();
    return *backend;
}

}  // namespace plat::user

namespace plat::headless {
using namespace plat::user;

namespace {
bool Headless() { return GetBackend().UsesTestClock(); }

void Push(RawInput r) {
    // Input is dropped silently under any backend that does not use the test clock.
    if (!Headless()) return;
    PushInput(std::move(r));
}

UINT ButtonMsg(Button b, bool down) {
    switch (b) {
        case Button::Left: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case Button::Right: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        case Button::Middle: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    // Reached only for a Button value outside the three cases.
    return WM_MOUSEMOVE;
}
}  // namespace

void SetMonitors(const std::vector<Monitor>& monitors) {
    // An empty list is ignored, so the previous monitors stay.
    if (!Headless() || monitors.empty()) return;
    {
        Lock lock(S().mu);
        S().headlessMonitors.clear();
        for (auto& m : monitors) S().headlessMonitors.push_back(MonitorDesc{m.monitor, m.work});
    }
    // Listeners are notified only after the lock is released.
    NotifyMonitorsChanged();
}

void ResetMonitors() {
    SetMonitors({Monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}});
}

void AdvanceClock(uint32_t ms) {
    if (!Headless()) return;
    // The step is relative: at 1000 ms, AdvanceClock(250) moves the clock to 1250.
    AdvanceClockTo(TestClockNow() + ms);
}

void SetClock(uint64_t ms) {
    if (!Headless()) return;
    // Only forwards: timers keep their order.
    if (ms > TestClockNow()) AdvanceClockTo(ms);
}

// Not limited to headless, so it reports whatever clock the backend uses.
uint64_t GetClock() { return Now(); }

void SetAutoAdvanceClock(bool on) {
    // Takes effect under any backend, because there is no Headless() check.
    Lock lock(S().mu);
    S().autoAdvance = on;
}

void SetIdleHook(std::function<void()> hook) {
    Lock lock(S().mu);
    S().idleHook = std::move(hook);
}

void MouseMove(int32_t x, int32_t y) {
    RawInput r;
    r.kind = RawInput::Kind::Mouse;
    r.msg = WM_MOUSEMOVE;
    r.pt = POINT{x, y};
    Push(r);
}

void MouseButton(Button button, bool down, int32_t x, int32_t y) {
    RawInput r;
    r.kind = RawInput::Kind::Mouse;
    r.msg = ButtonMsg(button, down);
    r.pt = POINT{x, y};
    Push(r);
}

void Click(Button button, int32_t x, int32_t y) {
    MouseButton(button, true, x, y);
    // The press and the release land at the same point, one after the other.
    MouseButton(button, false, x, y);
}

void MouseWheel(int32_t delta, int32_t x, int32_t y) {
    RawInput r;
    r.kind = RawInput::Kind::Wheel;
    r.pt = POINT{x, y};
    r.delta = delta;
    Push(r);
}

void Key(int vk, bool down, wchar_t ch, bool extended) {
    RawInput r;
    r.kind = RawInput::Kind::Key;
    r.msg = down ? WM_KEYDOWN : WM_KEYUP;
    r.vk = vk;
    // A key-up carries no character, whatever ch was passed.
    r.ch = down ? ch : 0;
    r.extended = extended;
    Push(r);
}

void KeyPress(int vk, wchar_t ch) {
    Key(vk, true, ch);
    Key(vk, false);
}

namespace {
void Ime(RawInput::Kind kind, const std::wstring& text) {
    RawInput r;
    r.kind = kind;
    r.text = text;
    Push(r);
}
}  // namespace

void ImeStartComposition() { Ime(RawInput::Kind::ImeStart, L""); }
void ImeComposition(const std::wstring& composition) { Ime(RawInput::Kind::ImeComposition, composition); }
void ImeResult(const std::wstring& result) { Ime(RawInput::Kind::ImeResult, result); }
void ImeEndComposition() { Ime(RawInput::Kind::ImeEnd, L""); }

bool GetWindowPixels(HWND hwnd, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels) {
    // Returns false when WithSurface finds no surface, and null out-pointers are skipped.
    return WithSurface(hwnd, [&](const Surface& s) {
        if (width) *width = s.width;
        if (height) *height = s.height;
        if (pixels) *pixels = s.pixels;
    });
}

BYTE GetWindowAlpha(HWND hwnd) {
    // Stays 0 when the window has no surface.
    BYTE a = 0;
    WithSurface(hwnd, [&](const Surface& s) { a = s.alpha; });
    return a;
}

bool IsWindowFlashing(HWND hwnd) {
    Lock lock(S().mu);
    // Flashing is recorded on the top-level window, so a child reports its root's state.
    Window* w = Find(Root(hwnd));
    return w && w->flashing;
}

HCURSOR GetShownCursor() { return GetCursor(); }

}  // namespace plat::headless
