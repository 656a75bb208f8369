// A view that owns a native window: the root of a view tree that has a
// window handle. It maps handles back to objects for the window procedure of
// the class "VelourDialog", routes every message into the message-map
// dispatch, and wraps the window functions it needs. It never creates or
// destroys a window itself: its subclasses do.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/VelourRelativeLayout.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct MSG;
struct HICON;

namespace UI {

// The dialog's update list: pairs (view, handler owner).
using UpdateUIList = std::vector<std::pair<CVelourView*, CVelourView*>>;

// The shell's drag-image record, answered to the "ShellGetDragImage"
// request (lParam points at one).
struct SHDRAGIMAGE {
    SIZE sizeDragImage;
    POINT ptOffset;
    HBITMAP hbmpDragImage = nullptr;
    COLORREF crColorKey = 0;
};

class CVelourWindow : public CVelourRelativeLayout {
public:
    explicit CVelourWindow(CVelourView* parent = nullptr);
    // Drops the handle's entry from the handle map; the window itself is
    // neither destroyed nor told.
    ~CVelourWindow() override;

    // The window shows a cached frame that its dialog repaints.
    void RedrawView(BOOL update) override;

    // ---- Added operations ----
    // Every message of the modal loop, before it is dispatched; TRUE consumes it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Nonzero consumes the message before the message map sees it.
    virtual BOOL OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The idle pass of the modal loop.
    virtual void OnIdle();
    // The area blurred behind the window.
    virtual CRect GetAreoRect();
    virtual void HandleVelourChange();
    virtual void HandleFontSizeChange();

    // The object of a library window, null for any other handle.
    static CVelourWindow* FromHandle(HWND hwnd);
    // The window procedure of the class "VelourDialog".
    static LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The number of "ShellGetDragImage", registered on first use.
    static UINT GetDragImageMessage();

    HWND GetHWND() const { return m_hWnd; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Centres the window over its parent window (or a monitor).
    BOOL CenterWindow();
    // Blur behind the window, as the velour settings allow.
    void UpdateAreo();
    void OpenAreo(BOOL open) { m_bOpenAreo = open; }

    // ---- Dispatch into the message maps ----
    // Every message outside the notification range except WM_COMMAND: the
    // window class's handler chain. FALSE asks for the default procedure.
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // WM_COMMAND: the command tables of the view in lParam (the window when
    // 0) and of its ancestors up to the window; the id keeps all 32 bits.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The same climb through the command-range tables.
    BOOL OnCommandRange(WPARAM wParam, LPARAM lParam);
    // WM_VELOUR_NOTIFY_FIRST..LAST: from the source view in lParam up to the
    // window; handled only when the result is exactly 1.
    BOOL OnVelourUIMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // WM_COMMAND with ID_UPDATE_COMMAND_UI: lParam is an UpdateUIList*.
    BOOL OnUpdateCommandUI(WPARAM wParam, LPARAM lParam);

    // ---- The window functions, on this window ----
    // Those that need the window assert when there is none and make the call
    // anyway, which then fails.
    BOOL ShowWindow(int cmd);
    LONG GetWindowLongW(int index);
    DWORD GetStyle();
    DWORD GetStyleEx();
    // Clears the remove bits, sets the add bits; returns the previous value.
    DWORD ModifyStyle(DWORD remove, DWORD add);
    DWORD ModifyStyleEx(DWORD remove, DWORD add);
    BOOL IsWindow();
    BOOL IsWindowEnabled();
    BOOL IsWindowVisible();
    BOOL IsIconic();
    BOOL IsZoomed();
    BOOL DestroyWindow();
    BOOL EnableWindow(BOOL enable);
    HWND SetActiveWindow();
    using CVelourRelativeLayout::SetFocus;
    HWND SetFocus();
    HDC GetDC();
    int ReleaseDC(HDC hdc);
    BOOL GetWindowRect(CRect& rect);
    BOOL MoveWindow(const CRect& rect);
    BOOL SetWindowPos(HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
    int SetWindowRgn(HRGN rgn, BOOL redraw);
    BOOL SetWindowTextW(const std::wstring& text);
    BOOL ClientToScreen(CPoint& point);
    BOOL ScreenToClient(CPoint& point);
    // Both corners; the rect changes only when both conversions succeed.
    BOOL ClientToScreen(CRect& rect);
    BOOL ScreenToClient(CRect& rect);
    LRESULT SendMessageW(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL PostMessageW(UINT message, WPARAM wParam, LPARAM lParam);
    // Window timers of this window (the view's own timers keep their names
    // through CTimerListener).
    using CVelourRelativeLayout::SetTimer;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR id);
    HICON GetIcon(BOOL big);
    HICON SetIcon(HICON icon, BOOL big);
    // Restores or shows the window, then brings it forward with the focus.
    void SetForegroundWindow();
    BOOL FlashWindow(BOOL flash);
    void TrackMouseEvent(DWORD flags, DWORD hoverTime);
    BOOL OpenClipboard();
    // Shows the cached frame now: a layered window is sent WM_PAINT, any
    // other is invalidated and updated.
    BOOL UpdateWindow();

    // Every library window that has a handle; not owned.
    static std::map<HWND, CVelourWindow*> s_mapWndHost;

protected:
    // The live view of this window's tree named by lParam, else null.
    CVelourView* ViewOfThisWindow(LPARAM lParam);
    // Answers the shell's drag-image request: a transparent 30 x 100 image.
    LRESULT OnGetDragImage(LPARAM lParam);

    // Deletes this object once no message of it is being handled any more:
    // a window that ends itself from inside one of its own handlers (a click
    // that closes a popup) is deleted when that handler has returned.
    void DeleteAfterDispatch();

    HWND m_hWnd;
    HWND m_hParentWnd;
    BOOL m_bOpenAreo = TRUE;

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void DeleteOnce();

    int32_t m_nDispatchDepth = 0;
    bool m_bDeletePending = false;
    bool m_bDeleting = false;
};

}  // namespace UI
