#include "framework/drag/EditViewDrag.h"

namespace UI::drag {

// The same view gets HandleDragFinish; different views: the source gets
// HandleDragSourceFinish, then the target HandleDragTargetFinish. Those
// calls join here with the edit view class.
void FinishEditViewDrag(CVelourView*, CVelourView*) {}

}  // namespace UI::drag
