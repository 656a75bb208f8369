// The popup dialog: capture from the end of its initialisation, presses
// outside close it, moves outside count as leaving, one current popup.
#include "fixture.h"

#include "velourui/VelourPopupDialog.h"

namespace dialog_test {
namespace {

using plat::headless::Button;
using UI::CPoint;
using UI::CRect;
using Log = std::vector<std::wstring>;

class CProbePopup : public UI::CVelourPopupDialog {
public:
    using UI::CVelourPopupDialog::CVelourPopupDialog;
};

class PopupTest : public DialogTest {
protected:
    // A popup window at screen (x, y) of w x h (no shadow is added: the
    // window rect is what the outside test uses).
    CProbePopup* Make(int32_t x, int32_t y, int32_t w, int32_t h) {
        auto* popup = new CProbePopup();
        EXPECT_TRUE(popup->Create(HWND(), WS_POPUP));
        ::SetWindowPos(popup->GetHWND(), HWND(), x, y, w, h, SWP_NOZORDER);
        popup->ShowWindow(SW_SHOW);
        Pump();
        return popup;
    }
};

TEST_F(PopupTest, HoldsTheCaptureOnceInitialised) {
    CProbePopup* popup = Make(100, 100, 200, 100);
    EXPECT_EQ(::GetCapture(), popup->GetHWND());
}

TEST_F(PopupTest, PressOnTheOutermostPixelsClosesIt) {
    struct Case {
        int32_t x, y;
        bool closes;
    };
    const Case cases[] = {{100, 150, true}, {101, 150, false}, {298, 150, false}, {299, 150, true},
                          {150, 100, true}, {150, 199, true},  {150, 101, false}, {500, 500, true}};
    for (const Case& c : cases) {
        CProbePopup* popup = Make(100, 100, 200, 100);
        const HWND hwnd = popup->GetHWND();
        plat::headless::MouseButton(Button::Left, true, c.x, c.y);
        Pump();
        EXPECT_EQ(!::IsWindow(hwnd), c.closes) << c.x << "," << c.y;
        plat::headless::MouseButton(Button::Left, false, c.x, c.y);
        Pump();
        if (::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
    }
    // The right button closes it the same way.
    CProbePopup* popup = Make(100, 100, 200, 100);
    const HWND hwnd = popup->GetHWND();
    plat::headless::Click(Button::Right, 50, 50);
    Pump();
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(PopupTest, MovingOutsideLeavesTheViewsWithoutClosing) {
    CProbePopup* popup = Make(100, 100, 200, 100);
    auto* view = new CProbeView(popup, L"v", CRect(0, 0, 200, 100));
    popup->SetRect(popup->GetRect());
    plat::headless::MouseMove(150, 150);
    Pump();
    plat::headless::MouseMove(400, 400);
    Pump();
    EXPECT_TRUE(::IsWindow(popup->GetHWND()));
    EXPECT_EQ(g_log, (Log{L"v.enter", L"v.leave"}));
    plat::headless::MouseMove(160, 150);
    Pump();
    EXPECT_EQ(g_log.back(), L"v.enter");
    (void)view;
}

TEST_F(PopupTest, TheNewestPopupIsCurrentAndAnOlderOneLeavesItSo) {
    CProbePopup* first = Make(100, 100, 200, 100);
    CProbePopup* second = Make(400, 100, 200, 100);
    EXPECT_FALSE(UI::IsPointInPopupDialog(CPoint(150, 150)));
    EXPECT_TRUE(UI::IsPointInPopupDialog(CPoint(450, 150)));
    // Destroying the older popup keeps the newer one current.
    ::DestroyWindow(first->GetHWND());
    EXPECT_TRUE(UI::IsPointInPopupDialog(CPoint(450, 150)));
    ::DestroyWindow(second->GetHWND());
    EXPECT_FALSE(UI::IsPointInPopupDialog(CPoint(450, 150)));
}

}  // namespace
}  // namespace dialog_test
