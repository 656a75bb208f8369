// Equal cells, row by row, one child a cell; the last column and the last
// row take what rounding leaves over.
#pragma once

#include "velourui/VelourLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CXMLNode;

class CVelourGridLayout : public CVelourLayout {
public:
    explicit CVelourGridLayout(CVelourView* parent = nullptr);
    // Registered as "VelourGridLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "ColumnCount", then the view's attributes.
    void InitAttribute(const CXMLNode& node) override;
    // Hidden children keep their cells. Without a positive column count
    // nothing is arranged.
    void SetRect(const CRect& rect) override;

    void SetColumnCount(int32_t count) { m_nColumnCount = count; }
    int32_t GetColumnCount() const { return m_nColumnCount; }

protected:
    int32_t m_nColumnCount = 0;
};

}  // namespace UI
