// The scroll view's bars are scroll bar controls bound to the view: they are
// not in its child list, the view places, draws and hit-tests them itself.
#include "ScrollBarSeam.h"

#include "velourui/VelourScrollBar.h"
#include "velourui/VelourScrollView.h"

namespace UI::EditScrollBar {

CVelourView* Create(CVelourScrollView* view, const std::wstring& layout) {
    auto* bar = new CVelourScrollBar(nullptr);
    bar->SetParent(view);
    bar->SetLayout(layout);
    bar->SetScrollView(view);
    return bar;
}

void SetScrollInfo(CVelourView* bar, const ScrollInfo& info) {
    if (auto* b = dynamic_cast<CVelourScrollBar*>(bar)) b->SetScrollInfo(info);
}

int32_t GetWidth(CVelourView* bar) {
    auto* b = dynamic_cast<CVelourScrollBar*>(bar);
    return b ? b->GetScrollBarWidth() : 0;
}

int32_t GetHeight(CVelourView* bar) {
    auto* b = dynamic_cast<CVelourScrollBar*>(bar);
    return b ? b->GetScrollBarHeight() : 0;
}

}  // namespace UI::EditScrollBar
