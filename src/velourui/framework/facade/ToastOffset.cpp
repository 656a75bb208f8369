// Where a dialog's next toast goes: stacked in the first free row below the
// top of the dialog.
#include <algorithm>
#include <utility>
#include <vector>

#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

int32_t CVelourUIHelper::GetToastOffset(CVelourDialog* dialog, const std::wstring& text, int32_t height) {
    constexpr int32_t kRow = 32, kGap = 3;
    // The bands the dialog's toasts cover, a one-line toast its row.
    std::vector<std::pair<int32_t, int32_t>> taken;
    for (CVelourFloatLayout* layout : CVelourFloatLayout::s_setFloatLayout) {
        if (layout->GetClassNameW() != L"CVelourToast" || layout->GetOwner() != dialog) continue;
        if (layout->GetText() == text) return -1;
        const int32_t top = layout->GetLayoutAlignParentTop();
        taken.emplace_back(top, top + std::max(layout->GetLayoutHeight(), kRow));
    }
    const int32_t needed = std::max(height, kRow);
    auto meets = [&](int32_t offset) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::pair<int32_t, int32_t>& band) {
            return offset < band.second + kGap && band.first < offset + needed + kGap;
        });
    };
    int32_t offset = 2;
    while (meets(offset)) offset += kRow + kGap;
    return offset;
}

}  // namespace UI
