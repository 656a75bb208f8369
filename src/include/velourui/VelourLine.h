// A horizontal or vertical line in one colour or a two-colour gradient, with a
// dash style. It takes no input.
#pragma once

#include "plat/drawstyle.h"
#include "velourui/VelourView.h"

#include <string>

namespace UI {

class CVelourLine : public CVelourView {
public:
    // Starts disabled, so hit testing passes over it.
    explicit CVelourLine(CVelourView* parent = nullptr);
    // Registered as "VelourLine".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    // Nothing: a line has only its foreground.
    void DrawBackground(HDC hdc) override;
    // Along the top edge when wider than high, else along the left edge.
    void DrawForeground(HDC hdc) override;

    void SetDashStyle(plat::DashStyle style) { m_dashStyle = style; }
    plat::DashStyle GetDashStyle() const { return m_dashStyle; }
    void SetStartColor(const std::wstring& color) { m_strStartColor = color; }
    void SetEndColor(const std::wstring& color) { m_strEndColor = color; }

protected:
    plat::DashStyle m_dashStyle = plat::DashStyle::Solid;
    std::wstring m_strStartColor;
    std::wstring m_strEndColor;
};

}  // namespace UI
