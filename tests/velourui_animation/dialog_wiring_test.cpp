// The dialog's own paths into its animation and into the shaker: opening on
// the first size, closing from EndDialog, shaking on request. They run once
// the dialog's hooks call the animation classes; until then they are
// skipped.
#include "anim_support.h"

#include "velourui/DialogAnimation.h"
#include "velourui/ShakeHelper.h"
#include "velourui/VelourUI.h"

namespace anim_test {
namespace {

using UI::CRect;

// A modeless dialog whose root element carries an animation.
class CAnimatedDialog : public UI::CVelourDialog {
public:
    explicit CAnimatedDialog(std::wstring element) : m_element(std::move(element)) {}
    void OnInitDialog() override {
        InitAttribute(Node(m_element));
        UI::CVelourDialog::OnInitDialog();
    }

private:
    std::wstring m_element;
};

class DialogWiringTest : public AnimTest {
protected:
    void TearDown() override {
        UI::VelourUI::OpenAnimation(TRUE);
        AnimTest::TearDown();
    }
    // Creates the dialog and gives it its first size; null when the dialog
    // made no animation.
    HWND Open(int32_t width, int32_t height) {
        auto* dialog = new CAnimatedDialog(L"<Dialog Animation=\"SizeChange\"/>");
        if (!dialog->Create(HWND(), WS_POPUP)) {
            delete dialog;
            return HWND();
        }
        const HWND hwnd = dialog->GetHWND();
        if (!dialog->IsDialogAnimationPlaying()) {
            ::DestroyWindow(hwnd);
            Pump();
            return HWND();
        }
        m_opened = dialog;
        ::SetWindowPos(hwnd, HWND(), 50, 50, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        dialog->ShowWindow(SW_SHOW);
        return hwnd;
    }
    // Advances the clock in fast-timer periods while the dialog's animation
    // plays; the number of periods.
    int Play(HWND hwnd) {
        int periods = 0;
        Pump();
        while (::IsWindow(hwnd) && m_opened->IsDialogAnimationPlaying() && periods < 200) {
            plat::headless::AdvanceClock(5);
            Pump();
            ++periods;
        }
        return periods;
    }
    UI::CVelourDialog* m_opened = nullptr;
};

TEST_F(DialogWiringTest, ADialogOpensWithItsAnimationAndClosesWithTheReverse) {
    const HWND hwnd = Open(400, 300);
    ASSERT_TRUE(hwnd) << "the dialog made no animation";
    Pump();
    EXPECT_EQ(m_opened->GetBlendFunction().SourceConstantAlpha, 0);
    // The first step (22 of 400) shows the window at alpha 22 * 255 / 400.
    plat::headless::AdvanceClock(5);
    Pump();
    EXPECT_EQ(plat::headless::GetWindowAlpha(hwnd), 14);
    EXPECT_EQ(Play(hwnd), 27);
    EXPECT_EQ(plat::headless::GetWindowAlpha(hwnd), 255);
    EXPECT_TRUE(m_opened->IsInitDialogFinish());

    m_opened->EndDialog(3);
    EXPECT_TRUE(::IsWindow(hwnd));
    Play(hwnd);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(DialogWiringTest, EndDialogDuringTheOpeningOrTheClosingIsLost) {
    const HWND hwnd = Open(400, 300);
    ASSERT_TRUE(hwnd) << "the dialog made no animation";
    plat::headless::AdvanceClock(5);
    Pump();
    m_opened->EndDialog(3);  // during the opening: lost
    Play(hwnd);
    ASSERT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(plat::headless::GetWindowAlpha(hwnd), 255);
    m_opened->EndDialog(3);
    plat::headless::AdvanceClock(5);
    Pump();
    m_opened->EndDialog(4);  // during the closing: lost, the closing goes on
    Play(hwnd);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(DialogWiringTest, ALargeDialogOrTheSwitchOffClosesAtOnce) {
    const HWND large = Open(1100, 500);
    ASSERT_TRUE(large) << "the dialog made no animation";
    Play(large);
    m_opened->EndDialog(3);
    EXPECT_FALSE(::IsWindow(large));

    UI::VelourUI::OpenAnimation(FALSE);
    const HWND small = Open(400, 300);
    ASSERT_TRUE(small);
    Play(small);
    EXPECT_EQ(plat::headless::GetWindowAlpha(small), 255);  // the opening still plays
    m_opened->EndDialog(3);
    EXPECT_FALSE(::IsWindow(small));
}

TEST_F(DialogWiringTest, ADialogShakesOnRequest) {
    RECT before{};
    ::GetWindowRect(m_hwnd, &before);
    m_dialog->ShakeWindow(1);
    ASSERT_TRUE(UI::CShakeHelper::IsShaking(m_hwnd));
    MSG m;
    while (UI::CShakeHelper::IsShaking(m_hwnd) && ::GetMessage(&m, HWND(), 0, 0) > 0)
        ::DispatchMessage(&m);
    RECT after{};
    ::GetWindowRect(m_hwnd, &after);
    EXPECT_EQ(CRect(after), CRect(before));
}

}  // namespace
}  // namespace anim_test
