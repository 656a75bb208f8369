// Formats as X11 selection targets (see gtk_formats.h).
#include "gtk_formats.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "plat/dnd.h"
#include "plat/text.h"

namespace plat::clip {

namespace {

// HTML uses its fixed target. Every other format becomes the prefix followed by its registered
// name in UTF-8, so two processes that register the same name meet on the same atom. Offers and
// TargetFor check IsRegistered before they call this.
std::string TargetOf(UINT format) {
    if (format == HtmlFormat()) return kHtmlTarget;
    return kFormatTargetPrefix + WideToUtf8(GetClipboardFormatName(format));
}

// FALSE means the atom is created when it does not exist yet.
GdkAtom Atom(const char* name) { return gdk_atom_intern(name, FALSE); }

bool HasTarget(const std::vector<GdkAtom>& targets, const char* name) {
    const GdkAtom a = Atom(name);
    return std::find(targets.begin(), targets.end(), a) != targets.end();
}

// ---------------------------------------------------------------------------
// Pixels

GdkPixbuf* ToPixbuf(const Image& img) {
    // Pixbufs store straight (not premultiplied) RGBA, so each colour is divided back by alpha,
    // rounded and clamped, with B and R swapped. For example a=128 and c=64 give (16320+64)/128 =
    // 128. A fully transparent pixel becomes black. The source stride is width*4, but the pixbuf's
    // own rowstride may be larger.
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

// Accepts only 8-bit RGB with 3 or 4 channels and turns it into premultiplied BGRA. For example
// s=200 and a=128 give (25600+127)/255 = 100. Without alpha a is 255, so (c*255+127)/255 leaves
// every colour unchanged.
std::optional<Image> FromPixbuf(GdkPixbuf* pb) {
    if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return std::nullopt;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return std::nullopt;
    // The channel count must match the alpha flag and each row must hold w pixels, so the reads
    // below stay inside their row.
    if (channels != (alpha ? 4 : 3) || stride < w * channels) return std::nullopt;
    // The side limit alone still allows about a billion pixels. This also caps the result at 4 *
    // kMaxDataBytes bytes, which is at most 64 << 20 pixels.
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

// Decodes an image another program sent. A PNG's sides are read from its
// header first, so that a huge picture is refused before any pixel memory
// is taken; other formats are refused as soon as the decoder knows their
// size.
std::optional<Image> DecodeImage(const uint8_t* data, size_t size) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // In a PNG, the 8-byte signature is followed by the IHDR chunk's length and type, so width and
    // height sit big-endian at offsets 16 and 20. That is why at least 24 bytes are required.
    // Short or non-PNG data skips this check and relies only on size-prepared.
    if (size >= 24 && std::memcmp(data, kPng, 8) == 0) {
        auto be = [&](size_t i) {
            return static_cast<uint32_t>(data[i]) << 24 | static_cast<uint32_t>(data[i + 1]) << 16 |
                   static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3];
        };
        const uint32_t w = be(16), h = be(20);
        if (w == 0 || h == 0 || w > static_cast<uint32_t>(kMaxImageSide) || h > static_cast<uint32_t>(kMaxImageSide))
            return std::nullopt;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    struct Guard {
        bool tooLarge = false;
    } guard;
    // size-prepared fires once the decoder knows the sides and before it allocates pixels. An
    // oversize image is shrunk to 1x1 and marked, so its result is thrown away. guard lives on the
    // stack, but the signal can only fire inside write and close, which run before the unref.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer g) {
                         if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
                             static_cast<Guard*>(g)->tooLarge = true;
                             gdk_pixbuf_loader_set_size(l, 1, 1);  // keeps what decoding still takes small
                         }
                     }), &guard);
    std::optional<Image> img;
    // The image is kept only when both write and close succeed and nothing was flagged. The loader
    // owns the pixbuf it returns, so FromPixbuf copies the pixels before the unref.
    const bool written = gdk_pixbuf_loader_write(loader, data, size, nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed && !guard.tooLarge) img = FromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
    return img;
}

// ---------------------------------------------------------------------------
// Files

std::vector<std::string> ToUris(const std::vector<std::wstring>& files) {
    // Paths that g_filename_to_uri rejects, such as relative ones, are left out without notice, so
    // the list can be shorter than files.
    std::vector<std::string> uris;
    for (const std::wstring& f : files) {
        gchar* uri = g_filename_to_uri(WideToUtf8(f).c_str(), nullptr, nullptr);
        if (uri) uris.emplace_back(uri);
        g_free(uri);
    }
    return uris;
}

// Lines of a text block, without their line ends.
std::vector<std::string> Lines(const char* data, size_t size) {
    // Splits at '\n' and drops one '\r' before it, so CRLF text works, and stops at the first NUL.
    // Empty lines in the middle are kept. "a\n\nb" gives {"a","","b"}, while "a\n\0" gives
    // {"a",""}. A last line without a line end is kept only when it is not empty.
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

// Text targets, the ones that say their encoding first.
constexpr const char* kTextTargets[] = {"text/plain;charset=utf-8", "UTF8_STRING", "STRING", "text/plain",
                                        "COMPOUND_TEXT", "TEXT"};

// ---------------------------------------------------------------------------
// Receiving

// How long a transfer may wait for the owner's next step.
constexpr auto kTransferTimeout = std::chrono::seconds(15);

// The state of one ConvertSelection call, shared with Filter through the pointer given to
// gdk_window_add_filter. done ends the wait, ok says whether got may be used, and incremental is
// set once the owner has announced INCR.
struct Transfer {
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Atom property = 0;
    ::Atom incr = 0;
    bool done = false;
    bool ok = false;
    bool incremental = false;
    Received got;
    std::chrono::steady_clock::time_point deadline;

    // Reads (and deletes, so the owner goes on) what the owner wrote.
    void Read() {
        // The deadline is pushed back on every step, so only an owner that stalls for
        // kTransferTimeout times out, not a long transfer that keeps moving.
        deadline = std::chrono::steady_clock::now() + kTransferTimeout;
        ::Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The size first, so that nothing too large is ever read.
        if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) != Success) {
            done = true;
            return;
        }
        if (data) XFree(data);
        data = nullptr;
        // INCR means the owner sends the data in parts. Its property holds one 32-bit lower bound
        // of the size. Deleting it (True) tells the owner to start. If that read fails, size stays
        // -1 and the transfer ends without ok.
        if (!incremental && type == incr) {
            long size = -1;
            if (XGetWindowProperty(display, window, property, 0, 1, True, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && format == 32)
                size = *reinterpret_cast<long*>(data);
            if (data) XFree(data);
            // The announced size is a lower bound: checked now and as parts come.
            if (size < 0 || static_cast<unsigned long>(size) > kMaxDataBytes) done = true;
            else incremental = true;
            return;
        }
        // The bound is checked for this part alone and for the total so far. An incremental
        // transfer that already holds 60 MiB and is offered 5 MiB more ends without ok.
        if (after > kMaxDataBytes || got.bytes.size() + after > kMaxDataBytes) {
            done = true;
            return;
        }
        // The length is counted in 32-bit units, so it is rounded up: 10 bytes ask for 3 units.
        // Deleting the property tells an INCR owner to write the next part.
        if (XGetWindowProperty(display, window, property, 0, static_cast<long>((after + 3) / 4), True,
                               AnyPropertyType, &type, &format, &items, &after, &data) != Success) {
            done = true;
            return;
        }
        if (format == 8 || format == 16 || format == 32) {
            for (unsigned long i = 0; i < items; ++i) {
                if (format == 8) {
                    got.bytes.push_back(data[i]);
                    continue;
                }
                // Items of 16 and 32 bits come as shorts and longs.
                const unsigned long v = format == 32 ? reinterpret_cast<const unsigned long*>(data)[i]
                                                     : reinterpret_cast<const unsigned short*>(data)[i];
                for (int b = 0; b < format / 8; ++b) got.bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
            }
        }
        if (data) XFree(data);
        // A type of None means the property was missing, and got keeps any earlier type and bits.
        if (type != None) {
            got.type = gdk_x11_xatom_to_atom_for_display(gdk_display_get_default(), type);
            got.bits = format;
        }
        // A single transfer ends after one read and succeeds only if the property existed. An INCR
        // transfer ends at its zero-length part and counts as a success.
        if (!incremental || items == 0) {
            done = true;
            ok = type != None || incremental;
        }
    }

    static GdkFilterReturn Filter(GdkXEvent* xev, GdkEvent*, gpointer self) {
        auto* t = static_cast<Transfer*>(self);
        auto* x = static_cast<XEvent*>(xev);
        // Only the first SelectionNotify for this window counts. Property None means the owner
        // refused, which sets done and leaves ok false.
        if (x->type == SelectionNotify && x->xselection.requestor == t->window && !t->incremental && !t->done) {
            if (x->xselection.property == None) t->done = true;  // refused
            else t->Read();
            return GDK_FILTER_REMOVE;
        }
        // Events for this property are removed so GDK does not handle them too. During INCR, only
        // PropertyNewValue drives a read. The PropertyDelete events caused by this code's own
        // deletes are swallowed.
        if (x->type == PropertyNotify && x->xproperty.window == t->window && x->xproperty.atom == t->property) {
            if (t->incremental && !t->done && x->xproperty.state == PropertyNewValue) t->Read();
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }
};

}  // namespace

// Requests selection as target and blocks, running the default main context, until the transfer
// ends or stalls for kTransferTimeout. Other sources of that context can run during the wait. A
// fresh, hidden, input-only window serves as the requestor. It watches property changes so that
// INCR parts arrive as PropertyNotify events.
std::optional<Received> ConvertSelection(GdkAtom selection, GdkAtom target, guint32 time) {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return std::nullopt;
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TEMP;
    attr.x = attr.y = -100;
    attr.width = attr.height = 1;
    attr.event_mask = GDK_PROPERTY_CHANGE_MASK;
    GdkWindow* window = gdk_window_new(nullptr, &attr, GDK_WA_X | GDK_WA_Y);
    if (!window) return std::nullopt;
    Transfer t;
    t.display = GDK_DISPLAY_XDISPLAY(gd);
    t.window = GDK_WINDOW_XID(window);
    t.property = gdk_x11_get_xatom_by_name_for_display(gd, "VELOUR_SELECTION");
    t.incr = gdk_x11_get_xatom_by_name_for_display(gd, "INCR");
    t.deadline = std::chrono::steady_clock::now() + kTransferTimeout;
    gdk_window_add_filter(window, &Transfer::Filter, &t);
    XConvertSelection(t.display, gdk_x11_atom_to_xatom_for_display(gd, selection),
                      gdk_x11_atom_to_xatom_for_display(gd, target), t.property, t.window,
                      time == GDK_CURRENT_TIME ? CurrentTime : time);
    // The loop below only waits for events, so the request has to reach the server first.
    XFlush(t.display);
    while (!t.done && std::chrono::steady_clock::now() < t.deadline) {
        // The 50 ms timeout wakes the blocking iteration even when no event comes, so the deadline
        // is still checked. If it has not fired, it is destroyed so such timers do not pile up.
        const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        if (GSource* s = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(s);
    }
    // The filter holds a pointer to the stack object t, so it is removed before t goes out of
    // scope.
    gdk_window_remove_filter(window, &Transfer::Filter, &t);
    // Gone with its window: an owner still sending in parts stops.
    gdk_window_destroy(window);
    if (!t.ok) return std::nullopt;
    return std::move(t.got);
}

// Copies GDK's string and frees it; a null name gives an empty string.
std::string AtomName(GdkAtom atom) {
    gchar* name = gdk_atom_name(atom);
    std::string s = name ? name : "";
    g_free(name);
    return s;
}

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

// Each target's info says what FillSelection should produce. Text and images expand to GTK's text
// and writable image targets, and a file list to two targets. Every other format uses its own
// number as the info, which the default case of FillSelection looks up directly. The caller owns
// the returned list.
GtkTargetList* ClipboardTargets(const Content& content) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (const auto& [f, item] : content.items) {
        if (f == CF_UNICODETEXT) {
            gtk_target_list_add_text_targets(list, kInfoText);
        } else if (f == CF_BITMAP) {
            gtk_target_list_add_image_targets(list, kInfoImage, TRUE);
        } else if (f == CF_HDROP) {
            gtk_target_list_add(list, Atom(kUriListTarget), 0, kInfoUris);
            gtk_target_list_add(list, Atom(kGnomeFilesTarget), 0, kInfoGnomeFiles);
        } else if (f != DropEffectFormat()) {
            // The drop effect travels inside the file list's target.
            gtk_target_list_add(list, Atom(TargetOf(f).c_str()), 0, f);
        }
    }
    return list;
}

GtkTargetList* DragTargets(const Content& content) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (const auto& [f, item] : content.items) {
        // Same info numbers as ClipboardTargets, but the names come from DragTargetsOf, and a file
        // list is served only as kInfoUris.
        const guint info = f == CF_UNICODETEXT ? kInfoText : f == CF_BITMAP ? kInfoImage : f == CF_HDROP ? kInfoUris : f;
        for (const std::string& name : DragTargetsOf(f)) gtk_target_list_add(list, Atom(name.c_str()), 0, info);
    }
    return list;
}

// Answers one request for content this process offered. A missing item leaves sel unset. Text is
// handed over as UTF-8 and GTK converts it to the requested text target.
void FillSelection(const Content& c, GtkSelectionData* sel, guint info) {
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
            // The GNOME file list is a verb line followed by one URI per line. Only the first byte
            // of the 4-byte effect is read. Only a move without copy gives "cut", so COPY|MOVE
            // gives "copy".
            DWORD effect = DROPEFFECT_COPY;
            if (const Item* e = c.Find(DropEffectFormat()); e && e->bytes.size() == 4) effect = e->bytes[0];
            std::string text = (effect & DROPEFFECT_MOVE) && !(effect & DROPEFFECT_COPY) ? "cut" : "copy";
            for (const std::string& u : uris) text += "\n" + u;
            gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                                   reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
        }
        return;
    // Registered formats are sent as their raw bytes, 8 bits per item.
    default:
        if (const Item* item = c.Find(info))
            gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, item->bytes.data(),
                                   static_cast<gint>(item->bytes.size()));
        return;
    }
}

bool Offers(const std::vector<GdkAtom>& targets, UINT format) {
    // Canonicalising first lets CF_TEXT and CF_DIB be asked about through their Unicode and bitmap
    // forms.
    format = Canonical(format);
    if (format == CF_UNICODETEXT || format == CF_BITMAP) return TargetFor(targets, format) != GDK_NONE;
    if (format == CF_HDROP) return HasTarget(targets, kUriListTarget) || HasTarget(targets, kGnomeFilesTarget);
    // The drop effect exists only as the first line of the GNOME file list, so only that target
    // can carry it.
    if (format == DropEffectFormat()) return HasTarget(targets, kGnomeFilesTarget);
    if (!IsRegistered(format)) return false;
    return HasTarget(targets, TargetOf(format).c_str());
}

// Reports the fixed formats first, in a fixed order, then registered formats in target order,
// without duplicates. HTML and the drop effect are skipped in the second pass because the first
// pass already decided them.
std::vector<UINT> OfferedFormats(const std::vector<GdkAtom>& targets) {
    std::vector<UINT> formats;
    for (UINT f : {CF_UNICODETEXT, CF_BITMAP, CF_HDROP, DropEffectFormat(), HtmlFormat()})
        if (Offers(targets, f)) formats.push_back(f);
    const size_t prefix = std::strlen(kFormatTargetPrefix);
    for (GdkAtom a : targets) {
        const std::string name = AtomName(a);
        if (name.compare(0, prefix, kFormatTargetPrefix) != 0) continue;
        // Only names this process knows: outside names never fill the table.
        const UINT f = FindClipboardFormat(Utf8ToWide(name.substr(prefix)));
        if (f && f != HtmlFormat() && f != DropEffectFormat() &&
            std::find(formats.begin(), formats.end(), f) == formats.end())
            formats.push_back(f);
    }
    return formats;
}

// Picks the preferred target for a format. Text follows the order of kTextTargets. Images prefer
// PNG, then any image target. Files prefer the GNOME list, which also carries the effect, over the
// plain URI list.
GdkAtom TargetFor(const std::vector<GdkAtom>& targets, UINT format) {
    format = Canonical(format);
    if (format == CF_UNICODETEXT) {
        for (const char* t : kTextTargets)
            if (HasTarget(targets, t)) return Atom(t);
        return GDK_NONE;
    }
    if (format == CF_BITMAP) {
        if (HasTarget(targets, "image/png")) return Atom("image/png");
        for (GdkAtom t : targets)
            if (gtk_targets_include_image(&t, 1, FALSE)) return t;
        return GDK_NONE;
    }
    if (format == CF_HDROP || format == DropEffectFormat()) {
        if (HasTarget(targets, kGnomeFilesTarget)) return Atom(kGnomeFilesTarget);
        if (format == CF_HDROP && HasTarget(targets, kUriListTarget)) return Atom(kUriListTarget);
        return GDK_NONE;
    }
    if (!IsRegistered(format)) return GDK_NONE;
    const std::string name = TargetOf(format);
    return HasTarget(targets, name.c_str()) ? Atom(name.c_str()) : GDK_NONE;
}

std::optional<Item> ItemFromTarget(UINT format, GdkAtom target, GdkAtom type, int bits, const uint8_t* data,
                                   size_t size) {
    format = Canonical(format);
    // Data is refused when it is over the bound, or when size is nonzero and there is no pointer.
    if (size > kMaxDataBytes || (size && !data)) return std::nullopt;
    Item item;
    if (format == CF_UNICODETEXT) {
        if (bits != 8) return std::nullopt;
        const std::string name = AtomName(target);
        // The prefix test also matches "text/plain;charset=utf-8". Decoding stops at the first
        // NUL.
        if (type == Atom("UTF8_STRING") || name.compare(0, 10, "text/plain") == 0) {
            // Plain text without a charset is taken as UTF-8, the desktop's.
            item.text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size), /*stopAtNul=*/true);
            return item;
        }
        gchar** list = nullptr;
        const gint n = gdk_text_property_to_utf8_list_for_display(gdk_display_get_default(), type, bits, data,
                                                                  static_cast<gint>(size), &list);
        // Only the first string of the converted list is kept. The list is freed before the
        // failure check so it is not leaked.
        if (n > 0 && list && list[0]) item.text = Utf8ToWide(list[0]);
        g_strfreev(list);
        if (n <= 0) return std::nullopt;
        return item;
    }
    if (format == CF_BITMAP) {
        std::optional<Image> img = DecodeImage(data, size);
        if (!img) return std::nullopt;
        item.image = std::move(*img);
        return item;
    }
    if (format == CF_HDROP || format == DropEffectFormat()) {
        if (bits != 8) return std::nullopt;
        std::vector<std::string> lines = Lines(reinterpret_cast<const char*>(data), size);
        std::optional<DWORD> effect;
        // An unknown verb is still removed as the first line, but leaves effect unset, so a drop
        // effect request then fails. A plain URI list never has a verb line.
        if (target == Atom(kGnomeFilesTarget) && !lines.empty()) {
            if (lines[0] == "copy") effect = DROPEFFECT_COPY;
            else if (lines[0] == "cut") effect = DROPEFFECT_MOVE;
            lines.erase(lines.begin());
        }
        if (format == DropEffectFormat()) {
            if (!effect) return std::nullopt;
            const DWORD e = *effect;
            // Stored little-endian in 4 bytes, the layout FillSelection reads back from bytes[0].
            item.bytes = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                          static_cast<uint8_t>(e >> 24)};
            return item;
        }
        for (const std::string& line : lines) {
            // '#' lines are comments in a URI list. Non-local URIs are dropped, so the item may
            // hold no files at all.
            if (line.empty() || line[0] == '#') continue;
            if (std::optional<std::wstring> path = FromUri(line)) item.files.push_back(std::move(*path));
        }
        return item;
    }
    if (!IsRegistered(format)) return std::nullopt;
    // Registered data is copied unchanged. Empty data gives an item with no bytes, which still
    // counts as a success.
    if (size) item.bytes.assign(data, data + size);
    return item;
}

}  // namespace plat::clip
