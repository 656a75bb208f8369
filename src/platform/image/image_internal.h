// Implementation records behind plat::Image.
#pragma once

#include <cairo.h>

#include <vector>

#include "plat/image.h"

namespace plat {

struct Image::Data {
    Status status = Status::GenericError;
    ImageFormat format = ImageFormat::Unknown;
    std::vector<cairo_surface_t*> frames;  // premultiplied ARGB32, all the same size
    uint32_t active = 0;
    std::vector<uint32_t> delays;
    int32_t orientation = 0;
    ~Data();
    void Clear();
};

// Largest side we decode or create; cairo's own limit.
constexpr int32_t kMaxImageSide = 32767;
// Limit on the decoded pixels of all frames together (bytes): a few bytes of
// file can claim a picture of gigabytes.
constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 29;

cairo_surface_t* NewSurface(int32_t width, int32_t height);
// Fills `out` with the picture of a PNG file; false on any fault.
bool DecodePng(const uint8_t* data, size_t size, Image::Data* out);
// Fills `out` with the frames of a GIF file; false on any fault.
bool DecodeGif(const uint8_t* data, size_t size, Image::Data* out);
// A single-frame GIF of a surface.
bool EncodeGif(cairo_surface_t* surface, std::vector<uint8_t>* out);

}  // namespace plat
