/*
 * Drives the fixture classes through the library's dispatch entry points. It covers table links,
 * OnMessage with its handled flag and pre-message hook, command and range lookup from a source
 * view, notification walks up a view tree, update-UI passes and extension tables. Each test clears
 * the shared log, dispatches, then compares the logged lines, returned flags and results with
 * expected values. The fixture builds one window with a chain of four views below it, and SetUp
 * resets class-wide switches that earlier tests change. Cases are table-driven where many inputs
 * share one check.
 */
#include "classes.h"

#include "plat/messages.h"
#include "plat/user.h"

#include <gtest/gtest.h>

#include <memory>

using namespace msgmap_test;
using Log_t = std::vector<std::wstring>;

namespace {

// dialog (CDerivedDlg) > panel (plain, id 10) > child (CChildView, id 20)
//   > grand (CGrandChildView, id 30) > leaf (plain, id 40)
class DispatchTest : public ::testing::Test {
protected:
    // The static switches belong to the classes, not to the fixture, so a value left by a previous
    // test would otherwise leak in.
    void SetUp() override {
        g_log.clear();
        CBaseDlg::s_notifyResult = 1;
        CDerivedDlg::s_clearLButton = false;
        CDerivedDlg::s_clearPaint = false;
        CDerivedDlg::s_consume = 0;
        CChildView::s_notifyResult = 1;
        CGrandChildView::s_notifyResult = 0;
        // The ids let the logs show which object ran an inherited handler; views created without
        // an id log id 0.
        panel.SetId(10);
        child.SetId(20);
        grand.SetId(30);
        leaf.SetId(40);
    }
    // Commands and notifications name their source view by its address in lParam.
    static LPARAM P(const UI::CVelourView& v) { return reinterpret_cast<LPARAM>(&v); }

    // Members are built in declaration order, so each parent exists before the view that takes its
    // address, and children are destroyed first.
    CDerivedDlg dlg;
    UI::CVelourView panel{&dlg};
    CChildView child{&panel};
    CGrandChildView grand{&child};
    UI::CVelourView leaf{&grand};
};

// --- registration -----------------------------------------------------------

TEST(MsgMapRegistration, MapsAreLinkedToTheirBaseClassMapsBeforeMain) {
    // No test body sets these links; they already exist when the tests run.
    EXPECT_EQ(CDerivedDlg::messageMap.GetBaseMap(), &CBaseDlg::messageMap);
    EXPECT_EQ(CBaseDlg::messageMap.GetBaseMap(), &UI::CVelourView::messageMap);
    EXPECT_EQ(CGrandChildView::messageMap.GetBaseMap(), &CChildView::messageMap);
    EXPECT_EQ(UI::CVelourView::messageMap.GetBaseMap(), nullptr);

    // A class without handlers of its own uses its nearest base's table.
    UI::CVelourView plain;
    UI::CVelourWindow window;
    CGrandChildView grand;
    EXPECT_EQ(plain.GetMessageMap(), &UI::CVelourView::messageMap);
    EXPECT_EQ(window.GetMessageMap(), &UI::CVelourView::messageMap);
    // CGrandChildView has a table of its own even though it maps a single message.
    EXPECT_EQ(grand.GetMessageMap(), &CGrandChildView::messageMap);
    // The root table has no base and no WM_PAINT entry.
    EXPECT_EQ(UI::CVelourView::messageMap.FindHandleMap(WM_PAINT, nullptr), nullptr);
}

TEST(MsgMapRegistration, HandlerWhoseParametersDoNotFitTheMessageIsRefused) {
    // A standalone table with no base link.
    UI::CVelourMsgMap map;
    // (WPARAM, LPARAM) is not what WM_LBUTTONDOWN passes.
    map.AddHandle(WM_LBUTTONDOWN, &CDerivedDlg::OnPrivate);
    EXPECT_EQ(map.FindHandleMap(WM_LBUTTONDOWN, nullptr), nullptr);
    // Nor is a mouse shape what a private message passes.
    map.AddHandle(WM_TEST_PRIVATE, &CDerivedDlg::OnLButtonDown);
    EXPECT_EQ(map.FindHandleMap(WM_TEST_PRIVATE, nullptr), nullptr);
    map.AddHandle(WM_TEST_PRIVATE, &CDerivedDlg::OnPrivate);
    // FindHandleMap answers with the table that holds the entry, here the map itself.
    EXPECT_EQ(map.FindHandleMap(WM_TEST_PRIVATE, nullptr), &map);
}

// Ranges are chosen by lower first id, then by lower last id. 5 lies in 1..10 and 5..5 and goes to
// 1..10. 2 lies in 1..10 and 1..3, which tie on first id, and goes to 1..3. 0xFFFFFFF0 is found
// only in the base table.
TEST(MsgMapRegistration, OverlappingRangesPickLowerFirstThenLowerLast) {
    CChildView owner;
    g_log.clear();
    UI::CVelourMsgMap base;
    UI::CVelourMsgMap map;
    map.SetBaseMap(&base);
    map.AddCommandRangeHandle(1, 10, &CChildView::OnCommandFive);
    map.AddCommandRangeHandle(5, 5, &CChildView::OnRange);
    map.AddCommandRangeHandle(1, 3, &CChildView::OnRange);
    map.AddCommandRangeHandle(9, 4, &CChildView::OnRange);  // empty: never matches
    base.AddCommandRangeHandle(0xFFFFFF00u, 0xFFFFFFFFu, &CChildView::OnRange);

    // The owner has no id set, so every line ends in id 0.
    map.FindCommandRangeHandle(5)(owner, 0, 5, 0);
    map.FindCommandRangeHandle(2)(owner, 0, 2, 0);
    map.FindCommandRangeHandle(0xFFFFFFF0u)(owner, 0, 0xFFFFFFF0u, 0);
    EXPECT_EQ(g_log, (Log_t{L"five 0 5 0 id 0", L"child range 0 2 0 id 0", L"child range 0 4294967280 0 id 0"}));
    // 11 is past every range and 0 is before every one; the empty 9..4 range catches neither.
    EXPECT_FALSE(map.FindCommandRangeHandle(11));
    EXPECT_FALSE(map.FindCommandRangeHandle(0));
}

// --- OnMessage ----------------------------------------------------------------

TEST_F(DispatchTest, HandlerThatClearsItsFlagPassesTheMessageToTheBaseClass) {
    // The x coordinate is the low word 0xFFFD, which the handler receives as -3.
    const LPARAM at = MAKELPARAM(static_cast<WORD>(-3), 7);
    LRESULT result = 99;
    EXPECT_TRUE(dlg.OnMessage(WM_LBUTTONDOWN, MK_LBUTTON, at, &result));
    // A void handler that keeps its flag yields 1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_log, (Log_t{L"derived lbutton 1 -3,7"}));

    g_log.clear();
    CDerivedDlg::s_clearLButton = true;
    result = 99;
    EXPECT_TRUE(dlg.OnMessage(WM_LBUTTONDOWN, MK_LBUTTON, at, &result));
    // The base handler answers, so the message still counts as handled.
    EXPECT_EQ(result, 1);
    // Same parameters, flag TRUE again on entry.
    EXPECT_EQ(g_log, (Log_t{L"derived lbutton 1 -3,7", L"base lbutton 1 -3,7 1"}));
}

TEST_F(DispatchTest, ClearedFlagWithoutBaseHandlerAsksForTheDefault) {
    LRESULT result = 99;
    EXPECT_FALSE(dlg.OnMessage(WM_RBUTTONDOWN, 0, 0, &result));
    EXPECT_EQ(g_log, (Log_t{L"derived rbutton"}));

    g_log.clear();
    result = 99;
    // WM_MOUSEMOVE has no entry in any table; the result is written as 0, and FALSE asks for
    // default processing.
    EXPECT_FALSE(dlg.OnMessage(WM_MOUSEMOVE, 0, 0, &result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DispatchTest, PreMessageConsumesWithoutWritingTheResult) {
    CDerivedDlg::s_consume = WM_CLOSE;
    LRESULT result = 99;
    EXPECT_TRUE(dlg.OnMessage(WM_CLOSE, 0, 0, &result));
    // The hook runs before any table lookup, so neither close handler logs and result keeps its
    // initial 99.
    EXPECT_EQ(result, 99);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DispatchTest, SameKeyRegisteredTwiceKeepsTheFirstHandler) {
    LRESULT result = 0;
    EXPECT_TRUE(dlg.OnMessage(WM_CLOSE, 0, 0, &result));
    EXPECT_EQ(g_log, (Log_t{L"close first"}));
}

TEST_F(DispatchTest, ParametersAndResultsFollowTheMessage) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        const wchar_t* log;
    };
    // WM_ACTIVATE splits wParam into state 1 and minimized 1. WM_KEYDOWN gives key 0x41 = 65,
    // repeat 3 from the low word and flags 0x1E = 30 from the high word. WM_MOUSEWHEEL gives keys
    // MK_CONTROL = 8 and delta -120, and WM_SETCURSOR gives code 1 and mouse 513. The private
    // message passes 0xABCDEF12 = 2882400018 unchanged.
    const Case cases[] = {
        {WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(-20), static_cast<WORD>(-1)), 17, L"hittest -20,-1"},
        {WM_SIZE, 2, MAKELPARAM(640, 480), 1, L"size 2 640x480"},
        {WM_ACTIVATE, MAKEWPARAM(1, 1), 12345, 1, L"activate 1 1 12345"},
        {WM_KEYDOWN, 0x41, MAKELPARAM(3, 0x1E), 1, L"key 65 3 30"},
        {WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(MK_CONTROL), static_cast<WORD>(-120)), MAKELPARAM(5, 6), 1, L"wheel 8 -120 5,6"},
        {WM_SETCURSOR, 0, MAKELPARAM(1, static_cast<WORD>(WM_LBUTTONDOWN)), 1, L"cursor 1 513"},
        {WM_TEST_PRIVATE, 0xABCDEF12, -5, 7, L"private 2882400018 -5"},
    };
    for (const Case& c : cases) {
        g_log.clear();
        LRESULT result = 99;
        // Streaming the message number tells failing cases apart.
        EXPECT_TRUE(dlg.OnMessage(c.message, c.wParam, c.lParam, &result)) << c.message;
        EXPECT_EQ(result, c.result) << c.message;
        EXPECT_EQ(g_log, (Log_t{c.log})) << c.message;
    }
}

// Painting happens around the handlers on a real (headless) window.
TEST_F(DispatchTest, PaintHandlersRunBetweenBeginAndEndPaint) {
    // Registering the same class a second time in one process would fail, so a function-level
    // static remembers that it was done.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX c;
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = L"MsgMapTestWindow";
        ASSERT_NE(RegisterClassEx(&c), 0);
        registered = true;
    }
    HWND h = CreateWindowEx(0, L"MsgMapTestWindow", L"", WS_POPUP, 0, 0, 40, 30, HWND());
    ASSERT_TRUE(h);
    dlg.SetHandle(h);
    // Clearing the flag makes both the derived and the base paint handler run inside one paint.
    CDerivedDlg::s_clearPaint = true;
    // Creates an update region, confirmed just below, so that the check after dispatch can show it
    // was validated.
    InvalidateRect(h, nullptr, FALSE);
    RECT r;
    ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));

    LRESULT result = 0;
    EXPECT_TRUE(dlg.OnMessage(WM_PAINT, 0, 0, &result));
    // Both handlers receive a non-null DC, and the base one sees the flag reset to TRUE.
    EXPECT_EQ(g_log, (Log_t{L"derived paint 1", L"base paint 1 1"}));
    EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));  // validated by BeginPaint
    // Detaches the handle before destroying the window so that dlg never holds a destroyed handle.
    dlg.SetHandle(HWND());
    DestroyWindow(h);
}

// --- OnCommand / OnCommandRange -----------------------------------------------

TEST_F(DispatchTest, CommandsKeepAll32BitsAndClimbFromTheSourceView) {
    UI::CVelourView stranger;  // a view of no tree of this window
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
        BOOL found;
        const wchar_t* log;
    };
    // From leaf, the walk passes leaf's plain table, then grand, whose table has no command and
    // links to child's, which holds 5 and logs id 30. 0x00010005 matches no view entry and reaches
    // the window's. A source that is not one of the window's views starts the walk at the window.
    const Case cases[] = {
        {0x00010005, 0, TRUE, L"wide 1 65541 0"},
        {5, 0, FALSE, nullptr},                           // child's 5 is not the window's
        {5, P(leaf), TRUE, L"five 0 5 1 id 30"},          // leaf > grand (child's table)
        {0x00010005, P(leaf), TRUE, L"wide 1 65541 1"},   // 5 in grand's chain does not match
        {0x00020005, P(leaf), FALSE, nullptr},
        {1, P(panel), TRUE, L"ok 0 1 1"},
        {1, 7, TRUE, L"ok 0 1 1"},                        // not a view: the window itself
        {1, P(stranger), TRUE, L"ok 0 1 1"},
        {5, P(stranger), FALSE, nullptr},                 // the stranger's own map is not asked
        {99, P(leaf), FALSE, nullptr},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(dlg.OnCommand(c.wParam, c.lParam), c.found) << c.wParam;
        EXPECT_EQ(g_log, c.log ? Log_t{c.log} : Log_t{}) << c.wParam;
    }
}

// 155 and 158 both fall in 100..200 and in 150..160, and the lower first id wins. From leaf, 155
// hits child's 150..155 at grand, while 156 misses it and reaches the window. 0x10000 + 155 keeps
// its high word, so it matches no range.
TEST_F(DispatchTest, CommandRangesClimbLikeCommands) {
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
        BOOL found;
        const wchar_t* log;
    };
    const Case cases[] = {
        {155, 0, TRUE, L"range 100-200 0 155 0"},  // 100..200 before 150..160
        {158, 0, TRUE, L"range 100-200 0 158 0"},
        {1050, 0, TRUE, L"range 1000-1099 0 1050 0"},  // in the base class's table
        {2500, 0, TRUE, L"derived range 0 2500 0"},
        {155, P(leaf), TRUE, L"child range 0 155 1 id 30"},
        {156, P(leaf), TRUE, L"range 100-200 0 156 1"},
        {0x10000 + 155, 0, FALSE, nullptr},
        {50, P(leaf), FALSE, nullptr},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(dlg.OnCommandRange(c.wParam, c.lParam), c.found) << c.wParam;
        EXPECT_EQ(g_log, c.log ? Log_t{c.log} : Log_t{}) << c.wParam;
    }
}

// The stale address is not found in the tree, so lookup starts at the window: 5 is unmapped there,
// and 1 reaches OnCommandOk.
TEST_F(DispatchTest, CommandFromADeletedViewStartsAtTheWindow) {
    auto* gone = new CChildView(&panel);
    const LPARAM stale = P(*gone);
    delete gone;
    EXPECT_FALSE(dlg.OnCommand(5, stale));
    EXPECT_TRUE(dlg.OnCommand(1, stale));
    EXPECT_EQ(g_log, (Log_t{L"ok 0 1 1"}));
}

// --- OnVelourUIMessage --------------------------------------------------------

TEST_F(DispatchTest, NotificationGoesToTheFirstViewThatMapsIt) {
    struct Case {
        UINT message;
        LPARAM source;
        LRESULT grand, child, dialog;  // what each handler answers
        BOOL handled;
        LRESULT result;
        Log_t log;
    };
    const Case cases[] = {
        // Grand's own handler answers 0: its base class's handler is asked.
        {WM_TEST_NOTIFY, P(leaf), 0, 1, 1, TRUE, 1, {L"grandchild notify id 30", L"child notify 9 id 30"}},
        // Both answer 0: the dialog further up is not asked.
        {WM_TEST_NOTIFY, P(leaf), 0, 0, 1, FALSE, 0, {L"grandchild notify id 30", L"child notify 9 id 30"}},
        // A nonzero answer stops the walk; anything but 1 asks for the default.
        {WM_TEST_NOTIFY, P(grand), 5, 1, 1, FALSE, 5, {L"grandchild notify id 30"}},
        {WM_TEST_NOTIFY, P(child), 0, 2, 1, FALSE, 2, {L"child notify 9 id 20"}},
        {WM_TEST_NOTIFY, P(child), 0, -1, 1, FALSE, -1, {L"child notify 9 id 20"}},
        // Views without a handler pass it up to the window.
        {WM_TEST_NOTIFY, P(panel), 0, 0, 1, TRUE, 1, {L"dialog notify 9"}},
        {WM_TEST_NOTIFY_DIALOG_ONLY, P(leaf), 0, 0, 1, TRUE, 1, {L"dialog only"}},
        {WM_TEST_NOTIFY_DIALOG_ONLY, P(leaf), 0, 0, 0, FALSE, 0, {L"dialog only"}},
        {WM_TEST_NOTIFY_NOBODY, P(leaf), 0, 0, 1, FALSE, 0, {}},
        // No source view: nothing is called.
        {WM_TEST_NOTIFY, 0, 1, 1, 1, FALSE, 0, {}},
        {WM_TEST_NOTIFY, 0x1234, 1, 1, 1, FALSE, 0, {}},
    };
    // Printed on failure to identify the case.
    int i = 0;
    for (const Case& c : cases) {
        g_log.clear();
        CGrandChildView::s_notifyResult = c.grand;
        CChildView::s_notifyResult = c.child;
        CBaseDlg::s_notifyResult = c.dialog;
        LRESULT result = 99;
        // wParam 9 is what appears as "notify 9" in the expected logs.
        EXPECT_EQ(dlg.OnVelourUIMessage(c.message, 9, c.source, &result), c.handled) << i;
        EXPECT_EQ(result, c.result) << i;
        EXPECT_EQ(g_log, c.log) << i;
        ++i;
    }
}

// One source belongs to another window's tree and the other is the address of a deleted view;
// neither is in dlg's tree.
TEST_F(DispatchTest, NotificationFromAnotherTreeOrADeletedViewIsNotDispatched) {
    CDerivedDlg other;
    CChildView foreign(&other);
    auto* gone = new CChildView(&panel);
    const LPARAM stale = P(*gone);
    delete gone;
    for (LPARAM source : {P(foreign), stale}) {
        LRESULT result = 99;
        EXPECT_FALSE(dlg.OnVelourUIMessage(WM_TEST_NOTIFY, 0, source, &result));
        // The result is written as 0 even though no handler runs.
        EXPECT_EQ(result, 0);
    }
    EXPECT_TRUE(g_log.empty());
    // The other window does take its own view's notification.
    EXPECT_TRUE(other.OnVelourUIMessage(WM_TEST_NOTIFY, 0, P(foreign), nullptr));
}

// --- OnUpdateCommandUI --------------------------------------------------------

TEST_F(DispatchTest, UpdatePassCallsTheOwnersHandlerForEachListedView) {
    // button (42, owner dlg) runs CBaseDlg's handler through dlg's base link, and other (43, owner
    // child) runs CChildView's, logged "by 20". orphan has no owner and unmapped's id 44 matches
    // no entry, so neither logs; the deleted view's entry does not log either. The last pair runs
    // CChildView's handler through grand's base link and is logged "by 30".
    UI::CVelourView button(&panel), other(&panel), orphan(&panel), unmapped(&panel);
    button.SetId(42);
    other.SetId(43);
    orphan.SetId(42);
    unmapped.SetId(44);
    auto* gone = new UI::CVelourView(&panel);
    gone->SetId(42);
    UI::CVelourView* stale = gone;
    delete gone;

    UI::UpdateUIList list{{&button, &dlg}, {&other, &child}, {&orphan, nullptr},
                          {&unmapped, &dlg}, {stale, &dlg}, {&other, &grand}};
    EXPECT_TRUE(dlg.OnUpdateCommandUI(UI::ID_UPDATE_COMMAND_UI, reinterpret_cast<LPARAM>(&list)));
    EXPECT_EQ(g_log, (Log_t{L"update 42", L"child update 43 by 20", L"child update 43 by 30"}));
    // A null list still returns TRUE and logs nothing.
    EXPECT_TRUE(dlg.OnUpdateCommandUI(UI::ID_UPDATE_COMMAND_UI, 0));
}

// --- extension maps -----------------------------------------------------------

TEST(ExtensionMsgMap, NamesAreExactAndFoundThroughTheBaseMap) {
    // Matching is exact: case and a trailing space matter, and the base table does not see names
    // added to the derived one.
    g_log.clear();
    CQueryViewEx view;
    UI::JsonObject data;
    data.SetString(L"url", L"https://example.test/");

    // Found in the base table through the derived table's link.
    UI::ExtensionHandler open = CQueryViewEx::extensionMessageMap.FindHandle(L"OpenUrl");
    ASSERT_TRUE(open);
    open(view, data, L"cb1");  // the first registration of the name was kept
    UI::ExtensionHandler login = CQueryViewEx::extensionMessageMap.FindHandle(L"UserLogin");
    ASSERT_TRUE(login);
    login(view, data, L"cb2");
    EXPECT_EQ(g_log, (Log_t{L"open https://example.test/ cb1", L"login cb2"}));

    EXPECT_FALSE(CQueryViewEx::extensionMessageMap.FindHandle(L"openurl"));
    EXPECT_FALSE(CQueryViewEx::extensionMessageMap.FindHandle(L"OpenUrl "));
    EXPECT_FALSE(CQueryView::extensionMessageMap.FindHandle(L"UserLogin"));
}

}  // namespace
