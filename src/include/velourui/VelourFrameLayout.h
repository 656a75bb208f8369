// A stack: every child, hidden or not, covers the whole layout.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourFrameLayout : public CVelourLayout {
public:
    explicit CVelourFrameLayout(CVelourView* parent = nullptr);
    // Registered as "VelourFrameLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void SetRect(const CRect& rect) override;
};

}  // namespace UI
