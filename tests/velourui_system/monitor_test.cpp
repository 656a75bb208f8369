/*
 * Checks how the monitor manager lists headless monitors and answers queries about size and
 * location. Each test starts from the fixture's single default monitor and a freshly released
 * manager. UseMonitors swaps in another layout and refreshes the manager. The union rectangle, the
 * largest width and height seen, and the point, rect and window lookups (with their fallback to
 * the first monitor) are each pinned to exact coordinates.
 */
#include "system_fixture.h"

namespace velour_test {
namespace {

using UI::CMonitorManager;
using UI::CRect;

using MonitorTest = SystemTest;

// With no UseMonitors call, the layout is the one the fixture's reset leaves: a 1920 x 1080 screen
// whose work area stops 40 pixels short at the bottom.
TEST_F(MonitorTest, DefaultMonitorIsListedWithItsWorkArea) {
    auto* m = CMonitorManager::GetInstance();
    ASSERT_EQ(m->GetMonitors().size(), 1u);
    EXPECT_EQ(m->GetMonitors()[0].rcMonitor, CRect(0, 0, 1920, 1080));
    EXPECT_EQ(m->GetMonitors()[0].rcWork, CRect(0, 0, 1920, 1040));
    EXPECT_EQ(m->GetMaxWidth(), 1920);
    EXPECT_EQ(m->GetMaxHeight(), 1080);
}

TEST_F(MonitorTest, SideBySideMonitorsGiveTheirUnionAndLargestSize) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3840, 1080}});
    auto* m = CMonitorManager::GetInstance();
    EXPECT_EQ(m->GetMonitors().size(), 2u);
    EXPECT_EQ(m->GetFullScreenRect(), CRect(0, 0, 3840, 1080));
    EXPECT_EQ(m->GetMaxWidth(), 1920);
    EXPECT_EQ(m->GetMaxHeight(), 1080);
}

TEST_F(MonitorTest, MonitorLeftOfThePrimaryExtendsTheUnionLeftward) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{-1280, 0, 0, 1024}});
    auto* m = CMonitorManager::GetInstance();
    EXPECT_EQ(m->GetFullScreenRect(), CRect(-1280, 0, 1920, 1080));
    EXPECT_EQ(m->GetMaxHeight(), 1080);
}

// A lone monitor at (100, 50)-(900, 650) still yields a union that starts at (0, 0), so the origin
// is always inside the union.
TEST_F(MonitorTest, UnionAlwaysHoldsTheOrigin) {
    UseMonitors({RECT{100, 50, 900, 650}});
    EXPECT_EQ(CMonitorManager::GetInstance()->GetFullScreenRect(), CRect(0, 0, 900, 650));
}

TEST_F(MonitorTest, LookupsFindTheirMonitorAndFallBackToTheFirst) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}},
                {RECT{0, 0, 1920, 1040}, RECT{1920, 30, 3200, 1024}});
    auto* m = CMonitorManager::GetInstance();
    const CRect first(0, 0, 1920, 1080), second(1920, 0, 3200, 1024);

    EXPECT_EQ(m->MonitorFromPoint(UI::CPoint(2000, 500)).rcMonitor, second);
    EXPECT_EQ(m->MonitorFromPoint(UI::CPoint(2000, 500)).rcWork, CRect(1920, 30, 3200, 1024));
    EXPECT_EQ(m->MonitorFromPoint(UI::CPoint(5000, 5000)).rcMonitor, first);
    EXPECT_EQ(m->MonitorFromPoint(UI::CPoint(-1, 0)).rcWork, CRect(0, 0, 1920, 1040));

    // The rect spans x 1800 to 2400: 120 pixels lie on the first monitor and 480 on the second, so
    // the larger overlap decides.
    EXPECT_EQ(m->MonitorFromRect(CRect(1800, 100, 2400, 300)).rcMonitor, second);  // mostly on the second
    EXPECT_EQ(m->MonitorFromRect(CRect(9000, 9000, 9100, 9100)).rcMonitor, first);

    HWND onSecond = MakeWindow(2500, 100, 300, 200);
    EXPECT_EQ(m->MonitorFromWindow(onSecond).rcMonitor, second);
    HWND offScreen = MakeWindow(-5000, -5000, 100, 100);
    EXPECT_EQ(m->MonitorFromWindow(offScreen).rcMonitor, first);
    // A null window falls back to the first monitor, as an off-screen point, rect or window does.
    EXPECT_EQ(m->MonitorFromWindow(HWND()).rcMonitor, first);
}

TEST_F(MonitorTest, LargestSizeIsKeptWhenTheResolutionDrops) {
    // The instance is taken before the drop, so the default 1920 x 1080 monitor is seen first and
    // the maxima must survive the switch to 1280 x 720.
    auto* m = CMonitorManager::GetInstance();
    UseMonitors({RECT{0, 0, 1280, 720}});
    ASSERT_EQ(m->GetMonitors().size(), 1u);
    EXPECT_EQ(m->GetMonitors()[0].rcMonitor, CRect(0, 0, 1280, 720));
    EXPECT_EQ(m->GetMaxWidth(), 1920);
    EXPECT_EQ(m->GetMaxHeight(), 1080);
    // Raised independently: a taller but narrower monitor raises the height only.
    UseMonitors({RECT{0, 0, 1200, 1920}});
    EXPECT_EQ(m->GetMaxWidth(), 1920);
    EXPECT_EQ(m->GetMaxHeight(), 1920);
}

}  // namespace
}  // namespace velour_test
