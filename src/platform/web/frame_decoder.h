// Screencast frames (PNG in base64) into the pixels a browser's owner is
// handed: premultiplied BGRA, rows packed, and where they changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/web.h"

namespace plat::web {

class FrameDecoder {
public:
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The frame's pixels (valid until the next call), or null when the text
    // is not a PNG. *changed: where they differ from the pixels the last
    // successful call returned; the whole frame for the first frame, a new
    // size, or the frame after one that failed; empty when nothing changed.
    //
    // Frames of a page differ from the one before in a few places only, so
    // the decoder keeps the last frame's compressed and unpacked rows: the
    // compressed data it shares with the last frame is not decompressed
    // again, rows that decompress the same are not unpacked, and only the
    // pixels of changed rows are written. A frame sent exactly as the one
    // before the last (a blinking caret) is not decoded at all.
    const uint8_t* Decode(std::string_view base64, int32_t* width, int32_t* height, FrameRect* changed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::web
