/*
 * Horizontal layout: visible children are placed left to right, each as wide as its layout size.
 * Each child is aligned vertically within the row by its vertical alignment. GetWrapContentSize
 * adds the children's widths to the incoming width and keeps the greatest height. Hidden children
 * take no space in either method.
 */
#include "velourui/VelourHorizontalLayout.h"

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
void Register() { CVelourFactory::GetInstance()->Register("CVelourHorizontalLayout", &CVelourHorizontalLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourHorizontalLayout::CVelourHorizontalLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourHorizontalLayout::Create(CVelourView* parent) { return new CVelourHorizontalLayout(parent); }

std::wstring CVelourHorizontalLayout::GetClassNameW() const { return L"CVelourHorizontalLayout"; }

void CVelourHorizontalLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    int64_t x = rect.left;
    // By index: a child's SetRect may change the list under the walk.
    ViewList& children = GetAllChild();
    for (size_t i = 0; i < children.size(); ++i) {
        CVelourView* child = children[i];
        if (child->GetState() == ViewState::Hidden)
            continue;
        CSize size;
        child->GetLayoutSize(size);
        // The cell starts where the previous cell ended and is cut at the layout's right edge.
        // Once the edge is reached, every later child gets a zero-width cell at rect.right.
        CRect cell(Clamp32(x), rect.top, Clamp32(std::min<int64_t>(x + size.cx, rect.right)), rect.bottom);
        switch (child->GetVerticalAlignment()) {
        case VerticalAlignment::Top:
            cell.bottom = Clamp32(int64_t{rect.top} + size.cy);
            break;
        case VerticalAlignment::Bottom:
            cell.top = Clamp32(int64_t{rect.bottom} - size.cy);
            break;
        case VerticalAlignment::Center:
            cell.top = Centre(rect.top, rect.bottom, size.cy);
            cell.bottom = Clamp32(int64_t{cell.top} + size.cy);
            break;
        default:
            // Only a program can set another value; the cell keeps the row's height.
            VELOUR_ASSERT(false);
            break;
        }
        // The margin is taken off only the child's own rectangle. The next cell starts at the
        // undeflated cell's right edge, so margins never push later children further right.
        child->SetRect(CVelourUIHelper::DeflateRectByMargin(child, cell));
        x = cell.right;
    }
}

void CVelourHorizontalLayout::GetWrapContentSize(CSize& size) {
    // The incoming size is the starting point: its cx is added to, and its cy is the least height
    // returned. The width is summed in 64 bits and clamped only at the end.
    int64_t width = size.cx;
    int32_t height = size.cy;
    for (CVelourView* child : GetAllChild()) {
        if (child->GetState() == ViewState::Hidden)
            continue;
        CSize measure;
        child->GetLayoutSize(measure);
        width += measure.cx;
        height = std::max(height, measure.cy);
    }
    size.cx = Clamp32(width);
    size.cy = height;
}

}  // namespace UI
