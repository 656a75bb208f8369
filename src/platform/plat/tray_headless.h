// Test access to the headless tray: what each icon shows, and mouse activity
// over it. Every call does nothing (or returns nothing) on the gtk backend.
#pragma once

#include <string>
#include <vector>

#include "plat/tray.h"
#include "plat/user_headless.h"

namespace plat::headless {

struct TrayIconState {
    HWND hwnd;
    UINT id = 0;
    UINT callbackMessage = 0;  // 0: no notices
    int32_t width = 0;         // 0 x 0: no picture (blank place)
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB, row by row
    std::wstring tip;
    // The last balloon; balloons counts every one shown.
    std::wstring balloonTitle;
    std::wstring balloonText;
    DWORD balloonFlags = 0;
    UINT balloonTimeout = 0;
    uint32_t balloons = 0;
    uint32_t pictureChanges = 0;  // NIF_ICON operations, also with the same picture
};

// Icons in the order they were added.
std::vector<TrayIconState> GetTrayIcons();
bool GetTrayIcon(HWND hwnd, UINT id, TrayIconState* state);

// Posts the callback message with this mouse message; false when there is no
// such icon or it has no callback message.
bool TrayMouse(HWND hwnd, UINT id, UINT mouseMsg);
// The messages of a click: down and up; a double click adds DBLCLK and up.
bool TrayClick(HWND hwnd, UINT id, Button button, bool doubleClick = false);

// The tray disappears with all its icons, as when the desktop's panel
// restarts; icons come back only when added again.
void RestartTray();

}  // namespace plat::headless
