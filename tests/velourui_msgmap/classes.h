// Small view and window classes with handlers at different levels of their
// class chains, filled by the registration macros like the library's own.
#pragma once

#include "velourui/JsonValue.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourView.h"
#include "velourui/VelourWindow.h"

#include <string>
#include <vector>

namespace msgmap_test {

// What the handlers saw, in call order.
extern std::vector<std::wstring> g_log;
void Log(const std::wstring& entry);

// Private messages the fixtures map.
constexpr UINT WM_TEST_PRIVATE = 1030;
constexpr UINT WM_TEST_NOTIFY = 2030;
constexpr UINT WM_TEST_NOTIFY_DIALOG_ONLY = 2040;
constexpr UINT WM_TEST_NOTIFY_NOBODY = 2050;

// A dialog-like window with handlers in its own map (base: the view's map).
class CBaseDlg : public UI::CVelourWindow {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    using UI::CVelourWindow::CVelourWindow;
    void SetHandle(HWND h) { m_hWnd = h; }

    void OnLButtonDown(WPARAM flags, UI::CPoint pt, BOOL& handled);
    void OnPaint(HDC dc, BOOL& handled);
    void OnClose(BOOL& handled);
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotifyDialogOnly(WPARAM wParam, LPARAM lParam);
    void OnCommandWide(UINT code, WPARAM wParam, LPARAM lParam);
    void OnCommandOk(UINT code, WPARAM wParam, LPARAM lParam);
    void OnRangeWide(UINT code, WPARAM wParam, LPARAM lParam);
    void OnRangeNarrow(UINT code, WPARAM wParam, LPARAM lParam);
    void OnRangeBase(UINT code, WPARAM wParam, LPARAM lParam);
    void OnUpdateButton(UI::CVelourView* view);

    static LRESULT s_notifyResult;
};

// Derives from CBaseDlg; some handlers clear their flag to reach the base's.
class CDerivedDlg : public CBaseDlg {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    using CBaseDlg::CBaseDlg;

    BOOL OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnLButtonDown(WPARAM flags, UI::CPoint pt, BOOL& handled);
    void OnRButtonDown(WPARAM flags, UI::CPoint pt, BOOL& handled);
    void OnPaint(HDC dc, BOOL& handled);
    void OnCloseFirst(BOOL& handled);
    void OnCloseSecond(BOOL& handled);
    LRESULT OnNcHitTest(UI::CPoint pt, BOOL& handled);
    void OnSize(WPARAM type, UI::CSize size, BOOL& handled);
    void OnActivate(UINT state, UINT minimized, LPARAM other, BOOL& handled);
    void OnKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnMouseWheel(UINT keys, UINT delta, UI::CPoint pt, BOOL& handled);
    void OnSetCursor(WPARAM hit, UINT code, UINT mouse, BOOL& handled);
    LRESULT OnPrivate(WPARAM wParam, LPARAM lParam);
    void OnRange(UINT code, WPARAM wParam, LPARAM lParam);

    static bool s_clearLButton;
    static bool s_clearPaint;
    static UINT s_consume;
};

// A view class with its own map.
class CChildView : public UI::CVelourView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    using UI::CVelourView::CVelourView;
    std::wstring GetClassNameW() const override { return L"CChildView"; }

    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    void OnCommandFive(UINT code, WPARAM wParam, LPARAM lParam);
    void OnRange(UINT code, WPARAM wParam, LPARAM lParam);
    void OnUpdate(UI::CVelourView* view);

    static LRESULT s_notifyResult;
};

// Derives from CChildView; its notification handler answers 0 by default.
class CGrandChildView : public CChildView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    using CChildView::CChildView;

    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    static LRESULT s_notifyResult;
};

// A browser-like view with a page-query table, and one deriving from it.
class CQueryView : public UI::CVelourView {
public:
    using UI::CVelourView::CVelourView;
    void OnOpenUrl(const UI::JsonObject& data, const std::wstring& callback);
    void OnOpenUrlAgain(const UI::JsonObject& data, const std::wstring& callback);
    static UI::CVelourExtensionMsgMap extensionMessageMap;
};

class CQueryViewEx : public CQueryView {
public:
    using CQueryView::CQueryView;
    void OnLogin(const UI::JsonObject& data, const std::wstring& callback);
    static UI::CVelourExtensionMsgMap extensionMessageMap;
};

}  // namespace msgmap_test
