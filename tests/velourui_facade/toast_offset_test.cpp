// Placement of stacked toasts.
#include <gtest/gtest.h>

#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

namespace {

using UI::CVelourUIHelper;

class FakeToast : public UI::CVelourFloatLayout {
public:
    FakeToast(UI::CVelourView* parent, const std::wstring& text, int32_t top) : CVelourFloatLayout(parent) {
        SetText(text);
        SetLayoutAlignParentTop(top);
    }
    std::wstring GetClassNameW() const override { return L"CVelourToast"; }
};

TEST(ToastOffset, FirstFreeRowOrNoneForTheSameText) {
    UI::CVelourView root;
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"a"), 2);
    new FakeToast(&root, L"a", 2);
    auto* third = new FakeToast(&root, L"c", 72);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"b"), 37);
    new FakeToast(&root, L"b", 37);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"d"), 107);
    // The same message is on screen already, whatever the rows.
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"c"), -1);
    root.DeleteChild(third);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"c"), 72);
    // Other float layouts take no rows.
    auto* plain = new UI::CVelourFloatLayout(&root);
    plain->SetLayoutAlignParentTop(72);
    plain->SetText(L"e");
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"e"), 72);
}

// A folded toast covers the rows beneath its top: a new one goes below it,
// and one as tall needs as many free rows.
TEST(ToastOffset, AFoldedToastTakesTheRowsItCovers) {
    UI::CVelourView root;
    auto* tall = new FakeToast(&root, L"long", 2);
    tall->SetLayoutHeight(90);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"short"), 107);
    new FakeToast(&root, L"later", 177);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"short"), 107);
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(nullptr, L"another long", 80), 212);
}

}  // namespace
