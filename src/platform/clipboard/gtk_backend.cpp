// The gtk backend: the X11 CLIPBOARD selection through GtkClipboard.
//
// Formats become targets: text the usual text targets, images the image
// targets, files "text/uri-list" and "x-special/gnome-copied-files" (whose
// first line, "copy" or "cut", carries the drop effect), "HTML Format"
// "text/html", and every other registered format a target of its own name.
// X11 has no "add one format" operation: each change offers the whole
// content again, taking over what another program had offered first.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "clipboard_internal.h"
#include "plat/text.h"

namespace plat::clip {

namespace {

enum : guint { kInfoText = 1, kInfoImage = 2, kInfoUris = 3, kInfoGnomeFiles = 4 };
// Registered formats use their own number (0xC000 and up) as the info.

constexpr char kUriListTarget[] = "text/uri-list";
constexpr char kGnomeFilesTarget[] = "x-special/gnome-copied-files";
constexpr char kHtmlTarget[] = "text/html";
constexpr char kFormatTargetPrefix[] = "application/x-velour-format.";

std::string TargetOf(UINT format) {
    if (format == HtmlFormat()) return kHtmlTarget;
    return kFormatTargetPrefix + WideToUtf8(GetClipboardFormatName(format));
}

std::string AtomName(GdkAtom atom) {
    gchar* name = gdk_atom_name(atom);
    std::string s = name ? name : "";
    g_free(name);
    return s;
}

// ---------------------------------------------------------------------------
// Pixels

GdkPixbuf* ToPixbuf(const Image& img) {
    if (img.width <= 0 || img.height <= 0) return nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, img.width, img.height);
    if (!pb) return nullptr;
    guchar* out = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < img.height; ++y) {
        const uint8_t* s = img.bgra.data() + static_cast<size_t>(y) * img.width * 4;
        guchar* d = out + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < img.width; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            auto un = [a](unsigned c) { return static_cast<guchar>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
            d[0] = un(s[2]);
            d[1] = un(s[1]);
            d[2] = un(s[0]);
            d[3] = static_cast<guchar>(a);
        }
    }
    return pb;
}

std::optional<Image> FromPixbuf(GdkPixbuf* pb) {
    if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return std::nullopt;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return std::nullopt;
    if (channels != (alpha ? 4 : 3) || stride < w * channels) return std::nullopt;
    if (static_cast<size_t>(w) * h * 4 > 4 * kMaxDataBytes) return std::nullopt;
    Image img;
    img.width = w;
    img.height = h;
    img.bgra.resize(static_cast<size_t>(w) * h * 4);
    const guchar* in = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < h; ++y) {
        const guchar* s = in + static_cast<size_t>(y) * stride;
        uint8_t* d = img.bgra.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += channels, d += 4) {
            const unsigned a = alpha ? s[3] : 255;
            d[0] = static_cast<uint8_t>((s[2] * a + 127) / 255);
            d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
            d[2] = static_cast<uint8_t>((s[0] * a + 127) / 255);
            d[3] = static_cast<uint8_t>(a);
        }
    }
    return img;
}

// ---------------------------------------------------------------------------
// Files

std::vector<std::string> ToUris(const std::vector<std::wstring>& files) {
    std::vector<std::string> uris;
    for (const std::wstring& f : files) {
        gchar* uri = g_filename_to_uri(WideToUtf8(f).c_str(), nullptr, nullptr);
        if (uri) uris.emplace_back(uri);
        g_free(uri);
    }
    return uris;
}

// A local file's path, or nothing for other addresses.
std::optional<std::wstring> FromUri(const std::string& uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    std::optional<std::wstring> result;
    if (path && path[0] == '/' && (!host || !*host || std::strcmp(host, "localhost") == 0))
        result = Utf8ToWide(path);
    g_free(path);
    g_free(host);
    return result;
}

// Lines of a text block, without their line ends.
std::vector<std::string> Lines(const char* data, size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\0') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(std::move(cur));
            cur.clear();
            if (c == '\0') return lines;
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

// ---------------------------------------------------------------------------

struct Holder {
    std::shared_ptr<const Content> content;
    uint64_t serial;
};

class GtkBackend;
GtkBackend* g_backend = nullptr;

class GtkBackend final : public Backend {
public:
    GtkBackend(GdkDisplay* display) : display_(display) {
        clipboard_ = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    }

    const char* Name() const override { return "gtk"; }

    std::shared_ptr<const Content> Own() override {
        if (!current_) return nullptr;
        // Our flag lags behind until the loss of ownership is processed; the
        // server knows at once. GDK also wraps windows of other clients that
        // took part in transfers, so only a window of our own counts.
        GdkWindow* owner = gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD);
        if (!owner || gdk_window_get_window_type(owner) == GDK_WINDOW_FOREIGN) current_.reset();
        return current_;
    }

    bool Take(std::shared_ptr<const Content> content) override {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        for (const auto& [f, item] : content->items) {
            if (f == CF_UNICODETEXT) {
                gtk_target_list_add_text_targets(list, kInfoText);
            } else if (f == CF_BITMAP) {
                gtk_target_list_add_image_targets(list, kInfoImage, TRUE);
            } else if (f == CF_HDROP) {
                gtk_target_list_add(list, gdk_atom_intern_static_string(kUriListTarget), 0, kInfoUris);
                gtk_target_list_add(list, gdk_atom_intern_static_string(kGnomeFilesTarget), 0, kInfoGnomeFiles);
            } else if (f != DropEffectFormat()) {
                // The drop effect travels inside the file list's target.
                gtk_target_list_add(list, gdk_atom_intern(TargetOf(f).c_str(), FALSE), 0, f);
            }
        }
        gint n = 0;
        GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
        gtk_target_list_unref(list);
        static GtkTargetEntry none = {const_cast<gchar*>("x-velour-empty"), 0, 0};
        auto* holder = new Holder{content, ++serial_};
        const gboolean ok = gtk_clipboard_set_with_data(clipboard_, n ? table : &none, static_cast<guint>(n),
                                                        &GtkBackend::Get, &GtkBackend::Clear, holder);
        gtk_target_table_free(table, n);
        if (!ok) {
            delete holder;
            current_.reset();
            return false;
        }
        // Lets a clipboard manager keep the data after this program ends, as
        // users of other desktops expect.
        if (n) gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
        current_ = std::move(content);
        return true;
    }

    bool ForeignHas(UINT format) override { return Has(Targets(), format); }

    std::optional<Item> ForeignGet(UINT format) override {
        const std::vector<GdkAtom> targets = Targets();
        if (!Has(targets, format)) return std::nullopt;
        Item item;
        if (format == CF_UNICODETEXT) {
            gchar* text = gtk_clipboard_wait_for_text(clipboard_);
            if (!text) return std::nullopt;
            const size_t len = std::strlen(text);
            if (len <= kMaxDataBytes) item.text = Utf8ToWide(std::string_view(text, len));
            g_free(text);
            if (len > kMaxDataBytes) return std::nullopt;
            return item;
        }
        if (format == CF_BITMAP) {
            GdkPixbuf* pb = gtk_clipboard_wait_for_image(clipboard_);
            std::optional<Image> img = FromPixbuf(pb);
            if (pb) g_object_unref(pb);
            if (!img) return std::nullopt;
            item.image = std::move(*img);
            return item;
        }
        if (format == CF_HDROP || format == DropEffectFormat()) {
            std::vector<std::string> lines;
            std::optional<DWORD> effect;
            if (HasTarget(targets, kGnomeFilesTarget)) {
                std::optional<std::vector<uint8_t>> raw = Contents(kGnomeFilesTarget);
                if (!raw) return std::nullopt;
                lines = Lines(reinterpret_cast<const char*>(raw->data()), raw->size());
                if (!lines.empty()) {
                    if (lines[0] == "copy") effect = DROPEFFECT_COPY;
                    else if (lines[0] == "cut") effect = DROPEFFECT_MOVE;
                    lines.erase(lines.begin());
                }
            } else {
                std::optional<std::vector<uint8_t>> raw = Contents(kUriListTarget);
                if (!raw) return std::nullopt;
                lines = Lines(reinterpret_cast<const char*>(raw->data()), raw->size());
            }
            if (format == DropEffectFormat()) {
                if (!effect) return std::nullopt;
                const DWORD e = *effect;
                item.bytes = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                              static_cast<uint8_t>(e >> 24)};
                return item;
            }
            for (const std::string& line : lines) {
                if (line.empty() || line[0] == '#') continue;
                if (std::optional<std::wstring> path = FromUri(line)) item.files.push_back(std::move(*path));
            }
            return item;
        }
        std::optional<std::vector<uint8_t>> raw = Contents(TargetOf(format).c_str());
        if (!raw) return std::nullopt;
        item.bytes = std::move(*raw);
        return item;
    }

    Content ForeignSnapshot() override {
        Content content;
        const std::vector<GdkAtom> targets = Targets();
        std::vector<UINT> formats = {CF_UNICODETEXT, CF_BITMAP, CF_HDROP, DropEffectFormat(), HtmlFormat()};
        const size_t prefix = std::strlen(kFormatTargetPrefix);
        for (GdkAtom a : targets) {
            const std::string name = AtomName(a);
            if (name.compare(0, prefix, kFormatTargetPrefix) != 0) continue;
            // Only names this process knows: outside names never fill the table.
            if (UINT f = FindClipboardFormat(Utf8ToWide(name.substr(prefix)))) formats.push_back(f);
        }
        for (UINT f : formats) {
            if (!Has(targets, f)) continue;
            if (std::optional<Item> item = ForeignGet(f)) content.Put(f, std::move(*item));
        }
        return content;
    }

private:
    static void Get(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
        const Content& c = *static_cast<Holder*>(data)->content;
        switch (info) {
        case kInfoText:
            if (const Item* item = c.Find(CF_UNICODETEXT)) {
                const std::string utf8 = WideToUtf8(item->text);
                gtk_selection_data_set_text(sel, utf8.c_str(), static_cast<gint>(utf8.size()));
            }
            return;
        case kInfoImage:
            if (const Item* item = c.Find(CF_BITMAP)) {
                if (GdkPixbuf* pb = ToPixbuf(item->image)) {
                    gtk_selection_data_set_pixbuf(sel, pb);
                    g_object_unref(pb);
                }
            }
            return;
        case kInfoUris:
        case kInfoGnomeFiles:
            if (const Item* item = c.Find(CF_HDROP)) {
                const std::vector<std::string> uris = ToUris(item->files);
                if (info == kInfoUris) {
                    std::vector<gchar*> list;
                    for (const std::string& u : uris) list.push_back(const_cast<gchar*>(u.c_str()));
                    list.push_back(nullptr);
                    gtk_selection_data_set_uris(sel, list.data());
                    return;
                }
                DWORD effect = DROPEFFECT_COPY;
                if (const Item* e = c.Find(DropEffectFormat()); e && e->bytes.size() == 4) effect = e->bytes[0];
                std::string text = (effect & DROPEFFECT_MOVE) && !(effect & DROPEFFECT_COPY) ? "cut" : "copy";
                for (const std::string& u : uris) text += "\n" + u;
                gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                                       reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
            }
            return;
        default:
            if (const Item* item = c.Find(info))
                gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, item->bytes.data(),
                                       static_cast<gint>(item->bytes.size()));
            return;
        }
    }

    static void Clear(GtkClipboard*, gpointer data) {
        auto* holder = static_cast<Holder*>(data);
        if (g_backend && holder->serial == g_backend->serial_) g_backend->current_.reset();
        delete holder;
    }

    std::vector<GdkAtom> Targets() {
        // Asked every time: GtkClipboard's own cache of the targets is only
        // renewed once the change of owner has been processed.
        std::vector<GdkAtom> targets;
        GtkSelectionData* sel =
            gtk_clipboard_wait_for_contents(clipboard_, gdk_atom_intern_static_string("TARGETS"));
        if (!sel) return targets;
        GdkAtom* atoms = nullptr;
        gint n = 0;
        if (gtk_selection_data_get_targets(sel, &atoms, &n) && atoms) targets.assign(atoms, atoms + n);
        g_free(atoms);
        gtk_selection_data_free(sel);
        return targets;
    }

    static bool HasTarget(const std::vector<GdkAtom>& targets, const char* name) {
        const GdkAtom a = gdk_atom_intern(name, FALSE);
        for (GdkAtom t : targets)
            if (t == a) return true;
        return false;
    }

    bool Has(const std::vector<GdkAtom>& targets, UINT format) {
        auto* atoms = const_cast<GdkAtom*>(targets.data());
        const gint n = static_cast<gint>(targets.size());
        if (format == CF_UNICODETEXT) return gtk_targets_include_text(atoms, n);
        if (format == CF_BITMAP) return gtk_targets_include_image(atoms, n, FALSE);
        if (format == CF_HDROP) return HasTarget(targets, kUriListTarget) || HasTarget(targets, kGnomeFilesTarget);
        if (format == DropEffectFormat()) return HasTarget(targets, kGnomeFilesTarget);
        if (format < kFirstRegisteredClipboardFormat || GetClipboardFormatName(format).empty()) return false;
        return HasTarget(targets, TargetOf(format).c_str());
    }

    std::optional<std::vector<uint8_t>> Contents(const char* target) {
        GtkSelectionData* sel = gtk_clipboard_wait_for_contents(clipboard_, gdk_atom_intern(target, FALSE));
        if (!sel) return std::nullopt;
        std::optional<std::vector<uint8_t>> result;
        const gint len = gtk_selection_data_get_length(sel);
        const guchar* data = gtk_selection_data_get_data(sel);
        if (len >= 0 && static_cast<size_t>(len) <= kMaxDataBytes && (data || len == 0))
            result.emplace(data, data + len);
        gtk_selection_data_free(sel);
        return result;
    }

    GdkDisplay* display_;
    GtkClipboard* clipboard_;
    std::shared_ptr<const Content> current_;
    uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeGtkBackend() {
    gdk_set_allowed_backends("x11");  // the window layer needs X11 too
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    auto backend = std::make_unique<GtkBackend>(display);
    g_backend = backend.get();
    return backend;
}

}  // namespace plat::clip
