// Window message numbers, styles, flags and codes of the windowing model,
// with the values the library's message maps and packets are written for.
// Global names, like the value types of plat/types.h.
#pragma once

#include "plat/types.h"


// ---- Window messages ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
// The lParam of this message points at a COPYDATASTRUCT of plat/ipc.h. When the block comes from
// another process, plat::ipc delivers it through the target window's thread, and GetCopyDataSender
// names the sender only while the handler runs.
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCACTIVATE = 0x0086;
// The nonclient mouse messages 0x00A0 to 0x00A9 keep the order of the client ones 0x0200 to
// 0x0209, so adding 0x0160 maps one onto the other: WM_NCLBUTTONDOWN 0x00A1 + 0x0160 gives
// WM_LBUTTONDOWN 0x0201.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
// WM_KEYFIRST and WM_KEYLAST bound a range for message filters. The range also spans 0x0107 to
// 0x0109, which have no names here, so a filter over it can return numbers that no case label
// handles.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
// The IME composition messages 0x010D to 0x010F lie past WM_KEYLAST 0x0109, so a filter over the
// key range does not take them.
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
// The range ends at WM_MOUSEHWHEEL 0x020E, so a range filter takes both wheel messages and also
// 0x020B to 0x020D, which have no names here. WM_MOUSEHOVER 0x02A1 and WM_MOUSELEAVE 0x02A3 fall
// outside it.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// The wParam packs the signed wheel distance in its high word and the MK_ key flags in its low
// word. GET_WHEEL_DELTA_WPARAM and GET_KEYSTATE_WPARAM below split them apart.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELAST = 0x020E;
// The wParam carries one of the WMSZ_ edge codes below.
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_IME_CHAR = 0x0286;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// The three modifier sets agree only in part. MOD_CONTROL 0x0002 equals HOTKEYF_CONTROL, and
// MOD_SHIFT 0x0004 equals MK_SHIFT but not HOTKEYF_SHIFT 0x01. Convert between the sets member by
// member, never by copying the bits.
constexpr UINT WM_HOTKEY = 0x0312;
// Every named message above lies below WM_USER 0x0400, so WM_USER + n and WM_APP + n cannot
// collide with any of them.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// ---- Window styles ----
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is 0 and so cannot be tested as a bit: a window is overlapped when neither
// WS_POPUP nor WS_CHILD is set.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_TABSTOP = 0x00010000;  // on a child window (WS_MAXIMIZEBOX on a top-level one)
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). Test for a caption with (style
// & WS_CAPTION) == WS_CAPTION, because a nonzero AND alone is also true for a bare border.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// This works out to 0x00CF0000: caption 0x00C00000, system menu 0x00080000, thick frame 0x00040000
// and the two boxes 0x00030000. Because it holds 0x00010000, on a child window it would also read
// as WS_TABSTOP.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended styles live in GWL_EXSTYLE, a word separate from GWL_STYLE, so their bits may reuse the
// values of window styles: WS_EX_APPWINDOW 0x00040000 equals WS_THICKFRAME.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// ---- Class styles ----
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

// ---- Get/SetWindowLong and class-long indexes ----
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_ID = GWLP_ID;
constexpr int GWL_USERDATA = GWLP_USERDATA;
// Class indexes share numbers with window indexes (GCLP_HCURSOR and GWLP_ID are both -12), so an
// index means something only to the call family it was named for.
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_HICON = -14;
constexpr int GCL_STYLE = -26;
constexpr int GCLP_HICONSM = -34;

// ---- SetWindowPos ----
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;
// Set in WINDOWPOS.flags of WM_WINDOWPOSCHANGED when the client area did
// not move or change size.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

// HWND_TOP equals the null handle and HWND_BOTTOM is 1. Like HWND_BROADCAST 0xFFFF, both lie below
// 0x10000, and the two topmost values sit at the top of the range. plat/ipc.h issues window
// handles in neither place, so a real window is never taken for one of these.
inline const HWND HWND_TOP{0u};
inline const HWND HWND_BOTTOM{1u};
inline const HWND HWND_TOPMOST{0xFFFFFFFFu};
inline const HWND HWND_NOTOPMOST{0xFFFFFFFEu};
inline const HWND HWND_BROADCAST{0xFFFFu};

// ---- ShowWindow ----
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// ---- WM_SIZE types ----
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// ---- WM_ACTIVATE states ----
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// ---- WM_SYSCOMMAND ----
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// ---- WM_SIZING edges ----
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// ---- Hit-test codes ----
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
// The sizing-border codes run in the same order as the WMSZ_ edges, nine higher: HTLEFT 10 - 9
// gives WMSZ_LEFT 1, and HTBOTTOMRIGHT 17 - 9 gives WMSZ_BOTTOMRIGHT 8. HTBORDER 18 lies past them
// and names no edge.
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// ---- Mouse key flags (wParam of mouse messages) ----
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
// Divide a summed wheel delta by this to get whole notches: 240 gives 2, and a remaining 60 is
// half a notch.
constexpr int WHEEL_DELTA = 120;
// The cast to int16_t keeps the sign. A high word of 0xFF88 reads as -120, one notch the negative
// way, where the plain WORD would read 65416.
constexpr int16_t GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }

// ---- TrackMouseEvent ----
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
// All bits set: no hover time in milliseconds that a caller would give uses this value, so it
// cannot be mistaken for one.
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// ---- Key messages' lParam bits ----
constexpr LPARAM KF_EXTENDED_BIT = 1 << 24;
constexpr LPARAM KF_ALTDOWN_BIT = 1 << 29;
constexpr LPARAM KF_REPEAT_BIT = 1 << 30;
// This is built from 1u because shifting a signed 1 into bit 31 overflows int. The cast keeps the
// bit pattern for masking lParam.
constexpr LPARAM KF_UP_BIT = static_cast<LPARAM>(1u << 31);

// ---- Virtual keys ----
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
// VK_SHIFT, VK_CONTROL and VK_MENU name a key without its side. The sided codes 0xA0 to 0xA5 below
// name the left and right keys.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_HELP = 0x2F;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
// The keypad digits are contiguous, so VK_NUMPAD0 + n is digit n: 5 gives 0x65, ending at
// VK_NUMPAD9 0x69.
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_NUMPAD9 = 0x69;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SEPARATOR = 0x6C;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
// The function keys are contiguous, so VK_F1 + n - 1 is Fn: F12 is 0x70 + 11 = 0x7B, and F24 is
// 0x87.
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_F13 = 0x7C;
constexpr int VK_F14 = 0x7D;
constexpr int VK_F15 = 0x7E;
constexpr int VK_F16 = 0x7F;
constexpr int VK_F17 = 0x80;
constexpr int VK_F18 = 0x81;
constexpr int VK_F19 = 0x82;
constexpr int VK_F20 = 0x83;
constexpr int VK_F21 = 0x84;
constexpr int VK_F22 = 0x85;
constexpr int VK_F23 = 0x86;
constexpr int VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
// Left and right codes alternate, left first, for shift, control and VK_MENU in turn. The code is
// VK_LSHIFT + 2 * k + (right ? 1 : 0), so k = 2 on the right gives 0xA5, VK_RMENU.
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;       // ;:
constexpr int VK_OEM_PLUS = 0xBB;    // =+
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF;       // /?
constexpr int VK_OEM_3 = 0xC0;       // `~
constexpr int VK_OEM_4 = 0xDB;       // [{
constexpr int VK_OEM_5 = 0xDC;       // \|
constexpr int VK_OEM_6 = 0xDD;       // ]}
constexpr int VK_OEM_7 = 0xDE;       // '"
constexpr int VK_OEM_102 = 0xE2;
constexpr int VK_PROCESSKEY = 0xE5;

// ---- IME ----
constexpr LPARAM GCS_COMPSTR = 0x0008;
constexpr LPARAM GCS_CURSORPOS = 0x0080;
constexpr LPARAM GCS_RESULTSTR = 0x0800;
// ImmNotifyIME: action and index that cancel the composition string.
constexpr DWORD NI_COMPOSITIONSTR = 0x15;
constexpr DWORD CPS_CANCEL = 0x4;
// CFS_DEFAULT is 0 and so is the absence of the other styles. CFS_FORCE_POSITION 0x0020 is a
// separate bit added to a position style.
constexpr DWORD CFS_DEFAULT = 0x0000;
constexpr DWORD CFS_RECT = 0x0001;
constexpr DWORD CFS_POINT = 0x0002;
constexpr DWORD CFS_FORCE_POSITION = 0x0020;

// ---- Icons ----
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// ---- Standard cursors (their handles carry these numbers) ----
constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_IBEAM = 32513;
constexpr uint32_t IDC_WAIT = 32514;
constexpr uint32_t IDC_CROSS = 32515;
constexpr uint32_t IDC_UPARROW = 32516;
constexpr uint32_t IDC_SIZENWSE = 32642;
constexpr uint32_t IDC_SIZENESW = 32643;
constexpr uint32_t IDC_SIZEWE = 32644;
constexpr uint32_t IDC_SIZENS = 32645;
constexpr uint32_t IDC_SIZEALL = 32646;
constexpr uint32_t IDC_NO = 32648;
constexpr uint32_t IDC_HAND = 32649;
constexpr uint32_t IDC_APPSTARTING = 32650;
constexpr uint32_t IDC_HELP = 32651;

// ---- FlashWindowEx ----
constexpr DWORD FLASHW_STOP = 0;
constexpr DWORD FLASHW_CAPTION = 0x00000001;
constexpr DWORD FLASHW_TRAY = 0x00000002;
constexpr DWORD FLASHW_ALL = FLASHW_CAPTION | FLASHW_TRAY;
constexpr DWORD FLASHW_TIMER = 0x00000004;
constexpr DWORD FLASHW_TIMERNOFG = 0x0000000C;

// ---- Layered windows (the blend constants are in plat/gdi.h) ----
constexpr DWORD ULW_COLORKEY = 0x00000001;
constexpr DWORD ULW_ALPHA = 0x00000002;
constexpr DWORD ULW_OPAQUE = 0x00000004;

// ---- PeekMessage ----
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// ---- Monitors ----
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

// ---- GetSystemMetrics ----
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
// The virtual screen comes as an origin and a size, so its right edge is SM_XVIRTUALSCREEN +
// SM_CXVIRTUALSCREEN: an origin of -1920 with a width of 3840 gives 1920.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

// ---- SystemParametersInfo ----
constexpr UINT SPI_GETWORKAREA = 0x0030;

// ---- GetWindow / GetAncestor ----
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

// ---- Multimedia timers ----
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;

// ---- Last-error codes set by failing calls ----
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_NO_TIMER_RESOURCES = 1405;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_TIMEOUT = 1460;

// The same names inside namespace plat, for code that qualifies them.
namespace plat {
using ::WM_NULL;
using ::WM_CREATE;
using ::WM_DESTROY;
using ::WM_MOVE;
using ::WM_SIZE;
using ::WM_ACTIVATE;
using ::WM_SETFOCUS;
using ::WM_KILLFOCUS;
using ::WM_ENABLE;
using ::WM_SETTEXT;
using ::WM_GETTEXT;
using ::WM_GETTEXTLENGTH;
using ::WM_PAINT;
using ::WM_CLOSE;
using ::WM_QUERYENDSESSION;
using ::WM_QUIT;
using ::WM_ERASEBKGND;
using ::WM_SHOWWINDOW;
using ::WM_ACTIVATEAPP;
using ::WM_CANCELMODE;
using ::WM_SETCURSOR;
using ::WM_MOUSEACTIVATE;
using ::WM_GETMINMAXINFO;
using ::WM_WINDOWPOSCHANGING;
using ::WM_WINDOWPOSCHANGED;
using ::WM_COPYDATA;
using ::WM_STYLECHANGING;
using ::WM_STYLECHANGED;
using ::WM_DISPLAYCHANGE;
using ::WM_GETICON;
using ::WM_SETICON;
using ::WM_NCCREATE;
using ::WM_NCDESTROY;
using ::WM_NCHITTEST;
using ::WM_NCACTIVATE;
using ::WM_NCMOUSEMOVE;
using ::WM_NCLBUTTONDOWN;
using ::WM_NCLBUTTONUP;
using ::WM_NCLBUTTONDBLCLK;
using ::WM_NCRBUTTONDOWN;
using ::WM_NCRBUTTONUP;
using ::WM_NCRBUTTONDBLCLK;
using ::WM_NCMBUTTONDOWN;
using ::WM_NCMBUTTONUP;
using ::WM_NCMBUTTONDBLCLK;
using ::WM_KEYFIRST;
using ::WM_KEYDOWN;
using ::WM_KEYUP;
using ::WM_CHAR;
using ::WM_DEADCHAR;
using ::WM_SYSKEYDOWN;
using ::WM_SYSKEYUP;
using ::WM_SYSCHAR;
using ::WM_KEYLAST;
using ::WM_IME_STARTCOMPOSITION;
using ::WM_IME_ENDCOMPOSITION;
using ::WM_IME_COMPOSITION;
using ::WM_COMMAND;
using ::WM_SYSCOMMAND;
using ::WM_TIMER;
using ::WM_HSCROLL;
using ::WM_VSCROLL;
using ::WM_MOUSEFIRST;
using ::WM_MOUSEMOVE;
using ::WM_LBUTTONDOWN;
using ::WM_LBUTTONUP;
using ::WM_LBUTTONDBLCLK;
using ::WM_RBUTTONDOWN;
using ::WM_RBUTTONUP;
using ::WM_RBUTTONDBLCLK;
using ::WM_MBUTTONDOWN;
using ::WM_MBUTTONUP;
using ::WM_MBUTTONDBLCLK;
using ::WM_MOUSEWHEEL;
using ::WM_MOUSEHWHEEL;
using ::WM_MOUSELAST;
using ::WM_SIZING;
using ::WM_CAPTURECHANGED;
using ::WM_MOVING;
using ::WM_ENTERSIZEMOVE;
using ::WM_EXITSIZEMOVE;
using ::WM_IME_SETCONTEXT;
using ::WM_IME_NOTIFY;
using ::WM_IME_CHAR;
using ::WM_MOUSEHOVER;
using ::WM_MOUSELEAVE;
using ::WM_HOTKEY;
using ::WM_USER;
using ::WM_APP;
using ::WS_OVERLAPPED;
using ::WS_POPUP;
using ::WS_CHILD;
using ::WS_MINIMIZE;
using ::WS_VISIBLE;
using ::WS_DISABLED;
using ::WS_CLIPSIBLINGS;
using ::WS_TABSTOP;
using ::WS_CLIPCHILDREN;
using ::WS_MAXIMIZE;
using ::WS_CAPTION;
using ::WS_BORDER;
using ::WS_DLGFRAME;
using ::WS_VSCROLL;
using ::WS_HSCROLL;
using ::WS_SYSMENU;
using ::WS_THICKFRAME;
using ::WS_MINIMIZEBOX;
using ::WS_MAXIMIZEBOX;
using ::WS_OVERLAPPEDWINDOW;
using ::WS_EX_TOPMOST;
using ::WS_EX_TRANSPARENT;
using ::WS_EX_TOOLWINDOW;
using ::WS_EX_APPWINDOW;
using ::WS_EX_LAYERED;
using ::WS_EX_NOACTIVATE;
using ::CS_VREDRAW;
using ::CS_HREDRAW;
using ::CS_DBLCLKS;
using ::GWLP_WNDPROC;
using ::GWLP_HWNDPARENT;
using ::GWLP_ID;
using ::GWL_STYLE;
using ::GWL_EXSTYLE;
using ::GWLP_USERDATA;
using ::GWL_ID;
using ::GWL_USERDATA;
using ::GCLP_HCURSOR;
using ::GCLP_HICON;
using ::GCL_STYLE;
using ::GCLP_HICONSM;
using ::SWP_NOSIZE;
using ::SWP_NOMOVE;
using ::SWP_NOZORDER;
using ::SWP_NOREDRAW;
using ::SWP_NOACTIVATE;
using ::SWP_FRAMECHANGED;
using ::SWP_SHOWWINDOW;
using ::SWP_HIDEWINDOW;
using ::SWP_NOCOPYBITS;
using ::SWP_NOOWNERZORDER;
using ::SWP_NOSENDCHANGING;
using ::SWP_ASYNCWINDOWPOS;
using ::SWP_NOCLIENTSIZE;
using ::SWP_NOCLIENTMOVE;
using ::SW_HIDE;
using ::SW_SHOWNORMAL;
using ::SW_NORMAL;
using ::SW_SHOWMINIMIZED;
using ::SW_SHOWMAXIMIZED;
using ::SW_MAXIMIZE;
using ::SW_SHOWNOACTIVATE;
using ::SW_SHOW;
using ::SW_MINIMIZE;
using ::SW_SHOWMINNOACTIVE;
using ::SW_SHOWNA;
using ::SW_RESTORE;
using ::SW_SHOWDEFAULT;
using ::SIZE_RESTORED;
using ::SIZE_MINIMIZED;
using ::SIZE_MAXIMIZED;
using ::WA_INACTIVE;
using ::WA_ACTIVE;
using ::WA_CLICKACTIVE;
using ::SC_SIZE;
using ::SC_MOVE;
using ::SC_MINIMIZE;
using ::SC_MAXIMIZE;
using ::SC_CLOSE;
using ::SC_RESTORE;
using ::WMSZ_LEFT;
using ::WMSZ_RIGHT;
using ::WMSZ_TOP;
using ::WMSZ_TOPLEFT;
using ::WMSZ_TOPRIGHT;
using ::WMSZ_BOTTOM;
using ::WMSZ_BOTTOMLEFT;
using ::WMSZ_BOTTOMRIGHT;
using ::HTERROR;
using ::HTTRANSPARENT;
using ::HTNOWHERE;
using ::HTCLIENT;
using ::HTCAPTION;
using ::HTSYSMENU;
using ::HTMINBUTTON;
using ::HTMAXBUTTON;
using ::HTLEFT;
using ::HTRIGHT;
using ::HTTOP;
using ::HTTOPLEFT;
using ::HTTOPRIGHT;
using ::HTBOTTOM;
using ::HTBOTTOMLEFT;
using ::HTBOTTOMRIGHT;
using ::HTBORDER;
using ::HTCLOSE;
using ::MK_LBUTTON;
using ::MK_RBUTTON;
using ::MK_SHIFT;
using ::MK_CONTROL;
using ::MK_MBUTTON;
using ::WHEEL_DELTA;
using ::TME_HOVER;
using ::TME_LEAVE;
using ::TME_NONCLIENT;
using ::TME_QUERY;
using ::TME_CANCEL;
using ::HOVER_DEFAULT;
using ::KF_EXTENDED_BIT;
using ::KF_ALTDOWN_BIT;
using ::KF_REPEAT_BIT;
using ::KF_UP_BIT;
using ::VK_LBUTTON;
using ::VK_RBUTTON;
using ::VK_CANCEL;
using ::VK_MBUTTON;
using ::VK_BACK;
using ::VK_TAB;
using ::VK_CLEAR;
using ::VK_RETURN;
using ::VK_SHIFT;
using ::VK_CONTROL;
using ::VK_MENU;
using ::VK_PAUSE;
using ::VK_CAPITAL;
using ::VK_ESCAPE;
using ::VK_SPACE;
using ::VK_PRIOR;
using ::VK_NEXT;
using ::VK_END;
using ::VK_HOME;
using ::VK_LEFT;
using ::VK_UP;
using ::VK_RIGHT;
using ::VK_DOWN;
using ::VK_SNAPSHOT;
using ::VK_INSERT;
using ::VK_DELETE;
using ::VK_HELP;
using ::VK_LWIN;
using ::VK_RWIN;
using ::VK_APPS;
using ::VK_NUMPAD0;
using ::VK_NUMPAD9;
using ::VK_MULTIPLY;
using ::VK_ADD;
using ::VK_SEPARATOR;
using ::VK_SUBTRACT;
using ::VK_DECIMAL;
using ::VK_DIVIDE;
using ::VK_F1;
using ::VK_F2;
using ::VK_F3;
using ::VK_F4;
using ::VK_F5;
using ::VK_F6;
using ::VK_F7;
using ::VK_F8;
using ::VK_F9;
using ::VK_F10;
using ::VK_F11;
using ::VK_F12;
using ::VK_F13;
using ::VK_F14;
using ::VK_F15;
using ::VK_F16;
using ::VK_F17;
using ::VK_F18;
using ::VK_F19;
using ::VK_F20;
using ::VK_F21;
using ::VK_F22;
using ::VK_F23;
using ::VK_F24;
using ::VK_NUMLOCK;
using ::VK_SCROLL;
using ::VK_LSHIFT;
using ::VK_RSHIFT;
using ::VK_LCONTROL;
using ::VK_RCONTROL;
using ::VK_LMENU;
using ::VK_RMENU;
using ::VK_OEM_1;
using ::VK_OEM_PLUS;
using ::VK_OEM_COMMA;
using ::VK_OEM_MINUS;
using ::VK_OEM_PERIOD;
using ::VK_OEM_2;
using ::VK_OEM_3;
using ::VK_OEM_4;
using ::VK_OEM_5;
using ::VK_OEM_6;
using ::VK_OEM_7;
using ::VK_OEM_102;
using ::VK_PROCESSKEY;
using ::GCS_COMPSTR;
using ::GCS_CURSORPOS;
using ::GCS_RESULTSTR;
using ::NI_COMPOSITIONSTR;
using ::CPS_CANCEL;
using ::CFS_DEFAULT;
using ::CFS_RECT;
using ::CFS_POINT;
using ::CFS_FORCE_POSITION;
using ::ICON_SMALL;
using ::ICON_BIG;
using ::IDC_ARROW;
using ::IDC_IBEAM;
using ::IDC_WAIT;
using ::IDC_CROSS;
using ::IDC_UPARROW;
using ::IDC_SIZENWSE;
using ::IDC_SIZENESW;
using ::IDC_SIZEWE;
using ::IDC_SIZENS;
using ::IDC_SIZEALL;
using ::IDC_NO;
using ::IDC_HAND;
using ::IDC_APPSTARTING;
using ::IDC_HELP;
using ::FLASHW_STOP;
using ::FLASHW_CAPTION;
using ::FLASHW_TRAY;
using ::FLASHW_ALL;
using ::FLASHW_TIMER;
using ::FLASHW_TIMERNOFG;
using ::ULW_COLORKEY;
using ::ULW_ALPHA;
using ::ULW_OPAQUE;
using ::PM_NOREMOVE;
using ::PM_REMOVE;
using ::PM_NOYIELD;
using ::MONITOR_DEFAULTTONULL;
using ::MONITOR_DEFAULTTOPRIMARY;
using ::MONITOR_DEFAULTTONEAREST;
using ::MONITORINFOF_PRIMARY;
using ::SM_CXSCREEN;
using ::SM_CYSCREEN;
using ::SM_CXDOUBLECLK;
using ::SM_CYDOUBLECLK;
using ::SM_CXDRAG;
using ::SM_CYDRAG;
using ::SM_XVIRTUALSCREEN;
using ::SM_YVIRTUALSCREEN;
using ::SM_CXVIRTUALSCREEN;
using ::SM_CYVIRTUALSCREEN;
using ::SM_CMONITORS;
using ::SPI_GETWORKAREA;
using ::GW_HWNDFIRST;
using ::GW_HWNDLAST;
using ::GW_HWNDNEXT;
using ::GW_HWNDPREV;
using ::GW_OWNER;
using ::GW_CHILD;
using ::GA_PARENT;
using ::GA_ROOT;
using ::GA_ROOTOWNER;
using ::TIME_ONESHOT;
using ::TIME_PERIODIC;
using ::TIMERR_NOERROR;
using ::TIMERR_NOCANDO;
using ::ERROR_SUCCESS;
using ::ERROR_INVALID_PARAMETER;
using ::ERROR_INVALID_WINDOW_HANDLE;
using ::ERROR_INVALID_CURSOR_HANDLE;
using ::ERROR_CLASS_ALREADY_EXISTS;
using ::ERROR_CLASS_DOES_NOT_EXIST;
using ::ERROR_CLASS_HAS_WINDOWS;
using ::ERROR_INVALID_INDEX;
using ::ERROR_NO_TIMER_RESOURCES;
using ::ERROR_WINDOW_OF_OTHER_THREAD;
using ::ERROR_INVALID_THREAD_ID;
using ::ERROR_TIMEOUT;
using ::HWND_TOP;
using ::HWND_BOTTOM;
using ::HWND_TOPMOST;
using ::HWND_NOTOPMOST;
using ::HWND_BROADCAST;
using ::GET_WHEEL_DELTA_WPARAM;
using ::GET_KEYSTATE_WPARAM;
}  // namespace plat
