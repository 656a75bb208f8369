#include "LayoutHelpers.h"

#include "plat/debug.h"
#include "velourui/VelourView.h"

namespace UI::layout_detail {

void ArrangeByWeight(CVelourView* layout, const CRect& rect, bool horizontal) {
    CVelourView::ViewList& children = layout->GetAllChild();
    if (children.empty())
        return;
    auto weightOf = [horizontal](CVelourView* child) {
        return horizontal ? child->GetLayoutWidth() : child->GetLayoutHeight();
    };
    int64_t sum = 0;
    for (CVelourView* child : children) {
        const int32_t weight = weightOf(child);
        if (weight == 0) {
            // A layout-file error: leave every child where it is.
            VELOUR_ASSERT(false);
            return;
        }
        sum += weight;
    }
    // Negative weights may cancel the positive ones; there is nothing to
    // divide by then.
    if (sum == 0)
        return;
    const int64_t extent = horizontal ? rect.Width() : rect.Height();
    int64_t pos = horizontal ? rect.left : rect.top;
    // By index: a child's SetRect may change the list under the walk.
    for (size_t i = 0; i < children.size(); ++i) {
        CRect cell = rect;
        int32_t& low = horizontal ? cell.left : cell.top;
        int32_t& high = horizontal ? cell.right : cell.bottom;
        low = Clamp32(pos);
        if (i + 1 < children.size())
            high = Clamp32(pos + weightOf(children[i]) * extent / sum);
        children[i]->SetRect(cell);
        pos = high;
    }
}

}  // namespace UI::layout_detail
