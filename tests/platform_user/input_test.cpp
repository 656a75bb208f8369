// Mouse and keyboard input: message order and packing, double clicks,
// capture, tracking, key state, translation and the input method.
#include "fixture.h"

namespace test {
namespace {

using W = std::vector<UINT>;
using headless::Button;

// The window's client starts at screen (100,200), so the point (150,260) is client (50,60).
TEST_F(UserTest, MouseMessagesComeAfterHitTestAndSetCursor) {
    HWND h = Make(100, 200, 300, 300, WS_POPUP | WS_VISIBLE);
    Pump();
    log.clear();
    headless::MouseMove(150, 260);
    headless::MouseButton(Button::Left, true, 150, 260);
    Pump();
    // Each input event gives a hit test, then a cursor query, then the mouse message, so the move
    // and the press make two such triples.
    EXPECT_EQ(Msgs(h), (W{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE, WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONDOWN}));
    auto hit = Of(WM_NCHITTEST)[0];
    EXPECT_EQ(GET_X_LPARAM(hit.l), 150);  // screen point
    auto sc = Of(WM_SETCURSOR);
    // sc[1] belongs to the press: wParam names the window under the pointer, the low word of
    // lParam holds the hit code and the high word holds the triggering message.
    EXPECT_EQ(HwndFromParam(sc[1].w), h);
    EXPECT_EQ(LOWORD(sc[1].l), HTCLIENT);
    EXPECT_EQ(HIWORD(sc[1].l), WM_LBUTTONDOWN);
    auto down = Of(WM_LBUTTONDOWN)[0];
    // 150-100 = 50 and 260-200 = 60, unlike the hit test, which got the screen point.
    EXPECT_EQ(GET_X_LPARAM(down.l), 50);  // client point
    EXPECT_EQ(GET_Y_LPARAM(down.l), 60);
    EXPECT_EQ(down.w, MK_LBUTTON);
    headless::MouseButton(Button::Left, false, 150, 260);
    Pump();
    // wParam lists the buttons still down after the event, so it is zero once the only held button
    // is released.
    EXPECT_EQ(Of(WM_LBUTTONUP)[0].w, 0u);
}

TEST_F(UserTest, ModifierAndButtonFlagsInMouseMessages) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    headless::Key(VK_SHIFT, true);
    headless::Key(VK_CONTROL, true);
    headless::MouseButton(Button::Right, true, 5, 5);
    headless::MouseButton(Button::Middle, true, 5, 5);
    Pump();
    EXPECT_EQ(Of(WM_RBUTTONDOWN)[0].w, MK_RBUTTON | MK_SHIFT | MK_CONTROL);
    // The right button is still down from the previous press, so the middle press reports both
    // buttons along with both modifiers.
    EXPECT_EQ(Of(WM_MBUTTONDOWN)[0].w, MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
    (void)h;
}

TEST_F(UserTest, NonClientHitGivesNcMessagesWithScreenPoints) {
    HWND h = Make(100, 100, 200, 200, WS_POPUP | WS_VISIBLE);
    handlers[h] = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // The window's top is at 100, so y < 120 makes the top 20 rows a caption; the press at
        // y=110 lands in it.
        if (m == WM_NCHITTEST) return GET_Y_LPARAM(l) < 120 ? HTCAPTION : HTCLIENT;
        return std::nullopt;
    };
    headless::MouseButton(Button::Left, true, 150, 110);
    Pump();
    ASSERT_EQ(Of(WM_NCLBUTTONDOWN).size(), 1u);
    auto nc = Of(WM_NCLBUTTONDOWN)[0];
    // wParam carries the hit code, and lParam stays in screen coordinates.
    EXPECT_EQ(nc.w, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(GET_X_LPARAM(nc.l), 150);
    EXPECT_EQ(GET_Y_LPARAM(nc.l), 110);
    EXPECT_EQ(HIWORD(Of(WM_SETCURSOR)[0].l), WM_LBUTTONDOWN);
    EXPECT_EQ(LOWORD(Of(WM_SETCURSOR)[0].l), HTCAPTION);
    // A non-client hit replaces the client button message; it does not add to it.
    EXPECT_TRUE(Of(WM_LBUTTONDOWN).empty());
}

TEST_F(UserTest, DoubleClicksOnlyForClassesThatAskAndWithinTimeAndDistance) {
    HWND dbl = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE, 0, HWND(), true);
    HWND plain = Make(200, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    headless::Click(Button::Left, 10, 10);
    headless::Click(Button::Left, 11, 11);
    // (10,10) then (11,11) is close enough and soon enough, so the second press becomes
    // WM_LBUTTONDBLCLK; the third press starts a new sequence with a plain WM_LBUTTONDOWN.
    headless::Click(Button::Left, 11, 11);  // a third click starts again
    Pump();
    EXPECT_EQ(Msgs(dbl, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (W{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    log.clear();
    headless::Click(Button::Left, 210, 10);
    headless::Click(Button::Left, 210, 10);
    Pump();
    // Without CS_DBLCLKS the same two clicks give two plain presses.
    EXPECT_EQ(Msgs(plain, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), (W{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
    log.clear();
    headless::Click(Button::Left, 10, 10);
    // Past the double-click time, the second click counts as a first click again; the third is 20
    // pixels from the second, which is too far.
    headless::AdvanceClock(GetDoubleClickTime() + 1);
    headless::Click(Button::Left, 10, 10);
    headless::Click(Button::Left, 30, 10);  // too far from the last one
    Pump();
    EXPECT_TRUE(Of(WM_LBUTTONDBLCLK).empty());
    log.clear();
    headless::Click(Button::Right, 50, 50);
    headless::Click(Button::Right, 50, 50);
    Pump();
    // Double clicks are tracked per button, so the right button gets its own.
    EXPECT_EQ(Of(WM_RBUTTONDBLCLK).size(), 1u);
}

TEST_F(UserTest, WheelPacksDeltaFlagsAndScreenPoint) {
    HWND h = Make(100, 100, 100, 100, WS_POPUP | WS_VISIBLE);
    headless::Key(VK_CONTROL, true);
    // A delta of -120 is packed into the high word of wParam, with the key flags in the low word;
    // lParam holds the screen point, not a client point.
    headless::MouseWheel(-120, 150, 160);
    Pump();
    ASSERT_EQ(Of(WM_MOUSEWHEEL).size(), 1u);
    auto w = Of(WM_MOUSEWHEEL)[0];
    EXPECT_EQ(w.hwnd, h);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w.w), -120);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(w.w), MK_CONTROL);
    EXPECT_EQ(GET_X_LPARAM(w.l), 150);
    EXPECT_EQ(GET_Y_LPARAM(w.l), 160);
    // A child passes an unhandled wheel to its parent.
    HWND c = Make(0, 0, 50, 50, WS_CHILD | WS_VISIBLE, 0, h);
    log.clear();
    headless::MouseWheel(240, 110, 110);
    Pump();
    // The child logs the wheel message, leaves it to the default procedure, and the parent logs it
    // as well.
    EXPECT_EQ(Msgs(c, {WM_MOUSEWHEEL}).size(), 1u);
    EXPECT_EQ(Msgs(h, {WM_MOUSEWHEEL}).size(), 1u);
}

TEST_F(UserTest, ChildUnderThePointerGetsTheMessage) {
    HWND p = Make(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
    HWND c = Make(50, 50, 20, 20, WS_CHILD | WS_VISIBLE, 0, p);
    headless::MouseButton(Button::Left, true, 55, 57);
    Pump();
    ASSERT_EQ(Msgs(c, {WM_LBUTTONDOWN}).size(), 1u);
    // The child's client origin is screen (50,50), so (55,57) becomes (5,7).
    EXPECT_EQ(GET_X_LPARAM(Of(WM_LBUTTONDOWN)[0].l), 5);
    EXPECT_EQ(GET_Y_LPARAM(Of(WM_LBUTTONDOWN)[0].l), 7);
    EXPECT_TRUE(Msgs(p, {WM_LBUTTONDOWN}).empty());
    // Activation goes to the top-level parent, not to the child that was clicked.
    EXPECT_EQ(GetActiveWindow(), p);
}

TEST_F(UserTest, DisabledWindowGetsSetCursorButNoButtonMessage) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    EnableWindow(h, FALSE);
    Pump();
    log.clear();
    headless::Click(Button::Left, 10, 10);
    Pump();
    // One WM_SETCURSOR each for the press and the release, and no hit test or button message.
    EXPECT_EQ(Msgs(h), (W{WM_SETCURSOR, WM_SETCURSOR}));
    auto sc = Of(WM_SETCURSOR)[0];
    // HTERROR is negative, so the low word is sign-extended before it is compared.
    EXPECT_EQ(static_cast<int16_t>(LOWORD(sc.l)), HTERROR);
    EXPECT_EQ(HIWORD(sc.l), WM_LBUTTONDOWN);
}

TEST_F(UserTest, ClickActivatesTheWindow) {
    HWND a = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND b = Make(200, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // The window created last is the active one.
    EXPECT_EQ(GetActiveWindow(), b);
    log.clear();
    headless::MouseButton(Button::Left, true, 10, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    auto act = Of(WM_ACTIVATE);
    ASSERT_EQ(act.size(), 2u);
    // Two activation messages, one for the window losing activation and one for a; the later one
    // carries WA_CLICKACTIVE.
    EXPECT_EQ(LOWORD(act[1].w), WA_CLICKACTIVE);
    // Activation comes before the button message.
    auto seq = Msgs(a, {WM_ACTIVATE, WM_LBUTTONDOWN});
    EXPECT_EQ(seq, (W{WM_ACTIVATE, WM_LBUTTONDOWN}));
}

TEST_F(UserTest, CaptureDeliversPointsOutsideAndSkipsHitTest) {
    HWND h = Make(100, 100, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND other = Make(400, 400, 100, 100, WS_POPUP | WS_VISIBLE);
    Pump();
    // SetCapture returns the previous holder, which is none here.
    EXPECT_FALSE(SetCapture(h));
    EXPECT_EQ(GetCapture(), h);
    log.clear();
    headless::MouseMove(50, 20);
    headless::MouseButton(Button::Left, true, 450, 450);  // over the other window
    Pump();
    // With capture held, no hit test or cursor query is sent, and the messages go to h wherever
    // the pointer is.
    EXPECT_EQ(Msgs(h), (W{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
    EXPECT_TRUE(Msgs(other).empty());
    // h's client starts at (100,100): (50,20) becomes (-50,-80), and the press at 450 becomes 350.
    EXPECT_EQ(GET_X_LPARAM(Of(WM_MOUSEMOVE)[0].l), -50);
    EXPECT_EQ(GET_Y_LPARAM(Of(WM_MOUSEMOVE)[0].l), -80);
    EXPECT_EQ(GET_X_LPARAM(Of(WM_LBUTTONDOWN)[0].l), 350);
    // Taking the capture away tells the old holder.
    log.clear();
    EXPECT_EQ(SetCapture(other), h);
    EXPECT_EQ(Msgs(h), (W{WM_CAPTURECHANGED}));
    // lParam of WM_CAPTURECHANGED names the window taking the capture.
    EXPECT_EQ(HwndFromParam(static_cast<uintptr_t>(Of(WM_CAPTURECHANGED)[0].l)), other);
    EXPECT_TRUE(ReleaseCapture());
    // Releasing also notifies the holder being released.
    EXPECT_EQ(Msgs(other), (W{WM_CAPTURECHANGED}));
    EXPECT_FALSE(GetCapture());
    // Destroying the capture window releases the capture.
    SetCapture(h);
    DestroyWindow(h);
    EXPECT_FALSE(GetCapture());
}

TEST_F(UserTest, MouseLeaveAndHoverAreOneShot) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND o = Make(200, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    headless::MouseMove(10, 10);
    Pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE | TME_HOVER;
    tme.hwndTrack = h;
    // A hover time of 100 ms: nothing at 99, one hover at 100 with the client point (10,10), and
    // none after another 1000 ms.
    tme.dwHoverTime = 100;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    headless::AdvanceClock(99);
    Pump();
    EXPECT_TRUE(Of(WM_MOUSEHOVER).empty());
    headless::AdvanceClock(1);
    Pump();
    ASSERT_EQ(Of(WM_MOUSEHOVER).size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(Of(WM_MOUSEHOVER)[0].l), 10);
    headless::AdvanceClock(1000);
    Pump();
    EXPECT_EQ(Of(WM_MOUSEHOVER).size(), 1u);
    headless::MouseMove(20, 20);
    Pump();
    // Moving within the window does not count as leaving.
    EXPECT_TRUE(Of(WM_MOUSELEAVE).empty());
    headless::MouseMove(250, 20);
    headless::MouseMove(10, 10);
    headless::MouseMove(250, 20);
    Pump();
    // Out, back in, out again: the first leave ends the tracking request, so the second exit sends
    // nothing.
    EXPECT_EQ(Msgs(h, {WM_MOUSELEAVE}).size(), 1u);  // once, until asked again
    EXPECT_TRUE(Msgs(o, {WM_MOUSELEAVE}).empty());
    // Asking while the pointer is elsewhere answers at once.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    Pump();
    EXPECT_EQ(Msgs(h, {WM_MOUSELEAVE}).size(), 2u);
}

TEST_F(UserTest, LeaveWaitsForCaptureToEnd) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    headless::MouseMove(10, 10);
    Pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = h;
    TrackMouseEvent(&tme);
    // While h holds the capture, moving outside it does not end tracking; the release does.
    SetCapture(h);
    headless::MouseMove(500, 500);
    Pump();
    EXPECT_TRUE(Of(WM_MOUSELEAVE).empty());
    ReleaseCapture();
    Pump();
    EXPECT_EQ(Of(WM_MOUSELEAVE).size(), 1u);
}

TEST_F(UserTest, KeyMessagesPackVirtualKeyScanCodeAndFlags) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    log.clear();
    headless::Key('A', true);
    headless::Key('A', true);  // auto-repeat
    headless::Key('A', false);
    // The last argument sets the extended bit checked below; the third is the layout character,
    // unused here.
    headless::Key(VK_DELETE, true, 0, true);
    Pump();
    auto downs = Of(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].hwnd, h);
    EXPECT_EQ(downs[0].w, static_cast<WPARAM>('A'));
    // Each message carries its own repeat count of 1; the second press is marked by the
    // previous-state bit instead.
    EXPECT_EQ(LOWORD(downs[0].l), 1);             // repeat count
    EXPECT_EQ((downs[0].l >> 16) & 0xFF, 0x1E);   // scan code
    EXPECT_FALSE(downs[0].l & KF_REPEAT_BIT);
    EXPECT_TRUE(downs[1].l & KF_REPEAT_BIT);
    auto up = Of(WM_KEYUP)[0];
    EXPECT_TRUE(up.l & KF_UP_BIT);
    // A key-up always has the previous-state bit set, since the key was down.
    EXPECT_TRUE(up.l & KF_REPEAT_BIT);
    EXPECT_TRUE(downs[2].l & KF_EXTENDED_BIT);
    EXPECT_EQ(downs[2].w, static_cast<WPARAM>(VK_DELETE));
    // TranslateMessage made one character per key-down of 'A'.
    auto chars = Of(WM_CHAR);
    // The DELETE press and the key-up give no character, and without shift the letter is
    // lowercase.
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].w, static_cast<WPARAM>(L'a'));
}

TEST_F(UserTest, TranslateMessageCharacters) {
    Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // Each case lists the keys held around the press, the key, a character the layout supplies (0
    // for none), and the expected message and character; msg 0 means no character at all.
    struct Case {
        std::vector<int> held;
        int vk;
        wchar_t layoutChar;
        UINT msg;
        wchar_t ch;
    } cases[] = {
        {{}, 'Q', 0, WM_CHAR, L'q'},
        {{VK_LSHIFT}, 'Q', 0, WM_CHAR, L'Q'},
        {{VK_RSHIFT}, '2', 0, WM_CHAR, L'@'},
        {{VK_CONTROL}, 'A', 0, WM_CHAR, 1},
        {{VK_CONTROL}, 'Z', 0, WM_CHAR, 26},
        {{}, VK_RETURN, 0, WM_CHAR, 13},
        {{}, VK_TAB, 0, WM_CHAR, 9},
        {{}, VK_ESCAPE, 0, WM_CHAR, 27},
        {{}, VK_BACK, 0, WM_CHAR, 8},
        {{}, VK_OEM_2, 0, WM_CHAR, L'/'},
        {{}, 'E', L'\u00E9', WM_CHAR, L'\u00E9'},  // what the layout gives wins
        {{VK_MENU}, 'F', 0, WM_SYSCHAR, L'f'},
        {{}, VK_LEFT, 0, 0, 0},
        {{}, VK_F5, 0, 0, 0},
    };
    for (auto& c : cases) {
        log.clear();
        // The held keys are pressed before the key and released after it, all queued before a
        // single pump.
        for (int k : c.held) headless::Key(k, true);
        headless::Key(c.vk, true, c.layoutChar);
        headless::Key(c.vk, false);
        for (int k : c.held) headless::Key(k, false);
        Pump();
        std::vector<Rec> got;
        // Only character messages are collected; the key messages from the held keys are ignored.
        for (auto& e : log)
            if (e.msg == WM_CHAR || e.msg == WM_SYSCHAR) got.push_back(e);
        if (!c.msg) {
            EXPECT_TRUE(got.empty()) << c.vk;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.vk;
        EXPECT_EQ(got[0].msg, c.msg) << c.vk;
        EXPECT_EQ(got[0].w, static_cast<WPARAM>(c.ch)) << c.vk;
    }
}

TEST_F(UserTest, CharComesRightAfterItsKeyDown) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    Pump();
    headless::Key('X', true);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    PostMessage(h, WM_USER, 0, 0);  // posted before the translation
    // WM_USER was queued first, yet the character comes out ahead of it, because translation puts
    // the character at the front of the queue.
    TranslateMessage(&m);
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(L'x'));
}

TEST_F(UserTest, AltCombinationsAreSystemKeysAndKeyStateFollowsMessages) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    Pump();
    log.clear();
    std::vector<int16_t> shiftDuring;
    // Records the thread's VK_MENU state at each key-down and answers it, so the default procedure
    // does not act on Alt+F4.
    handlers[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SYSKEYDOWN || m == WM_KEYDOWN) {
            shiftDuring.push_back(GetKeyState(VK_MENU));
            return 0;  // handled: no default Alt+F4
        }
        return std::nullopt;
    };
    headless::Key(VK_LMENU, true);
    headless::Key(VK_F4, true);
    // Not taken yet: the thread's key state still has Alt up, the async state down.
    EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000);
    Pump();
    EXPECT_TRUE(GetKeyState(VK_MENU) & 0x8000);
    EXPECT_TRUE(GetKeyState(VK_LMENU) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_RMENU) & 0x8000);
    auto sys = Of(WM_SYSKEYDOWN);
    ASSERT_EQ(sys.size(), 2u);
    // With Alt down, both Alt itself and F4 arrive as system keys, and left Alt is reported as the
    // generic VK_MENU.
    EXPECT_EQ(sys[0].w, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(sys[1].w, static_cast<WPARAM>(VK_F4));
    EXPECT_TRUE(sys[1].l & KF_ALTDOWN_BIT);
    ASSERT_EQ(shiftDuring.size(), 2u);
    // A negative state means the high bit is set: when the F4 message is handled, the thread state
    // already has Alt down.
    EXPECT_TRUE(shiftDuring[1] < 0);
    headless::Key(VK_F4, false);
    headless::Key(VK_LMENU, false);
    Pump();
    EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
    // Left to the default procedure, Alt+F4 closes the window.
    EXPECT_TRUE(Of(WM_CLOSE).empty());
    // With the handler gone, the default procedure turns Alt+F4 into WM_CLOSE, and the default
    // close destroys the window.
    handlers.clear();
    headless::Key(VK_LMENU, true);
    headless::KeyPress(VK_F4);
    headless::Key(VK_LMENU, false);
    Pump();
    EXPECT_EQ(Of(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(h));
    // A new window is needed to receive the key messages below, since h is gone.
    h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // Toggle keys flip their low bit on each press.
    headless::KeyPress(VK_CAPITAL);
    Pump();
    // Bit 0 is the toggle bit; one press turns it on, and GetKeyboardState shows the same bit.
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    BYTE keys[256];
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_CAPITAL] & 1, 1);
    headless::KeyPress('K');
    Pump();
    // With caps lock on, 'K' gives an uppercase character without shift.
    EXPECT_EQ(Of(WM_CHAR).back().w, static_cast<WPARAM>(L'K'));
    headless::KeyPress(VK_CAPITAL);
    Pump();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(UserTest, KeysGoToTheFocusOrAsSystemKeysToTheActiveWindow) {
    HWND p = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND c = Make(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, 0, p);
    SetFocus(c);
    headless::KeyPress('B');
    Pump();
    EXPECT_EQ(Msgs(c, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}), (W{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    // With no focus, keys go to the active window as system keys, and no WM_KEYDOWN is sent.
    SetFocus(HWND());
    log.clear();
    headless::KeyPress('B');
    Pump();
    EXPECT_EQ(Msgs(p, {WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP, WM_KEYDOWN}), (W{WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}));
}

TEST_F(UserTest, ImeCompositionMessagesAndStrings) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    bool takeResult = true;
    std::wstring seenComp, seenResult;
    handlers[h] = [&](HWND w, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m != WM_IME_COMPOSITION) return std::nullopt;
        HIMC imc = ImmGetContext(w);
        // Called with a null buffer, this returns the size in bytes, which is divided by
        // sizeof(wchar_t) to get the character count for the second call.
        LONG need = ImmGetCompositionString(imc, static_cast<DWORD>((l & GCS_RESULTSTR) ? GCS_RESULTSTR : GCS_COMPSTR), nullptr, 0);
        std::wstring s(static_cast<size_t>(need) / sizeof(wchar_t), L'\0');
        ImmGetCompositionString(imc, static_cast<DWORD>((l & GCS_RESULTSTR) ? GCS_RESULTSTR : GCS_COMPSTR), s.data(),
                                static_cast<DWORD>(need));
        ImmReleaseContext(w, imc);
        if (l & GCS_RESULTSTR) {
            seenResult = s;
            // Answering the result consumes it; nullopt leaves it to the default procedure.
            if (takeResult) return 1;
        } else {
            seenComp = s;
        }
        return std::nullopt;
    };
    log.clear();
    headless::ImeStartComposition();
    headless::ImeComposition(L"ni");
    headless::ImeResult(L"\u4F60\u597D");
    headless::ImeEndComposition();
    Pump();
    // No WM_CHAR appears because the handler took the result.
    EXPECT_EQ(Msgs(h, {WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_CHAR}),
              (W{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    EXPECT_EQ(seenComp, L"ni");
    EXPECT_EQ(seenResult, L"\u4F60\u597D");
    // The result message carries only GCS_RESULTSTR, not the composition flag.
    EXPECT_EQ(Of(WM_IME_COMPOSITION)[1].l, GCS_RESULTSTR);
    // A result the window leaves to the default procedure arrives as characters.
    takeResult = false;
    log.clear();
    headless::ImeStartComposition();
    headless::ImeResult(L"\u4F60\u597D");
    headless::ImeEndComposition();
    Pump();
    auto chars = Of(WM_CHAR);
    // The default procedure turns the untaken result into one WM_CHAR per UTF-16 unit.
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].w, 0x4F60u);
    EXPECT_EQ(chars[1].w, 0x597Du);
    // The composition window position is kept per context.
    COMPOSITIONFORM cf;
    cf.dwStyle = CFS_POINT;
    cf.ptCurrentPos = POINT{12, 34};
    HIMC imc = ImmGetContext(h);
    EXPECT_TRUE(ImmSetCompositionWindow(imc, &cf));
    COMPOSITIONFORM back;
    EXPECT_TRUE(ImmGetCompositionWindow(imc, &back));
    EXPECT_EQ(back.ptCurrentPos.y, 34);
    LOGFONTW lf{};
    lf.lfHeight = -14;
    EXPECT_TRUE(ImmSetCompositionFont(imc, &lf));
    LOGFONTW lf2{};
    EXPECT_TRUE(ImmGetCompositionFont(imc, &lf2));
    EXPECT_EQ(lf2.lfHeight, -14);
    // A handle that names no window gets no context.
    EXPECT_FALSE(ImmGetContext(HWND(0x7FFFFFF0u)));
}

TEST_F(UserTest, CursorsStandardAndFromPixels) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    EXPECT_EQ(arrow.id, IDC_ARROW);
    // An unknown standard id gives a null cursor.
    EXPECT_FALSE(LoadCursor(nullptr, 12345));
    HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces, and the headless layer reports the one shown.
    EXPECT_EQ(SetCursor(hand), arrow);
    EXPECT_EQ(headless::GetShownCursor(), hand);
    uint32_t px[16] = {};
    HCURSOR made = CreateIconFromPixels(4, 4, px, 16, FALSE, 2, 3);
    ASSERT_TRUE(made);
    SetCursor(made);
    EXPECT_EQ(GetCursor(), made);
    EXPECT_EQ(SetCursor(HCURSOR(0x7FFFFF)), made);  // unknown handle: refused
    EXPECT_EQ(GetCursor(), made);
    SetCursor(arrow);
    EXPECT_TRUE(DestroyCursor(made));
    // A zero width is refused.
    EXPECT_FALSE(CreateIconFromPixels(0, 4, px, 16, FALSE, 0, 0));
    // From a bitmap: its pixels are copied.
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 3, 2);
    plat::PixelBuffer pb;
    ASSERT_TRUE(plat::GetBitmapPixels(bmp, &pb));
    // Pixel 1 is set before the cursor is built; the bitmap is deleted before the cursor's pixels
    // are read back.
    reinterpret_cast<uint32_t*>(pb.bits)[1] = 0xFF102030u;
    ICONINFO ii;
    ii.fIcon = FALSE;
    ii.xHotspot = 1;
    ii.hbmColor = bmp;
    HCURSOR fromBitmap = CreateIconIndirect(&ii);
    DeleteObject(bmp);
    ASSERT_TRUE(fromBitmap);
    int32_t iw = 0, ih = 0;
    std::vector<uint32_t> ipx;
    ASSERT_TRUE(GetIconPixels(fromBitmap, &iw, &ih, &ipx));
    EXPECT_EQ(iw, 3);
    EXPECT_EQ(ipx[1], 0xFF102030u);
    DestroyCursor(fromBitmap);
    // Without a colour bitmap, no cursor is made.
    ii.hbmColor = nullptr;
    EXPECT_FALSE(CreateIconIndirect(&ii));
    // The default procedure sets the class cursor over the client area and
    // sizing cursors over borders.
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    SetClassLongPtr(h, GCLP_HCURSOR, static_cast<LONG_PTR>(IDC_IBEAM));
    // The handler makes x < 3 a left border, so the default WM_SETCURSOR shows the class cursor in
    // the client area and the horizontal sizing cursor at the edge.
    handlers[h] = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_NCHITTEST) return GET_X_LPARAM(l) < 3 ? HTLEFT : HTCLIENT;
        return std::nullopt;
    };
    headless::MouseMove(50, 50);
    Pump();
    EXPECT_EQ(GetCursor().id, IDC_IBEAM);
    headless::MouseMove(1, 50);
    Pump();
    EXPECT_EQ(GetCursor().id, IDC_SIZEWE);
    // The class is registered once and shared by all tests, so its cursor is reset here.
    SetClassLongPtr(h, GCLP_HCURSOR, 0);
}

TEST_F(UserTest, MoveLoopFollowsThePointerAndSizeLoopSendsSizing) {
    HWND h = Make(100, 100, 200, 150, WS_POPUP | WS_VISIBLE);
    Pump();
    headless::MouseButton(Button::Left, true, 150, 110);
    Pump();
    int step = 0;
    // The move loop is modal and runs inside SendMessage; while it waits, the idle hook moves the
    // pointer by (+20,+30) and then releases the button.
    headless::SetIdleHook([&] {
        ++step;
        if (step == 1) headless::MouseMove(170, 140);
        else if (step == 2) headless::MouseButton(Button::Left, false, 170, 140);
    });
    log.clear();
    SendMessage(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    RECT r;
    GetWindowRect(h, &r);
    // (100,100)-(300,250) shifted by (20,30) gives (120,130)-(320,280).
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 130);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(Msgs(h, {WM_ENTERSIZEMOVE, WM_MOVING, WM_EXITSIZEMOVE}), (W{WM_ENTERSIZEMOVE, WM_MOVING, WM_EXITSIZEMOVE}));
    // The loop releases the capture it took.
    EXPECT_FALSE(GetCapture());

    // Sizing from the bottom-right corner; the window may correct the rectangle.
    headless::MouseButton(Button::Left, true, 299, 279);
    Pump();
    step = 0;
    headless::SetIdleHook([&] {
        ++step;
        if (step == 1) headless::MouseMove(200, 179);
        else if (step == 2) headless::MouseButton(Button::Left, false, 200, 179);
    });
    handlers[h] = [](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_SIZING) {
            EXPECT_EQ(w, WMSZ_BOTTOMRIGHT);
            auto* rc = reinterpret_cast<RECT*>(l);
            rc->right = std::max(rc->right, rc->left + 120);  // minimum width
        }
        return std::nullopt;
    };
    SendMessage(h, WM_SYSCOMMAND, SC_SIZE + WMSZ_BOTTOMRIGHT, 0);
    GetWindowRect(h, &r);
    // Dragging to (200,179) moves the corner by (-99,-100): right becomes 221, a width of 101,
    // which the handler raises to 120; the height is 150-100 = 50.
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 50);
    // Cleared so the loop below has no input fed to it.
    headless::SetIdleHook(nullptr);
    // With the button already up nothing happens.
    log.clear();
    SendMessage(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    EXPECT_TRUE(Of(WM_ENTERSIZEMOVE).empty());
}

}  // namespace
}  // namespace test
