// A row cut by weights: each child's LayoutWidth is its share of the width;
// the last child takes what rounding leaves over.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourHorzPercentLayout : public CVelourLayout {
public:
    explicit CVelourHorzPercentLayout(CVelourView* parent = nullptr);
    // Registered as "VelourHorzPercentLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // A zero weight (or weights summing to zero) leaves every child where
    // it was.
    void SetRect(const CRect& rect) override;
};

}  // namespace UI
