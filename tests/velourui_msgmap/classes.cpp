/*
 * Implements the fixture classes' handlers and fills their message tables. Each handler appends
 * one line to the shared log describing what it received, so tests can compare the log with an
 * expected dispatch order. Each VELOUR_BEGIN/END_MESSAGE_MAP block fills a class's table and names
 * its base class's table. That base link is how a handler that clears its flag, or a missing
 * entry, falls through to the base. Static fields let tests steer return values and flag clearing
 * without new subclasses. The extension tables are filled by a registrar object rather than a
 * macro, and one of them is linked to the other as its base.
 */
#include "classes.h"

#include "plat/messages.h"

#include <string>

namespace msgmap_test {

// Shared by every test in the process; tests clear it before each dispatch they check.
std::vector<std::wstring> g_log;

void Log(const std::wstring& entry) {
    g_log.push_back(entry);
}

namespace {
// BOOL, bool, int and pointer-derived values all widen to long long, so one formatter serves every
// field.
std::wstring N(long long v) {
    return std::to_wstring(v);
}
// Reduces lParam to 0 or 1 so that log lines never contain a pointer value: Cmd(L"ok", 0, 1,
// address of a view) gives "ok 0 1 1".
std::wstring Cmd(const wchar_t* who, UINT code, WPARAM w, LPARAM l) {
    return std::wstring(who) + L" " + N(code) + L" " + N(static_cast<long long>(w)) + L" " + N(l != 0);
}
}  // namespace

// --- CBaseDlg ---------------------------------------------------------------

LRESULT CBaseDlg::s_notifyResult = 1;

VELOUR_BEGIN_MESSAGE_MAP(CBaseDlg, UI::CVelourView)
    messageMap.AddHandle(WM_LBUTTONDOWN, &CBaseDlg::OnLButtonDown);
    messageMap.AddHandle(WM_PAINT, &CBaseDlg::OnPaint);
    messageMap.AddHandle(WM_CLOSE, &CBaseDlg::OnClose);
    messageMap.AddHandle(WM_TEST_NOTIFY, &CBaseDlg::OnNotify);
    messageMap.AddHandle(WM_TEST_NOTIFY_DIALOG_ONLY, &CBaseDlg::OnNotifyDialogOnly);
    // The key is the whole 32-bit wParam. The tests dispatch 0x00010005 and see code 1 and wParam
    // 65541 here, while a plain 5 never reaches this handler.
    messageMap.AddCommandHandle(0x00010005, &CBaseDlg::OnCommandWide);
    messageMap.AddCommandHandle(1, &CBaseDlg::OnCommandOk);
    // This range overlaps the next one; for 155 the tests expect this handler, the one with the
    // lower first id.
    messageMap.AddCommandRangeHandle(100, 200, &CBaseDlg::OnRangeWide);
    messageMap.AddCommandRangeHandle(150, 160, &CBaseDlg::OnRangeNarrow);
    messageMap.AddCommandRangeHandle(1000, 1099, &CBaseDlg::OnRangeBase);
    // Answers update passes for views with id 42 when the list names this window, or a class whose
    // table links here, as owner.
    messageMap.AddUpdateCommandUIHandle(42, &CBaseDlg::OnUpdateButton);
VELOUR_END_MESSAGE_MAP()

void CBaseDlg::OnLButtonDown(WPARAM flags, UI::CPoint pt, BOOL& handled) {
    // Logs the flag as it arrives, which lets the tests show that it is TRUE again after the
    // derived handler cleared it.
    Log(L"base lbutton " + N(static_cast<long long>(flags)) + L" " + N(pt.x) + L"," + N(pt.y) + L" " + N(handled));
}
void CBaseDlg::OnPaint(HDC dc, BOOL& handled) {
    Log(L"base paint " + N(dc != nullptr) + L" " + N(handled));
}
void CBaseDlg::OnClose(BOOL&) {
    Log(L"base close");
}
// Tests set s_notifyResult to show how the answer steers the notification walk.
LRESULT CBaseDlg::OnNotify(WPARAM wParam, LPARAM) {
    Log(L"dialog notify " + N(static_cast<long long>(wParam)));
    return s_notifyResult;
}
LRESULT CBaseDlg::OnNotifyDialogOnly(WPARAM, LPARAM) {
    Log(L"dialog only");
    return s_notifyResult;
}
void CBaseDlg::OnCommandWide(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"wide", code, w, l));
}
void CBaseDlg::OnCommandOk(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"ok", code, w, l));
}
void CBaseDlg::OnRangeWide(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"range 100-200", code, w, l));
}
void CBaseDlg::OnRangeNarrow(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"range 150-160", code, w, l));
}
void CBaseDlg::OnRangeBase(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"range 1000-1099", code, w, l));
}
void CBaseDlg::OnUpdateButton(UI::CVelourView* view) {
    // The view passed in is the one being updated, not this window.
    Log(L"update " + N(view->GetId()));
}

// --- CDerivedDlg ------------------------------------------------------------

bool CDerivedDlg::s_clearLButton = false;
bool CDerivedDlg::s_clearPaint = false;
// Zero means no message is consumed, because OnPreMessage checks for zero first.
UINT CDerivedDlg::s_consume = 0;

// WM_CLOSE is added twice below; the tests show that only the first registration takes effect.
VELOUR_BEGIN_MESSAGE_MAP(CDerivedDlg, CBaseDlg)
    messageMap.AddHandle(WM_LBUTTONDOWN, &CDerivedDlg::OnLButtonDown);
    messageMap.AddHandle(WM_RBUTTONDOWN, &CDerivedDlg::OnRButtonDown);
    messageMap.AddHandle(WM_PAINT, &CDerivedDlg::OnPaint);
    messageMap.AddHandle(WM_CLOSE, &CDerivedDlg::OnCloseFirst);
    messageMap.AddHandle(WM_CLOSE, &CDerivedDlg::OnCloseSecond);
    messageMap.AddHandle(WM_NCHITTEST, &CDerivedDlg::OnNcHitTest);
    messageMap.AddHandle(WM_SIZE, &CDerivedDlg::OnSize);
    messageMap.AddHandle(WM_ACTIVATE, &CDerivedDlg::OnActivate);
    messageMap.AddHandle(WM_KEYDOWN, &CDerivedDlg::OnKeyDown);
    messageMap.AddHandle(WM_MOUSEWHEEL, &CDerivedDlg::OnMouseWheel);
    messageMap.AddHandle(WM_SETCURSOR, &CDerivedDlg::OnSetCursor);
    messageMap.AddHandle(WM_TEST_PRIVATE, &CDerivedDlg::OnPrivate);
    messageMap.AddCommandRangeHandle(2000, 2999, &CDerivedDlg::OnRange);
VELOUR_END_MESSAGE_MAP()

BOOL CDerivedDlg::OnPreMessage(UINT message, WPARAM, LPARAM) {
    // The zero check keeps a message numbered 0 from being consumed while s_consume is unset.
    return s_consume != 0 && message == s_consume;
}
void CDerivedDlg::OnLButtonDown(WPARAM flags, UI::CPoint pt, BOOL& handled) {
    Log(L"derived lbutton " + N(static_cast<long long>(flags)) + L" " + N(pt.x) + L"," + N(pt.y));
    // Clearing the flag makes the dispatcher go on to CBaseDlg's handler for the same message.
    if (s_clearLButton)
        handled = FALSE;
}
void CDerivedDlg::OnRButtonDown(WPARAM, UI::CPoint, BOOL& handled) {
    Log(L"derived rbutton");
    // The base tables have no WM_RBUTTONDOWN entry, so clearing the flag here leaves OnMessage
    // returning FALSE.
    handled = FALSE;
}
void CDerivedDlg::OnPaint(HDC dc, BOOL& handled) {
    Log(L"derived paint " + N(dc != nullptr));
    if (s_clearPaint)
        handled = FALSE;
}
void CDerivedDlg::OnCloseFirst(BOOL&) {
    Log(L"close first");
}
void CDerivedDlg::OnCloseSecond(BOOL&) {
    Log(L"close second");
}
LRESULT CDerivedDlg::OnNcHitTest(UI::CPoint pt, BOOL&) {
    Log(L"hittest " + N(pt.x) + L"," + N(pt.y));
    // The returned value becomes the message result; handlers that return void yield 1 instead,
    // per the tests.
    return 17;
}
void CDerivedDlg::OnSize(WPARAM type, UI::CSize size, BOOL&) {
    Log(L"size " + N(static_cast<long long>(type)) + L" " + N(size.cx) + L"x" + N(size.cy));
}
void CDerivedDlg::OnActivate(UINT state, UINT minimized, LPARAM other, BOOL&) {
    Log(L"activate " + N(state) + L" " + N(minimized) + L" " + N(other));
}
void CDerivedDlg::OnKeyDown(UINT key, UINT repeat, UINT flags, BOOL&) {
    Log(L"key " + N(key) + L" " + N(repeat) + L" " + N(flags));
}
void CDerivedDlg::OnMouseWheel(UINT keys, UINT delta, UI::CPoint pt, BOOL&) {
    // The wheel delta is the high word of wParam, and the cast shows it signed, so 0xFF88 logs as
    // -120.
    Log(L"wheel " + N(keys) + L" " + N(static_cast<int16_t>(delta)) + L" " + N(pt.x) + L"," + N(pt.y));
}
void CDerivedDlg::OnSetCursor(WPARAM, UINT code, UINT mouse, BOOL&) {
    Log(L"cursor " + N(code) + L" " + N(mouse));
}
LRESULT CDerivedDlg::OnPrivate(WPARAM wParam, LPARAM lParam) {
    Log(L"private " + N(static_cast<long long>(wParam)) + L" " + N(lParam));
    return 7;
}
void CDerivedDlg::OnRange(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"derived range", code, w, l));
}

// --- CChildView / CGrandChildView -------------------------------------------

LRESULT CChildView::s_notifyResult = 1;
// Starts at 0 so that, by default, the walk goes on to CChildView's handler for the same
// notification.
LRESULT CGrandChildView::s_notifyResult = 0;

VELOUR_BEGIN_MESSAGE_MAP(CChildView, UI::CVelourView)
    messageMap.AddHandle(WM_TEST_NOTIFY, &CChildView::OnNotify);
    messageMap.AddCommandHandle(5, &CChildView::OnCommandFive);
    messageMap.AddCommandRangeHandle(150, 155, &CChildView::OnRange);
    messageMap.AddUpdateCommandUIHandle(43, &CChildView::OnUpdate);
VELOUR_END_MESSAGE_MAP()

LRESULT CChildView::OnNotify(WPARAM wParam, LPARAM) {
    // GetId is this object's id, so when the grandchild runs this inherited handler the log shows
    // 30.
    Log(L"child notify " + N(static_cast<long long>(wParam)) + L" id " + N(GetId()));
    return s_notifyResult;
}
void CChildView::OnCommandFive(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"five", code, w, l) + L" id " + N(GetId()));
}
void CChildView::OnRange(UINT code, WPARAM w, LPARAM l) {
    Log(Cmd(L"child range", code, w, l) + L" id " + N(GetId()));
}
void CChildView::OnUpdate(UI::CVelourView* view) {
    Log(L"child update " + N(view->GetId()) + L" by " + N(GetId()));
}

// Only the notification is overridden; commands, ranges and updates come from CChildView's table
// through the base link.
VELOUR_BEGIN_MESSAGE_MAP(CGrandChildView, CChildView)
    messageMap.AddHandle(WM_TEST_NOTIFY, &CGrandChildView::OnNotify);
VELOUR_END_MESSAGE_MAP()

LRESULT CGrandChildView::OnNotify(WPARAM, LPARAM) {
    Log(L"grandchild notify id " + N(GetId()));
    return s_notifyResult;
}

// --- extension maps ---------------------------------------------------------

UI::CVelourExtensionMsgMap CQueryView::extensionMessageMap;
UI::CVelourExtensionMsgMap CQueryViewEx::extensionMessageMap;

void CQueryView::OnOpenUrl(const UI::JsonObject& data, const std::wstring& callback) {
    std::wstring url;
    // url stays empty unless GetString fills it from the "url" key.
    data.GetString(L"url", url);
    Log(L"open " + url + L" " + callback);
}
void CQueryView::OnOpenUrlAgain(const UI::JsonObject&, const std::wstring&) {
    Log(L"open again");
}
void CQueryViewEx::OnLogin(const UI::JsonObject&, const std::wstring& callback) {
    Log(L"login " + callback);
}

namespace {
void InitExtensionMaps() {
    // The same name is registered twice; lookups in the tests find OnOpenUrl, the first one.
    CQueryView::extensionMessageMap.AddHandle(L"OpenUrl", &CQueryView::OnOpenUrl);
    CQueryView::extensionMessageMap.AddHandle(L"OpenUrl", &CQueryView::OnOpenUrlAgain);
    // Links the derived table to the base table so that OpenUrl is found through CQueryViewEx. The
    // base table gains nothing from this link.
    CQueryViewEx::extensionMessageMap.SetBaseMap(&CQueryView::extensionMessageMap);
    CQueryViewEx::extensionMessageMap.AddHandle(L"UserLogin", &CQueryViewEx::OnLogin);
}
// Constructed at namespace scope with InitExtensionMaps. The extension test looks up names without
// filling the tables itself, so it relies on this having run.
const UI::CVelourMsgMapRegistrar s_extensionRegistrar(&InitExtensionMaps);
}  // namespace

}  // namespace msgmap_test
