// The gtk backend: the X11 CLIPBOARD selection, offered through GtkClipboard
// and read with clip::ConvertSelection, which stops at the size bound while
// the data is still coming.
//
// Formats become targets as gtk_formats.h says. X11 has no "add one format"
// operation: each change offers the whole content again, taking over what
// another program had offered first.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "gtk_formats.h"
#include "plat/text.h"

namespace plat::clip {

namespace {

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
        GtkTargetList* list = ClipboardTargets(*content);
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

    bool ForeignHas(UINT format) override { return Offers(Targets(), format); }

    std::optional<Item> ForeignGet(UINT format) override {
        const GdkAtom target = TargetFor(Targets(), format);
        if (target == GDK_NONE) return std::nullopt;
        std::optional<Received> got = ConvertSelection(GDK_SELECTION_CLIPBOARD, target, GDK_CURRENT_TIME);
        if (!got) return std::nullopt;
        return ItemFromTarget(format, target, got->type, got->bits, got->bytes.data(), got->bytes.size());
    }

    Content ForeignSnapshot() override {
        Content content;
        for (UINT f : OfferedFormats(Targets()))
            if (std::optional<Item> item = ForeignGet(f)) content.Put(f, std::move(*item));
        return content;
    }

private:
    static void Get(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
        FillSelection(*static_cast<Holder*>(data)->content, sel, info);
    }

    static void Clear(GtkClipboard*, gpointer data) {
        auto* holder = static_cast<Holder*>(data);
        if (g_backend && holder->serial == g_backend->serial_) g_backend->current_.reset();
        delete holder;
    }

    std::vector<GdkAtom> Targets() {
        // Asked every time: what another program offers can change at once.
        std::vector<GdkAtom> targets;
        std::optional<Received> got =
            ConvertSelection(GDK_SELECTION_CLIPBOARD, gdk_atom_intern_static_string("TARGETS"), GDK_CURRENT_TIME);
        if (!got || got->bits != 32) return targets;
        for (size_t i = 0; i + 4 <= got->bytes.size(); i += 4) {
            const uint8_t* b = got->bytes.data() + i;
            const unsigned long x = static_cast<unsigned long>(b[0]) | static_cast<unsigned long>(b[1]) << 8 |
                                    static_cast<unsigned long>(b[2]) << 16 | static_cast<unsigned long>(b[3]) << 24;
            targets.push_back(gdk_x11_xatom_to_atom_for_display(display_, x));
        }
        return targets;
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
