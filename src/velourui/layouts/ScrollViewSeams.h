// What the scroll bar asks of the scroll view it is bound to. Each call
// forwards to the view, so the scroll bar's sources need not include the
// scroll view's header.
#pragma once

#include "plat/types.h"

#include <cstdint>

namespace UI {

class CVelourScrollView;

namespace scroll_view_seams {

// Clamps the position to [0, range] of the chosen information, stores it and
// hands the information back to the view's bar.
void SetScrollPos(CVelourScrollView* view, int32_t pos, BOOL vertical);
// Tells the owner dialog about a reached top or bottom, as the view does.
void TryPostScrollMessage(CVelourScrollView* view);
// The view's RedrawView.
void RedrawView(CVelourScrollView* view, BOOL update);

}  // namespace scroll_view_seams
}  // namespace UI
