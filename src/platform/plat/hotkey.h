// System-wide hot keys and the atom table that names them.
//
// A registered key combination reaches the window's queue as WM_HOTKEY with
// wParam = the id and lParam = MAKELPARAM(modifiers, virtual key), whichever
// window has the focus. On the gtk backend the key is grabbed on the X root
// window, so a combination another program holds cannot be registered; on the
// headless backend tests press registered combinations themselves
// (plat/hotkey_headless.h).
//
// Atoms are local to the process: the same name (case-insensitive) gives the
// same number from 0xC000 up while it is held.
//
// Global names, like those of plat/user.h.
#pragma once

#include <string>

#include "plat/user.h"

// Modifiers of RegisterHotKey and of WM_HOTKEY's low word.
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;
constexpr UINT MOD_NOREPEAT = 0x4000;  // no repeated WM_HOTKEY while the key is held

// Modifiers as a hot-key edit field reports them.
constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;

constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;

// hwnd null: WM_HOTKEY goes to the calling thread's queue. The window must
// belong to the calling thread. Fails (last error) for a bad window
// (ERROR_INVALID_WINDOW_HANDLE), a window of another thread
// (ERROR_WINDOW_OF_OTHER_THREAD), unknown modifier bits or a key outside
// 1..254 (ERROR_INVALID_PARAMETER), a combination held by this or another
// program, or an id this window already uses (ERROR_HOTKEY_ALREADY_REGISTERED).
// A window's hot keys end with the window. On the gtk backend only the thread
// that runs the windows may register and unregister
// (ERROR_WINDOW_OF_OTHER_THREAD from any other).
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
// ERROR_HOTKEY_NOT_REGISTERED when the window has no hot key of that id.
BOOL UnregisterHotKey(HWND hwnd, int id);

// Names of 1..255 characters. Adding a held name counts one more holder and
// returns its atom; 0 (ERROR_INVALID_PARAMETER) for a bad name or when all
// 16384 atoms are held.
ATOM GlobalAddAtom(const wchar_t* name);
// 0 when the name is not held (ERROR_INVALID_PARAMETER).
ATOM GlobalFindAtom(const wchar_t* name);
// Drops one holder; the atom ends with its last holder. Returns 0 on success,
// the atom itself when it names nothing (ERROR_INVALID_PARAMETER).
ATOM GlobalDeleteAtom(ATOM atom);
// The name as first added; empty when the atom names nothing.
std::wstring GlobalGetAtomName(ATOM atom);

// The same names inside namespace plat, for code that qualifies them.
namespace plat {
using ::MOD_ALT;
using ::MOD_CONTROL;
using ::MOD_SHIFT;
using ::MOD_WIN;
using ::MOD_NOREPEAT;
using ::HOTKEYF_SHIFT;
using ::HOTKEYF_CONTROL;
using ::HOTKEYF_ALT;
using ::ERROR_HOTKEY_ALREADY_REGISTERED;
using ::ERROR_HOTKEY_NOT_REGISTERED;
using ::RegisterHotKey;
using ::UnregisterHotKey;
using ::GlobalAddAtom;
using ::GlobalFindAtom;
using ::GlobalDeleteAtom;
using ::GlobalGetAtomName;
}  // namespace plat
