// Fonts from LOGFONT records, mapped to Pango font descriptions.
#include <atomic>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"
#include "plat/text.h"

namespace plat {

FontImpl::~FontImpl() {
    if (desc) pango_font_description_free(desc);
}

PangoContext* TextContext() {
    // One Pango context per thread, created on first use, with grayscale antialiasing, slight
    // hinting and a fixed 96 dpi resolution, which the point-to-pixel conversion below also
    // assumes.
    thread_local PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        pango_cairo_context_set_resolution(c, 96);
        return c;
    }();
    return ctx;
}

namespace {

std::wstring FaceOf(const LOGFONTW& lf) {
    size_t n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    return std::wstring(lf.lfFaceName, n);
}

void SetFace(LOGFONTW& lf, const std::wstring& face) {
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    // At most LF_FACESIZE - 1 characters are copied after zeroing, so the name always ends with a
    // zero.
    size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, lf.lfFaceName);
}

constexpr int32_t kDefaultPixels = 12;
constexpr int32_t kMaxPixels = 32767;

PangoFontDescription* Describe(const LOGFONTW& lf) {
    PangoFontDescription* d = pango_font_description_new();
    std::wstring face = FaceOf(lf);
    pango_font_description_set_family(d, face.empty() ? "Sans" : WideToUtf8(face).c_str());
    // FW_DONTCARE maps to normal. Other weights are clamped to 100..1000 and passed on as Pango
    // weights, which use the same numeric scale.
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Heights far beyond any screen are cut, so that the size in Pango units
    // still fits an int.
    const int32_t height = std::clamp<int32_t>(lf.lfHeight, -kMaxPixels, kMaxPixels);
    double pixels = kDefaultPixels;
    // A negative height is the em size itself, so -16 means 16 pixels. Zero keeps the 12-pixel
    // default.
    if (height < 0) {
        pixels = -static_cast<double>(height);
    } else if (height > 0) {
        // A cell height: scale the em so that ascent plus descent fit it.
        pango_font_description_set_absolute_size(d, static_cast<double>(height) * PANGO_SCALE);
        PangoFontMetrics* m = pango_context_get_metrics(TextContext(), d, nullptr);
        int cell = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
        pango_font_metrics_unref(m);
        // Example: height 20, with Pango metrics at that size giving ascent plus descent of 24
        // pixels, yields an em of 20 * 20 / 24, about 16.7 pixels. If the metrics report no
        // height, the value itself is used as the em.
        pixels = cell > 0 ? height * (static_cast<double>(height) * PANGO_SCALE / cell) : height;
    }
    // The final size is clamped to 1..kMaxPixels pixels and given in Pango units.
    pango_font_description_set_absolute_size(d, std::clamp(pixels, 1.0, static_cast<double>(kMaxPixels)) * PANGO_SCALE);
    return d;
}

}  // namespace

FontImpl* NewFont(const LOGFONTW& lf) {
    auto* f = new FontImpl;
    f->lf = lf;
    // The name always ends within the field.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->desc = Describe(f->lf);
    // One shared atomic counter gives every font a distinct serial starting at 1, also across
    // threads.
    static std::atomic<uint64_t> serials{0};
    f->serial = ++serials;
    return f;
}

GdiObject* StockFont() {
    static FontImpl* stock = [] {
        // Built once from the desktop font. The stock flag keeps DeleteObject and Unselect from
        // freeing it.
        FontImpl* f = NewFont(GetIconTitleLogFont());
        f->stock = true;
        return f;
    }();
    return stock;
}

std::vector<std::wstring> GetFontFamilies() {
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
    std::vector<std::wstring> out;
    out.reserve(n);
    // Names are converted before the Pango array is freed, then sorted so callers get a stable
    // order.
    for (int i = 0; i < n; ++i) out.push_back(Utf8ToWide(pango_font_family_get_name(families[i])));
    g_free(families);
    std::sort(out.begin(), out.end());
    return out;
}

bool IsFontFamilyAvailable(const std::wstring& family) {
    if (family.empty()) return false;
    std::string want = WideToUtf8(family);
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), want.c_str()) == 0;
    g_free(families);
    return found;
}

namespace {

// "gtk-font-name" of a GTK settings file, or empty.
std::string FontNameOfSettingsFile(const std::string& path) {
    GKeyFile* file = g_key_file_new();
    std::string name;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
        if (gchar* value = g_key_file_get_string(file, "Settings", "gtk-font-name", nullptr)) {
            name = value;
            g_free(value);
        }
    g_key_file_free(file);
    return name;
}

// The desktop's font as GTK's settings give it, read the way they are:
// the desktop's XSETTINGS first, then the user's settings file, then the
// system's, else GTK's own default. GTK's settings object is not used: making
// it loads the whole GTK theme, which nothing drawn here needs.
std::string DesktopFontName() {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    std::string name;
    if (gdk_screen_get_setting(gdk_screen_get_default(), "gtk-font-name", &value) && g_value_get_string(&value))
        name = g_value_get_string(&value);
    g_value_unset(&value);
    if (!name.empty()) return name;
    // Candidate files in order: the user's config, each system config directory, then /etc. The
    // first non-empty value wins, and "Sans 10" is the last resort.
    std::vector<std::string> files = {std::string(g_get_user_config_dir()) + "/gtk-3.0/settings.ini"};
    for (const gchar* const* dir = g_get_system_config_dirs(); dir && *dir; ++dir)
        files.push_back(std::string(*dir) + "/gtk-3.0/settings.ini");
    files.push_back("/etc/gtk-3.0/settings.ini");
    for (const std::string& file : files)
        if (name = FontNameOfSettingsFile(file); !name.empty()) return name;
    return "Sans 10";
}

}  // namespace

LOGFONTW GetIconTitleLogFont() {
    LOGFONTW lf;
    // Without a display, these defaults stand: Sans at 12 pixels.
    lf.lfHeight = -kDefaultPixels;
    lf.lfWeight = FW_NORMAL;
    std::wstring face = L"Sans";
    if (gdk_display_get_default()) {
        PangoFontDescription* d = pango_font_description_from_string(DesktopFontName().c_str());
        if (const char* fam = pango_font_description_get_family(d)) face = Utf8ToWide(fam);
        int size = pango_font_description_get_size(d);
        if (size > 0) {
            // Example: "Sans 10" gives 10 points, 10240 Pango units, and 10 * 96 / 72, about 13.3,
            // rounds to an lfHeight of -13 pixels. Absolute sizes are already pixels.
            double px = pango_font_description_get_size_is_absolute(d)
                            ? size / static_cast<double>(PANGO_SCALE)
                            : size / static_cast<double>(PANGO_SCALE) * 96.0 / 72.0;
            lf.lfHeight = -static_cast<LONG>(std::lround(px));
        }
        pango_font_description_free(d);
    }
    SetFace(lf, face);
    return lf;
}

int32_t GetFontRecord(GdiObject* object, int32_t size, void* out) {
    FontImpl* f = AsFont(object);
    if (!f) return 0;
    // With no buffer, the required size is returned. A buffer smaller than LOGFONTW gets 0, as
    // with bitmaps in GetObject.
    if (!out) return static_cast<int32_t>(sizeof(LOGFONTW));
    if (size < static_cast<int32_t>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &f->lf, sizeof(LOGFONTW));
    return static_cast<int32_t>(sizeof(LOGFONTW));
}

}  // namespace plat

// A null record gives a null handle. NewFont keeps its own copy of the record.
HFONT CreateFontIndirectW(const LOGFONTW* lf) { return lf ? plat::NewFont(*lf) : nullptr; }
