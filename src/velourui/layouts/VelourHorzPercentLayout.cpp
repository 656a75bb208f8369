#include "velourui/VelourHorzPercentLayout.h"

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
void Register() { CVelourFactory::GetInstance()->Register("CVelourHorzPercentLayout", &CVelourHorzPercentLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourHorzPercentLayout::CVelourHorzPercentLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourHorzPercentLayout::Create(CVelourView* parent) { return new CVelourHorzPercentLayout(parent); }

std::wstring CVelourHorzPercentLayout::GetClassNameW() const { return L"CVelourHorzPercentLayout"; }

void CVelourHorzPercentLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    ViewList& children = GetAllChild();
    if (children.empty())
        return;
    // Hidden children weigh like the others.
    int64_t sum = 0;
    for (CVelourView* child : children) {
        const int32_t weight = child->GetLayoutWidth();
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
    const int64_t extent = rect.Width();
    int64_t pos = rect.left;
    // By index: a child's SetRect may change the list under the walk.
    for (size_t i = 0; i < children.size(); ++i) {
        CRect cell = rect;
        cell.left = Clamp32(pos);
        if (i + 1 < children.size())
            cell.right = Clamp32(pos + children[i]->GetLayoutWidth() * extent / sum);
        children[i]->SetRect(cell);
        pos = cell.right;
    }
}

}  // namespace UI
