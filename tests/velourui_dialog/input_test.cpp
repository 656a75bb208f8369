// Input routing: the view under the cursor (float layouts first), the
// capture view, focus, wheel notches, Esc / Return / Tab, border hit codes,
// cursors, moving the borderless window and clicks on a disabled window.
#include "fixture.h"

#include "velourui/VelourButton.h"

namespace dialog_test {
namespace {

using plat::headless::Button;
using UI::CPoint;
using UI::CRect;
using Log = std::vector<std::wstring>;

// A popup whose client area starts at screen (100, 100); views are placed in
// window coordinates, where the client area starts at (7, 7).
class InputTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The popup's client area is 400 x 300 at screen (100, 100), so with the 7-pixel shadow
        // the window starts at (93, 93); S() relies on that offset.
        dialog = MakeModeless(100, 100, 400, 300);
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences a
        // null dialog.
        ASSERT_TRUE(dialog);
        hwnd = dialog->GetHWND();
    }
    CProbeView* Probe(const std::wstring& name, CRect place, bool claims = true) {
        auto* view = new CProbeView(dialog, name, place, claims);
        // Probe re-lays out the dialog at once, because a new child has no place until the dialog
        // arranges its children again.
        Arrange();
        return view;
    }
    // Setting the dialog's rect to its current rect makes it place its children again, which gives
    // views added since the last layout their rects.
    void Arrange() { dialog->SetRect(dialog->GetRect()); }
    // Window coordinates to screen.
    static CPoint S(int32_t x, int32_t y) { return CPoint(93 + x, 93 + y); }
    // Posts a full left press and release at window point (x, y), then pumps, so every handler has
    // logged before the test reads g_log. For example, window (30, 30) is screen (123, 123).
    void Click(int32_t x, int32_t y) {
        plat::headless::Click(Button::Left, S(x, y).x, S(x, y).y);
        Pump();
    }

    // Tests that let the dialog delete itself set this to null.
    CProbeDialog* dialog = nullptr;
    // Kept apart from the dialog so a test can still ask ::IsWindow after the dialog object is
    // gone.
    HWND hwnd;
};

// A view that ends its modeless dialog when pressed, as a popup list's row
// does: the dialog is destroyed while its own press handler still runs.
class CClosingView : public CProbeView {
public:
    CClosingView(UI::CVelourDialog* dialog, CRect place) : CProbeView(dialog, L"closing", place), dialog_(dialog) {}
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override {
        CProbeView::HandleLButtonDown(point, handled);
        // For a modeless dialog this destroys the window and deletes the dialog, and with it this
        // view, while the library is still inside its press dispatch for this view.
        dialog_->EndDialog(UI::IDCANCEL);
    }

private:
    UI::CVelourDialog* dialog_;
};

TEST_F(InputTest, ADialogEndedByItsOwnPressOutlivesThePress) {
    bool ended = false;
    // The probe dialog sets this flag from its end hook, so the test can see the end after the
    // dialog object has been freed.
    dialog->ended = &ended;
    new CClosingView(dialog, CRect(20, 20, 60, 60));
    Arrange();
    // The press handler goes on after the view ended the dialog; the
    // sanitizer build sees any use of the deleted object.
    Click(30, 30);
    EXPECT_TRUE(ended);
    // The window is gone, so the modeless dialog deleted itself, and the closing view with it.
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(g_log.front(), L"closing.down(30,30)");
    // The dialog freed itself, so the member is cleared to keep later code from reaching the freed
    // object.
    dialog = nullptr;
}

TEST_F(InputTest, PressGoesToTheViewUnderTheCursor) {
    Probe(L"a", CRect(20, 20, 60, 60));
    Probe(L"b", CRect(40, 40, 100, 100));
    // (50, 50) lies in both a (20..60) and b (40..100).
    Click(50, 50);
    // (80, 80) lies only in b.
    Click(80, 80);
    // Overlapping children: the earlier one wins.
    EXPECT_EQ(g_log, (Log{L"a.down(50,50)", L"a.up(50,50)", L"b.down(80,80)", L"b.up(80,80)"}));
}

TEST_F(InputTest, FloatLayoutsAreHitFirstHighestOrderThenNewest) {
    Probe(L"under", CRect(10, 10, 200, 200));
    // A float is placed like the probe views. Its third argument is the z-order: equal orders are
    // ranked by which was shown last.
    auto* low = new CProbeFloat(dialog, L"low", CRect(20, 20, 120, 120), 1);
    auto* high = new CProbeFloat(dialog, L"high", CRect(60, 60, 160, 160), 2);
    auto* later = new CProbeFloat(dialog, L"later", CRect(20, 20, 50, 50), 1);
    Arrange();
    (void)low;
    (void)high;
    later->SetState(UI::ViewState::Hidden);
    // Hiding and showing again makes this float the most recently shown of the order-1 floats,
    // even though it was created last anyway.
    later->SetState(UI::ViewState::Normal);  // shown last
    Click(30, 30);
    Click(70, 70);
    Click(150, 30);
    // At (30, 30), later and low (both order 1) overlap and later wins. At (70, 70), high (order
    // 2) beats low. (150, 30) and (180, 180) miss every float and reach under. The floats record
    // only presses, so they log no ".up".
    Click(180, 180);
    EXPECT_EQ(g_log, (Log{L"later.down(30,30)", L"high.down(70,70)", L"under.down(150,30)", L"under.up(150,30)",
                          L"under.down(180,180)", L"under.up(180,180)"}));
}

TEST_F(InputTest, CaptureViewGetsEveryPressAndMove) {
    CProbeView* a = Probe(L"a", CRect(20, 20, 60, 60));
    Probe(L"b", CRect(100, 100, 160, 160));
    // While a view holds the capture, presses and moves go to it wherever they land, even over b
    // or outside the client area.
    dialog->SetCapture(a);
    Click(120, 120);
    plat::headless::MouseMove(S(300, 5).x, S(300, 5).y);
    Pump();
    EXPECT_EQ(g_log, (Log{L"a.down(120,120)", L"a.up(120,120)"}));
    // The moved point arrives in window coordinates: screen (393, 98) minus the (93, 93) origin.
    EXPECT_EQ(a->lastPoint, CPoint(300, 5));
    dialog->ReleaseCapture();
    Click(120, 120);
    // Once the capture is released, the same point reaches b again.
    EXPECT_EQ(g_log.back(), L"b.up(120,120)");
}

TEST_F(InputTest, UnhandledPressClearsFocusOnlyOutsideTheFocusView) {
    // The last argument makes the view leave presses unhandled, so the dialog's fallback for
    // unclaimed presses runs.
    CProbeView* focus = Probe(L"f", CRect(20, 20, 60, 60), false);
    dialog->SetFocusView(focus);
    Click(30, 30);  // on the view, which does not claim the press
    EXPECT_EQ(dialog->GetFocusView(), focus);
    Click(200, 200);  // an empty spot
    EXPECT_EQ(dialog->GetFocusView(), nullptr);
    // The empty-spot press cleared the focus view, and the view was told through its kill-focus
    // handler.
    EXPECT_EQ(g_log.back(), L"f.killfocus");
}

TEST_F(InputTest, PressOnAnEmptySpotMovesTheWindowUnlessMovingIsOff) {
    const CRect before = WindowRect(hwnd);
    // Press on an empty spot at window (200, 200); nothing claims it, so the dialog starts moving
    // the window.
    plat::headless::MouseButton(Button::Left, true, S(200, 200).x, S(200, 200).y);
    // Each idle call feeds one drag step. The first moves the cursor 30 right and 10 down from the
    // press (screen 323, 303), and later calls release the button there. The static counter lives
    // for this test's single hook.
    plat::headless::SetIdleHook([] {
        static int step = 0;
        if (step++ == 0)
            plat::headless::MouseMove(93 + 230, 93 + 210);
        else
            plat::headless::MouseButton(Button::Left, false, 93 + 230, 93 + 210);
    });
    Pump();
    // The hook is removed before the test goes on, so later pumps are not fed stray input.
    plat::headless::SetIdleHook(nullptr);
    CRect after = WindowRect(hwnd);
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 10);

    dialog->SetAllowMove(FALSE);
    // Screen (300, 300) is window (207, 207), an empty spot. With moving off, the same press and
    // drag leave the window where it was.
    plat::headless::MouseButton(Button::Left, true, 300, 300);
    Pump();
    plat::headless::MouseMove(350, 350);
    plat::headless::MouseButton(Button::Left, false, 350, 350);
    Pump();
    EXPECT_EQ(WindowRect(hwnd), after);
}

TEST_F(InputTest, WheelDeltaIsRoundedToWholeNotches) {
    CProbeView* view = Probe(L"w", CRect(20, 20, 100, 100));
    // Setting wheel makes IsHandleMouseWheel true, so the view is a wheel target under the cursor.
    view->wheel = true;
    const int deltas[] = {60, -240, -1, 250};
    for (int delta : deltas)
        plat::headless::MouseWheel(delta, S(50, 50).x, S(50, 50).y);
    Pump();
    // A delta under one notch still counts as one notch in its direction (60 gives 1, -1 gives
    // -1). Larger ones give whole notches (-240 gives -2, 250 gives 2).
    EXPECT_EQ(g_log, (Log{L"w.wheel1", L"w.wheel-2", L"w.wheel-1", L"w.wheel2"}));
    // Nothing that scrolls under the cursor and no focus view: nothing.
    g_log.clear();
    // Window (300, 250) is outside w, and no focus view is set, so no handler logs.
    plat::headless::MouseWheel(120, S(300, 250).x, S(300, 250).y);
    Pump();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(InputTest, ReturnPrefersAnEnabledYesButtonAndEscNeedsAVisibleClose) {
    auto* yes = new UI::CVelourButton(dialog);
    yes->SetId(UI::IDYES);
    auto* ok = new UI::CVelourButton(dialog);
    ok->SetId(UI::IDOK);
    Arrange();
    // No message number is swallowed by the dialog's PreTranslateMessage in this test.
    dialog->consume = 0;
    std::vector<MSG> posted;
    // Sends one key to the focused dialog and dispatches everything it causes, except WM_COMMAND
    // messages. Those are kept and returned, so an OK or close command is seen without the dialog
    // acting on it.
    auto pressAndTake = [&](int vk) {
        ::SetFocus(hwnd);
        plat::headless::KeyPress(vk);
        MSG m;
        std::vector<MSG> commands;
        while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            if (m.message == WM_COMMAND)
                commands.push_back(m);
            else {
                ::TranslateMessage(&m);
                ::DispatchMessage(&m);
            }
        }
        return commands;
    };
    auto cmds = pressAndTake(VK_RETURN);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].wParam, UI::IDYES);
    // The command's lParam carries the button object that was chosen.
    EXPECT_EQ(cmds[0].lParam, reinterpret_cast<LPARAM>(yes));
    yes->SetEnable(FALSE);
    cmds = pressAndTake(VK_RETURN);
    ASSERT_EQ(cmds.size(), 1u);
    // With Yes disabled, Return falls back to the OK button.
    EXPECT_EQ(cmds[0].wParam, UI::IDOK);
    ok->SetVisible(FALSE);
    // An OK button that is not visible is not pressed either, so Return posts nothing.
    EXPECT_TRUE(pressAndTake(VK_RETURN).empty());

    // Esc posts nothing while no view has the close id.
    EXPECT_TRUE(pressAndTake(VK_ESCAPE).empty());
    CProbeView* close = Probe(L"close", CRect(300, 10, 320, 30));
    close->SetId(static_cast<int32_t>(UI::ID_SYSBTN_CLOSE));
    // A visible view with the close id is enough for Esc, whatever type the view is.
    cmds = pressAndTake(VK_ESCAPE);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].wParam, UI::ID_SYSBTN_CLOSE);
}

// Client dialogs give their title text and the labels inside their buttons
// the ids 1 and 6 as well: Return presses only a real button.
TEST_F(LayoutTest, ReturnEndsTheDialogOnlyThroughAnOkButtonTheUserCouldPress) {
    // Text with the OK id, which Return must not treat as a button.
    const std::string title =
        "<VelourTextView Id=\"1\" FontStyle=\"Size|12\" LayoutWidth=\"100\" LayoutHeight=\"20\"/>";
    const std::string footer =
        "<VelourRelativeLayout LayoutWidth=\"200\" LayoutHeight=\"40\" AlignParentBottom=\"0\">"
        "<VelourButton Id=\"1\" LayoutWidth=\"80\" LayoutHeight=\"30\"/></VelourRelativeLayout>";
    const std::string disabledFooter =
        "<VelourRelativeLayout LayoutWidth=\"200\" LayoutHeight=\"40\" AlignParentBottom=\"0\">"
        "<VelourButton Id=\"1\" Enable=\"false\" LayoutWidth=\"80\" LayoutHeight=\"30\"/></VelourRelativeLayout>";
    // A button with another id that holds a label with the OK id.
    const std::string labelledButton =
        "<VelourButton Id=\"5\" LayoutWidth=\"80\" LayoutHeight=\"30\">"
        "<VelourTextView Id=\"1\" FontStyle=\"Size|12\" LayoutWidth=\"-2\" LayoutHeight=\"-2\"/></VelourButton>";
    // Text with the Yes id, which must not take Return away from the real OK button.
    const std::string yesLabel =
        "<VelourTextView Id=\"6\" FontStyle=\"Size|12\" LayoutWidth=\"100\" LayoutHeight=\"20\"/>";
    struct Case {
        const char* name;
        std::string children;
        int result;  // 1 when Return ended the dialog with OK
    };
    // The code the idle hook's second step ends a still-open dialog with. It differs from 1, so an
    // OK ending and a timeout can be told apart.
    const int kStillOpen = 99;
    const Case cases[] = {
        {"only a title text", title, kStillOpen},
        {"a label inside another button", labelledButton, kStillOpen},
        {"a title text and an OK button", title + footer, 1},
        {"a title text and a disabled OK button", title + disabledFooter, kStillOpen},
        {"a text with the Yes id and an OK button", yesLabel + footer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout("Return.xml", "<VelourDialog DefaultWidth=\"300\" DefaultHeight=\"200\">" + c.children +
                                 "</VelourDialog>");
        CProbeDialog modal(L"Return.xml");
        // Counts idle calls. The first focuses the dialog and presses Return; the next one, if the
        // loop is still waiting, ends it with kStillOpen.
        int step = 0;
        // Return once the dialog waits for input; whatever it posts has been
        // handled by the next wait, which ends a dialog still open.
        plat::headless::SetIdleHook([&] {
            if (step++ == 0) {
                ::SetFocus(modal.GetHWND());
                plat::headless::KeyPress(VK_RETURN);
            } else {
                // The hook removes itself before ending the dialog so it cannot run again.
                plat::headless::SetIdleHook(nullptr);
                modal.EndDialog(kStillOpen);
            }
        });
        EXPECT_EQ(modal.DoModal(HWND()), c.result);
        // When Return already ended the dialog, the second step never ran and the hook is still
        // set; it is cleared here so the next case starts clean.
        plat::headless::SetIdleHook(nullptr);
    }
}

TEST_F(InputTest, KeysGoToTheFocusViewBeforeTheDialogKeys) {
    CProbeView* ok = Probe(L"ok", CRect(50, 20, 70, 40));
    ok->SetId(UI::IDOK);
    CProbeView* edit = Probe(L"edit", CRect(20, 60, 200, 80));
    edit->keys = true;
    dialog->SetFocusView(edit);
    ::SetFocus(hwnd);
    // Drops the set-focus entry that SetFocusView logged.
    g_log.clear();
    plat::headless::KeyPress('A', L'a');
    plat::headless::KeyPress(VK_RETURN);
    Pump();
    // The focus view took Return, so no OK command was posted.
    EXPECT_EQ(g_log, (Log{L"edit.key65", L"edit.char97", L"edit.key13", L"edit.char13"}));
    EXPECT_TRUE(dialog->commands.empty());
}

TEST_F(InputTest, TabWalksCandidatesByTopInTreeOrderAndWraps) {
    // Tops 50, 10, 50, 30; the hidden one and the one under a disabled
    // panel are skipped.
    CProbeView* a = Probe(L"a", CRect(10, 50, 30, 60));
    CProbeView* b = Probe(L"b", CRect(10, 10, 30, 20));
    CProbeView* c = Probe(L"c", CRect(40, 50, 60, 60));
    CProbeView* d = Probe(L"d", CRect(10, 30, 30, 40));
    CProbeView* hidden = Probe(L"hidden", CRect(10, 5, 30, 8));
    auto* panel = Probe(L"panel", CRect(100, 0, 200, 100));
    auto* inner = new CProbeView(panel, L"inner", CRect(0, 0, 10, 10));
    // Only these views are tab stops; panel is not one.
    for (CProbeView* v : {a, b, c, d, hidden, inner})
        v->tabStop = true;
    hidden->SetVisible(FALSE);
    // Disabling the panel takes its child out of the tab order while the child itself stays
    // enabled.
    panel->SetEnable(FALSE);
    // Presses Tab, with Shift held when asked, and returns the focus view afterwards. The log is
    // cleared first so it holds only this press.
    auto tab = [&](bool shift) {
        g_log.clear();
        ::SetFocus(hwnd);
        if (shift)
            plat::headless::Key(VK_SHIFT, true);
        plat::headless::KeyPress(VK_TAB);
        if (shift)
            plat::headless::Key(VK_SHIFT, false);
        Pump();
        return dialog->GetFocusView();
    };
    EXPECT_EQ(tab(false), b);
    // The new focus view gets the focus, its tab hook and then the Tab char as well.
    EXPECT_EQ(g_log, (Log{L"b.setfocus", L"b.tab", L"b.char9"}));
    EXPECT_EQ(tab(false), d);
    EXPECT_EQ(tab(false), a);
    EXPECT_EQ(tab(false), c);
    // Tops 10, 30, 50 and 50 give b, d, a, c, with a before c by tree order, and then wrapping
    // back to b.
    EXPECT_EQ(tab(false), b);
    // Shift+Tab from b wraps backwards to the last candidate.
    EXPECT_EQ(tab(true), c);
    dialog->SetFocusView(nullptr);
    // With no focus view, Shift+Tab starts from the end, giving c.
    EXPECT_EQ(tab(true), c);
}

TEST_F(InputTest, BorderHitCodesIgnoreTheResizeSwitchButCursorsDoNot) {
    // Client rect (7, 7)-(407, 307) in window coordinates.
    struct Case {
        int32_t x, y;
        LRESULT hit;
    };
    // The border bands reach into the client area. x up to 10 is left and 11 is client. y 9 is top
    // and 11 is client. x 404 is right and 403 is client. y 305 is bottom. Points in the shadow,
    // such as x 3, also count as the edge. Resize is still off here.
    const Case cases[] = {
        {9, 11, HTTOPLEFT},  {10, 207, HTLEFT},       {11, 207, HTCLIENT},  {405, 8, HTTOPRIGHT},
        {200, 9, HTTOP},     {200, 11, HTCLIENT},     {200, 305, HTBOTTOM}, {9, 303, HTBOTTOMLEFT},
        {404, 200, HTRIGHT}, {403, 200, HTCLIENT},    {3, 200, HTLEFT},     {404, 304, HTBOTTOMRIGHT},
    };
    for (const Case& c : cases) {
        const CPoint s = S(c.x, c.y);
        EXPECT_EQ(::SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y)), c.hit) << c.x << "," << c.y;
    }
    auto cursorAt = [&](int32_t x, int32_t y) {
        const CPoint s = S(x, y);
        ::SetCursorPos(s.x, s.y);
        const LRESULT hit = ::SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y));
        ::SendMessage(hwnd, WM_SETCURSOR, HandleToWParam(hwnd), MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
        return plat::headless::GetShownCursor();
    };
    // With resize off, even a border point shows the arrow.
    EXPECT_EQ(cursorAt(3, 200), HCURSOR(IDC_ARROW));
    dialog->SetResize(TRUE);
    EXPECT_EQ(cursorAt(3, 200), HCURSOR(IDC_SIZEWE));
    EXPECT_EQ(cursorAt(9, 11), HCURSOR(IDC_SIZENWSE));
    EXPECT_EQ(cursorAt(405, 8), HCURSOR(IDC_SIZENESW));
    EXPECT_EQ(cursorAt(200, 305), HCURSOR(IDC_SIZENS));
    EXPECT_EQ(cursorAt(200, 200), HCURSOR(IDC_ARROW));
}

TEST_F(InputTest, BorderDragResizesOnlyWithResizeOn) {
    const CRect before = WindowRect(hwnd);
    auto drag = [&] {
        // Moving the clock on keeps this press from pairing with the previous drag's press into a
        // double click.
        plat::headless::AdvanceClock(1000);  // no double click
        const CPoint from = S(405, 200);
        plat::headless::MouseButton(Button::Left, true, from.x, from.y);
        // The static counter runs across both drags. Even steps move the cursor 50 pixels right
        // and odd steps release it there.
        plat::headless::SetIdleHook([from] {
            static int step = 0;
            if (step++ % 2 == 0)
                plat::headless::MouseMove(from.x + 50, from.y);
            else
                plat::headless::MouseButton(Button::Left, false, from.x + 50, from.y);
        });
        Pump();
        plat::headless::SetIdleHook(nullptr);
        // Whether or not the hook's release step ran, the button is released before the next drag
        // begins.
        plat::headless::MouseButton(Button::Left, false, from.x + 50, from.y);
        Pump();
    };
    drag();
    EXPECT_EQ(WindowRect(hwnd), before);
    dialog->SetResize(TRUE);
    drag();
    EXPECT_EQ(WindowRect(hwnd).Width(), before.Width() + 50);
    // The window and the dialog's own rect both grow by the 50-pixel drag.
    EXPECT_EQ(dialog->GetRect().Width(), before.Width() + 50);
}

TEST_F(InputTest, DoubleClickOnTheTitleMaximisesAResizableDialogWithAMaxButton) {
    dialog->SetResize(TRUE);
    // Two clicks with no clock advance between them form a double click. Window y 15 is inside the
    // title band, which starts at client top 7.
    plat::headless::Click(Button::Left, S(200, 15).x, S(200, 15).y);
    plat::headless::Click(Button::Left, S(200, 15).x, S(200, 15).y);
    Pump();
    // Resize alone is not enough; the dialog also needs a view with the max button id.
    EXPECT_FALSE(::IsZoomed(hwnd));  // no max button yet
    Probe(L"max", CRect(300, 0, 320, 20))->SetId(static_cast<int32_t>(UI::ID_SYSBTN_MAX));
    plat::headless::Click(Button::Left, S(200, 15).x, S(200, 15).y);
    plat::headless::Click(Button::Left, S(200, 15).x, S(200, 15).y);
    Pump();
    EXPECT_TRUE(::IsZoomed(hwnd));
}

TEST_F(InputTest, FocusViewSurvivesTheWindowLosingFocus) {
    CProbeView* view = Probe(L"v", CRect(20, 20, 60, 60));
    ::SetFocus(hwnd);
    dialog->SetFocusView(view);
    ::SetFocus(HWND());
    Pump();
    // When the window loses focus, the focus view is cleared.
    EXPECT_EQ(dialog->GetFocusView(), nullptr);
    ::SetFocus(hwnd);
    Pump();
    // When the window gets focus back, the same focus view returns.
    EXPECT_EQ(dialog->GetFocusView(), view);
    // A view whose context menu is open keeps the focus meanwhile.
    view->SetMenuPopup(TRUE);
    ::SetFocus(HWND());
    Pump();
    EXPECT_EQ(dialog->GetFocusView(), view);
}

TEST_F(InputTest, DeletedViewsAreForgotten) {
    CProbeView* view = Probe(L"v", CRect(20, 20, 60, 60));
    dialog->SetFocusView(view);
    dialog->SetCapture(view);
    dialog->SetMenuPopupView(view);
    // Deleting the child makes the dialog drop every reference to it: focus, capture and menu
    // popup view.
    dialog->DeleteChild(view);
    EXPECT_EQ(dialog->GetFocusView(), nullptr);
    EXPECT_EQ(dialog->GetMenuPopupView(), nullptr);
    // Had the capture kept the deleted view, this press would reach freed memory.
    Click(30, 30);  // no capture view left to take it
    dialog->ReleaseCapture();
}

TEST_F(InputTest, ClickOnADisabledOwnerReachesTheInnermostModalDialog) {
    // Makes a chain: the fixture's dialog owns middle, and middle owns inner.
    CProbeDialog* middle = MakeModeless(200, 200, 200, 100, WS_POPUP, hwnd);
    CProbeDialog* inner = MakeModeless(250, 250, 100, 50, WS_POPUP, middle->GetHWND());
    ::PostMessage(hwnd, UI::WM_VELOUR_BEGIN_DO_MODAL, HandleToWParam(middle->GetHWND()), 0);
    ::PostMessage(middle->GetHWND(), UI::WM_VELOUR_BEGIN_DO_MODAL, HandleToWParam(inner->GetHWND()), 0);
    ::EnableWindow(hwnd, FALSE);
    Pump();
    g_log.clear();
    // Screen (150, 150) lies on the owner's client area (100..500), not on either child.
    plat::headless::Click(Button::Left, 150, 150);
    Pump();
    // The owner tells the middle one, which passes it on to the inner one.
    EXPECT_EQ(g_log, (Log{L"active-modal", L"active-modal"}));
    ::EnableWindow(hwnd, TRUE);
}

TEST_F(InputTest, AnyPressHidesTheClickAwayFloatLayoutsOfEveryDialog) {
    auto* away = new CProbeFloat(dialog, L"away", CRect(20, 20, 60, 60), 1);
    auto* stays = new CProbeFloat(dialog, L"stays", CRect(100, 20, 140, 60), 1);
    away->SetLButtonDownHided(TRUE);
    Arrange();
    // A second dialog whose client area spans screen (700..800, 100..200); the click lands there,
    // not on the first dialog.
    CProbeDialog* other = MakeModeless(700, 100, 100, 100);
    plat::headless::Click(Button::Left, 750, 150);
    Pump();
    EXPECT_EQ(away->GetState(), UI::ViewState::Hidden);
    // A click in any dialog hides the first dialog's floats that are marked to hide on a press,
    // and leaves the others shown.
    EXPECT_EQ(stays->GetState(), UI::ViewState::Normal);
    (void)other;
}

TEST_F(InputTest, BrowserViewsTakeTheirInputBeforeTheViews) {
    CProbeView* browser = Probe(L"browser", CRect(20, 20, 200, 200));
    // Marking the view as a browser view also makes it a wheel target, through IsHandleMouseWheel.
    browser->cef = true;
    Click(50, 50);
    // The press made it the focus view and the capture went again on release;
    // the view's own handlers saw nothing.
    EXPECT_EQ(g_log, (Log{L"browser.setfocus"}));
    EXPECT_EQ(dialog->GetFocusView(), browser);
    g_log.clear();
    ::SetFocus(hwnd);
    plat::headless::KeyPress('A', L'a');
    Pump();
    // Keys for a focused browser view do not reach the view's key handlers.
    EXPECT_TRUE(g_log.empty());
}

// A press on a browser view opens a popup of the page (its select list),
// which takes the mouse before the release: once the popup is gone, the
// next press goes where it lands, not to the browser view.
TEST_F(InputTest, APopupTakingTheMouseFromABrowserViewLeavesTheNextPressFree) {
    CProbeView* browser = Probe(L"browser", CRect(20, 20, 200, 200));
    browser->cef = true;
    Probe(L"button", CRect(250, 20, 300, 60));
    CProbeDialog* popup = MakeModeless(300, 300, 100, 100, WS_POPUP, hwnd);
    plat::headless::MouseButton(Button::Left, true, S(50, 50).x, S(50, 50).y);
    Pump();
    // The press on the browser view gave the dialog window the system capture.
    ASSERT_EQ(::GetCapture(), hwnd);
    ::SetCapture(popup->GetHWND());
    plat::headless::MouseButton(Button::Left, false, S(50, 50).x, S(50, 50).y);
    Pump();
    ::DestroyWindow(popup->GetHWND());
    Pump();
    g_log.clear();
    Click(270, 40);
    ASSERT_FALSE(g_log.empty());
    // The press must go to the button first; rfind from 0 tests that the entry starts with
    // "button.down".
    EXPECT_EQ(g_log.front().rfind(L"button.down", 0), 0u) << plat::WideToUtf8(g_log.front());
}

TEST(BrowserModifiers, KeyAndMouseFlags) {
    struct KeyCase {
        int vk;
        LPARAM lParam;
        int expected;
    };
    // Number pad digits, divide, an arrow without the extended bit and Return with it give 512.
    // Separator, an extended arrow, plain Return and a letter give 0. The left and right Windows
    // keys give 1024 and 2048.
    const KeyCase keys[] = {
        {VK_NUMPAD0 + 5, 0, 512},     {VK_DIVIDE, 0, 512},         {VK_SEPARATOR, 0, 0},
        {VK_LEFT, 0, 512},         {VK_LEFT, KF_EXTENDED_BIT, 0}, {VK_RETURN, KF_EXTENDED_BIT, 512},
        {VK_RETURN, 0, 0},         {VK_LWIN, 0, 1024},          {VK_RWIN, 0, 2048},
        {'A', 0, 0},
    };
    BYTE state[256] = {};
    ::SetKeyboardState(state);
    for (const KeyCase& c : keys)
        EXPECT_EQ(UI::BrowserKeyModifiers(static_cast<WPARAM>(c.vk), c.lParam), c.expected) << c.vk;
    state[VK_SHIFT] = 0x80;
    state[VK_RSHIFT] = 0x80;
    // In keyboard state the high bit marks a key as down and the low bit marks a toggle as on.
    state[VK_CAPITAL] = 0x01;
    ::SetKeyboardState(state);
    EXPECT_EQ(UI::BrowserKeyModifiers(VK_SHIFT, 0), 2 | 1 | 2048);
    // The mouse flags take buttons, Control and Shift from the message's MK_ bits. Shift held in
    // the keyboard state adds no 2 here, but the toggled caps lock still adds 1.
    EXPECT_EQ(UI::BrowserMouseModifiers(MK_LBUTTON | MK_CONTROL), 16 | 4 | 1);
    state[VK_MENU] = 0x80;
    ::SetKeyboardState(state);
    // Alt comes from the keyboard state: VK_MENU down adds 8 to the buttons (64, 32), Shift (2)
    // and caps lock (1).
    EXPECT_EQ(UI::BrowserMouseModifiers(MK_RBUTTON | MK_MBUTTON | MK_SHIFT), 64 | 32 | 2 | 8 | 1);
    BYTE clear[256] = {};
    ::SetKeyboardState(clear);
}

}  // namespace
}  // namespace dialog_test
