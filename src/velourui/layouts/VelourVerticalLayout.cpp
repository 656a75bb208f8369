/*
 * Vertical layout: visible children are stacked top to bottom, each as tall as its layout size.
 * Each child is aligned horizontally within the column by its horizontal alignment.
 * GetWrapContentSize adds the children's heights to the incoming height and keeps the greatest
 * width. Hidden children take no space in either method.
 */
#include "velourui/VelourVerticalLayout.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"
#include "velourui/VelourUIHelper.h"

#include <algorithm>

namespace UI {

using layout_detail::Centre;
using layout_detail::Clamp32;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourVerticalLayout", &CVelourVerticalLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourVerticalLayout::CVelourVerticalLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourVerticalLayout::Create(CVelourView* parent) { return new CVelourVerticalLayout(parent); }

std::wstring CVelourVerticalLayout::GetClassNameW() const { return L"CVelourVerticalLayout"; }

void CVelourVerticalLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    int64_t y = rect.top;
    // By index: a child's SetRect may change the list under the walk.
    ViewList& children = GetAllChild();
    for (size_t i = 0; i < children.size(); ++i) {
        CVelourView* child = children[i];
        if (child->GetState() == ViewState::Hidden)
            continue;
        CSize size;
        child->GetLayoutSize(size);
        // Unlike the row, the column is not cut at the layout's edge.
        CRect cell(rect.left, Clamp32(y), rect.right, Clamp32(y + size.cy));
        switch (child->GetHorizontalAlignment()) {
        case HorizontalAlignment::Left:
            cell.right = Clamp32(int64_t{rect.left} + size.cx);
            break;
        case HorizontalAlignment::Right:
            cell.left = Clamp32(int64_t{rect.right} - size.cx);
            break;
        case HorizontalAlignment::Center:
            cell.left = Centre(rect.left, rect.right, size.cx);
            cell.right = Clamp32(int64_t{cell.left} + size.cx);
            break;
        default:
            // Only a program can set another value; the cell keeps the column's width.
            VELOUR_ASSERT(false);
            break;
        }
        child->SetRect(CVelourUIHelper::DeflateRectByMargin(child, cell));
        // The next child starts at the undeflated cell's bottom, so margins shrink a child inside
        // its cell rather than adding space between cells. Example: top 0, bottom 100 and two
        // children 60 tall give cells 0–60 and 60–120; the second cell runs past the layout.
        y = cell.bottom;
    }
}

void CVelourVerticalLayout::GetWrapContentSize(CSize& size) {
    int32_t width = size.cx;
    // The incoming size is the starting point: its cy is added to, and its cx is the least width
    // returned. The height is summed in 64 bits and clamped only at the end.
    int64_t height = size.cy;
    for (CVelourView* child : GetAllChild()) {
        if (child->GetState() == ViewState::Hidden)
            continue;
        CSize measure;
        child->GetLayoutSize(measure);
        width = std::max(width, measure.cx);
        height += measure.cy;
    }
    size.cx = width;
    size.cy = Clamp32(height);
}

}  // namespace UI
