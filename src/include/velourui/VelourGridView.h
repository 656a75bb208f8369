// A list whose rows sit in cells of a fixed number of columns, row by row.
#pragma once

#include "velourui/VelourListView.h"

namespace UI {

class CVelourGridView : public CVelourListView {
public:
    explicit CVelourGridView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;

    // Take effect at the next layout pass.
    void SetCellSize(const CSize& size) { m_cellSize = size; }
    void SetMarginSize(const CSize& size) { m_marginSize = size; }
    void SetColumnCount(int32_t count) { m_columnCount = count; }
    CSize GetCellSize() const { return m_cellSize; }
    CSize GetMarginSize() const { return m_marginSize; }
    int32_t GetColumnCount() const { return m_columnCount; }

protected:
    void GetNewScrollInfo(int32_t& contentHeight, int32_t& step) override;
    void ResetItemRect() override;
    CRect GetCellRectByIndex(int32_t index, const CRect& client, const CSize& cell) const;
    // Cell rows for all children, hidden ones included.
    int64_t GetCellRowCount() const;

    CSize m_cellSize{-1, -1};
    CSize m_marginSize{0, 0};
    int32_t m_columnCount = 0;
};

}  // namespace UI
