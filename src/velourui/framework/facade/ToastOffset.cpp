// Where a dialog's next toast goes: stacked in the first free row below the
// top of the dialog.
#include <set>

#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

int32_t CVelourUIHelper::GetToastOffset(CVelourDialog* dialog, const std::wstring& text) {
    std::set<int32_t> taken;
    for (CVelourFloatLayout* layout : CVelourFloatLayout::s_setFloatLayout) {
        if (layout->GetClassNameW() != L"CVelourToast" || layout->GetOwner() != dialog) continue;
        if (layout->GetText() == text) return -1;
        taken.insert(layout->GetLayoutAlignParentTop());
    }
    int32_t offset = 2;
    while (taken.count(offset) != 0) offset += 35;
    return offset;
}

}  // namespace UI
