// What the scroll bar asks of the scroll view it is bound to. The scroll
// view belongs to the text-editing part of the library, which does not
// exist yet: each call does nothing until it does, and its owner then
// replaces the bodies in ScrollViewSeams.cpp.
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
