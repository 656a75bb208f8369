/*
 * Checks the schedules of intermediate values that the helper builds for dialog, scroll, slide and
 * switch animations by comparing each returned vector with a literal one. The cases include zero,
 * negative, equal and extreme INT_MIN/INT_MAX inputs. Slide show steps are checked as the exact
 * reverse of the hide steps.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "velourui/VelourUIHelper.h"

namespace {

using UI::CVelourUIHelper;
using V = std::vector<int32_t>;

// Growth adds shrinking increments (10 gives 4, 3, 2, 1), while shrinking is the growth reversed
// without its first value and with 0 appended: {10, 9, 7, 4} becomes {9, 7, 4, 0}.
TEST(DialogSteps, GrowAndShrinkByRisingSteps) {
    struct Case {
        int32_t total;
        V growing, shrinking;
    } cases[] = {
        {10, {4, 7, 9, 10}, {9, 7, 4, 0}},
        {20, {5, 10, 14, 17, 19, 20}, {19, 17, 14, 10, 5, 0}},
        {100, {9, 22, 34, 45, 55, 64, 72, 79, 85, 90, 94, 97, 99, 100}, {99, 97, 94, 90, 85, 79, 72, 64, 55, 45, 34, 22, 9, 0}},
        {1, {1}, {0}},
        {0, {0}, {0}},
        {-5, {-5}, {0}},
    };
    // A total of zero or less yields a single step, the total itself when growing and 0 when
    // shrinking.
    for (const Case& c : cases) {
        EXPECT_EQ(CVelourUIHelper::GetDialogAnimationSteps(c.total, TRUE), c.growing) << c.total;
        EXPECT_EQ(CVelourUIHelper::GetDialogAnimationSteps(c.total, FALSE), c.shrinking) << c.total;
    }
    // For large totals only the length, head and tail are pinned; the first increment (22) is
    // smaller than the next (27).
    const V big = CVelourUIHelper::GetDialogAnimationSteps(400, TRUE);
    ASSERT_EQ(big.size(), 28u);
    EXPECT_EQ(V(big.begin(), big.begin() + 4), (V{22, 49, 75, 100}));
    EXPECT_EQ(V(big.end() - 3, big.end()), (V{397, 399, 400}));
}

TEST(ScrollSteps, DecelerateTowardsTheTarget) {
    EXPECT_EQ(CVelourUIHelper::GetScrollSteps(0, 10, 8), (V{4, 7, 9, 10}));
    // Moving downwards from 100 to 80 with 10, the decrements are 5, 5, 4, 3, 2, 1.
    EXPECT_EQ(CVelourUIHelper::GetScrollSteps(100, 80, 10), (V{95, 90, 86, 83, 81, 80}));
    EXPECT_EQ(CVelourUIHelper::GetScrollSteps(0, 20, 4), (V{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20}));
    // A third argument of zero or less falls back to steps of one.
    EXPECT_EQ(CVelourUIHelper::GetScrollSteps(0, 7, 0), (V{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(CVelourUIHelper::GetScrollSteps(0, 3, -9), (V{1, 2, 3}));
    // Unlike the dialog schedule, no movement gives an empty vector.
    EXPECT_TRUE(CVelourUIHelper::GetScrollSteps(50, 50, 8).empty());
}

TEST(ScrollSteps, FullRangeDistanceDoesNotOverflow) {
    // The distance from INT_MIN to INT_MAX does not fit in int32_t, yet the steps must still rise
    // strictly and land on INT_MAX.
    const V steps = CVelourUIHelper::GetScrollSteps(INT_MIN, INT_MAX, INT_MAX);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), INT_MAX);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
}

// Hiding drops by 3, 6, 9 and so on, and the last drop is cut at 0: 20 goes to 17, 11, 2, 0. A
// size of 3 repeats its 0, and a negative size gives only {0}.
TEST(SlideSteps, FallByMultiplesOfThree) {
    struct Case {
        int32_t size;
        V hide;
    } cases[] = {
        {20, {20, 17, 11, 2, 0}},
        {100, {100, 97, 91, 82, 70, 55, 37, 16, 0}},
        {3, {3, 0, 0}},
        {1, {1, 0}},
        {0, {0, 0}},
        {-4, {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVelourUIHelper::GetSlideHideSteps(c.size), c.hide) << c.size;
        const V show(c.hide.rbegin(), c.hide.rend());
        EXPECT_EQ(CVelourUIHelper::GetSlideShowSteps(c.size), show) << c.size;
    }
}

TEST(SwitchSteps, HalveTheDistanceLeft) {
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(10), (V{7, 9, 10}));
    // The distance left after each step for 100 is 47, 22, 10, 4, 1, 0.
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(100), (V{53, 78, 90, 96, 99, 100}));
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(7), (V{6, 7}));
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(2), (V{2}));
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(3), (V{3}));
}

// Halving never reaches 1 for these; the schedule still ends, at the total.
TEST(SwitchSteps, TotalsBelowTwoEnd) {
    for (int32_t total : {1, 0, -1, -100, INT_MIN}) {
        EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(total), (V{total})) << total;
    }
    EXPECT_EQ(CVelourUIHelper::GetSwitchAnimationSteps(INT_MAX).back(), INT_MAX);
}

}  // namespace
