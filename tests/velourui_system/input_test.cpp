/*
 * Checks the helper's input functions against the headless window system: modifier state, keys
 * that need a modifier, the drag threshold, counted mouse capture, bringing a window to the front,
 * the rectangle to centre on, and the remembered browser host window. Keys and buttons are
 * injected through headless and take effect only after Pump processes the queued messages. Windows
 * come from MakeWindow in SystemTest.
 */
#include <cstdlib>
#include <ctime>

#include "system_fixture.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourUIHelper;

using InputTest = SystemTest;

// The modifier state follows messages the window has processed, so each change is checked after
// Pump.
TEST_F(InputTest, ModifierKeysFollowTheMessagesTaken) {
    HWND h = MakeWindow(0, 0, 100, 100);
    ::SetForegroundWindow(h);
    EXPECT_EQ(CVelourUIHelper::GetHotKeyModifiers(), 0);
    headless::Key(VK_CONTROL, true);
    headless::Key(VK_SHIFT, true);
    Pump();
    EXPECT_TRUE(CVelourUIHelper::IsCtrlKeyDown());
    EXPECT_TRUE(CVelourUIHelper::IsShiftKeyDown());
    EXPECT_FALSE(CVelourUIHelper::IsAltKeyDown());
    EXPECT_EQ(CVelourUIHelper::GetHotKeyModifiers(), UI::HOTKEYF_CONTROL | UI::HOTKEYF_SHIFT);
    headless::Key(VK_MENU, true);
    Pump();
    EXPECT_EQ(CVelourUIHelper::GetHotKeyModifiers(), UI::HOTKEYF_CONTROL | UI::HOTKEYF_SHIFT | UI::HOTKEYF_ALT);
    headless::Key(VK_CONTROL, false);
    headless::Key(VK_SHIFT, false);
    headless::Key(VK_MENU, false);
    Pump();
    EXPECT_EQ(CVelourUIHelper::GetHotKeyModifiers(), 0);
}

// Codes 96 through 135 may be used alone. 95 and 136 bound that range and need a modifier, as do
// 65, '0' and space.
TEST_F(InputTest, KeysThatNeedAModifier) {
    struct Case {
        uint32_t vk;
        BOOL needs;
    } cases[] = {{65, TRUE}, {'0', TRUE}, {VK_SPACE, TRUE}, {95, TRUE},  {96, FALSE}, {101, FALSE},
                 {111, FALSE}, {112, FALSE}, {116, FALSE}, {135, FALSE}, {136, TRUE}};
    for (const Case& c : cases) EXPECT_EQ(CVelourUIHelper::IsKeyNeedModifier(c.vk), c.needs) << c.vk;
}

// A drag needs the left button down and a move of more than 2 pixels on either axis. A move of 3
// across or 3 up starts one; 2 and 2 diagonally does not. A press at (0, 0) gives no drag even at
// 30 pixels, while negative press points work.
TEST_F(InputTest, DragStartsBeyondTwoPixelsWithTheButtonDown) {
    HWND h = MakeWindow(0, 0, 400, 400);
    (void)h;
    EXPECT_FALSE(CVelourUIHelper::IsBeginDrag(CPoint(50, 50), CPoint(60, 60)));  // button up
    headless::MouseButton(headless::Button::Left, true, 50, 50);
    Pump();
    struct Case {
        CPoint press, now;
        BOOL drag;
    } cases[] = {
        {CPoint(50, 50), CPoint(52, 50), FALSE}, {CPoint(50, 50), CPoint(53, 50), TRUE},
        {CPoint(50, 50), CPoint(50, 47), TRUE},  {CPoint(50, 50), CPoint(48, 52), FALSE},
        {CPoint(0, 0), CPoint(30, 30), FALSE},   {CPoint(-50, 0), CPoint(-40, 0), TRUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVelourUIHelper::IsBeginDrag(c.press, c.now), c.drag)
            << c.press.x << "," << c.press.y << " -> " << c.now.x << "," << c.now.y;
    headless::MouseButton(headless::Button::Left, false, 50, 50);
    Pump();
}

// Each SetCapture on the holder adds one to a count, and ReleaseCapture on it subtracts one,
// releasing at zero, so two sets need two releases. A release by another window, or with the count
// at zero, does nothing.
TEST_F(InputTest, CaptureIsCountedPerWindow) {
    HWND a = MakeWindow(0, 0, 100, 100);
    HWND b = MakeWindow(200, 0, 100, 100);
    CVelourUIHelper::SetCapture(a);
    CVelourUIHelper::SetCapture(a);
    EXPECT_EQ(::GetCapture(), a);
    EXPECT_EQ(headless::GetShownCursor(), ::LoadCursor(nullptr, IDC_ARROW));
    CVelourUIHelper::ReleaseCapture(b);  // not the holder: nothing
    CVelourUIHelper::ReleaseCapture(a);
    EXPECT_EQ(::GetCapture(), a);
    CVelourUIHelper::ReleaseCapture(a);
    EXPECT_FALSE(::GetCapture());
    CVelourUIHelper::ReleaseCapture(a);  // no count left: stays released, no underflow
    CVelourUIHelper::SetCapture(a);
    EXPECT_EQ(::GetCapture(), a);
    CVelourUIHelper::ReleaseCapture(a);
    EXPECT_FALSE(::GetCapture());
}

// Capturing a different window resets the count to one, so one release of b frees it and releases
// by a no longer count.
TEST_F(InputTest, CaptureMovesToAnotherWindowWithCountOne) {
    HWND a = MakeWindow(0, 0, 100, 100);
    HWND b = MakeWindow(200, 0, 100, 100);
    CVelourUIHelper::SetCapture(a);
    CVelourUIHelper::SetCapture(a);
    CVelourUIHelper::SetCapture(b);
    EXPECT_EQ(::GetCapture(), b);
    CVelourUIHelper::ReleaseCapture(a);
    EXPECT_EQ(::GetCapture(), b);
    CVelourUIHelper::ReleaseCapture(b);
    EXPECT_FALSE(::GetCapture());
}

// A minimised window is restored, shown, made foreground and active, and given focus. A null
// handle leaves the foreground unchanged.
TEST_F(InputTest, ForegroundRestoresActivatesAndFocuses) {
    HWND other = MakeWindow(300, 300, 100, 100);
    HWND h = MakeWindow(0, 0, 100, 100);
    ::ShowWindow(h, SW_MINIMIZE);
    ::SetForegroundWindow(other);
    Pump();
    CVelourUIHelper::SetForegroundWindow(h);
    Pump();
    EXPECT_FALSE(::IsIconic(h));
    EXPECT_TRUE(::IsWindowVisible(h));
    EXPECT_EQ(::GetForegroundWindow(), h);
    EXPECT_EQ(::GetActiveWindow(), h);
    EXPECT_EQ(::GetFocus(), h);
    CVelourUIHelper::SetForegroundWindow(HWND());  // nothing happens
    EXPECT_EQ(::GetForegroundWindow(), h);
}

// With no window, the rectangle is the monitor under the cursor. A window is used as it is unless
// almost all of it lies off its monitor, in which case the monitor is used. A right edge at 3 or a
// bottom at 5 counts, 6 does not; on the 1080-pixel monitor a top at 1075 counts and 1074 does
// not.
TEST_F(InputTest, RectangleToCentreOn) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}});
    const CRect first(0, 0, 1920, 1080), second(1920, 0, 3200, 1024);

    ::SetCursorPos(2500, 500);
    EXPECT_EQ(CVelourUIHelper::GetParentWindowRect(HWND()), second);
    ::SetCursorPos(10, 10);
    EXPECT_EQ(CVelourUIHelper::GetParentWindowRect(HWND()), first);

    struct Case {
        CRect window;
        bool useMonitor;
    } cases[] = {
        {CRect(100, 100, 500, 400), false},   {CRect(-397, 100, 3, 400), true},    // right edge at 3
        {CRect(-397, 100, 6, 400), false},    {CRect(100, -300, 500, 5), true},    // bottom above 6
        {CRect(100, 1075, 500, 1300), true},  {CRect(100, 1074, 500, 1300), false},  // top near the bottom
        {CRect(1915, 100, 1919, 400), true},  {CRect(2000, 100, 2400, 300), false},
    };
    for (const Case& c : cases) {
        HWND h = MakeWindow(c.window.left, c.window.top, c.window.Width(), c.window.Height());
        const CRect monitor = UI::CMonitorManager::GetInstance()->MonitorFromWindow(h).rcMonitor;
        EXPECT_EQ(CVelourUIHelper::GetParentWindowRect(h), c.useMonitor ? monitor : c.window)
            << c.window.left << "," << c.window.top << "," << c.window.right << "," << c.window.bottom;
    }

    // Hidden and minimised windows use their monitor rather than their own rectangle.
    HWND hidden = MakeWindow(2000, 100, 400, 200, false);
    EXPECT_EQ(CVelourUIHelper::GetParentWindowRect(hidden), second);
    HWND minimised = MakeWindow(2000, 100, 400, 200);
    ::ShowWindow(minimised, SW_MINIMIZE);
    EXPECT_EQ(CVelourUIHelper::GetParentWindowRect(minimised), UI::CMonitorManager::GetInstance()->MonitorFromWindow(minimised).rcMonitor);
}

// The helper holds one browser host window, and setting a null handle clears it.
TEST_F(InputTest, BrowserHostWindowIsRemembered) {
    HWND h = MakeWindow(0, 0, 10, 10);
    EXPECT_FALSE(CVelourUIHelper::GetBrowserHostWindow());
    CVelourUIHelper::SetBrowserHostWindow(h);
    EXPECT_EQ(CVelourUIHelper::GetBrowserHostWindow(), h);
    CVelourUIHelper::SetBrowserHostWindow(HWND());
    EXPECT_FALSE(CVelourUIHelper::GetBrowserHostWindow());
}

}  // namespace
}  // namespace velour_test
