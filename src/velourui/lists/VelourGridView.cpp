// Cells of a fixed column count.
#include "velourui/VelourGridView.h"

#include "velourui/AutoRun.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
// Maps the class name "CVelourGridView" to Create in the factory singleton.
void Register() { CVelourFactory::GetInstance()->Register("CVelourGridView", &CVelourGridView::Create); }
const CAutoRun s_register(&Register);

// Saturates a 64-bit value to the int32 range, so grid arithmetic done in 64 bits cannot wrap when
// it is stored in a rectangle.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

CVelourGridView::CVelourGridView(CVelourView* parent) : CVelourListView(parent) {}

CVelourView* CVelourGridView::Create(CVelourView* parent) { return new CVelourGridView(parent); }

std::wstring CVelourGridView::GetClassNameW() const { return L"CVelourGridView"; }

// Attributes that are absent leave the current cell size, margin and column count unchanged.
void CVelourGridView::InitAttribute(const CXMLNode& node) {
    CVelourListView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"CellSize", value)) SetCellSize(CStringHelper::StringToSize(value));
    if (node.GetAttribute(L"MarginSize", value)) SetMarginSize(CStringHelper::StringToSize(value));
    if (node.GetAttribute(L"ColumnCount", value)) SetColumnCount(CStringHelper::StringToLong(value));
}

int64_t CVelourGridView::GetCellRowCount() const {
    if (m_columnCount <= 0) return 0;
    const int64_t n = static_cast<int64_t>(m_listChild.size());
    // Ceiling division over all children, including hidden ones. Example: 7 children in 3 columns
    // gives (7+2)/3 = 3 rows.
    return (n + m_columnCount - 1) / m_columnCount;
}

// Needs m_columnCount above zero. Example: 3 columns, index 4 gives column 1 and row 1; with cell
// 100x50 and margin 10x5, the left edge is client.left+110 and the top is client.top+55.
CRect CVelourGridView::GetCellRectByIndex(int32_t index, const CRect& client, const CSize& cell) const {
    const int64_t column = index % m_columnCount;
    const int64_t row = index / m_columnCount;
    const int32_t left = Clamp32(client.left + column * (int64_t{cell.cx} + m_marginSize.cx));
    const int32_t top = Clamp32(client.top + row * (int64_t{cell.cy} + m_marginSize.cy));
    return CRect(left, top, Clamp32(int64_t{left} + cell.cx), Clamp32(int64_t{top} + cell.cy));
}

void CVelourGridView::ResetItemRect() {
    // Without columns no cell is placed (every row keeps its rectangle).
    if (m_columnCount <= 0) return;
    const CRect client = GetClientRect();
    CSize cell = m_cellSize;
    // A cell size of -1 by -1 fits the cells to the client area. Example: width 320, 3 columns,
    // margin 10 gives (320-20)/3 = 100. The row count is at least 1 here because the list is
    // non-empty.
    if (cell.cx == -1 && cell.cy == -1 && !m_listChild.empty()) {
        const int64_t rows = GetCellRowCount();
        cell.cx = Clamp32((int64_t{client.Width()} - int64_t{m_columnCount - 1} * m_marginSize.cx) / m_columnCount);
        cell.cy = Clamp32((int64_t{client.Height()} - (rows - 1) * m_marginSize.cy) / rows);
    }
    int32_t index = 0;
    // Hidden children take no index, so visible cells pack with no gaps.
    for (CVelourView* child : m_listChild) {
        if (child->GetState() == ViewState::Hidden) continue;
        const CRect r = GetCellRectByIndex(index++, client, cell);
        // List items get CVelourView's SetRect called directly, skipping any override in the item
        // class, and are then flagged with SetRectNeedReset.
        if (auto* item = dynamic_cast<CVelourListItem*>(child)) {
            item->CVelourView::SetRect(r);
            item->SetRectNeedReset();
        } else {
            child->SetRect(r);
        }
    }
}

void CVelourGridView::GetNewScrollInfo(int32_t& contentHeight, int32_t& step) {
    // With no columns the grid places nothing and does not scroll.
    if (m_columnCount <= 0) {
        contentHeight = 0;
        return;
    }
    // The pitch is one cell plus one margin. The last row has no trailing margin. Example: 3 rows,
    // cell height 50, margin 5: 3*55-5 = 160.
    const int64_t pitch = int64_t{m_cellSize.cy} + m_marginSize.cy;
    contentHeight = Clamp32(GetCellRowCount() * pitch - m_marginSize.cy);
    step = Clamp32(pitch);
}

}  // namespace UI
