/*
 * Keeps a notification-area icon for a dialog and turns its mouse and timer events into calls on
 * that dialog. The constructor adds the icon with the app name as its tip and starts a refresh
 * every second that adds it again. Update is the only place that copies the tip and sends the
 * record to the shell. HandleTrayMessage restarts a hover timer and a leave timer on each real
 * mouse move, and HandleTimer turns those timers into hover and leave calls. Flash swaps the icon
 * in and out on a 500 ms timer.
 */
#include "velourui/VelourTrayIcon.h"

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/Types.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"

#include <cwchar>

namespace UI {

namespace {

// Whether the next blink shows the icon; all icons blink together.
BOOL s_bFlashShow = TRUE;

CPoint CursorPos() {
    POINT pt;
    ::GetCursorPos(&pt);
    return CPoint(pt.x, pt.y);
}

}  // namespace

CVelourTrayIcon::CVelourTrayIcon(CVelourDialog* dialog) : m_pDialog(dialog) {
    // Zeroed so that every field not set below starts empty.
    m_notifyIconData = NOTIFYICONDATA();
    m_notifyIconData.hWnd = dialog->GetHWND();
    m_notifyIconData.uID = TRAY_ICON_ID;
    m_notifyIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_notifyIconData.uCallbackMessage = WM_VELOUR_TRAY_NOTIFY;
    Update(NIM_ADD, VelourUI::GetAppName(), dialog->GetIcon(FALSE));
    SetTimer(TRAY_TIMER_REFRESH, 1000);
}

CVelourTrayIcon::~CVelourTrayIcon() { Delete(); }

void CVelourTrayIcon::Delete() {
    KillTimer(TRAY_TIMER_REFRESH);
    // By the window, not the picture: a blink may have left the record
    // without one while the icon still stands in the tray.
    if (m_notifyIconData.hWnd) {
        ::Shell_NotifyIcon(NIM_DELETE, &m_notifyIconData);
        // Cleared after the delete, so a second Delete, such as the destructor's after an explicit
        // call, sends nothing.
        m_notifyIconData = NOTIFYICONDATA();
        m_notifyIconData.hWnd = HWND();
    }
}

void CVelourTrayIcon::Update(DWORD message, const std::wstring& tip, HICON icon) {
    m_notifyIconData.hIcon = icon;
    // The tip is cut at MAX_TIP_LENGTH characters and always ends in a zero; a longer tip keeps
    // only its first MAX_TIP_LENGTH characters.
    const size_t length = tip.size() < MAX_TIP_LENGTH ? tip.size() : MAX_TIP_LENGTH;
    std::wmemcpy(m_notifyIconData.szTip, tip.data(), length);
    m_notifyIconData.szTip[length] = L'\0';
    ::Shell_NotifyIcon(message, &m_notifyIconData);
}

void CVelourTrayIcon::Modify(const std::wstring& tip, HICON icon) { Update(NIM_MODIFY, tip, icon); }

void CVelourTrayIcon::Flash(BOOL flash) {
    m_bFlashing = flash;
    KillTimer(TRAY_TIMER_FLASH);
    if (flash) {
        SetTimer(TRAY_TIMER_FLASH, 500);
    } else if (m_pDialog != nullptr) {
        // Stopping puts the dialog's icon back, since the last blink may have left the icon empty.
        Modify(m_notifyIconData.szTip, m_pDialog->GetIcon(FALSE));
    }
}

LRESULT CVelourTrayIcon::HandleTrayMessage(WPARAM, LPARAM lParam) {
    // Returns 1 in every case, handled or not.
    if (m_pDialog == nullptr) return 1;
    switch (static_cast<UINT>(lParam)) {
    case WM_MOUSEMOVE: {
        const CPoint pt = CursorPos();
        // The enter call fires once for each stay over the icon; the leave timer resets the flag.
        if (!m_bMouseInside) {
            m_bMouseInside = TRUE;
            m_pDialog->HandleTrayMouseEnter(pt);
        }
        // Timers restart only on a real move, so repeated messages at one spot let the hover timer
        // run out.
        if (pt.x != m_lastCursorPos.x || pt.y != m_lastCursorPos.y) {
            m_lastCursorPos = pt;
            KillTimer(TRAY_TIMER_HOVER);
            SetTimer(TRAY_TIMER_HOVER, 500);
            KillTimer(TRAY_TIMER_LEAVE);
            // The leave timer keeps firing every 200 ms until a tick finds the cursor away from
            // the last reported spot.
            SetTimer(TRAY_TIMER_LEAVE, 200);
        }
        break;
    }
    case WM_LBUTTONUP:
        VelourUI::SetForegroundWindow(m_pDialog);
        break;
    case WM_RBUTTONUP:
        m_pDialog->PopupMenu(m_pDialog->GetTrayMenu(), CursorPos(), CSize(0, 0), nullptr, PopupDirection::None);
        break;
    default:
        break;
    }
    return 1;
}

void CVelourTrayIcon::HandleTimer(uint32_t id) {
    if (m_pDialog == nullptr) return;
    switch (id) {
    case TRAY_TIMER_REFRESH:
        // Fails harmlessly while the icon is there; brings it back after the
        // panel restarted.
        Update(NIM_ADD, m_notifyIconData.szTip, m_pDialog->GetIcon(FALSE));
        break;
    case TRAY_TIMER_HOVER: {
        KillTimer(TRAY_TIMER_HOVER);
        const CPoint pt = CursorPos();
        // Hover is reported only when the cursor has not moved since the last tray message,
        // meaning it stayed still for 500 ms.
        if (pt.x == m_lastCursorPos.x && pt.y == m_lastCursorPos.y) m_pDialog->HandleTrayMouseHover(pt);
        break;
    }
    case TRAY_TIMER_LEAVE: {
        const CPoint pt = CursorPos();
        // Tray messages arrive only while the cursor is on the icon, so a cursor still at the last
        // reported spot is taken as still inside, and a different spot means it left.
        if (pt.x == m_lastCursorPos.x && pt.y == m_lastCursorPos.y) break;
        KillTimer(TRAY_TIMER_HOVER);
        KillTimer(TRAY_TIMER_LEAVE);
        m_pDialog->HandleTrayMouseLeave(pt);
        m_bMouseInside = FALSE;
        break;
    }
    case TRAY_TIMER_FLASH: {
        // Alternates the dialog's icon with a null icon on each 500 ms tick.
        const HICON icon = s_bFlashShow ? m_pDialog->GetIcon(FALSE) : HICON();
        Modify(m_notifyIconData.szTip, icon);
        s_bFlashShow = !s_bFlashShow;
        break;
    }
    default:
        VELOUR_ASSERT(false);
        break;
    }
}

}  // namespace UI
