// A column cut by weights: each child's LayoutHeight is its share of the
// height; the last child takes what rounding leaves over.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourVertPercentLayout : public CVelourLayout {
public:
    explicit CVelourVertPercentLayout(CVelourView* parent = nullptr);
    // Registered as "VelourVertPercentLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // A zero weight (or weights summing to zero) leaves every child where
    // it was.
    void SetRect(const CRect& rect) override;
};

}  // namespace UI
