// What changed between two frames of a browser. The engine's screencast
// frames carry no dirty rectangles, so the host finds them itself and copies
// only those into the shared frame buffer.
#pragma once

#include "velourui/Geometry.h"

#include <cstdint>
#include <vector>

class CFrameDiff {
public:
    // The part of the new frame (BGRA, width x height, rows packed) that
    // differs from the previous one: the whole frame for the first frame or
    // a new size, an empty rectangle when nothing changed, else the bounding
    // box of the changed pixels. The frame is kept for the next call.
    UI::CRect Update(const uint8_t* bgra, int32_t width, int32_t height);
    // Forgets the kept frame: the next one counts as wholly changed.
    void Reset();

private:
    std::vector<uint8_t> m_last;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};
