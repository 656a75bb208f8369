// Windows, message queues, timers, input and monitors: the windowing model the
// library is written against (handles, window procedures, message numbers and
// parameter packing), on the backend chosen at start (headless or gtk).
//
// The names of the windowing model are global, like those of plat/gdi.h;
// what only this platform offers lives in namespace plat.
//
// Threads: a window belongs to the thread that created it and only that thread
// may change it; SendMessage and PostMessage work from any thread. Each thread
// that calls a queue function gets its own message queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/messages.h"
#include "plat/types.h"

using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;

// Icons and cursors: 32-bit ids like window handles. The standard cursors
// carry their IDC_ number, so the same cursor has the same id in every process.
struct HICON {
    uint32_t id = 0;
    constexpr HICON() = default;
    constexpr HICON(std::nullptr_t) {}
    constexpr explicit HICON(uint32_t value) : id(value) {}
    constexpr explicit operator bool() const { return id != 0; }
    friend constexpr bool operator==(HICON a, HICON b) { return a.id == b.id; }
    friend constexpr bool operator!=(HICON a, HICON b) { return a.id != b.id; }
};
using HCURSOR = HICON;

struct HMONITOR {
    uint32_t id = 0;
    constexpr HMONITOR() = default;
    constexpr HMONITOR(std::nullptr_t) {}
    constexpr explicit HMONITOR(uint32_t value) : id(value) {}
    constexpr explicit operator bool() const { return id != 0; }
    friend constexpr bool operator==(HMONITOR a, HMONITOR b) { return a.id == b.id; }
    friend constexpr bool operator!=(HMONITOR a, HMONITOR b) { return a.id != b.id; }
};

// An input context: the window's own, named by the window's id.
struct HIMC {
    uint32_t id = 0;
    constexpr HIMC() = default;
    constexpr HIMC(std::nullptr_t) {}
    constexpr explicit HIMC(uint32_t value) : id(value) {}
    constexpr explicit operator bool() const { return id != 0; }
};

// Handles travel in message parameters as their 32-bit id.
constexpr WPARAM HandleToWParam(HWND h) { return h.id; }
constexpr LPARAM HandleToLParam(HWND h) { return static_cast<LPARAM>(h.id); }
constexpr HWND HwndFromParam(uintptr_t v) { return HWND(static_cast<uint32_t>(v)); }
constexpr LPARAM IconToLParam(HICON h) { return static_cast<LPARAM>(h.id); }
constexpr HICON IconFromParam(uintptr_t v) { return HICON(static_cast<uint32_t>(v)); }
constexpr HCURSOR MakeStandardCursor(uint32_t idc) { return HCURSOR(idc); }

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using MONITORENUMPROC = BOOL (*)(HMONITOR, const RECT*, LPARAM);
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

struct MSG {
    HWND hwnd;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WNDCLASSEX {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HICON hIcon;
    HCURSOR hCursor;
    HICON hIconSm;
    const wchar_t* lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    LONG_PTR id = 0;
    HWND hwndParent;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    DWORD style = 0;
    const wchar_t* lpszName = nullptr;
    const wchar_t* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct TRACKMOUSEEVENT {
    DWORD cbSize = 16;
    DWORD dwFlags = 0;
    HWND hwndTrack;
    DWORD dwHoverTime = HOVER_DEFAULT;
};

struct FLASHWINFO {
    UINT cbSize = 20;
    HWND hwnd;
    DWORD dwFlags = 0;
    UINT uCount = 0;
    DWORD dwTimeout = 0;
};

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

struct COMPOSITIONFORM {
    DWORD dwStyle = 0;
    POINT ptCurrentPos;
    RECT rcArea;
};

constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);

// ---- Errors ----
// Failing calls set the thread's last error (ERROR_INVALID_WINDOW_HANDLE for
// a handle that names no live window, ...).
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- Classes and windows ----
ATOM RegisterClassEx(const WNDCLASSEX* cls);
BOOL UnregisterClass(const wchar_t* className);
BOOL GetClassInfoEx(const wchar_t* className, WNDCLASSEX* out);
ULONG_PTR GetClassLongPtr(HWND hwnd, int index);
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);
std::wstring GetClassName(HWND hwnd);

// parent: the parent of a WS_CHILD window, else the owner. For a child, x and
// y are in the parent's client coordinates. id: a child's id (GWLP_ID).
HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, LONG_PTR id = 0,
                    void* param = nullptr);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND WindowFromPoint(POINT screenPoint);

BOOL SetWindowText(HWND hwnd, const wchar_t* text);
std::wstring GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);

// ---- Geometry, visibility, z-order ----
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL FlashWindowEx(const FLASHWINFO* info);
// The window keeps only the part inside the region (window coordinates) and
// takes the region over: it is freed when replaced or with the window. Null
// gives the whole window back.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);

// ---- Activation, focus, capture ----
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Messages ----
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Waits at most timeoutMs for a window of another thread; FALSE on time-out
// (last error ERROR_TIMEOUT) or for a bad handle.
BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result);
// hwnd null: a thread message for the calling thread; HWND_BROADCAST: every
// top-level window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetCurrentThreadId();
void PostQuitMessage(int exitCode);
// 0 for WM_QUIT, -1 on a bad filter window, else nonzero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL InSendMessage();
DWORD GetMessageTime();
DWORD GetMessagePos();
// 0xC000..0xFFFF, the same number for the same name (case-insensitive); 0 on failure.
UINT RegisterWindowMessage(const wchar_t* name);

// ---- Painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};
// The DC draws on what the window shows, clipped to the update area, which
// BeginPaint validates (sending WM_ERASEBKGND first when asked for).
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A DC on what the window shows; ReleaseDC puts the drawing on screen.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Shows the source DC's pixels from *srcPt (premultiplied ARGB) with the
// blend's constant alpha (ULW_ALPHA), as opaque (ULW_OPAQUE) or with a colour
// key made transparent (ULW_COLORKEY); the window moves to *pos and takes
// *size when they are given. The window needs WS_EX_LAYERED.
BOOL UpdateLayeredWindow(HWND hwnd, HDC dst, const POINT* pos, const SIZE* size, HDC src, const POINT* srcPt,
                         COLORREF key, const BLENDFUNCTION* blend, DWORD flags);


// ---- Timers ----
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Milliseconds of the platform clock (the test clock on the headless backend).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Multimedia-style timers: the callback runs on the timer's own thread.
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
UINT timeKillEvent(UINT id);
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);
DWORD timeGetTime();

// ---- Keyboard ----
// High bit set while the key is down, low bit toggled by each press; as of
// the input message last retrieved by this thread.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE state[256]);
BOOL SetKeyboardState(const BYTE state[256]);

// ---- Mouse ----
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int32_t x, int32_t y);
UINT GetDoubleClickTime();

// ---- Cursors and icons ----
// instance must be null: only the standard cursors (IDC_*) are loaded.
HCURSOR LoadCursor(std::nullptr_t instance, uint32_t idc);
struct ICONINFO {
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;   // not used: the colour bitmap's alpha is the mask
    HBITMAP hbmColor = nullptr;  // 32-bit premultiplied
};
// A copy of the colour bitmap's pixels; the bitmaps stay the caller's.
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// ---- Caret (one per thread; the library draws its own, this one is a state) ----
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int32_t width, int32_t height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int32_t x, int32_t y);
BOOL GetCaretPos(POINT* pt);

// ---- Input method ----
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC himc);
// index GCS_COMPSTR or GCS_RESULTSTR. Copies at most bufBytes bytes of
// wchar_t units into buf and returns the bytes copied; with bufBytes 0 it
// returns the bytes needed. Negative on error.
LONG ImmGetCompositionString(HIMC himc, DWORD index, void* buf, DWORD bufBytes);
BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);
BOOL ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form);
BOOL ImmSetCompositionFont(HIMC himc, const LOGFONTW* font);
BOOL ImmGetCompositionFont(HIMC himc, LOGFONTW* font);
// NI_COMPOSITIONSTR with CPS_CANCEL drops the unfinished composition string.
BOOL ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD value);

// ---- Monitors ----
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
BOOL EnumDisplayMonitors(MONITORENUMPROC proc, LPARAM data);
int GetSystemMetrics(int index);
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);

namespace plat {

// Name of the backend in use: "headless" or "gtk".
const char* GetBackendName();
// Why the headless backend stands in for the one asked for ("" when it does
// not). Said by the program that goes on with it, not by one that ends.
const char* GetBackendFallbackNote();

// Runs fn on the window thread once a window of the program is on screen,
// or a second after the first call when none is painted by then: for work
// the first window does not show (starting helper programs, network work).
// Calls run in the order made. Where nothing is shown on a screen (the
// headless backend) fn runs at once.
void RunAfterFirstPaint(std::function<void()> fn);

// Top-level windows of every thread, topmost first.
std::vector<HWND> EnumTopLevelWindows();

// What a top-level window is to the desktop's window manager and task bar
// (Win32 tells them apart by window class). Automatic: a dialog when it has
// an owner, a utility window with WS_EX_TOOLWINDOW, else a normal window.
enum class WindowKind { Automatic, PopupMenu, DropDown, ToolTip };
void SetWindowKind(HWND hwnd, WindowKind kind);

// A cursor or icon from width x height premultiplied ARGB pixels (stride in
// bytes); the hot spot matters for cursors only.
HICON CreateIconFromPixels(int32_t width, int32_t height, const void* pixels, int32_t stride, BOOL isIcon,
                           int32_t hotX, int32_t hotY);
// Pixels of an icon or cursor made from pixels (false for standard cursors).
BOOL GetIconPixels(HICON icon, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);

// Waits until fd is readable (or has hung up) while running the messages
// that other threads send to this thread's windows meanwhile, so a thread
// waiting for another process's answer cannot deadlock with a sender. False
// when the wait itself fails.
bool WaitServingSent(int fd);

// Waits until this thread's queue has a message for PeekMessage (sent ones
// are run meanwhile), fd is readable or has hung up, or timeoutMs passes
// (-1: no limit), whichever comes first: a thread that serves both its
// windows and a descriptor of its own answers either at once. False on
// time-out.
bool WaitMessageOrFd(int fd, int32_t timeoutMs);

// Layered windows: shows width x height premultiplied 32-bit ARGB pixels
// (B, G, R, A bytes; stride in bytes) with a constant alpha over them; the
// window moves to *pos and takes the size of the image when they are given.
// The window needs WS_EX_LAYERED.
BOOL UpdateLayeredWindowPixels(HWND hwnd, const POINT* pos, const SIZE* size, const void* pixels,
                               int32_t stride, BYTE constantAlpha);

}  // namespace plat

// The same names inside namespace plat, for code that qualifies them.
namespace plat {
using ::LONG_PTR;
using ::ULONG_PTR;
using ::HCURSOR;
using ::WNDPROC;
using ::TIMERPROC;
using ::MONITORENUMPROC;
using ::LPTIMECALLBACK;
using ::HICON;
using ::HMONITOR;
using ::HIMC;
using ::MSG;
using ::WNDCLASSEX;
using ::CREATESTRUCT;
using ::WINDOWPOS;
using ::MINMAXINFO;
using ::TRACKMOUSEEVENT;
using ::FLASHWINFO;
using ::MONITORINFO;
using ::COMPOSITIONFORM;
using ::PAINTSTRUCT;
using ::ICONINFO;
using ::HandleToWParam;
using ::HandleToLParam;
using ::HwndFromParam;
using ::IconToLParam;
using ::IconFromParam;
using ::MakeStandardCursor;
using ::CW_USEDEFAULT;
using ::GetLastError;
using ::SetLastError;
using ::RegisterClassEx;
using ::UnregisterClass;
using ::GetClassInfoEx;
using ::GetClassLongPtr;
using ::SetClassLongPtr;
using ::GetClassName;
using ::CreateWindowEx;
using ::DestroyWindow;
using ::IsWindow;
using ::DefWindowProc;
using ::CallWindowProc;
using ::GetWindowThreadProcessId;
using ::GetWindowLong;
using ::SetWindowLong;
using ::GetWindowLongPtr;
using ::SetWindowLongPtr;
using ::GetParent;
using ::GetAncestor;
using ::GetWindow;
using ::IsChild;
using ::WindowFromPoint;
using ::SetWindowText;
using ::GetWindowText;
using ::GetWindowTextLength;
using ::GetWindowRect;
using ::GetClientRect;
using ::ClientToScreen;
using ::ScreenToClient;
using ::MapWindowPoints;
using ::SetWindowPos;
using ::MoveWindow;
using ::ShowWindow;
using ::IsWindowVisible;
using ::IsIconic;
using ::IsZoomed;
using ::BringWindowToTop;
using ::EnableWindow;
using ::IsWindowEnabled;
using ::FlashWindowEx;
using ::SetWindowRgn;
using ::SetActiveWindow;
using ::GetActiveWindow;
using ::SetForegroundWindow;
using ::GetForegroundWindow;
using ::SetFocus;
using ::GetFocus;
using ::SetCapture;
using ::ReleaseCapture;
using ::GetCapture;
using ::SendMessage;
using ::SendMessageTimeout;
using ::PostMessage;
using ::PostThreadMessage;
using ::GetCurrentThreadId;
using ::PostQuitMessage;
using ::GetMessage;
using ::PeekMessage;
using ::WaitMessage;
using ::TranslateMessage;
using ::DispatchMessage;
using ::InSendMessage;
using ::GetMessageTime;
using ::GetMessagePos;
using ::RegisterWindowMessage;
using ::InvalidateRect;
using ::ValidateRect;
using ::GetUpdateRect;
using ::UpdateWindow;
using ::BeginPaint;
using ::EndPaint;
using ::GetDC;
using ::ReleaseDC;
using ::UpdateLayeredWindow;
using ::SetTimer;
using ::KillTimer;
using ::GetTickCount;
using ::GetTickCount64;
using ::timeSetEvent;
using ::timeKillEvent;
using ::timeBeginPeriod;
using ::timeEndPeriod;
using ::timeGetTime;
using ::GetKeyState;
using ::GetAsyncKeyState;
using ::GetKeyboardState;
using ::SetKeyboardState;
using ::TrackMouseEvent;
using ::GetCursorPos;
using ::SetCursorPos;
using ::GetDoubleClickTime;
using ::LoadCursor;
using ::CreateIconIndirect;
using ::DestroyIcon;
using ::DestroyCursor;
using ::SetCursor;
using ::GetCursor;
using ::CreateCaret;
using ::DestroyCaret;
using ::ShowCaret;
using ::HideCaret;
using ::SetCaretPos;
using ::GetCaretPos;
using ::ImmGetContext;
using ::ImmReleaseContext;
using ::ImmGetCompositionString;
using ::ImmSetCompositionWindow;
using ::ImmGetCompositionWindow;
using ::ImmSetCompositionFont;
using ::ImmNotifyIME;
using ::ImmGetCompositionFont;
using ::MonitorFromPoint;
using ::MonitorFromRect;
using ::MonitorFromWindow;
using ::GetMonitorInfo;
using ::EnumDisplayMonitors;
using ::GetSystemMetrics;
using ::SystemParametersInfo;
}  // namespace plat
