// The tray model: every icon with what it shows, whatever backend shows it.
// Operations answer from the model at once; the gtk view follows on the
// event-loop thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "plat/tray_headless.h"
#include "tray_backend.h"

namespace plat::tray {
namespace {

// Tip text is cut to at most this many characters: a 128-character szTip buffer gives Field
// min(128, 127) = 127, so the tip is read up to its null or 127 characters, whichever comes first.
constexpr size_t kMaxTip = 127;

// One registered icon: the state that headless tests read, plus whether a tray currently holds it.
struct Icon {
    headless::TrayIconState s;
    bool held = false;  // a tray holds it (the headless one at once)
};

// mu guards icons; view is set once when S() first runs and is read afterwards without the lock.
struct State {
    std::mutex mu;
    std::vector<Icon> icons;
    View* view = nullptr;  // null: headless
};

// Built on the first call and never freed. Under the gtk backend a failed view leaves view null,
// so the tray then behaves as headless.
State& S() {
    static State* s = [] {
        auto* st = new State;  // lives as long as the process
        // The same backend as the windows: gtk when they are on a display.
        if (std::strcmp(GetBackendName(), "gtk") == 0) {
            st->view = MakeGtkView().release();
            if (!st->view) std::fprintf(stderr, "velour: no X display for the tray; using the headless backend\n");
        }
        return st;
    }();
    return *s;
}

// Reads up to the first null, but never more than min(N, max) characters. With the default max of
// N - 1, the last element of an unterminated buffer is never read.
template <size_t N>
std::wstring Field(const wchar_t (&text)[N], size_t max = N - 1) {
    return std::wstring(text, wcsnlen(text, std::min(N, max)));
}

// Only what the view draws is copied; the callback message and balloon fields stay in the model.
IconView ViewOf(const headless::TrayIconState& s) {
    return IconView{s.hwnd, s.id, s.width, s.height, s.pixels, s.tip};
}

// Icons of windows that are gone end here; called with the lock held.
// Returns the icons to take off the view.
std::vector<std::pair<HWND, UINT>> DropDead(State& st) {
    // stable_partition moves icons of live windows to the front in their order; the dead tail is
    // recorded, then erased.
    std::vector<std::pair<HWND, UINT>> gone;
    auto keep = std::stable_partition(st.icons.begin(), st.icons.end(),
                                      [](const Icon& i) { return IsWindow(i.s.hwnd) != FALSE; });
    for (auto it = keep; it != st.icons.end(); ++it) gone.emplace_back(it->s.hwnd, it->s.id);
    st.icons.erase(keep, st.icons.end());
    return gone;
}

// An icon is keyed by the pair (hwnd, id); returns end() when no icon matches.
std::vector<Icon>::iterator FindIcon(State& st, HWND hwnd, UINT id) {
    return std::find_if(st.icons.begin(), st.icons.end(),
                        [&](const Icon& i) { return i.s.hwnd == hwnd && i.s.id == id; });
}

}  // namespace

// Pruning dead icons first means a destroyed window is never posted to. The view removals and the
// post happen after the lock is released. Returns false for an unknown icon, or one registered
// without NIF_MESSAGE (callback 0).
bool Notify(HWND hwnd, UINT id, UINT mouseMsg) {
    State& st = S();
    UINT callback = 0;
    std::vector<std::pair<HWND, UINT>> gone;
    {
        std::lock_guard lk(st.mu);
        gone = DropDead(st);
        auto it = FindIcon(st, hwnd, id);
        if (it != st.icons.end()) callback = it->s.callbackMessage;
    }
    if (st.view)
        for (auto& [h, i] : gone) st.view->Remove(h, i);
    if (!callback) return false;
    return PostMessage(hwnd, callback, static_cast<WPARAM>(id), static_cast<LPARAM>(mouseMsg)) != FALSE;
}

void SetHeld(HWND hwnd, UINT id, bool held) {
    State& st = S();
    UINT callback = 0;
    {
        std::lock_guard lk(st.mu);
        auto it = FindIcon(st, hwnd, id);
        // Returns early when held is unchanged, so the window hears NIN_INTRAY or NIN_OUTOFTRAY
        // once per real change.
        if (it == st.icons.end() || it->held == held) return;
        it->held = held;
        callback = it->s.callbackMessage;
    }
    if (callback)
        PostMessage(hwnd, callback, static_cast<WPARAM>(id), static_cast<LPARAM>(held ? NIN_INTRAY : NIN_OUTOFTRAY));
}

}  // namespace plat::tray

bool plat::TrayHoldsIcon(HWND hwnd, UINT id) {
    using namespace plat::tray;
    State& st = S();
    std::lock_guard lk(st.mu);
    auto it = FindIcon(st, hwnd, id);
    // Unlike the other entry points, this does not prune, so it also checks here that the window
    // is still alive.
    return it != st.icons.end() && it->held && IsWindow(hwnd);
}

bool plat::TrayPresent() {
    // Any backend other than gtk counts as having a tray.
    if (std::strcmp(GetBackendName(), "gtk") != 0) return true;
    return tray::TrayManagerOnDisplay();
}

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data) {
    using namespace plat::tray;
    // Only message values up to NIM_DELETE are accepted.
    if (!data || message > NIM_DELETE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsWindow(data->hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The picture is copied now: the caller may destroy its icon afterwards.
    const bool setIcon = message != NIM_DELETE && (data->uFlags & NIF_ICON);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // The pixels are read before the lock is taken. NIF_ICON with a null hIcon clears the picture:
    // width 0 and empty pixels.
    if (setIcon && data->hIcon) {
        if (!plat::GetIconPixels(data->hIcon, &width, &height, &pixels)) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        if (pixels.empty()) width = height = 0;
    }

    State& st = S();
    std::vector<std::pair<HWND, UINT>> gone;
    bool removed = false;
    bool balloon = false;
    plat::headless::TrayIconState shown;
    {
        std::lock_guard lk(st.mu);
        gone = DropDead(st);
        auto it = FindIcon(st, data->hWnd, data->uID);
        // Rejects NIM_ADD for an icon that exists, and NIM_MODIFY or NIM_DELETE for one that does
        // not.
        if ((message == NIM_ADD) == (it != st.icons.end())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (message == NIM_DELETE) {
            st.icons.erase(it);
            removed = true;
        } else {
            if (message == NIM_ADD) {
                st.icons.emplace_back();
                it = std::prev(st.icons.end());
                it->s.hwnd = data->hWnd;
                it->s.id = data->uID;
                // A headless tray holds an icon as soon as it is added; with a view, the icon
                // waits for SetHeld.
                it->held = st.view == nullptr;
            }
            plat::headless::TrayIconState& s = it->s;
            if (data->uFlags & NIF_MESSAGE) s.callbackMessage = data->uCallbackMessage;
            if (setIcon) {
                s.width = width;
                s.height = height;
                s.pixels = std::move(pixels);
                // Counts every NIF_ICON update, including ones that clear the picture.
                ++s.pictureChanges;
            }
            if (data->uFlags & NIF_TIP) s.tip = Field(data->szTip, kMaxTip);
            if (data->uFlags & NIF_INFO) {
                s.balloonTitle = Field(data->szInfoTitle);
                s.balloonText = Field(data->szInfo);
                s.balloonFlags = data->dwInfoFlags;
                s.balloonTimeout = data->uTimeout;
                // An empty text takes a balloon away rather than showing one.
                balloon = !s.balloonText.empty();
                if (balloon) ++s.balloons;
            }
            // This snapshot, taken under the lock, is what the view gets after unlocking.
            shown = s;
        }
    }
    if (st.view) {
        for (auto& [h, i] : gone) st.view->Remove(h, i);
        if (removed) {
            st.view->Remove(data->hWnd, data->uID);
        } else {
            st.view->Show(ViewOf(shown));
            if (balloon)
                st.view->Balloon(shown.hwnd, shown.id, shown.balloonTitle, shown.balloonText, shown.balloonFlags,
                                 shown.balloonTimeout);
        }
    }
    return TRUE;
}

namespace plat::headless {

// Empty whenever a gtk view exists. Dead icons are pruned here too, but nothing is removed from a
// view.
std::vector<TrayIconState> GetTrayIcons() {
    using namespace tray;
    State& st = S();
    std::vector<TrayIconState> out;
    if (st.view) return out;
    std::lock_guard lk(st.mu);
    DropDead(st);
    for (const Icon& i : st.icons) out.push_back(i.s);
    return out;
}

bool GetTrayIcon(HWND hwnd, UINT id, TrayIconState* state) {
    for (TrayIconState& s : GetTrayIcons())
        if (s.hwnd == hwnd && s.id == id) {
            if (state) *state = std::move(s);
            return true;
        }
    return false;
}

// Simulated mouse input only works headless; with a view it returns false.
bool TrayMouse(HWND hwnd, UINT id, UINT mouseMsg) {
    if (tray::S().view) return false;
    return tray::Notify(hwnd, id, mouseMsg);
}

// Only the first press decides the result. For a left double click the sequence is WM_LBUTTONDOWN,
// WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP.
bool TrayClick(HWND hwnd, UINT id, Button button, bool doubleClick) {
    UINT down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, dbl = WM_LBUTTONDBLCLK;
    if (button == Button::Right) down = WM_RBUTTONDOWN, up = WM_RBUTTONUP, dbl = WM_RBUTTONDBLCLK;
    if (button == Button::Middle) down = WM_MBUTTONDOWN, up = WM_MBUTTONUP, dbl = WM_MBUTTONDBLCLK;
    if (!TrayMouse(hwnd, id, down)) return false;
    TrayMouse(hwnd, id, up);
    if (doubleClick) {
        TrayMouse(hwnd, id, dbl);
        TrayMouse(hwnd, id, up);
    }
    return true;
}

void RestartTray() {
    using namespace tray;
    State& st = S();
    if (st.view) return;
    std::lock_guard lk(st.mu);
    // Drops every icon without posting anything to their windows.
    st.icons.clear();
}

}  // namespace plat::headless
