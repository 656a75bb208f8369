/*
 * Keeps one shared list of display monitors, each with its full and work rectangles, and answers
 * which monitor holds a point, rectangle or window. GetInstance builds the list on first use
 * through Refresh. ReleaseInstance drops it, so the next GetInstance rebuilds it. The lookups
 * query the system directly and fall back to the first stored monitor.
 */
#include "velourui/MonitorManager.h"

#include <algorithm>
#include <memory>

#include "plat/user.h"

namespace UI {

namespace {
std::unique_ptr<CMonitorManager>& Instance() {
    static std::unique_ptr<CMonitorManager> instance;
    return instance;
}

// data carries the handle vector from Refresh; returning TRUE keeps enumeration going.
BOOL CollectMonitor(HMONITOR monitor, const RECT*, LPARAM data) {
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    return TRUE;
}
}  // namespace

CMonitorManager* CMonitorManager::GetInstance() {
    auto& instance = Instance();
    if (!instance) {
        instance.reset(new CMonitorManager());
        instance->Refresh();
    }
    return instance.get();
}

void CMonitorManager::ReleaseInstance() { Instance().reset(); }

// Also keeps the largest width and height seen, e.g. widths 1920 then 2560 leave m_maxWidth at
// 2560.
void CMonitorManager::Append(const CMonitor& monitor) {
    m_maxWidth = std::max(m_maxWidth, monitor.rcMonitor.Width());
    m_maxHeight = std::max(m_maxHeight, monitor.rcMonitor.Height());
    m_monitors.push_back(monitor);
}

void CMonitorManager::Refresh() {
    m_monitors.clear();
    // The desktop lists only monitors that show part of it; mirrored outputs
    // are one monitor there, so nothing has to be skipped.
    std::vector<HMONITOR> handles;
    ::EnumDisplayMonitors(&CollectMonitor, reinterpret_cast<LPARAM>(&handles));
    for (HMONITOR handle : handles) {
        MONITORINFO info;
        if (!::GetMonitorInfo(handle, &info)) continue;
        Append(CMonitor{CRect(info.rcMonitor), CRect(info.rcWork)});
    }
    // With nothing collected, a primary monitor is built from the screen size, and its work area
    // falls back to the whole screen if that query fails.
    if (m_monitors.empty()) {
        CMonitor primary;
        primary.rcMonitor = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
        RECT work{};
        if (!::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) work = primary.rcMonitor;
        primary.rcWork = CRect(work);
        Append(primary);
    }
}

CRect CMonitorManager::GetFullScreenRect() const {
    CRect all;
    for (const CMonitor& m : m_monitors) {
        all.left = std::min(all.left, m.rcMonitor.left);
        all.top = std::min(all.top, m.rcMonitor.top);
        all.right = std::max(all.right, m.rcMonitor.right);
        all.bottom = std::max(all.bottom, m.rcMonitor.bottom);
    }
    return all;
}

// An id of 0, or one the system rejects, gives the first stored monitor, or an empty CMonitor when
// none is stored.
CMonitor CMonitorManager::Lookup(uint32_t monitorId) const {
    MONITORINFO info;
    if (monitorId != 0 && ::GetMonitorInfo(HMONITOR(monitorId), &info))
        return CMonitor{CRect(info.rcMonitor), CRect(info.rcWork)};
    return m_monitors.empty() ? CMonitor{} : m_monitors.front();
}

CMonitor CMonitorManager::MonitorFromPoint(const CPoint& pt) const {
    // MONITOR_DEFAULTTONULL turns a point off every monitor into a null handle, so Lookup falls
    // back; the rect and window forms below work the same way.
    return Lookup(::MonitorFromPoint(pt, MONITOR_DEFAULTTONULL).id);
}

CMonitor CMonitorManager::MonitorFromRect(const CRect& rect) const {
    return Lookup(::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL).id);
}

CMonitor CMonitorManager::MonitorFromWindow(HWND hwnd) const {
    return Lookup(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL).id);
}

}  // namespace UI
