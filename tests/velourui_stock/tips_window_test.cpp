// Tips windows: tool tips sized to their text and kept on the monitor, and
// layout tips above a point; neither takes the activation.
#include "stock_fixture.h"

#include "velourui/MonitorManager.h"
#include "velourui/TipsWindow.h"

namespace stock_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CTipsWindow;

class TipsWindowTest : public StockTest {
protected:
    TipsWindowTest() {
        // A 100 x 20 text placed 5 pixels in from the left and right and 3
        // from the top and bottom.
        Resource("layout\\TipsWindow.xml",
                 "<VelourDialog DefaultWidth=\"50\" DefaultHeight=\"20\">"
                 "<VelourTextView Id=\"100001\" LayoutWidth=\"100\" LayoutHeight=\"20\" AlignParentLeft=\"5\" "
                 "AlignParentRight=\"5\" AlignParentTop=\"3\" AlignParentBottom=\"3\"/></VelourDialog>");
        Resource("layout\\Tip.xml", "<VelourDialog DefaultWidth=\"200\" DefaultHeight=\"50\"/>");
        ReloadResources();
    }
    ~TipsWindowTest() override { UI::CMonitorManager::ReleaseInstance(); }
    void Monitors(const std::vector<plat::headless::Monitor>& monitors) {
        plat::headless::SetMonitors(monitors);
        Pump();
        UI::CMonitorManager::GetInstance()->Refresh();
    }
};

TEST_F(TipsWindowTest, ToolTipTakesTheTextSizeAndItsOffsets) {
    const HWND tip = CTipsWindow::ShowToolTip(CPoint(300, 400), L"hello");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(IsShown(tip));
    EXPECT_EQ(WindowRect(tip), CRect(300, 400, 410, 426));
    auto* window = dynamic_cast<CTipsWindow*>(UI::CVelourWindow::s_mapWndHost[tip]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetChildById(CTipsWindow::ID_TIPS_TEXT)->GetText(), L"hello");
    // The tree covers the whole window.
    EXPECT_EQ(window->GetClientRect(), CRect(0, 0, 110, 26));
}

TEST_F(TipsWindowTest, ToolTipStaysOnItsMonitor) {
    struct Case {
        CPoint point;
        CRect expected;
    };
    const Case cases[] = {
        // 10 pixels left of the right edge: moved left to end at the edge.
        {CPoint(1910, 400), CRect(1810, 400, 1920, 426)},
        // Near the bottom: above the point, its bottom 13 pixels up.
        {CPoint(300, 1070), CRect(300, 1031, 410, 1057)},
        // The bottom-right corner: both.
        {CPoint(1915, 1075), CRect(1810, 1036, 1920, 1062)},
        // The full monitor counts, not the work area.
        {CPoint(300, 1050), CRect(300, 1050, 410, 1076)},
    };
    for (const Case& c : cases) {
        const HWND tip = CTipsWindow::ShowToolTip(c.point, L"x");
        ASSERT_TRUE(tip);
        EXPECT_EQ(WindowRect(tip), c.expected) << c.point.x << "," << c.point.y;
        ::DestroyWindow(tip);
    }
}

TEST_F(TipsWindowTest, ToolTipOnAMonitorLeftOfThePrimaryOne) {
    Monitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
              {RECT{-1280, 0, 0, 1024}, RECT{-1280, 0, 0, 1000}}});
    HWND tip = CTipsWindow::ShowToolTip(CPoint(-50, 100), L"x");
    ASSERT_TRUE(tip);
    EXPECT_EQ(WindowRect(tip), CRect(-110, 100, 0, 126));
    tip = CTipsWindow::ShowToolTip(CPoint(-600, 1010), L"x");
    EXPECT_EQ(WindowRect(tip), CRect(-600, 971, -490, 997));
}

TEST_F(TipsWindowTest, LayoutTipSitsAboveThePointWithoutActivation) {
    UI::CVelourDialog* main = MainDialog(100, 100, 400, 300);
    ASSERT_NE(main, nullptr);
    ::SetForegroundWindow(main->GetHWND());
    Pump();
    const HWND before = ::GetForegroundWindow();
    const HWND tip = CTipsWindow::ShowAt(CPoint(300, 400), L"Tip.xml");
    ASSERT_TRUE(tip);
    Pump();
    EXPECT_TRUE(IsShown(tip));
    EXPECT_EQ(WindowRect(tip), CRect(300, 350, 500, 400));
    EXPECT_EQ(::GetForegroundWindow(), before);
    EXPECT_NE(::GetActiveWindow(), tip);
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLong(tip, GWL_EXSTYLE));
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    // The opener closes it; the window object goes with it.
    ::PostMessage(tip, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(::IsWindow(tip));
    EXPECT_EQ(UI::CVelourWindow::s_mapWndHost.count(tip), 0u);
}

TEST_F(TipsWindowTest, ToolTipWithoutItsTextViewStaysHidden) {
    Resource("layout\\TipsWindow.xml", "<VelourDialog DefaultWidth=\"50\" DefaultHeight=\"20\"/>");
    ReloadResources();
    const HWND tip = CTipsWindow::ShowToolTip(CPoint(300, 400), L"hello");
    ASSERT_TRUE(tip);
    EXPECT_FALSE(IsShown(tip));
}

}  // namespace
}  // namespace stock_test
