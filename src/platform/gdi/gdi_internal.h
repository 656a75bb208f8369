// Implementation records behind the GDI handles.
#pragma once

#include <cairo.h>

#include <optional>

#include "plat/gdi.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;

namespace plat {

// Whether a handle names a live object or DC of this process.
bool Live(const GdiObject* o);
bool Live(const DeviceContext* dc);

struct FontImpl final : GdiFont {
    LOGFONTW lf;
    PangoFontDescription* desc = nullptr;
    uint64_t serial = 0;  // this font's own, never reused
    ~FontImpl() override;
};
inline FontImpl* AsFont(GdiObject* o) {
    return Live(o) && o->kind == GdiObject::Kind::Font ? static_cast<FontImpl*>(o) : nullptr;
}
FontImpl* NewFont(const LOGFONTW& lf);
// Copies the font's LOGFONTW (GetObject for fonts).
int32_t GetFontRecord(GdiObject* object, int32_t size, void* out);
// The Pango context all text of this thread is laid out with: grey
// antialiasing and whole-pixel metrics, the same on every surface.
PangoContext* TextContext();

struct BitmapImpl final : GdiBitmap {
    cairo_surface_t* surface = nullptr;
    ~BitmapImpl() override;
};

struct BrushImpl final : GdiBrush {
    COLORREF color = 0;
    bool hollow = false;
};

struct PenImpl final : GdiPen {
    int32_t style = 0;
    int32_t width = 1;
    COLORREF color = 0;
};

struct RegionImpl final : GdiRegion {
    cairo_region_t* region = nullptr;
    ~RegionImpl() override;
};

struct DeviceContext {
    DeviceContext();
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    BitmapImpl* bitmap = nullptr;        // selected bitmap of a memory DC
    cairo_surface_t* external = nullptr; // target of a surface DC
    cairo_t* cr = nullptr;               // cached context on the current target
    GdiObject* font = nullptr;
    GdiObject* pen = nullptr;
    GdiObject* brush = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int32_t bkMode = 2;  // OPAQUE
    POINT viewportOrg{};
    POINT currentPos{};
    int32_t stretchMode = BLACKONWHITE;
    cairo_region_t* clip = nullptr;  // device coordinates; null = none

    cairo_surface_t* Target() const;
    // The cached context, reset to device space with the clip applied.
    // Callers pair it with End().
    cairo_t* Begin(bool withViewport = true);
    void End();
    void DropContext();
};

inline BitmapImpl* AsBitmap(GdiObject* o) {
    return Live(o) && o->kind == GdiObject::Kind::Bitmap ? static_cast<BitmapImpl*>(o) : nullptr;
}
inline PenImpl* AsPen(GdiObject* o) {
    return Live(o) && o->kind == GdiObject::Kind::Pen ? static_cast<PenImpl*>(o) : nullptr;
}
inline RegionImpl* AsRegion(GdiObject* o) {
    return Live(o) && o->kind == GdiObject::Kind::Region ? static_cast<RegionImpl*>(o) : nullptr;
}
inline BrushImpl* AsBrush(GdiObject* o) {
    return Live(o) && o->kind == GdiObject::Kind::Brush ? static_cast<BrushImpl*>(o) : nullptr;
}

// Adds the region's rectangles to the current path.
void AddRegionPath(cairo_t* cr, const cairo_region_t* region);
// The stock objects a new DC starts with.
GdiObject* StockPen();
GdiObject* StockBrush();
GdiObject* StockFont();

// Drops one selection of an object; frees it if it was deleted meanwhile.
void Unselect(GdiObject* o);
void Select(GdiObject* o);

inline void SetSourceColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace plat
