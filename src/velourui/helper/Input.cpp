// Key and button state, nested mouse capture and window placement helpers.
#include <cstdlib>

#include "plat/user.h"
#include "velourui/MonitorManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Holds the window that owns the nested capture, and how many SetCapture calls for it are still
// unreleased.
struct CaptureRecord {
    HWND hwnd;
    int32_t count = 0;
};

CaptureRecord& Capture() {
    static CaptureRecord record;
    return record;
}

HWND& BrowserHost() {
    // Stays null until SetBrowserHostWindow stores a handle.
    static HWND hwnd;
    return hwnd;
}

// The high bit of GetKeyState's result marks the key as down.
BOOL KeyDown(int vk) { return (static_cast<uint16_t>(::GetKeyState(vk)) & 0x8000u) != 0 ? TRUE : FALSE; }

}  // namespace

BOOL CVelourUIHelper::IsAltKeyDown() { return KeyDown(VK_MENU); }
BOOL CVelourUIHelper::IsCtrlKeyDown() { return KeyDown(VK_CONTROL); }
BOOL CVelourUIHelper::IsShiftKeyDown() { return KeyDown(VK_SHIFT); }

// Any nonzero async state counts as pressed.
BOOL CVelourUIHelper::IsLeftKeyDown() { return ::GetAsyncKeyState(VK_LBUTTON) != 0 ? TRUE : FALSE; }

uint16_t CVelourUIHelper::GetHotKeyModifiers() {
    uint16_t flags = 0;
    if (IsAltKeyDown()) flags |= HOTKEYF_ALT;
    if (IsCtrlKeyDown()) flags |= HOTKEYF_CONTROL;
    if (IsShiftKeyDown()) flags |= HOTKEYF_SHIFT;
    return flags;
}

BOOL CVelourUIHelper::IsKeyNeedModifier(uint32_t virtualKey) {
    // Codes 112 to 135 and 96 to 111 may be used alone; every other code needs a modifier.
    // Example: 65 gives TRUE.
    const bool functionKey = virtualKey >= 112 && virtualKey <= 135;
    const bool keypadKey = virtualKey >= 96 && virtualKey <= 111;
    return functionKey || keypadKey ? FALSE : TRUE;
}

BOOL CVelourUIHelper::IsBeginDrag(const CPoint& pressPoint, const CPoint& currentPoint) {
    if (!IsLeftKeyDown()) return FALSE;
    // A press point of (0, 0) counts as no press, so no drag starts from it.
    if (pressPoint.x == 0 && pressPoint.y == 0) return FALSE;
    const int64_t dx = std::llabs(int64_t{currentPoint.x} - pressPoint.x);
    const int64_t dy = std::llabs(int64_t{currentPoint.y} - pressPoint.y);
    // Example: a press at (10, 10) with the cursor at (13, 10) gives dx 3, which is over the
    // 2-pixel slack, so the result is TRUE.
    return dx > 2 || dy > 2 ? TRUE : FALSE;
}

void CVelourUIHelper::SetCapture(HWND hwnd) {
    CaptureRecord& record = Capture();
    // A repeat call for the held window only counts up. A different window takes the capture with
    // a count of 1, and releases still pending for the old window are then ignored.
    if (record.count > 0 && record.hwnd == hwnd) {
        ++record.count;
    } else {
        record.hwnd = hwnd;
        record.count = 1;
        ::SetCapture(hwnd);
    }
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
}

void CVelourUIHelper::ReleaseCapture(HWND hwnd) {
    CaptureRecord& record = Capture();
    // Only the recorded window can release, and the system capture is freed only when its count
    // reaches 0.
    if (record.count <= 0 || record.hwnd != hwnd) return;
    if (--record.count == 0) {
        record.hwnd = HWND();
        ::ReleaseCapture();
    }
}

void CVelourUIHelper::SetForegroundWindow(HWND hwnd) {
    if (!hwnd) return;
    ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(hwnd);
    ::SetActiveWindow(hwnd);
    ::SetFocus(hwnd);
}

CRect CVelourUIHelper::GetParentWindowRect(HWND hwnd) {
    CMonitorManager* monitors = CMonitorManager::GetInstance();
    if (!hwnd) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        // With no window given, the monitor under the cursor is used.
        return monitors->MonitorFromPoint(cursor).rcMonitor;
    }
    const CRect monitor = monitors->MonitorFromWindow(hwnd).rcMonitor;
    if (::IsIconic(hwnd) || !::IsWindowVisible(hwnd)) return monitor;
    RECT r{};
    if (!::GetWindowRect(hwnd, &r)) return monitor;
    // Practically off its monitor: centre on the monitor instead.
    if (r.bottom < 6 || r.right < 6 || r.top >= monitor.bottom - 5 || r.left >= monitor.right - 5) return monitor;
    return CRect(r);
}

void CVelourUIHelper::DoModalHook() {}

void CVelourUIHelper::SetBrowserHostWindow(HWND hwnd) { BrowserHost() = hwnd; }
HWND CVelourUIHelper::GetBrowserHostWindow() { return BrowserHost(); }

}  // namespace UI
