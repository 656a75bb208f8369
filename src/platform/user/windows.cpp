// Window classes, window records, geometry, visibility, z-order, activation,
// focus, capture and the default window procedure.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <unistd.h>

#include "state.h"

#include "plat/ipc.h"

namespace plat::user {

namespace {

// Builds the key under which classes are stored and looked up, so class names match whatever their
// case: "MyWnd" and "MYWND" both become "mywnd". A null pointer gives the empty string.
std::wstring Lower(const wchar_t* s) {
    std::wstring r = s ? s : L"";
    for (auto& c : r) c = static_cast<wchar_t>(std::towlower(c));
    return r;
}

// A rectangle with no positive width or no positive height counts as empty. For example,
// {10,0,10,5} is empty because right equals left.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Returns the smallest rectangle covering both. An empty operand is ignored, so a fresh update
// area is not stretched out to the origin. For example, {0,0,10,10} and {5,5,20,8} give
// {0,0,20,10}.
RECT Union(const RECT& a, const RECT& b) {
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Returns the overlap, or an all-zero rectangle when there is none. For example, {0,0,10,10} and
// {5,5,20,20} give {5,5,10,10}.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (RectEmpty(r)) return RECT{};
    return r;
}

// The test is half-open: left and top are inside, right and bottom are not. For {0,0,10,10}, the
// point (9,9) is inside and (10,5) is outside.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// An internal flag of SetWindowPosImpl: the minimised/maximised state
// changed, so WM_SIZE is due even when the size stayed.
constexpr UINT kStateChanged = 0x80000000u;

// Top-level means only that WS_CHILD is clear, so owned popups are top-level too.
bool IsTopLevel(const Window* w) { return !(w->style & WS_CHILD); }


// Places a top-level window in the z-order: top of its band (topmost or not).
void PlaceTop(HWND h, Window* w, bool atBottom = false) {
    // The window is removed first so it is listed exactly once. S().top keeps every topmost window
    // ahead of every normal one, and the two modes below pick the top or the bottom of the band
    // the window belongs to.
    auto& list = S().top;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    bool topmost = w->exStyle & WS_EX_TOPMOST;
    // The first normal window marks the boundary between the bands, or end() when every entry is
    // topmost. Entries without a record never count as the boundary.
    auto firstNormal = std::find_if(list.begin(), list.end(), [](HWND o) {
        Window* ow = Find(o);
        return ow && !(ow->exStyle & WS_EX_TOPMOST);
    });
    // Example with [T1, T2, N1, N2]: a topmost window goes to the front, or before N1 when placed
    // at its band's bottom. A normal window goes before N1, or after N2 at the bottom.
    if (topmost) {
        list.insert(atBottom ? firstNormal : list.begin(), h);
    } else {
        list.insert(atBottom ? list.end() : firstNormal, h);
    }
}

// Reorders h among its parent's children, which are kept top first. HWND_BOTTOM puts it last.
// Null, HWND_TOP and the two topmost markers put it first. Any other handle places it just below
// that sibling, or first when that handle is not a sibling. A window whose parent record is gone
// is left alone.
void PlaceChild(HWND h, Window* w, HWND after) {
    Window* p = Find(w->parent);
    if (!p) return;
    auto& list = p->children;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    if (after == HWND_BOTTOM) {
        list.push_back(h);
    } else if (!after || after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list.insert(list.begin(), h);
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // Inserting at it + 1 puts h directly beneath `after` in the sibling z-order.
        list.insert(it == list.end() ? list.begin() : it + 1, h);
    }
}

// Goes through the public SendMessage, so the window procedure runs on the window's owner thread
// whichever thread calls this.
LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l) { return ::SendMessage(h, m, w, l); }

// Picks the WM_SIZE type from the style. Minimised wins if both state bits are set.
WPARAM SizeType(DWORD style) {
    if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
    if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// Only top-level windows have a backend counterpart. Unknown handles and children are skipped
// silently. The core lock is dropped before fn runs, so backend work never happens under it.
void CallBackend(HWND h, const std::function<void(Backend&)>& fn) {
    Lock lock(S().mu);
    Window* w = Find(h);
    if (!w || !IsTopLevel(w)) return;
    lock.unlock();
    fn(GetBackend());
}

}  // namespace

// Sets the calling thread's last-error code.
void SetError(DWORD code) { ::SetLastError(code); }

// Looks up by h.id. A window stays findable here while it is being destroyed (state 1), until
// FreeWindow erases its record.
Window* Find(HWND h) {
    auto& s = S();
    auto it = s.windows.find(h.id);
    return it == s.windows.end() ? nullptr : it->second.get();
}

// Windows that DestroyWindow has marked with state 1 are treated as gone here, so new work such as
// creating children, moving or focusing cannot target them.
Window* FindLive(HWND h) {
    Window* w = Find(h);
    return (w && w->state == 0) ? w : nullptr;
}

// The lookups of the public calls: a miss is the caller's bad handle.
Window* FindOrFail(HWND h) {
    Window* w = Find(h);
    if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

Window* FindLiveOrFail(HWND h) {
    Window* w = FindLive(h);
    if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// A child's rect is relative to its parent's client area, and the client area is the whole window.
// Adding each ancestor's left/top therefore gives screen coordinates. For example, child
// {5,5,15,15} inside a top-level window at {100,200,...} becomes {105,205,115,215}.
RECT ScreenRect(const Window* w) {
    RECT r = w->rect;
    const Window* p = w->parent ? Find(w->parent) : nullptr;
    while (p) {
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
        p = p->parent ? Find(p->parent) : nullptr;
    }
    return r;
}

// A window counts as shown only if it and every parent up the chain have WS_VISIBLE. Owners are
// not consulted.
bool IsShown(const Window* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE)) return false;
        w = w->parent ? Find(w->parent) : nullptr;
    }
    return true;
}

// Same test as IsShown; it follows the parent chain, which is empty for a top-level window.
bool IsTopLevelShown(const Window* w) { return IsShown(w); }

// Climbs parent links (not owners) to the top-level ancestor; a top-level window is its own root.
// If the chain reaches a handle with no record, the result is the null handle.
HWND Root(HWND h) {
    Window* w = Find(h);
    while (w && w->parent) {
        h = w->parent;
        w = Find(h);
    }
    return w ? h : HWND();
}

// Copies the fields the backend needs while the lock is held, so the copy can be handed to the
// backend after unlocking.
NativeState NativeOf(const Window* w) {
    NativeState n;
    n.style = w->style;
    n.exStyle = w->exStyle;
    n.rect = w->rect;
    n.owner = w->owner;
    n.visible = w->style & WS_VISIBLE;
    n.title = w->text;
    n.kind = w->kind;
    return n;
}

// Top-level hit test: layered windows let the mouse through where they are
// fully transparent, and entirely when they are also WS_EX_TRANSPARENT.
bool HitTestTop(const Window* w, POINT pt) {
    if (!(w->style & WS_VISIBLE) || !Contains(w->rect, pt)) return false;
    if (w->region && !PtInRegion(w->region, pt.x - w->rect.left, pt.y - w->rect.top)) return false;
    if (w->exStyle & WS_EX_LAYERED) {
        if (w->exStyle & WS_EX_TRANSPARENT) return false;
        const Surface& s = w->surface;
        if (s.alpha == 0) return false;
        int32_t x = pt.x - w->rect.left, y = pt.y - w->rect.top;
        // Only points inside the stored image are checked per pixel. A point beyond the image, or
        // on a window with no image yet, counts as a hit.
        if (!s.pixels.empty() && x < s.width && y < s.height) {
            if ((s.pixels[static_cast<size_t>(y) * s.width + x] >> 24) == 0) return false;
        }
    }
    return true;
}

// Descends one level at a time. At each level it takes the first child in the list (topmost first)
// that is visible and whose screen rect and region contain the point. It stops at a window with no
// such child and returns it. It returns null only when a record is missing.
HWND ChildFromPointLocked(HWND top, POINT pt) {
    HWND cur = top;
    for (;;) {
        Window* w = Find(cur);
        if (!w) return HWND();
        HWND next;
        for (HWND c : w->children) {
            Window* cw = Find(c);
            RECT cr = cw ? ScreenRect(cw) : RECT{};
            if (cw && (cw->style & WS_VISIBLE) && Contains(cr, pt) &&
                (!cw->region || PtInRegion(cw->region, pt.x - cr.left, pt.y - cr.top))) {
                next = c;
                break;
            }
        }
        // next is still the null handle when no child matched, so the current window is the
        // deepest one under the point.
        if (!next) return cur;
        cur = next;
    }
}

// Scans top-level windows from the top of the z-order. The first one HitTestTop accepts is refined
// to its deepest child under the point. The result is null when no window is hit.
HWND WindowFromPointLocked(POINT pt) {
    for (HWND h : S().top) {
        Window* w = Find(h);
        if (w && HitTestTop(w, pt)) return ChildFromPointLocked(h, pt);
    }
    return HWND();
}

// ---------------------------------------------------------------- classes

}  // namespace plat::user

using namespace plat::user;

// Class names are unique regardless of case. The atom counter is a single static shared by all
// calls. It starts at 0xC000, rises by one per successful registration, and once it reaches 0xFFFF
// every later registration gets 0xFFFF.
ATOM RegisterClassEx(const WNDCLASSEX* cls) {
    // The thread that registers the window classes (the program's main
    // thread, at start) is the one that talks to the display.
    GetBackend();
    // A window procedure and a non-empty name are required; a missing one fails with
    // ERROR_INVALID_PARAMETER.
    if (!cls || !cls->lpfnWndProc || !cls->lpszClassName || !*cls->lpszClassName) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(S().mu);
    auto key = Lower(cls->lpszClassName);
    if (S().classes.count(key)) {
        SetError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = cls->lpszClassName;
    c->style = cls->style;
    c->proc = cls->lpfnWndProc;
    c->icon = cls->hIcon;
    c->iconSm = cls->hIconSm;
    c->cursor = cls->hCursor;
    S().classes[key] = c;
    static ATOM nextAtom = 0xC000;
    return nextAtom == 0xFFFF ? nextAtom : nextAtom++;
}

// A class is refused while its use count is positive. CreateWindowEx raises that count and
// FreeWindow lowers it. Windows hold the class through shared_ptr, so erasing the map entry does
// not take the record away from them.
BOOL UnregisterClass(const wchar_t* className) {
    Lock lock(S().mu);
    auto it = S().classes.find(Lower(className));
    if (it == S().classes.end()) {
        SetError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (it->second->windows > 0) {
        SetError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    S().classes.erase(it);
    return TRUE;
}

// A null out pointer is reported as ERROR_CLASS_DOES_NOT_EXIST, like an unknown name.
// lpszClassName points into the stored class record's own string rather than a copy.
BOOL GetClassInfoEx(const wchar_t* className, WNDCLASSEX* out) {
    Lock lock(S().mu);
    auto it = S().classes.find(Lower(className));
    if (it == S().classes.end() || !out) {
        SetError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    out->style = it->second->style;
    out->lpfnWndProc = it->second->proc;
    out->hIcon = it->second->icon;
    out->hIconSm = it->second->iconSm;
    out->hCursor = it->second->cursor;
    out->lpszClassName = it->second->name.c_str();
    return TRUE;
}

// Reads fields of the window's class record. Handle-valued fields are returned as their numeric
// id.
ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
    Lock lock(S().mu);
    Window* w = FindLiveOrFail(hwnd);
    if (!w) return 0;
    switch (index) {
        case GCLP_HCURSOR: return w->cls->cursor.id;
        case GCLP_HICON: return w->cls->icon.id;
        case GCLP_HICONSM: return w->cls->iconSm.id;
        case GCL_STYLE: return w->cls->style;
    }
    SetError(ERROR_INVALID_INDEX);
    return 0;
}

// Writes into the shared class record, so every window of that class sees the change. The value is
// cut to 32 bits first: 0x1'0000'0005 becomes 5. The old value is returned.
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Lock lock(S().mu);
    Window* w = FindLiveOrFail(hwnd);
    if (!w) return 0;
    ULONG_PTR old = 0;
    auto v = static_cast<uint32_t>(value);
    switch (index) {
        case GCLP_HCURSOR: old = w->cls->cursor.id; w->cls->cursor = HCURSOR(v); return old;
        case GCLP_HICON: old = w->cls->icon.id; w->cls->icon = HICON(v); return old;
        case GCLP_HICONSM: old = w->cls->iconSm.id; w->cls->iconSm = HICON(v); return old;
        case GCL_STYLE: old = w->cls->style; w->cls->style = v; return old;
    }
    SetError(ERROR_INVALID_INDEX);
    return 0;
}

// Returns the name as registered, keeping its original case.
std::wstring GetClassName(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = FindLiveOrFail(hwnd);
    if (!w) return {};
    return w->cls->name;
}

// ---------------------------------------------------------------- create / destroy

HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, LONG_PTR id, void* param) {
    // Steps: check the class and parent, add the record and place it in the tree under the lock,
    // create the backend window for top-level windows, send WM_NCCREATE, WM_CREATE, WM_SIZE and
    // WM_MOVE, then apply the requested show state through ShowWindow. The three state bits are
    // stripped at first so that ShowWindow sends the matching messages itself.
    Lock lock(S().mu);
    auto cit = S().classes.find(Lower(className));
    if (cit == S().classes.end()) {
        SetError(ERROR_CLASS_DOES_NOT_EXIST);
        return HWND();
    }
    Window* pw = nullptr;
    // The parent must be live; a window that is being destroyed cannot gain new children or owned
    // windows.
    if (parent) {
        pw = FindLive(parent);
        if (!pw) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return HWND();
        }
    }
    if ((style & WS_CHILD) && !pw) {
        SetError(ERROR_INVALID_PARAMETER);  // a child needs its parent
        return HWND();
    }
    auto q = CurrentQueue();
    // CW_USEDEFAULT in x places the window at (0,0), ignoring y. CW_USEDEFAULT in width gives 0x0,
    // ignoring height. Negative sizes are clamped to 0.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    width = std::max(width, 0);
    height = std::max(height, 0);

    // Handles come from the cross-process handle space, so other processes
    // can address the window; a serial that wrapped onto a live window of
    // ours is skipped.
    HWND h = plat::ipc::AllocateWindowHandle();
    while (S().windows.count(h.id) != 0) h = plat::ipc::AllocateWindowHandle();
    auto w = std::make_unique<Window>();
    w->h = h;
    w->q = q;
    w->cls = cit->second;
    w->proc = cit->second->proc;
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    // A child keeps its parent and takes the id as its control id. Otherwise a given parent
    // becomes the owner, resolved to its top-level root. For example, a popup created with a child
    // control as parent is owned by that control's top-level window.
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = id;
    } else if (pw) {
        w->owner = Root(parent);
    }
    w->rect = RECT{x, y, x + width, y + height};
    w->normalRect = w->rect;
    w->text = windowName ? windowName : L"";
    Window* raw = w.get();
    S().windows[h.id] = std::move(w);
    // This count lets UnregisterClass refuse a class that is still in use.
    cit->second->windows++;
    // A new child goes to the front of its parent's list, that is, the top of its siblings. A new
    // top-level window goes to the top of its band.
    if (raw->parent) {
        pw->children.insert(pw->children.begin(), h);
    } else {
        PlaceTop(h, raw);
    }
    // The snapshot and top-level flag are taken before unlocking, so the backend creation below
    // runs without the core lock.
    NativeState ns = NativeOf(raw);
    bool top = IsTopLevel(raw);
    lock.unlock();

    if (top) GetBackend().Create(h, ns);

    // The CREATESTRUCT carries the caller's original style, including the visible and state bits
    // that were stripped from the record.
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.id = id;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // A zero reply to WM_NCCREATE, or -1 to WM_CREATE, aborts creation: the window is destroyed
    // and the call fails. Thanks to short-circuiting, WM_CREATE is not sent when WM_NCCREATE
    // already refused.
    if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        SetError(ERROR_INVALID_PARAMETER);
        return HWND();
    }
    // The procedure may have destroyed the window itself while handling the creation messages.
    if (!IsWindow(h)) return HWND();  // destroyed while being created
    RECT r{};
    GetClientRect(h, &r);
    // The first WM_SIZE always says SIZE_RESTORED and packs the client size into two 16-bit words,
    // so sizes above 65535 wrap.
    Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(r.right), static_cast<WORD>(r.bottom)));
    {
        // The rect is read again because the procedure may have moved the window while handling
        // WM_SIZE.
        Lock l2(S().mu);
        Window* cw = Find(h);
        if (!cw) return HWND();
        r = cw->rect;
    }
    // WM_MOVE carries the stored rect's origin: parent-client coordinates for a child, screen
    // coordinates for a top-level window.
    Send(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
    // The initial show state is chosen here. Maximise wins over minimise, and a window that starts
    // minimised is never activated.
    if (style & WS_MAXIMIZE) ShowWindow(h, (style & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
    else if (style & WS_MINIMIZE) ShowWindow(h, SW_SHOWMINNOACTIVE);
    else if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    // Showing can run procedures that destroy the window, so a handle is returned only if it still
    // exists.
    if (!IsWindow(h)) return HWND();
    return h;
}

namespace {

// WM_DESTROY reaches a parent before its children. Each child is marked state 1 before its own
// message goes out, so FindLive already treats it as gone. The child list is copied under the lock
// because procedures may change it during the sends.
void SendDestroy(HWND h) {
    Send(h, WM_DESTROY, 0, 0);
    std::vector<HWND> kids;
    {
        Lock lock(S().mu);
        Window* w = Find(h);
        if (!w) return;
        kids = w->children;
        for (HWND c : kids)
            if (Window* cw = Find(c)) cw->state = 1;
    }
    for (HWND c : kids) SendDestroy(c);
}

// Works bottom-up. All children are freed first, then this window gets WM_NCDESTROY, then its
// record is dropped. Every reference to it is cleared: queue focus, active, mouse tracking, click
// and caret, plus global foreground and capture. Its region is deleted, and the backend window is
// destroyed after unlocking.
void FreeWindow(HWND h) {
    std::vector<HWND> kids;
    {
        Lock lock(S().mu);
        Window* w = Find(h);
        if (!w) return;
        kids = w->children;
    }
    for (HWND c : kids) FreeWindow(c);
    Send(h, WM_NCDESTROY, 0, 0);
    bool top;
    {
        Lock lock(S().mu);
        Window* w = Find(h);
        if (!w) return;
        top = IsTopLevel(w);
        // Timers bound to this window are removed so they cannot fire for a handle that no longer
        // exists.
        DropQueueTimers(h);
        auto& q = *w->q;
        if (q.focus == h) q.focus = HWND();
        if (q.active == h) q.active = HWND();
        if (q.track == h) q.track = HWND();
        if (q.clickHwnd == h) q.clickHwnd = HWND();
        if (S().foreground == h) S().foreground = HWND();
        if (S().capture == h) S().capture = HWND();
        // The window is unlinked from its parent's children or from the top-level z-order,
        // whichever holds it.
        if (w->parent) {
            if (Window* p = Find(w->parent)) {
                auto& l = p->children;
                l.erase(std::remove(l.begin(), l.end(), h), l.end());
            }
        } else {
            auto& l = S().top;
            l.erase(std::remove(l.begin(), l.end(), h), l.end());
        }
        // Once the last window of a class is gone, UnregisterClass can succeed.
        w->cls->windows--;
        if (w->region) DeleteObject(w->region);
        if (q.caret == h) q.caret = HWND();
        S().windows.erase(h.id);
    }
    if (top) GetBackend().Destroy(h);
}

}  // namespace

// Order matters. The window is marked state 1, so a repeat call returns TRUE at once. Then owned
// windows are destroyed, the window is hidden without activating anything, capture in its tree is
// released, activation moves on, and focus inside it is cleared. Finally WM_DESTROY goes out
// top-down and WM_NCDESTROY bottom-up.
BOOL DestroyWindow(HWND hwnd) {
    {
        Lock lock(S().mu);
        Window* w = FindOrFail(hwnd);
        if (!w) return FALSE;
        // Only the thread that owns the window's queue may destroy it; any other thread gets error
        // 5.
        if (w->q->tid != ThreadId()) {
            SetError(5);  // ERROR_ACCESS_DENIED: only the owner thread destroys
            return FALSE;
        }
        if (w->state != 0) return TRUE;  // already on its way
        w->state = 1;
    }
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        Lock lock(S().mu);
        // Only windows that are still live are collected. CreateWindowEx always sets an owner to a
        // top-level root, so only top-level windows end up with owned windows.
        for (auto& [id, w] : S().windows)
            if (w->owner == hwnd && w->state == 0) owned.push_back(w->h);
    }
    // Each owned window goes through this whole sequence, including its own owned windows, before
    // the owner is hidden.
    for (HWND o : owned) DestroyWindow(o);

    bool visible, wasActive;
    {
        Lock lock(S().mu);
        Window* w = Find(hwnd);
        visible = w->style & WS_VISIBLE;
        wasActive = w->q->active == hwnd;
    }
    if (visible) {
        // Hidden without activating anything; the next window is activated below.
        {
            Lock lock(S().mu);
            Window* w = Find(hwnd);
            w->style &= ~WS_VISIBLE;
        }
        CallBackend(hwnd, [&](Backend& b) { b.Show(hwnd, false, false); });
    }
    {
        Lock lock(S().mu);
        HWND cap = S().capture;
        bool inTree = false;
        // Walks the parent chain up from the capture window. inTree ends up true if the capture is
        // this window or any of its descendants. The lock is released before ReleaseCaptureOf
        // because that sends WM_CAPTURECHANGED.
        for (HWND c = cap; c; c = Find(c) ? Find(c)->parent : HWND())
            if (c == hwnd) inTree = true;
        lock.unlock();
        if (inTree) ReleaseCaptureOf(cap);
    }
    // Activation moves before WM_DESTROY is sent. ActivateNextAfter uses FindLive, so this window
    // (state 1) cannot be picked again.
    if (wasActive) ActivateNextAfter(hwnd);
    {
        // Focus inside the window goes away silently.
        Lock lock(S().mu);
        Window* w = Find(hwnd);
        if (w && w->q->focus) {
            // Focus on the window or any descendant is dropped without sending WM_KILLFOCUS.
            for (HWND c = w->q->focus; c; c = Find(c) ? Find(c)->parent : HWND())
                if (c == hwnd) {
                    w->q->focus = HWND();
                    break;
                }
        }
    }
    SendDestroy(hwnd);
    FreeWindow(hwnd);
    return TRUE;
}

// Windows being destroyed still count here, because Find is used rather than FindLive.
BOOL IsWindow(HWND hwnd) {
    {
        Lock lock(S().mu);
        if (Find(hwnd) != nullptr) return TRUE;
    }
    // Asked without the lock: the owner may be waiting on us.
    return plat::ipc::IsForeignHandle(hwnd) && plat::ipc::IsForeignWindow(hwnd) ? TRUE : FALSE;
}

// Every local window belongs to this process, so the process id is simply getpid. The thread id
// comes from the window's queue.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->q->tid;
}

// ---------------------------------------------------------------- longs

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    // Styles are cast to LONG, so a style with its high bit set comes back negative.
    // GWLP_HWNDPARENT gives the parent for a child and the owner otherwise.
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWLP_ID: return w->id;
        case GWLP_USERDATA: return w->userData;
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HWNDPARENT: return static_cast<LONG_PTR>(w->parent ? w->parent.id : w->owner.id);
    }
    SetError(ERROR_INVALID_INDEX);
    return 0;
}

// For styles, the old and new values go out with WM_STYLECHANGING while the lock is released. What
// gets stored is newStyle as the procedure left it, so the procedure can veto or adjust the
// change. The record is looked up again after relocking; if the window is gone, the old value is
// returned and nothing is stored.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWL_STYLE:
        case GWL_EXSTYLE: {
            bool ex = index == GWL_EXSTYLE;
            old = static_cast<LONG>(ex ? w->exStyle : w->style);
            struct { DWORD oldStyle, newStyle; } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
            lock.unlock();
            Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
            lock.lock();
            w = Find(hwnd);
            if (!w) return old;
            if (ex) w->exStyle = ss.newStyle;
            else w->style = ss.newStyle;
            NativeState ns = NativeOf(w);
            bool top = IsTopLevel(w);
            lock.unlock();
            // Only top-level windows pass the new styles to the backend. WM_STYLECHANGED then
            // reports the value that was stored.
            if (top) GetBackend().Restyle(hwnd, ns);
            Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
            return old;
        }
        case GWLP_ID: old = w->id; w->id = value; return old;
        case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
        // A null procedure is refused. Only this window's procedure changes; the class procedure
        // stays as it was.
        case GWLP_WNDPROC:
            if (!value) {
                SetError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
    }
    SetError(ERROR_INVALID_INDEX);
    return 0;
}

// The result is truncated to 32 bits.
LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
// Style values are zero-extended through DWORD, while other indices are sign-extended. For
// example, -1 becomes 0xFFFFFFFF for GWL_STYLE but stays -1 for GWLP_USERDATA.
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                              : static_cast<LONG_PTR>(value);
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, v));
}

// ---------------------------------------------------------------- tree

HWND GetParent(HWND hwnd) {
    // For a top-level window this returns the owner, or null when it has none.
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return HWND();
    return w->parent ? w->parent : w->owner;
}

// GA_PARENT gives the parent only, which is null for a top-level window. Every other flag starts
// from the root. GA_ROOTOWNER then follows owner links as far as they go. For example, child C in
// top-level T owned by O gives T for GA_ROOT and O for GA_ROOTOWNER.
HWND GetAncestor(HWND hwnd, UINT flags) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return HWND();
    if (flags == GA_PARENT) return w->parent;
    HWND r = Root(hwnd);
    if (flags == GA_ROOTOWNER) {
        while (Window* rw = Find(r)) {
            if (!rw->owner) break;
            r = rw->owner;
        }
    }
    return r;
}

// Sibling queries use the parent's children, or S().top for top-level windows. Both lists are
// ordered top first, so GW_HWNDNEXT is the window just below and GW_HWNDPREV the one just above.
HWND GetWindow(HWND hwnd, UINT cmd) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return HWND();
    if (cmd == GW_OWNER) return w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? HWND() : w->children.front();
    auto& list = w->parent ? Find(w->parent)->children : S().top;
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (cmd) {
        case GW_HWNDFIRST: return list.front();
        case GW_HWNDLAST: return list.back();
        case GW_HWNDNEXT: return (it == list.end() || it + 1 == list.end()) ? HWND() : *(it + 1);
        case GW_HWNDPREV: return (it == list.begin() || it == list.end()) ? HWND() : *(it - 1);
    }
    SetError(ERROR_INVALID_PARAMETER);
    return HWND();
}

// Follows parent links only, so an owned window is not a child of its owner and a window is not
// its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

HWND WindowFromPoint(POINT pt) {
    Lock lock(S().mu);
    return WindowFromPointLocked(pt);
}

// Returns a copy, so callers can walk it without holding the lock.
std::vector<HWND> plat::EnumTopLevelWindows() {
    Lock lock(S().mu);
    return S().top;
}

// Setting the same kind again does nothing. Children store the kind, but only top-level windows
// pass it to the backend.
void plat::SetWindowKind(HWND hwnd, WindowKind kind) {
    NativeState ns;
    {
        Lock lock(S().mu);
        Window* w = FindOrFail(hwnd);
        if (!w || w->kind == kind) return;
        w->kind = kind;
        if (!IsTopLevel(w)) return;
        ns = NativeOf(w);
    }
    GetBackend().Restyle(hwnd, ns);
}

// ---------------------------------------------------------------- text, icons

BOOL SetWindowText(HWND hwnd, const wchar_t* text) {
    // The text is changed through WM_SETTEXT, so the procedure sees the change and decides whether
    // it is stored; DefWindowProc stores it and updates the title.
    if (!IsWindow(hwnd)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

// Reads the stored text directly; no WM_GETTEXT is sent to the procedure.
std::wstring GetWindowText(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return {};
    return w->text;
}

// The length is counted in wchar_t units of the stored text.
int GetWindowTextLength(HWND hwnd) { return static_cast<int>(GetWindowText(hwnd).size()); }

// ---------------------------------------------------------------- geometry

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    {
        // Local windows come first. Their screen rect is built by ScreenRect.
        Lock lock(S().mu);
        if (Window* w = Find(hwnd)) {
            if (!rect) {
                SetError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            *rect = ScreenRect(w);
            return TRUE;
        }
    }
    // A window of another process; a bad handle is reported before a
    // missing rectangle, as for our own windows.
    bool found = false;
    // With a null rect, only the existence of the foreign window is asked, so the right error can
    // still be reported.
    if (plat::ipc::IsForeignHandle(hwnd)) {
        RECT rc;
        found = rect ? plat::ipc::GetForeignWindowRect(hwnd, &rc) : plat::ipc::IsForeignWindow(hwnd);
        if (found && rect) {
            *rect = rc;
            return TRUE;
        }
    }
    SetError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

// Windows have no frame of their own: the client area is the whole window.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    // The client rect always starts at (0,0) and has the window's size. For example, a window at
    // {100,50,400,250} gives {0,0,300,200}. Windows being destroyed are still accepted.
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    if (!w || !rect) {
        SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

// Adds the window's screen origin to the point.
BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    if (!w || !pt) {
        SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT r = ScreenRect(w);
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

// Subtracts the window's screen origin from the point.
BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    if (!w || !pt) {
        SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT r = ScreenRect(w);
    pt->x -= r.left;
    pt->y -= r.top;
    return TRUE;
}

// A null handle stands for the screen, whose origin is (0,0). The shift is the source origin minus
// the target origin. For example, from a child at screen (105,205) to its top-level window at
// (100,200), dx and dy are 5, so (1,1) becomes (6,6) and the result is MAKELONG(5,5). pts may be
// null, in which case only the packed shift is returned.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
    Lock lock(S().mu);
    POINT a{}, b{};
    if (from) {
        Window* w = Find(from);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        RECT r = ScreenRect(w);
        a = POINT{r.left, r.top};
    }
    if (to) {
        Window* w = Find(to);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        RECT r = ScreenRect(w);
        b = POINT{r.left, r.top};
    }
    int32_t dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}


namespace plat::user {

// Must run on the window's owner thread. Steps: WM_WINDOWPOSCHANGING, then geometry, z-order,
// visibility and the update area under the lock, then a snapshot and unlock, then the backend,
// then activation, and finally WM_WINDOWPOSCHANGED with the values actually applied. kStateChanged
// is removed from the flags the procedure sees but still steers the decisions below.
BOOL SetWindowPosImpl(HWND hwnd, HWND after, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
    WINDOWPOS wp;
    wp.hwnd = hwnd;
    wp.hwndInsertAfter = after;
    wp.x = x;
    wp.y = y;
    wp.cx = cx;
    wp.cy = cy;
    wp.flags = flags & ~kStateChanged;
    // The request is read back from wp after the send, so a procedure that edits the WINDOWPOS
    // changes what is applied.
    if (!(flags & SWP_NOSENDCHANGING)) Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));

    Lock lock(S().mu);
    Window* w = FindLiveOrFail(hwnd);
    if (!w) return FALSE;
    bool top = IsTopLevel(w);
    RECT old = w->rect;
    RECT nr = old;
    // Moving keeps the size. Example: old {10,10,110,60} moved to (20,30) becomes {20,30,120,80}.
    // Sizing to 200x100 then gives {20,30,220,130}. A negative cx or cy is treated as 0.
    if (!(wp.flags & SWP_NOMOVE)) {
        nr.right = wp.x + (old.right - old.left);
        nr.bottom = wp.y + (old.bottom - old.top);
        nr.left = wp.x;
        nr.top = wp.y;
    }
    if (!(wp.flags & SWP_NOSIZE)) {
        nr.right = nr.left + std::max(wp.cx, 0);
        nr.bottom = nr.top + std::max(wp.cy, 0);
    }
    w->rect = nr;
    bool moved = nr.left != old.left || nr.top != old.top;
    bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);

    bool zChanged = false;
    // For top-level windows: HWND_TOPMOST sets the flag and moves to the top of the topmost band.
    // HWND_NOTOPMOST clears it and moves to the top of the normal band. HWND_BOTTOM clears it and
    // moves to the very end. Null or HWND_TOP moves to the top of its own band. Any other
    // top-level window puts this one just below it, taking on that window's topmost state.
    if (!(wp.flags & SWP_NOZORDER)) {
        zChanged = true;
        HWND a = wp.hwndInsertAfter;
        if (!top) {
            PlaceChild(hwnd, w, a);
        } else if (a == HWND_TOPMOST) {
            w->exStyle |= WS_EX_TOPMOST;
            PlaceTop(hwnd, w);
        } else if (a == HWND_NOTOPMOST) {
            w->exStyle &= ~WS_EX_TOPMOST;
            PlaceTop(hwnd, w);
        } else if (a == HWND_BOTTOM) {
            w->exStyle &= ~WS_EX_TOPMOST;
            PlaceTop(hwnd, w, true);
        } else if (!a || a == HWND_TOP) {
            PlaceTop(hwnd, w);
        } else if (Window* aw = Find(a); aw && IsTopLevel(aw) && a != hwnd) {
            auto& list = S().top;
            list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
            if (aw->exStyle & WS_EX_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            else w->exStyle &= ~WS_EX_TOPMOST;
            auto it = std::find(list.begin(), list.end(), a);
            list.insert(it + 1, hwnd);
        }
        // Owned windows stay above their owner.
        if (top && !(wp.flags & SWP_NOOWNERZORDER)) {
            // Owned windows are collected in their current order and then reinserted, last to
            // first, directly above this window, which keeps their relative order. For example,
            // [A, O1, B, O2, H] with O1 and O2 owned by H becomes [A, B, O1, O2, H]. Only directly
            // owned windows are moved.
            std::vector<HWND> owned;
            for (HWND o : S().top)
                if (Window* ow = Find(o); ow && ow->owner == hwnd) owned.push_back(o);
            for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
                auto& list = S().top;
                list.erase(std::remove(list.begin(), list.end(), *it), list.end());
                auto pos = std::find(list.begin(), list.end(), hwnd);
                list.insert(pos, *it);
            }
        }
    }
    // show and hide are true only when the visibility actually changes.
    bool wasVisible = w->style & WS_VISIBLE;
    bool show = (wp.flags & SWP_SHOWWINDOW) && !wasVisible;
    bool hide = (wp.flags & SWP_HIDEWINDOW) && wasVisible;
    if (show) w->style |= WS_VISIBLE;
    if (hide) w->style &= ~WS_VISIBLE;
    // The whole client area is marked for update and erase when the window becomes shown, changes
    // size, or gets SWP_FRAMECHANGED without SWP_NOREDRAW, provided it ends up visible.
    // SWP_NOREDRAW only gates the frame-changed case; a resize still marks the window.
    if ((show || sized || ((flags & SWP_FRAMECHANGED) && !(wp.flags & SWP_NOREDRAW))) && (w->style & WS_VISIBLE)) {
        w->hasUpdate = true;
        w->erase = true;
        w->update = RECT{0, 0, nr.right - nr.left, nr.bottom - nr.top};
    }
    // A hidden window drops its pending update, so it gets no WM_PAINT while hidden.
    if (hide) w->hasUpdate = false;
    // Only visible top-level windows activate, and only when neither SWP_NOACTIVATE nor
    // WS_EX_NOACTIVATE says otherwise.
    bool activate = top && !(wp.flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !(w->exStyle & WS_EX_NOACTIVATE);
    // Read before unlocking, so a hide below can hand activation on when this window was the
    // active one.
    bool wasActive = w->q->active == hwnd;
    bool topmost = w->exStyle & WS_EX_TOPMOST;
    NativeState ns = NativeOf(w);
    lock.unlock();

    // Backend calls run without the core lock. Any z-order change is passed on as a restyle, since
    // the topmost flag may have changed, followed by a raise.
    if (top) {
        Backend& b = GetBackend();
        if (moved || sized) b.Move(hwnd, nr);
        if (zChanged) {
            b.Restyle(hwnd, ns);
            b.Raise(hwnd);
        }
        if (show) b.Show(hwnd, true, activate);
        if (hide) b.Show(hwnd, false, false);
    }
    (void)topmost;
    if (hide && wasActive) ActivateNextAfter(hwnd);
    if (activate) SetActiveWindow(hwnd);

    // The NOCLIENTMOVE and NOCLIENTSIZE flags tell DefWindowProc whether WM_MOVE and WM_SIZE are
    // due. kStateChanged forces WM_SIZE: minimising keeps the rect, yet SIZE_MINIMIZED still has
    // to go out.
    if (!moved) wp.flags |= SWP_NOCLIENTMOVE;
    if (!sized && !(flags & kStateChanged)) wp.flags |= SWP_NOCLIENTSIZE;
    // The final message reports the geometry actually applied, not the geometry requested.
    wp.x = nr.left;
    wp.y = nr.top;
    wp.cx = nr.right - nr.left;
    wp.cy = nr.bottom - nr.top;
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    return TRUE;
}

// Minimising does not change the rect. The style gains WS_MINIMIZE, and restoreToMax records
// whether the window was maximised. The SetWindowPosImpl call with kStateChanged makes
// DefWindowProc send WM_SIZE with SIZE_MINIMIZED and a 0x0 size. Activation then moves on if this
// window was active.
void Minimize(HWND h) {
    RECT r;
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        if (!w || (w->style & WS_MINIMIZE)) return;
        w->restoreToMax = w->style & WS_MAXIMIZE;
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        r = w->rect;
    }
    CallBackend(h, [&](Backend& b) { b.Iconify(h, true); });
    SetWindowPosImpl(h, HWND(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | kStateChanged);
    bool wasActive;
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        wasActive = w && w->q->active == h;
    }
    if (wasActive) ActivateNextAfter(h);
}

// normalRect is saved only when the window is not minimised. The rect of a window minimised from
// the maximised state is still the maximised rect, so the earlier normal rect must be kept.
void Maximize(HWND h) {
    RECT r;
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        if (!w || (w->style & WS_MAXIMIZE)) return;
        if (!(w->style & WS_MINIMIZE)) w->normalRect = w->rect;
        r = w->rect;
    }
    // The procedure gets WM_GETMINMAXINFO with the monitor's work area as defaults, and may change
    // them. ptMaxPosition is relative to the monitor origin. Example: monitor {1920,0,3840,1080}
    // with work area {1920,0,3840,1040} gives size 1920x1040 at offset (0,0), placed at screen
    // (1920,0).
    HMONITOR mon = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi;
    GetMonitorInfo(mon, &mi);
    MINMAXINFO mmi;
    mmi.ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
    mmi.ptMaxPosition = POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
    mmi.ptMinTrackSize = POINT{1, 1};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        if (!w) return;
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    }
    CallBackend(h, [&](Backend& b) { b.Maximize(h, true); });
    SetWindowPosImpl(h, HWND(), mi.rcMonitor.left + mmi.ptMaxPosition.x, mi.rcMonitor.top + mmi.ptMaxPosition.y,
                     mmi.ptMaxSize.x, mmi.ptMaxSize.y, SWP_NOZORDER | SWP_NOACTIVATE | kStateChanged);
}

// Coming back from minimised returns to maximised when restoreToMax is set, otherwise to normal,
// using the rect minimising left untouched. Coming back from maximised uses normalRect. The lock
// is released around the backend call, so the record is fetched again afterwards.
void Restore(HWND h) {
    RECT r;
    bool toMax = false, wasMin, wasMax;
    {
        Lock lock(S().mu);
        Window* w = FindLive(h);
        if (!w) return;
        wasMin = w->style & WS_MINIMIZE;
        wasMax = w->style & WS_MAXIMIZE;
        if (!wasMin && !wasMax) return;
        if (wasMin) {
            lock.unlock();
            CallBackend(h, [&](Backend& b) { b.Iconify(h, false); });
            lock.lock();
            w = FindLive(h);
            if (!w) return;
            toMax = w->restoreToMax;
            w->style &= ~WS_MINIMIZE;
            if (toMax) w->style |= WS_MAXIMIZE;
            r = w->rect;
        } else {
            w->style &= ~WS_MAXIMIZE;
            r = w->normalRect;
        }
    }
    // The backend is told to leave the maximised state only when the window was maximised and not
    // minimised.
    if (wasMax && !wasMin) CallBackend(h, [&](Backend& b) { b.Maximize(h, false); });
    SetWindowPosImpl(h, HWND(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | kStateChanged);
}

// The window manager minimised or restored a shown window (its task list,
// a key of its own): the window's state follows. Nothing is asked of the
// server again, so a notice that comes late cannot start a round of requests.
void NotifyIconified(HWND h, bool iconic) {
    // Runs on the owner thread. It ignores hidden windows and notices that match the current
    // state. Un-minimising brings back WS_MAXIMIZE when restoreToMax is set and keeps the current
    // rect. Only the style and WM_SIZE follow; the backend is not called.
    RunOnOwner(h, [h, iconic]() -> LRESULT {
        RECT r;
        {
            Lock lock(S().mu);
            Window* w = FindLive(h);
            if (!w || !(w->style & WS_VISIBLE) || ((w->style & WS_MINIMIZE) != 0) == iconic) return 0;
            if (iconic) {
                w->restoreToMax = w->style & WS_MAXIMIZE;
                w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            } else {
                w->style &= ~WS_MINIMIZE;
                if (w->restoreToMax) w->style |= WS_MAXIMIZE;
            }
            r = w->rect;
        }
        SetWindowPosImpl(h, HWND(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | kStateChanged);
        return 0;
    });
}

}  // namespace plat::user


// The internal kStateChanged bit is cleared, so outside callers cannot force WM_SIZE. The work
// runs on the window's owner thread through RunOnOwner.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
    if (!IsWindow(hwnd)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    flags &= ~kStateChanged;
    return static_cast<BOOL>(RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(SetWindowPosImpl(hwnd, insertAfter, x, y, cx, cy, flags)); }));
}

BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint) {
    // repaint FALSE adds SWP_NOREDRAW. That flag only suppresses invalidation on frame changes; a
    // change of size still marks the window for painting.
    return SetWindowPos(hwnd, HWND(), x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The previous visibility is read on the calling thread and is the return value. The change itself
// runs on the owner thread. WM_SHOWWINDOW goes out only when the visibility actually changes.
BOOL ShowWindow(HWND hwnd, int cmd) {
    BOOL wasVisible;
    DWORD style;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
        style = w->style;
    }
    return static_cast<BOOL>(RunOnOwner(hwnd, [=]() -> LRESULT {
        constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
        // Shows the window while keeping its position, size and z-order. activate decides whether
        // SWP_NOACTIVATE is left off.
        auto show = [&](bool activate) {
            if (!wasVisible) Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPosImpl(hwnd, HWND(), 0, 0, 0, 0,
                             keep | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
        };
        switch (cmd) {
            case SW_HIDE:
                if (!wasVisible) break;
                Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
                SetWindowPosImpl(hwnd, HWND(), 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
                break;
            case SW_SHOWNORMAL:
            case SW_RESTORE:
            case SW_SHOWDEFAULT:
                // Example: a window minimised from maximised has restoreToMax set. SW_RESTORE
                // brings it back maximised. SW_SHOWNORMAL restores twice, first to maximised and
                // then, since IsZoomed is now true, to normalRect.
                if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
                    // SW_RESTORE brings a minimised window back as it was (maximised
                    // or not); SW_SHOWNORMAL always to its normal size.
                    Restore(hwnd);
                    if (cmd != SW_RESTORE && IsZoomed(hwnd)) Restore(hwnd);
                    // A window that was already visible also gets a backend show with activation
                    // after restoring.
                    if (wasVisible) CallBackend(hwnd, [&](Backend& b) { b.Show(hwnd, true, true); });
                }
                show(true);
                break;
            case SW_SHOW: show(true); break;
            case SW_SHOWNA: show(false); break;
            case SW_SHOWNOACTIVATE:
                if (style & WS_MINIMIZE) Restore(hwnd);
                show(false);
                break;
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
            case SW_SHOWMINIMIZED:
                // A hidden window is made visible by setting the style bit directly, after
                // WM_SHOWWINDOW, and then minimised. All three minimise commands take the same
                // path, and none of them activates.
                if (!wasVisible) {
                    Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
                    Lock lock(S().mu);
                    if (Window* w = FindLive(hwnd)) w->style |= WS_VISIBLE;
                }
                Minimize(hwnd);
                break;
            // Maximising comes first, then the window is shown and activated.
            case SW_MAXIMIZE:
                Maximize(hwnd);
                show(true);
                break;
            // An unknown command sets the error, but the call still returns the previous
            // visibility.
            default:
                SetError(ERROR_INVALID_PARAMETER);
                break;
        }
        return wasVisible;
    }));
}

// TRUE only when the window and all its parents carry WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    return w && IsShown(w);
}

BOOL IsIconic(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

// No SWP_NOACTIVATE is passed, so a visible top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Returns the previous disabled state. If the window is already in the requested state, nothing is
// changed and no WM_ENABLE is sent. Disabling also releases the window's capture and focus on the
// owner thread before WM_ENABLE goes out.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    BOOL wasDisabled;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
        // Example: enable TRUE on an enabled window gives FALSE == FALSE, so FALSE is returned
        // early.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    if (!enable) {
        RunOnOwner(hwnd, [hwnd]() -> LRESULT {
            Lock lock(S().mu);
            Window* w = Find(hwnd);
            if (!w) return 0;
            bool hadFocus = w->q->focus == hwnd;
            bool hadCapture = S().capture == hwnd;
            lock.unlock();
            if (hadCapture) ReleaseCaptureOf(hwnd);
            if (hadFocus) SetFocus(HWND());
            return 0;
        });
    }
    Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Lock lock(S().mu);
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Flashing is tracked on the root window. Any flags other than FLASHW_STOP turn it on. The
// previous flashing state is returned. SetActiveImpl clears flashing when the root becomes active.
BOOL FlashWindowEx(const FLASHWINFO* info) {
    if (!info) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool was, on = info->dwFlags != FLASHW_STOP;
    {
        Lock lock(S().mu);
        Window* w = FindLive(info->hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w = Find(Root(info->hwnd));
        was = w->flashing;
        // A window that is already active does not ask for attention.
        if (on && w->q->active == w->h && S().foreground == w->h) on = false;
        w->flashing = on;
    }
    HWND root;
    {
        Lock lock(S().mu);
        root = Root(info->hwnd);
    }
    GetBackend().Flash(root, on);
    return was ? TRUE : FALSE;
}

// The window takes ownership of the region. The old one is deleted unless the same handle is set
// again, and FreeWindow deletes the current one. Region coordinates are relative to the window
// origin, as HitTestTop uses them. Top-level windows send the region's rectangles to the backend,
// and an empty list removes the shape. The result is 1 on success.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
    HRGN old;
    bool top;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return 0;
        old = w->region;
        w->region = rgn;
        top = IsTopLevel(w);
    }
    if (old && old != rgn) DeleteObject(old);
    if (top) GetBackend().Shape(hwnd, rgn ? GetRegionRects(rgn) : std::vector<RECT>{});
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}

// ---------------------------------------------------------------- caret

BOOL CreateCaret(HWND hwnd, HBITMAP, int32_t, int32_t) {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    Window* w = FindLive(hwnd);
    if (!w || w->q != q) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    q->caret = hwnd;
    q->caretPos = POINT{};
    q->caretHidden = 1;
    return TRUE;
}

// Returns FALSE when the thread has no caret.
BOOL DestroyCaret() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    if (!q->caret) return FALSE;
    q->caret = HWND();
    return TRUE;
}

namespace {
// caretHidden is a hide count, and the caret shows only at 0. Example: a new caret has count 1,
// ShowCaret brings it to 0, and two HideCaret calls raise it to 2, so two ShowCaret calls are then
// needed. A null hwnd matches whatever caret the thread has. Showing at count 0 fails.
BOOL ChangeCaret(HWND hwnd, int delta) {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    if (!q->caret || (hwnd && hwnd != q->caret)) return FALSE;
    if (delta < 0 && q->caretHidden == 0) return FALSE;  // shown already
    q->caretHidden = std::max(0, q->caretHidden - (delta < 0 ? 1 : -1));
    return TRUE;
}
}  // namespace

BOOL ShowCaret(HWND hwnd) { return ChangeCaret(hwnd, -1); }
BOOL HideCaret(HWND hwnd) { return ChangeCaret(hwnd, 1); }

// The position is in the caret window's client coordinates. For the input method it is converted
// to the root's client coordinates. For example, a caret window placed at (10,20) inside its root
// turns (3,4) into (13,24).
BOOL SetCaretPos(int32_t x, int32_t y) {
    auto q = CurrentQueue();
    HWND h;
    {
        Lock lock(S().mu);
        if (!q->caret) return FALSE;
        q->caretPos = POINT{x, y};
        h = q->caret;
    }
    // The input method's candidate window follows the caret.
    GetBackend().ImeCursor(Root(h), [&] {
        POINT p{x, y};
        MapWindowPoints(h, Root(h), &p, 1);
        return p;
    }());
    return TRUE;
}

// Returns FALSE when the thread has no caret or pt is null.
BOOL GetCaretPos(POINT* pt) {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    if (!q->caret || !pt) return FALSE;
    *pt = q->caretPos;
    return TRUE;
}

// ---------------------------------------------------------------- activation and focus


namespace plat::user {

// Activation is kept per queue and always lands on the root of the target, which must belong to
// the calling thread. A null target deactivates. The old window gets WM_NCACTIVATE and WM_ACTIVATE
// (inactive) before the new one gets them. Each lParam names the other window, and the high word
// flags a minimised window.
HWND SetActiveImpl(HWND hwnd, bool click) {
    auto q = CurrentQueue();
    HWND old;
    bool stopFlash = false;
    {
        Lock lock(S().mu);
        if (hwnd) {
            Window* w = FindLiveOrFail(hwnd);
            if (!w) return HWND();
            hwnd = Root(hwnd);
            w = Find(hwnd);
            if (w->q != q) {
                SetError(ERROR_WINDOW_OF_OTHER_THREAD);
                return HWND();
            }
        }
        old = q->active;
        // If the window is already active, nothing is sent.
        if (old == hwnd) return old;
        q->active = hwnd;
        if (hwnd) {
            S().foreground = hwnd;
            stopFlash = Find(hwnd)->flashing;
            Find(hwnd)->flashing = false;
        } else if (S().foreground == old) {
            S().foreground = HWND();
        }
    }
    if (hwnd) GetBackend().Activate(hwnd);
    if (stopFlash) GetBackend().Flash(hwnd, false);
    if (old && IsWindow(old)) {
        Send(old, WM_NCACTIVATE, FALSE, 0);
        Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), HandleToLParam(hwnd));
    }
    if (hwnd && IsWindow(hwnd)) {
        Send(hwnd, WM_NCACTIVATE, TRUE, 0);
        Send(hwnd, WM_ACTIVATE, MAKEWPARAM(click ? WA_CLICKACTIVE : WA_ACTIVE, IsIconic(hwnd) ? 1 : 0),
             HandleToLParam(old));
    }
    // Focus never stays in a window that is no longer active.
    HWND focus;
    {
        Lock lock(S().mu);
        focus = q->focus;
    }
    // Focus left outside the new active tree is dropped through SetFocus(null), which sends
    // WM_KILLFOCUS. With a null target, any focus is dropped.
    if (focus && Root(focus) != hwnd) {
        Lock lock(S().mu);
        HWND r = Root(focus);
        lock.unlock();
        if (r != hwnd) SetFocus(HWND());
    }
    return old;
}

}  // namespace plat::user


HWND SetActiveWindow(HWND hwnd) { return SetActiveImpl(hwnd, false); }


namespace plat::user {
// A click on an inactive window activates it and brings it to the top.
void ClickActivate(HWND top) {
    // Activates with WA_CLICKACTIVE, then raises the window without activating it a second time.
    SetActiveImpl(top, true);
    if (IsWindow(top)) SetWindowPosImpl(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
}  // namespace plat::user


// Reports the calling thread's active window, not a global one.
HWND GetActiveWindow() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    return q->active;
}

// Activates and raises on the owner thread. The result is TRUE once the handle is live, whatever
// the activation does.
BOOL SetForegroundWindow(HWND hwnd) {
    {
        Lock lock(S().mu);
        if (!FindLive(hwnd)) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    RunOnOwner(hwnd, [hwnd]() -> LRESULT {
        SetActiveImpl(hwnd, false);
        SetWindowPosImpl(Root(hwnd), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    });
    return TRUE;
}

HWND GetForegroundWindow() {
    Lock lock(S().mu);
    return S().foreground;
}

// Focus is kept per queue and the target must belong to the calling thread; null clears the focus.
// Focusing inside an inactive top-level window first activates its root. The old window gets
// WM_KILLFOCUS, with the new one in wParam, before the new one gets WM_SETFOCUS. The input method
// follows each step.
HWND SetFocus(HWND hwnd) {
    auto q = CurrentQueue();
    if (hwnd) {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return HWND();
        if (w->q != q) {
            SetError(ERROR_WINDOW_OF_OTHER_THREAD);
            return HWND();
        }
        if (q->focus == hwnd) return hwnd;
        HWND root = Root(hwnd);
        if (q->active != root) {
            lock.unlock();
            SetActiveImpl(root, false);
            lock.lock();
            if (!FindLive(hwnd)) return HWND();
            // DefWindowProc's WM_ACTIVATE sets focus to the activated root, so focus may already
            // be where it was asked for.
            if (q->focus == hwnd) return hwnd;
        }
    }
    HWND old;
    {
        Lock lock(S().mu);
        old = q->focus;
        if (old == hwnd) return old;
        q->focus = hwnd;
    }
    if (old && IsWindow(old)) {
        GetBackend().ImeFocus(old, false);
        Send(old, WM_KILLFOCUS, HandleToWParam(hwnd), 0);
    }
    bool still;
    {
        Lock lock(S().mu);
        // The old window's WM_KILLFOCUS handler may have moved focus elsewhere or destroyed the
        // target, in which case WM_SETFOCUS is not sent.
        still = hwnd && q->focus == hwnd && FindLive(hwnd);
    }
    if (still) {
        GetBackend().ImeFocus(hwnd, true);
        Send(hwnd, WM_SETFOCUS, HandleToWParam(old), 0);
    }
    return old;
}

HWND GetFocus() {
    auto q = CurrentQueue();
    Lock lock(S().mu);
    return q->focus;
}

// There is a single capture slot in the shared state for all threads. The backend captures on the
// root, and the previous holder gets WM_CAPTURECHANGED naming the new one.
HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return HWND();
        old = S().capture;
        if (old == hwnd) return old;
        S().capture = hwnd;
    }
    GetBackend().Capture(Root(hwnd));
    if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, HandleToLParam(hwnd));
    return old;
}

// Always returns TRUE. A capture held by another thread's window is left in place.
BOOL ReleaseCapture() {
    HWND cap;
    {
        Lock lock(S().mu);
        cap = S().capture;
        if (cap) {
            Window* w = Find(cap);
            if (w && w->q->tid != ThreadId()) return TRUE;  // another thread's capture
        }
    }
    if (cap) ReleaseCaptureOf(cap);
    return TRUE;
}

// A capture held by another thread's window reads as null here.
HWND GetCapture() {
    Lock lock(S().mu);
    HWND cap = S().capture;
    Window* w = Find(cap);
    return (w && w->q->tid == ThreadId()) ? cap : HWND();
}


namespace plat::user {

// Does nothing unless h still holds the capture. The backend capture is dropped, h gets
// WM_CAPTURECHANGED with lParam 0, and the owner queue checks whether a mouse-leave notice is due.
void ReleaseCaptureOf(HWND h) {
    std::shared_ptr<Queue> q;
    {
        Lock lock(S().mu);
        if (S().capture != h) return;
        S().capture = HWND();
        if (Window* w = Find(h)) q = w->q;
    }
    GetBackend().Capture(HWND());
    if (IsWindow(h)) Send(h, WM_CAPTURECHANGED, 0, 0);
    if (q) {
        Lock lock(S().mu);
        PostMouseLeaveIfLeft(*q);
    }
}

// After hiding, minimising or destroying the active window: its owner when
// that can take it, else the topmost visible, enabled window of the thread.
void ActivateNextAfter(HWND hidden) {
    // Candidates must be live, on the same queue, visible, enabled, not minimised, not
    // WS_EX_NOACTIVATE, and not the window being left. S().top is ordered top first, so the loop
    // finds the highest such window. When nothing qualifies, next stays null and the queue is
    // deactivated.
    HWND next;
    {
        Lock lock(S().mu);
        Window* w = Find(hidden);
        if (!w) return;
        auto q = w->q;
        auto ok = [&](HWND c) {
            Window* cw = FindLive(c);
            return cw && c != hidden && cw->q == q && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) &&
                   !(cw->style & WS_MINIMIZE) && !(cw->exStyle & WS_EX_NOACTIVATE);
        };
        if (w->owner && ok(w->owner)) next = w->owner;
        else
            for (HWND c : S().top)
                if (ok(c)) {
                    next = c;
                    break;
                }
        // Only the owner thread changes activation. Other threads return after the choice is made.
        if (q->tid != ThreadId()) return;
    }
    SetActiveImpl(next, false);
}

// ---------------------------------------------------------------- move / size loop

namespace {

// A modal loop that runs only while the left button is down and the window is not maximised. It
// works from the original rect and the starting cursor position. It ends on button up, Escape
// (which puts the original rect back), loss of capture, destruction, WM_QUIT (posted again for the
// outer loop) or a GetMessage error.
void MoveSizeLoop(HWND h, WPARAM edge) {
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;  // the button is already up
    if (IsZoomed(h)) return;
    Send(h, WM_ENTERSIZEMOVE, 0, 0);
    RECT orig{};
    GetWindowRect(h, &orig);
    POINT start{};
    GetCursorPos(&start);
    SetCapture(h);
    bool moved = false;
    MSG m;
    for (;;) {
        BOOL r = GetMessage(&m, HWND(), 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (r < 0 || GetCapture() != h || !IsWindow(h)) break;
        if (m.message == WM_MOUSEMOVE && m.hwnd == h) {
            int32_t dx = m.pt.x - start.x, dy = m.pt.y - start.y;
            // A press that has not moved yet moves nothing: the window stays
            // where the screen shows it.
            if (!moved && dx == 0 && dy == 0) continue;
            moved = true;
            RECT nr = orig;
            if (edge == 0) {
                nr = RECT{orig.left + dx, orig.top + dy, orig.right + dx, orig.bottom + dy};
            } else {
                // Edges never cross. Example: WMSZ_LEFT with orig {100,100,300,200} and dx = 250
                // gives left = min(350,300) = 300, which is zero width.
                if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) nr.left = std::min(orig.left + dx, orig.right);
                if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) nr.right = std::max(orig.right + dx, orig.left);
                if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) nr.top = std::min(orig.top + dy, orig.bottom);
                if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) nr.bottom = std::max(orig.bottom + dy, orig.top);
            }
            // The procedure may edit nr in WM_MOVING or WM_SIZING, and the edited rect is what
            // SetWindowPos applies.
            Send(h, edge == 0 ? WM_MOVING : WM_SIZING, edge, reinterpret_cast<LPARAM>(&nr));
            SetWindowPos(h, HWND(), nr.left, nr.top, nr.right - nr.left, nr.bottom - nr.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (m.message == WM_LBUTTONUP) {
            break;
        } else if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(VK_ESCAPE)) {
            SetWindowPos(h, HWND(), orig.left, orig.top, orig.right - orig.left, orig.bottom - orig.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        } else if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
                   (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)) {
            // input belongs to the loop
        } else {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    // Capture is released only if this window still holds it.
    if (GetCapture() == h) ReleaseCapture();
    if (IsWindow(h)) Send(h, WM_EXITSIZEMOVE, 0, 0);
}

// Maps the border hit codes to matching size cursors; every other code gets the arrow.
HCURSOR EdgeCursor(LRESULT hit) {
    switch (hit) {
        case HTLEFT:
        case HTRIGHT: return HCURSOR(IDC_SIZEWE);
        case HTTOP:
        case HTBOTTOM: return HCURSOR(IDC_SIZENS);
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: return HCURSOR(IDC_SIZENWSE);
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: return HCURSOR(IDC_SIZENESW);
    }
    return HCURSOR(IDC_ARROW);
}

}  // namespace
}  // namespace plat::user


LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // Returning TRUE lets creation go on.
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        // The whole window is client area, so any point inside the window rect is HTCLIENT. The
        // coordinates are signed screen values.
        case WM_NCHITTEST: {
            RECT r{};
            if (!GetWindowRect(hwnd, &r)) return HTNOWHERE;
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            return Contains(r, p) ? HTCLIENT : HTNOWHERE;
        }
        // A child asks its parent first, and a TRUE reply from the parent ends the matter. In the
        // client area the class cursor is used, with FALSE returned when the class has none. The
        // hit code is read as signed, so HTERROR stays negative.
        case WM_SETCURSOR: {
            HWND parent;
            HCURSOR cls;
            bool child;
            {
                Lock lock(S().mu);
                Window* w = Find(hwnd);
                if (!w) return FALSE;
                child = w->style & WS_CHILD;
                parent = w->parent;
                cls = w->cls->cursor;
            }
            if (child && parent && Send(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            auto hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            if (hit == HTCLIENT) {
                if (cls) SetCursor(cls);
                return cls ? TRUE : FALSE;
            }
            if (hit == HTERROR) return FALSE;
            SetCursor(EdgeCursor(hit));
            return TRUE;
        }
        // Turns the NOCLIENTMOVE and NOCLIENTSIZE flags set by SetWindowPosImpl into WM_MOVE and
        // WM_SIZE. A minimised window reports a 0x0 size.
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!wp) return 0;
            DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
            if (!(wp->flags & SWP_NOCLIENTMOVE)) {
                Lock lock(S().mu);
                Window* w = Find(hwnd);
                if (!w) return 0;
                RECT r = w->rect;
                lock.unlock();
                Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
            }
            if (!(wp->flags & SWP_NOCLIENTSIZE)) {
                RECT c{};
                GetClientRect(hwnd, &c);
                if (style & WS_MINIMIZE) c = RECT{};
                Send(hwnd, WM_SIZE, SizeType(style), MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
            }
            return 0;
        }
        // Validates the whole window, so an unhandled WM_PAINT is not delivered again.
        case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
        case WM_ERASEBKGND: return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off for matching. For SC_SIZE they carry the WMSZ_ edge
            // that is dragged.
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                case SC_CLOSE: Send(hwnd, WM_CLOSE, 0, 0); return 0;
                case SC_MOVE: MoveSizeLoop(hwnd, 0); return 0;
                case SC_SIZE: MoveSizeLoop(hwnd, wParam & 0xF); return 0;
            }
            return 0;
        case WM_ACTIVATE:
            // Activation that is not a deactivation, on a window that is not minimised, moves
            // focus to the activated window.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE: return TRUE;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the top-level window.
            if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KF_ALTDOWN_BIT)) {
                HWND root;
                {
                    Lock lock(S().mu);
                    root = Root(hwnd);
                }
                if (root) Send(root, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
        case WM_QUERYENDSESSION: return TRUE;
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        // Wheel messages bubble up to the parent of a child. A top-level window returns 0.
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            HWND parent;
            {
                Lock lock(S().mu);
                Window* w = Find(hwnd);
                parent = (w && (w->style & WS_CHILD)) ? w->parent : HWND();
            }
            return parent ? Send(parent, msg, wParam, lParam) : 0;
        }
        // Stores the text; top-level windows also update their backend title.
        case WM_SETTEXT: {
            std::wstring t = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
            {
                Lock lock(S().mu);
                Window* w = Find(hwnd);
                if (!w) return FALSE;
                w->text = t;
            }
            CallBackend(hwnd, [&](Backend& b) { b.SetTitle(hwnd, t); });
            return TRUE;
        }
        // Copies at most wParam - 1 characters plus a terminator and returns the count copied.
        // Example: "Hello" with wParam 4 gives "Hel" and returns 3. A null buffer or zero size
        // copies nothing.
        case WM_GETTEXT: {
            std::wstring t = GetWindowText(hwnd);
            auto* buf = reinterpret_cast<wchar_t*>(lParam);
            if (!buf || wParam == 0) return 0;
            size_t n = std::min<size_t>(t.size(), wParam - 1);
            std::wmemcpy(buf, t.data(), n);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(GetWindowText(hwnd).size());
        // Stores the icon in the big or small slot and returns the one it replaced. Only the big
        // icon goes to the backend.
        case WM_SETICON: {
            HICON icon = IconFromParam(static_cast<uintptr_t>(lParam)), old;
            {
                Lock lock(S().mu);
                Window* w = Find(hwnd);
                if (!w) return 0;
                HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
                old = slot;
                slot = icon;
            }
            if (wParam == ICON_BIG) CallBackend(hwnd, [&](Backend& b) { b.SetIcon(hwnd, icon); });
            return IconToLParam(old);
        }
        case WM_GETICON: {
            Lock lock(S().mu);
            Window* w = Find(hwnd);
            if (!w) return 0;
            return IconToLParam(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
        }
        // Each character of the stored result string is posted as WM_CHAR with a repeat count of
        // 1.
        case WM_IME_COMPOSITION:
            // A result nobody took arrives as characters.
            if (lParam & GCS_RESULTSTR) {
                std::wstring res;
                {
                    Lock lock(S().mu);
                    Window* w = Find(hwnd);
                    if (!w) return 0;
                    res = w->resultStr;
                }
                for (wchar_t c : res) PostMessage(hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
            }
            return 0;
    }
    return 0;
}

// A null procedure gives 0 without calling anything.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- painting

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    // The update area is kept as one rectangle. The new area is clipped to the client area and
    // merged by union, so the result may cover more than was invalidated: {0,0,10,10} plus
    // {50,50,60,60} gives {0,0,60,60}. An empty clip changes nothing. The queue is woken so that
    // WM_PAINT gets picked up.
    Lock lock(S().mu);
    Window* w = FindLiveOrFail(hwnd);
    if (!w) return FALSE;
    RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT r = rect ? Intersect(*rect, client) : client;
    if (RectEmpty(r)) return TRUE;
    w->update = w->hasUpdate ? Union(w->update, r) : r;
    w->hasUpdate = true;
    if (erase) w->erase = true;
    WakeQueue(*w->q);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        w->hasUpdate = false;
        w->erase = false;
        return TRUE;
    }
    // The update area is kept as one rectangle: validating a part that covers
    // it whole clears it, a band across a full side trims it.
    if (!w->hasUpdate) return TRUE;
    // Example: an update area of {0,0,100,100} validated with {0,0,100,30} becomes {0,30,100,100}.
    // Validating a piece from the middle leaves the area unchanged.
    RECT u = w->update, v = *rect;
    if (v.left <= u.left && v.right >= u.right) {
        if (v.top <= u.top && v.bottom >= u.bottom) {
            w->hasUpdate = false;
            w->erase = false;
        } else if (v.top <= u.top && v.bottom > u.top) {
            u.top = v.bottom;
        } else if (v.bottom >= u.bottom && v.top < u.bottom) {
            u.bottom = v.top;
        }
    } else if (v.top <= u.top && v.bottom >= u.bottom) {
        if (v.left <= u.left && v.right > u.left) u.left = v.right;
        else if (v.right >= u.right && v.left < u.right) u.right = v.left;
    }
    if (w->hasUpdate) {
        if (RectEmpty(u)) w->hasUpdate = false;
        else w->update = u;
    }
    return TRUE;
}

// Returns whether an update is pending. A null rect is allowed, and the rect is zeroed when
// nothing is pending.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    Lock lock(S().mu);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->hasUpdate ? w->update : RECT{};
    return w->hasUpdate ? TRUE : FALSE;
}

// WM_PAINT is sent directly, only when an update is pending and the window is shown.
BOOL UpdateWindow(HWND hwnd) {
    bool due;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return FALSE;
        due = w->hasUpdate && IsShown(w);
    }
    if (due) Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Only WS_EX_LAYERED windows are accepted. The image takes the given size or else the window's
// current size. The image is 32 bits per pixel, so stride must be at least width * 4 bytes. A
// non-empty image needs pixels. Pending updates are cleared because the image replaces painting.
// Finally the backend presents it.
BOOL plat::UpdateLayeredWindowPixels(HWND hwnd, const POINT* pos, const SIZE* size, const void* pixels, int32_t stride,
                               BYTE constantAlpha) {
    RECT r;
    {
        Lock lock(S().mu);
        Window* w = FindLiveOrFail(hwnd);
        if (!w) return FALSE;
        if (!(w->exStyle & WS_EX_LAYERED) || (size && (size->cx < 0 || size->cy < 0))) {
            SetError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        r = w->rect;
        int32_t width = size ? size->cx : r.right - r.left;
        int32_t height = size ? size->cy : r.bottom - r.top;
        if (width > 0 && height > 0 && (!pixels || stride < width * 4)) {
            SetError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Surface& s = w->surface;
        s.width = width;
        s.height = height;
        s.alpha = constantAlpha;
        s.pixels.resize(static_cast<size_t>(width) * std::max(height, 0));
        // Rows are copied one at a time to drop the stride padding. Example: width 100 and stride
        // 512 copies 400 bytes from each offset y * 512.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&s.pixels[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
        w->hasUpdate = false;
    }
    if (pos || size) {
        // Only the parts that were given (position and/or size) are applied; the rest keep their
        // current values.
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (pos ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
        SetWindowPos(hwnd, HWND(), pos ? pos->x : 0, pos ? pos->y : 0, size ? size->cx : 0, size ? size->cy : 0, flags);
        // The update area that moving left behind is covered by the new image.
        ValidateRect(hwnd, nullptr);
    }
    CallBackend(hwnd, [&](Backend& b) { b.Present(hwnd); });
    return TRUE;
}

