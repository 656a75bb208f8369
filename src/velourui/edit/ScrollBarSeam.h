// How a scroll view reaches its scroll bars. The bar control lives with the
// other controls; these few calls are all the scroll view needs of it.
#pragma once

#include "velourui/VelourView.h"

#include <string>

namespace UI {

class CVelourScrollView;

namespace EditScrollBar {

// A bar bound to the scroll view, built from the named layout; its parent
// pointer names the view but it is in no child list. Owned by the caller.
CVelourView* Create(CVelourScrollView* view, const std::wstring& layout);
// Hands the information to the bar's slider.
void SetScrollInfo(CVelourView* bar, const ScrollInfo& info);
// The wrap-content width or height of the bar's slider (child 100001); 0
// without one.
int32_t GetWidth(CVelourView* bar);
int32_t GetHeight(CVelourView* bar);

}  // namespace EditScrollBar
}  // namespace UI
