#include "framework/drag/EditViewDrag.h"

#include "velourui/VelourEditView.h"

namespace UI::drag {

// The same view gets HandleDragFinish; different views: the source gets
// HandleDragSourceFinish, then the target HandleDragTargetFinish.
void FinishEditViewDrag(CVelourView* source, CVelourView* target) {
    auto* from = dynamic_cast<CVelourEditView*>(source);
    auto* to = dynamic_cast<CVelourEditView*>(target);
    if (from == nullptr || to == nullptr) return;
    if (from == to) {
        from->HandleDragFinish();
        return;
    }
    from->HandleDragSourceFinish();
    to->HandleDragTargetFinish();
}

}  // namespace UI::drag
