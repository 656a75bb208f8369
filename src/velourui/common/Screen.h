// Monitor sizes read from the windowing layer's monitor list.
#pragma once

#include "velourui/Geometry.h"

namespace UI::detail {

// The largest width and the largest height among the attached monitors.
CSize GetLargestMonitorSize();
// The primary screen's size.
CSize GetPrimaryScreenSize();

}  // namespace UI::detail
