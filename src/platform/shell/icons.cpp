// Icons of files and file types: GIO names the icon (from the file system or
// the type guessed from the name), the icon theme draws it; a plain page or
// folder is drawn when the theme has nothing (Debian may lack a full theme).
#include <cairo.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "plat/shell.h"
#include "plat/text.h"
#include "shell_internal.h"

namespace plat {

namespace {

constexpr int32_t kMaxIconSize = 256;

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

bool IsFolder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// The GIcon of the type a file name suggests.
GPtr<GIcon> TypeIcon(const std::string& name) {
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    GPtr<GIcon> icon(type ? g_content_type_get_icon(type) : nullptr);
    g_free(type);
    return icon;
}

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The GIcon for a path: a desktop entry's own icon (its program's), the
// file system's for what else exists, else the type's.
GPtr<GIcon> IconFor(const std::string& path) {
    if (EndsWith(path, ".desktop") && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        GPtr<GDesktopAppInfo> entry(g_desktop_app_info_new_from_filename(path.c_str()));
        if (GIcon* icon = entry ? g_app_info_get_icon(G_APP_INFO(entry.get())) : nullptr)
            return GPtr<GIcon>(G_ICON(g_object_ref(icon)));
    }
    if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        GPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE,
                                               nullptr, nullptr));
        if (info) {
            if (GIcon* icon = g_file_info_get_icon(info.get())) return GPtr<GIcon>(G_ICON(g_object_ref(icon)));
        }
    }
    const size_t slash = path.rfind('/');
    return TypeIcon(slash == std::string::npos ? path : path.substr(slash + 1));
}

GtkIconTheme* Theme() {
    if (shell::UseDesktop() && gdk_screen_get_default()) return gtk_icon_theme_get_default();
    // Without a display: a theme of its own, on the default search path.
    static GtkIconTheme* own = gtk_icon_theme_new();
    return own;
}

GPtr<GdkPixbuf> Load(GtkIconInfo* info) {
    if (!info) return nullptr;
    GdkPixbuf* pb = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    return GPtr<GdkPixbuf>(pb);
}

GPtr<GdkPixbuf> FromTheme(GIcon* icon, int32_t size) {
    if (!icon) return nullptr;
    GtkIconTheme* theme = Theme();
    constexpr auto flags = GTK_ICON_LOOKUP_FORCE_SIZE;
    if (G_IS_THEMED_ICON(icon)) {
        // Name by name, so that a name whose file cannot be loaded (an SVG
        // without its loader) gives way to the next.
        for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n)
            if (GPtr<GdkPixbuf> pb = Load(gtk_icon_theme_lookup_icon(theme, *n, size, flags))) return pb;
        return nullptr;
    }
    return Load(gtk_icon_theme_lookup_by_gicon(theme, icon, size, flags));
}

// A plain page with a folded corner, or a folder.
void DrawFallback(cairo_t* cr, int32_t size, bool folder) {
    const double s = size / 16.0;
    cairo_scale(cr, s, s);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (folder) {
        cairo_move_to(cr, 1.5, 3.5);
        cairo_line_to(cr, 6.0, 3.5);
        cairo_line_to(cr, 7.5, 5.0);
        cairo_line_to(cr, 14.5, 5.0);
        cairo_line_to(cr, 14.5, 13.5);
        cairo_line_to(cr, 1.5, 13.5);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.96, 0.80, 0.38);
    } else {
        cairo_move_to(cr, 3.5, 1.5);
        cairo_line_to(cr, 9.5, 1.5);
        cairo_line_to(cr, 12.5, 4.5);
        cairo_line_to(cr, 12.5, 14.5);
        cairo_line_to(cr, 3.5, 14.5);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_stroke(cr);
    if (!folder) {
        cairo_move_to(cr, 9.5, 1.5);
        cairo_line_to(cr, 9.5, 4.5);
        cairo_line_to(cr, 12.5, 4.5);
        cairo_stroke(cr);
    }
}

HBITMAP NewBitmap(int32_t size, BITMAP* bm) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    if (bitmap) GetObject(bitmap, sizeof *bm, bm);
    return bitmap;
}

// Draws into a size x size bitmap through a cairo surface on its pixels.
template <class Paint>
HBITMAP Render(int32_t size, Paint paint) {
    BITMAP bm;
    HBITMAP bitmap = NewBitmap(size, &bm);
    if (!bitmap) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bm.bmBits),
                                                                   CAIRO_FORMAT_ARGB32, size, size, bm.bmWidthBytes);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return bitmap;
}

HBITMAP FromPixbuf(GdkPixbuf* pb, int32_t size) {
    return Render(size, [&](cairo_t* cr) {
        // Fits and centres icons that do not come at the size asked for.
        const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
        const double scale = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
        cairo_translate(cr, (size - w * scale) / 2, (size - h * scale) / 2);
        cairo_scale(cr, scale, scale);
        gdk_cairo_set_source_pixbuf(cr, pb, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    });
}

HBITMAP IconOf(const std::string& path, int32_t size) {
    if (size < 1 || size > kMaxIconSize) return nullptr;
    // An icon file is its own icon.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.compare(dot, 4, ".ico") == 0 &&
        dot + 4 == path.size() && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        GPtr<GdkPixbuf> pb(gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, nullptr));
        if (pb) return FromPixbuf(pb.get(), size);
    }
    GPtr<GIcon> icon = IconFor(path);
    if (GPtr<GdkPixbuf> pb = FromTheme(icon.get(), size)) return FromPixbuf(pb.get(), size);
    const bool folder = IsFolder(path);
    return Render(size, [&](cairo_t* cr) { DrawFallback(cr, size, folder); });
}

}  // namespace

std::vector<std::wstring> GetFileIconNames(std::wstring_view path) {
    std::vector<std::wstring> names;
    if (path.find(L'\0') != std::wstring_view::npos) return names;
    GPtr<GIcon> icon = IconFor(WideToUtf8(path));
    if (icon && G_IS_THEMED_ICON(icon.get()))
        for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon.get())); n && *n; ++n)
            names.push_back(Utf8ToWide(*n));
    return names;
}

HBITMAP GetFileIcon(std::wstring_view path, int32_t size) {
    if (path.find(L'\0') != std::wstring_view::npos) path = path.substr(0, path.find(L'\0'));
    return IconOf(WideToUtf8(path), size);
}

HBITMAP GetFileTypeIcon(std::wstring_view extension, int32_t size) {
    std::wstring name = L"file";
    if (!extension.empty() && extension[0] != L'.') name += L'.';
    name += extension;
    // A bare name, never a path: nothing on disk is consulted.
    if (name.find(L'/') != std::wstring::npos || name.find(L'\0') != std::wstring::npos) name = L"file";
    if (size < 1 || size > kMaxIconSize) return nullptr;
    GPtr<GIcon> icon = TypeIcon(WideToUtf8(name));
    if (GPtr<GdkPixbuf> pb = FromTheme(icon.get(), size)) return FromPixbuf(pb.get(), size);
    return Render(size, [&](cairo_t* cr) { DrawFallback(cr, size, false); });
}

}  // namespace plat
