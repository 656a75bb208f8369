#include "ScrollViewSeams.h"

namespace UI::scroll_view_seams {

void SetScrollPos(CVelourScrollView*, int32_t, BOOL) {}
void TryPostScrollMessage(CVelourScrollView*) {}
void RedrawView(CVelourScrollView*, BOOL) {}

}  // namespace UI::scroll_view_seams
