// A dialog's icon in the notification area: added with the dialog's small
// icon and the application name as tip, added again every second so that it
// comes back after the panel restarts, turning the mouse notices into
// enter, hover and leave events of the dialog, and able to blink.
#pragma once

#include "plat/tray.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/TimerListener.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourDialog;

class CVelourTrayIcon : public CTimerListener {
    // Only the dialog makes its icon.
    friend class CVelourDialog;

public:
    static constexpr UINT TRAY_ICON_ID = 10000;
    static constexpr uint32_t TRAY_TIMER_REFRESH = 1001;
    static constexpr uint32_t TRAY_TIMER_HOVER = 1002;
    static constexpr uint32_t TRAY_TIMER_LEAVE = 1003;
    static constexpr uint32_t TRAY_TIMER_FLASH = 1004;
    // Longest tip, in characters.
    static constexpr size_t MAX_TIP_LENGTH = 127;

    ~CVelourTrayIcon() override;

    void HandleTimer(uint32_t id) override;

    // Changes the tip and the picture.
    void Modify(const std::wstring& tip, HICON icon);
    // TRUE blinks the icon every 500 ms; FALSE stops and shows it again.
    void Flash(BOOL flash);
    BOOL IsFlashing() const { return m_bFlashing; }
    const NOTIFYICONDATA& GetNotifyIconData() const { return m_notifyIconData; }

    // The callback message of the icon; lParam is the mouse message.
    LRESULT HandleTrayMessage(WPARAM wParam, LPARAM lParam);

    // Removes the icon from the notification area.
    void Delete();

protected:
    explicit CVelourTrayIcon(CVelourDialog* dialog);

    // Stores the tip (cut to MAX_TIP_LENGTH) and the picture and hands the
    // record to the notification area with the message (NIM_*).
    void Update(DWORD message, const std::wstring& tip, HICON icon);

    NOTIFYICONDATA m_notifyIconData;
    CVelourDialog* m_pDialog = nullptr;
    BOOL m_bFlashing = FALSE;
    BOOL m_bMouseInside = FALSE;
    CPoint m_lastCursorPos;
};

}  // namespace UI
