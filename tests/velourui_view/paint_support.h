// A memory device context on a 32-bit bitmap whose pixels tests read back.
#pragma once

#include <cstdint>

#include "plat/gdi.h"

namespace view_test {

class MemoryCanvas {
public:
    // The pixel pointer and the row length come from the bitmap's own description after it is
    // selected; the stride counts 32-bit pixels, so a row of 80 bytes gives 20.
    MemoryCanvas(int32_t width, int32_t height) : m_width(width) {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(nullptr, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
        BITMAP info;
        GetObject(m_bitmap, sizeof(info), &info);
        m_bits = static_cast<uint32_t*>(info.bmBits);
        m_stride = info.bmWidthBytes / 4;
    }
    // The object that was selected before is put back first, so the bitmap is no longer selected
    // into the context when it is deleted.
    ~MemoryCanvas() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // Copying is deleted because two copies would each delete the same context and bitmap.
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC DC() const { return m_dc; }
    // Premultiplied 0xAARRGGBB.
    uint32_t At(int32_t x, int32_t y) const { return m_bits[y * m_stride + x]; }
    // Writes stride times height pixels, so any padding at the end of each row is filled too.
    void Fill(uint32_t argb) {
        for (int32_t i = 0; i < m_stride * Height(); ++i)
            m_bits[i] = argb;
    }
    // The height is read back from the bitmap on each call; only the width is stored.
    int32_t Height() const {
        BITMAP info;
        GetObject(m_bitmap, sizeof(info), &info);
        return info.bmHeight;
    }
    int32_t Width() const { return m_width; }

private:
    int32_t m_width;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    uint32_t* m_bits = nullptr;
    int32_t m_stride = 0;
};

}  // namespace view_test
