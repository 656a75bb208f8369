// The hot-key registry: which window gets which key combination.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hotkey_backend.h"
#include "plat/hotkey_headless.h"

namespace plat::hotkey {
namespace {

// These are the modifier bits a registration keeps; RegisterHotKey accepts MOD_NOREPEAT but stores
// it separately in noRepeat.
constexpr UINT kModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

struct Registration {
    // Null for a registration owned by a thread rather than a window.
    HWND hwnd;
    DWORD thread = 0;  // the queue of a registration without a window
    int id = 0;
    UINT modifiers = 0;  // without MOD_NOREPEAT
    UINT vk = 0;
    bool noRepeat = false;
};

// With no keyboard to watch, Grab fails only for combinations that SetHotKeyHeldElsewhere marked
// as taken, and presses come from PressHotKey.
class HeadlessBackend final : public Backend {
public:
    bool IsHeadless() const override { return true; }
    bool Grab(UINT modifiers, UINT vk) override { return !heldElsewhere.count({modifiers, vk}); }
    void Ungrab(UINT, UINT) override {}
    std::set<std::pair<UINT, UINT>> heldElsewhere;  // under State::mu
};

struct State {
    std::mutex mu;
    std::vector<Registration> regs;
    Backend* backend = nullptr;
};

// The backend is chosen once, at the first call: the X11 one when the window layer runs on gtk and
// a display opens, and the headless one otherwise.
State& S() {
    static State* s = [] {
        auto* st = new State;  // lives as long as the process
        // The same backend as the windows: gtk when they are on a display.
        std::unique_ptr<Backend> b;
        if (std::strcmp(GetBackendName(), "gtk") == 0) {
            b = MakeX11Backend();
            if (!b) std::fprintf(stderr, "velour: no X display for hot keys; using the headless backend\n");
        }
        if (!b) b = std::make_unique<HeadlessBackend>();
        st->backend = b.release();
        return st;
    }();
    return *s;
}

// Null when the X11 backend is in use, so the headless test hooks then do nothing.
HeadlessBackend* Headless() {
    State& s = S();
    return s.backend->IsHeadless() ? static_cast<HeadlessBackend*>(s.backend) : nullptr;
}

// Thread registrations never die here; window registrations end once IsWindow fails.
bool Alive(const Registration& r) { return !r.hwnd || IsWindow(r.hwnd); }

// Registrations of windows that are gone end here; called with the lock held.
void DropDead(State& s) {
    // stable_partition keeps live registrations in their order, and the dead ones are ungrabbed
    // before they are erased so the backend releases their keys.
    auto dead = std::stable_partition(s.regs.begin(), s.regs.end(), Alive);
    for (auto it = dead; it != s.regs.end(); ++it) s.backend->Ungrab(it->modifiers, it->vk);
    s.regs.erase(dead, s.regs.end());
}

bool Post(const Registration& r) {
    // The low word holds the modifiers and the high word the key: Ctrl+Shift+F1 gives
    // MOD_CONTROL|MOD_SHIFT = 6 and VK_F1 = 0x70, so lParam is 0x00700006.
    const LPARAM lp = MAKELPARAM(static_cast<WORD>(r.modifiers), static_cast<WORD>(r.vk));
    // Going through uint32_t keeps a negative id such as -1 as 0xFFFFFFFF instead of
    // sign-extending it in a 64-bit WPARAM.
    const WPARAM wp = static_cast<WPARAM>(static_cast<uint32_t>(r.id));
    return r.hwnd ? PostMessage(r.hwnd, WM_HOTKEY, wp, lp) : PostThreadMessage(r.thread, WM_HOTKEY, wp, lp);
}

}  // namespace

// The registration is copied under the lock and posted after the lock is released, so the post
// runs without holding the registry mutex.
void DeliverHotKey(UINT modifiers, UINT vk, bool repeat) {
    State& s = S();
    Registration r;
    {
        std::lock_guard lk(s.mu);
        DropDead(s);
        auto it = std::find_if(s.regs.begin(), s.regs.end(),
                               [&](const Registration& x) { return x.modifiers == modifiers && x.vk == vk; });
        // Auto-repeat presses are dropped only for registrations made with MOD_NOREPEAT.
        if (it == s.regs.end() || (repeat && it->noRepeat)) return;
        r = *it;
    }
    Post(r);
}

}  // namespace plat::hotkey

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
    using namespace plat::hotkey;
    const DWORD self = GetCurrentThreadId();
    if (hwnd) {
        if (!IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A window registration must come from the thread that owns the window.
        if (GetWindowThreadProcessId(hwnd, nullptr) != self) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return FALSE;
        }
    }
    // Any bit outside the four modifiers and MOD_NOREPEAT is refused, and so is a key outside
    // 1..254.
    if ((modifiers & ~(kModifiers | MOD_NOREPEAT)) || vk == 0 || vk > 254) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Registration r;
    r.hwnd = hwnd;
    // The thread is recorded even when there is a window; Post uses it only when hwnd is null.
    r.thread = self;
    r.id = id;
    r.modifiers = modifiers & kModifiers;
    r.noRepeat = (modifiers & MOD_NOREPEAT) != 0;
    r.vk = vk;
    State& s = S();
    if (!s.backend->OnDisplayThread()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return FALSE;
    }
    std::lock_guard lk(s.mu);
    // Dropping dead registrations first lets a combination or id left by a destroyed window be
    // registered again.
    DropDead(s);
    for (const Registration& x : s.regs) {
        const bool sameOwner = hwnd ? x.hwnd == hwnd : (!x.hwnd && x.thread == self);
        // Refused when the same owner already uses the id, or when any owner in the process has
        // the combination, whatever its noRepeat setting.
        if ((sameOwner && x.id == id) || (x.modifiers == r.modifiers && x.vk == vk)) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    }
    // Grabbing comes after the in-process checks, so the backend is never asked for a combination
    // already registered here.
    if (!s.backend->Grab(r.modifiers, vk)) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    s.regs.push_back(r);
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
    using namespace plat::hotkey;
    const DWORD self = GetCurrentThreadId();
    State& s = S();
    if (!s.backend->OnDisplayThread()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return FALSE;
    }
    std::lock_guard lk(s.mu);
    DropDead(s);
    auto it = std::find_if(s.regs.begin(), s.regs.end(), [&](const Registration& x) {
        return x.id == id && (hwnd ? x.hwnd == hwnd : (!x.hwnd && x.thread == self));
    });
    if (it == s.regs.end()) {
        // Dead windows were dropped just above, so a destroyed window reports an invalid handle
        // rather than an unregistered key.
        SetLastError(hwnd && !IsWindow(hwnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    s.backend->Ungrab(it->modifiers, it->vk);
    s.regs.erase(it);
    return TRUE;
}

namespace plat::headless {

// The modifiers are compared as given, so they must be the bare four-bit set; the press is always
// treated as a first press, so noRepeat has no effect here.
bool PressHotKey(UINT modifiers, UINT vk) {
    using namespace hotkey;
    if (!Headless()) return false;
    State& s = S();
    Registration r;
    {
        std::lock_guard lk(s.mu);
        DropDead(s);
        auto it = std::find_if(s.regs.begin(), s.regs.end(),
                               [&](const Registration& x) { return x.modifiers == modifiers && x.vk == vk; });
        if (it == s.regs.end()) return false;
        r = *it;
    }
    return Post(r) != FALSE;
}

void SetHotKeyHeldElsewhere(UINT modifiers, UINT vk, bool held) {
    using namespace hotkey;
    HeadlessBackend* h = Headless();
    if (!h) return;
    std::lock_guard lk(S().mu);
    // Masked the same way as a registration's modifiers, so it matches what Grab is asked for
    // later; registrations already made are not affected.
    if (held) h->heldElsewhere.insert({modifiers & kModifiers, vk});
    else h->heldElsewhere.erase({modifiers & kModifiers, vk});
}

void ResetHotKeys() {
    using namespace hotkey;
    HeadlessBackend* h = Headless();
    if (!h) return;
    std::lock_guard lk(S().mu);
    // Registrations are cleared without calling Ungrab, which the headless backend ignores anyway.
    S().regs.clear();
    h->heldElsewhere.clear();
}

}  // namespace plat::headless
