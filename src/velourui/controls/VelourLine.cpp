/*
 * Draws a straight line along the top or left edge of the view's rect. The line is a gradient when
 * both a start and an end color are set, and is otherwise drawn in the view's color, with a
 * configurable dash style. The view starts in the Disabled state and paints no background.
 */
#include "velourui/VelourLine.h"

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
void RegisterLine() { CVelourFactory::GetInstance()->Register("CVelourLine", &CVelourLine::Create); }
const CAutoRun s_register(&RegisterLine);
}  // namespace

CVelourLine::CVelourLine(CVelourView* parent) : CVelourView(parent) { m_state = ViewState::Disabled; }

CVelourView* CVelourLine::Create(CVelourView* parent) { return new CVelourLine(parent); }

std::wstring CVelourLine::GetClassNameW() const { return L"CVelourLine"; }

void CVelourLine::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"DashStyle", value))
        SetDashStyle(CStringHelper::StringToDashStyle(value));
    if (node.GetAttribute(L"StartColor", value))
        SetStartColor(value);
    if (node.GetAttribute(L"EndColor", value))
        SetEndColor(value);
    CVelourView::InitAttribute(node);
}

void CVelourLine::DrawBackground(HDC) {}

void CVelourLine::DrawForeground(HDC hdc) {
    const CRect r = GetRect();
    // A rect wider than it is tall gives a horizontal line from (left, top) to (right, top); any
    // other rect, square ones included, gives a vertical line down the left edge. Example: 100×2
    // is horizontal and 2×100 is vertical.
    const bool horizontal = r.Width() > r.Height();
    const int32_t x2 = horizontal ? r.right : r.left;
    const int32_t y2 = horizontal ? r.top : r.bottom;
    // Both colors must be non-empty for a gradient; with only one set, the plain view color is
    // used.
    if (!m_strStartColor.empty() && !m_strEndColor.empty())
        CPaintHelper::DrawLine(hdc, m_strStartColor, m_strEndColor, r.left, r.top, x2, y2, m_dashStyle);
    else
        CPaintHelper::DrawLine(hdc, GetColor(), r.left, r.top, x2, y2, m_dashStyle);
}

}  // namespace UI
