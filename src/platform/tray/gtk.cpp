// The gtk tray: one GtkStatusIcon per icon, docked through the X11 system-tray
// protocol (XEmbed).
//
// Why GtkStatusIcon although GTK marks it deprecated: the library needs every
// mouse message over the icon (moves for its hover and leave timing, left
// button up, double clicks, right button up to pop up its own menu at the
// cursor). A StatusNotifierItem through libayatana-appindicator reports none
// of these: it only shows a menu built in advance. GtkStatusIcon gives button
// presses and releases with their screen positions; pointer moves come from
// the docked widget behind it, whose motion events we ask for.
//
// The model in tray.cpp answers every call at once; this view follows on the
// thread that runs the GLib main loop (g_idle_add is safe from any thread).
// Balloons become desktop notifications (org.freedesktop.Notifications).
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "tray_backend.h"
#include "../user/core.h"
#include "../user/gtk_hooks.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "plat/text.h"

namespace plat::tray {
namespace {

constexpr int32_t kBlankSize = 16;

// Runs fn on the main-loop thread, after the program's first window is on
// screen: a status icon loads GTK's whole theme, which that paint does not
// need.
void OnLoop(std::function<void()> fn) { user::AfterFirstPaint(std::move(fn)); }

// Premultiplied ARGB -> straight RGBA; a transparent square for no picture.
GdkPixbuf* PixbufOf(const IconView& v) {
    const int32_t w = v.width > 0 ? v.width : kBlankSize;
    const int32_t h = v.height > 0 ? v.height : kBlankSize;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!pb) return nullptr;
    gdk_pixbuf_fill(pb, 0);
    if (v.width <= 0 || v.pixels.size() < static_cast<size_t>(w) * h) return pb;
    guchar* d = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = v.pixels[static_cast<size_t>(y) * w + x];
            const uint32_t a = p >> 24;
            auto un = [a](uint32_t c) { return a ? static_cast<guchar>(std::min<uint32_t>(255, c * 255 / a)) : 0; };
            guchar* o = d + y * stride + x * 4;
            o[0] = un((p >> 16) & 0xFF);
            o[1] = un((p >> 8) & 0xFF);
            o[2] = un(p & 0xFF);
            o[3] = static_cast<guchar>(a);
        }
    return pb;
}

struct Entry {
    HWND hwnd;
    UINT id = 0;
    GtkStatusIcon* icon = nullptr;
    GtkWidget* widget = nullptr;  // the docked widget whose moves we watch
    std::string tip;  // UTF-8
    // The last button press, to tell a double click as the second press.
    guint lastButton = 0;
    guint32 lastTime = 0;
    double lastX = 0, lastY = 0;
};

UINT ButtonMessage(guint button, int kind) {  // kind 0 down, 1 up, 2 double
    static const UINT table[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                     {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
                                     {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}};
    if (button < 1 || button > 3) return 0;
    return table[button - 1][kind];
}

void Report(Entry* e, double xRoot, double yRoot, UINT msg) {
    if (!msg) return;
    user::SetCursorPosition(POINT{static_cast<int32_t>(xRoot), static_cast<int32_t>(yRoot)});
    Notify(e->hwnd, e->id, msg);
}

class GtkView final : public View {
public:
    void Show(IconView v) override {
        OnLoop([this, v = std::move(v)] {
            auto key = std::make_pair(v.hwnd.id, v.id);
            Entry*& e = entries_[key];
            if (!e) e = Create(v.hwnd, v.id);
            if (GdkPixbuf* pb = PixbufOf(v)) {
                gtk_status_icon_set_from_pixbuf(e->icon, pb);
                g_object_unref(pb);
            }
            e->tip = WideToUtf8(v.tip);
            // The tip itself is given in query-tooltip.
            gtk_status_icon_set_has_tooltip(e->icon, TRUE);
            gtk_status_icon_set_visible(e->icon, TRUE);
        });
    }

    void Remove(HWND hwnd, UINT id) override {
        OnLoop([this, hwnd, id] {
            auto it = entries_.find({hwnd.id, id});
            if (it == entries_.end()) return;
            Entry* e = it->second;
            entries_.erase(it);
            g_signal_handlers_disconnect_by_data(e->icon, e);
            if (e->widget) g_signal_handlers_disconnect_by_data(e->widget, e);
            gtk_status_icon_set_visible(e->icon, FALSE);
            g_object_unref(e->icon);
            delete e;
        });
    }

    void Balloon(HWND, UINT, std::wstring title, std::wstring body, DWORD flags, UINT timeoutMs) override {
        // Without a session bus there is nobody to show it; asking GIO for
        // one would start a bus daemon of its own.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
        struct Note {
            std::string title, body, icon;
            gint timeout;
        };
        auto* n = new Note{WideToUtf8(title), WideToUtf8(body),
                           flags == NIIF_ERROR     ? "dialog-error"
                           : flags == NIIF_WARNING ? "dialog-warning"
                           : flags == NIIF_INFO    ? "dialog-information"
                                                   : "",
                           static_cast<gint>(std::clamp<UINT>(timeoutMs, 10000, 30000))};
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, +[](GObject*, GAsyncResult* res, gpointer p) {
            Note* note = static_cast<Note*>(p);
            GDBusConnection* bus = g_bus_get_finish(res, nullptr);
            if (bus) {
                const gchar* app = g_get_application_name();
                g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify",
                                       g_variant_new("(susssasa{sv}i)", app ? app : "", 0u, note->icon.c_str(),
                                                     note->title.c_str(), note->body.c_str(), nullptr, nullptr,
                                                     note->timeout),
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                g_object_unref(bus);
            }
            delete note;
        }, n);
    }

private:
    Entry* Create(HWND hwnd, UINT id) {
        auto* e = new Entry;
        e->hwnd = hwnd;
        e->id = id;
        e->icon = gtk_status_icon_new();
        g_signal_connect(e->icon, "button-press-event", G_CALLBACK(&GtkView::OnPress), e);
        g_signal_connect(e->icon, "button-release-event", G_CALLBACK(&GtkView::OnRelease), e);
        g_signal_connect(e->icon, "query-tooltip", G_CALLBACK(&GtkView::OnQueryTooltip), e);
        g_signal_connect(e->icon, "notify::embedded", G_CALLBACK(&GtkView::OnEmbedded), e);
        WatchMotion(e);
        return e;
    }

    // GtkStatusIcon has no motion signal, but the widget behind it (a GtkPlug
    // docked in the tray) reports pointer moves once asked to.
    static void WatchMotion(Entry* e) {
        const guint32 xid = gtk_status_icon_get_x11_window_id(e->icon);
        GdkWindow* w = xid ? gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid) : nullptr;
        gpointer widget = nullptr;
        if (w) gdk_window_get_user_data(w, &widget);
        if (!widget || !GTK_IS_WIDGET(widget) || widget == e->widget) return;
        if (e->widget) g_signal_handlers_disconnect_by_data(e->widget, e);
        e->widget = GTK_WIDGET(widget);
        gtk_widget_add_events(e->widget, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(e->widget, "motion-notify-event", G_CALLBACK(&GtkView::OnMotion), e);
        g_signal_connect(e->widget, "enter-notify-event", G_CALLBACK(&GtkView::OnEnter), e);
        g_signal_connect(e->widget, "leave-notify-event", G_CALLBACK(&GtkView::OnLeave), e);
        g_signal_connect(e->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                             static_cast<Entry*>(p)->widget = nullptr;
                         }), e);
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* ev, gpointer p) {
        Report(static_cast<Entry*>(p), ev->x_root, ev->y_root, WM_MOUSEMOVE);
        return FALSE;
    }

    // No message for leaving (there is none in this model), but the cursor
    // position moves on, so that whoever watches it sees the pointer go.
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* ev, gpointer) {
        user::SetCursorPosition(POINT{static_cast<int32_t>(ev->x_root), static_cast<int32_t>(ev->y_root)});
        return FALSE;
    }

    static gboolean OnEnter(GtkWidget*, GdkEventCrossing* ev, gpointer p) {
        Report(static_cast<Entry*>(p), ev->x_root, ev->y_root, WM_MOUSEMOVE);
        return FALSE;
    }

    // Docked in a tray, or let go by one (its panel went away): the model
    // and the window hear of it.
    static void OnEmbedded(GtkStatusIcon* icon, GParamSpec*, gpointer p) {
        auto* e = static_cast<Entry*>(p);
        WatchMotion(e);
        SetHeld(e->hwnd, e->id, gtk_status_icon_is_embedded(icon) != FALSE);
    }

    static gboolean OnPress(GtkStatusIcon*, GdkEventButton* ev, gpointer p) {
        auto* e = static_cast<Entry*>(p);
        if (ev->type != GDK_BUTTON_PRESS) return TRUE;  // GDK's own double-click events: we tell them ourselves
        // A second press of the same button soon enough and near enough is
        // the double click, as the window layer tells them.
        GtkSettings* s = gtk_settings_get_default();
        gint time = 400, distance = 5;
        if (s) g_object_get(s, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance, nullptr);
        const bool dbl = e->lastButton == ev->button && ev->time - e->lastTime <= static_cast<guint32>(time) &&
                         std::abs(ev->x_root - e->lastX) <= distance && std::abs(ev->y_root - e->lastY) <= distance;
        e->lastButton = dbl ? 0 : ev->button;
        e->lastTime = ev->time;
        e->lastX = ev->x_root;
        e->lastY = ev->y_root;
        Report(e, ev->x_root, ev->y_root, ButtonMessage(ev->button, dbl ? 2 : 0));
        return TRUE;
    }

    static gboolean OnRelease(GtkStatusIcon*, GdkEventButton* ev, gpointer p) {
        Report(static_cast<Entry*>(p), ev->x_root, ev->y_root, ButtonMessage(ev->button, 1));
        return TRUE;
    }

    static gboolean OnQueryTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tip, gpointer p) {
        auto* e = static_cast<Entry*>(p);
        if (e->tip.empty()) return FALSE;
        gtk_tooltip_set_text(tip, e->tip.c_str());
        return TRUE;
    }

    std::map<std::pair<uint32_t, UINT>, Entry*> entries_;  // main-loop thread only
};

}  // namespace

bool TrayManagerOnDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const std::string name =
        "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

std::unique_ptr<View> MakeGtkView() {
    // The window layer has opened the display already.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return std::make_unique<GtkView>();
}

}  // namespace plat::tray
