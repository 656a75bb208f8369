// Facade members about the main window and dialogs.
#include <gtest/gtest.h>

#include "facade_support.h"
#include "plat/user.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace {

using facade_test::FacadeTest;
using facade_test::NewDialog;
using UI::VelourUI;

class CountingDialog : public UI::CVelourDialog {
public:
    void HandleVelourChange() override { ++velourChanges; }
    void HandleFontSizeChange() override { ++fontChanges; }
    int velourChanges = 0;
    int fontChanges = 0;
};

TEST_F(FacadeTest, MainHWNDIsTheMainDialogsCurrentWindow) {
    UI::CVelourDialog before;
    VelourUI::SetMainWnd(&before);
    EXPECT_EQ(VelourUI::GetMainWnd(), &before);
    EXPECT_FALSE(VelourUI::GetMainHWND());  // no window yet

    UI::CVelourDialog* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    VelourUI::SetMainWnd(dialog);
    EXPECT_EQ(VelourUI::GetMainHWND(), dialog->GetHWND());
    // Hot keys and library timers go to the same window.
    EXPECT_EQ(UI::CVelourUIHelper::GetMainHWND(), dialog->GetHWND());
    VelourUI::SetMainWnd(nullptr);
    EXPECT_FALSE(UI::CVelourUIHelper::GetMainHWND());
    ::DestroyWindow(dialog->GetHWND());
}

TEST_F(FacadeTest, IsForegroundWindow) {
    UI::CVelourDialog* first = NewDialog();
    UI::CVelourDialog* second = NewDialog();
    ASSERT_TRUE(first && second);
    first->ShowWindow(SW_SHOW);
    second->ShowWindow(SW_SHOW);

    VelourUI::SetForegroundWindow(first);
    EXPECT_TRUE(VelourUI::IsForegroundWindow(first));
    EXPECT_FALSE(VelourUI::IsForegroundWindow(second));
    VelourUI::SetForegroundWindow(second);
    EXPECT_TRUE(VelourUI::IsForegroundWindow(second));
    EXPECT_FALSE(VelourUI::IsForegroundWindow(first));

    // Minimised, it is not in front even while it is the active window.
    second->ShowWindow(SW_MINIMIZE);
    ::SetActiveWindow(second->GetHWND());
    EXPECT_FALSE(VelourUI::IsForegroundWindow(second));
    EXPECT_FALSE(VelourUI::IsForegroundWindow(nullptr));

    ::DestroyWindow(first->GetHWND());
    ::DestroyWindow(second->GetHWND());
}

TEST_F(FacadeTest, VelourAndFontChangesReachEveryWindow) {
    CountingDialog* a = NewDialog<CountingDialog>();
    CountingDialog* b = NewDialog<CountingDialog>();
    ASSERT_TRUE(a && b);
    VelourUI::ChangeVelour(L"anything");
    VelourUI::ChangeFontSize(1);
    VelourUI::ChangeFontSize(1);  // applied again although nothing changed
    for (CountingDialog* d : {a, b}) {
        EXPECT_EQ(d->velourChanges, 1);
        EXPECT_EQ(d->fontChanges, 2);
    }
    ::DestroyWindow(a->GetHWND());
    ::DestroyWindow(b->GetHWND());
}

}  // namespace
