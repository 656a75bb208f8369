/*
 * Checks how device contexts, DIB sections and handles behave: bitmap layout and zeroing, rejected
 * sizes, handle lifetime across SelectObject, DeleteObject and threads, BitBlt copying and
 * clipping, and DCs that wrap a caller's cairo surface. Bitmaps are 32-bit top-down BGRA.
 * plat::GetDCPixels exposes the same memory the bitmap was created with, so tests read and write
 * pixels directly. Deleting a selected bitmap keeps it alive until it is deselected. After that,
 * the handle and any deleted DC are refused by every call.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "gdi_test_util.h"

using namespace gditest;

namespace {

TEST(DibSection, TopDownBgraWithDirectAccess) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 5;
    // A negative height asks for top-down rows. biBitCount is left at zero here, yet the result is
    // a 32 bpp bitmap.
    bi.bmiHeader.biHeight = -3;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 5);
    EXPECT_EQ(bm.bmHeight, 3);
    // Each row is 5 pixels of 4 bytes, with no padding.
    EXPECT_EQ(bm.bmWidthBytes, 20);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, bits);
    // Row 0 is the top row: a fill of the top-left pixel lands at bits[0].
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{0, 0, 1, 1};
    FillRect(dc, &r, red);
    plat::PixelBuffer pb;
    ASSERT_TRUE(plat::GetDCPixels(dc, &pb));
    // The pixel buffer points at the section's own memory, not at a copy.
    EXPECT_EQ(pb.bits, bits);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[1], 0u);
    SelectObject(dc, old);
    DeleteObject(red);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// Callers rely on a new bitmap being clear, also where the memory of one
// written and freed just before is handed out again.
TEST(DibSection, NewBitmapsStartTransparentBlack) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 300;
    bi.bmiHeader.biHeight = -200;
    // Each round fills the bitmap with a nonzero word before freeing it. A later round that gets
    // the same memory back must still see it zeroed.
    for (int round = 0; round < 3; ++round) {
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        auto* px = static_cast<uint32_t*>(bits);
        size_t nonzero = 0;
        for (size_t i = 0; i < 300u * 200u; ++i) nonzero += px[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        std::fill(px, px + 300 * 200, 0xFF123456u);
        DeleteObject(bmp);
    }
}

TEST(DibSection, RefusesWhatItCannotHold) {
    struct Case {
        int32_t w, h;
        WORD bpp;
    } cases[] = {{0, 10, 32}, {10, 0, 32}, {-4, 4, 32}, {40000, 1, 32}, {4, 4, 24}, {4, INT32_MIN, 32}};
    for (const Case& c : cases) {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = c.w;
        bi.bmiHeader.biHeight = c.h;
        bi.bmiHeader.biBitCount = c.bpp;
        // bits is preset to a non-null value so the test can see that a failed call writes null
        // back into it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(bits, nullptr);
    }
    // A null BITMAPINFO also fails.
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(SelectObject, ReturnsWhatItReplacesAndKeepsDeletedObjectsAlive) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A fresh memory DC already holds a stock bitmap 1 pixel wide, and the first SelectObject
    // hands it back.
    HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_NE(stock, nullptr);
    BITMAP bm;
    ASSERT_GT(GetObject(stock, sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmWidth, 1);

    HBITMAP a = CreateCompatibleBitmap(dc, 4, 4);
    EXPECT_EQ(SelectObject(dc, a), stock);
    // Deleting a selected bitmap must not leave the DC with freed memory.
    EXPECT_TRUE(DeleteObject(a));
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{0, 0, 4, 4};
    EXPECT_EQ(FillRect(dc, &r, b), 1);
    plat::PixelBuffer pb;
    ASSERT_TRUE(plat::GetDCPixels(dc, &pb));
    // Index 5 of a 4-wide bitmap is pixel (1,1). The fill after DeleteObject still reaches the
    // bitmap that is selected.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(pb.bits)[5], 0xFF0000FFu);
    // Selecting a deleted object fails.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, a), nullptr);
    // Deselecting the deleted bitmap returns its handle and is the point where its memory is
    // released.
    EXPECT_EQ(SelectObject(dc, stock), a);  // freed here
    // Stale handles are refused, as Win32 refuses them, not followed.
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_EQ(SelectObject(dc, a), nullptr);
    EXPECT_EQ(GetObject(a, sizeof bm, &bm), 0);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(FillRect(dc, &r, b), 0);
    DeleteDC(other);
    EXPECT_FALSE(DeleteDC(other));
    EXPECT_FALSE(BitBlt(other, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, other, 0, 0, SRCCOPY));
    // After DeleteDC, the handle gives no surface, no blit in either direction, and no text.
    EXPECT_EQ(plat::GetDCSurface(other), nullptr);
    RECT text{0, 0, 10, 10};
    EXPECT_EQ(DrawTextW(other, L"x", -1, &text, 0), 0);
    DeleteDC(dc);
    EXPECT_EQ(SelectObject(nullptr, stock), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
}

// A handle ended on another thread is refused here too, even one this
// thread used just before.
TEST(SelectObject, HandlesEndedOnAnotherThreadAreRefused) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{0, 0, 1, 1};
    // SetBkMode returns the previous mode, which is nonzero on a live DC. Zero later marks a
    // refused handle.
    EXPECT_NE(SetBkMode(dc, TRANSPARENT), 0);
    EXPECT_EQ(FillRect(dc, &r, brush), 1);
    // The brush and DC are deleted on another thread, and each delete must succeed there.
    std::thread([dc, brush] {
        EXPECT_TRUE(DeleteObject(brush));
        EXPECT_TRUE(DeleteDC(dc));
    }).join();
    EXPECT_EQ(SetBkMode(dc, OPAQUE), 0);
    EXPECT_EQ(FillRect(dc, &r, brush), 0);
    EXPECT_FALSE(DeleteObject(brush));
}

TEST(BitBlt, CopiesColourAndAlpha) {
    // SRCCOPY copies the premultiplied half-transparent word unchanged over opaque white, with no
    // blending.
    Canvas src(4, 4, 0x80402010);  // half-transparent premultiplied
    src.Set(1, 1, 0xFF00FF00);
    Canvas dst(6, 6, 0xFFFFFFFF);
    ASSERT_TRUE(BitBlt(dst.dc, 2, 2, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Word(2, 2), 0x80402010u);
    EXPECT_EQ(dst.Word(3, 3), 0xFF00FF00u);
    // (1,1) and (4,4) lie just outside the 2x2 copy at (2,2), so they must stay white.
    EXPECT_EQ(dst.Word(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(dst.Word(4, 4), 0xFFFFFFFFu);
}

// Pixels written straight into a bitmap's memory, as a program fills a
// frame it got from elsewhere, are what a copy of it shows, also into a
// clipped destination (drawn through cairo, which must not take the fresh
// bitmap for an empty one).
TEST(BitBlt, CopiesPixelsWrittenThroughTheBitmapsMemory) {
    // Both bitmap kinds are tried, each with and without a clip.
    for (bool dib : {true, false}) {
        for (bool clipped : {false, true}) {
            HBITMAP bmp = nullptr;
            uint32_t* bits = nullptr;
            if (dib) {
                BITMAPINFO bi{};
                bi.bmiHeader.biWidth = 4;
                bi.bmiHeader.biHeight = -4;
                void* p = nullptr;
                bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
                bits = static_cast<uint32_t*>(p);
            } else {
                // A compatible bitmap exposes its memory through bmBits from GetObject.
                bmp = CreateCompatibleBitmap(nullptr, 4, 4);
                BITMAP bm;
                ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
                bits = static_cast<uint32_t*>(bm.bmBits);
            }
            ASSERT_NE(bits, nullptr);
            // The words are written directly, without plat::MarkDirty, so the copy must pick them
            // up anyway.
            for (int i = 0; i < 16; ++i) bits[i] = 0xFF336699u;
            HDC src = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(src, bmp);
            Canvas dst(4, 4, 0);
            if (clipped) IntersectClipRect(dst.dc, 0, 0, 3, 3);
            ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src, 0, 0, SRCCOPY));
            EXPECT_EQ(dst.Word(1, 1), 0xFF336699u) << (dib ? "section" : "compatible") << (clipped ? ", clipped" : "");
            // The clip ends before x = 3 and y = 3, so (3,3) stays zero when clipped.
            EXPECT_EQ(dst.Word(3, 3), clipped ? 0u : 0xFF336699u);
            SelectObject(src, old);
            DeleteObject(bmp);
            DeleteDC(src);
        }
    }
}

TEST(BitBlt, ClipsToBothBitmaps) {
    Canvas src(3, 3, 0xFF112233);
    Canvas dst(4, 4, 0);
    // Partly outside the source and the destination on every side.
    ASSERT_TRUE(BitBlt(dst.dc, -1, 2, 10, 10, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Word(0, 2), 0xFF112233u);
    EXPECT_EQ(dst.Word(1, 3), 0xFF112233u);
    EXPECT_EQ(dst.Word(2, 3), 0u);  // source column 3 does not exist
    EXPECT_EQ(dst.Word(0, 1), 0u);
    // A source rectangle lying wholly outside the source bitmap copies nothing but still reports
    // success.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, -5, -5, SRCCOPY));
    EXPECT_EQ(dst.Word(0, 0), 0u);
}

TEST(BitBlt, OverlappingCopyWithinOneBitmap) {
    Canvas c(1, 5, 0);
    for (int y = 0; y < 5; ++y) c.Set(0, y, 0xFF000000u | y);
    // The copy moves the column down one row within the same bitmap, so it must act like memmove.
    // A top-down copy would spread row 0's value into every row.
    ASSERT_TRUE(BitBlt(c.dc, 0, 1, 1, 4, c.dc, 0, 0, SRCCOPY));
    for (int y = 1; y < 5; ++y) EXPECT_EQ(c.Word(0, y), 0xFF000000u | (y - 1)) << y;
}

// The surface belongs to the caller. The test flushes it after DeleteDC, reads its memory, and
// destroys it itself.
TEST(SurfaceDC, DrawsOntoTheCallersSurface) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    HDC dc = plat::CreateSurfaceDC(s);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(plat::GetDCSurface(dc), s);
    HBRUSH b = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
    RECT r{2, 2, 4, 4};
    FillRect(dc, &r, b);
    // No bitmap slot on a surface DC.
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 2, 2);
    // Selecting a bitmap into a surface DC fails with null.
    EXPECT_EQ(SelectObject(dc, bmp), nullptr);
    DeleteDC(dc);
    cairo_surface_flush(s);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    // cairo ARGB32 stores native 0xAARRGGBB words, and row stride here is 8 words. So (3,3) is
    // index 27, inside the filled 2..3 square, while (1,1) keeps cairo's initial zero.
    EXPECT_EQ(px[3 * 8 + 3], 0xFF102030u);
    EXPECT_EQ(px[1 * 8 + 1], 0u);
    cairo_surface_destroy(s);
    DeleteObject(b);
    DeleteObject(bmp);
}

}  // namespace
