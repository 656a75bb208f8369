#include "velourui/VelourSplitterLayout.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourSplitter.h"
#include "LayoutHelpers.h"

namespace UI {

using layout_detail::Clamp32;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourSplitterLayout", &CVelourSplitterLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourSplitterLayout::CVelourSplitterLayout(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourSplitterLayout::Create(CVelourView* parent) { return new CVelourSplitterLayout(parent); }

std::wstring CVelourSplitterLayout::GetClassNameW() const { return L"CVelourSplitterLayout"; }

void CVelourSplitterLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    ViewList& children = GetAllChild();
    if (children.size() != 3) {
        // A layout-file error: the panes stay where they were.
        VELOUR_ASSERT(false);
        return;
    }
    CVelourView* first = children[0];
    CVelourView* second = children[2];
    auto* splitter = dynamic_cast<CVelourSplitter*>(children[1]);
    if (!splitter) {
        VELOUR_ASSERT(false);
        return;
    }
    if (splitter->IsHorzSplitter()) {
        const int64_t pos = splitter->GetLayoutAlignParentLeft();
        const int64_t thickness = splitter->GetLayoutWidth();
        CRect firstRect = rect;
        firstRect.right = Clamp32(rect.left + pos);
        CRect secondRect = rect;
        secondRect.left = Clamp32(firstRect.right + thickness);
        CRect bar = rect;
        bar.left = firstRect.right;
        bar.right = secondRect.left;
        first->SetRect(firstRect);
        second->SetRect(secondRect);
        splitter->SetRect(bar);
    } else {
        const int64_t pos = splitter->GetLayoutAlignParentBottom();
        const int64_t thickness = splitter->GetLayoutHeight();
        CRect secondRect = rect;
        secondRect.top = Clamp32(rect.bottom - pos);
        CRect firstRect = rect;
        firstRect.bottom = Clamp32(secondRect.top - thickness);
        CRect bar = rect;
        bar.top = firstRect.bottom;
        bar.bottom = secondRect.top;
        second->SetRect(secondRect);
        first->SetRect(firstRect);
        splitter->SetRect(bar);
    }
}

}  // namespace UI
