// Test controls of the headless backend: monitors, the clock, injected input
// and read-back of what windows show. Calls are ignored on the gtk backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/user.h"

namespace plat::headless {

struct Monitor {
    RECT monitor;
    RECT work;
};

// The first monitor is the primary one. Posts WM_DISPLAYCHANGE to every
// top-level window.
void SetMonitors(const std::vector<Monitor>& monitors);
// Back to one 1920 x 1080 monitor with a 1920 x 1040 work area.
void ResetMonitors();

// The test clock (milliseconds). AdvanceClock runs the multimedia-timer
// callbacks that fall due, on their threads, before it returns.
void AdvanceClock(uint32_t ms);
void SetClock(uint64_t ms);
uint64_t GetClock();
// When on (the default), a thread that waits for messages while only timers
// are pending moves the clock to the next timer instead of blocking forever.
void SetAutoAdvanceClock(bool on);
// Called on the waiting thread whenever GetMessage or WaitMessage finds
// nothing to return, before it blocks (tests feed scripted input from it).
void SetIdleHook(std::function<void()> hook);

// Input, as the hardware would report it, in screen coordinates. Goes to the
// capture window, else to the window under the point (mouse), or to the
// foreground window's thread (keyboard, input method).
enum class Button { Left, Right, Middle };
void MouseMove(int32_t x, int32_t y);
void MouseButton(Button button, bool down, int32_t x, int32_t y);
void Click(Button button, int32_t x, int32_t y);
void MouseWheel(int32_t delta, int32_t x, int32_t y);
// ch: the character the layout gives for the key (0: derived from a US
// layout and the modifiers held).
void Key(int vk, bool down, wchar_t ch = 0, bool extended = false);
void KeyPress(int vk, wchar_t ch = 0);
void ImeStartComposition();
void ImeComposition(const std::wstring& composition);
void ImeResult(const std::wstring& result);
void ImeEndComposition();

// What the window shows: premultiplied ARGB pixels, row by row, and the
// constant alpha of a layered window.
bool GetWindowPixels(HWND hwnd, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);
BYTE GetWindowAlpha(HWND hwnd);
bool IsWindowFlashing(HWND hwnd);
// The cursor last set with SetCursor.
HCURSOR GetShownCursor();

}  // namespace plat::headless
