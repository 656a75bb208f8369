#include "velourui/VelourWindow.h"

#include "plat/user.h"

namespace UI {

BOOL CVelourWindow::OnPreMessage(UINT, WPARAM, LPARAM) {
    return FALSE;
}

CVelourView* CVelourWindow::ViewOfThisWindow(LPARAM lParam) {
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
    if (OnPreMessage(message, wParam, lParam))
        return TRUE;

    const MsgHandler* handler = nullptr;
    const CVelourMsgMap* map = GetMessageMap()->FindHandleMap(message, &handler);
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
    const UINT code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    // A parameter that is no view of this window (a hosted control's handle,
    // a view since deleted) starts the search at the window itself.
    CVelourView* view = lParam ? ViewOfThisWindow(lParam) : nullptr;
    if (!view)
        view = this;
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
    CVelourView* view = lParam ? ViewOfThisWindow(lParam) : nullptr;
    if (!view)
        return FALSE;

    for (; view; view = view->GetParent()) {
        const MsgHandler* handler = nullptr;
        const CVelourMsgMap* map = view->GetMessageMap()->FindHandleMap(message, &handler);
        if (!map) {
            if (view == this)
                return FALSE;
            continue;
        }
        // The first view that maps the message answers it: from its class
        // towards its base classes while the answer is 0; ancestors further
        // up are not asked.
        BOOL unused = TRUE;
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
        return res == 1 ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL CVelourWindow::OnUpdateCommandUI(WPARAM, LPARAM lParam) {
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
        if (owner->GetMessageMap()->FindUpdateCommandUIHandleMap(static_cast<UINT>(view->GetId()), &handler))
            (*handler)(*owner, view);
    }
    return TRUE;
}

}  // namespace UI
