/*
 * Free functions that forward to CVelourScrollView's scroll, message and redraw methods, doing
 * nothing when the view pointer is null.
 */
#include "ScrollViewSeams.h"

#include "velourui/VelourScrollView.h"

namespace UI::scroll_view_seams {

void SetScrollPos(CVelourScrollView* view, int32_t pos, BOOL vertical) {
    if (view) view->SetScrollPos(pos, vertical);
}
void TryPostScrollMessage(CVelourScrollView* view) {
    if (view) view->TryPostScrollMessage();
}
void RedrawView(CVelourScrollView* view, BOOL update) {
    if (view) view->RedrawView(update);
}

}  // namespace UI::scroll_view_seams
