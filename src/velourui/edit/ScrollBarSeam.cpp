// Scroll bars of the scroll view, as plain views built from their layout:
// they are placed, drawn and hit-tested, and measure themselves by their
// slider. Driving the thumb belongs to the scroll bar control.
#include "ScrollBarSeam.h"

#include "velourui/VelourScrollView.h"

namespace UI::EditScrollBar {

namespace {

constexpr int32_t kSliderId = 100001;

CSize SliderSize(CVelourView* bar) {
    CSize size;
    if (bar == nullptr) return size;
    if (CVelourView* slider = bar->GetChildById(kSliderId)) slider->GetWrapContentSize(size);
    return size;
}

}  // namespace

CVelourView* Create(CVelourScrollView* view, const std::wstring& layout) {
    CVelourView* bar = new CVelourView(nullptr);
    bar->SetParent(view);
    bar->SetLayout(layout);
    return bar;
}

void SetScrollInfo(CVelourView*, const ScrollInfo&) {}

int32_t GetWidth(CVelourView* bar) { return SliderSize(bar).cx; }

int32_t GetHeight(CVelourView* bar) { return SliderSize(bar).cy; }

}  // namespace UI::EditScrollBar
