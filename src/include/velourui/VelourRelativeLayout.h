// A container that places each child by the child's relative rules: edges
// tied to siblings or to the parent, centring, and the measured size for
// whatever the rules leave open.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourRelativeLayout : public CVelourLayout {
public:
    explicit CVelourRelativeLayout(CVelourView* parent = nullptr);
    // Registered as "VelourRelativeLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Stores the rectangle and arranges every child, hidden ones included.
    void SetRect(const CRect& rect) override;

    // The edges the child's rules fix (left, top, right, bottom), -1 for
    // each edge they leave open.
    CRect GetRelativeRect(CVelourView* child);
};

}  // namespace UI
