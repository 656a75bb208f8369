// Icons in the desktop's notification area ("tray").
//
// An icon is named by its window and id. Its picture is copied from a 32-bit
// icon when added or changed, so the caller may destroy the icon afterwards.
// Mouse activity over the icon reaches the window as the callback message,
// posted with wParam = the id and lParam = the mouse message: WM_MOUSEMOVE
// while the pointer is over it, WM_LBUTTONDOWN/UP, WM_LBUTTONDBLCLK,
// WM_RBUTTONDOWN/UP, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN/UP. The pointer leaving
// the icon has no message: GetCursorPos tells where it went.
//
// Backends: headless keeps a model that tests drive (plat/tray_headless.h);
// gtk shows a GtkStatusIcon (the X11 system-tray protocol) on the thread that
// runs the event loop and a desktop notification for balloons.
//
// Global names, like those of plat/user.h.
#pragma once

#include "plat/user.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_INFO = 0x00000010;

// Notices (lParam of the callback message) when a tray starts or stops
// holding the icon: a panel with a tray that comes or goes, or none at all.
constexpr UINT NIN_INTRAY = WM_USER + 0x80;
constexpr UINT NIN_OUTOFTRAY = WM_USER + 0x81;

// Balloon kinds (dwInfoFlags).
constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;

// Text fields end at their first zero or at the end of the array.
struct NOTIFYICONDATA {
    DWORD cbSize = sizeof(NOTIFYICONDATA);
    HWND hWnd;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon;
    wchar_t szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    wchar_t szInfo[256] = {};   // balloon text (NIF_INFO)
    UINT uTimeout = 0;          // balloon time-out
    wchar_t szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
};

// NIM_ADD fails for an icon that exists already; NIM_MODIFY and NIM_DELETE
// for one that does not. Every operation fails for a window that is not
// alive (ERROR_INVALID_WINDOW_HANDLE) and NIF_ICON for an icon handle that
// names no icon (ERROR_INVALID_CURSOR_HANDLE). An icon with no picture shows
// as an empty place in the tray. A window's icons end with the window.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

namespace plat {
// Whether a tray holds the icon now, so that the user can see and click it.
// On the gtk backend an icon is held once a tray on the display has docked
// it (not at once: docking takes a few round trips); the callback message
// tells each change with NIN_INTRAY or NIN_OUTOFTRAY. The headless tray
// holds every icon.
bool TrayHoldsIcon(HWND hwnd, UINT id);
// Whether the display has a tray at all: a tray manager owns the screen's
// _NET_SYSTEM_TRAY_S<n> selection. For a program that has no icon of its
// own; call it on the thread that runs the windows. Always true headless.
bool TrayPresent();
}  // namespace plat

// The same names inside namespace plat, for code that qualifies them.
namespace plat {
using ::NIM_ADD;
using ::NIM_MODIFY;
using ::NIM_DELETE;
using ::NIF_MESSAGE;
using ::NIF_ICON;
using ::NIF_TIP;
using ::NIF_INFO;
using ::NIN_INTRAY;
using ::NIN_OUTOFTRAY;
using ::NIIF_NONE;
using ::NIIF_INFO;
using ::NIIF_WARNING;
using ::NIIF_ERROR;
using ::NOTIFYICONDATA;
using ::Shell_NotifyIcon;
}  // namespace plat
