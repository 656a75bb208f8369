// DrawText and text measuring on Pango layouts.
#include <pango/pangocairo.h>

#include <cwchar>

#include "gdi/gdi_internal.h"
#include "plat/text.h"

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
    PangoAttrList* attrs = pango_attr_list_new();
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
                    pango_attr_list_insert(attrs, a);
                    continue;
                }
            }
            AppendUtf8(utf8, c);
        }
    }
    if (font->lf.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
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

int32_t DrawTextW(HDC hdc, const wchar_t* text, int32_t count, RECT* rect, UINT format) {
    if (!Live(hdc) || !rect) return 0;
    std::wstring_view view = TextView(text, count);
    PangoLayout* layout = MakeLayout(hdc, view, !(format & DT_NOPREFIX));
    const int32_t rectW = rect->right - rect->left, rectH = rect->bottom - rect->top;
    const bool single = format & DT_SINGLELINE;
    const bool calc = format & DT_CALCRECT;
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
    pango_layout_set_alignment(layout, align);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const int32_t textW = logical.x + logical.width, textH = logical.height;
    if (calc) {
        // The width of the widest line, whatever the alignment.
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        rect->right = rect->left + logical.width;
        rect->bottom = rect->top + logical.height;
        g_object_unref(layout);
        return logical.height;
    }
    int32_t dx = 0, dy = 0;
    if (!widthSet) {
        // Pango aligns lines to the widest one; place that within the rect.
        if (align == PANGO_ALIGN_CENTER) dx = (rectW - textW) / 2;
        else if (align == PANGO_ALIGN_RIGHT) dx = rectW - textW;
    }
    if (single) {
        if (format & DT_VCENTER) dy = (rectH - textH) / 2;
        else if (format & DT_BOTTOM) dy = rectH - textH;
    }
    cairo_t* cr = hdc->Begin();
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rect->left, rect->top, rectW, rectH);
        cairo_clip(cr);
    }
    const double ox = rect->left + dx, oy = rect->top + dy;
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
    g_object_unref(layout);
    return dy + textH;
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
