// Pens, stock objects, lines and outlined shapes. Shapes are drawn without
// antialiasing, pixel for pixel as GDI draws them, and write opaque pixels.
#include <cmath>

#include "gdi/gdi_internal.h"

namespace plat {

namespace {

// Creates pens and the stock pens and brushes, and draws lines, rectangles and rounded rectangles
// with the pen and brush selected into a DC. LineTo strokes with cairo, offsetting coordinates by
// half a pixel so a 1-pixel line fills whole pixels of one row or column. Rectangles and rounded
// rectangles are built as pixel regions and handed to DrawShape, which splits each into an outline
// painted in the pen colour and an interior painted in the brush colour. Each paint runs between
// Begin and End on the DC's cached context with the SOURCE operator. GetPixel reads one pixel back
// and undoes its premultiplied alpha.
template <class T>
T* MakeStock(T* o) {
    o->stock = true;
    return o;
}

BrushImpl* StockBrushOf(COLORREF c, bool hollow) {
    auto* b = new BrushImpl;
    b->color = c;
    b->hollow = hollow;
    return MakeStock(b);
}

// The width keeps PenImpl's default of 1.
PenImpl* StockPenOf(COLORREF c, int32_t style) {
    auto* p = new PenImpl;
    p->color = c;
    p->style = style;
    return MakeStock(p);
}

// GDI's dash patterns of cosmetic pens, in pixels.
void SetDash(cairo_t* cr, int32_t style) {
    // Each array alternates on and off lengths, starting on at offset 0, so every stroke restarts
    // its pattern at its first pixel. Solid, null and other styles set no dash here.
    static const double dash[] = {18, 6};
    static const double dot[] = {3, 3};
    static const double dashDot[] = {9, 6, 3, 6};
    static const double dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH: cairo_set_dash(cr, dash, 2, 0); break;
    case PS_DOT: cairo_set_dash(cr, dot, 2, 0); break;
    case PS_DASHDOT: cairo_set_dash(cr, dashDot, 4, 0); break;
    case PS_DASHDOTDOT: cairo_set_dash(cr, dashDotDot, 6, 0); break;
    default: break;
    }
}

// A missing or wrong-kind handle draws nothing, the same as PS_NULL or a hollow brush.
bool DrawsPen(const PenImpl* p) { return p && p->style != PS_NULL; }
bool DrawsBrush(const BrushImpl* b) { return b && !b->hollow; }

// Paints in device space with the viewport origin and DC clip applied by Begin, replacing the
// pixels rather than blending over them.
void FillRegionWith(HDC hdc, const cairo_region_t* r, COLORREF color) {
    cairo_t* cr = hdc->Begin();
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(cr, color);
    AddRegionPath(cr, r);
    cairo_fill(cr);
    hdc->End();
}

}  // namespace

// A new DC starts with a black pen and a white brush.
GdiObject* StockPen() { return GetStockObject(BLACK_PEN); }
GdiObject* StockBrush() { return GetStockObject(WHITE_BRUSH); }

}  // namespace plat

using namespace plat;

// Function-local statics make each stock object once, on the first call, and keep it for the
// process; every call returns the same pointer. Unknown values give null.
HGDIOBJ GetStockObject(int32_t which) {
    static BrushImpl* white = StockBrushOf(RGB(255, 255, 255), false);
    static BrushImpl* black = StockBrushOf(RGB(0, 0, 0), false);
    static BrushImpl* hollow = StockBrushOf(0, true);
    static PenImpl* whitePen = StockPenOf(RGB(255, 255, 255), PS_SOLID);
    static PenImpl* blackPen = StockPenOf(RGB(0, 0, 0), PS_SOLID);
    static PenImpl* nullPen = StockPenOf(0, PS_NULL);
    switch (which) {
    case WHITE_BRUSH: return white;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return hollow;
    case WHITE_PEN: return whitePen;
    case BLACK_PEN: return blackPen;
    case NULL_PEN: return nullPen;
    case DEFAULT_GUI_FONT: return StockFont();
    default: return nullptr;
    }
}

// Styles outside PS_SOLID..PS_NULL give null. A width of 0 or less becomes 1, and only the
// colour's low 24 bits are kept. Example: CreatePen(PS_DOT, 3, c) yields a solid 3-pixel pen.
HPEN CreatePen(int32_t style, int32_t width, COLORREF color) {
    if (style < PS_SOLID || style > PS_NULL) return nullptr;
    auto* p = new PenImpl;
    p->style = style;
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    // Only cosmetic (1-pixel) pens are dashed, as in GDI.
    if (p->width > 1 && style != PS_NULL) p->style = PS_SOLID;
    return p;
}

BOOL MoveToEx(HDC hdc, int32_t x, int32_t y, POINT* old) {
    if (!Live(hdc)) return FALSE;
    if (old) *old = hdc->currentPos;
    hdc->currentPos = POINT{x, y};
    return TRUE;
}

// The current position moves to the end point even when nothing is drawn, so successive calls draw
// a polyline. A zero-length line draws nothing.
BOOL LineTo(HDC hdc, int32_t x, int32_t y) {
    if (!Live(hdc)) return FALSE;
    PenImpl* pen = AsPen(hdc->pen);
    const POINT from = hdc->currentPos;
    hdc->currentPos = POINT{x, y};
    if (!DrawsPen(pen) || (from.x == x && from.y == y)) return TRUE;
    cairo_t* cr = hdc->Begin();
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    SetSourceColor(cr, pen->color);
    cairo_set_line_width(cr, pen->width);
    SetDash(cr, pen->style);
    if (pen->width == 1) {
        // The end point is not drawn. Straight lines run along pixel rows or
        // columns, so their pixels are exact.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        // Example: from (5, 2) to (1, 2) strokes x 6 to 2 along row centre 2.5, covering pixels
        // 2..5 and leaving out the end pixel 1; from 1 to 5 covers 1..4.
        if (from.y == y) {
            cairo_move_to(cr, from.x + (x < from.x ? 1 : 0), y + 0.5);
            cairo_line_to(cr, x + (x < from.x ? 1 : 0), y + 0.5);
        } else if (from.x == x) {
            cairo_move_to(cr, x + 0.5, from.y + (y < from.y ? 1 : 0));
            cairo_line_to(cr, x + 0.5, y + (y < from.y ? 1 : 0));
        } else {
            // Diagonals run between pixel centres, and cairo's rasteriser decides which pixels
            // they cover.
            cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
            cairo_line_to(cr, x + 0.5, y + 0.5);
        }
    } else {
        // Round caps on the centre line give each end a half-disc as wide as the pen.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
        cairo_line_to(cr, x + 0.5, y + 0.5);
    }
    cairo_stroke(cr);
    hdc->End();
    return TRUE;
}

// Outline and fill of a pixel set: the outline is every pixel of the set
// that has a 4-neighbour outside it.
static void DrawShape(HDC hdc, cairo_region_t* shape) {
    PenImpl* pen = AsPen(hdc->pen);
    BrushImpl* brush = AsBrush(hdc->brush);
    // With a pen, inner keeps only pixels whose four neighbours all lie in the shape; without one
    // it is the whole shape. Example: a 5 by 4 rectangle keeps a 3 by 2 interior, and its other 14
    // pixels form the outline.
    cairo_region_t* inner = cairo_region_copy(shape);
    if (DrawsPen(pen)) {
        const int32_t shifts[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto& s : shifts) {
            cairo_region_t* moved = cairo_region_copy(shape);
            cairo_region_translate(moved, s[0], s[1]);
            cairo_region_intersect(inner, moved);
            cairo_region_destroy(moved);
        }
    }
    // The outline is the shape minus inner, so brush and pen never paint the same pixel.
    if (DrawsBrush(brush)) FillRegionWith(hdc, inner, brush->color);
    if (DrawsPen(pen)) {
        cairo_region_t* outline = cairo_region_copy(shape);
        cairo_region_subtract(outline, inner);
        FillRegionWith(hdc, outline, pen->color);
        cairo_region_destroy(outline);
    }
    cairo_region_destroy(inner);
}

BOOL Rectangle(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!Live(hdc)) return FALSE;
    // Without a pen GDI fills one pixel less to the right and below.
    int32_t shrink = DrawsPen(AsPen(hdc->pen)) ? 0 : 1;
    // Example: (0, 0, 4, 3) covers 4 by 3 pixels with a pen and 3 by 2 without one. An empty or
    // inverted rectangle draws nothing and still returns TRUE.
    if (right - shrink <= left || bottom - shrink <= top) return TRUE;
    cairo_rectangle_int_t r{left, top, right - left - shrink, bottom - top - shrink};
    cairo_region_t* shape = cairo_region_create_rectangle(&r);
    DrawShape(hdc, shape);
    cairo_region_destroy(shape);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t w, int32_t h) {
    if (!Live(hdc)) return FALSE;
    // The pixel set is the one CreateRoundRectRgn builds, so corners in either order are accepted;
    // the temporary region is deleted after drawing.
    HRGN rgn = CreateRoundRectRgn(left, top, right, bottom, w, h);
    DrawShape(hdc, AsRegion(rgn)->region);
    DeleteObject(rgn);
    return TRUE;
}

COLORREF GetPixel(HDC hdc, int32_t x, int32_t y) {
    PixelBuffer pb;
    if (!GetDCPixels(hdc, &pb)) return CLR_INVALID;
    // x and y are logical and shifted by the viewport origin; a pixel outside the DC's buffer
    // gives CLR_INVALID.
    x += hdc->viewportOrg.x;
    y += hdc->viewportOrg.y;
    if (x < 0 || y < 0 || x >= pb.width || y >= pb.height) return CLR_INVALID;
    const uint8_t* p = pb.bits + static_cast<size_t>(y) * pb.stride + x * 4;
    // Bytes are read in blue, green, red, alpha order and are premultiplied: each colour is
    // divided by alpha with rounding. Example: value 64 at alpha 128 reads back as (64*255 + 64) /
    // 128 = 128. A fully transparent pixel reads as black.
    const uint32_t a = p[3];
    if (a == 0) return 0;
    auto un = [a](uint32_t c) { return static_cast<BYTE>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return RGB(un(p[2]), un(p[1]), un(p[0]));
}
