// A row: children side by side from the left, each as wide as its measure
// and aligned vertically by its own vertical alignment.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourHorizontalLayout : public CVelourLayout {
public:
    explicit CVelourHorizontalLayout(CVelourView* parent = nullptr);
    // Registered as "VelourHorizontalLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Hidden children take no room and keep their last rectangle.
    void SetRect(const CRect& rect) override;
    // Adds the widths of the children that are not hidden and the tallest
    // of their heights.
    void GetWrapContentSize(CSize& size) override;
};

}  // namespace UI
