// A column: children one below the other from the top, each as high as its
// measure and aligned horizontally by its own horizontal alignment.
#pragma once

#include "velourui/VelourLayout.h"

#include <string>

namespace UI {

class CVelourVerticalLayout : public CVelourLayout {
public:
    explicit CVelourVerticalLayout(CVelourView* parent = nullptr);
    // Registered as "VelourVerticalLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Hidden children take no room and keep their last rectangle; the column
    // may run on below the layout's bottom.
    void SetRect(const CRect& rect) override;
    // Adds the heights of the children that are not hidden and the widest of
    // their widths.
    void GetWrapContentSize(CSize& size) override;
};

}  // namespace UI
