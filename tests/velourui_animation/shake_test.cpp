// Window shake: 13 relative moves per pass on a 30 ms library timer, one
// shaker per window.
#include "anim_support.h"

#include "velourui/ShakeHelper.h"
#include "velourui/VelourUI.h"

namespace anim_test {
namespace {

using UI::CRect;
using UI::CShakeHelper;

class ShakeTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        WNDCLASSEX cls;
        cls.lpfnWndProc = &::DefWindowProc;
        cls.lpszClassName = L"AnimShakeTarget";
        ::RegisterClassEx(&cls);
        m_target = ::CreateWindowEx(0, L"AnimShakeTarget", L"", WS_POPUP, 300, 200, 120, 80, HWND());
        ASSERT_TRUE(m_target);
    }
    void TearDown() override {
        // Let a shake that a test left running end on its own.
        for (int i = 0; i < 200 && CShakeHelper::IsShaking(m_target); ++i)
            NextTick();
        if (::IsWindow(m_target))
            ::DestroyWindow(m_target);
        AnimTest::TearDown();
    }
    CRect Where() const {
        RECT r{};
        ::GetWindowRect(m_target, &r);
        return CRect(r);
    }
    // Dispatches messages up to and including the next timer tick; the
    // clock moves on by itself while only timers are pending.
    void NextTick() {
        MSG m;
        while (::GetMessage(&m, HWND(), 0, 0) > 0) {
            ::DispatchMessage(&m);
            if (m.message == WM_TIMER)
                return;
        }
    }
    // Ticks until the window stops shaking; the number of ticks.
    int RunToEnd() {
        int ticks = 0;
        while (CShakeHelper::IsShaking(m_target) && ticks < 500) {
            NextTick();
            ++ticks;
        }
        return ticks;
    }
    HWND m_target;
};

TEST_F(ShakeTest, OnePassFollowsThePatternAndEndsWhereItStarted) {
    const CRect start = Where();
    const uint64_t begin = plat::headless::GetClock();
    CShakeHelper::Shake(m_target, 1);
    ASSERT_TRUE(CShakeHelper::IsShaking(m_target));
    // Offsets from the start after each move.
    const int expected[13][2] = {{-4, -3}, {-1, 3}, {2, -1}, {0, -3}, {3, 2},  {-2, -3}, {1, 3},
                                 {4, -3},  {5, 0},  {-1, 1}, {2, -3}, {-4, 3}, {0, 0}};
    for (const auto& offset : expected) {
        ASSERT_TRUE(CShakeHelper::IsShaking(m_target));
        NextTick();
        CRect want = start;
        want.OffsetRect(offset[0], offset[1]);
        EXPECT_EQ(Where(), want);
    }
    EXPECT_FALSE(CShakeHelper::IsShaking(m_target));
    EXPECT_EQ(plat::headless::GetClock() - begin, 13u * 30u);
}

TEST_F(ShakeTest, PassCountsAreHonouredAndABadCountPlaysOnePass) {
    const struct {
        int cycles;
        int moves;
    } cases[] = {{1, 13}, {3, 39}, {0, 13}, {-5, 13}};
    for (const auto& c : cases) {
        const CRect start = Where();
        CShakeHelper::Shake(m_target, c.cycles);
        EXPECT_EQ(RunToEnd(), c.moves) << c.cycles;
        EXPECT_EQ(Where(), start) << c.cycles;
    }
}

TEST_F(ShakeTest, ASecondShakeOfAShakingWindowChangesNothingButOneAfterTheEndStarts) {
    CShakeHelper::Shake(m_target, 1);
    NextTick();
    CShakeHelper::Shake(m_target, 4);  // neither restarted nor lengthened
    EXPECT_EQ(RunToEnd(), 12);
    CShakeHelper::Shake(m_target, 1);
    EXPECT_TRUE(CShakeHelper::IsShaking(m_target));
    EXPECT_EQ(RunToEnd(), 13);
}

TEST_F(ShakeTest, AWindowDraggedDuringTheShakeJumpsBackToItsPath) {
    const CRect start = Where();
    CShakeHelper::Shake(m_target, 1);
    NextTick();
    NextTick();
    ::MoveWindow(m_target, 700, 500, start.Width(), start.Height(), TRUE);
    NextTick();  // the third move: (2, -1) from the start
    CRect want = start;
    want.OffsetRect(2, -1);
    EXPECT_EQ(Where(), want);
}

TEST_F(ShakeTest, AWindowDestroyedDuringItsShakeStillEndsTheShaker) {
    CShakeHelper::Shake(m_target, 2);
    NextTick();
    ::DestroyWindow(m_target);
    EXPECT_EQ(RunToEnd(), 25);
    EXPECT_FALSE(CShakeHelper::IsShaking(m_target));
}

TEST_F(ShakeTest, WithoutAMainWindowTheShakeStillPlaysToItsEnd) {
    UI::VelourUI::SetMainWnd(nullptr);
    const CRect start = Where();
    CShakeHelper::Shake(m_target, 1);
    EXPECT_TRUE(CShakeHelper::IsShaking(m_target));
    NextTick();
    EXPECT_NE(Where(), start);
    EXPECT_EQ(RunToEnd(), 12);
    EXPECT_EQ(Where(), start);
    CShakeHelper::Shake(HWND(), 1);
    EXPECT_FALSE(CShakeHelper::IsShaking(HWND()));
}

}  // namespace
}  // namespace anim_test
