// Where rich-edit content dropped on a dialog reaches its edit views.
#pragma once

namespace UI {
class CVelourView;
}

namespace UI::drag {

// source: the edit view the content was dragged from; target: the view it
// was dropped on. Both are live views of this process.
void FinishEditViewDrag(CVelourView* source, CVelourView* target);

}  // namespace UI::drag
