// A memory device context on a 32-bit bitmap whose pixels tests read back.
#pragma once

#include <cstdint>

#include "plat/gdi.h"

namespace layouts_test {

class MemoryCanvas {
public:
    MemoryCanvas(int32_t width, int32_t height) {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(nullptr, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
        BITMAP info;
        GetObject(m_bitmap, sizeof(info), &info);
        m_bits = static_cast<uint32_t*>(info.bmBits);
        // The stride is counted in 32-bit pixels and includes any row padding; At and Fill index
        // with it rather than with the width.
        m_stride = info.bmWidthBytes / 4;
        m_height = info.bmHeight;
    }
    ~MemoryCanvas() {
        // The DC's original object is put back first, so the bitmap is no longer selected when it
        // is deleted.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // Copies are disabled because two canvases would release the same handles.
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC DC() const { return m_dc; }
    // Premultiplied 0xAARRGGBB.
    uint32_t At(int32_t x, int32_t y) const { return m_bits[y * m_stride + x]; }
    // Fill covers stride × height pixels, row padding included.
    void Fill(uint32_t argb) {
        for (int32_t i = 0; i < m_stride * m_height; ++i)
            m_bits[i] = argb;
    }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    uint32_t* m_bits = nullptr;
    int32_t m_stride = 0;
    int32_t m_height = 0;
};

// Fully opaque colours, so their premultiplied form equals the plain one and they compare directly
// with At.
constexpr uint32_t kRed = 0xFFC80000;
constexpr uint32_t kGreen = 0xFF00C800;
constexpr uint32_t kBlue = 0xFF0000C8;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

}  // namespace layouts_test
