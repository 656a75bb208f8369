/*
 * Vertical percent layout: after storing its rectangle, it passes the children to ArrangeByWeight.
 * That splits the height in proportion to each child's layout height, used as a weight, and the
 * last child takes what remains. A zero weight leaves every child unplaced.
 */
#include "velourui/VelourVertPercentLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourVertPercentLayout", &CVelourVertPercentLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourVertPercentLayout::CVelourVertPercentLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourVertPercentLayout::Create(CVelourView* parent) { return new CVelourVertPercentLayout(parent); }

std::wstring CVelourVertPercentLayout::GetClassNameW() const { return L"CVelourVertPercentLayout"; }

void CVelourVertPercentLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    layout_detail::ArrangeByWeight(this, rect, false);
}

}  // namespace UI
