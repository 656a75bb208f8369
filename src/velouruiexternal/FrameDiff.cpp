/*
 * Keeps a copy of the last frame and returns the bounding box of pixels that changed since. The
 * first frame, or one of a new size, returns the whole frame and replaces the copy. Reset forgets
 * the copy, so the next Update returns the whole frame.
 */
#include "FrameDiff.h"

#include <algorithm>
#include <cstring>

// Null or empty input returns an empty rect and leaves the copy as it was.
UI::CRect CFrameDiff::Update(const uint8_t* bgra, int32_t width, int32_t height) {
    if (bgra == nullptr || width <= 0 || height <= 0) return UI::CRect();
    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t size = stride * static_cast<size_t>(height);
    if (width != m_nWidth || height != m_nHeight || m_last.size() != size) {
        m_last.assign(bgra, bgra + size);
        m_nWidth = width;
        m_nHeight = height;
        return UI::CRect(0, 0, width, height);
    }
    // Rows first (a plain compare runs at memory speed), then the columns
    // within the changed rows only.
    int32_t top = 0;
    while (top < height && std::memcmp(bgra + stride * top, &m_last[stride * top], stride) == 0) ++top;
    if (top == height) return UI::CRect();
    int32_t bottom = height;
    while (bottom > top && std::memcmp(bgra + stride * (bottom - 1), &m_last[stride * (bottom - 1)], stride) == 0)
        --bottom;
    // Each row's scan stops at the bounds found so far, since columns already inside need no
    // check. Example: row 3 changed in columns 10 to 19, row 4 in 5 to 11, gives left 5, right 20.
    int32_t left = width;
    int32_t right = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* now = bgra + stride * y;
        const uint8_t* was = &m_last[stride * y];
        if (std::memcmp(now, was, stride) == 0) continue;
        int32_t l = 0;
        while (l < left && std::memcmp(now + l * 4, was + l * 4, 4) == 0) ++l;
        int32_t r = width;
        while (r > right && std::memcmp(now + (r - 1) * 4, was + (r - 1) * 4, 4) == 0) --r;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    // Only the box is copied back. Pixels outside it already match, so the copy then equals the
    // frame.
    const size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(&m_last[stride * y + static_cast<size_t>(left) * 4], bgra + stride * y + static_cast<size_t>(left) * 4,
                    bytes);
    return UI::CRect(left, top, right, bottom);
}

void CFrameDiff::Reset() {
    m_last.clear();
    m_nWidth = 0;
    m_nHeight = 0;
}
