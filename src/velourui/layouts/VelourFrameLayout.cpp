/*
 * Frame layout: every child, hidden or not, receives the whole rectangle the layout was given, so
 * the children lie over one another. Register adds Create to the view factory under the class
 * name, and a file-scope CAutoRun is handed Register.
 */
#include "velourui/VelourFrameLayout.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "LayoutHelpers.h"

#include <algorithm>

namespace UI {

using layout_detail::Centre;
using layout_detail::Clamp32;
using layout_detail::ShrinkByMargin;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourFrameLayout", &CVelourFrameLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourFrameLayout::CVelourFrameLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourFrameLayout::Create(CVelourView* parent) { return new CVelourFrameLayout(parent); }

std::wstring CVelourFrameLayout::GetClassNameW() const { return L"CVelourFrameLayout"; }

void CVelourFrameLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    // By index: a child's SetRect may change the list under the walk.
    ViewList& children = GetAllChild();
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->SetRect(rect);
}

}  // namespace UI
