// The base of every container view: draws the container's background image
// or colour behind its children and its image or colour and border over them.
#pragma once

#include "velourui/VelourView.h"

#include <string>

namespace UI {

class CVelourLayout : public CVelourView {
public:
    explicit CVelourLayout(CVelourView* parent = nullptr);
    // Registered as "VelourLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawBackground(HDC hdc) override;
    void DrawForeground(HDC hdc) override;

protected:
    // One image-or-colour layer: an image hides the colour of its layer; a
    // background colour's alpha is scaled by the velour's white-background
    // alpha.
    void DrawViewImageAndColor(HDC hdc, const CRect& rect, const std::wstring& image, const std::wstring& color,
                               BOOL background);
};

}  // namespace UI
