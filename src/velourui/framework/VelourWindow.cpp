/*
 * Wraps a native window handle in a layout view and routes its messages to per-class handler
 * tables. A static handle-to-object map lets StaticWindowProc find the object. WindowProc counts
 * nested dispatches, so a window asked to delete itself is deleted only when the outermost
 * dispatch returns. Dispatch sends WM_COMMAND and library notify messages to the view named in
 * lParam and up its parent chain. Everything else goes to this window's own message map, with
 * DefWindowProc for anything unclaimed. The remaining methods are thin wrappers over platform
 * window calls that assert a handle exists.
 */
#include "velourui/VelourWindow.h"

#include "plat/clipboard.h"
#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

// Handle-to-object lookup for StaticWindowProc; an entry is removed only by the destructor of the
// object it names.
std::map<HWND, CVelourWindow*> CVelourWindow::s_mapWndHost;

CVelourWindow::CVelourWindow(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourWindow::~CVelourWindow() {
    if (m_hWnd) {
        auto it = s_mapWndHost.find(m_hWnd);
        // Only our own entry: a handle reused by a later window is not ours.
        if (it != s_mapWndHost.end() && it->second == this)
            s_mapWndHost.erase(it);
    }
}

void CVelourWindow::RedrawView(BOOL) {}

BOOL CVelourWindow::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CVelourWindow::OnPreMessage(UINT, WPARAM, LPARAM) {
    return FALSE;
}

void CVelourWindow::OnIdle() {}

CRect CVelourWindow::GetAreoRect() {
    return GetClientRect();
}

void CVelourWindow::HandleVelourChange() {}

void CVelourWindow::HandleFontSizeChange() {}

// Null for a handle that no object has registered.
CVelourWindow* CVelourWindow::FromHandle(HWND hwnd) {
    auto it = s_mapWndHost.find(hwnd);
    return it == s_mapWndHost.end() ? nullptr : it->second;
}

LRESULT CVelourWindow::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CVelourWindow* window = FromHandle(hwnd);
    // Messages sent while the window is being created, and windows of this
    // class that no object claims, get the default handling.
    if (!window)
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    return window->WindowProc(message, wParam, lParam);
}

UINT CVelourWindow::GetDragImageMessage() {
    // Registered on first use; the same number is returned for the rest of the program.
    static const UINT message = ::RegisterWindowMessage(L"ShellGetDragImage");
    return message;
}

LRESULT CVelourWindow::OnGetDragImage(LPARAM lParam) {
    auto* info = reinterpret_cast<SHDRAGIMAGE*>(lParam);
    if (!info)
        return 0;
    constexpr int32_t kWidth = 30;
    constexpr int32_t kHeight = 100;
    void* bits = nullptr;
    // A 30 by 100 bitmap whose hot spot is its centre, (15, 50). If no bits come back, the bitmap
    // is still handed over unfilled, and a null bitmap is passed on as it is.
    HBITMAP bitmap = CVelourUIHelper::CreateCompatibleBitmap(nullptr, kWidth, kHeight, &bits);
    if (bitmap && bits) {
        // Opaque red everywhere; red is also the colour key, so the whole
        // image is transparent.
        auto* px = static_cast<uint32_t*>(bits);
        for (int32_t i = 0; i < kWidth * kHeight; ++i)
            px[i] = 0xFFFF0000u;
    }
    info->sizeDragImage = SIZE{kWidth, kHeight};
    info->ptOffset = POINT{kWidth / 2, kHeight / 2};
    info->hbmpDragImage = bitmap;
    info->crColorKey = RGB(0xFF, 0, 0);
    return 1;
}

LRESULT CVelourWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts nested dispatches, because a handler that sends a message to its own window re-enters
    // here. Example: a handler at depth 2 calls DeleteAfterDispatch, which only marks the delete;
    // the inner return leaves depth 1, and the outer one reaches 0 and deletes. Nothing after
    // DeleteOnce may touch members, so only the saved result is returned.
    ++m_nDispatchDepth;
    const LRESULT result = Dispatch(message, wParam, lParam);
    if (--m_nDispatchDepth == 0 && m_bDeletePending)
        DeleteOnce();
    return result;
}

// Outside any dispatch the object is deleted at once; inside one it is marked and deleted by the
// outermost WindowProc.
void CVelourWindow::DeleteAfterDispatch() {
    if (m_nDispatchDepth == 0)
        DeleteOnce();
    else
        m_bDeletePending = true;
}

void CVelourWindow::DeleteOnce() {
    // A destructor may still pump messages (waiting for its work to end),
    // and the window, not yet freed, gets them: they must not delete the
    // object a second time.
    if (m_bDeleting)
        return;
    m_bDeleting = true;
    m_bDeletePending = false;
    // The object must have been made with new, and nothing may use it after this line.
    delete this;
}

LRESULT CVelourWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The drag-image request is answered here and never reaches the message maps.
    if (message == GetDragImageMessage())
        return OnGetDragImage(lParam);
    // WM_COMMAND always returns 0. An update-UI request carries its list in lParam. Other commands
    // try single-id handlers first, and range handlers only if none took the command.
    if (message == WM_COMMAND) {
        if (wParam == ID_UPDATE_COMMAND_UI) {
            OnUpdateCommandUI(wParam, lParam);
        } else if (!OnCommand(wParam, lParam)) {
            OnCommandRange(wParam, lParam);
        }
        return 0;
    }
    // The handle is copied before the handlers run, and DefWindowProc below uses this copy.
    HWND hwnd = m_hWnd;
    // Library notifications are routed by the view in lParam; if no view handles one, default
    // processing answers it.
    if (message >= WM_VELOUR_NOTIFY_FIRST && message <= WM_VELOUR_NOTIFY_LAST) {
        if (!OnVelourUIMessage(message, wParam, lParam, &result))
            result = ::DefWindowProc(hwnd, message, wParam, lParam);
        return result;
    }
    if (!OnMessage(message, wParam, lParam, &result))
        result = ::DefWindowProc(hwnd, message, wParam, lParam);
    return result;
}

BOOL CVelourWindow::CenterWindow() {
    VELOUR_ASSERT(m_hWnd);
    const CRect rect = GetRect();
    // Centres on the parent's rect. Example: area (0,0)-(1000,800) and a 400 by 300 window give dx
    // 300 and dy 250, so the area shrinks to (300,250)-(700,550). A window larger than the area
    // gives negative offsets and overhangs it equally.
    const CRect area = CVelourUIHelper::GetParentWindowRect(m_hParentWnd);
    const int32_t dx = (area.Width() - rect.Width()) / 2;
    const int32_t dy = (area.Height() - rect.Height()) / 2;
    CRect target = area;
    target.InflateRect(-dx, -dy, -dx, -dy);
    // A null insert-after handle is HWND_TOP, so the window also moves to the top of the z-order
    // without being activated.
    return ::SetWindowPos(m_hWnd, HWND(), target.left, target.top, target.Width(), target.Height(), SWP_NOACTIVATE);
}

void CVelourWindow::UpdateAreo() {
    if (!m_bOpenAreo)
        return;
    // Blur behind a window needs a compositor service this system does not
    // offer: the velour manager never allows it, so the blur stays off.
    CVelourManager* velours = CVelourManager::GetInstance();
    const bool enable = velours->IsOpenAreo() && velours->GetWindowAlpha() != 255;
    VELOUR_ASSERT(!enable);
    (void)enable;
}

CVelourView* CVelourWindow::ViewOfThisWindow(LPARAM lParam) {
    // FromParam yields a view only if lParam is the address of a live view; anything else gives
    // null.
    CVelourView* view = FromParam(lParam);
    // Only a view whose parent chain reaches this window: a window handle or
    // a view of another tree is never taken for one of ours.
    for (CVelourView* v = view; v; v = v->GetParent()) {
        if (v == this)
            return view;
    }
    return nullptr;
}

BOOL CVelourWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // OnPreMessage claims the message without writing *result, so Dispatch returns its initial 0.
    if (OnPreMessage(message, wParam, lParam))
        return TRUE;

    const MsgHandler* handler = nullptr;
    const CVelourMsgMap* map = GetMessageMap()->FindHandleMap(message, &handler);
    // No handler anywhere in the class chain, so the message is reported unhandled and Dispatch
    // calls DefWindowProc.
    if (!map) {
        if (result)
            *result = 0;
        return FALSE;
    }

    // Painting is begun and ended around the handlers, whatever they do with
    // their handled flag.
    PAINTSTRUCT ps;
    const bool paint = message == WM_PAINT;
    MsgArgs args{message, wParam, lParam, nullptr, nullptr};
    if (paint)
        args.dc = BeginPaint(m_hWnd, &ps);

    BOOL handled = TRUE;
    LRESULT res = 1;
    args.handled = &handled;
    // A handler clears handled to pass the message on. Example: classes B over A both map WM_SIZE;
    // B's handler sets it FALSE, so A's runs and its result is kept. If every handler passes,
    // FALSE is returned and Dispatch replaces the last result with DefWindowProc's.
    while (map) {
        handled = TRUE;  // and the result 1 unless the handler returns one
        res = (*handler)(*this, args);
        if (handled)
            break;
        // Cleared: the base class's handler of the same message, if any.
        const CVelourMsgMap* base = map->GetBaseMap();
        map = base ? base->FindHandleMap(message, &handler) : nullptr;
    }

    if (paint)
        EndPaint(m_hWnd, &ps);
    if (result)
        *result = res;
    return handled;
}

BOOL CVelourWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = static_cast<UINT>(wParam);
    // The notification code sits in bits 16 to 31 of wParam.
    const UINT code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    // A parameter that is no view of this window (a hosted control's handle,
    // a view since deleted) starts the search at the window itself.
    CVelourView* view = lParam ? ViewOfThisWindow(lParam) : nullptr;
    // With no usable view, the search covers only this window's own table chain.
    if (!view)
        view = this;
    // Walks from the view up its parents, and the first view whose class chain maps the id gets
    // the call as target. The walk stops at this window, so ancestors outside it are never asked.
    for (; view; view = view->GetParent()) {
        const CommandHandler* handler = nullptr;
        if (view->GetMessageMap()->FindCommandHandleMap(id, &handler)) {
            (*handler)(*view, code, wParam, lParam);
            return TRUE;
        }
        if (view == this)
            break;
    }
    return FALSE;
}

// Same walk as OnCommand but matched by range; reached only when no single-id handler took the
// command.
BOOL CVelourWindow::OnCommandRange(WPARAM wParam, LPARAM lParam) {
    const UINT id = static_cast<UINT>(wParam);
    const UINT code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    CVelourView* view = lParam ? ViewOfThisWindow(lParam) : nullptr;
    if (!view)
        view = this;
    for (; view; view = view->GetParent()) {
        if (CommandHandler handler = view->GetMessageMap()->FindCommandRangeHandle(id)) {
            handler(*view, code, wParam, lParam);
            return TRUE;
        }
        if (view == this)
            break;
    }
    return FALSE;
}

BOOL CVelourWindow::OnVelourUIMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result)
        *result = 0;
    // Without a live view of this window in lParam, the message is left to DefWindowProc.
    CVelourView* view = lParam ? ViewOfThisWindow(lParam) : nullptr;
    if (!view)
        return FALSE;

    for (; view; view = view->GetParent()) {
        const MsgHandler* handler = nullptr;
        const CVelourMsgMap* map = view->GetMessageMap()->FindHandleMap(message, &handler);
        // A view that doesn't map the message passes it to its parent, up to and including this
        // window.
        if (!map) {
            if (view == this)
                return FALSE;
            continue;
        }
        // The first view that maps the message answers it: from its class
        // towards its base classes while the answer is 0; ancestors further
        // up are not asked.
        BOOL unused = TRUE;
        // The handled flag points at a local that is ignored; only the returned value decides.
        MsgArgs args{message, wParam, lParam, &unused, nullptr};
        LRESULT res = 0;
        while (map) {
            res = (*handler)(*view, args);
            if (res != 0)
                break;
            const CVelourMsgMap* base = map->GetBaseMap();
            map = base ? base->FindHandleMap(message, &handler) : nullptr;
        }
        if (result)
            *result = res;
        // Only 1 counts as handled. Example: a handler returning 2 stops the base-class search,
        // but FALSE is reported and Dispatch answers with DefWindowProc's result instead.
        return res == 1 ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL CVelourWindow::OnUpdateCommandUI(WPARAM, LPARAM lParam) {
    // lParam points at a list of (view, owner) pairs; a null list does nothing and still reports
    // success.
    const auto* list = reinterpret_cast<const UpdateUIList*>(lParam);
    if (!list)
        return TRUE;
    // A copy: a handler may change the dialog's list while it runs.
    const UpdateUIList pairs = *list;
    for (const auto& [view, owner] : pairs) {
        // Pairs whose views have gone since they were listed are skipped.
        if (!owner || !IsLiveView(owner) || !IsLiveView(view))
            continue;
        const UpdateCommandUIHandler* handler = nullptr;
        // The handler is looked up by the view's id in the owner's class chain, and is called with
        // the owner as target and the view as argument.
        if (owner->GetMessageMap()->FindUpdateCommandUIHandleMap(static_cast<UINT>(view->GetId()), &handler))
            (*handler)(*owner, view);
    }
    // Always TRUE, whether or not any pair found a handler.
    return TRUE;
}

// ---- Window functions ----

BOOL CVelourWindow::ShowWindow(int cmd) {
    VELOUR_ASSERT(m_hWnd);
    return ::ShowWindow(m_hWnd, cmd);
}

LONG CVelourWindow::GetWindowLongW(int index) {
    VELOUR_ASSERT(m_hWnd);
    return ::GetWindowLong(m_hWnd, index);
}

DWORD CVelourWindow::GetStyle() {
    return static_cast<DWORD>(GetWindowLongW(GWL_STYLE));
}

DWORD CVelourWindow::GetStyleEx() {
    return static_cast<DWORD>(GetWindowLongW(GWL_EXSTYLE));
}

DWORD CVelourWindow::ModifyStyle(DWORD remove, DWORD add) {
    VELOUR_ASSERT(m_hWnd);
    const DWORD style = static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE));
    // Returns the style from before the change, as SetWindowLong does. A bit in both remove and
    // add ends up set, because add is applied last.
    return static_cast<DWORD>(::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~remove) | add)));
}

DWORD CVelourWindow::ModifyStyleEx(DWORD remove, DWORD add) {
    VELOUR_ASSERT(m_hWnd);
    const DWORD style = static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE));
    // Same as ModifyStyle, for the extended style.
    return static_cast<DWORD>(::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>((style & ~remove) | add)));
}

BOOL CVelourWindow::IsWindow() {
    VELOUR_ASSERT(m_hWnd);
    return ::IsWindow(m_hWnd);
}

BOOL CVelourWindow::IsWindowEnabled() {
    VELOUR_ASSERT(m_hWnd);
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CVelourWindow::IsWindowVisible() {
    VELOUR_ASSERT(m_hWnd);
    return ::IsWindowVisible(m_hWnd);
}

BOOL CVelourWindow::IsIconic() {
    VELOUR_ASSERT(m_hWnd);
    return ::IsIconic(m_hWnd);
}

BOOL CVelourWindow::IsZoomed() {
    VELOUR_ASSERT(m_hWnd);
    return ::IsZoomed(m_hWnd);
}

BOOL CVelourWindow::DestroyWindow() {
    VELOUR_ASSERT(m_hWnd);
    return ::DestroyWindow(m_hWnd);
}

BOOL CVelourWindow::EnableWindow(BOOL enable) {
    VELOUR_ASSERT(m_hWnd);
    return ::EnableWindow(m_hWnd, enable);
}

HWND CVelourWindow::SetActiveWindow() {
    VELOUR_ASSERT(m_hWnd);
    return ::SetActiveWindow(m_hWnd);
}

HWND CVelourWindow::SetFocus() {
    VELOUR_ASSERT(m_hWnd);
    return ::SetFocus(m_hWnd);
}

HDC CVelourWindow::GetDC() {
    VELOUR_ASSERT(m_hWnd);
    return ::GetDC(m_hWnd);
}

int CVelourWindow::ReleaseDC(HDC hdc) {
    VELOUR_ASSERT(m_hWnd);
    return ::ReleaseDC(m_hWnd, hdc);
}

BOOL CVelourWindow::GetWindowRect(CRect& rect) {
    VELOUR_ASSERT(m_hWnd);
    return ::GetWindowRect(m_hWnd, &rect);
}

BOOL CVelourWindow::MoveWindow(const CRect& rect) {
    VELOUR_ASSERT(m_hWnd);
    return ::MoveWindow(m_hWnd, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

BOOL CVelourWindow::SetWindowPos(HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
    VELOUR_ASSERT(m_hWnd);
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
}

int CVelourWindow::SetWindowRgn(HRGN rgn, BOOL redraw) {
    VELOUR_ASSERT(m_hWnd);
    return ::SetWindowRgn(m_hWnd, rgn, redraw);
}

BOOL CVelourWindow::SetWindowTextW(const std::wstring& text) {
    VELOUR_ASSERT(m_hWnd);
    return ::SetWindowText(m_hWnd, text.c_str());
}

BOOL CVelourWindow::ClientToScreen(CPoint& point) {
    VELOUR_ASSERT(m_hWnd);
    return ::ClientToScreen(m_hWnd, &point);
}

BOOL CVelourWindow::ScreenToClient(CPoint& point) {
    VELOUR_ASSERT(m_hWnd);
    return ::ScreenToClient(m_hWnd, &point);
}

BOOL CVelourWindow::ClientToScreen(CRect& rect) {
    VELOUR_ASSERT(m_hWnd);
    POINT topLeft{rect.left, rect.top};
    POINT bottomRight{rect.right, rect.bottom};
    if (!::ClientToScreen(m_hWnd, &topLeft) || !::ClientToScreen(m_hWnd, &bottomRight))
        return FALSE;
    rect = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    return TRUE;
}

BOOL CVelourWindow::ScreenToClient(CRect& rect) {
    VELOUR_ASSERT(m_hWnd);
    POINT topLeft{rect.left, rect.top};
    POINT bottomRight{rect.right, rect.bottom};
    if (!::ScreenToClient(m_hWnd, &topLeft) || !::ScreenToClient(m_hWnd, &bottomRight))
        return FALSE;
    rect = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    return TRUE;
}

LRESULT CVelourWindow::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    VELOUR_ASSERT(m_hWnd);
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CVelourWindow::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    VELOUR_ASSERT(m_hWnd);
    // A null handle would make it a thread message: refuse instead.
    if (!m_hWnd) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Fails with ERROR_INVALID_WINDOW_HANDLE as the last error.
        return FALSE;
    }
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

UINT_PTR CVelourWindow::SetTimer(UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD)) {
    VELOUR_ASSERT(m_hWnd);
    return ::SetTimer(m_hWnd, id, elapse, proc);
}

BOOL CVelourWindow::KillTimer(UINT_PTR id) {
    VELOUR_ASSERT(m_hWnd);
    return ::KillTimer(m_hWnd, id);
}

HICON CVelourWindow::GetIcon(BOOL big) {
    // big selects ICON_BIG (1) or ICON_SMALL (0), and the reply is turned back into a handle by
    // IconFromParam.
    return IconFromParam(static_cast<uintptr_t>(SendMessageW(WM_GETICON, big ? 1 : 0, 0)));
}

HICON CVelourWindow::SetIcon(HICON icon, BOOL big) {
    return IconFromParam(static_cast<uintptr_t>(SendMessageW(WM_SETICON, big ? 1 : 0, IconToLParam(icon))));
}

void CVelourWindow::SetForegroundWindow() {
    // A minimised window is restored first and any other is just shown, before it takes the
    // foreground and focus.
    ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    ::SetFocus(m_hWnd);
}

BOOL CVelourWindow::FlashWindow(BOOL flash) {
    FLASHWINFO info;
    info.cbSize = 20;
    info.hwnd = m_hWnd;
    // With FLASHW_TIMER, flashing goes on until a later call with FALSE sends FLASHW_STOP. The
    // zero timeout leaves the rate to the system.
    info.dwFlags = flash ? (FLASHW_ALL | FLASHW_TIMER) : FLASHW_STOP;
    info.uCount = flash ? 0xFFFFFFFFu : 0;
    info.dwTimeout = 0;
    return ::FlashWindowEx(&info);
}

void CVelourWindow::TrackMouseEvent(DWORD flags, DWORD hoverTime) {
    TRACKMOUSEEVENT tme;
    tme.cbSize = 16;
    tme.dwFlags = flags;
    tme.hwndTrack = m_hWnd;
    // The result of TrackMouseEvent is not passed back, so callers can't tell whether tracking
    // started.
    tme.dwHoverTime = hoverTime;
    ::TrackMouseEvent(&tme);
}

BOOL CVelourWindow::OpenClipboard() {
    return plat::OpenClipboard(m_hWnd);
}

BOOL CVelourWindow::UpdateWindow() {
    VELOUR_ASSERT(m_hWnd);
    // A layered window is painted by sending WM_PAINT directly. It counts as done when the handler
    // chain returns 1, the result OnMessage gives when a handler claims the message without
    // setting one.
    if (static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)) & WS_EX_LAYERED)
        return ::SendMessage(m_hWnd, WM_PAINT, 0, 0) == 1 ? TRUE : FALSE;
    // Otherwise the whole view rect is invalidated without erasing the background, and
    // UpdateWindow paints it at once.
    const CRect rect = GetRect();
    ::InvalidateRect(m_hWnd, &rect, FALSE);
    return ::UpdateWindow(m_hWnd);
}

}  // namespace UI
