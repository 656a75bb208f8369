// A second X client for the clipboard tests, written on GTK alone.
//   probe text             prints the clipboard's text
//   probe target T         prints the raw bytes of target T
//   probe targets          prints the offered targets, one a line
//   probe image            prints "W H" and then each pixel as RRGGBBAA
//   probe own-text TEXT    owns the clipboard with TEXT
//   probe own-files EFFECT URI...   owns it with text/uri-list and
//                          x-special/gnome-copied-files (EFFECT: copy or cut)
//   probe own-target T DATA         owns it with DATA (C escapes \r \n) under T
//   probe own-repeat T N   owns it with N bytes 'r' under T
//   probe own-image        owns it with a 2 x 1 image: opaque red, and blue
//                          at alpha 0x80
// The own-* forms print "ready" and serve until their input is closed.
// Exit code 2: the clipboard does not hold what was asked for.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_effect;
std::string g_target, g_data;

// \r, \n, \\ and \ooo (octal); the result may hold NULs.
std::string Unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        if (*s == 'r') out += '\r';
        else if (*s == 'n') out += '\n';
        else if (*s >= '0' && *s <= '7') {
            int v = 0;
            for (int i = 0; i < 3 && *s >= '0' && *s <= '7'; ++i, ++s) v = v * 8 + (*s - '0');
            --s;
            out += static_cast<char>(v);
        } else out += *s;
    }
    return out;
}

void GetRaw(GtkClipboard*, GtkSelectionData* sel, guint, gpointer) {
    gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                           reinterpret_cast<const guchar*>(g_data.data()), static_cast<gint>(g_data.size()));
}
std::vector<std::string> g_uris;

void GetFiles(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer) {
    if (info == 1) {
        std::vector<gchar*> list;
        for (auto& u : g_uris) list.push_back(const_cast<gchar*>(u.c_str()));
        list.push_back(nullptr);
        gtk_selection_data_set_uris(sel, list.data());
    } else {
        std::string text = g_effect;
        for (auto& u : g_uris) text += "\n" + u;
        gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                               reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
    }
}

gboolean OnInput(GIOChannel* ch, GIOCondition, gpointer) {
    gchar buf[64];
    gsize n = 0;
    GIOStatus st = g_io_channel_read_chars(ch, buf, sizeof buf, &n, nullptr);
    if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

void Serve() {
    // Owning can fail (an older timestamp than the current owner's).
    if (!gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD)) {
        std::printf("not the owner\n");
        std::fflush(stdout);
        return;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    GIOChannel* ch = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(ch, nullptr, nullptr);
    g_io_add_watch(ch, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
    g_timeout_add_seconds(120, [](gpointer) -> gboolean { gtk_main_quit(); return FALSE; }, nullptr);
    gtk_main();
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv) || argc < 2) return 1;
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const std::string cmd = argv[1];
    if (cmd == "text") {
        gchar* text = gtk_clipboard_wait_for_text(cb);
        if (!text) return 2;
        std::fputs(text, stdout);
        g_free(text);
        return 0;
    }
    if (cmd == "target" && argc == 3) {
        GtkSelectionData* sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(argv[2], FALSE));
        if (!sel) return 2;
        const gint len = gtk_selection_data_get_length(sel);
        if (len < 0) return 2;
        std::fwrite(gtk_selection_data_get_data(sel), 1, static_cast<size_t>(len), stdout);
        gtk_selection_data_free(sel);
        return 0;
    }
    if (cmd == "targets") {
        GdkAtom* atoms = nullptr;
        gint n = 0;
        if (!gtk_clipboard_wait_for_targets(cb, &atoms, &n)) return 2;
        for (gint i = 0; i < n; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            std::printf("%s\n", name);
            g_free(name);
        }
        g_free(atoms);
        return 0;
    }
    if (cmd == "image") {
        GdkPixbuf* pb = gtk_clipboard_wait_for_image(cb);
        if (!pb) return 2;
        const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
        const int ch = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* px = gdk_pixbuf_read_pixels(pb);
        std::printf("%d %d\n", w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const guchar* p = px + y * stride + x * ch;
                std::printf("%02X%02X%02X%02X\n", p[0], p[1], p[2], ch == 4 ? p[3] : 255);
            }
        g_object_unref(pb);
        return 0;
    }
    if (cmd == "own-text" && argc == 3) {
        gtk_clipboard_set_text(cb, argv[2], -1);
        Serve();
        return 0;
    }
    if (cmd == "own-files" && argc >= 3) {
        g_effect = argv[2];
        for (int i = 3; i < argc; ++i) g_uris.emplace_back(argv[i]);
        GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 1},
                                    {const_cast<gchar*>("x-special/gnome-copied-files"), 0, 2}};
        if (!gtk_clipboard_set_with_data(cb, targets, 2, GetFiles, nullptr, nullptr)) return 1;
        Serve();
        return 0;
    }
    if (cmd == "own-target" && argc == 4) {
        g_target = argv[2];
        g_data = Unescape(argv[3]);
        GtkTargetEntry target = {const_cast<gchar*>(g_target.c_str()), 0, 1};
        if (!gtk_clipboard_set_with_data(cb, &target, 1, GetRaw, nullptr, nullptr)) return 1;
        Serve();
        return 0;
    }
    if (cmd == "own-repeat" && argc == 4) {
        g_target = argv[2];
        g_data.assign(std::strtoull(argv[3], nullptr, 10), 'r');
        GtkTargetEntry target = {const_cast<gchar*>(g_target.c_str()), 0, 1};
        if (!gtk_clipboard_set_with_data(cb, &target, 1, GetRaw, nullptr, nullptr)) return 1;
        Serve();
        return 0;
    }
    if (cmd == "own-image") {
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
        guchar* px = gdk_pixbuf_get_pixels(pb);
        const guchar pixels[8] = {255, 0, 0, 255, 0, 0, 255, 0x80};
        std::memcpy(px, pixels, sizeof pixels);
        gtk_clipboard_set_image(cb, pb);
        g_object_unref(pb);
        Serve();
        return 0;
    }
    return 1;
}
