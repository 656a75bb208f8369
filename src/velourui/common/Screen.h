// Screen sizes for drawing code.
#pragma once

#include "velourui/Geometry.h"

namespace UI::detail {

// The largest width and the largest height of the monitors seen in the run.
CSize GetLargestMonitorSize();
// The primary screen's size.
CSize GetPrimaryScreenSize();

}  // namespace UI::detail
