// The window host view: the hosted window follows the view's rectangle in
// screen coordinates, its visibility, and the dialog's closing.
#include "dialog_support.h"
#include "layouts_support.h"

#include "velourui/VelourFactory.h"
#include "velourui/VelourWndView.h"

#include <algorithm>

namespace layouts_test {
namespace {

using UI::CRect;
using UI::CVelourView;

// Hands every message to the default window procedure, so the hosted window behaves as a plain
// window with no behaviour of its own.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

// A plain top-level window, as a subclass would host.
HWND NewHostWindow() {
    WNDCLASSEX cls{};
    // The class is registered only when the lookup fails, so every fixture after the first reuses
    // the registration.
    if (!::GetClassInfoEx(L"LayoutsTestHost", &cls)) {
        cls = WNDCLASSEX{};
        cls.lpfnWndProc = &HostProc;
        cls.lpszClassName = L"LayoutsTestHost";
        ::RegisterClassEx(&cls);
    }
    // The window is a 10 by 10 popup at the screen origin, with no parent and without WS_VISIBLE,
    // so it starts hidden, as TheWindowShowsAndHidesWithTheView expects.
    return ::CreateWindowEx(0, L"LayoutsTestHost", L"", WS_POPUP, 0, 0, 10, 10, HWND());
}

// Writes the protected m_hWndHost directly, so a test can attach any window without a subclass
// creating one.
class HostView : public UI::CVelourWndView {
public:
    explicit HostView(CVelourView* parent) : UI::CVelourWndView(parent) {}
    void Host(HWND hwnd) { m_hWndHost = hwnd; }
};

CRect WindowRect(HWND hwnd) {
    CRect r;
    ::GetWindowRect(hwnd, &r);
    return r;
}

class WndViewTest : public ::testing::Test {
protected:
    // The view is made only when the dialog exists, so each test's ASSERT on m_dialog reports a
    // missing dialog instead of dereferencing a null view.
    WndViewTest() {
        m_host = NewHostWindow();
        if (m_dialog.get() != nullptr) {
            m_view = new HostView(m_dialog.get());
            m_view->Host(m_host);
        }
    }
    // The window may already be gone: the closing test ends with it destroyed.
    ~WndViewTest() override {
        if (::IsWindow(m_host))
            ::DestroyWindow(m_host);
    }

    // The dialog's top-left at (100, 100) is the offset the screen-coordinate expectations add to
    // the view's rectangle.
    DialogHolder m_dialog{CRect(100, 100, 500, 400)};
    HWND m_host;
    HostView* m_view = nullptr;
};

TEST_F(WndViewTest, TheViewRegistersWithItsDialog) {
    ASSERT_NE(m_dialog.get(), nullptr);
    const auto& views = m_dialog->WndViews();
    EXPECT_NE(std::find(views.begin(), views.end(), m_view), views.end());
    EXPECT_EQ(m_view->GetHostHWND(), m_host);
}

TEST_F(WndViewTest, TheWindowFollowsTheViewAndTheDialogInScreenCoordinates) {
    ASSERT_NE(m_dialog.get(), nullptr);
    m_view->SetRect(CRect(10, 20, 110, 70));
    // (10, 20, 110, 70) shifted by the dialog's origin (100, 100) gives (110, 120, 210, 170).
    EXPECT_EQ(WindowRect(m_host), CRect(110, 120, 210, 170));

    m_dialog->MoveWindow(CRect(300, 250, 700, 550));
    // The view is told of the move explicitly; with the new origin (300, 250) the same view
    // rectangle lands at (310, 270, 410, 320).
    m_view->HandleWindowPosChanged();
    EXPECT_EQ(WindowRect(m_host), CRect(310, 270, 410, 320));
}

TEST_F(WndViewTest, TheWindowShowsAndHidesWithTheView) {
    ASSERT_NE(m_dialog.get(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(m_host));
    m_view->SetState(UI::ViewState::Hidden);
    EXPECT_FALSE(::IsWindowVisible(m_host));
    m_view->SetState(UI::ViewState::Normal);
    EXPECT_TRUE(::IsWindowVisible(m_host));
    m_view->SetVisible(FALSE);
    EXPECT_FALSE(::IsWindowVisible(m_host));
    m_view->SetVisible(TRUE);
    EXPECT_TRUE(::IsWindowVisible(m_host));

    // A hidden ancestor hides it too.
    auto* panel = new CVelourView(m_dialog.get());
    auto* inner = new HostView(panel);
    const HWND second = NewHostWindow();
    inner->Host(second);
    ::ShowWindow(second, SW_SHOW);
    panel->SetState(UI::ViewState::Hidden);
    EXPECT_FALSE(::IsWindowVisible(second));
    panel->SetState(UI::ViewState::Normal);
    EXPECT_TRUE(::IsWindowVisible(second));
    ::DestroyWindow(second);
}

TEST_F(WndViewTest, TheDialogsClosingHidesAndClosesTheWindow) {
    ASSERT_NE(m_dialog.get(), nullptr);
    ::ShowWindow(m_host, SW_SHOW);
    // Hides the window at once, but destroys it later: the window still exists until the pumped
    // messages run.
    m_view->HandleStartEndDialog();
    EXPECT_FALSE(::IsWindowVisible(m_host));
    EXPECT_TRUE(::IsWindow(m_host));
    Pump();
    EXPECT_FALSE(::IsWindow(m_host));
}

// Built by name through the factory with no window attached, so every handler below has to cope
// with a null host and still keep the rectangle it was given.
TEST(WndViewPlainTest, APlainViewHasNoWindowAndDoesNothing) {
    DialogHolder dialog;
    ASSERT_NE(dialog.get(), nullptr);
    CVelourView* view = UI::CVelourFactory::GetInstance()->Create(L"VelourWndView", dialog.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetClassNameW(), L"CVelourWndView");
    auto* wnd = dynamic_cast<UI::CVelourWndView*>(view);
    ASSERT_NE(wnd, nullptr);
    EXPECT_FALSE(wnd->GetHostHWND());
    view->HandleBuildFinish();
    view->SetRect(CRect(0, 0, 10, 10));
    view->SetState(UI::ViewState::Hidden);
    wnd->HandleStartEndDialog();
    wnd->HandleInitDialogFinish();
    Pump();
    EXPECT_EQ(view->GetRect(), CRect(0, 0, 10, 10));
}

}  // namespace
}  // namespace layouts_test
