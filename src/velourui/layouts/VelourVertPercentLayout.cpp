#include "velourui/VelourVertPercentLayout.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"

#include <algorithm>

namespace UI {

using layout_detail::Centre;
using layout_detail::Clamp32;
using layout_detail::ShrinkByMargin;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourVertPercentLayout", &CVelourVertPercentLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourVertPercentLayout::CVelourVertPercentLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourVertPercentLayout::Create(CVelourView* parent) { return new CVelourVertPercentLayout(parent); }

std::wstring CVelourVertPercentLayout::GetClassNameW() const { return L"CVelourVertPercentLayout"; }

void CVelourVertPercentLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    ViewList& children = GetAllChild();
    if (children.empty())
        return;
    // Hidden children weigh like the others.
    int64_t sum = 0;
    for (CVelourView* child : children) {
        const int32_t weight = child->GetLayoutHeight();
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
    const int64_t extent = rect.Height();
    int64_t pos = rect.top;
    // By index: a child's SetRect may change the list under the walk.
    for (size_t i = 0; i < children.size(); ++i) {
        CRect cell = rect;
        cell.top = Clamp32(pos);
        if (i + 1 < children.size())
            cell.bottom = Clamp32(pos + children[i]->GetLayoutHeight() * extent / sum);
        children[i]->SetRect(cell);
        pos = cell.bottom;
    }
}

}  // namespace UI
