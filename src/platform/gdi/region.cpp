// Regions as sets of whole pixels (cairo regions), and the DC clip.
#include <algorithm>
#include <cmath>

#include "gdi/gdi_internal.h"

namespace plat {

// Keeps regions as cairo integer regions wrapped in RegionImpl records, so every set operation
// works on whole-pixel rectangles and reports NULLREGION, SIMPLEREGION or COMPLEXREGION by
// counting the rectangles cairo keeps. A region's own coordinates are used as they stand, while a
// DC's clip lives in device coordinates: IntersectClipRect and GetClipBox add or subtract the
// viewport origin to cross between the two. A DC without a clip is treated as covering its whole
// target, whose size comes from TargetBounds. GetVisibleRects combines the viewport origin, the
// target bounds and the clip to split a rectangle into the device rectangles that stay drawable.
RegionImpl::~RegionImpl() {
    if (region) cairo_region_destroy(region);
}

// Each rectangle becomes its own closed subpath; cairo keeps a region's rectangles from
// overlapping, so a fill covers exactly the region's pixels.
void AddRegionPath(cairo_t* cr, const cairo_region_t* region) {
    int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
}

namespace {

// The RegionImpl takes ownership of r and destroys it in its destructor.
RegionImpl* Wrap(cairo_region_t* r) {
    auto* impl = new RegionImpl;
    impl->region = r;
    return impl;
}

// Example: an L-shaped region is kept as two rectangles, so it reports COMPLEXREGION; an empty one
// reports NULLREGION.
int32_t Complexity(const cairo_region_t* r) {
    int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Corners may come in either order: (10, 20, 4, 5) becomes left 4, top 5, right 10, bottom 20, a 6
// by 15 rectangle with right and bottom exclusive.
cairo_region_t* RectRegion(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    cairo_rectangle_int_t rect{l, t, r - l, b - t};
    return cairo_region_create_rectangle(&rect);
}

// Bounds of everything a DC can draw on, in device coordinates.
cairo_rectangle_int_t TargetBounds(HDC hdc) {
    // Only image surfaces have a known pixel size here; any other target, or none, is taken as a
    // square of 16777216 pixels from the origin.
    cairo_surface_t* s = hdc->Target();
    if (s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    return {0, 0, 1 << 24, 1 << 24};
}

}  // namespace

// Takes rect in logical coordinates and returns device rectangles: rect is shifted by the viewport
// origin, cut to the target bounds, then intersected with the clip. Empty on a dead DC or when
// nothing is left.
std::vector<RECT> GetVisibleRects(HDC hdc, const RECT& rect) {
    std::vector<RECT> out;
    if (!Live(hdc)) return out;
    const cairo_rectangle_int_t bounds = TargetBounds(hdc);
    // Sums are taken in 64 bits so rect plus origin cannot wrap; once clamped to the bounds each
    // value fits in int32. Example: rect 0..100 with origin x 10 on a 50-pixel-wide image gives l
    // 10, r 50.
    const int64_t l = std::max<int64_t>(int64_t{rect.left} + hdc->viewportOrg.x, bounds.x);
    const int64_t t = std::max<int64_t>(int64_t{rect.top} + hdc->viewportOrg.y, bounds.y);
    const int64_t r = std::min<int64_t>(int64_t{rect.right} + hdc->viewportOrg.x, int64_t{bounds.x} + bounds.width);
    const int64_t b = std::min<int64_t>(int64_t{rect.bottom} + hdc->viewportOrg.y, int64_t{bounds.y} + bounds.height);
    if (l >= r || t >= b) return out;
    cairo_rectangle_int_t area{int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t)};
    if (!hdc->clip) {
        out.push_back(RECT{area.x, area.y, area.x + area.width, area.y + area.height});
        return out;
    }
    cairo_region_t* visible = cairo_region_create_rectangle(&area);
    cairo_region_intersect(visible, hdc->clip);
    const int n = cairo_region_num_rectangles(visible);
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t e;
        cairo_region_get_rectangle(visible, i, &e);
        out.push_back(RECT{e.x, e.y, e.x + e.width, e.y + e.height});
    }
    cairo_region_destroy(visible);
    return out;
}

}  // namespace plat

using namespace plat;

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Wrap(RectRegion(left, top, right, bottom));
}

// w and h are the full width and height of the corner ellipse, clamped to the rectangle; below 2
// on either axis the corners would not round, so a plain rectangle is made.
HRGN CreateRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t w, int32_t h) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const int32_t width = right - left, height = bottom - top;
    w = std::min(std::abs(w), width);
    h = std::min(std::abs(h), height);
    if (w < 2 || h < 2) return CreateRectRgn(left, top, right, bottom);
    const double rx = w / 2.0, ry = h / 2.0;
    cairo_region_t* region = cairo_region_create();
    // One span per row: rows inside a corner band are narrowed by the
    // ellipse, measured at the row's centre.
    for (int32_t y = 0; y < height; ++y) {
        double dy = 0;
        // dy is the vertical distance from the row's centre to the centre of its corner ellipse,
        // zero between the bands. Example: height 10 and h 4 give ry 2; row 0 has centre 0.5 and
        // dy 1.5.
        if (y + 0.5 < ry)
            dy = ry - (y + 0.5);
        else if (y + 0.5 > height - ry)
            dy = (y + 0.5) - (height - ry);
        int32_t inset = 0;
        if (dy > 0) {
            // The inset is rx times (1 - sqrt(1 - t*t)), rounded. With rx 2 and dy 1.5, t is 0.75,
            // the square root is about 0.661, and the inset is lround(0.678) = 1 pixel on each
            // side.
            double t = dy / ry;
            inset = static_cast<int32_t>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1 - t * t))));
        }
        // A row whose insets meet or cross adds nothing.
        if (width - 2 * inset <= 0) continue;
        cairo_rectangle_int_t row{left + inset, top + y, width - 2 * inset, 1};
        cairo_region_union_rectangle(region, &row);
    }
    return Wrap(region);
}

// The result is built in a copy of src1 and only replaces dest's region on success, so dest may be
// the same handle as a source and a failed operation leaves dest as it was. RGN_COPY never reads
// src2, which may then be null.
int32_t CombineRgn(HRGN dest, HRGN src1, HRGN src2, int32_t mode) {
    RegionImpl* d = AsRegion(dest);
    RegionImpl* a = AsRegion(src1);
    RegionImpl* b = AsRegion(src2);
    if (!d || !a || (mode != RGN_COPY && !b)) return ERROR;
    cairo_region_t* result = cairo_region_copy(a->region);
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    switch (mode) {
    case RGN_AND: st = cairo_region_intersect(result, b->region); break;
    case RGN_OR: st = cairo_region_union(result, b->region); break;
    case RGN_XOR: st = cairo_region_xor(result, b->region); break;
    case RGN_DIFF: st = cairo_region_subtract(result, b->region); break;
    case RGN_COPY: break;
    default: cairo_region_destroy(result); return ERROR;
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(result);
        return ERROR;
    }
    cairo_region_destroy(d->region);
    d->region = result;
    return Complexity(result);
}

// Translation keeps the rectangle count, so the reported complexity is unchanged.
int32_t OffsetRgn(HRGN rgn, int32_t dx, int32_t dy) {
    RegionImpl* r = AsRegion(rgn);
    if (!r) return ERROR;
    cairo_region_translate(r->region, dx, dy);
    return Complexity(r->region);
}

int32_t GetRgnBox(HRGN rgn, RECT* out) {
    RegionImpl* r = AsRegion(rgn);
    if (!r || !out) return ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->region, &e);
    *out = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    return Complexity(r->region);
}

// A dead handle or one that is not a region contains no point.
BOOL PtInRegion(HRGN rgn, int32_t x, int32_t y) {
    RegionImpl* r = AsRegion(rgn);
    return r && cairo_region_contains_point(r->region, x, y) ? TRUE : FALSE;
}

std::vector<RECT> GetRegionRects(HRGN rgn) {
    std::vector<RECT> out;
    RegionImpl* r = AsRegion(rgn);
    if (!r) return out;
    int n = cairo_region_num_rectangles(r->region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t e;
        cairo_region_get_rectangle(r->region, i, &e);
        out.push_back(RECT{e.x, e.y, e.x + e.width, e.y + e.height});
    }
    return out;
}

// The clip becomes a copy, so the caller still owns rgn and may delete it. A null rgn removes the
// clip and reports SIMPLEREGION; a handle that is not a region removes the old clip too, then
// fails.
int32_t SelectClipRgn(HDC hdc, HRGN rgn) {
    if (!Live(hdc)) return ERROR;
    if (hdc->clip) cairo_region_destroy(hdc->clip);
    hdc->clip = nullptr;
    if (!rgn) return SIMPLEREGION;
    RegionImpl* r = AsRegion(rgn);
    if (!r) return ERROR;
    // The region is taken as device coordinates: unlike IntersectClipRect, no viewport origin is
    // added.
    hdc->clip = cairo_region_copy(r->region);
    return Complexity(hdc->clip);
}

// With no clip yet the clip starts as the whole target, so the result is the rectangle cut to the
// target. The rectangle is logical and shifted by the viewport origin; inverted corners give zero
// size and empty the clip.
int32_t IntersectClipRect(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!Live(hdc)) return ERROR;
    if (!hdc->clip) {
        cairo_rectangle_int_t all = TargetBounds(hdc);
        hdc->clip = cairo_region_create_rectangle(&all);
    }
    cairo_rectangle_int_t r{left + hdc->viewportOrg.x, top + hdc->viewportOrg.y, std::max(0, right - left),
                            std::max(0, bottom - top)};
    cairo_region_intersect_rectangle(hdc->clip, &r);
    return Complexity(hdc->clip);
}

// Reports the drawable bounds in logical coordinates. Example: a 100 by 50 image surface with
// origin (10, 0) and no clip gives (-10, 0, 90, 50).
int32_t GetClipBox(HDC hdc, RECT* out) {
    if (!Live(hdc) || !out) return ERROR;
    cairo_rectangle_int_t e = TargetBounds(hdc);
    int32_t kind = SIMPLEREGION;
    if (hdc->clip) {
        cairo_region_t* r = cairo_region_create_rectangle(&e);
        cairo_region_intersect(r, hdc->clip);
        cairo_region_get_extents(r, &e);
        kind = Complexity(r);
        cairo_region_destroy(r);
    }
    *out = RECT{e.x - hdc->viewportOrg.x, e.y - hdc->viewportOrg.y, e.x + e.width - hdc->viewportOrg.x,
                e.y + e.height - hdc->viewportOrg.y};
    return kind;
}

// Only stores the origin; the clip already set stays where it is in device space.
BOOL SetViewportOrgEx(HDC hdc, int32_t x, int32_t y, POINT* old) {
    if (!Live(hdc)) return FALSE;
    if (old) *old = hdc->viewportOrg;
    hdc->viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int32_t dx, int32_t dy, POINT* old) {
    if (!Live(hdc)) return FALSE;
    if (old) *old = hdc->viewportOrg;
    hdc->viewportOrg.x += dx;
    hdc->viewportOrg.y += dy;
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
    if (!Live(hdc) || !out) return FALSE;
    *out = hdc->viewportOrg;
    return TRUE;
}
