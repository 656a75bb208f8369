/*
 * Grid layout: the children fill equal cells row by row, left to right. The ColumnCount attribute
 * sets the number of columns. SetRect cuts the client area into cells. The last column and the
 * last row also take the remainder of the integer division, so the cells together cover the whole
 * area. Hidden children still take a cell.
 */
#include "velourui/VelourGridLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"
#include "LayoutHelpers.h"

namespace UI {

using layout_detail::Clamp32;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourGridLayout", &CVelourGridLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourGridLayout::CVelourGridLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourGridLayout::Create(CVelourView* parent) { return new CVelourGridLayout(parent); }

std::wstring CVelourGridLayout::GetClassNameW() const { return L"CVelourGridLayout"; }

void CVelourGridLayout::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // ColumnCount is read before the base attributes. A value of zero or less makes SetRect return
    // after storing the rectangle, so the children keep their old rectangles.
    if (node.GetAttribute(L"ColumnCount", value))
        SetColumnCount(CStringHelper::StringToLong(value));
    CVelourLayout::InitAttribute(node);
}

void CVelourGridLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    ViewList& children = GetAllChild();
    // Without columns there are no cells to cut.
    if (children.empty() || m_nColumnCount <= 0)
        return;
    const int64_t columns = m_nColumnCount;
    // The row count rounds up: 7 children in 3 columns give (7 + 3 - 1) / 3 = 3 rows, and the last
    // row holds one child.
    const int64_t rows = (static_cast<int64_t>(children.size()) + columns - 1) / columns;
    const CRect area = GetClientRect();
    const int64_t cellWidth = area.Width() / columns;
    const int64_t cellHeight = area.Height() / rows;
    // By index: a child's SetRect may change the list under the walk.
    for (size_t i = 0; i < children.size(); ++i) {
        const int64_t row = static_cast<int64_t>(i) / columns;
        const int64_t column = static_cast<int64_t>(i) % columns;
        CRect cell;
        cell.left = Clamp32(area.left + column * cellWidth);
        cell.top = Clamp32(area.top + row * cellHeight);
        // With a client width of 100 and 3 columns, each cell is 33 wide. The third column runs
        // from left + 66 to the right edge, so it is 34 wide.
        cell.right = column == columns - 1 ? area.right : Clamp32(cell.left + cellWidth);
        cell.bottom = row == rows - 1 ? area.bottom : Clamp32(cell.top + cellHeight);
        children[i]->SetRect(cell);
    }
}

}  // namespace UI
