/*
 * Gives drawing code screen sizes as CSize: the monitor manager's largest width and height, and
 * the primary screen's size from system metrics.
 */
#include "common/Screen.h"

#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/MonitorManager.h"

namespace UI::detail {

CSize GetLargestMonitorSize() {
    const CMonitorManager* monitors = CMonitorManager::GetInstance();
    return CSize(monitors->GetMaxWidth(), monitors->GetMaxHeight());
}

CSize GetPrimaryScreenSize() { return CSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)); }

}  // namespace UI::detail
