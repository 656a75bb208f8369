// A panel that a slide animation host shows; subclasses hear of the end of
// each slide.
#pragma once

#include "velourui/VelourRelativeLayout.h"

#include <string>

namespace UI {

class CVelourSlideLayout : public CVelourRelativeLayout {
public:
    explicit CVelourSlideLayout(CVelourView* parent = nullptr);
    // Registered as "VelourSlideLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;

    // ---- Added: both do nothing here. ----
    // The host has slid in with this panel.
    virtual void HandleShowFinish();
    // The host has slid out after showing this panel.
    virtual void HandleCloseFinish();
};

}  // namespace UI
