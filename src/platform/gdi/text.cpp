// DrawText and text measuring on Pango layouts.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <cwctype>

#include "gdi/gdi_internal.h"
#include "plat/text.h"
#include "plat/text_layouts.h"

namespace plat {
namespace {

void AppendUtf8(std::string& out, wchar_t c) { out += WideToUtf8(std::wstring_view(&c, 1)); }

// A layout of the text in the DC's font. With prefixes, "&x" loses its "&"
// and x is underlined; "&&" becomes "&".
PangoLayout* MakeLayout(HDC hdc, std::wstring_view text, bool prefixes) {
    PangoLayout* layout = pango_layout_new(TextContext());
    FontImpl* font = AsFont(hdc->font);
    if (!font) font = AsFont(StockFont());
    pango_layout_set_font_description(layout, font->desc);
    // Only a list with something in it: an empty one still costs the layout
    // an attribute pass.
    PangoAttrList* attrs = nullptr;
    auto insert = [&attrs](PangoAttribute* a) {
        if (!attrs) attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, a);
    };
    std::string utf8;
    if (!prefixes) {
        utf8 = WideToUtf8(text);
    } else {
        utf8.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            wchar_t c = text[i];
            if (c == L'&' && i + 1 < text.size()) {
                c = text[++i];
                if (c != L'&') {
                    size_t start = utf8.size();
                    AppendUtf8(utf8, c);
                    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
                    a->start_index = static_cast<guint>(start);
                    a->end_index = static_cast<guint>(utf8.size());
                    insert(a);
                    continue;
                }
            }
            AppendUtf8(utf8, c);
        }
    }
    if (font->lf.lfUnderline) insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->lf.lfStrikeOut) insert(pango_attr_strikethrough_new(TRUE));
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    if (attrs) {
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

std::wstring_view TextView(const wchar_t* text, int32_t count) {
    if (!text) return {};
    return count < 0 ? std::wstring_view(text) : std::wstring_view(text, static_cast<size_t>(count));
}

}  // namespace
}  // namespace plat

using namespace plat;

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    if (!Live(hdc)) return CLR_INVALID;
    COLORREF old = hdc->textColor;
    hdc->textColor = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc) { return Live(hdc) ? hdc->textColor : CLR_INVALID; }

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    if (!Live(hdc)) return CLR_INVALID;
    COLORREF old = hdc->bkColor;
    hdc->bkColor = color & 0xFFFFFF;
    return old;
}

int32_t SetBkMode(HDC hdc, int32_t mode) {
    if (!Live(hdc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int32_t old = hdc->bkMode;
    hdc->bkMode = mode;
    return old;
}

int32_t GetBkMode(HDC hdc) { return Live(hdc) ? hdc->bkMode : 0; }

namespace plat {
namespace {

// A layout of the text configured for DrawText's format within a rect of
// the given size, and where its origin goes relative to the rect.
struct PlacedText {
    PangoLayout* layout = nullptr;
    int32_t dx = 0, dy = 0, textH = 0;
    PangoRectangle ink{};  // from the layout's origin
    ~PlacedText() {
        if (layout) g_object_unref(layout);
    }
};

// Where a word that begins a path ("/var/cache", "~/Downloads") starts:
// at the text's start or after a space, an opening bracket or a quote.
bool PathStart(std::wstring_view text, size_t i) {
    const bool slash = text[i] == L'/' || (text[i] == L'~' && i + 1 < text.size() && text[i + 1] == L'/');
    if (!slash) return false;
    if (i == 0) return true;
    const wchar_t before = text[i - 1];
    return std::iswspace(static_cast<wint_t>(before)) || (before != 0 && std::wcschr(L"([{<\"'\u201C\u2018", before));
}

// The text to wrap with its paths kept whole: a line that began inside one
// would read as a relative path. A path that fits on a line is wrapped
// before it, never inside (a word joiner stands at each place the line
// could break); a longer one still breaks, but never right after its first
// slash. The line-breaking rules allow no break before a slash, even after
// a space: a zero-width space there gives the one before the path. Empty
// when the text has no path.
std::wstring KeepPathsWhole(HDC hdc, std::wstring_view text, int32_t width, bool prefixes) {
    constexpr wchar_t kJoiner = 0x2060, kBreak = 0x200B;
    std::wstring out;
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!PathStart(text, i)) continue;
        size_t end = i;
        while (end < text.size() && !std::iswspace(static_cast<wint_t>(text[end]))) ++end;
        const std::wstring_view path = text.substr(i, end - i);
        if (path.size() < 2) continue;
        const std::string utf8 = WideToUtf8(path);
        std::vector<PangoLogAttr> attrs(path.size() + 1);
        pango_get_log_attrs(utf8.c_str(), static_cast<int>(utf8.size()), -1, pango_language_get_default(),
                            attrs.data(), static_cast<int>(attrs.size()));
        PangoLayout* alone = MakeLayout(hdc, path, prefixes);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(alone, nullptr, &logical);
        g_object_unref(alone);
        const bool fits = logical.width <= width;
        const size_t first = path[0] == L'~' ? 2 : 1;
        out.append(text.substr(copied, i - copied));
        if (path[0] == L'/' && i > 0 && std::iswspace(static_cast<wint_t>(text[i - 1]))) out += kBreak;
        for (size_t k = 0; k < path.size(); ++k) {
            const size_t next = k + 1;
            out += path[k];
            if (next < path.size() && attrs[next].is_line_break && (fits || next == first)) out += kJoiner;
        }
        copied = i = end;
    }
    if (copied == 0) return {};
    out.append(text.substr(copied));
    return out;
}

// Lays the text out; with calcSize, measures it for DT_CALCRECT instead of
// placing it.
void Place(HDC hdc, std::wstring_view view, int32_t rectW, int32_t rectH, UINT format, PlacedText& out,
           SIZE* calcSize) {
    const bool wraps = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    const std::wstring kept = wraps ? KeepPathsWhole(hdc, view, rectW, !(format & DT_NOPREFIX)) : std::wstring();
    if (!kept.empty()) view = kept;
    PangoLayout* layout = out.layout = MakeLayout(hdc, view, !(format & DT_NOPREFIX));
    const bool single = format & DT_SINGLELINE;
    const bool calc = calcSize != nullptr;
    bool widthSet = false;
    if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if ((format & DT_WORDBREAK) && !single) {
        pango_layout_set_width(layout, std::max(0, rectW) * PANGO_SCALE);
        pango_layout_set_wrap(layout, (format & DT_EDITCONTROL) ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
        widthSet = true;
    }
    if ((format & DT_END_ELLIPSIS) && !calc) {
        pango_layout_set_width(layout, std::max(0, rectW) * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // Wrapped text keeps the lines that fit and ends the last with "...".
        if (widthSet) pango_layout_set_height(layout, std::max(1, rectH) * PANGO_SCALE);
        widthSet = true;
    }
    const PangoAlignment align = (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                 : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                       : PANGO_ALIGN_LEFT;
    PangoRectangle logical;
    if (calc) {
        // The width of the widest line, whatever the alignment.
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        *calcSize = SIZE{logical.width, logical.height};
        return;
    }
    pango_layout_set_alignment(layout, align);
    pango_layout_get_pixel_extents(layout, &out.ink, &logical);
    const int32_t textW = logical.x + logical.width;
    out.textH = logical.height;
    if (!widthSet) {
        // Pango aligns lines to the widest one; place that within the rect.
        if (align == PANGO_ALIGN_CENTER) out.dx = (rectW - textW) / 2;
        else if (align == PANGO_ALIGN_RIGHT) out.dx = rectW - textW;
    }
    if (single) {
        if (format & DT_VCENTER) out.dy = (rectH - out.textH) / 2;
        else if (format & DT_BOTTOM) out.dy = rectH - out.textH;
    }
}

// Layouts of texts drawn lately, placed: a repaint draws the same labels
// again, and shaping is most of what drawing a short text costs. One per
// thread, as the Pango context is; emptied when full.
class LayoutCache {
public:
    // Fills `out` from the cache, laying the text out on a miss.
    void Place(HDC hdc, std::wstring_view text, int32_t rectW, int32_t rectH, UINT format, PlacedText& out) {
        FontImpl* font = AsFont(hdc->font);
        if (!font) font = AsFont(StockFont());
        const Probe probe{text, font->serial, Flags(font->lf, format), rectW, rectH};
        auto it = entries_.find(probe);
        if (it == entries_.end()) {
            PlacedText placed;
            plat::Place(hdc, text, rectW, rectH, format, placed, nullptr);
            if (entries_.size() >= kMaxEntries) entries_.clear();
            Entry entry{g_object_ref(placed.layout), placed.dx, placed.dy, placed.textH, placed.ink};
            it = entries_.emplace(Key(probe), entry).first;
        }
        out.layout = static_cast<PangoLayout*>(g_object_ref(it->second.layout));
        out.dx = it->second.dx;
        out.dy = it->second.dy;
        out.textH = it->second.textH;
        out.ink = it->second.ink;
    }

private:
    static constexpr size_t kMaxEntries = 1024;
    // What else the layout depends on: the format and the font's underline
    // and strike-out.
    static uint64_t Flags(const LOGFONTW& lf, UINT format) {
        return uint64_t{format} | uint64_t{lf.lfUnderline != 0} << 32 | uint64_t{lf.lfStrikeOut != 0} << 33;
    }
    // Fonts are told apart by their serial: comparing descriptions costs
    // more than the rest of a draw from the cache. A font made again gets
    // new entries.
    struct Probe {
        std::wstring_view text;
        uint64_t font;
        uint64_t flags;
        int32_t w, h;
    };
    struct Key {
        std::wstring text;
        uint64_t font;
        uint64_t flags;
        int32_t w, h;
        explicit Key(const Probe& p) : text(p.text), font(p.font), flags(p.flags), w(p.w), h(p.h) {}
        Probe View() const { return Probe{text, font, flags, w, h}; }
    };
    struct Entry {
        gpointer layout;
        int32_t dx, dy, textH;
        PangoRectangle ink;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(const Probe& p) const {
            size_t h = std::hash<std::wstring_view>()(p.text);
            for (uint64_t v : {p.font, p.flags, uint64_t(uint32_t(p.w)) << 32 | uint32_t(p.h)})
                h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
        size_t operator()(const Key& k) const { return (*this)(k.View()); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const Probe& a, const Probe& b) const {
            return a.font == b.font && a.flags == b.flags && a.w == b.w && a.h == b.h && a.text == b.text;
        }
        bool operator()(const Key& a, const Key& b) const { return (*this)(a.View(), b.View()); }
        bool operator()(const Probe& a, const Key& b) const { return (*this)(a, b.View()); }
        bool operator()(const Key& a, const Probe& b) const { return (*this)(a.View(), b); }
    };
    struct Map : std::unordered_map<Key, Entry, Hash, Equal> {
        ~Map() { Drop(); }
        void clear() {
            Drop();
            std::unordered_map<Key, Entry, Hash, Equal>::clear();
        }
        void Drop() {
            for (auto& [key, entry] : *this) g_object_unref(entry.layout);
        }
    };
    Map entries_;

public:
    void Clear() { entries_.clear(); }
};

LayoutCache& Layouts() {
    thread_local LayoutCache cache;
    return cache;
}

// The coverage buffer of this thread, grown as needed and reused. All of it
// is clear but `dirty`, what the last text covered.
struct CoverageSurface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    RECT dirty{};
    ~CoverageSurface() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
    bool Ensure(int32_t w, int32_t h) {
        if (surface && w <= cairo_image_surface_get_width(surface) && h <= cairo_image_surface_get_height(surface))
            return true;
        if (surface) {
            w = std::max(w, cairo_image_surface_get_width(surface));
            h = std::max(h, cairo_image_surface_get_height(surface));
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);  // clear
        cr = cairo_create(surface);
        dirty = RECT{};
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            cr = nullptr;
            surface = nullptr;
            return false;
        }
        return true;
    }
};

}  // namespace

void ForgetTextLayouts() { Layouts().Clear(); }

bool DrawTextCoverage(HDC hdc, const wchar_t* text, int32_t count, int32_t width, int32_t height, UINT format,
                      TextCoverage* out) {
    if (!Live(hdc) || !out || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    thread_local CoverageSurface coverage;
    if (!coverage.Ensure(width, height)) return false;
    cairo_surface_t* s = coverage.surface;
    cairo_surface_flush(s);
    uint8_t* bits = cairo_image_surface_get_data(s);
    const int32_t stride = cairo_image_surface_get_stride(s);
    RECT& dirty = coverage.dirty;
    for (int32_t y = dirty.top; y < dirty.bottom; ++y)
        std::memset(bits + static_cast<size_t>(y) * stride + static_cast<size_t>(dirty.left) * 4, 0,
                    static_cast<size_t>(dirty.right - dirty.left) * 4);
    if (dirty.right > dirty.left)
        cairo_surface_mark_dirty_rectangle(s, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    PlacedText placed;
    Layouts().Place(hdc, TextView(text, count), width, height, format, placed);
    // Glyphs stay within the ink box; a margin allows for hinting. Only that
    // part is drawn, and cleared again next time.
    constexpr int64_t kMargin = 2;
    const int64_t inkX = int64_t{placed.dx} + placed.ink.x, inkY = int64_t{placed.dy} + placed.ink.y;
    RECT ink{static_cast<LONG>(std::clamp<int64_t>(inkX - kMargin, 0, width)),
             static_cast<LONG>(std::clamp<int64_t>(inkY - kMargin, 0, height)),
             static_cast<LONG>(std::clamp<int64_t>(inkX + placed.ink.width + kMargin, 0, width)),
             static_cast<LONG>(std::clamp<int64_t>(inkY + placed.ink.height + kMargin, 0, height))};
    if (ink.right <= ink.left || ink.bottom <= ink.top) ink = RECT{};
    dirty = ink;
    if (ink.right > ink.left) {
        cairo_t* cr = coverage.cr;
        cairo_save(cr);
        cairo_rectangle(cr, ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, placed.dx, placed.dy);
        pango_cairo_show_layout(cr, placed.layout);
        cairo_restore(cr);
        cairo_surface_flush(s);
    }
    out->bits = bits;
    out->width = width;
    out->height = height;
    out->stride = stride;
    out->ink = ink;
    return true;
}

}  // namespace plat

int32_t DrawTextW(HDC hdc, const wchar_t* text, int32_t count, RECT* rect, UINT format) {
    if (!Live(hdc) || !rect) return 0;
    const int32_t rectW = rect->right - rect->left, rectH = rect->bottom - rect->top;
    PlacedText placed;
    if (format & DT_CALCRECT) {
        SIZE size{};
        Place(hdc, TextView(text, count), rectW, rectH, format, placed, &size);
        rect->right = rect->left + size.cx;
        rect->bottom = rect->top + size.cy;
        return size.cy;
    }
    Layouts().Place(hdc, TextView(text, count), rectW, rectH, format, placed);
    PangoLayout* layout = placed.layout;
    cairo_t* cr = hdc->Begin();
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rect->left, rect->top, rectW, rectH);
        cairo_clip(cr);
    }
    const double ox = rect->left + placed.dx, oy = rect->top + placed.dy;
    if (hdc->bkMode == OPAQUE) {
        SetSourceColor(cr, hdc->bkColor);
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle line;
            pango_layout_iter_get_line_extents(it, nullptr, &line);
            pango_extents_to_pixels(&line, nullptr);
            cairo_rectangle(cr, ox + line.x, oy + line.y, line.width, line.height);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        cairo_fill(cr);
    }
    SetSourceColor(cr, hdc->textColor);
    cairo_move_to(cr, ox, oy);
    pango_cairo_show_layout(cr, layout);
    hdc->End();
    return placed.dy + placed.textH;
}

BOOL GetTextExtentPoint32W(HDC hdc, const wchar_t* text, int32_t count, SIZE* out) {
    if (!Live(hdc) || !out) return FALSE;
    PangoLayout* layout = MakeLayout(hdc, TextView(text, count), false);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    out->cx = logical.width;
    out->cy = logical.height;
    g_object_unref(layout);
    return TRUE;
}
