// The view's two painting layers.
#include "velourui/VelourView.h"

namespace UI {

namespace {

// Children painted by their parent: not hidden, not being dragged (the drag
// image shows them) and not floating (the dialog paints those on top).
bool PaintedInPlace(const CVelourView* child) {
    return child->GetState() != ViewState::Hidden && !child->IsDragIng() && !child->IsFloatView();
}

}  // namespace

void CVelourView::DrawBackground(HDC hdc) {
    ViewList& children = GetVisibleChild();
    for (size_t i = 0; i < children.size(); ++i) {
        if (PaintedInPlace(children[i]))
            children[i]->DrawBackground(hdc);
    }
}

void CVelourView::DrawForeground(HDC hdc) {
    ViewList& children = GetVisibleChild();
    for (size_t i = 0; i < children.size(); ++i) {
        if (PaintedInPlace(children[i]))
            children[i]->DrawForeground(hdc);
    }
}

}  // namespace UI
