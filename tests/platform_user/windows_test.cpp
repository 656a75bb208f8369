// Window life cycle, geometry, show states, z-order, activation and focus.
#include "fixture.h"

namespace test {
namespace {

using W = std::vector<UINT>;

// Make with no style argument leaves the window hidden. WM_SIZE packs the size into lParam, width
// 300 in the low word and height 200 in the high word. WM_MOVE packs the position 10,20 the same
// way.
TEST_F(UserTest, CreationSendsCreateThenSizeAndMove) {
    HWND h = Make(10, 20, 300, 200);
    EXPECT_EQ(Msgs(h), (W{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    // Of returns the logged records of one message in order; w and l hold its wParam and lParam.
    auto size = Of(WM_SIZE)[0];
    EXPECT_EQ(size.w, SIZE_RESTORED);
    EXPECT_EQ(LOWORD(size.l), 300);
    EXPECT_EQ(HIWORD(size.l), 200);
    auto move = Of(WM_MOVE)[0];
    EXPECT_EQ(GET_X_LPARAM(move.l), 10);
    EXPECT_EQ(GET_Y_LPARAM(move.l), 20);
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(UserTest, CreateFailsForUnknownClassAndVetoedCreate) {
    // The class lookup fails before any window exists, so no message is logged and the last error
    // names the missing class.
    EXPECT_FALSE(CreateWindowEx(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, HWND()));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    // The all handler sees every window's messages; returning -1 from WM_CREATE vetoes the
    // creation, while nullopt lets the message take its normal path.
    all = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE) return -1;
        return std::nullopt;
    };
    HWND h = CreateWindowEx(0, L"TestWindow", L"", WS_POPUP, 0, 0, 1, 1, HWND());
    EXPECT_FALSE(h);
    // The half-made window got its destroy messages and is gone.
    ASSERT_FALSE(Of(WM_DESTROY).empty());
    // CreateWindowEx returned null, so the handle is read from the logged WM_DESTROY record
    // instead.
    EXPECT_FALSE(IsWindow(Of(WM_DESTROY)[0].hwnd));
}

TEST_F(UserTest, RegisteringAClassTwiceFails) {
    WNDCLASSEX c;
    c.lpfnWndProc = &UserTest::CALLBACK_Proc;
    c.lpszClassName = L"testwindow";  // names compare without case
    EXPECT_EQ(RegisterClassEx(&c), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(UserTest, SetWindowPosSendsChangingChangedMoveSize) {
    HWND h = Make(0, 0, 100, 100);
    log.clear();
    // The new rectangle starts at 5,6 and is 70 by 80, so its bottom is 6 + 80 = 86.
    ASSERT_TRUE(SetWindowPos(h, HWND(), 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(Msgs(h), (W{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 86);
    log.clear();
    MoveWindow(h, 5, 6, 90, 80, TRUE);  // size only: no WM_MOVE
    EXPECT_EQ(Msgs(h), (W{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}));
    log.clear();
    // SWP_NOSIZE keeps the size, so only WM_MOVE follows the changed message.
    SetWindowPos(h, HWND(), -300, -2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Msgs(h), (W{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
    EXPECT_EQ(GET_X_LPARAM(Of(WM_MOVE)[0].l), -300);  // signed halves
    EXPECT_EQ(GET_Y_LPARAM(Of(WM_MOVE)[0].l), -2);
}

TEST_F(UserTest, ChangingHandlerCanAlterThePosition) {
    HWND h = Make(0, 0, 100, 100);
    // The handler edits the WINDOWPOS in place before the move is applied, so the requested width
    // of 400 becomes 50 while the height stays 400.
    handlers[h] = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(l)->cx = 50;
        return std::nullopt;
    };
    SetWindowPos(h, HWND(), 0, 0, 400, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 400);
}

TEST_F(UserTest, ChildGeometryAndConversions) {
    HWND p = Make(100, 200, 400, 300);
    // The child sits at 10,20 inside a parent at 100,200, so its screen rectangle starts at
    // 110,220.
    HWND c = Make(10, 20, 50, 60, WS_CHILD | WS_VISIBLE, 0, p);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 220);
    POINT pt{1, 2};
    // Client point 1,2 of the child becomes 1 + 110 = 111 and 2 + 220 = 222 on screen.
    ClientToScreen(c, &pt);
    EXPECT_EQ(pt.x, 111);
    EXPECT_EQ(pt.y, 222);
    // Back in the parent's client space, x is 111 - 100 = 11.
    ScreenToClient(p, &pt);
    EXPECT_EQ(pt.x, 11);
    EXPECT_EQ(GetParent(c), p);
    EXPECT_TRUE(IsChild(p, c));
    EXPECT_EQ(GetAncestor(c, GA_ROOT), p);
    // Moving the parent carries the child.
    MoveWindow(p, 0, 0, 400, 300, TRUE);
    GetWindowRect(c, &r);
    // With the parent now at 0,0, the child's screen left is 0 + 10 = 10.
    EXPECT_EQ(r.left, 10);
}

// Owned windows are destroyed completely first. Then WM_DESTROY goes down from the parent to its
// child, and WM_NCDESTROY comes back up from the child to the parent.
TEST_F(UserTest, DestroyOrderOwnedFirstThenDestroyDownNcDestroyUp) {
    HWND owner = Make(0, 0, 100, 100);
    HWND child = Make(0, 0, 10, 10, WS_CHILD, 0, owner);
    HWND owned = Make(0, 0, 50, 50, WS_POPUP, 0, owner);
    log.clear();
    ASSERT_TRUE(DestroyWindow(owner));
    std::vector<Rec> seq;
    for (auto& e : log)
        if (e.msg == WM_DESTROY || e.msg == WM_NCDESTROY) seq.push_back(e);
    // Three windows each get one WM_DESTROY and one WM_NCDESTROY, which makes six records.
    ASSERT_EQ(seq.size(), 6u);
    EXPECT_EQ(seq[0], (Rec{owned, WM_DESTROY, 0, 0}));
    EXPECT_EQ(seq[1], (Rec{owned, WM_NCDESTROY, 0, 0}));
    EXPECT_EQ(seq[2], (Rec{owner, WM_DESTROY, 0, 0}));
    EXPECT_EQ(seq[3], (Rec{child, WM_DESTROY, 0, 0}));
    EXPECT_EQ(seq[4], (Rec{child, WM_NCDESTROY, 0, 0}));
    EXPECT_EQ(seq[5], (Rec{owner, WM_NCDESTROY, 0, 0}));
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(UserTest, WindowIsStillAWindowDuringItsDestroyMessages) {
    HWND h = Make(0, 0, 10, 10);
    bool during = false;
    // The handler captures during by reference, so the value set inside WM_NCDESTROY is visible
    // after DestroyWindow returns.
    handlers[h] = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCDESTROY) during = IsWindow(w);
        if (m == WM_DESTROY) DestroyWindow(w);  // re-entry is harmless
        return std::nullopt;
    };
    DestroyWindow(h);
    EXPECT_TRUE(during);
    // The nested DestroyWindow from WM_DESTROY must not start a second teardown, so only one
    // WM_NCDESTROY is logged.
    EXPECT_EQ(Of(WM_NCDESTROY).size(), 1u);
}

TEST_F(UserTest, DefaultCloseDestroysAndHandlesAreNeverReused) {
    HWND h = Make(0, 0, 10, 10);
    // The handler returns nothing for WM_CLOSE, so the default handling destroys the window.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    HWND h2 = Make(0, 0, 10, 10);
    // A new window must not get the dead window's handle back.
    EXPECT_NE(h, h2);
}

TEST_F(UserTest, CallsOnBadHandlesFailLikeWin32) {
    HWND dead = Make(0, 0, 10, 10);
    DestroyWindow(dead);
    HWND never(0x7FFFFFF0u);
    // The loop covers a destroyed handle, one that was never issued, and the null handle.
    for (HWND h : {dead, never, HWND()}) {
        // r is preset so the test can check that a failing GetWindowRect leaves it untouched.
        RECT r{1, 2, 3, 4};
        POINT pt{};
        // The error is cleared first, so the check after the call proves the failing call set it.
        SetLastError(0);
        EXPECT_FALSE(GetWindowRect(h, &r));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(r.left, 1);
        EXPECT_FALSE(GetClientRect(h, &r));
        EXPECT_FALSE(ClientToScreen(h, &pt));
        EXPECT_FALSE(SetWindowPos(h, HWND(), 0, 0, 1, 1, 0));
        EXPECT_FALSE(ShowWindow(h, SW_SHOW));
        EXPECT_FALSE(DestroyWindow(h));
        // The && h keeps this expectation true for the null handle, where PostMessage posts to the
        // thread queue instead of failing.
        EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0) && h);
        EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetWindowLong(h, GWL_STYLE), 0);
        EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
        EXPECT_FALSE(SetFocus(h));
        EXPECT_FALSE(SetCapture(h));
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_FALSE(IsWindowEnabled(h));
        EXPECT_EQ(GetWindowText(h), L"");
        MSG m;
        // These calls are checked only for non-null handles, because a null handle means the whole
        // thread for GetMessage and the timer calls.
        if (h) {
            EXPECT_EQ(GetMessage(&m, h, 0, 0), -1);
            EXPECT_FALSE(SetTimer(h, 1, 10, nullptr));
            EXPECT_FALSE(KillTimer(h, 1));
        }
        EXPECT_EQ(DispatchMessage(&m), 0);
    }
    Pump();  // the thread messages posted above with a null handle
    // A destroyed window's posted messages are never delivered.
    HWND h = Make(0, 0, 10, 10);
    PostMessage(h, WM_USER + 1, 0, 0);
    DestroyWindow(h);
    // The WM_USER + 1 posted before DestroyWindow must have been dropped, so the pump takes
    // nothing.
    auto taken = Pump();
    EXPECT_TRUE(taken.empty());
}

TEST_F(UserTest, StylesReadBackAndStyleMessages) {
    HWND h = Make(0, 0, 10, 10, WS_POPUP, WS_EX_LAYERED);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)), WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_EXSTYLE)), WS_EX_LAYERED);
    log.clear();
    // SetWindowLong returns the previous style and sends WM_STYLECHANGING and then
    // WM_STYLECHANGED.
    LONG old = SetWindowLong(h, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_MINIMIZEBOX));
    EXPECT_EQ(static_cast<DWORD>(old), WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)), WS_POPUP | WS_MINIMIZEBOX);
    EXPECT_EQ(Msgs(h), (W{WM_STYLECHANGING, WM_STYLECHANGED}));
    // The value is wider than 32 bits, so it round-trips only through the pointer-sized variant.
    SetWindowLongPtr(h, GWLP_USERDATA, 0x123456789LL);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 0x123456789LL);
    // An unknown index returns 0 and sets ERROR_INVALID_INDEX, so callers tell it apart from a
    // stored 0 by the error.
    EXPECT_EQ(GetWindowLongPtr(h, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(UserTest, TextAndIcons) {
    HWND h = Make(0, 0, 10, 10);
    EXPECT_TRUE(SetWindowText(h, L"Pelmora \U0001F600"));
    EXPECT_EQ(GetWindowText(h), L"Pelmora \U0001F600");
    // The expected 9 is the eight characters of "Pelmora " plus one for the emoji, so the emoji
    // counts as one unit here.
    EXPECT_EQ(GetWindowTextLength(h), 9);
    // The icon is 2 by 2 pixels, so its stride is 2 pixels times 4 bytes, which is 8.
    uint32_t px[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0};
    HICON icon = CreateIconFromPixels(2, 2, px, 8, TRUE, 0, 0);
    ASSERT_TRUE(icon);
    // WM_SETICON returns the previous big icon, and none was set yet.
    EXPECT_EQ(SendMessage(h, WM_SETICON, ICON_BIG, IconToLParam(icon)), 0);
    EXPECT_EQ(IconFromParam(static_cast<uintptr_t>(SendMessage(h, WM_GETICON, ICON_BIG, 0))), icon);
    // Only the big icon was set, so asking for the small one gives a null icon.
    EXPECT_FALSE(IconFromParam(static_cast<uintptr_t>(SendMessage(h, WM_GETICON, ICON_SMALL, 0))));
    std::vector<uint32_t> back;
    int32_t w = 0, hh = 0;
    EXPECT_TRUE(GetIconPixels(icon, &w, &hh, &back));
    // back[2] is the third pixel and reads back as px[2].
    EXPECT_EQ(back[2], 0xFFFF0000u);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle is freed by the first call, so a second DestroyIcon fails.
    EXPECT_FALSE(DestroyIcon(icon));
}

TEST_F(UserTest, ShowActivatesAndFocusesShowNaDoesNot) {
    HWND a = Make(0, 0, 100, 100);
    log.clear();
    // ShowWindow returns the previous visibility, and the window started hidden.
    EXPECT_FALSE(ShowWindow(a, SW_SHOW));  // was hidden
    // Msgs with a list keeps only the listed messages, in the order they were logged.
    EXPECT_EQ(Msgs(a, {WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}), (W{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(GetForegroundWindow(), a);
    HWND b = Make(200, 0, 100, 100);
    log.clear();
    // SW_SHOWNA shows b without activating it, so a keeps the activation and the focus.
    ShowWindow(b, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(b));
    EXPECT_TRUE(Msgs(b, {WM_ACTIVATE, WM_SETFOCUS}).empty());
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_TRUE(ShowWindow(b, SW_SHOWNA));  // was visible
}

// Activation hands over before the focus does. The old window is deactivated first with lParam
// naming the new one, then the new one is activated. Focus then moves with WM_KILLFOCUS and
// WM_SETFOCUS, each wParam naming the other window.
TEST_F(UserTest, ActivationOrderBetweenTwoWindows) {
    HWND a = Make(0, 0, 100, 100);
    HWND b = Make(200, 0, 100, 100);
    ShowWindow(a, SW_SHOW);
    log.clear();
    ShowWindow(b, SW_SHOW);
    std::vector<Rec> seq;
    for (auto& e : log)
        if (e.msg == WM_ACTIVATE || e.msg == WM_SETFOCUS || e.msg == WM_KILLFOCUS) seq.push_back(e);
    ASSERT_EQ(seq.size(), 4u);
    EXPECT_EQ(seq[0], (Rec{a, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), HandleToLParam(b)}));
    EXPECT_EQ(seq[1], (Rec{b, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), HandleToLParam(a)}));
    EXPECT_EQ(seq[2], (Rec{a, WM_KILLFOCUS, HandleToWParam(b), 0}));
    EXPECT_EQ(seq[3], (Rec{b, WM_SETFOCUS, HandleToWParam(a), 0}));
}

TEST_F(UserTest, HidingTheActiveWindowActivatesItsOwner) {
    HWND owner = Make(0, 0, 100, 100);
    HWND other = Make(0, 0, 100, 100);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(other, SW_SHOW);
    // The dialog is owned by owner and is shown last, so it is active; other was shown after owner
    // but owns nothing.
    HWND dlg = Make(10, 10, 50, 50, WS_POPUP, 0, owner);
    ShowWindow(dlg, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), dlg);
    // Hiding the active owned popup hands activation and focus to its owner, not to other.
    ShowWindow(dlg, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
    // Destroying the active window does the same.
    ShowWindow(dlg, SW_SHOW);
    DestroyWindow(dlg);
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(UserTest, FocusOnChildActivatesItsTopLevel) {
    // a is created visible and becomes active; b stays hidden with a visible child c.
    HWND a = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND b = Make(0, 0, 100, 100, WS_POPUP);
    HWND c = Make(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, 0, b);
    EXPECT_EQ(GetActiveWindow(), a);
    log.clear();
    // SetFocus first activates c's top-level window b, which takes the focus, and returns b as the
    // previous focus.
    EXPECT_EQ(SetFocus(c), b);  // b took the focus on activation first
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), c);
    EXPECT_EQ(Msgs(c), (W{WM_SETFOCUS}));
    // Setting the focus to null returns the old focus c, sends it WM_KILLFOCUS, and leaves no
    // focus.
    EXPECT_EQ(SetFocus(HWND()), c);
    EXPECT_EQ(Msgs(c), (W{WM_SETFOCUS, WM_KILLFOCUS}));
    EXPECT_FALSE(GetFocus());
}

TEST_F(UserTest, MaximizeUsesWorkAreaAndMinMaxInfoRestoreGoesBack) {
    HWND h = Make(100, 100, 300, 200, WS_POPUP | WS_VISIBLE);
    log.clear();
    ShowWindow(h, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 1920);
    EXPECT_EQ(r.bottom - r.top, 1040);
    auto sizes = Of(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().w, SIZE_MAXIMIZED);
    EXPECT_EQ(HIWORD(sizes.back().l), 1040);
    // The window is asked for its limits exactly once while it maximises.
    EXPECT_EQ(Msgs(h, {WM_GETMINMAXINFO}).size(), 1u);
    log.clear();
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(h));
    GetWindowRect(h, &r);
    // Restore brings back the saved rectangle, left 100 and right 100 + 300 = 400.
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(Of(WM_SIZE).back().w, SIZE_RESTORED);

    // The window may limit its maximised size.
    handlers[h] = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // Capping ptMaxSize at 800 by 600 limits the next maximise to that size.
        if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMaxSize = POINT{800, 600};
        return std::nullopt;
    };
    // SC_MAXIMIZE goes through the default WM_SYSCOMMAND handling into the same maximise path.
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
}

TEST_F(UserTest, MinimizeAndRestoreRemembersMaximized) {
    HWND owner = Make(0, 0, 50, 50, WS_POPUP | WS_VISIBLE);
    // h has an owner, so minimising h can move activation to another window.
    HWND h = Make(100, 100, 300, 200, WS_POPUP | WS_VISIBLE, 0, owner);
    ShowWindow(h, SW_MAXIMIZE);
    log.clear();
    ShowWindow(h, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(h));
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_EQ(Of(WM_SIZE).back().w, SIZE_MINIMIZED);
    EXPECT_NE(GetActiveWindow(), h);
    // A window minimised from the maximised state returns to maximised on the first restore.
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_EQ(Of(WM_SIZE).back().w, SIZE_MAXIMIZED);
    // The second restore leaves the maximised state for the rectangle saved before maximising, 100
    // to 400.
    ShowWindow(h, SW_RESTORE);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 400);
}

TEST_F(UserTest, TopmostStaysAboveAndWindowFromPointFollowsZOrder) {
    HWND low = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND top = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // Both windows cover 5,5, and the one created later is on top.
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), top);  // newest shown on top
    SetWindowPos(low, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(GetWindowLong(low, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), low);
    // HWND_TOP raises top only within the normal band, so low, which is topmost, still wins the
    // hit test.
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), low);  // a normal window stays below topmost ones
    SetWindowPos(low, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(GetWindowLong(low, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // No window covers 500,500, so the hit test returns null.
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), HWND());
}

TEST_F(UserTest, EnableWindowSendsEnableAndDropsFocus) {
    HWND h = Make(0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetFocus(), h);
    log.clear();
    // EnableWindow returns whether the window was disabled before; it was enabled.
    EXPECT_FALSE(EnableWindow(h, FALSE));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_FALSE(GetFocus());
    // The focused window loses the focus before it is told it is disabled.
    EXPECT_EQ(Msgs(h, {WM_KILLFOCUS, WM_ENABLE}), (W{WM_KILLFOCUS, WM_ENABLE}));
    EXPECT_TRUE(EnableWindow(h, TRUE));  // was disabled
    EXPECT_TRUE(IsWindowEnabled(h));
}

TEST_F(UserTest, FlashStopsWhenActivated) {
    HWND a = Make(0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    HWND b = Make(0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    FLASHWINFO fi;
    fi.hwnd = a;
    fi.dwFlags = FLASHW_ALL | FLASHW_TIMER;
    fi.uCount = 0xFFFFFFFF;
    // FlashWindowEx returns the previous flash state, and a was not flashing. FLASHW_TIMER keeps
    // it flashing until it is stopped.
    EXPECT_FALSE(FlashWindowEx(&fi));
    EXPECT_TRUE(headless::IsWindowFlashing(a));
    // Bringing a to the foreground stops its flashing.
    SetForegroundWindow(a);
    EXPECT_FALSE(headless::IsWindowFlashing(a));
    fi.hwnd = b;
    FlashWindowEx(&fi);
    fi.dwFlags = FLASHW_STOP;
    // b was flashing before FLASHW_STOP, so the call returns TRUE.
    EXPECT_TRUE(FlashWindowEx(&fi));
    EXPECT_FALSE(headless::IsWindowFlashing(b));
}

TEST_F(UserTest, PaintComesOnlyWhenNothingElseIsQueued) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // The pump drains the queue so that only the two messages below are pending.
    Pump();
    InvalidateRect(h, nullptr, FALSE);
    // The posted message is queued after the invalidation but is still taken first, because
    // WM_PAINT is made only when nothing else is queued.
    PostMessage(h, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // PM_NOREMOVE only looks, so the same WM_PAINT is taken again on the next line.
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    DispatchMessage(&m);  // the default procedure validates
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    // Hidden windows are not painted; UpdateWindow paints at once.
    InvalidateRect(h, nullptr, FALSE);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    // The whole 100 by 100 client area is invalid.
    EXPECT_EQ(u.right, 100);
    log.clear();
    // UpdateWindow sends WM_PAINT at once instead of queueing it, and the paint empties the update
    // region.
    UpdateWindow(h);
    EXPECT_EQ(Msgs(h), (W{WM_PAINT}));
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
    ShowWindow(h, SW_HIDE);
    InvalidateRect(h, nullptr, FALSE);
    // The window is hidden now, so invalidating it makes no WM_PAINT.
    EXPECT_FALSE(PeekMessage(&m, HWND(), WM_PAINT, WM_PAINT, PM_REMOVE));
}

TEST_F(UserTest, LayeredWindowShowsPixelsAndLetsClicksThroughTransparentOnes) {
    HWND below = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND h = Make(0, 0, 10, 10, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
    // Four by two pixels give a 16-byte stride, 4 pixels times 4 bytes, used below with a constant
    // alpha of 200.
    std::vector<uint32_t> px(4 * 2, 0x80402010u);
    px[0] = 0;  // fully transparent corner
    POINT pos{20, 30};
    SIZE sz{4, 2};
    ASSERT_TRUE(UpdateLayeredWindowPixels(h, &pos, &sz, px.data(), 16, 200));
    int32_t w = 0, hh = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(headless::GetWindowPixels(h, &w, &hh, &back));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(hh, 2);
    EXPECT_EQ(back, px);
    EXPECT_EQ(headless::GetWindowAlpha(h), 200);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 20);
    // The window takes the pixel size, so its right edge is 20 + 4 = 24.
    EXPECT_EQ(r.right, 24);
    // Point 21,30 falls on pixel 1 of row 0, which is not transparent, so h is hit.
    EXPECT_EQ(WindowFromPoint(POINT{21, 30}), h);
    // Point 20,30 falls on the transparent px[0], so the hit goes through to below.
    EXPECT_EQ(WindowFromPoint(POINT{20, 30}), below);
    // WS_EX_TRANSPARENT makes the whole layered window let clicks through, even over its visible
    // pixels.
    SetWindowLong(h, GWL_EXSTYLE, static_cast<LONG>(WS_EX_LAYERED | WS_EX_TRANSPARENT));
    EXPECT_EQ(WindowFromPoint(POINT{21, 30}), below);
    // Not layered, or a stride too short: refused.
    EXPECT_FALSE(UpdateLayeredWindowPixels(below, nullptr, nullptr, px.data(), 16, 255));
    // A stride of 8 bytes is shorter than 4 pixels times 4 bytes.
    EXPECT_FALSE(UpdateLayeredWindowPixels(h, nullptr, &sz, px.data(), 8, 255));
}

TEST_F(UserTest, MonitorsDefaultAndSetByTest) {
    MONITORINFO mi;
    HMONITOR m = MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL);
    ASSERT_TRUE(GetMonitorInfo(m, &mi));
    // Without SetMonitors there is a single primary 1920-wide monitor whose work area ends at
    // 1040.
    EXPECT_EQ(mi.rcMonitor.right, 1920);
    EXPECT_EQ(mi.rcWork.bottom, 1040);
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);

    HWND h = Make(0, 0, 10, 10);
    log.clear();
    headless::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                           {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1000}}});
    // The display change reaches h only through the pump; its lParam low word holds the width
    // 1920.
    Pump();
    ASSERT_EQ(Of(WM_DISPLAYCHANGE).size(), 1u);
    EXPECT_EQ(LOWORD(Of(WM_DISPLAYCHANGE)[0].l), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The two monitors span x from 0 to 3200.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    HMONITOR second = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_TRUE(GetMonitorInfo(second, &mi));
    EXPECT_EQ(mi.rcWork.bottom, 1000);
    EXPECT_EQ(mi.dwFlags, 0u);
    // Point 5000,10 is on no monitor. DEFAULTTONEAREST then picks the second monitor, which ends
    // at 3200, and DEFAULTTOPRIMARY picks the first.
    EXPECT_FALSE(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONEAREST), second);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTOPRIMARY), m);
    // The rectangle overlaps the first monitor by 1920 - 1800 = 120 pixels and the second by 2400
    // - 1920 = 480, so the second is chosen.
    RECT across{1800, 0, 2400, 100};  // more of it on the second
    EXPECT_EQ(MonitorFromRect(&across, MONITOR_DEFAULTTONULL), second);
    // At x 2500 the window lies wholly on the second monitor.
    MoveWindow(h, 2500, 10, 10, 10, FALSE);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), second);
    EXPECT_FALSE(GetMonitorInfo(HMONITOR(9), &mi));
}

TEST_F(UserTest, RegisteredMessagesAreStableAndInRange) {
    UINT a = RegisterWindowMessage(L"VelourTestMessage");
    // Registered message ids fall in the range 0xC000 to 0xFFFF.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    // Names are compared without case, so the lowercase name returns the same id.
    EXPECT_EQ(RegisterWindowMessage(L"velourtestmessage"), a);
    EXPECT_NE(RegisterWindowMessage(L"Other"), a);
    // An empty name gets no id, and 0 is returned.
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST_F(UserTest, PaintThroughBeginPaintShowsInTheWindow) {
    HWND h = Make(0, 0, 40, 30, WS_POPUP | WS_VISIBLE);
    Pump();
    RECT painted{};
    BOOL erase = TRUE;
    // Returning 1 from WM_ERASEBKGND marks the background as erased, so BeginPaint reports fErase
    // as false.
    handlers[h] = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ERASEBKGND) return 1;
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        EXPECT_TRUE(dc);
        painted = ps.rcPaint;
        erase = ps.fErase;
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 40, 30};
        // Only the invalid rectangle 10,5 to 20,15 takes the red, even though the fill covers the
        // whole 40 by 30 client area.
        FillRect(dc, &all, red);  // clipped to the update area
        DeleteObject(red);
        EndPaint(w, &ps);
        return 0;
    };
    RECT part{10, 5, 20, 15};
    InvalidateRect(h, &part, TRUE);
    Pump();
    EXPECT_EQ(painted.left, 10);
    EXPECT_EQ(painted.bottom, 15);
    EXPECT_FALSE(erase);  // the erase handler answered 1
    int32_t w = 0, hh = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(headless::GetWindowPixels(h, &w, &hh, &px));
    ASSERT_EQ(w, 40);
    ASSERT_EQ(hh, 30);
    // Pixels are indexed by row times 40 plus column. Row 10, column 15 lies inside the painted
    // rectangle; row 20 lies below it, and pixel 0 lies outside it.
    EXPECT_EQ(px[10 * 40 + 15], 0xFFFF0000u);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[20 * 40 + 15], 0u);
    // A window DC keeps what was painted before.
    HDC dc = GetDC(h);
    ASSERT_TRUE(dc);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT corner{0, 0, 2, 2};
    FillRect(dc, &corner, blue);
    DeleteObject(blue);
    // The first ReleaseDC returns 1; the second finds the DC already released and returns 0.
    EXPECT_EQ(ReleaseDC(h, dc), 1);
    EXPECT_EQ(ReleaseDC(h, dc), 0);  // already released
    headless::GetWindowPixels(h, &w, &hh, &px);
    // The blue corner is added and the earlier red stays, so a window DC draws onto the pixels it
    // already has.
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[10 * 40 + 15], 0xFFFF0000u);
}

TEST_F(UserTest, UpdateLayeredWindowTakesTheSourceDcPixels) {
    HWND h = Make(0, 0, 10, 10, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
    HDC mem = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 8;
    // A negative height makes the 8 by 6 bitmap top-down, so row y starts at p[y * 8].
    bi.bmiHeader.biHeight = -6;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(bmp);
    HGDIOBJ old = SelectObject(mem, bmp);
    auto* p = static_cast<uint32_t*>(bits);
    // Each of the 48 pixels gets its index in its low bits, so a copied pixel shows where it came
    // from.
    for (int i = 0; i < 48; ++i) p[i] = 0x80000080u + static_cast<uint32_t>(i);
    // MarkDirty is called after the bits are written directly and before the DC is read.
    plat::MarkDirty(mem);
    POINT pos{300, 200}, src{2, 1};
    SIZE sz{4, 3};
    BLENDFUNCTION bf{};
    bf.SourceConstantAlpha = 180;
    bf.AlphaFormat = AC_SRC_ALPHA;
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, &pos, &sz, mem, &src, 0, &bf, ULW_ALPHA));
    int32_t w = 0, hh = 0;
    std::vector<uint32_t> px;
    headless::GetWindowPixels(h, &w, &hh, &px);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(hh, 3);
    // The source origin is 2,1, so window pixel 0,0 comes from p[1 * 8 + 2], and window pixel 3,2
    // comes from source 5,3.
    EXPECT_EQ(px[0], p[1 * 8 + 2]);
    EXPECT_EQ(px[2 * 4 + 3], p[3 * 8 + 5]);
    EXPECT_EQ(headless::GetWindowAlpha(h), 180);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 300);
    // The window moves to 300,200 and takes the 3-row size, so its bottom is 203.
    EXPECT_EQ(r.bottom, 203);
    // A source rectangle outside the bitmap is refused.
    SIZE big{8, 6};
    // From origin 2,1, an 8 by 6 area would run to 10,7, past the 8 by 6 bitmap.
    EXPECT_FALSE(UpdateLayeredWindow(h, nullptr, nullptr, &big, mem, &src, 0, &bf, ULW_ALPHA));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST_F(UserTest, WindowRegionLimitsHitTestingAndIsOwnedByTheWindow) {
    HWND below = Make(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // The region is in window coordinates, so only 10,10 to 50,50 of h can be hit; points outside
    // it go to below.
    EXPECT_EQ(SetWindowRgn(h, CreateRectRgn(10, 10, 50, 50), TRUE), 1);
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), h);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), below);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), below);
    EXPECT_EQ(SetWindowRgn(h, nullptr, FALSE), 1);  // the old region is freed here
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), h);
    // A handle that was never issued fails with 0.
    EXPECT_EQ(SetWindowRgn(HWND(0x7FFFFFF0u), nullptr, FALSE), 0);
    SetWindowRgn(h, CreateRectRgn(0, 0, 1, 1), FALSE);
    DestroyWindow(h);  // and this one with the window
}

TEST_F(UserTest, CaretStateShowHideCountsAndPosition) {
    HWND h = Make(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    // ShowCaret fails while the window has no caret.
    EXPECT_FALSE(ShowCaret(h));  // no caret yet
    ASSERT_TRUE(CreateCaret(h, nullptr, 1, 16));
    EXPECT_TRUE(ShowCaret(h));
    EXPECT_FALSE(ShowCaret(h));  // already shown
    // Each HideCaret succeeds here, even the second, and a single ShowCaret after them still
    // succeeds.
    EXPECT_TRUE(HideCaret(h));
    EXPECT_TRUE(HideCaret(h));
    EXPECT_TRUE(ShowCaret(h));
    EXPECT_TRUE(SetCaretPos(12, 34));
    POINT p{};
    EXPECT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);
    DestroyWindow(h);  // the caret goes with its window
    // With the window gone there is no caret, so both the position query and DestroyCaret fail.
    EXPECT_FALSE(GetCaretPos(&p));
    EXPECT_FALSE(DestroyCaret());
}

}  // namespace
}  // namespace test
