// Screencast frames (PNG in base64) into the pixels a browser's owner is
// handed: premultiplied BGRA, rows packed.
#pragma once

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace plat::web {

class FrameDecoder {
public:
    FrameDecoder() = default;
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The frame's pixels (valid until the next call), or null when the text
    // is not a PNG. A frame sent exactly as one of the last two is not
    // decoded again: a blinking caret alternates between two frames.
    const uint8_t* Decode(const std::string& base64, int32_t* width, int32_t* height);

private:
    struct Kept {
        std::string text;
        cairo_surface_t* surface = nullptr;
    };
    Kept kept_[2];  // the latest first
};

}  // namespace plat::web
