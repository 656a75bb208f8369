/*
 * Exercises the GDI layer's blending, stretching, clipping, region and shape drawing by drawing
 * into small Canvas bitmaps and checking single pixel words afterwards. Each test builds its own
 * memory DCs through the gditest helpers, so the tests share no state. Expected values are
 * premultiplied 0xAARRGGBB words, and pixels outside the drawn area are checked to prove nothing
 * leaked past the target rectangle. GDI objects that a test creates are deselected, or replaced by
 * stock objects, before they are deleted.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gdi_test_util.h"

using namespace gditest;

namespace {

// Compares each of the four channels separately, allowing up to tol of rounding difference, and
// prints both pixels with the case name on failure.
void ExpectNear(const Px& got, const Px& want, int tol, const char* what) {
    EXPECT_LE(std::abs(got.r - want.r), tol) << what << " got " << got << " want " << want;
    EXPECT_LE(std::abs(got.g - want.g), tol) << what << " got " << got << " want " << want;
    EXPECT_LE(std::abs(got.b - want.b), tol) << what << " got " << got << " want " << want;
    EXPECT_LE(std::abs(got.a - want.a), tol) << what << " got " << got << " want " << want;
}

// Each case blends a 2x2 source into the middle of a 4x4 destination with AC_SRC_OVER on
// premultiplied pixels. Result is src*k + dst*(255 - srcA*k)/255, where k = constant/255. For
// "half source over opaque": red 0x80 stays, blue 0xFF*127/255 gives 0x7F, and alpha 0x80 + 0x7F
// gives 0xFF. With constant 128, the source 0x80800000 scales to 0x40400000. Without AC_SRC_ALPHA
// the source alpha byte is read as 255.
TEST(AlphaBlend, PerPixelAndConstantAlpha) {
    struct Case {
        const char* name;
        uint32_t src, dst;
        BYTE constant, format;
        uint32_t want;
    } cases[] = {
        {"opaque source replaces", 0xFFFF0000, 0xFF0000FF, 255, AC_SRC_ALPHA, 0xFFFF0000},
        {"transparent source keeps", 0x00000000, 0xFF0000FF, 255, AC_SRC_ALPHA, 0xFF0000FF},
        {"half source over opaque", 0x80800000, 0xFF0000FF, 255, AC_SRC_ALPHA, 0xFF80007F},
        {"half source over transparent", 0x80800000, 0x00000000, 255, AC_SRC_ALPHA, 0x80800000},
        {"constant half", 0xFFFF0000, 0xFF0000FF, 128, AC_SRC_ALPHA, 0xFF80007F},
        {"constant scales per-pixel", 0x80800000, 0x00000000, 128, AC_SRC_ALPHA, 0x40400000},
        {"no source alpha: alpha byte ignored", 0x00FF0000, 0xFF0000FF, 255, 0, 0xFFFF0000},
        {"no source alpha, constant half", 0x00FF0000, 0xFF0000FF, 128, 0, 0xFF80007F},
    };
    // Tolerance 1 in ExpectNear absorbs the rounding of the /255 divisions.
    for (const Case& c : cases) {
        Canvas src(2, 2, c.src);
        Canvas dst(4, 4, c.dst);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, c.constant, c.format};
        ASSERT_TRUE(AlphaBlend(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, 2, 2, bf)) << c.name;
        // Destination pixels (1,1) and (2,2) are the two diagonal corners of the blended 2x2
        // block.
        ExpectNear(dst.At(1, 1), MakePx(c.want), 1, c.name);
        ExpectNear(dst.At(2, 2), MakePx(c.want), 1, c.name);
        // The corner pixels (0,0) and (3,3) lie outside the block, so they must keep the original
        // destination word exactly.
        EXPECT_EQ(dst.Word(0, 0), c.dst) << c.name;
        EXPECT_EQ(dst.Word(3, 3), c.dst) << c.name;
    }
}

// Each call must fail and draw nothing, so the destination stays all zero. The four calls cover a
// source rectangle past the source bitmap, a negative destination width, a zero source width and a
// null source DC.
TEST(AlphaBlend, RefusesBadRectangles) {
    Canvas src(4, 4, 0xFFFFFFFF);
    Canvas dst(4, 4, 0);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 1, 1, 4, 4, bf));   // source past the edge
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, -4, 4, src.dc, 0, 0, 4, 4, bf));  // mirrored
    // A source rectangle with zero width is refused rather than treated as a no-op success.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0, 4, bf));
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, nullptr, 0, 0, 4, 4, bf));
    // Only (0,0) is checked, which every one of these rectangles would have covered.
    EXPECT_EQ(dst.Word(0, 0), 0u);
}

// A 3 x 3 source with one colour per cell, stretched piece by piece into a
// 30 x 30 nine-grid of 10-pixel cells: every cell must be its colour
// exactly, up to its edges, with nothing of its neighbours bleeding in.
TEST(AlphaBlend, NineGridPiecesDoNotBleed) {
    // The semi-transparent entries can still be compared exactly, because blending over a
    // transparent black destination leaves the premultiplied source unchanged.
    const uint32_t colours[9] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0x80800080,
                                 0xFF00FFFF, 0xFF000000, 0xFFFFFFFF, 0x40404040};
    Canvas src(3, 3);
    // Cell i sits at column i % 3 and row i / 3; for example i = 5 is (2,1).
    for (int i = 0; i < 9; ++i) src.Set(i % 3, i / 3, colours[i]);
    Canvas dst(30, 30, 0);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Each 1x1 source pixel is stretched to a 10x10 destination cell, so cell i starts at
    // ((i%3)*10, (i/3)*10).
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(AlphaBlend(dst.dc, (i % 3) * 10, (i / 3) * 10, 10, 10, src.dc, i % 3, i / 3, 1, 1, bf));
    for (int i = 0; i < 9; ++i) {
        int x0 = (i % 3) * 10, y0 = (i / 3) * 10;
        // Offsets 0, 5 and 9 on both diagonals probe the four corners and the centre of every
        // cell. These are where filtering across a cell border would show up.
        for (int d : {0, 5, 9}) {
            EXPECT_EQ(dst.Word(x0 + d, y0 + d), colours[i]) << "cell " << i << " at +" << d;
            EXPECT_EQ(dst.Word(x0 + 9 - d, y0 + d), colours[i]) << "cell " << i << " at +" << d;
        }
    }
}

// The three pieces are blended separately, the way a three-slice draw would be. The stretched
// middle must stay pure green up to x = 1 and x = 8, next to the unstretched edge pixels.
TEST(AlphaBlend, StretchedEdgesKeepTheirOwnPixels) {
    // Source row: red | green | blue; the middle column is stretched 1 -> 8.
    Canvas src(3, 1);
    src.Set(0, 0, 0xFFFF0000);
    src.Set(1, 0, 0xFF00FF00);
    src.Set(2, 0, 0xFF0000FF);
    Canvas dst(10, 1, 0);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 0, 8, 1, src.dc, 1, 0, 1, 1, bf));
    ASSERT_TRUE(AlphaBlend(dst.dc, 9, 0, 1, 1, src.dc, 2, 0, 1, 1, bf));
    EXPECT_EQ(dst.Word(0, 0), 0xFFFF0000u);
    for (int x = 1; x < 9; ++x) EXPECT_EQ(dst.Word(x, 0), 0xFF00FF00u) << x;
    EXPECT_EQ(dst.Word(9, 0), 0xFF0000FFu);
}

// A 2x1 source is stretched to 8x2 once with each mode. In COLORONCOLOR, destination x maps to
// source x*2/8, so x = 3 reads source 0 and x = 4 reads source 1.
TEST(StretchBlt, NearestAndHalftone) {
    Canvas src(2, 1);
    src.Set(0, 0, 0xFFFF0000);
    src.Set(1, 0, 0x800000FF);
    for (int32_t mode : {COLORONCOLOR, HALFTONE}) {
        // The destination starts opaque white, so an alpha of 0x80 at (7,1) proves SRCCOPY
        // replaced the pixel instead of compositing over it.
        Canvas dst(8, 2, 0xFFFFFFFF);
        SetStretchBltMode(dst.dc, mode);
        // The mode set on the DC must read back unchanged.
        EXPECT_EQ(GetStretchBltMode(dst.dc), mode);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
        // The outer pixels are the source's own, alpha copied, not blended.
        EXPECT_EQ(dst.Word(0, 0), 0xFFFF0000u) << mode;
        EXPECT_EQ(dst.Word(7, 1), 0x800000FFu) << mode;
        if (mode == COLORONCOLOR) {
            EXPECT_EQ(dst.Word(3, 0), 0xFFFF0000u);
            EXPECT_EQ(dst.Word(4, 0), 0x800000FFu);
        } else {
            // Filtered: the middle mixes both.
            Px mid = dst.At(4, 0);
            // The test only checks that both red and blue are present, not exact filter weights.
            EXPECT_GT(mid.r, 0);
            EXPECT_GT(mid.b, 0);
        }
    }
}

// The clip rectangle is given in logical coordinates, converted through the viewport origin at the
// time it is set, and then stays fixed in device space.
TEST(Clipping, IntersectClipRectAndViewport) {
    Canvas c(10, 10, 0);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetViewportOrgEx(c.dc, 2, 3, nullptr);
    POINT org;
    GetViewportOrgEx(c.dc, &org);
    EXPECT_EQ(org.x, 2);
    EXPECT_EQ(org.y, 3);
    // Logical (0,0)-(4,4) is device (2,3)-(6,7).
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 4, 4), SIMPLEREGION);
    RECT box;
    // GetClipBox reports the clip back in logical coordinates, so left is 0 rather than the device
    // value 2.
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 4);
    RECT all{-10, -10, 20, 20};
    // The rectangle covers the whole canvas and beyond, so only the clip limits what gets painted.
    FillRect(c.dc, &all, red);
    EXPECT_EQ(c.Word(2, 3), 0xFFFF0000u);
    EXPECT_EQ(c.Word(5, 6), 0xFFFF0000u);
    // (6,6) is just past the right edge of the clip, (5,7) just below it, and (1,3) just left of
    // it.
    EXPECT_EQ(c.Word(6, 6), 0u);
    EXPECT_EQ(c.Word(5, 7), 0u);
    EXPECT_EQ(c.Word(1, 3), 0u);
    // Moving the origin moves the drawing, not the clip.
    OffsetViewportOrgEx(c.dc, 3, 0, nullptr);
    RECT one{0, 0, 1, 1};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(c.dc, &one, blue);
    EXPECT_EQ(c.Word(5, 3), 0xFF0000FFu);
    // Blits are clipped too.
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    Canvas src(10, 10, 0xFF00FF00);
    // A BitBlt covering the whole canvas is clipped to the same device rectangle: (2,3) turns
    // green while (0,0) stays zero.
    BitBlt(c.dc, 0, 0, 10, 10, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.Word(2, 3), 0xFF00FF00u);
    EXPECT_EQ(c.Word(0, 0), 0u);
    // Passing a null region removes the clip, and the call then reports SIMPLEREGION.
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    FillRect(c.dc, &one, blue);
    EXPECT_EQ(c.Word(0, 0), 0xFF0000FFu);
    DeleteObject(red);
    DeleteObject(blue);
}

// The region is a 20x10 rectangle with corners rounded by an 8x8 ellipse. It is checked alone,
// then combined with the rectangle x 10..30.
TEST(Regions, RoundRectCornersAndCombination) {
    HRGN round = CreateRoundRectRgn(0, 0, 20, 10, 8, 8);
    RECT box;
    // GetRgnBox reports the full bounding box, but the region type is COMPLEXREGION because of the
    // curved corners.
    EXPECT_EQ(GetRgnBox(round, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0));   // corner cut
    EXPECT_FALSE(PtInRegion(round, 19, 9));
    EXPECT_TRUE(PtInRegion(round, 4, 0));    // top edge past the corner
    EXPECT_TRUE(PtInRegion(round, 0, 5));
    EXPECT_TRUE(PtInRegion(round, 10, 5));
    EXPECT_FALSE(PtInRegion(round, 20, 5));  // right edge exclusive

    HRGN rect = CreateRectRgn(10, 0, 30, 10);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    // AND with x 10..30 keeps the right half, so (19,0) falls in the cut top-right corner and
    // (5,5) is outside.
    EXPECT_EQ(CombineRgn(out, round, rect, RGN_AND), COMPLEXREGION);  // keeps the right corners
    EXPECT_TRUE(PtInRegion(out, 12, 5));
    EXPECT_FALSE(PtInRegion(out, 19, 0));
    EXPECT_FALSE(PtInRegion(out, 5, 5));
    EXPECT_EQ(CombineRgn(out, round, rect, RGN_DIFF), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(out, 5, 5));
    EXPECT_FALSE(PtInRegion(out, 12, 5));
    EXPECT_EQ(CombineRgn(out, round, rect, RGN_OR), COMPLEXREGION);
    // OR adds the plain rectangle, whose far corner (29,9) is square. The left corner (0,0) of the
    // rounded part stays cut.
    EXPECT_TRUE(PtInRegion(out, 29, 9));
    EXPECT_FALSE(PtInRegion(out, 0, 0));
    // XOR of a region with itself is empty, so the result type is NULLREGION.
    EXPECT_EQ(CombineRgn(out, rect, rect, RGN_XOR), NULLREGION);
    OffsetRgn(round, 5, 5);
    // After shifting by (5,5), the former centre point (10,5) is found at (15,10).
    EXPECT_TRUE(PtInRegion(round, 15, 10));
    // A null second source makes the combine fail with ERROR.
    EXPECT_EQ(CombineRgn(out, round, nullptr, RGN_AND), ERROR);

    // A region as clip keeps the rounded corners clear.
    Canvas c(20, 10, 0);
    HRGN clip = CreateRoundRectRgn(0, 0, 20, 10, 8, 8);
    SelectClipRgn(c.dc, clip);
    // The clip is still applied after its handle is deleted, which shows the DC no longer depends
    // on that handle.
    DeleteObject(clip);  // the DC keeps its own copy
    HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 20, 10};
    FillRect(c.dc, &all, b);
    EXPECT_EQ(c.Word(0, 0), 0u);
    EXPECT_EQ(c.Word(19, 9), 0u);
    EXPECT_EQ(c.Word(10, 5), 0xFF00FF00u);
    DeleteObject(b);
    DeleteObject(round);
    DeleteObject(rect);
    DeleteObject(out);
}

// A 1-pixel solid pen draws from the start point up to, but not including, the end point. The
// pixels beside the line must stay untouched.
TEST(Shapes, LinesExcludeTheirEndPoint) {
    Canvas c(12, 12, 0);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, 1, 1, nullptr);
    LineTo(c.dc, 6, 1);
    for (int x = 1; x < 6; ++x) EXPECT_EQ(c.Word(x, 1), 0xFFFF0000u) << x;
    EXPECT_EQ(c.Word(6, 1), 0u);
    EXPECT_EQ(c.Word(1, 0), 0u);
    EXPECT_EQ(c.Word(1, 2), 0u);
    // This segment starts at (6,1), which the first segment left empty, and now draws it. It stops
    // before (6,5).
    LineTo(c.dc, 6, 5);  // from the current position, downwards
    EXPECT_EQ(c.Word(6, 1), 0xFFFF0000u);
    EXPECT_EQ(c.Word(6, 4), 0xFFFF0000u);
    EXPECT_EQ(c.Word(6, 5), 0u);
    // Backwards: from 10 down to, not including, 5.
    MoveToEx(c.dc, 10, 8, nullptr);
    LineTo(c.dc, 5, 8);
    EXPECT_EQ(c.Word(10, 8), 0xFFFF0000u);
    EXPECT_EQ(c.Word(6, 8), 0xFFFF0000u);
    EXPECT_EQ(c.Word(5, 8), 0u);
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

// The dot pattern starts lit at x = 0 and alternates 3 on, 3 off. That puts pixel 6 at the start
// of the second dot.
TEST(Shapes, DashedPenLeavesGaps) {
    Canvas c(40, 1, 0);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 255));
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 40, 0);
    // Dots of 3 pixels, gaps of 3.
    EXPECT_EQ(c.Word(0, 0), 0xFF0000FFu);
    EXPECT_EQ(c.Word(2, 0), 0xFF0000FFu);
    EXPECT_EQ(c.Word(3, 0), 0u);
    EXPECT_EQ(c.Word(5, 0), 0u);
    EXPECT_EQ(c.Word(6, 0), 0xFF0000FFu);
    // The new pen's old selection was not kept, so a stock pen is selected instead. This way the
    // pen is not selected when it is deleted.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// Rectangle(1,1,6,6) outlines pixels 1 through 5 with the pen and fills the inside with the brush.
// Nothing is drawn at 6, the exclusive right and bottom edge.
TEST(Shapes, RectangleAndRoundRectOutlineAndFill) {
    Canvas c(12, 12, 0);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(c.dc, pen);
    SelectObject(c.dc, brush);
    Rectangle(c.dc, 1, 1, 6, 6);
    EXPECT_EQ(c.Word(1, 1), 0xFFFF0000u);
    EXPECT_EQ(c.Word(5, 5), 0xFFFF0000u);
    EXPECT_EQ(c.Word(3, 1), 0xFFFF0000u);
    EXPECT_EQ(c.Word(3, 3), 0xFF0000FFu);
    EXPECT_EQ(c.Word(6, 6), 0u);
    // A hollow brush leaves the inside.
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    // The canvas is cleared so that the hollow round rectangle's untouched inside reads as zero.
    c.Fill(0);
    RoundRect(c.dc, 0, 0, 12, 12, 6, 6);
    EXPECT_EQ(c.Word(0, 0), 0u);          // corner cut
    EXPECT_EQ(c.Word(6, 0), 0xFFFF0000u); // top edge
    EXPECT_EQ(c.Word(0, 6), 0xFFFF0000u);
    EXPECT_EQ(c.Word(11, 6), 0xFFFF0000u);
    EXPECT_EQ(c.Word(6, 6), 0u);          // inside untouched
    // GetPixel returns a COLORREF rather than the stored ARGB word, so red compares equal to
    // RGB(255,0,0).
    EXPECT_EQ(GetPixel(c.dc, 6, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 6, 6), 0u);
    // x = 12 is one past the last column of a 12-wide canvas, so GetPixel reports CLR_INVALID.
    EXPECT_EQ(GetPixel(c.dc, 12, 0), CLR_INVALID);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

}  // namespace
