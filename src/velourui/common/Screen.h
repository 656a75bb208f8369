// Monitor sizes until the monitor list is enumerated: one 1920 x 1080
// monitor (what the headless backend shows) unless set otherwise.
#pragma once

#include "velourui/Geometry.h"

namespace UI::detail {

// The size of the largest monitor; also taken as the primary screen's size.
CSize GetLargestMonitorSize();
void SetLargestMonitorSize(const CSize& size);

}  // namespace UI::detail
