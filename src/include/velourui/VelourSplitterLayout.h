// Two panes divided by a splitter bar: exactly three children, the first
// pane, the splitter and the second pane. The bar's position is its
// AlignParentLeft offset (a bar moving left and right) or its
// AlignParentBottom offset (a bar moving up and down).
#pragma once

#include "velourui/VelourRelativeLayout.h"

#include <string>

namespace UI {

class CVelourSplitterLayout : public CVelourRelativeLayout {
public:
    explicit CVelourSplitterLayout(CVelourView* parent = nullptr);
    // Registered as "VelourSplitterLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The children's own relative rules are not consulted. With other than
    // three children, or a middle child that is no splitter, nothing is
    // arranged.
    void SetRect(const CRect& rect) override;
};

}  // namespace UI
