// File, folder and colour dialogs: the provider in use, the desktop's (GTK 3)
// provider and the one used without a display, which cancels everything.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plat/shell.h"
#include "plat/settings_thread.h"
#include "plat/text.h"
#include "shell_internal.h"

namespace plat::shell {

bool UseDesktop() {
    static const bool use = [] {
        const char* env = std::getenv("VELOUR_BACKEND");
        const std::string want = env ? env : "";
        const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                             (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
        if (want != "gtk" && !(want.empty() && display)) return false;
        gdk_set_allowed_backends("x11");  // the window layer needs X11 too
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return use;
}

namespace {
// The items of a filter pattern ("*.png; image/svg+xml"), trimmed, empty
// ones left out.
std::vector<std::wstring_view> FilterItems(std::wstring_view pattern) {
    std::vector<std::wstring_view> items;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t end = pattern.find(L';', start);
        if (end == std::wstring_view::npos) end = pattern.size();
        std::wstring_view one = pattern.substr(start, end - start);
        while (!one.empty() && one.front() == L' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == L' ') one.remove_suffix(1);
        start = end + 1;
        if (!one.empty()) items.push_back(one);
    }
    return items;
}
}  // namespace

std::vector<std::string> FilterGlobs(std::wstring_view pattern) {
    std::vector<std::string> globs;
    for (std::wstring_view one : FilterItems(pattern)) {
        // A file name has no "/": such an item is a content type.
        if (one.find(L'/') != std::wstring_view::npos) continue;
        if (one == L"*.*") {
            globs.emplace_back("*");
            continue;
        }
        // Patterns match without regard to case, as users of such filters expect.
        std::string glob;
        for (wchar_t c : one) {
            if (c < 0x80 && std::isalpha(static_cast<int>(c))) {
                const char lower = static_cast<char>(std::tolower(static_cast<int>(c)));
                const char upper = static_cast<char>(std::toupper(static_cast<int>(c)));
                glob += '[';
                glob += lower;
                glob += upper;
                glob += ']';
            } else {
                glob += WideToUtf8(std::wstring_view(&c, 1));
            }
        }
        globs.push_back(std::move(glob));
    }
    return globs;
}

std::vector<std::string> FilterContentTypes(std::wstring_view pattern) {
    std::vector<std::string> types;
    for (std::wstring_view one : FilterItems(pattern))
        if (one.find(L'/') != std::wstring_view::npos) types.push_back(WideToUtf8(one));
    return types;
}

namespace {

void* (*g_resolveOwner)(HWND) = nullptr;

void* ResolveOwner(HWND owner) { return g_resolveOwner && owner ? g_resolveOwner(owner) : nullptr; }

GtkWindow* OwnerWindow(HWND owner) {
    void* w = ResolveOwner(owner);
    return w && GTK_IS_WINDOW(w) ? GTK_WINDOW(w) : nullptr;
}

// A full dialog over a bare GdkWindow owner: the native chooser only takes a
// GtkWindow for its parent.
bool OwnerIsBare(HWND owner) {
    void* w = ResolveOwner(owner);
    return w && GDK_IS_WINDOW(w);
}

// Moves the window of the given size so that it is centred over the owner,
// kept inside the owner's monitor.
void CentreOver(GtkWindow* d, GdkWindow* parent, gint width, gint height) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(parent, &frame);
    int x = frame.x + (frame.width - width) / 2;
    int y = frame.y + (frame.height - height) / 2;
    if (GdkMonitor* mon = gdk_display_get_monitor_at_window(gdk_window_get_display(parent), parent)) {
        GdkRectangle work{};
        gdk_monitor_get_workarea(mon, &work);
        x = std::max(work.x, std::min(x, work.x + work.width - width));
        y = std::max(work.y, std::min(y, work.y + work.height - height));
    }
    gtk_window_move(d, x, y);
}

// Moves the window of the given size so that its top-left corner is at the
// point, kept inside the point's monitor.
void MoveTo(GtkWindow* d, POINT at, gint width, gint height) {
    int x = at.x;
    int y = at.y;
    if (GdkMonitor* mon = gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y)) {
        GdkRectangle work{};
        gdk_monitor_get_workarea(mon, &work);
        x = std::max(work.x, std::min(x, work.x + work.width - width));
        y = std::max(work.y, std::min(y, work.y + work.height - height));
    }
    gtk_window_move(d, x, y);
}

// Where a dialog placed by hand stands: over its owner (a bare owner,
// centred) or at a point, and the size it was last placed for.
struct Placing {
    GdkWindow* owner = nullptr;
    std::optional<POINT> at;
    gint width = 0;
    gint height = 0;
};

void FollowSize(GtkWindow* d, Placing* p, gint width, gint height) {
    if (width == p->width && height == p->height) return;
    p->width = width;
    p->height = height;
    if (p->at)
        MoveTo(d, *p->at, width, height);
    else if (p->owner)
        CentreOver(d, p->owner, width, height);
}

// Puts the dialog on top of its owner and centred over it (a GtkWindow
// through GTK, the window layer's bare GdkWindows by hand, kept on the
// owner's monitor), or with its top-left corner at a point when one is
// given; without an owner or a point, centred on the screen. Called once the
// dialog is filled in, just before it runs.
void PlaceOver(GtkWidget* d, HWND owner, std::optional<POINT> at = std::nullopt) {
    void* w = ResolveOwner(owner);
    if (w && GTK_IS_WINDOW(w)) {
        gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(w));
        if (!at) {
            gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
            return;
        }
    } else if (!at && (!w || !GDK_IS_WINDOW(w))) {
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
        return;
    }
    GdkWindow* parent = w && GDK_IS_WINDOW(w) ? GDK_WINDOW(w) : nullptr;
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_NONE);
    gtk_widget_realize(d);
    if (parent) gdk_window_set_transient_for(gtk_widget_get_window(d), parent);
    auto* placing = new Placing{parent ? GDK_WINDOW(g_object_ref(parent)) : nullptr, at};
    g_object_set_data_full(G_OBJECT(d), "velour-placing", placing, +[](gpointer data) {
        auto* p = static_cast<Placing*>(data);
        if (p->owner) g_object_unref(p->owner);
        delete p;
    });
    GtkRequisition size{};
    gtk_widget_get_preferred_size(d, nullptr, &size);
    gint width = 0;
    gint height = 0;
    gtk_window_get_default_size(GTK_WINDOW(d), &width, &height);
    FollowSize(GTK_WINDOW(d), placing, std::max(width, size.width), std::max(height, size.height));
    // Dialogs may still change size as they come up (the file chooser takes
    // its own size when shown, and again when it turns to the recent files):
    // like GTK's own always-centred windows, it is placed again for each new
    // size the server reports.
    g_signal_connect(d, "configure-event", G_CALLBACK(+[](GtkWidget* dialog, GdkEventConfigure* e, gpointer) -> gboolean {
                         if (auto* p = static_cast<Placing*>(g_object_get_data(G_OBJECT(dialog), "velour-placing")))
                             FollowSize(GTK_WINDOW(dialog), p, e->width, e->height);
                         return FALSE;
                     }),
                     nullptr);
}

std::vector<GtkFileFilter*> AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    std::vector<GtkFileFilter*> added;
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, WideToUtf8(f.label).c_str());
        for (const std::string& glob : FilterGlobs(f.pattern)) gtk_file_filter_add_pattern(filter, glob.c_str());
        for (const std::string& type : FilterContentTypes(f.pattern)) gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser holds it now
        added.push_back(filter);
    }
    return added;
}

std::optional<std::wstring> Filename(GtkFileChooser* chooser) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name) return std::nullopt;
    std::wstring path = Utf8ToWide(name);
    g_free(name);
    return path;
}

struct SaveContext {
    const SaveFileDialogRequest* request;
    std::vector<GtkFileFilter*> filters;
};

void OnFilterChanged(GObject* object, GParamSpec*, gpointer data) {
    auto* ctx = static_cast<SaveContext*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
    GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < ctx->filters.size(); ++i) {
        if (ctx->filters[i] != current) continue;
        gchar* typed = gtk_file_chooser_get_current_name(chooser);
        const std::wstring name = typed ? Utf8ToWide(typed) : std::wstring();
        g_free(typed);
        const std::wstring renamed = ctx->request->onFilterChange(i, name);
        if (renamed != name) gtk_file_chooser_set_current_name(chooser, WideToUtf8(renamed).c_str());
        return;
    }
}

// An open or folder chooser: the desktop's native one, or a full dialog
// over an owner the native one cannot take for its parent.
class Chooser {
public:
    Chooser(const std::wstring& title, HWND owner, GtkFileChooserAction action, const char* accept) {
        if (OwnerIsBare(owner)) {
            dialog_ = gtk_file_chooser_dialog_new(WideToUtf8(title).c_str(), nullptr, action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
            owner_ = owner;
        } else {
            native_ = gtk_file_chooser_native_new(WideToUtf8(title).c_str(), OwnerWindow(owner), action, nullptr,
                                                  nullptr);
        }
    }
    ~Chooser() {
        if (dialog_) gtk_widget_destroy(dialog_);
        if (native_) g_object_unref(native_);
    }
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

    GtkFileChooser* Get() const { return dialog_ ? GTK_FILE_CHOOSER(dialog_) : GTK_FILE_CHOOSER(native_); }
    bool Run() {
        if (dialog_) PlaceOver(dialog_, owner_);
        const gint response =
            dialog_ ? gtk_dialog_run(GTK_DIALOG(dialog_)) : gtk_native_dialog_run(GTK_NATIVE_DIALOG(native_));
        return response == GTK_RESPONSE_ACCEPT;
    }

private:
    GtkWidget* dialog_ = nullptr;
    HWND owner_{};
    GtkFileChooserNative* native_ = nullptr;
};

class GtkDialogProvider final : public DialogProvider {
public:
    // GTK's choosers read and write their own keys through GSettings: the
    // settings backend is made on the settings thread before they can make
    // it here, so that its file's change reports never arrive on this one.
    GtkDialogProvider() { RunOnSettingsThread([] {}); }

    std::optional<std::vector<std::wstring>> OpenFiles(const OpenFileDialogRequest& r) override {
        Chooser d(r.title, r.owner, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
        GtkFileChooser* chooser = d.Get();
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_select_multiple(chooser, r.multiple);
        AddFilters(chooser, r.filters);
        std::optional<std::vector<std::wstring>> result;
        if (d.Run()) {
            result.emplace();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) result->push_back(Utf8ToWide(static_cast<const char*>(n->data)));
            g_slist_free_full(names, g_free);
        }
        return result;
    }

    std::optional<SaveFileDialogResult> SaveFile(const SaveFileDialogRequest& r) override {
        // A full dialog rather than a native one: the filter hook needs its
        // signals and the name being typed.
        GtkWidget* d = gtk_file_chooser_dialog_new(WideToUtf8(r.title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                   "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                   nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!r.folder.empty()) gtk_file_chooser_set_current_folder(chooser, WideToUtf8(r.folder).c_str());
        gtk_file_chooser_set_current_name(chooser, WideToUtf8(r.fileName).c_str());
        SaveContext ctx{&r, AddFilters(chooser, r.filters)};
        if (r.filter < ctx.filters.size()) gtk_file_chooser_set_filter(chooser, ctx.filters[r.filter]);
        if (r.onFilterChange) g_signal_connect(chooser, "notify::filter", G_CALLBACK(OnFilterChanged), &ctx);
        std::optional<SaveFileDialogResult> result;
        PlaceOver(d, r.owner);
        if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
            if (std::optional<std::wstring> path = Filename(chooser)) {
                result.emplace();
                result->path = std::move(*path);
                GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
                for (size_t i = 0; i < ctx.filters.size(); ++i)
                    if (ctx.filters[i] == current) result->filter = i;
            }
        }
        gtk_widget_destroy(d);
        return result;
    }

    std::optional<std::wstring> BrowseFolder(const FolderDialogRequest& r) override {
        Chooser d(r.title, r.owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
        GtkFileChooser* chooser = d.Get();
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (!r.initialFolder.empty()) gtk_file_chooser_set_current_folder(chooser, WideToUtf8(r.initialFolder).c_str());
        std::optional<std::wstring> result;
        if (d.Run()) result = Filename(chooser);
        return result;
    }

    std::optional<COLORREF> ChooseColor(const ColorDialogRequest& r) override {
        GtkWidget* d = gtk_color_chooser_dialog_new(WideToUtf8(r.title).c_str(), nullptr);
        GtkColorChooser* chooser = GTK_COLOR_CHOOSER(d);
        gtk_color_chooser_set_use_alpha(chooser, FALSE);
        AddCustomColors(chooser, r.customColors);
        if (r.initial) {
            const GdkRGBA rgba = ToRgba(*r.initial);
            gtk_color_chooser_set_rgba(chooser, &rgba);
        }
        std::optional<COLORREF> result;
        PlaceOver(d, r.owner, r.at);
        const gint response = gtk_dialog_run(GTK_DIALOG(d));
        if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT) {
            GdkRGBA rgba;
            gtk_color_chooser_get_rgba(chooser, &rgba);
            result = ToColorref(rgba.red, rgba.green, rgba.blue);
        }
        gtk_widget_destroy(d);
        if (r.editedCustomColors) ReadCustomColors(*r.editedCustomColors);
        return result;
    }

private:
    static COLORREF ToColorref(double red, double green, double blue) {
        auto byte = [](double v) { return static_cast<COLORREF>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        return byte(red) | byte(green) << 8 | byte(blue) << 16;
    }

    // The colours the chooser keeps in its own settings (the ones the user
    // added, the newest first); it shows them itself in its custom row.
    static std::vector<COLORREF> ChooserCustomColors(size_t most) {
        std::vector<COLORREF> added;
        GVariant* list = nullptr;
        plat::RunOnSettingsThread([&] {
            GSettingsSchemaSource* source = g_settings_schema_source_get_default();
            GSettingsSchema* schema =
                source ? g_settings_schema_source_lookup(source, "org.gtk.Settings.ColorChooser", TRUE) : nullptr;
            if (!schema) return;
            const bool known = g_settings_schema_has_key(schema, "custom-colors");
            g_settings_schema_unref(schema);
            if (!known) return;
            GSettings* settings = g_settings_new("org.gtk.Settings.ColorChooser");
            list = g_settings_get_value(settings, "custom-colors");
            g_object_unref(settings);
        });
        if (!list) return added;
        if (g_variant_is_of_type(list, G_VARIANT_TYPE("a(dddd)"))) {
            GVariantIter it;
            g_variant_iter_init(&it, list);
            double red, green, blue, alpha;
            while (added.size() < most && g_variant_iter_next(&it, "(dddd)", &red, &green, &blue, &alpha))
                added.push_back(ToColorref(red, green, blue));
        }
        g_variant_unref(list);
        return added;
    }

    // The chooser shows its standard palette and the colours the user added
    // in it. A palette given to it replaces the standard one, so the program's
    // own custom colours (white stands for an unused place) come after the
    // standard palette given again, and only when there are any the chooser
    // does not show already.
    static void AddCustomColors(GtkColorChooser* chooser, const std::array<COLORREF, 16>& colors) {
        const std::vector<COLORREF> shown = ChooserCustomColors(colors.size());
        std::vector<GdkRGBA> custom;
        std::vector<COLORREF> seen;
        for (COLORREF c : colors) {
            c &= 0xFFFFFF;
            if (c == 0xFFFFFF || std::find(shown.begin(), shown.end(), c) != shown.end() ||
                std::find(seen.begin(), seen.end(), c) != seen.end())
                continue;
            seen.push_back(c);
            custom.push_back(ToRgba(c));
        }
        if (custom.empty()) return;
        // The chooser's own standard palette (GTK 3.24's): nine columns of
        // five shades, the last two light and dark greys.
        static const char* const kStandard[45] = {
            "#99c1f1", "#62a0ea", "#3584e4", "#1c71d8", "#1a5fb4", "#8ff0a4", "#57e389", "#33d17a", "#2ec27e",
            "#26a269", "#f9f06b", "#f8e45c", "#f6d32d", "#f5c211", "#e5a50a", "#ffbe6f", "#ffa348", "#ff7800",
            "#e66100", "#c64600", "#f66151", "#ed333b", "#e01b24", "#c01c28", "#a51d2d", "#dc8add", "#c061cb",
            "#9141ac", "#813d9c", "#613583", "#cdab8f", "#b5835a", "#986a44", "#865e3c", "#63452c", "#ffffff",
            "#f6f5f4", "#deddda", "#c0bfbc", "#9a9996", "#77767b", "#5e5c64", "#3d3846", "#241f31", "#000000"};
        GdkRGBA standard[45];
        for (size_t i = 0; i < 45; ++i) gdk_rgba_parse(&standard[i], kStandard[i]);
        gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_VERTICAL, 5, 45, standard);
        gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 9, static_cast<gint>(custom.size()),
                                      custom.data());
    }

    // The colours the user added in the chooser go to the front of the
    // program's custom colours.
    static void ReadCustomColors(std::array<COLORREF, 16>& colors) {
        const std::vector<COLORREF> added = ChooserCustomColors(colors.size());
        if (added.empty()) return;
        std::array<COLORREF, 16> merged = colors;
        size_t at = 0;
        for (COLORREF c : added) merged[at++] = c;
        // The earlier colours follow, without the ones already listed.
        for (COLORREF c : colors) {
            if (at >= merged.size()) break;
            if (std::find(added.begin(), added.end(), c) == added.end()) merged[at++] = c;
        }
        colors = merged;
    }

    static GdkRGBA ToRgba(COLORREF c) {
        return GdkRGBA{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
    }
};

// Without a display nobody can answer a dialog.
class CancelDialogProvider final : public DialogProvider {
public:
    std::optional<std::vector<std::wstring>> OpenFiles(const OpenFileDialogRequest&) override { return std::nullopt; }
    std::optional<SaveFileDialogResult> SaveFile(const SaveFileDialogRequest&) override { return std::nullopt; }
    std::optional<std::wstring> BrowseFolder(const FolderDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(const ColorDialogRequest&) override { return std::nullopt; }
};

DialogProvider* g_installed = nullptr;

}  // namespace

}  // namespace plat::shell

namespace plat {

DialogProvider& GetDialogProvider() {
    if (shell::g_installed) return *shell::g_installed;
    if (shell::UseDesktop()) {
        static shell::GtkDialogProvider desktop;
        return desktop;
    }
    static shell::CancelDialogProvider none;
    return none;
}

void SetDialogProvider(DialogProvider* provider) { shell::g_installed = provider; }

void SetDialogOwnerResolver(void* (*resolve)(HWND owner)) { shell::g_resolveOwner = resolve; }

}  // namespace plat
