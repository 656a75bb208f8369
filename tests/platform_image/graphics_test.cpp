/*
 * Checks Graphics drawing into Image targets by reading back exact pixel words, with small
 * tolerances only where filtering or antialiasing blends values. Image tests cover sub-rectangles,
 * scaling under each interpolation mode, rotation about a point and colour matrices. Shape and
 * brush tests cover exact rectangle edges, dash patterns, gradients, tiled textures and
 * antialiased paths. The last tests draw through a DC, checking that its viewport and clip are
 * honoured, and use a gradient pen. Each test builds its own destination, which starts fully
 * transparent (word 0), so any untouched pixel must read 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "image_test_util.h"

using namespace imgtest;
using namespace plat;

namespace {

// Largest per-byte difference between two words, alpha included. For example, 0xFF4D4D4D against
// 0xFF4C4D4D gives 1.
int Diff(uint32_t a, uint32_t b) {
    int m = 0;
    for (int s = 0; s < 32; s += 8) m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return m;
}

// A 3 x 3 picture with one colour per cell.
const uint32_t kCells[9] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0x80800080,
                            0xFF00FFFF, 0xFF000000, 0xFFFFFFFF, 0x40404040};

TEST(DrawImage, NineGridPiecesStayInTheirCells) {
    Image src(3, 3);
    for (int i = 0; i < 9; ++i) Put(src, i % 3, i / 3, kCells[i]);
    // Every interpolation mode must keep a piece's edge pixels free of colour from neighbouring
    // cells.
    for (InterpolationMode mode :
         {InterpolationMode::Default, InterpolationMode::NearestNeighbor, InterpolationMode::HighQualityBicubic}) {
        Image dst(40, 24);
        Graphics g(&dst);
        g.SetInterpolationMode(mode);
        // Corners 1:1 would need a bigger source; here every piece is stretched.
        const int xs[4] = {0, 5, 35, 40}, ys[4] = {0, 4, 20, 24};
        for (int i = 0; i < 9; ++i) {
            int cx = i % 3, cy = i / 3;
            Rect d{xs[cx], ys[cy], xs[cx + 1] - xs[cx], ys[cy + 1] - ys[cy]};
            // The last four arguments select the single source cell (cx, cy) as a 1 x 1 source
            // rectangle.
            ASSERT_EQ(g.DrawImage(&src, d, cx, cy, 1, 1), Status::Ok);
        }
        for (int i = 0; i < 9; ++i) {
            int cx = i % 3, cy = i / 3;
            // Only the four corner pixels of each piece are checked, because filtering would bleed
            // in a neighbour's colour there first.
            for (int x : {xs[cx], xs[cx + 1] - 1})
                for (int y : {ys[cy], ys[cy + 1] - 1})
                    EXPECT_EQ(Word(dst, x, y), kCells[i]) << "mode " << int(mode) << " cell " << i << " at " << x << ","
                                                          << y;
        }
    }
}

// Pieces drawn at their own size, on whole pixels and off them, copy their
// own cells only.
TEST(DrawImage, OneToOnePiecesTakeOnlyTheirCells) {
    Image src(3, 3);
    for (int i = 0; i < 9; ++i) Put(src, i % 3, i / 3, kCells[i]);
    Image dst(12, 12);
    Graphics g(&dst);
    // Each cell and the 2 x 2 block at the bottom right, spread apart.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(g.DrawImage(&src, Rect{(i % 3) * 3, (i / 3) * 3, 1, 1}, i % 3, i / 3, 1, 1), Status::Ok);
    // Copies the 2 x 2 source block from (1,1), cells 4, 5, 7 and 8, to (9,9).
    ASSERT_EQ(g.DrawImage(&src, Rect{9, 9, 2, 2}, 1, 1, 2, 2), Status::Ok);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            uint32_t want = 0;
            if (x < 9 && y < 9 && x % 3 == 0 && y % 3 == 0) want = kCells[(y / 3) * 3 + x / 3];
            // For the block, (x - 8, y - 8) is the source cell, so (9,9) expects kCells[4] and
            // (10,10) expects kCells[8].
            if (x >= 9 && x < 11 && y >= 9 && y < 11) want = kCells[(y - 8) * 3 + (x - 8)];
            EXPECT_EQ(Word(dst, x, y), want) << "at " << x << "," << y;
        }
}

TEST(DrawImage, OneToOneAndScaledWholeImage) {
    Image src(2, 2);
    Put(src, 0, 0, 0xFFFF0000);
    Put(src, 1, 0, 0xFF00FF00);
    Put(src, 0, 1, 0xFF0000FF);
    Put(src, 1, 1, 0x80808080);
    Image dst(10, 10);
    Graphics g(&dst);
    // Without a rectangle the image is drawn at its own size with its top-left at (3,4).
    ASSERT_EQ(g.DrawImage(&src, 3, 4), Status::Ok);
    EXPECT_EQ(Word(dst, 3, 4), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 4, 5), 0x80808080u);
    // (5,5) is just past the 2 x 2 copy and stays empty.
    EXPECT_EQ(Word(dst, 5, 5), 0u);
    g.SetInterpolationMode(InterpolationMode::NearestNeighbor);
    // With nearest neighbour, a 2x enlargement turns each source pixel into a 2 x 2 block, so
    // (2,0) comes from source (1,0), which is green.
    ASSERT_EQ(g.DrawImage(&src, Rect{0, 0, 4, 4}), Status::Ok);
    EXPECT_EQ(Word(dst, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 2, 0), 0xFF00FF00u);
    EXPECT_EQ(Word(dst, 0, 3), 0xFF0000FFu);
    // Empty or negative rectangles draw nothing (never a mirrored picture).
    Image blank(4, 4);
    Graphics gb(&blank);
    EXPECT_NE(gb.DrawImage(&src, Rect{0, 0, 0, 4}), Status::Ok);
    EXPECT_NE(gb.DrawImage(&src, Rect{4, 0, -4, 4}), Status::Ok);
    EXPECT_NE(gb.DrawImage(&src, Rect{0, 0, 4, 4}, 0, 0, -2, 2), Status::Ok);
    // None of the three failed calls may have touched a pixel.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Word(blank, i % 4, i / 4), 0u);
    EXPECT_NE(g.DrawImage(nullptr, Rect{0, 0, 4, 4}), Status::Ok);
}

// A 4 x 4 picture with a red top row, turned about the destination's centre.
TEST(DrawImage, RotatedAboutAPoint) {
    Image src(4, 4);
    for (int x = 0; x < 4; ++x) Put(src, x, 0, 0xFFFF0000);
    struct Case {
        float degrees;
        int x0, y0, dx, dy;  // where the red row lands: start and direction
    } cases[] = {{0, 0, 0, 1, 0}, {90, 3, 0, 0, 1}, {180, 0, 3, 1, 0}, {270, 0, 0, 0, 1}, {360, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        Image dst(4, 4);
        Graphics g(&dst);
        g.SetInterpolationMode(InterpolationMode::HighQualityBicubic);
        // Rotation is about (2,2), the centre of the 4 x 4 target, so the picture stays in place
        // while it turns clockwise on screen (y grows downward).
        g.RotateAt(c.degrees, 2, 2);
        ASSERT_EQ(g.DrawImage(&src, Rect{0, 0, 4, 4}), Status::Ok);
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(Diff(Word(dst, c.x0 + i * c.dx, c.y0 + i * c.dy), 0xFFFF0000), 8) << c.degrees << " at " << i;
        // The pixel across the centre from the row stays empty.
        const int ox = c.dx ? 1 : 3 - c.x0, oy = c.dy ? 1 : 3 - c.y0;
        EXPECT_LE(Diff(Word(dst, ox, oy), 0), 8) << c.degrees;
    }
    // Upright again after the reset.
    Image dst(4, 4);
    Graphics g(&dst);
    g.RotateAt(90, 2, 2);
    // ResetTransform drops the earlier rotation, so the copy below is upright and pixel exact.
    g.ResetTransform();
    ASSERT_EQ(g.DrawImage(&src, Rect{0, 0, 4, 4}), Status::Ok);
    EXPECT_EQ(Word(dst, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 3, 3), 0u);
}

TEST(DrawImage, ColourMatrices) {
    ColorMatrix grey;
    for (int j = 0; j < 3; ++j) {
        grey.m[0][j] = 0.3f;
        grey.m[1][j] = 0.59f;
        grey.m[2][j] = 0.11f;
    }
    ColorMatrix half;
    // Only the alpha-to-alpha entry is set to 0.5, while colours are expected to pass through
    // unchanged.
    half.m[3][3] = 0.5f;
    struct Case {
        const char* name;
        const ColorMatrix* m;
        uint32_t src, want;
    } cases[] = {
        {"grey of red", &grey, 0xFFFF0000, 0xFF4D4D4D},
        {"grey of green", &grey, 0xFF00FF00, 0xFF969696},
        {"grey of blue", &grey, 0xFF0000FF, 0xFF1C1C1C},
        {"grey keeps alpha", &grey, 0x80800000, 0x80262626},
        {"half alpha", &half, 0xFFFF0000, 0x80800000},
        {"half of transparent", &half, 0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        Image src(1, 1);
        Put(src, 0, 0, c.src);
        Image dst(4, 4);
        Graphics g(&dst);
        ImageAttributes attrs;
        attrs.SetColorMatrix(*c.m);
        // The 1 x 1 source is stretched over the 4 x 4 target, and (2,2) is an interior pixel away
        // from any edge filtering.
        ASSERT_EQ(g.DrawImage(&src, Rect{0, 0, 4, 4}, 0, 0, 1, 1, &attrs), Status::Ok);
        EXPECT_LE(Diff(Word(dst, 2, 2), c.want), 1) << c.name << std::hex << " got " << Word(dst, 2, 2);
        EXPECT_EQ(Word(src, 0, 0), c.src) << "the source is left alone";
    }
}

TEST(Shapes, RectanglesWithoutSmoothingArePixelExact) {
    Image dst(30, 30);
    Graphics g(&dst);
    // The fill covers x 2 to 5 and y 3 to 7, with its right and bottom edges excluded.
    ASSERT_EQ(g.FillRectangle(SolidBrush(Color(255, 0, 0)), Rect{2, 3, 4, 5}), Status::Ok);
    EXPECT_EQ(Word(dst, 2, 3), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 5, 7), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 6, 7), 0u);
    EXPECT_EQ(Word(dst, 5, 8), 0u);
    EXPECT_EQ(Word(dst, 1, 3), 0u);
    // A 1-pixel outline of (10, 10, 9, 9) runs from (10, 10) to (19, 19).
    Pen pen(Color(0, 0, 255));
    // An outline is one pixel wider and taller than a fill of the same rectangle, because the pen
    // is centred on the edges.
    ASSERT_EQ(g.DrawRectangle(pen, Rect{10, 10, 9, 9}), Status::Ok);
    for (int i = 10; i <= 19; ++i) {
        EXPECT_EQ(Word(dst, i, 10), 0xFF0000FFu) << i;
        EXPECT_EQ(Word(dst, i, 19), 0xFF0000FFu) << i;
        EXPECT_EQ(Word(dst, 10, i), 0xFF0000FFu) << i;
        EXPECT_EQ(Word(dst, 19, i), 0xFF0000FFu) << i;
    }
    EXPECT_EQ(Word(dst, 20, 15), 0u);
    EXPECT_EQ(Word(dst, 15, 20), 0u);
    EXPECT_EQ(Word(dst, 15, 15), 0u);
    EXPECT_EQ(Word(dst, 9, 15), 0u);
    // Translucent colours are blended over, premultiplied.
    g.FillRectangle(SolidBrush(Color(128, 255, 255, 255)), Rect{0, 25, 5, 5});
    // White at alpha 128 over a transparent pixel stores premultiplied 0x80 in every channel.
    EXPECT_EQ(Word(dst, 0, 25), 0x80808080u);
}

TEST(Shapes, DashedLines) {
    struct Case {
        DashStyle style;
        // Patterns are read from the first 12 pixels of a width-1 pen, in units of the pen width.
        const char* pattern;  // x = drawn, . = gap, from x = 0
    } cases[] = {
        {DashStyle::Solid, "xxxxxxxxxxxx"},
        {DashStyle::Dash, "xxx.xxx.xxx."},
        {DashStyle::Dot, "x.x.x.x.x.x."},
        {DashStyle::DashDot, "xxx.x.xxx.x."},
        {DashStyle::DashDotDot, "xxx.x.x.xxx."},
    };
    for (const Case& c : cases) {
        Image dst(20, 3);
        Graphics g(&dst);
        Pen pen(Color(0, 128, 0));
        pen.SetDashStyle(c.style);
        ASSERT_EQ(g.DrawLine(pen, 0, 1, 19, 1), Status::Ok);
        std::string got;
        for (int x = 0; x < 12; ++x) got += Word(dst, x, 1) == 0xFF008000u ? 'x' : '.';
        EXPECT_EQ(got, c.pattern) << int(c.style);
        // The rows above and below the line must stay empty, which confirms the pen is exactly one
        // pixel wide.
        EXPECT_EQ(Word(dst, 0, 0), 0u);
        EXPECT_EQ(Word(dst, 0, 2), 0u);
    }
}

TEST(Brushes, LinearGradientInterpolatesPlainColoursAndWraps) {
    Image dst(300, 2);
    Graphics g(&dst);
    // Transparent black to opaque red over 0..100, mirrored beyond.
    LinearGradientBrush fade(Rect{0, 0, 100, 2}, Color(0, 0, 0, 0), Color(255, 255, 0, 0),
                             LinearGradientMode::Horizontal);
    // TileFlipXY mirrors the gradient beyond its 100-pixel rectangle, so it runs back down from
    // 100 to 200.
    fade.SetWrapMode(WrapMode::TileFlipXY);
    ASSERT_EQ(g.FillRectangle(fade, Rect{0, 0, 300, 2}), Status::Ok);
    Color start = dst.GetPixel(0, 0), mid = dst.GetPixel(50, 0), end = dst.GetPixel(99, 0);
    EXPECT_LE(start.GetA(), 3);
    EXPECT_NEAR(mid.GetA(), 128, 4);
    EXPECT_GE(end.GetA(), 250);
    // Not premultiplied interpolation: half-way is half red at half alpha,
    // so the stored (premultiplied) red is about a quarter.
    EXPECT_NEAR(int((Word(dst, 50, 0) >> 16) & 0xFF), 64, 4);
    // Mirrored: 150 is like 50; 200 is back at the start colour.
    EXPECT_NEAR(dst.GetPixel(150, 0).GetA(), mid.GetA(), 4);
    EXPECT_LE(dst.GetPixel(200, 0).GetA(), 4);

    Image v(2, 100);
    Graphics gv(&v);
    LinearGradientBrush down(Rect{0, 0, 2, 100}, Color(255, 0, 0, 255), Color(255, 0, 255, 0),
                             LinearGradientMode::Vertical);
    gv.FillRectangle(down, Rect{0, 0, 2, 100});
    // The vertical gradient runs from blue at the top to green at the bottom.
    EXPECT_GT(v.GetPixel(0, 2).GetB(), 240);
    EXPECT_GT(v.GetPixel(0, 97).GetG(), 240);
}

TEST(Brushes, TextureBrushTilesFromItsOrigin) {
    Image tile(2, 1);
    Put(tile, 0, 0, 0xFFFF0000);
    Put(tile, 1, 0, 0xFF0000FF);
    TextureBrush brush(&tile, WrapMode::Tile);
    // Shifting the brush by one pixel moves the tile's origin to x = 1. Red then falls on odd x
    // and blue on even x, and x = 0 wraps to the tile's blue pixel.
    brush.TranslateTransform(1, 0);
    Image dst(6, 2);
    Graphics g(&dst);
    ASSERT_EQ(g.FillRectangle(brush, Rect{0, 0, 6, 2}), Status::Ok);
    // The tile starts at x = 1.
    EXPECT_EQ(Word(dst, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 2, 1), 0xFF0000FFu);
    EXPECT_EQ(Word(dst, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Word(dst, 5, 1), 0xFFFF0000u);
}

TEST(Paths, RoundedFiguresWithAntialiasing) {
    // The rounded outline used for dialogs: lines and clockwise arcs.
    Image dst(40, 40);
    Graphics g(&dst);
    g.SetSmoothingMode(SmoothingMode::HighQuality);
    GraphicsPath path;
    // The outline runs from -1 to 40, just past the 40 x 40 image. The straight edges therefore
    // cover the border pixels fully, while the corners of radius 8 leave (0,0) outside.
    const float l = -1, t = -1, r = 40, b = 40, d = 8;
    path.AddLine(l + d, t, r - d, t);
    // Arcs take a bounding square, a start angle and a sweep in degrees. This one sweeps 90
    // degrees from the top (270) to the right side.
    path.AddArc(r - 2 * d, t, 2 * d, 2 * d, 270, 90);
    path.AddLine(r, t + d, r, b - d);
    path.AddArc(r - 2 * d, b - 2 * d, 2 * d, 2 * d, 0, 90);
    path.AddLine(r - d, b, l + d, b);
    path.AddArc(l, b - 2 * d, 2 * d, 2 * d, 90, 90);
    path.AddLine(l, b - d, l, t + d);
    path.AddArc(l, t, 2 * d, 2 * d, 180, 90);
    ASSERT_EQ(g.FillPath(SolidBrush(Color(255, 0, 0)), path), Status::Ok);
    EXPECT_EQ(Word(dst, 0, 0), 0u);    // outside the corner arc
    EXPECT_EQ(Word(dst, 39, 39), 0u);
    EXPECT_EQ(Word(dst, 20, 20), 0xFFFF0000u);
    EXPECT_EQ(Word(dst, 20, 0), 0xFFFF0000u);  // edges fully covered
    EXPECT_EQ(Word(dst, 0, 20), 0xFFFF0000u);
    // Somewhere on the arc the coverage is partial.
    bool partial = false;
    // Walks the diagonal into the top-left corner, where the arc crosses pixels partially.
    for (int i = 0; i < 8 && !partial; ++i) {
        uint32_t a = Word(dst, i, i) >> 24;
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial);

    Image e(21, 21);
    Graphics ge(&e);
    ge.SetSmoothingMode(SmoothingMode::AntiAlias);
    // The circle has radius 10 and centre (10,10). Pixel (10,1) lies one pixel inside its top edge
    // and is fully covered.
    ge.FillEllipse(SolidBrush(Color(0, 0, 255)), Rect{0, 0, 20, 20});
    EXPECT_EQ(Word(e, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(Word(e, 0, 0), 0u);
    EXPECT_EQ(Word(e, 10, 1), 0xFF0000FFu);
}

TEST(Graphics, OnADcFollowsItsViewportAndClip) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 10;
    // A negative height makes the 10 x 10 section top-down, so pixel (x,y) is word y * 10 + x.
    bi.bmiHeader.biHeight = -10;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetViewportOrgEx(dc, 2, 2, nullptr);
    // The clip is given in logical units, so with the viewport moved to (2,2) it covers device
    // pixels 2 to 5 on each axis.
    IntersectClipRect(dc, 0, 0, 4, 4);
    {
        Graphics g(dc);
        g.FillRectangle(SolidBrush(Color(0, 255, 0)), Rect{0, 0, 10, 10});
        // Clear with transparent black wipes the first fill, so the second fill shows Graphics
        // keeps working on the same DC after a Clear.
        ASSERT_EQ(g.Clear(Color(0, 0, 0, 0)), Status::Ok);
        g.FillRectangle(SolidBrush(Color(0, 255, 0)), Rect{0, 0, 10, 10});
    }
    auto* px = static_cast<uint32_t*>(bits);
    EXPECT_EQ(px[2 * 10 + 2], 0xFF00FF00u);
    EXPECT_EQ(px[5 * 10 + 5], 0xFF00FF00u);
    // (6,6) is just past the clip and (1,1) lies before the viewport origin, so both must stay
    // empty.
    EXPECT_EQ(px[6 * 10 + 6], 0u);
    EXPECT_EQ(px[1 * 10 + 1], 0u);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(Graphics, GradientPenLine) {
    Image dst(101, 1);
    Graphics g(&dst);
    // The brush runs from opaque red at x = 0 to opaque blue at x = 100.
    LinearGradientBrush brush(PointF{0, 0}, PointF{100, 0}, Color(255, 255, 0, 0), Color(255, 0, 0, 255));
    Pen pen(brush, 1);
    ASSERT_EQ(g.DrawLine(pen, 0, 0, 100, 0), Status::Ok);
    EXPECT_GT(dst.GetPixel(1, 0).GetR(), 240);
    EXPECT_GT(dst.GetPixel(98, 0).GetB(), 240);
    // Both ends are opaque, so the middle of the line must be fully opaque too.
    EXPECT_EQ(dst.GetPixel(50, 0).GetA(), 255);
}

}  // namespace
