// Dialog animations: the opening and closing steps with the layered
// window's constant alpha, the frame drawn at the current size, the end of
// each motion and the global switch for closings.
#include "anim_support.h"

#include "velourui/DialogAnimation.h"
#include "velourui/VelourUI.h"

namespace anim_test {
namespace {

using UI::CDialogAnimation;
using UI::CRect;

// Exposes the position so a frame can be drawn at any size.
template <class Base>
class CProbe : public Base {
public:
    using Base::Base;
    // Writes the protected position directly, so a frame can be measured and drawn at any position
    // without running timers.
    void SetPosition(int32_t position) { this->m_nPosition = position; }
};

class DialogAnimationTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        // A 400 x 300 dialog.
        m_dialog->SetRect(CRect(0, 0, 400, 300));
        // Discards any finish messages already queued during SetUp, so later counts see only those
        // the animation posts.
        Take(UI::WM_VELOUR_INIT_DIALOG_FINISH);
    }
    void TearDown() override {
        // The open-animation switch is global, and tests that turn it off would otherwise leak
        // that state into later tests.
        UI::VelourUI::OpenAnimation(TRUE);
        AnimTest::TearDown();
    }
    // Reads the dialog's layered-window constant alpha; 0 is invisible and 255 opaque.
    BYTE Alpha() { return m_dialog->GetBlendFunction().SourceConstantAlpha; }
};

TEST_F(DialogAnimationTest, TheAnimationValueChoosesTheKind) {
    const struct {
        const wchar_t* name;
        int32_t total;
    } cases[] = {{L"SizeChange", 400}, {L"LeftRightExpand", 400}, {L"TopBottomExpand", 300}};
    for (const auto& c : cases) {
        // Preset to a non-zero value, so the later expectation of 0 shows that creating the
        // animation resets it.
        m_dialog->GetBlendFunction().SourceConstantAlpha = 200;
        std::unique_ptr<CDialogAnimation> animation(UI::CreateDialogAnimation(m_dialog, c.name));
        ASSERT_NE(animation, nullptr) << c.name;
        EXPECT_EQ(animation->GetTotal(), c.total) << c.name;
        // Invisible until the opening plays; playing and waiting for the
        // first size from the start.
        EXPECT_EQ(Alpha(), 0);
        EXPECT_EQ(animation->GetPosition(), 32);
        EXPECT_TRUE(animation->IsPlaying());
        EXPECT_FALSE(animation->IsStartedAndPlaying());
        // Only the first call returns true, and only after it does the animation count as started.
        EXPECT_TRUE(animation->TakeFirstSize());
        EXPECT_FALSE(animation->TakeFirstSize());
        EXPECT_TRUE(animation->IsStartedAndPlaying());
    }
    // Unknown and empty names create nothing.
    EXPECT_EQ(UI::CreateDialogAnimation(m_dialog, L"Zoom"), nullptr);
    EXPECT_EQ(UI::CreateDialogAnimation(m_dialog, L""), nullptr);
}

TEST_F(DialogAnimationTest, AttributesAreReadOnlyWhenPresent) {
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.InitAttribute(Node(L"<Dialog Elapse=\"12\"/>"));
    EXPECT_EQ(animation.GetElapse(), 12);
    EXPECT_EQ(animation.GetFixedPoint(), UI::CPoint(-1, -1));
    animation.InitAttribute(Node(L"<Dialog FixedPoint=\"30,40\"/>"));
    // A second node without Elapse keeps the earlier value; FixedPoint stays at (-1, -1) until
    // given.
    EXPECT_EQ(animation.GetElapse(), 12);
    EXPECT_EQ(animation.GetFixedPoint(), UI::CPoint(30, 40));
}

TEST_F(DialogAnimationTest, TheOpeningFadesInAndPostsItsEnd) {
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.TakeFirstSize();
    animation.Show();
    const std::vector<int32_t>& steps = animation.GetSteps();
    ASSERT_EQ(steps.size(), 28u);
    // The 28 opening steps climb from 22 to exactly 400.
    EXPECT_EQ(std::vector<int32_t>(steps.begin(), steps.begin() + 4), (std::vector<int32_t>{22, 49, 75, 100}));
    EXPECT_EQ(std::vector<int32_t>(steps.end() - 3, steps.end()), (std::vector<int32_t>{397, 399, 400}));
    std::vector<int> alphas;
    for (int i = 0; i < 3; ++i) {
        animation.HandleTimer(0);
        alphas.push_back(Alpha());
    }
    // Each alpha is step * 255 / 400 truncated: 22 gives 14, 49 gives 31, 75 gives 47.
    EXPECT_EQ(alphas, (std::vector<int>{14, 31, 47}));
    // No finish message is posted while the opening is still in progress.
    EXPECT_TRUE(Take(UI::WM_VELOUR_INIT_DIALOG_FINISH).empty());
    while (animation.IsPlaying())
        animation.HandleTimer(0);
    EXPECT_EQ(animation.GetPosition(), 400);
    EXPECT_EQ(Alpha(), 255);
    // Exactly one finish message follows the last step, and the opening does not end the dialog.
    EXPECT_EQ(Take(UI::WM_VELOUR_INIT_DIALOG_FINISH).size(), 1u);
    EXPECT_EQ(m_dialog->ends, 0);
    animation.HandleTimer(0);  // past the schedule: nothing
    EXPECT_EQ(Take(UI::WM_VELOUR_INIT_DIALOG_FINISH).size(), 0u);
}

TEST_F(DialogAnimationTest, TheClosingFadesOutAndEndsTheDialog) {
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.TakeFirstSize();
    animation.Show();
    while (animation.IsPlaying())
        animation.HandleTimer(0);
    animation.Hide();
    EXPECT_TRUE(animation.IsStartedAndPlaying());
    const std::vector<int32_t>& steps = animation.GetSteps();
    // The closing steps are the opening steps in reverse without 400, ending at 0, so it also
    // takes 28 steps.
    EXPECT_EQ(std::vector<int32_t>(steps.begin(), steps.begin() + 3), (std::vector<int32_t>{399, 397, 394}));
    EXPECT_EQ(std::vector<int32_t>(steps.end() - 3, steps.end()), (std::vector<int32_t>{49, 22, 0}));
    animation.HandleTimer(0);
    // 399 * 255 / 400 = 254.
    EXPECT_EQ(Alpha(), 399 * 255 / 400);
    int ticks = 1;
    while (animation.IsPlaying()) {
        EXPECT_EQ(m_dialog->ends, 0);
        animation.HandleTimer(0);
        ++ticks;
    }
    // The tick before the loop is counted, so 28 ticks match 28 steps; HandleEndDialog runs only
    // after the last one.
    EXPECT_EQ(ticks, 28);
    EXPECT_EQ(m_dialog->ends, 1);
}

TEST_F(DialogAnimationTest, TheFastTimerOfTheMainWindowDrivesTheOpening) {
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.TakeFirstSize();
    animation.Show();
    int advances = 0;
    while (animation.IsPlaying() && advances < 100) {
        // Each 5 ms advance lets Pump dispatch one timer tick; the cap of 100 stops the loop if
        // the animation never ends.
        plat::headless::AdvanceClock(5);
        ++advances;
        Pump();
    }
    // One step per period, so 28 periods cover the 28 steps.
    EXPECT_EQ(advances, 28);
    EXPECT_EQ(Alpha(), 255);
}

TEST_F(DialogAnimationTest, WithoutAMainWindowEachMotionEndsAtOnce) {
    // With no main window, Show and Hide jump straight to their ends: full alpha and one finish
    // message, then one ended dialog.
    UI::VelourUI::SetMainWnd(nullptr);
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.TakeFirstSize();
    animation.Show();
    EXPECT_FALSE(animation.IsPlaying());
    EXPECT_EQ(Alpha(), 255);
    EXPECT_EQ(Take(UI::WM_VELOUR_INIT_DIALOG_FINISH).size(), 1u);
    animation.Hide();
    EXPECT_FALSE(animation.IsPlaying());
    EXPECT_EQ(m_dialog->ends, 1);
}

TEST_F(DialogAnimationTest, AFrameDrawsTheImageAtTheCurrentSizeAroundTheFixedPoint) {
    CMemory source(400, 300);
    source.Fill(kRed);
    const struct {
        const char* what;
        int kind;  // 0 size change, 1 left-right, 2 top-bottom
        UI::CPoint fixed;
        int32_t position;
        CRect drawn;
    } cases[] = {
        {"centred", 0, {-1, -1}, 200, CRect(100, 75, 300, 225)},
        {"top-left anchor", 0, {0, 0}, 200, CRect(0, 0, 200, 150)},
        {"bottom-right anchor", 0, {400, 300}, 100, CRect(300, 225, 400, 300)},
        {"left-right", 1, {-1, -1}, 100, CRect(150, 0, 250, 300)},
        {"top-bottom", 2, {-1, -1}, 150, CRect(0, 75, 400, 225)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CDialogAnimation> animation;
        if (c.kind == 0) {
            auto* probe = new CProbe<UI::CDialogSizeChangeAnimation>(m_dialog);
            probe->SetPosition(c.position);
            animation.reset(probe);
        } else if (c.kind == 1) {
            auto* probe = new CProbe<UI::CDialogLeftRightExpandAnimation>(m_dialog);
            probe->SetPosition(c.position);
            animation.reset(probe);
        } else {
            auto* probe = new CProbe<UI::CDialogTopBottomExpandAnimation>(m_dialog);
            probe->SetPosition(c.position);
            animation.reset(probe);
        }
        // (-1, -1) is left to the default instead of being written as an attribute.
        if (c.fixed != UI::CPoint(-1, -1))
            animation->InitAttribute(
                Node(L"<Dialog FixedPoint=\"" + std::to_wstring(c.fixed.x) + L"," + std::to_wstring(c.fixed.y) + L"\"/>"));
        EXPECT_EQ(animation->GetCurrentWidth(), c.drawn.Width());
        EXPECT_EQ(animation->GetCurrentHeight(), c.drawn.Height());
        CMemory target(400, 300);
        ::SetStretchBltMode(target.dc, COLORONCOLOR);
        animation->Draw(target.dc, source.dc);
        // Both inner corners must be red, and the pixels just left of and just below the frame
        // must stay clear.
        EXPECT_EQ(target.Pixel(c.drawn.left, c.drawn.top), kRed);
        EXPECT_EQ(target.Pixel(c.drawn.right - 1, c.drawn.bottom - 1), kRed);
        if (c.drawn.left > 0) {
            EXPECT_EQ(target.Pixel(c.drawn.left - 1, c.drawn.top), kClear);
        }
        if (c.drawn.bottom < 300) {
            EXPECT_EQ(target.Pixel(c.drawn.left, c.drawn.bottom), kClear);
        }
        // While playing, the blur region is the frame's client area.
        EXPECT_EQ(animation->GetAreoRect(), animation->GetFrameRect());
    }
}

TEST_F(DialogAnimationTest, TheBlurRegionIsTheClientRectangleOnceTheMotionEnds) {
    UI::CDialogSizeChangeAnimation animation(m_dialog);
    animation.TakeFirstSize();
    animation.Show();
    while (animation.IsPlaying())
        animation.HandleTimer(0);
    // Once the motion ends, the blur region switches to the dialog's client rectangle.
    EXPECT_EQ(animation.GetAreoRect(), m_dialog->GetClientRect());
}

TEST_F(DialogAnimationTest, TheClosingSwitchIsTheFacadesSwitch) {
    // The facade and the animation class share one switch, and either can set it.
    EXPECT_TRUE(CDialogAnimation::IsAnimationOpen());
    UI::VelourUI::OpenAnimation(FALSE);
    EXPECT_FALSE(CDialogAnimation::IsAnimationOpen());
    CDialogAnimation::SetAnimationOpen(TRUE);
    EXPECT_TRUE(UI::VelourUI::IsAnimationOpen());
}

}  // namespace
}  // namespace anim_test
