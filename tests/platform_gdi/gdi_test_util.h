// Helpers shared by the drawing tests: 32-bit bitmaps in memory DCs and
// pixel reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

#include "plat/gdi.h"

namespace gditest {

// One BGRA pixel as stored (premultiplied).
struct Px {
    uint8_t b, g, r, a;
    bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(r" << int(p.r) << " g" << int(p.g) << " b" << int(p.b) << " a" << int(p.a) << ")";
}

// A memory DC with a top-down 32-bit bitmap selected; freed on scope exit.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int32_t w = 0, h = 0;

    Canvas(int32_t width, int32_t height, uint32_t fill = 0) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
        Fill(fill);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // ARGB value as a native 32-bit word: 0xAARRGGBB (premultiplied).
    void Fill(uint32_t argb) {
        for (int32_t i = 0; i < w * h; ++i) bits[i] = argb;
        plat::MarkDirty(dc);
    }
    void Set(int32_t x, int32_t y, uint32_t argb) {
        bits[y * w + x] = argb;
        plat::MarkDirty(dc);
    }
    uint32_t Word(int32_t x, int32_t y) const {
        plat::PixelBuffer pb;
        plat::GetDCPixels(dc, &pb);
        return bits[y * w + x];
    }
    Px At(int32_t x, int32_t y) const {
        uint32_t v = Word(x, y);
        return Px{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
};

inline Px MakePx(uint32_t argb) { return Px{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)}; }

}  // namespace gditest
