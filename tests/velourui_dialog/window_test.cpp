// The native window: handle map, window procedure routing, centring, the
// wrappers without a window, the drag-image answer and the redraw lock.
#include "fixture.h"

#include "plat/gdi.h"
#include "velourui/RedrawLock.h"

namespace dialog_test {
namespace {

using UI::CRect;
using UI::CVelourWindow;

TEST_F(DialogTest, HandleMapKnowsLibraryWindowsOnlyWhileTheirObjectsLive) {
    CProbeDialog* dialog = MakeModeless(100, 100, 200, 100);
    const HWND hwnd = dialog->GetHWND();
    EXPECT_EQ(CVelourWindow::FromHandle(hwnd), dialog);
    EXPECT_EQ(CVelourWindow::FromHandle(HWND(0x12345u)), nullptr);
    // A modeless dialog goes with its window, and so does its entry.
    ::DestroyWindow(hwnd);
    EXPECT_EQ(CVelourWindow::FromHandle(hwnd), nullptr);
    EXPECT_FALSE(UI::CVelourView::IsLiveView(dialog));
}

// A dialog whose destructor still takes messages for its window (a main
// window waiting for its work to end pumps the calls of its threads): each
// runs, and the object is deleted once.
class CPumpingDialog : public UI::CVelourDialog {
public:
    explicit CPumpingDialog(int* deletions) : UI::CVelourDialog(std::wstring()), m_deletions(deletions) {}
    ~CPumpingDialog() override {
        ++*m_deletions;
        ::SendMessage(m_hWnd, WM_NULL, 0, 0);
        ::SendMessage(m_hWnd, WM_USER + 5, 0, 0);
    }

private:
    int* m_deletions;
};

TEST_F(DialogTest, ADialogTakingMessagesWhileItIsDeletedIsDeletedOnce) {
    int deletions = 0;
    auto* dialog = new CPumpingDialog(&deletions);
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
    const HWND hwnd = dialog->GetHWND();
    ::DestroyWindow(hwnd);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(CVelourWindow::FromHandle(hwnd), nullptr);
}

TEST_F(DialogTest, WindowOfTheClassWithoutObjectGetsDefaultHandling) {
    HWND stray = ::CreateWindowEx(0, L"VelourDialog", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(stray);
    EXPECT_EQ(CVelourWindow::FromHandle(stray), nullptr);
    // WM_CLOSE's default handling destroys the window.
    ::SendMessage(stray, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(stray));
}

TEST_F(DialogTest, MessagesAroundTheNotificationRangeTakeTheirPaths) {
    CProbeDialog* dialog = MakeModeless(0, 0, 100, 100);
    auto* child = new CProbeView(dialog, L"child", CRect(0, 0, 10, 10));
    const HWND hwnd = dialog->GetHWND();
    // 2024 and 2124 are plain messages: the map's handler answers.
    EXPECT_EQ(::SendMessage(hwnd, 2024, 1, 0), 7);
    EXPECT_EQ(::SendMessage(hwnd, 2124, 2, 0), 7);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"private1", L"private2"}));
    // 2025 and 2123 are notifications: without a source view, or from a view
    // with no handler up the tree, the default procedure answers.
    g_log.clear();
    EXPECT_EQ(::SendMessage(hwnd, 2025, 0, 0), 0);
    EXPECT_EQ(::SendMessage(hwnd, 2123, 0, reinterpret_cast<LPARAM>(child)), 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DialogTest, CommandsNeverReachTheDefaultProcedureAndUpdatePassIsNoCommand) {
    CProbeDialog* dialog = MakeModeless(0, 0, 100, 100);
    const HWND hwnd = dialog->GetHWND();
    // Ranged handler 1000..1999; the update id 0xFF62 is not a command.
    ::SendMessage(hwnd, WM_COMMAND, 1500, 0);
    ::SendMessage(hwnd, WM_COMMAND, UI::ID_UPDATE_COMMAND_UI, 0);
    // WM_CLOSE's default would destroy the window; as a command it is no
    // message at all.
    EXPECT_EQ(::SendMessage(hwnd, WM_COMMAND, 4242, 0), 0);
    EXPECT_EQ(dialog->commands, (std::vector<UINT>{1500}));
    EXPECT_TRUE(::IsWindow(hwnd));
}

TEST_F(DialogTest, CenterWindowKeepsTheOddPixel) {
    HWND parent = ::CreateWindowEx(0, L"VelourDialog", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 600, HWND());
    auto* dialog = new CProbeDialog();
    ASSERT_TRUE(dialog->Create(parent, WS_CHILD));
    dialog->SetRect(CRect(0, 0, 301, 101));
    EXPECT_TRUE(dialog->CenterWindow());
    const CRect rect = WindowRect(dialog->GetHWND());
    EXPECT_EQ(rect.left, 349);
    EXPECT_EQ(rect.Width(), 302);
    EXPECT_EQ(rect.top, 249);
    EXPECT_EQ(rect.Height(), 102);
    ::DestroyWindow(parent);
}

TEST_F(DialogTest, WrappersWithoutWindowFail) {
    UI::CVelourWindow window;
    EXPECT_FALSE(window.IsWindow());
    EXPECT_FALSE(window.PostMessageW(WM_NULL, 0, 0));
    UI::CRect rect(1, 2, 3, 4);
    EXPECT_FALSE(window.ClientToScreen(rect));
    EXPECT_EQ(rect, CRect(1, 2, 3, 4));
    EXPECT_FALSE(window.ShowWindow(SW_SHOW));
}

TEST_F(DialogTest, RectangleConversionMovesBothCorners) {
    CProbeDialog* dialog = MakeModeless(100, 50, 200, 100);
    CRect rect(10, 20, 30, 40);
    ASSERT_TRUE(dialog->ClientToScreen(rect));
    EXPECT_EQ(rect, CRect(103, 63, 123, 83));
    ASSERT_TRUE(dialog->ScreenToClient(rect));
    EXPECT_EQ(rect, CRect(10, 20, 30, 40));
}

TEST_F(DialogTest, DragImageRequestIsAnsweredWithATransparentImage) {
    CProbeDialog* dialog = MakeModeless(0, 0, 100, 100);
    const UINT request = CVelourWindow::GetDragImageMessage();
    ASSERT_NE(request, 0u);
    EXPECT_EQ(::SendMessage(dialog->GetHWND(), request, 0, 0), 0);
    UI::SHDRAGIMAGE info;
    ASSERT_EQ(::SendMessage(dialog->GetHWND(), request, 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(info.sizeDragImage.cx, 30);
    EXPECT_EQ(info.sizeDragImage.cy, 100);
    EXPECT_EQ(info.ptOffset.x, 15);
    EXPECT_EQ(info.ptOffset.y, 50);
    EXPECT_EQ(info.crColorKey, RGB(255, 0, 0));
    ASSERT_TRUE(info.hbmpDragImage);
    plat::PixelBuffer pixels;
    ASSERT_TRUE(plat::GetBitmapPixels(info.hbmpDragImage, &pixels));
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(pixels.bits + 20 * pixels.stride + 4 * 7), 0xFFFF0000u);
    ::DeleteObject(info.hbmpDragImage);
}

TEST_F(DialogTest, RedrawLockRepaintsOnceWhenTheBlockEndsHoweverItEnds) {
    CProbeView view(nullptr, L"v", CRect(0, 0, 10, 10));
    auto body = [&](bool leaveEarly) {
        UI::CRedrawLock lock(&view);
        view.RedrawView(TRUE);
        if (leaveEarly)
            return;
        view.RedrawView(TRUE);
    };
    body(true);
    EXPECT_EQ(view.lockedRedraws, 1);
    EXPECT_EQ(view.redraws, 1);
    EXPECT_FALSE(view.IsLockRedraw());
    {
        UI::CRedrawLock outer(&view);
        {
            UI::CRedrawLock inner(&view);
        }
        // The inner lock's repaint came while the outer one held.
        EXPECT_EQ(view.redraws, 1);
    }
    EXPECT_EQ(view.redraws, 2);
}

}  // namespace
}  // namespace dialog_test
