// The gtk backend: real X11 windows through GDK 3. Windows are plain GDK
// toplevels drawn from the core's surfaces; their events become raw input for
// the core; the input method is a GtkIMContext per window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "gtk_hooks.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "state.h"

namespace plat::user {
namespace {

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

struct Native {
    GdkWindow* gw = nullptr;
    GtkIMContext* im = nullptr;  // made on first need (see Im)
    bool painted = false;        // drawn on screen at least once
    bool justShown = false;      // shown, and not drawn on screen since
    bool imFocus = false;        // the input method should have the focus
    bool imCursorSet = false;
    GdkRectangle imCursor{};
    RECT geometry;     // last position and size asked for or reported
    // The places and sizes asked of the server (at least 1 x 1 there) whose
    // configure notices have not come back yet, oldest first, and the last
    // one asked.
    std::deque<RECT> asked;
    RECT lastAsked;
    // The serial of the program's last request about the window's place,
    // size or state: a configure notice made before the server had it
    // describes the window as it was before.
    unsigned long requestSerial = 0;
    // Configure notices as they came from the server, oldest first, until
    // their GDK events come. A window manager's own notice gives the place on
    // the screen; the server's notice of a window in a window manager's frame
    // gives its place in the frame.
    struct Notice {
        unsigned long serial;
        bool rootPlace;  // x and y are screen coordinates
        int x, y, width, height;
    };
    std::deque<Notice> notices;
    bool inFrame = false;  // reparented by a window manager
    bool inPreedit = false;
    bool inFilter = false;
    std::wstring filterCommit;  // what the input method committed during filter_keypress
    // The shape last given to a layered window on a screen without a
    // compositor: rows of [begin, end) runs; empty while unshaped.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> shape;
    std::vector<RECT> region;  // the window region (SetWindowRgn), if any
    bool fixedSize = false;    // no WS_THICKFRAME: the window manager keeps its size
    HWND owner;                // kept above this window while both show
};

// The window manager's name for what a window is.
GdkWindowTypeHint TypeHint(const plat::user::NativeState& st) {
    switch (st.kind) {
    case plat::WindowKind::PopupMenu: return GDK_WINDOW_TYPE_HINT_POPUP_MENU;
    case plat::WindowKind::DropDown: return GDK_WINDOW_TYPE_HINT_DROPDOWN_MENU;
    case plat::WindowKind::ToolTip: return GDK_WINDOW_TYPE_HINT_TOOLTIP;
    case plat::WindowKind::Automatic: break;
    }
    if ((st.exStyle & WS_EX_TOOLWINDOW) && !(st.exStyle & WS_EX_APPWINDOW)) return GDK_WINDOW_TYPE_HINT_UTILITY;
    return st.owner ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL;
}

// Pixels at least this opaque stay in a layered window's shape when nothing
// composites the screen; fainter ones (shadows, soft edges) would show as a
// black band, so they are left out and what lies behind shows instead.
constexpr uint32_t kShapeAlphaThreshold = 128;

class GtkBackend;
GtkBackend* g_backend = nullptr;

// Work held back until the program's first window is on screen.
struct AfterPaint {
    std::mutex mu;
    std::deque<std::function<void()>> waiting;
    bool released = false;  // a window was painted, or the wait ran out
    bool timerArmed = false;
};
AfterPaint& Held() {
    static AfterPaint held;
    return held;
}

void RunOnLoop(std::function<void()> fn) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Runs what was held back, in the order it came (on the main-loop thread).
gboolean ReleaseHeld(gpointer) {
    std::deque<std::function<void()>> run;
    {
        std::lock_guard lock(Held().mu);
        Held().released = true;
        run.swap(Held().waiting);
    }
    for (std::function<void()>& fn : run) fn();
    return G_SOURCE_REMOVE;
}
GdkEventHook g_eventHook = nullptr;

HWND HwndOf(GdkWindow* gw) {
    if (!gw) return HWND();
    GdkWindow* top = gdk_window_get_toplevel(gw);
    return HWND(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(top), "velour-hwnd")));
}

// Virtual-key code of a key event; extended tells the keys that carry the
// extended bit on a PC keyboard.
int VkOf(GdkEventKey* e, bool* extended) {
    *extended = false;
    guint kv0 = 0;
    GdkKeymap* km = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
    gdk_keymap_translate_keyboard_state(km, e->hardware_keycode, static_cast<GdkModifierType>(0), 0, &kv0, nullptr,
                                        nullptr, nullptr);
    if (kv0 >= GDK_KEY_a && kv0 <= GDK_KEY_z) return static_cast<int>('A' + (kv0 - GDK_KEY_a));
    if (kv0 >= GDK_KEY_0 && kv0 <= GDK_KEY_9) return static_cast<int>('0' + (kv0 - GDK_KEY_0));
    guint kv = e->keyval;
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F24) return VK_F1 + static_cast<int>(kv - GDK_KEY_F1);
    if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9) return VK_NUMPAD0 + static_cast<int>(kv - GDK_KEY_KP_0);
    auto ext = [&](int vk) {
        *extended = true;
        return vk;
    };
    switch (kv) {
        case GDK_KEY_Return: return VK_RETURN;
        case GDK_KEY_KP_Enter: return ext(VK_RETURN);
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: return VK_TAB;
        case GDK_KEY_Escape: return VK_ESCAPE;
        case GDK_KEY_BackSpace: return VK_BACK;
        case GDK_KEY_space: return VK_SPACE;
        case GDK_KEY_Shift_L: return VK_LSHIFT;
        case GDK_KEY_Shift_R: return VK_RSHIFT;
        case GDK_KEY_Control_L: return VK_LCONTROL;
        case GDK_KEY_Control_R: return ext(VK_RCONTROL);
        case GDK_KEY_Alt_L:
        case GDK_KEY_Meta_L: return VK_LMENU;
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_R:
        case GDK_KEY_ISO_Level3_Shift: return ext(VK_RMENU);
        case GDK_KEY_Caps_Lock: return VK_CAPITAL;
        case GDK_KEY_Num_Lock: return ext(VK_NUMLOCK);
        case GDK_KEY_Scroll_Lock: return VK_SCROLL;
        case GDK_KEY_Pause: return VK_PAUSE;
        case GDK_KEY_Print: return ext(VK_SNAPSHOT);
        case GDK_KEY_Insert: return ext(VK_INSERT);
        case GDK_KEY_Delete: return ext(VK_DELETE);
        case GDK_KEY_Home: return ext(VK_HOME);
        case GDK_KEY_End: return ext(VK_END);
        case GDK_KEY_Page_Up: return ext(VK_PRIOR);
        case GDK_KEY_Page_Down: return ext(VK_NEXT);
        case GDK_KEY_Left: return ext(VK_LEFT);
        case GDK_KEY_Up: return ext(VK_UP);
        case GDK_KEY_Right: return ext(VK_RIGHT);
        case GDK_KEY_Down: return ext(VK_DOWN);
        case GDK_KEY_KP_Insert: return VK_INSERT;
        case GDK_KEY_KP_Delete: return VK_DELETE;
        case GDK_KEY_KP_Home: return VK_HOME;
        case GDK_KEY_KP_End: return VK_END;
        case GDK_KEY_KP_Page_Up: return VK_PRIOR;
        case GDK_KEY_KP_Page_Down: return VK_NEXT;
        case GDK_KEY_KP_Left: return VK_LEFT;
        case GDK_KEY_KP_Up: return VK_UP;
        case GDK_KEY_KP_Right: return VK_RIGHT;
        case GDK_KEY_KP_Down: return VK_DOWN;
        case GDK_KEY_KP_Begin:
        case GDK_KEY_Clear: return VK_CLEAR;
        case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
        case GDK_KEY_KP_Add: return VK_ADD;
        case GDK_KEY_KP_Separator: return VK_SEPARATOR;
        case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
        case GDK_KEY_KP_Decimal: return VK_DECIMAL;
        case GDK_KEY_KP_Divide: return ext(VK_DIVIDE);
        case GDK_KEY_Super_L: return ext(VK_LWIN);
        case GDK_KEY_Super_R: return ext(VK_RWIN);
        case GDK_KEY_Menu: return ext(VK_APPS);
    }
    switch (kv0) {
        case GDK_KEY_semicolon: return VK_OEM_1;
        case GDK_KEY_equal: return VK_OEM_PLUS;
        case GDK_KEY_comma: return VK_OEM_COMMA;
        case GDK_KEY_minus: return VK_OEM_MINUS;
        case GDK_KEY_period: return VK_OEM_PERIOD;
        case GDK_KEY_slash: return VK_OEM_2;
        case GDK_KEY_grave: return VK_OEM_3;
        case GDK_KEY_bracketleft: return VK_OEM_4;
        case GDK_KEY_backslash: return VK_OEM_5;
        case GDK_KEY_bracketright: return VK_OEM_6;
        case GDK_KEY_apostrophe: return VK_OEM_7;
        case GDK_KEY_less: return VK_OEM_102;
    }
    return 0;
}

const char* CursorName(uint32_t idc) {
    switch (idc) {
        case IDC_IBEAM: return "text";
        case IDC_WAIT: return "wait";
        case IDC_CROSS: return "crosshair";
        case IDC_UPARROW: return "default";
        case IDC_SIZENWSE: return "nwse-resize";
        case IDC_SIZENESW: return "nesw-resize";
        case IDC_SIZEWE: return "ew-resize";
        case IDC_SIZENS: return "ns-resize";
        case IDC_SIZEALL: return "move";
        case IDC_NO: return "not-allowed";
        case IDC_HAND: return "pointer";
        case IDC_APPSTARTING: return "progress";
        case IDC_HELP: return "help";
    }
    return "default";
}

// Premultiplied BGRA -> straight RGBA pixbuf.
GdkPixbuf* PixbufFromIcon(HICON icon, int32_t* hotX, int32_t* hotY) {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!GetIconData(icon, &w, &h, hotX, hotY, &px)) return nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    guchar* d = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = px[static_cast<size_t>(y) * w + x];
            uint32_t a = p >> 24;
            auto un = [&](uint32_t c) { return a ? static_cast<guchar>(std::min<uint32_t>(255, c * 255 / a)) : 0; };
            guchar* o = d + y * stride + x * 4;
            o[0] = un((p >> 16) & 0xFF);
            o[1] = un((p >> 8) & 0xFF);
            o[2] = un(p & 0xFF);
            o[3] = static_cast<guchar>(a);
        }
    return pb;
}

class GtkBackend : public Backend {
public:
    GtkBackend() : thread_(std::this_thread::get_id()) {}

    bool Init() {
        g_setenv("GDK_BACKEND", "x11", TRUE);
        g_setenv("GDK_SCALE", "1", TRUE);
        // Every window is drawn in software: GDK's GL would only choose the
        // windows' visuals, and on those an X server that runs as the user
        // (not root) showed the boxes black.
        g_setenv("GDK_GL", "disable", FALSE);
        // The first paint draws text: fontconfig's start (its configuration
        // and caches) runs on Pango's own thread from here on, beside GTK's
        // and the program's own start, instead of at the first text.
        pango_cairo_font_map_get_default();
        NameProgram();
        if (!gtk_init_check(nullptr, nullptr)) return false;
        display_ = gdk_display_get_default();
        if (!display_) return false;
        gdk_event_handler_set(&GtkBackend::OnEvent, this, nullptr);
        ReadMonitors();
        g_signal_connect(display_, "monitor-added", G_CALLBACK(+[](GdkDisplay*, GdkMonitor*, gpointer self) {
                             static_cast<GtkBackend*>(self)->MonitorsChanged();
                         }), this);
        g_signal_connect(display_, "monitor-removed", G_CALLBACK(+[](GdkDisplay*, GdkMonitor*, gpointer self) {
                             static_cast<GtkBackend*>(self)->MonitorsChanged();
                         }), this);
        g_signal_connect(gdk_display_get_default_screen(display_), "size-changed",
                         G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<GtkBackend*>(self)->MonitorsChanged(); }),
                         this);
        return true;
    }

    // The program's name and class (WM_CLASS of every window), by which a
    // task bar finds the program's desktop entry (its StartupWMClass): the
    // executable's name, the class with a capital first letter.
    static void NameProgram() {
        // A helper program's windows go by the program that started it
        // (a plain file name only).
        const char* given = std::getenv("VELOUR_PROGRAM_NAME");
        if (given && *given && std::strlen(given) < 256 &&
            std::all_of(given, given + std::strlen(given),
                        [](char c) { return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-'; }))
            g_set_prgname(given);
        if (!g_get_prgname()) {
            char path[4096];
            const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
            if (length <= 0) return;
            path[length] = 0;
            gchar* name = g_path_get_basename(path);
            g_set_prgname(name);
            g_free(name);
        }
        const char* name = g_get_prgname();
        if (!name || !*name) return;
        std::string programClass = name;
        programClass[0] = g_ascii_toupper(programClass[0]);
        gdk_set_program_class(programClass.c_str());
    }

    const char* Name() const override { return "gtk"; }
    bool UsesTestClock() const override { return false; }
    uint64_t NowMs() override { return MonotonicMs(); }
    std::vector<MonitorDesc> Monitors() override {
        std::lock_guard lk(monMu_);
        return monitors_;
    }
    bool IsEventThread() const override { return std::this_thread::get_id() == thread_; }
    void AfterFirstPaint(std::function<void()> fn) override { user::AfterFirstPaint(std::move(fn)); }

    void Pump(int32_t timeoutMs) override {
        if (timeoutMs == 0) {
            // What is pending now, without waiting (bounded: idle sources
            // could keep it busy).
            for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
            }
            return;
        }
        struct Flag {
            bool fired = false;
        } flag;
        guint src = 0;
        if (timeoutMs > 0)
            src = g_timeout_add(static_cast<guint>(timeoutMs), +[](gpointer f) -> gboolean {
                static_cast<Flag*>(f)->fired = true;
                return G_SOURCE_REMOVE;
            }, &flag);
        g_main_context_iteration(nullptr, TRUE);
        // Events that came together are handled in the same turn.
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (src && !flag.fired) g_source_remove(src);
    }

    void Wake() override { g_main_context_wakeup(nullptr); }

    void Create(HWND hwnd, const NativeState& st) override {
        if (!IsEventThread()) return;  // windows of other threads stay off screen
        GdkWindowAttr a{};
        a.window_type = GDK_WINDOW_TOPLEVEL;
        a.wclass = GDK_INPUT_OUTPUT;
        a.x = st.rect.left;
        a.y = st.rect.top;
        a.width = std::max(st.rect.right - st.rect.left, 1);
        a.height = std::max(st.rect.bottom - st.rect.top, 1);
        a.event_mask = GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                       GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                       GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK | GDK_SCROLL_MASK;
        GdkScreen* screen = gdk_display_get_default_screen(display_);
        a.visual = (st.exStyle & WS_EX_LAYERED) && gdk_screen_get_rgba_visual(screen) ? gdk_screen_get_rgba_visual(screen)
                                                                                       : gdk_screen_get_system_visual(screen);
        a.type_hint = TypeHint(st);
        GdkWindow* gw = gdk_window_new(nullptr, &a, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_TYPE_HINT);
        if (!gw) return;
        g_object_set_data(G_OBJECT(gw), "velour-hwnd", GUINT_TO_POINTER(hwnd.id));
        gdk_window_add_filter(gw, &GtkBackend::ReadStructure, this);
        Native n;
        n.gw = gw;
        n.geometry = st.rect;
        n.lastAsked = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
        natives_[hwnd] = n;
        ApplyStyle(hwnd, st);
        gdk_window_set_title(gw, WideToUtf8(st.title).c_str());
        // The program's name and class (NameProgram), which GDK leaves off
        // the windows it makes this way.
        if (const char* name = g_get_prgname()) {
            XClassHint hint{};
            std::string resName = name, resClass = gdk_get_program_class() ? gdk_get_program_class() : name;
            hint.res_name = resName.data();
            hint.res_class = resClass.data();
            XSetClassHint(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &hint);
        }
    }

    // Move and size even before the window manager sees the window; a
    // window without a sizing frame keeps the size the program gives it.
    // Written with Xlib: GDK marks the position as the program's own
    // (USPosition) without writing it, and a window manager that reads the
    // old fields finds whatever lay there.
    void SizeHints(Native* n) {
        XSizeHints hints{};
        hints.flags = USPosition | PPosition | USSize | PSize;
        hints.x = n->geometry.left;
        hints.y = n->geometry.top;
        hints.width = std::max(n->geometry.right - n->geometry.left, 1);
        hints.height = std::max(n->geometry.bottom - n->geometry.top, 1);
        if (n->fixedSize) {
            hints.min_width = hints.max_width = hints.width;
            hints.min_height = hints.max_height = hints.height;
            hints.flags |= PMinSize | PMaxSize;
        }
        XSetWMNormalHints(GDK_WINDOW_XDISPLAY(n->gw), GDK_WINDOW_XID(n->gw), &hints);
    }

    // A window's input method. Making one loads GTK's settings and whole
    // theme, which painting does not need: a window gets it once it has been
    // painted (or at its first key), with the focus and cursor asked for
    // before then.
    GtkIMContext* Im(HWND hwnd, Native* n) {
        if (n->im) return n->im;
        n->im = gtk_im_multicontext_new();
        gtk_im_context_set_client_window(n->im, n->gw);
        gtk_im_context_set_use_preedit(n->im, TRUE);
        g_object_set_data(G_OBJECT(n->im), "velour-hwnd", GUINT_TO_POINTER(hwnd.id));
        g_signal_connect(n->im, "commit", G_CALLBACK(&GtkBackend::OnCommit), this);
        g_signal_connect(n->im, "preedit-start", G_CALLBACK(&GtkBackend::OnPreeditStart), this);
        g_signal_connect(n->im, "preedit-changed", G_CALLBACK(&GtkBackend::OnPreeditChanged), this);
        g_signal_connect(n->im, "preedit-end", G_CALLBACK(&GtkBackend::OnPreeditEnd), this);
        if (n->imCursorSet) gtk_im_context_set_cursor_location(n->im, &n->imCursor);
        if (n->imFocus) gtk_im_context_focus_in(n->im);
        return n->im;
    }

    // The input method is wanted now: made at once once the window has
    // been painted, else after its first paint.
    void WantIm(HWND hwnd, Native* n) {
        if (!n->im && n->painted) Im(hwnd, n);
    }

    void SetImFocus(HWND hwnd, Native* n, bool focused) {
        n->imFocus = focused;
        if (n->im) {
            if (focused) gtk_im_context_focus_in(n->im);
            else gtk_im_context_focus_out(n->im);
        } else if (focused) {
            WantIm(hwnd, n);
        }
    }

    void Destroy(HWND hwnd) override {
        auto it = natives_.find(hwnd);
        if (it == natives_.end()) return;
        if (captured_ == hwnd) Capture(HWND());
        if (it->second.im) {
            gtk_im_context_set_client_window(it->second.im, nullptr);
            g_object_unref(it->second.im);
        }
        gdk_window_remove_filter(it->second.gw, &GtkBackend::ReadStructure, this);
        gdk_window_destroy(it->second.gw);
        natives_.erase(it);
    }

    void Show(HWND hwnd, bool show, bool activate) override {
        Native* n = Get(hwnd);
        if (!n) return;
        if (!show) {
            gdk_window_hide(n->gw);
            return;
        }
        n->justShown = true;
        gdk_window_set_focus_on_map(n->gw, activate);
        if (activate) {
            gdk_window_show(n->gw);
            gdk_window_focus(n->gw, GDK_CURRENT_TIME);
        } else {
            gdk_window_show_unraised(n->gw);
            // Not raised, yet above its owner, as an owned window always is.
            Native* o = n->owner ? Get(n->owner) : nullptr;
            if (o && gdk_window_is_visible(o->gw)) gdk_window_restack(n->gw, o->gw, TRUE);
        }
        RaiseOwned(hwnd);
        MoveResize(n, n->geometry);
        gdk_window_invalidate_rect(n->gw, nullptr, FALSE);
    }

    void Iconify(HWND hwnd, bool iconic) override {
        Native* n = Get(hwnd);
        if (!n) return;
        if (!iconic) {
            gdk_window_deiconify(n->gw);
            return;
        }
        // A hidden window minimised is mapped as an icon (the window
        // manager shows it minimised), not left unseen.
        const bool hidden = !gdk_window_is_visible(n->gw);
        gdk_window_iconify(n->gw);
        if (hidden) gdk_window_show_unraised(n->gw);
    }

    void Maximize(HWND hwnd, bool maximized) override {
        Native* n = Get(hwnd);
        if (!n) return;
        n->requestSerial = NextRequest(GDK_WINDOW_XDISPLAY(n->gw));
        if (maximized) gdk_window_maximize(n->gw);
        else gdk_window_unmaximize(n->gw);
    }

    void Move(HWND hwnd, const RECT& r) override {
        Native* n = Get(hwnd);
        if (!n) return;
        if (std::memcmp(&n->geometry, &r, sizeof r) == 0) return;
        n->geometry = r;
        SizeHints(n);
        MoveResize(n, r);
        gdk_window_invalidate_rect(n->gw, nullptr, FALSE);
    }

    void Raise(HWND hwnd) override {
        if (Native* n = Get(hwnd)) gdk_window_raise(n->gw);
        RaiseOwned(hwnd);
    }

    void Restyle(HWND hwnd, const NativeState& st) override { ApplyStyle(hwnd, st); }

    void Shape(HWND hwnd, const std::vector<RECT>& rects) override {
        Native* n = Get(hwnd);
        if (!n) return;
        // The alpha shape of a layered window is made again with the region.
        n->region = rects;
        n->shape.clear();
        if (rects.empty()) {
            gdk_window_shape_combine_region(n->gw, nullptr, 0, 0);
            return;
        }
        cairo_region_t* region = cairo_region_create();
        for (const RECT& r : rects) {
            cairo_rectangle_int_t c{r.left, r.top, r.right - r.left, r.bottom - r.top};
            cairo_region_union_rectangle(region, &c);
        }
        gdk_window_shape_combine_region(n->gw, region, 0, 0);
        cairo_region_destroy(region);
    }

    void SetTitle(HWND hwnd, const std::wstring& title) override {
        if (Native* n = Get(hwnd)) gdk_window_set_title(n->gw, WideToUtf8(title).c_str());
    }

    void SetIcon(HWND hwnd, HICON icon) override {
        Native* n = Get(hwnd);
        if (!n) return;
        GdkPixbuf* pb = PixbufFromIcon(icon, nullptr, nullptr);
        GList* list = pb ? g_list_append(nullptr, pb) : nullptr;
        gdk_window_set_icon_list(n->gw, list);
        g_list_free(list);
        if (pb) g_object_unref(pb);
    }

    void Activate(HWND hwnd) override {
        Native* n = Get(hwnd);
        if (n && gdk_window_is_visible(n->gw) && focused_ != hwnd) gdk_window_focus(n->gw, GDK_CURRENT_TIME);
    }

    void Flash(HWND hwnd, bool on) override {
        if (Native* n = Get(hwnd)) gdk_window_set_urgency_hint(n->gw, on);
    }

    void Present(HWND hwnd) override {
        if (Native* n = Get(hwnd)) gdk_window_invalidate_rect(n->gw, nullptr, FALSE);
    }

    void Capture(HWND hwnd) override {
        if (!IsEventThread()) return;
        GdkSeat* seat = gdk_display_get_default_seat(display_);
        if (captured_) {
            captured_ = HWND();
            gdk_seat_ungrab(seat);
        }
        Native* n = Get(hwnd);
        if (n && gdk_window_is_visible(n->gw) &&
            gdk_seat_grab(seat, n->gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) ==
                GDK_GRAB_SUCCESS)
            captured_ = hwnd;
    }

    void ShowCursor(HCURSOR cursor) override {
        if (!IsEventThread()) return;
        GdkCursor* c = CursorFor(cursor);
        for (auto& [h, n] : natives_) gdk_window_set_cursor(n.gw, c);
    }

    void MoveCursor(POINT pt) override {
        if (!IsEventThread()) return;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_));
        gdk_device_warp(pointer, gdk_display_get_default_screen(display_), pt.x, pt.y);
    }

    bool PointerPosition(POINT* pt) override {
        if (IsEventThread()) {
            gint x = 0, y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display_)), nullptr, &x, &y);
            *pt = POINT{x, y};
            return true;
        }
        // GDK belongs to the event thread, which may be waiting for this one:
        // other threads ask the server over a connection of their own.
        std::lock_guard lk(pointerMu_);
        if (!pointerDisplay_) {
            if (pointerTried_) return false;
            pointerTried_ = true;
            pointerDisplay_ = XOpenDisplay(gdk_display_get_name(display_));
            if (!pointerDisplay_) return false;
        }
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(pointerDisplay_, DefaultRootWindow(pointerDisplay_), &root, &child, &rx, &ry, &wx, &wy,
                           &mask))
            return false;  // on another screen
        *pt = POINT{rx, ry};
        return true;
    }

    void ImeFocus(HWND hwnd, bool focused) override {
        const HWND root = Root(hwnd);
        if (Native* n = Get(root)) SetImFocus(root, n, focused);
    }

    void ImeReset(HWND hwnd) override {
        Native* n = Get(Root(hwnd));
        if (n && n->im) gtk_im_context_reset(n->im);
    }

    void ImeCursor(HWND hwnd, POINT pt) override {
        Native* n = Get(hwnd);
        if (!n) return;
        n->imCursor = GdkRectangle{pt.x, pt.y, 1, 16};
        n->imCursorSet = true;
        if (n->im) gtk_im_context_set_cursor_location(n->im, &n->imCursor);
        else WantIm(hwnd, n);
    }

    // The GdkWindow of the top-level window holding hwnd (null: none on
    // screen, or asked from another thread than the event thread).
    GdkWindow* NativeWindow(HWND hwnd) {
        const HWND root = ::GetAncestor(hwnd, GA_ROOT);
        Native* n = Get(root ? root : hwnd);
        return n ? n->gw : nullptr;
    }

    HWND Owner(GdkWindow* gw) {
        const HWND hwnd = HwndOf(gw);
        return hwnd && Get(hwnd) ? hwnd : HWND();
    }

private:
    Native* Get(HWND hwnd) {
        if (!IsEventThread()) return nullptr;
        auto it = natives_.find(hwnd);
        return it == natives_.end() ? nullptr : &it->second;
    }

    // Asks the server for the place and size. Its configure notice comes
    // back later, perhaps after the program has asked for another (a window
    // made 0 x 0, 1 x 1 on the server, then placed): it is then no news.
    void MoveResize(Native* n, const RECT& r) {
        const RECT x{r.left, r.top, r.left + std::max(r.right - r.left, 1), r.top + std::max(r.bottom - r.top, 1)};
        if (std::memcmp(&x, &n->lastAsked, sizeof x) != 0) {
            n->lastAsked = x;
            n->asked.push_back(x);
            // A request the server let pass without a notice is not kept long.
            if (n->asked.size() > 8) n->asked.pop_front();
        }
        n->requestSerial = NextRequest(GDK_WINDOW_XDISPLAY(n->gw));
        gdk_window_move_resize(n->gw, x.left, x.top, x.right - x.left, x.bottom - x.top);
    }

    // Whether a configure notice answers a request still on its way, and
    // the requests up to it are answered: the notice has that request's
    // size, and its place or a later request's (the place is read now, and
    // the server may have moved the window since).
    static bool AnswersRequest(Native* n, const RECT& r) {
        for (size_t i = 0; i < n->asked.size(); ++i) {
            const RECT& a = n->asked[i];
            if (a.right - a.left != r.right - r.left || a.bottom - a.top != r.bottom - r.top) continue;
            for (size_t j = i; j < n->asked.size(); ++j) {
                if (n->asked[j].left != r.left || n->asked[j].top != r.top) continue;
                n->asked.erase(n->asked.begin(), n->asked.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return true;
            }
        }
        return false;
    }

    // The shown windows that the window owns go above it, and theirs above
    // them: an X server without a window manager (or one that ignores the
    // transient hint) would leave them beneath a raised owner.
    void RaiseOwned(HWND owner, int depth = 0) {
        if (!owner || depth > 32) return;
        std::vector<HWND> owned;
        for (auto& [h, n] : natives_)
            if (n.owner == owner && gdk_window_is_visible(n.gw)) owned.push_back(h);
        for (HWND h : owned) {
            if (Native* n = Get(h)) gdk_window_raise(n->gw);
            RaiseOwned(h, depth + 1);
        }
    }

    void ApplyStyle(HWND hwnd, const NativeState& st) {
        Native* n = Get(hwnd);
        if (!n) return;
        n->owner = st.owner;
        gdk_window_set_decorations(n->gw, (st.style & WS_CAPTION) == WS_CAPTION ? GDK_DECOR_ALL : static_cast<GdkWMDecoration>(0));
        bool ownTaskbarEntry = (st.exStyle & WS_EX_APPWINDOW) || (!st.owner && !(st.exStyle & WS_EX_TOOLWINDOW));
        gdk_window_set_skip_taskbar_hint(n->gw, !ownTaskbarEntry);
        gdk_window_set_keep_above(n->gw, (st.exStyle & WS_EX_TOPMOST) != 0);
        gdk_window_set_type_hint(n->gw, TypeHint(st));
        n->fixedSize = !(st.style & WS_THICKFRAME);
        SizeHints(n);
        // What the window manager offers: a fixed window is neither sized
        // nor maximised, whatever boxes its style names.
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (st.style & WS_MINIMIZEBOX) functions |= GDK_FUNC_MINIMIZE;
        if (!n->fixedSize) {
            functions |= GDK_FUNC_RESIZE;
            if (st.style & WS_MAXIMIZEBOX) functions |= GDK_FUNC_MAXIMIZE;
        }
        gdk_window_set_functions(n->gw, static_cast<GdkWMFunction>(functions));
        if (st.owner)
            if (Native* o = Get(st.owner)) gdk_window_set_transient_for(n->gw, o->gw);
        // Click-through layered windows take no input at all.
        if ((st.exStyle & WS_EX_LAYERED) && (st.exStyle & WS_EX_TRANSPARENT)) {
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(n->gw, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(n->gw, nullptr, 0, 0);
        }
    }

    GdkCursor* CursorFor(HCURSOR cursor) {
        auto it = cursors_.find(cursor.id);
        if (it != cursors_.end()) return it->second;
        GdkCursor* c = nullptr;
        int32_t hx = 0, hy = 0;
        if (GdkPixbuf* pb = PixbufFromIcon(cursor, &hx, &hy)) {
            c = gdk_cursor_new_from_pixbuf(display_, pb, hx, hy);
            g_object_unref(pb);
        } else {
            c = gdk_cursor_new_from_name(display_, CursorName(cursor.id));
        }
        cursors_[cursor.id] = c;
        return c;
    }

    void ReadMonitors() {
        std::vector<MonitorDesc> m;
        int count = gdk_display_get_n_monitors(display_);
        GdkMonitor* primary = gdk_display_get_primary_monitor(display_);
        auto add = [&](GdkMonitor* mon) {
            GdkRectangle g, w;
            gdk_monitor_get_geometry(mon, &g);
            gdk_monitor_get_workarea(mon, &w);
            m.push_back(MonitorDesc{RECT{g.x, g.y, g.x + g.width, g.y + g.height}, RECT{w.x, w.y, w.x + w.width, w.y + w.height}});
        };
        if (primary) add(primary);
        for (int i = 0; i < count; ++i)
            if (GdkMonitor* mon = gdk_display_get_monitor(display_, i); mon && mon != primary) add(mon);
        std::lock_guard lk(monMu_);
        monitors_ = m;
    }

    void MonitorsChanged() {
        ReadMonitors();
        NotifyMonitorsChanged();
    }

    void Draw(HWND hwnd, GdkEventExpose* e) {
        Native* n = Get(hwnd);
        if (!n) return;
        // A window just shown is drawn from what its windows have painted:
        // the server often asks before their paint messages have come, and
        // would show the black of surfaces nobody drew on.
        if (n->justShown) {
            n->justShown = false;
            PaintOwed(hwnd);
            if (!(n = Get(hwnd))) return;
        }
        cairo_region_t* region = cairo_region_create_rectangle(&e->area);
        GdkDrawingContext* dc = gdk_window_begin_draw_frame(n->gw, region);
        cairo_t* cr = gdk_drawing_context_get_cairo_context(dc);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        PaintTree(cr, hwnd, 0, 0);
        gdk_window_end_draw_frame(n->gw, dc);
        cairo_region_destroy(region);
        UpdateShape(hwnd, n);
        if (!n->painted) {
            n->painted = true;
            // The frame reaches the server before the input method is made.
            gdk_display_flush(display_);
            g_idle_add(&ReleaseHeld, nullptr);
            if (!n->im && (n->imFocus || n->imCursorSet))
                RunOnLoop([this, hwnd] {
                    if (Native* later = Get(hwnd)) Im(hwnd, later);
                });
        }
    }

    // A layered window relies on a compositor to blend its alpha; without
    // one its transparent pixels show black. Shape such a window from its
    // alpha instead (the X Shape extension); one wholly transparent (a box
    // before its opening plays) is shaped away.
    void UpdateShape(HWND hwnd, Native* n) {
        std::vector<std::vector<std::pair<int32_t, int32_t>>> rows;
        bool layered = false;
        {
            Lock lock(S().mu);
            Window* win = Find(hwnd);
            if (!win) return;
            layered = win->exStyle & WS_EX_LAYERED;
            const bool composited = gdk_screen_is_composited(gdk_window_get_screen(n->gw));
            if (layered && !composited && win->surface.width > 0 && win->surface.height > 0) {
                const int32_t w = win->surface.width, h = win->surface.height;
                const std::vector<uint32_t>& px = win->surface.pixels;
                if (px.size() < static_cast<size_t>(w) * h) return;
                rows.resize(static_cast<size_t>(h));
                for (int32_t y = 0; y < h && win->surface.alpha != 0; ++y) {
                    const uint32_t* row = px.data() + static_cast<size_t>(y) * w;
                    for (int32_t x = 0; x < w;) {
                        while (x < w && (row[x] >> 24) < kShapeAlphaThreshold) ++x;
                        const int32_t begin = x;
                        while (x < w && (row[x] >> 24) >= kShapeAlphaThreshold) ++x;
                        if (x > begin) rows[static_cast<size_t>(y)].emplace_back(begin, x);
                    }
                }
            }
        }
        if (rows == n->shape) return;
        n->shape = rows;
        // Straight through Xlib: GDK keeps a toplevel's shape to itself.
        Display* xd = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(n->gw));
        const ::Window xid = GDK_WINDOW_XID(n->gw);
        auto toX = [](const RECT& r) {
            return XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                              static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)};
        };
        std::vector<XRectangle> region;
        for (const RECT& r : n->region) region.push_back(toX(r));
        if (rows.empty()) {
            // Back to the window's own region, or to no shape.
            if (region.empty())
                XShapeCombineMask(xd, xid, ShapeBounding, 0, 0, None, ShapeSet);
            else
                XShapeCombineRectangles(xd, xid, ShapeBounding, 0, 0, region.data(), static_cast<int>(region.size()),
                                        ShapeSet, Unsorted);
            return;
        }
        // Rows with the same runs become one band of rectangles.
        std::vector<XRectangle> rects;
        size_t start = 0;
        for (size_t y = 1; y <= rows.size(); ++y) {
            if (y < rows.size() && rows[y] == rows[start]) continue;
            for (const auto& [begin, end] : rows[start])
                rects.push_back(XRectangle{static_cast<short>(begin), static_cast<short>(start),
                                           static_cast<unsigned short>(end - begin), static_cast<unsigned short>(y - start)});
            start = y;
        }
        XShapeCombineRectangles(xd, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                Unsorted);
        // A window region still limits the window.
        if (!region.empty())
            XShapeCombineRectangles(xd, xid, ShapeBounding, 0, 0, region.data(), static_cast<int>(region.size()),
                                    ShapeIntersect, Unsorted);
    }

    // Paints at once what the window and its visible children owe (theirs
    // after it), for those of this thread.
    static void PaintOwed(HWND hwnd) {
        std::vector<HWND> owed;
        {
            Lock lock(S().mu);
            std::vector<HWND> next{hwnd};
            while (!next.empty()) {
                Window* w = FindLive(next.back());
                next.pop_back();
                if (!w || !(w->style & WS_VISIBLE)) continue;
                if (w->hasUpdate && w->q && w->q->tid == ThreadId()) owed.push_back(w->h);
                next.insert(next.end(), w->children.begin(), w->children.end());
            }
        }
        for (HWND h : owed) ::UpdateWindow(h);
    }

    // The window's surface, then its visible children's at their places.
    void PaintTree(cairo_t* cr, HWND hwnd, int32_t ox, int32_t oy) {
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        BYTE alpha = 255;
        bool layered = false;
        std::vector<std::pair<HWND, POINT>> kids;
        {
            Lock lock(S().mu);
            Window* win = Find(hwnd);
            if (!win) return;
            px = win->surface.pixels;
            w = win->surface.width;
            h = win->surface.height;
            alpha = win->surface.alpha;
            layered = win->exStyle & WS_EX_LAYERED;
            for (auto it = win->children.rbegin(); it != win->children.rend(); ++it)
                if (Window* c = Find(*it); c && (c->style & WS_VISIBLE)) kids.push_back({*it, POINT{c->rect.left, c->rect.top}});
        }
        if (w > 0 && h > 0 && !px.empty()) {
            cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                                     CAIRO_FORMAT_ARGB32, w, h, w * 4);
            cairo_set_operator(cr, ox == 0 && oy == 0 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
            cairo_set_source_surface(cr, s, ox, oy);
            // Without a compositor a fainter window would only be drawn
            // darker (its alpha blends with nothing): it is drawn as it is,
            // and its shape leaves out what is transparent.
            if (layered && alpha != 255 && gdk_screen_is_composited(gdk_display_get_default_screen(display_)))
                cairo_paint_with_alpha(cr, alpha / 255.0);
            else
                cairo_paint(cr);
            cairo_surface_destroy(s);
        }
        for (auto& [c, pos] : kids) PaintTree(cr, c, ox + pos.x, oy + pos.y);
    }

    // Keeps the server's configure notices of a window as they came, for
    // its GDK_CONFIGURE, and whether a window manager holds it in a frame.
    static GdkFilterReturn ReadStructure(GdkXEvent* raw, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        const XEvent* x = static_cast<const XEvent*>(raw);
        if (x->type != ConfigureNotify && x->type != ReparentNotify) return GDK_FILTER_CONTINUE;
        const ::Window xid = x->type == ConfigureNotify ? x->xconfigure.window : x->xreparent.window;
        for (auto& [h, n] : self->natives_) {
            if (GDK_WINDOW_XID(n.gw) != xid) continue;
            if (x->type == ReparentNotify) {
                n.inFrame = x->xreparent.parent != GDK_WINDOW_XID(gdk_get_default_root_window());
            } else if (x->xconfigure.event == xid) {
                // A window manager's notice (sent) gives screen coordinates.
                const bool rootPlace = x->xconfigure.send_event || !n.inFrame;
                n.notices.push_back(Native::Notice{x->xconfigure.serial, rootPlace,
                                                   x->xconfigure.x, x->xconfigure.y, x->xconfigure.width,
                                                   x->xconfigure.height});
                if (n.notices.size() > 32) n.notices.pop_front();
            }
            break;
        }
        return GDK_FILTER_CONTINUE;
    }

    static void OnEvent(GdkEvent* event, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        if (g_eventHook && g_eventHook(event)) return;
        HWND hwnd = HwndOf(event->any.window);
        if (!hwnd || !self->Get(hwnd)) {
            gtk_main_do_event(event);  // GTK's own windows (dialogs)
            return;
        }
        self->Handle(hwnd, event);
    }

    // Shift, Ctrl and Alt as the display holds them at an event.
    static int ModsOf(guint state) {
        return ((state & GDK_SHIFT_MASK) ? 1 : 0) | ((state & GDK_CONTROL_MASK) ? 2 : 0) | ((state & GDK_MOD1_MASK) ? 4 : 0);
    }

    void PushMouse(HWND hwnd, UINT msg, double xr, double yr, uint32_t time, int mods = -1) {
        RawInput r;
        r.kind = RawInput::Kind::Mouse;
        r.msg = msg;
        r.pt = POINT{static_cast<int32_t>(std::floor(xr)), static_cast<int32_t>(std::floor(yr))};
        r.target = hwnd;
        r.mods = mods;
        (void)time;
        PushInput(r);
    }

    void Handle(HWND hwnd, GdkEvent* e) {
        Native* n = Get(hwnd);
        switch (e->type) {
            case GDK_EXPOSE: Draw(hwnd, &e->expose); break;
            case GDK_MOTION_NOTIFY: PushMouse(hwnd, WM_MOUSEMOVE, e->motion.x_root, e->motion.y_root, e->motion.time); break;
            case GDK_BUTTON_PRESS:
            case GDK_BUTTON_RELEASE: {
                bool down = e->type == GDK_BUTTON_PRESS;
                UINT msg = 0;
                if (e->button.button == 1) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                else if (e->button.button == 2) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                else if (e->button.button == 3) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                if (msg) PushMouse(hwnd, msg, e->button.x_root, e->button.y_root, e->button.time, ModsOf(e->button.state));
                break;
            }
            case GDK_SCROLL: {
                int delta = 0;
                if (e->scroll.direction == GDK_SCROLL_UP) delta = WHEEL_DELTA;
                else if (e->scroll.direction == GDK_SCROLL_DOWN) delta = -WHEEL_DELTA;
                if (!delta) break;
                RawInput r;
                r.kind = RawInput::Kind::Wheel;
                r.pt = POINT{static_cast<int32_t>(std::floor(e->scroll.x_root)), static_cast<int32_t>(std::floor(e->scroll.y_root))};
                r.delta = delta;
                r.target = hwnd;
                r.mods = ModsOf(e->scroll.state);
                PushInput(r);
                break;
            }
            case GDK_LEAVE_NOTIFY:
                // Pointer gone from the window: a move with no window named.
                if (e->crossing.mode == GDK_CROSSING_NORMAL) {
                    RawInput r;
                    r.kind = RawInput::Kind::Mouse;
                    r.msg = WM_MOUSEMOVE;
                    r.pt = POINT{static_cast<int32_t>(std::floor(e->crossing.x_root)), static_cast<int32_t>(std::floor(e->crossing.y_root))};
                    Lock lock(S().mu);
                    S().cursor = r.pt;
                    for (auto& [tid, q] : S().queues) PostMouseLeaveIfLeft(*q);
                }
                break;
            case GDK_KEY_PRESS:
            case GDK_KEY_RELEASE: HandleKey(hwnd, n, &e->key); break;
            case GDK_FOCUS_CHANGE:
                if (e->focus_change.in) {
                    focused_ = hwnd;
                    SetImFocus(hwnd, n, true);
                    Window* w;
                    {
                        Lock lock(S().mu);
                        w = Find(hwnd);
                        if (!w || w->q->active == hwnd) break;
                    }
                    SetActiveImpl(hwnd, false);
                } else {
                    if (focused_ == hwnd) focused_ = HWND();
                    SetImFocus(hwnd, n, false);
                    NotifyFocusLost(hwnd);
                }
                break;
            case GDK_CONFIGURE: {
                // The notice as the server sent it (GDK reads the place
                // anew, perhaps while the window manager is still moving
                // the window or its frame).
                Native::Notice notice{0, false, 0, 0, e->configure.width, e->configure.height};
                bool read = false;
                while (!n->notices.empty() && !read) {
                    read = n->notices.front().width == notice.width && n->notices.front().height == notice.height;
                    if (read) notice = n->notices.front();
                    n->notices.pop_front();
                }
                // Made before the program's last request reached the server:
                // how the window was, not how it is.
                if (read && notice.serial < n->requestSerial) break;
                // In a frame, only the window manager's own notices say where
                // the window is on the screen (it sends one whenever it moves
                // it); the server's say where it is in the frame.
                const bool placed = read && notice.rootPlace;
                RECT r{n->geometry.left, n->geometry.top, n->geometry.left + notice.width,
                       n->geometry.top + notice.height};
                if (placed) r = RECT{notice.x, notice.y, notice.x + notice.width, notice.y + notice.height};
                // The server's answer to a place the program asked for, maybe
                // one it has asked to change since: not the user's doing. The
                // answer to its last request is how the window is now.
                if (AnswersRequest(n, r)) {
                    if (!n->asked.empty()) break;
                } else {
                    // The window manager answered otherwise.
                    n->asked.clear();
                }
                if (std::memcmp(&r, &n->geometry, sizeof r) != 0) {
                    n->geometry = r;
                    NotifyUserMoved(hwnd, r);
                }
                break;
            }
            case GDK_DELETE: NotifyCloseRequest(hwnd); break;
            case GDK_WINDOW_STATE: {
                // A hidden (withdrawn) window's state says nothing of what
                // the user sees; a mapped one's is the window manager's word.
                const GdkWindowState now = e->window_state.new_window_state;
                if ((e->window_state.changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) &&
                    !(now & GDK_WINDOW_STATE_WITHDRAWN))
                    NotifyIconified(hwnd, (now & GDK_WINDOW_STATE_ICONIFIED) != 0);
                break;
            }
            case GDK_GRAB_BROKEN:
                if (captured_ == hwnd) {
                    captured_ = HWND();
                    NotifyCaptureLost();
                }
                break;
            default: break;
        }
    }

    void HandleKey(HWND hwnd, Native* n, GdkEventKey* k) {
        bool down = k->type == GDK_KEY_PRESS;
        bool ext = false;
        int vk = VkOf(k, &ext);
        n->filterCommit.clear();
        n->inFilter = true;
        bool wasPreedit = n->inPreedit;
        bool filtered = gtk_im_context_filter_keypress(Im(hwnd, n), k);
        n->inFilter = false;
        std::wstring committed = n->filterCommit;
        RawInput r;
        r.kind = RawInput::Kind::Key;
        r.msg = down ? WM_KEYDOWN : WM_KEYUP;
        r.vk = vk;
        r.scan = k->hardware_keycode >= 8 ? (k->hardware_keycode - 8) & 0xFF : 0;
        r.extended = ext;
        r.target = hwnd;
        r.locks = ((k->state & GDK_LOCK_MASK) ? 1 : 0) | ((k->state & GDK_MOD2_MASK) ? 2 : 0);
        r.mods = ModsOf(k->state);
        if (filtered && down) {
            if (committed.size() == 1 && !wasPreedit && !n->inPreedit && vk) {
                r.ch = committed[0];  // an ordinary key the input method passed through
            } else {
                // Keys taken by the input method arrive as VK_PROCESSKEY.
                if (wasPreedit || n->inPreedit || !vk) r.vk = VK_PROCESSKEY;
                r.imeHandled = true;
            }
        } else if (down && !(k->state & GDK_CONTROL_MASK)) {
            gunichar uc = gdk_keyval_to_unicode(k->keyval);
            if (uc >= 0x20 && uc != 0x7F) r.ch = static_cast<wchar_t>(uc);
        }
        if (r.vk || !down) {
            if (r.vk) PushInput(r);
        }
        if (filtered && down && !(committed.size() == 1 && r.ch))
            for (wchar_t c : committed) PushChar(hwnd, c);
    }

    void PushChar(HWND hwnd, wchar_t c) {
        RawInput r;
        r.kind = RawInput::Kind::Char;
        r.ch = c;
        r.target = hwnd;
        PushInput(r);
    }

    Native* FromIm(GtkIMContext* im, HWND* hwnd) {
        *hwnd = HWND(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(im), "velour-hwnd")));
        return Get(*hwnd);
    }

    static void OnCommit(GtkIMContext* im, gchar* text, gpointer self) {
        auto* b = static_cast<GtkBackend*>(self);
        HWND h;
        Native* n = b->FromIm(im, &h);
        if (!n) return;
        std::wstring s = Utf8ToWide(text ? text : "");
        if (n->inPreedit) {
            RawInput r;
            r.kind = RawInput::Kind::ImeResult;
            r.text = s;
            r.target = h;
            PushInput(r);
        } else if (n->inFilter) {
            n->filterCommit += s;
        } else {
            for (wchar_t c : s) b->PushChar(h, c);
        }
    }

    static void OnPreeditStart(GtkIMContext* im, gpointer self) {
        auto* b = static_cast<GtkBackend*>(self);
        HWND h;
        Native* n = b->FromIm(im, &h);
        if (!n || n->inPreedit) return;
        n->inPreedit = true;
        RawInput r;
        r.kind = RawInput::Kind::ImeStart;
        r.target = h;
        PushInput(r);
    }

    static void OnPreeditChanged(GtkIMContext* im, gpointer self) {
        auto* b = static_cast<GtkBackend*>(self);
        HWND h;
        Native* n = b->FromIm(im, &h);
        if (!n || !n->inPreedit) return;
        gchar* str = nullptr;
        gtk_im_context_get_preedit_string(im, &str, nullptr, nullptr);
        RawInput r;
        r.kind = RawInput::Kind::ImeComposition;
        r.text = Utf8ToWide(str ? str : "");
        r.target = h;
        g_free(str);
        PushInput(r);
    }

    static void OnPreeditEnd(GtkIMContext* im, gpointer self) {
        auto* b = static_cast<GtkBackend*>(self);
        HWND h;
        Native* n = b->FromIm(im, &h);
        if (!n || !n->inPreedit) return;
        n->inPreedit = false;
        RawInput r;
        r.kind = RawInput::Kind::ImeEnd;
        r.target = h;
        PushInput(r);
    }

    std::thread::id thread_;
    GdkDisplay* display_ = nullptr;
    std::map<HWND, Native> natives_;
    std::map<uint32_t, GdkCursor*> cursors_;
    std::mutex monMu_;
    std::vector<MonitorDesc> monitors_;
    std::mutex pointerMu_;
    Display* pointerDisplay_ = nullptr;  // for threads other than the event thread
    bool pointerTried_ = false;
    HWND captured_;
    HWND focused_;
};

}  // namespace

void SetGdkEventHook(GdkEventHook hook) { g_eventHook = hook; }

bool OnGdkThread() { return g_backend && g_backend->IsEventThread(); }

void AfterFirstPaint(std::function<void()> fn) {
    {
        std::lock_guard lock(Held().mu);
        if (!Held().released) {
            Held().waiting.push_back(std::move(fn));
            // A program may keep its windows hidden (in the tray only): the
            // work is not held for long.
            if (!Held().timerArmed) {
                Held().timerArmed = true;
                g_timeout_add(1000, &ReleaseHeld, nullptr);
            }
            return;
        }
    }
    RunOnLoop(std::move(fn));
}

GdkWindow* GdkWindowOf(HWND hwnd) { return g_backend ? g_backend->NativeWindow(hwnd) : nullptr; }

HWND HwndOfGdkWindow(GdkWindow* window) { return g_backend && window ? g_backend->Owner(window) : HWND(); }

std::unique_ptr<Backend> MakeGtkBackend() {
    auto b = std::make_unique<GtkBackend>();
    if (!b->Init()) return nullptr;
    g_backend = b.get();
    // Dialogs sit on top of and centred over the window that owns them.
    SetDialogOwnerResolver(+[](HWND owner) -> void* { return g_backend ? g_backend->NativeWindow(owner) : nullptr; });
    return b;
}

}  // namespace plat::user
