// Device contexts, bitmaps, object selection and copies between DCs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "gdi/gdi_internal.h"

static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header is read from files and clipboard blocks");
static_assert(sizeof(RGBQUAD) == 4);

namespace plat {

namespace {

// One mutex guards the registry set for every thread. Register, Unregister and the slow path of
// Registered all take it.
std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
std::unordered_set<const void*>& Registry() {
    // The set is allocated and never freed, so it outlives static destructors and objects
    // destroyed late at exit can still unregister.
    static auto* live = new std::unordered_set<const void*>;
    return *live;
}
void Register(const void* p) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry().insert(p);
}
// Counts objects ended: what a thread found live stays so until the next.
std::atomic<uint64_t> g_unregistered{0};
void Unregister(const void* p) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry().erase(p);
    // Bumping the counter after the erase invalidates every thread's cache of recently seen
    // handles. The release store pairs with the acquire load in Registered.
    g_unregistered.fetch_add(1, std::memory_order_release);
}
// Every drawing call checks its handles, most often the same few: those a
// thread found live lately are answered without the lock until any object
// ends.
bool Registered(const void* p) {
    if (!p) return false;
    struct Recent {
        const void* live[4] = {};
        // Starts at the all-ones value, so the first check on a thread finds a different count and
        // resets the cache before trusting it.
        uint64_t epoch = ~uint64_t{0};
        unsigned next = 0;
    };
    thread_local Recent recent;
    const uint64_t epoch = g_unregistered.load(std::memory_order_acquire);
    // Cached hits count only while the counter is unchanged. If another thread ends any object and
    // the count moves from 5 to 6, the next check here clears the cache and asks the locked set
    // again.
    if (recent.epoch == epoch) {
        for (const void* q : recent.live)
            if (q == p) return true;
    } else {
        recent = Recent{};
        recent.epoch = epoch;
    }
    bool live;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        live = Registry().count(p) != 0;
    }
    // The four slots are overwritten round robin, so a fifth distinct live handle replaces the
    // oldest entry.
    if (live) recent.live[recent.next++ % 4] = p;
    return live;
}

}  // namespace

// Each object and DC registers its own address on construction and removes it on destruction. Live
// relies on this before any handle is used.
GdiObject::GdiObject(Kind k) : kind(k) { Register(this); }
GdiObject::~GdiObject() { Unregister(this); }
DeviceContext::DeviceContext() { Register(this); }
DeviceContext::~DeviceContext() { Unregister(this); }
bool Live(const GdiObject* o) { return Registered(o); }
bool Live(const DeviceContext* dc) { return Registered(dc); }

BitmapImpl::~BitmapImpl() {
    if (surface) cairo_surface_destroy(surface);
}

namespace {

constexpr int32_t kMaxSide = 32767;

BitmapImpl* NewBitmap(int32_t width, int32_t height) {
    // Non-positive sides or sides above kMaxSide give null, which CreateDIBSection and
    // CreateCompatibleBitmap pass straight back to their callers.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Programs write a bitmap's memory directly: cairo must never take a
    // fresh surface for an empty one and skip drawing from it.
    cairo_surface_mark_dirty(s);
    auto* b = new BitmapImpl;
    b->surface = s;
    return b;
}

BitmapImpl* StockBitmap() {
    // Built once and flagged stock, so Unselect and DeleteObject never free it. Every new
    // compatible DC starts with it selected.
    static BitmapImpl* stock = [] {
        BitmapImpl* b = NewBitmap(1, 1);
        b->stock = true;
        return b;
    }();
    return stock;
}

bool IsImage(cairo_surface_t* s) { return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE; }

// Intersects a copy of cx x cy pixels from (sx, sy) to (dx, dy) with both
// surfaces' bounds. Returns false when nothing is left.
bool ClipCopy(int32_t& dx, int32_t& dy, int32_t& cx, int32_t& cy, int32_t& sx, int32_t& sy, int32_t dw, int32_t dh,
              int32_t sw, int32_t sh) {
    auto clipAxis = [](int32_t& d, int32_t& s, int32_t& n, int32_t dmax, int32_t smax) {
        // Worked example on one axis: d = -3, s = 2, n = 10, dmax = 100, smax = 8 gives cut 3,
        // then d = 0, s = 5, n = 7, and the final minimum with 8 - 5 leaves n = 3.
        int32_t cut = std::max({0, -d, -s});
        d += cut;
        s += cut;
        n -= cut;
        n = std::min({n, dmax - d, smax - s});
        return n > 0;
    };
    // The second axis is clipped only when the first leaves pixels, so on a false result the
    // outputs may be partly adjusted.
    return clipAxis(dx, sx, cx, dw, sw) && clipAxis(dy, sy, cy, dh, sh);
}

// Each DC holds one selection count on its pen, brush and font from the start. DeleteDC releases
// these counts, and SelectObject releases one when it swaps an object out.
void InitSelections(DeviceContext* dc) {
    dc->pen = StockPen();
    dc->brush = StockBrush();
    dc->font = StockFont();
    Select(dc->pen);
    Select(dc->brush);
    Select(dc->font);
}

}  // namespace

void Select(GdiObject* o) {
    if (o) ++o->selections;
}

void Unselect(GdiObject* o) {
    if (!o) return;
    // An object deleted while selected is freed here when its last selection ends. Stock objects
    // are never freed.
    if (--o->selections <= 0 && o->deletePending && !o->stock) delete o;
}

cairo_surface_t* DeviceContext::Target() const { return bitmap ? bitmap->surface : external; }

cairo_t* DeviceContext::Begin(bool withViewport) {
    // The cairo context is created lazily on the current target and kept until DropContext. A DC
    // whose target changes must drop it first.
    if (!cr) cr = cairo_create(Target());
    // Each Begin saves state that the matching End restores. Clip, translation and operator
    // changes made by one drawing call therefore never carry into the next.
    cairo_save(cr);
    // The clip region is applied before the viewport translation, so its rectangles stay in device
    // pixels.
    if (clip) {
        int n = cairo_region_num_rectangles(clip);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(clip, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_clip(cr);
    }
    if (withViewport) cairo_translate(cr, viewportOrg.x, viewportOrg.y);
    return cr;
}

void DeviceContext::End() { cairo_restore(cr); }

void DeviceContext::DropContext() {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
}

// The DC takes its own reference on the surface, which DeleteDC releases. Its bitmap slot stays
// null, so SelectObject refuses bitmaps on it.
HDC CreateSurfaceDC(cairo_surface_t* surface) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    auto* dc = new DeviceContext;
    dc->external = cairo_surface_reference(surface);
    InitSelections(dc);
    return dc;
}

cairo_surface_t* GetDCSurface(HDC hdc) { return Live(hdc) ? hdc->Target() : nullptr; }

cairo_surface_t* GetBitmapSurface(HBITMAP bitmap) {
    BitmapImpl* b = AsBitmap(bitmap);
    return b ? b->surface : nullptr;
}

static bool SurfacePixels(cairo_surface_t* s, PixelBuffer* out) {
    if (!IsImage(s) || !out) return false;
    // Flushing first makes pending cairo drawing land in memory before the caller reads the
    // pixels.
    cairo_surface_flush(s);
    out->bits = cairo_image_surface_get_data(s);
    out->width = cairo_image_surface_get_width(s);
    out->height = cairo_image_surface_get_height(s);
    out->stride = cairo_image_surface_get_stride(s);
    return out->bits != nullptr;
}

bool GetDCPixels(HDC hdc, PixelBuffer* out) { return Live(hdc) && SurfacePixels(hdc->Target(), out); }

bool GetBitmapPixels(HBITMAP bitmap, PixelBuffer* out) { return SurfacePixels(GetBitmapSurface(bitmap), out); }

void MarkDirty(HDC hdc) {
    // Used after a caller writes through the buffer from GetDCPixels, so that cairo treats the
    // surface contents as changed.
    if (Live(hdc) && hdc->Target()) cairo_surface_mark_dirty(hdc->Target());
}

}  // namespace plat

using namespace plat;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Only 32-bit uncompressed RGB DIBs are made. INT32_MIN is refused because negating it
    // overflows.
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biHeight == INT32_MIN) return nullptr;
    // Negative and positive heights both give a surface of the absolute height.
    BitmapImpl* b = NewBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight);
    if (!b) return nullptr;
    // The returned pointer is the bitmap surface's own pixel memory and stays valid while the
    // bitmap lives.
    if (bits) *bits = cairo_image_surface_get_data(b->surface);
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) { return NewBitmap(width, height); }

HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext;
    // A new memory DC starts with the 1x1 stock bitmap, so its bitmap slot is never null and
    // SelectObject accepts bitmaps on it.
    dc->bitmap = StockBitmap();
    Select(dc->bitmap);
    InitSelections(dc);
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    if (!Live(hdc)) return FALSE;
    // The context is destroyed before the selections are released, since it draws into the
    // selected bitmap's surface.
    hdc->DropContext();
    Unselect(hdc->bitmap);
    Unselect(hdc->font);
    Unselect(hdc->pen);
    Unselect(hdc->brush);
    if (hdc->external) cairo_surface_destroy(hdc->external);
    if (hdc->clip) cairo_region_destroy(hdc->clip);
    delete hdc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    // Objects waiting for deletion cannot be selected again, so a pending delete is never held off
    // by a new selection.
    if (!Live(hdc) || !Live(object) || object->deletePending) return nullptr;
    GdiObject** slot = nullptr;
    switch (object->kind) {
    case GdiObject::Kind::Bitmap: {
        // A surface DC has no bitmap slot.
        if (!hdc->bitmap) return nullptr;
        BitmapImpl* old = hdc->bitmap;
        // The cached context draws into the old bitmap's surface, so it is destroyed and recreated
        // on the new one at the next Begin.
        if (object != old) hdc->DropContext();
        // Selecting the new bitmap before releasing the old keeps its count above zero when the
        // same bitmap is selected again. Otherwise a pending delete could free it in the middle of
        // the swap.
        Select(object);
        hdc->bitmap = static_cast<BitmapImpl*>(object);
        Unselect(old);
        return old;
    }
    case GdiObject::Kind::Font: slot = &hdc->font; break;
    case GdiObject::Kind::Pen: slot = &hdc->pen; break;
    case GdiObject::Kind::Brush: slot = &hdc->brush; break;
    case GdiObject::Kind::Region: return nullptr;
    }
    GdiObject* old = *slot;
    // Same order as for bitmaps: reselecting the current pen, brush or font never drops its count
    // to zero in between.
    Select(object);
    *slot = object;
    // The previous object is handed back to the caller; it stays alive unless
    // it was deleted while selected.
    Unselect(old);
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!Live(object)) return FALSE;
    if (object->stock) return TRUE;
    // While any DC holds the object, deletion only marks it. The last Unselect frees it, and the
    // call still reports success.
    if (object->selections > 0) {
        object->deletePending = true;
        return TRUE;
    }
    delete object;
    return TRUE;
}

int32_t GetObject(HGDIOBJ object, int32_t size, void* out) {
    if (BitmapImpl* b = AsBitmap(object)) {
        // With no buffer, the required size is returned. A buffer smaller than BITMAP gets 0 and
        // is left untouched.
        if (!out) return static_cast<int32_t>(sizeof(BITMAP));
        if (size < static_cast<int32_t>(sizeof(BITMAP))) return 0;
        BITMAP bm;
        bm.bmWidth = cairo_image_surface_get_width(b->surface);
        bm.bmHeight = cairo_image_surface_get_height(b->surface);
        bm.bmWidthBytes = cairo_image_surface_get_stride(b->surface);
        // Flushing before handing out bmBits lets the caller see everything cairo has drawn so
        // far.
        cairo_surface_flush(b->surface);
        // The caller may write through bmBits (also after a clear).
        cairo_surface_mark_dirty(b->surface);
        bm.bmBits = cairo_image_surface_get_data(b->surface);
        std::memcpy(out, &bm, sizeof bm);
        return static_cast<int32_t>(sizeof bm);
    }
    if (Live(object) && object->kind == GdiObject::Kind::Font) return GetFontRecord(object, size, out);
    return 0;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    if (!Live(hdc)) return nullptr;
    switch (type) {
    case OBJ_BITMAP: return hdc->bitmap;
    case OBJ_FONT: return hdc->font;
    case OBJ_PEN: return hdc->pen;
    case OBJ_BRUSH: return hdc->brush;
    default: return nullptr;
    }
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushImpl;
    // Only the low 24 bits, the RGB bytes, are kept.
    b->color = color & 0xFFFFFF;
    return b;
}

int32_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    BrushImpl* b = AsBrush(brush);
    if (!Live(hdc) || !rect || !b) return 0;
    // A hollow brush, or an empty or inverted rectangle, succeeds without drawing.
    if (b->hollow || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    cairo_t* cr = hdc->Begin();
    // GDI writes opaque pixels: alpha becomes 255 where a brush fills.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(cr, b->color);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
    hdc->End();
    return 1;
}

BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1, DWORD rop) {
    if (!Live(dest)) return FALSE;
    // Negative sizes fail and zero sizes succeed. For example, cx 0 with cy -5 returns TRUE.
    if (cx <= 0 || cy <= 0) return cx == 0 || cy == 0 ? TRUE : FALSE;
    // These two operations fill the destination rectangle in black or white and need no source DC.
    if (rop == BLACKNESS || rop == WHITENESS) {
        cairo_t* cr = dest->Begin();
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        double v = rop == WHITENESS ? 1.0 : 0.0;
        cairo_set_source_rgb(cr, v, v, v);
        cairo_rectangle(cr, x, y, cx, cy);
        cairo_fill(cr);
        dest->End();
        return TRUE;
    }
    if (rop != SRCCOPY || !Live(src)) return FALSE;
    cairo_surface_t* ds = dest->Target();
    cairo_surface_t* ss = src->Target();
    if (!ss || !ds) return FALSE;
    // Positions are converted to device pixels here because neither the raw row copy nor
    // Begin(false) below applies the viewport.
    int32_t dx = x + dest->viewportOrg.x, dy = y + dest->viewportOrg.y;
    int32_t sx = x1 + src->viewportOrg.x, sy = y1 + src->viewportOrg.y;
    // Only pixels that exist on both sides are copied.
    constexpr int32_t kUnbounded = 1 << 30;
    // Non-image surfaces have no known size, so their side of the clip is left practically open. A
    // copy with nothing left still succeeds.
    if (!ClipCopy(dx, dy, cx, cy, sx, sy, IsImage(ds) ? cairo_image_surface_get_width(ds) : kUnbounded,
                  IsImage(ds) ? cairo_image_surface_get_height(ds) : kUnbounded,
                  IsImage(ss) ? cairo_image_surface_get_width(ss) : kUnbounded,
                  IsImage(ss) ? cairo_image_surface_get_height(ss) : kUnbounded))
        return TRUE;
    // The raw row copy ignores cairo's clip, so it is taken only when the destination DC has no
    // clip region.
    if (IsImage(ds) && IsImage(ss) && !dest->clip) {
        // Plain row copies: the common case of painting a buffer to a window.
        cairo_surface_flush(ss);
        cairo_surface_flush(ds);
        const int32_t dstride = cairo_image_surface_get_stride(ds), sstride = cairo_image_surface_get_stride(ss);
        uint8_t* dbits = cairo_image_surface_get_data(ds) + static_cast<size_t>(dy) * dstride + dx * 4;
        const uint8_t* sbits = cairo_image_surface_get_data(ss) + static_cast<size_t>(sy) * sstride + sx * 4;
        const size_t rowBytes = static_cast<size_t>(cx) * 4;
        // When copying downward within one surface, the bottom row goes first so that no source
        // row is overwritten before it is read. memmove covers overlap within a row.
        if (ds == ss && dy > sy) {
            for (int32_t row = cy - 1; row >= 0; --row)
                std::memmove(dbits + static_cast<size_t>(row) * dstride, sbits + static_cast<size_t>(row) * sstride, rowBytes);
        } else {
            for (int32_t row = 0; row < cy; ++row)
                std::memmove(dbits + static_cast<size_t>(row) * dstride, sbits + static_cast<size_t>(row) * sstride, rowBytes);
        }
        // Tells cairo the copied rectangle changed outside its own drawing.
        cairo_surface_mark_dirty_rectangle(ds, dx, dy, cx, cy);
        return TRUE;
    }
    cairo_surface_t* from = ss;
    bool copied = false;
    if (ds == ss) {
        // Copy within one surface through a temporary, so rows are not read
        // after they were overwritten.
        from = cairo_surface_create_similar_image(ss, CAIRO_FORMAT_ARGB32, cx, cy);
        cairo_t* t = cairo_create(from);
        cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(t, ss, -sx, -sy);
        cairo_paint(t);
        cairo_destroy(t);
        sx = sy = 0;
        copied = true;
    }
    // Begin(false), because dx and dy already include the viewport.
    cairo_t* cr = dest->Begin(false);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The offset dx - sx places source pixel (sx, sy) at destination (dx, dy). After the temporary
    // copy, both source coordinates are 0.
    cairo_set_source_surface(cr, from, dx - sx, dy - sy);
    cairo_rectangle(cr, dx, dy, cx, cy);
    cairo_fill(cr);
    dest->End();
    if (copied) cairo_surface_destroy(from);
    return TRUE;
}

namespace {

bool InsideSurface(cairo_surface_t* s, int32_t x, int32_t y, int32_t cx, int32_t cy) {
    // Non-image surfaces have unknown bounds and always pass.
    if (!IsImage(s)) return true;
    // 64-bit sums keep x + cx from overflowing before the comparison.
    return x >= 0 && y >= 0 && static_cast<int64_t>(x) + cx <= cairo_image_surface_get_width(s) &&
           static_cast<int64_t>(y) + cy <= cairo_image_surface_get_height(s);
}

// A pattern showing the source rectangle (sx, sy, scx, scy) of a surface
// scaled onto (dx, dy, dcx, dcy). Pixels past the rectangle's edges repeat
// its border pixels, so a piece never bleeds in its neighbours' colours.
cairo_pattern_t* PiecePattern(cairo_surface_t* s, int32_t sx, int32_t sy, int32_t scx, int32_t scy, int32_t dx,
                              int32_t dy, int32_t dcx, int32_t dcy, cairo_filter_t filter) {
    if (scx == dcx && scy == dcy) {
        // One to one: the whole surface, moved; the caller's rectangle
        // limits what is read.
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, sx - dx, sy - dy);
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        return p;
    }
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(s, sx, sy, scx, scy);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(piece);
    cairo_surface_destroy(piece);
    cairo_matrix_t m;
    // The pattern matrix maps destination to source: scale by scx/dcx after moving dx to 0. For
    // example, scx 10, dcx 20 and dx 5 send user x 25 to (25 - 5) * 0.5 = 10, the piece's right
    // edge.
    cairo_matrix_init_scale(&m, static_cast<double>(scx) / dcx, static_cast<double>(scy) / dcy);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter);
    // PAD repeats the piece's border pixels where filtering reaches past its edges.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    return p;
}

// Copies a source that is also the destination, so reads never see writes.
cairo_surface_t* Detach(cairo_surface_t* s, int32_t& sx, int32_t& sy, int32_t cx, int32_t cy) {
    // The copy holds only the cx x cy source rectangle, so the caller's source origin becomes 0,
    // 0.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* t = cairo_create(copy);
    cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(t, s, -sx, -sy);
    cairo_paint(t);
    cairo_destroy(t);
    sx = sy = 0;
    return copy;
}

}  // namespace

BOOL AlphaBlend(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1,
                int32_t cx1, int32_t cy1, BLENDFUNCTION blend) {
    // Only AC_SRC_OVER is accepted. Any other op, or any non-positive size, fails.
    if (!Live(dest) || !Live(src) || cx <= 0 || cy <= 0 || cx1 <= 0 || cy1 <= 0 || blend.BlendOp != AC_SRC_OVER) return FALSE;
    cairo_surface_t* ss = src->Target();
    if (!ss || !dest->Target()) return FALSE;
    int32_t sx = x1 + src->viewportOrg.x, sy = y1 + src->viewportOrg.y;
    // Unlike BitBlt, a source rectangle outside the surface is refused rather than clipped.
    if (!InsideSurface(ss, sx, sy, cx1, cy1)) return FALSE;
    // Zero constant alpha draws nothing but counts as success.
    if (blend.SourceConstantAlpha == 0) return TRUE;
    cairo_surface_t* owned = nullptr;
    if (ss == dest->Target()) ss = owned = Detach(ss, sx, sy, cx1, cy1);
    cairo_surface_t* opaqueView = nullptr;
    if (!(blend.AlphaFormat & AC_SRC_ALPHA)) {
        // The same pixels read as opaque: alpha bytes are ignored.
        if (!IsImage(ss)) {
            if (owned) cairo_surface_destroy(owned);
            return FALSE;
        }
        cairo_surface_flush(ss);
        // An RGB24 view over the same memory, not a copy. It is destroyed once drawing is done.
        opaqueView = cairo_image_surface_create_for_data(cairo_image_surface_get_data(ss), CAIRO_FORMAT_RGB24,
                                                         cairo_image_surface_get_width(ss),
                                                         cairo_image_surface_get_height(ss),
                                                         cairo_image_surface_get_stride(ss));
    }
    cairo_pattern_t* p = PiecePattern(opaqueView ? opaqueView : ss, sx, sy, cx1, cy1, x, y, cx, cy,
                                      CAIRO_FILTER_BILINEAR);
    // Begin applies the viewport, so x and y are logical. The operator stays cairo's default OVER,
    // which composites using the source alpha.
    cairo_t* cr = dest->Begin();
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x, y, cx, cy);
    // Full constant alpha fills the rectangle directly. Otherwise the rectangle becomes the clip
    // and the pattern is painted scaled by alpha / 255, so 128 gives about 0.5.
    if (blend.SourceConstantAlpha == 255) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, blend.SourceConstantAlpha / 255.0);
    }
    dest->End();
    cairo_pattern_destroy(p);
    if (opaqueView) cairo_surface_destroy(opaqueView);
    if (owned) cairo_surface_destroy(owned);
    return TRUE;
}

int32_t SetStretchBltMode(HDC hdc, int32_t mode) {
    // 0 doubles as the failure value, since it is below every valid mode.
    if (!Live(hdc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int32_t old = hdc->stretchMode;
    hdc->stretchMode = mode;
    return old;
}

int32_t GetStretchBltMode(HDC hdc) { return Live(hdc) ? hdc->stretchMode : 0; }

BOOL StretchBlt(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1,
                int32_t cx1, int32_t cy1, DWORD rop) {
    // Equal sizes go to BitBlt, which also handles BLACKNESS and WHITENESS and clips the source
    // instead of refusing it.
    if (cx == cx1 && cy == cy1) return BitBlt(dest, x, y, cx, cy, src, x1, y1, rop);
    if (!Live(dest) || !Live(src) || rop != SRCCOPY || cx <= 0 || cy <= 0 || cx1 <= 0 || cy1 <= 0) return FALSE;
    cairo_surface_t* ss = src->Target();
    if (!ss || !dest->Target()) return FALSE;
    int32_t sx = x1 + src->viewportOrg.x, sy = y1 + src->viewportOrg.y;
    if (!InsideSurface(ss, sx, sy, cx1, cy1)) return FALSE;
    cairo_surface_t* owned = nullptr;
    if (ss == dest->Target()) ss = owned = Detach(ss, sx, sy, cx1, cy1);
    // HALFTONE smooths with bilinear filtering. Every other mode samples the nearest pixel.
    cairo_pattern_t* p = PiecePattern(ss, sx, sy, cx1, cy1, x, y, cx, cy,
                                      dest->stretchMode == HALFTONE ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_t* cr = dest->Begin();
    // SOURCE replaces destination pixels, alpha included, unlike AlphaBlend's compositing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x, y, cx, cy);
    cairo_fill(cr);
    dest->End();
    cairo_pattern_destroy(p);
    if (owned) cairo_surface_destroy(owned);
    return TRUE;
}
