#include "common/Screen.h"

#include <algorithm>

#include "plat/messages.h"
#include "plat/user.h"

namespace UI::detail {

namespace {
BOOL Collect(HMONITOR monitor, const RECT*, LPARAM data) {
    MONITORINFO info;
    if (GetMonitorInfo(monitor, &info)) {
        CSize* largest = reinterpret_cast<CSize*>(data);
        largest->cx = std::max<LONG>(largest->cx, info.rcMonitor.right - info.rcMonitor.left);
        largest->cy = std::max<LONG>(largest->cy, info.rcMonitor.bottom - info.rcMonitor.top);
    }
    return TRUE;
}
}  // namespace

CSize GetLargestMonitorSize() {
    CSize largest;
    EnumDisplayMonitors(&Collect, reinterpret_cast<LPARAM>(&largest));
    if (largest.cx <= 0 || largest.cy <= 0) largest = GetPrimaryScreenSize();
    return largest;
}

CSize GetPrimaryScreenSize() {
    return CSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

}  // namespace UI::detail
