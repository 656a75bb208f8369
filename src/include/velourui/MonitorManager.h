// The attached monitors with their full and work areas, and the largest
// monitor size seen during the run (the theme picture is made that large).
#pragma once

#include <cstdint>
#include <vector>

#include "plat/types.h"
#include "velourui/Geometry.h"

namespace UI {

// One monitor, in virtual-screen coordinates.
struct CMonitor {
    CRect rcMonitor;  // the whole monitor
    CRect rcWork;     // without task bars and panels
};

class CMonitorManager {
public:
    // Created on first use and filled by Refresh; kept for the whole run.
    static CMonitorManager* GetInstance();
    // Forgets the instance (tests); the next GetInstance enumerates again
    // and starts the largest size from 0.
    static void ReleaseInstance();

    // Lists the monitors again, in the order the display reports them. The
    // largest width and height are kept and only ever raised. Never leaves
    // the list empty: without monitors the primary screen stands in.
    void Refresh();

    // The union of every monitor and the point (0, 0).
    CRect GetFullScreenRect() const;
    // The monitor holding the point, mostly covered by the rectangle, or
    // holding most of the window; the first listed monitor when none does.
    CMonitor MonitorFromPoint(const CPoint& pt) const;
    CMonitor MonitorFromRect(const CRect& rect) const;
    CMonitor MonitorFromWindow(HWND hwnd) const;

    int32_t GetMaxWidth() const { return m_maxWidth; }
    int32_t GetMaxHeight() const { return m_maxHeight; }
    const std::vector<CMonitor>& GetMonitors() const { return m_monitors; }

    CMonitorManager(const CMonitorManager&) = delete;
    CMonitorManager& operator=(const CMonitorManager&) = delete;

private:
    CMonitorManager() = default;
    void Append(const CMonitor& monitor);
    CMonitor Lookup(uint32_t monitorId) const;

    std::vector<CMonitor> m_monitors;
    int32_t m_maxWidth = 0;
    int32_t m_maxHeight = 0;
};

}  // namespace UI
