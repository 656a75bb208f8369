// Internal interface between the window manager core and its backends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/user.h"

namespace plat::user {

struct MonitorDesc {
    RECT monitor;
    RECT work;
};

// What a backend needs to know of a top-level window.
struct NativeState {
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect;
    HWND owner;
    bool visible = false;
    std::wstring title;
    plat::WindowKind kind = plat::WindowKind::Automatic;
};

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB, width * height
    BYTE alpha = 255;
};

// Raw input as a backend or a test reports it; the core turns it into
// messages when the receiving thread takes it from its queue.
struct RawInput {
    enum class Kind { Mouse, Wheel, Key, ImeStart, ImeComposition, ImeResult, ImeEnd, Char };
    Kind kind = Kind::Mouse;
    UINT msg = 0;       // mouse: WM_MOUSEMOVE, WM_xBUTTONDOWN/UP; key: WM_KEYDOWN/UP
    POINT pt;           // screen
    int32_t delta = 0;  // wheel
    int vk = 0;
    int scan = 0;
    bool extended = false;
    wchar_t ch = 0;           // the layout's character for a key press (0: none known)
    bool imeHandled = false;  // an input method took the key: no WM_CHAR from it
    int locks = -1;           // caps lock 1, num lock 2 on before the key (-1: not known)
    int mods = -1;            // shift 1, control 2, alt 4 held before the key or button (-1: not known)
    std::wstring text;        // composition or result string
    HWND target;              // window the backend saw the event on (may be null)
    uint64_t time = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    virtual bool UsesTestClock() const = 0;
    virtual uint64_t NowMs() = 0;
    virtual std::vector<MonitorDesc> Monitors() = 0;

    // Event thread: the one thread whose waits go through Pump.
    virtual bool IsEventThread() const { return false; }
    // See plat::RunAfterFirstPaint.
    virtual void AfterFirstPaint(std::function<void()> fn) { fn(); }
    virtual void Pump(int32_t timeoutMs) {}
    virtual void Wake() {}

    // Top-level windows; called on the window's thread without core locks.
    virtual void Create(HWND hwnd, const NativeState& state) {}
    virtual void Destroy(HWND hwnd) {}
    virtual void Show(HWND hwnd, bool show, bool activate) {}
    virtual void Move(HWND hwnd, const RECT& rect) {}
    virtual void Raise(HWND hwnd) {}
    virtual void Iconify(HWND hwnd, bool iconic) {}
    // The maximised state as the window manager and a task bar know it.
    virtual void Maximize(HWND hwnd, bool maximized) {}
    virtual void Restyle(HWND hwnd, const NativeState& state) {}
    // The window's shape: rectangles in window coordinates (empty: all of it).
    virtual void Shape(HWND hwnd, const std::vector<RECT>& rects) {}
    virtual void SetTitle(HWND hwnd, const std::wstring& title) {}
    virtual void SetIcon(HWND hwnd, HICON icon) {}
    virtual void Activate(HWND hwnd) {}
    virtual void Flash(HWND hwnd, bool on) {}
    virtual void Present(HWND hwnd) {}
    virtual void Capture(HWND hwnd) {}
    virtual void ShowCursor(HCURSOR cursor) {}
    virtual void MoveCursor(POINT pt) {}
    // Where the pointer really is, in screen pixels; false when the backend
    // only knows what its events said (the core then answers from those).
    virtual bool PointerPosition(POINT* pt) { return false; }
    virtual void ImeFocus(HWND hwnd, bool focused) {}
    virtual void ImeCursor(HWND hwnd, POINT clientPt) {}
    // Drops an unfinished composition of the window's input method.
    virtual void ImeReset(HWND hwnd) {}
};

Backend& GetBackend();
// Why the headless backend stands in for the one asked for; "" when it does not.
const char* BackendFallbackNote();
std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakeGtkBackend();  // null when no display can be opened

// Entry points for backends.
void PushInput(RawInput input);
void NotifyUserMoved(HWND hwnd, const RECT& rect);
void NotifyCloseRequest(HWND hwnd);
// The window manager minimised (iconic) or restored the window.
void NotifyIconified(HWND hwnd, bool iconic);
void NotifyFocusLost(HWND hwnd);
void NotifyCaptureLost();
void NotifyMonitorsChanged();
void SetCursorPosition(POINT pt);
// Calls fn with the window's surface under the core lock.
bool WithSurface(HWND hwnd, const std::function<void(const Surface&)>& fn);
bool GetIconData(HICON icon, int32_t* width, int32_t* height, int32_t* hotX, int32_t* hotY,
                 std::vector<uint32_t>* pixels);

}  // namespace plat::user
