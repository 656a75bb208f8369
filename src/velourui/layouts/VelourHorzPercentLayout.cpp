/*
 * Horizontal percent layout: after storing its rectangle, it passes the children to
 * ArrangeByWeight. That splits the width in proportion to each child's layout width, used as a
 * weight, and the last child takes what remains. A zero weight leaves every child unplaced.
 */
#include "velourui/VelourHorzPercentLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourHorzPercentLayout", &CVelourHorzPercentLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourHorzPercentLayout::CVelourHorzPercentLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourHorzPercentLayout::Create(CVelourView* parent) { return new CVelourHorzPercentLayout(parent); }

std::wstring CVelourHorzPercentLayout::GetClassNameW() const { return L"CVelourHorzPercentLayout"; }

void CVelourHorzPercentLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    layout_detail::ArrangeByWeight(this, rect, true);
}

}  // namespace UI
