// PNG through libpng straight into premultiplied ARGB rows. The file is read
// with libpng's progressive reader and the transformations gdk-pixbuf asks
// for, so that a file gives the same pixels and fails in the same cases as
// through gdk-pixbuf; only the byte order (BGRA, filled to four bytes) is
// chosen so that libpng writes the surface's own layout.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "image/image_internal.h"

namespace plat {

namespace {

struct PngRead {
    cairo_surface_t* surface = nullptr;
    uint8_t* pixels = nullptr;
    int stride = 0;
    uint32_t width = 0, height = 0;
    bool alpha = false;
    bool interlaced = false;
    uint32_t rowsRead = 0;  // of a picture that is not interlaced
    bool complete = false;  // read to the end without an error
};

// Pixels a file never delivers (its data ends early) are this opaque grey,
// as gdk-pixbuf shows them.
constexpr uint32_t kUnreadPixel = 0xFF979899u;

void Fill(uint8_t* row, uint32_t width) {
    auto* px = reinterpret_cast<uint32_t*>(row);
    for (uint32_t x = 0; x < width; ++x) px[x] = kUnreadPixel;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// (c * a + 127) / 255 for every channel of straight BGRA pixels, in place.
void Premultiply(uint8_t* row, uint32_t width) {
    auto* px = reinterpret_cast<uint32_t*>(row);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = px[x], a = p >> 24;
        if (a == 255) continue;
        if (a == 0) {
            px[x] = 0;
            continue;
        }
        auto pm = [a](uint32_t c) {
            const uint32_t t = c * a + 128;
            return (t + (t >> 8)) >> 8;
        };
        px[x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
}

void OnInfo(png_structp png, png_infop info) {
    auto* r = static_cast<PngRead*>(png_get_progressive_ptr(png));
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || uint64_t{w} * h * 4 > kMaxDecodedBytes)
        png_error(png, "too large");
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    r->interlaced = interlace != PNG_INTERLACE_NONE;
    if (r->interlaced) png_set_interlace_handling(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != size_t{w} * 4)
        png_error(png, "unexpected layout");
    r->alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    r->surface = NewSurface(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (!r->surface) png_error(png, "out of memory");
    r->pixels = cairo_image_surface_get_data(r->surface);
    r->stride = cairo_image_surface_get_stride(r->surface);
    r->width = w;
    r->height = h;
    // The passes of an interlaced picture leave holes until all are in.
    if (r->interlaced)
        for (uint32_t y = 0; y < h; ++y) Fill(r->pixels + static_cast<size_t>(y) * r->stride, w);
}

void OnRow(png_structp png, png_bytep row, png_uint_32 y, int) {
    auto* r = static_cast<PngRead*>(png_get_progressive_ptr(png));
    if (!row || !r->pixels || y >= r->height) return;
    uint8_t* out = r->pixels + static_cast<size_t>(y) * r->stride;
    if (r->interlaced) {
        // Passes fill in each other's pixels: premultiplied once all are in.
        png_progressive_combine_row(png, out, row);
        return;
    }
    std::memcpy(out, row, size_t{r->width} * 4);
    if (r->alpha) Premultiply(out, r->width);
    r->rowsRead = std::max(r->rowsRead, y + 1);
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Image::Data* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // On the heap: what the callbacks write stays defined across the jump
    // back from an error.
    const auto read = std::make_unique<PngRead>();
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_progressive_read_fn(png, read.get(), OnInfo, OnRow, nullptr);
        png_process_data(png, info, const_cast<png_bytep>(data), size);
        read->complete = true;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!read->complete || !read->surface) {
        if (read->surface) cairo_surface_destroy(read->surface);
        return false;
    }
    if (read->interlaced && read->alpha)
        for (uint32_t y = 0; y < read->height; ++y)
            Premultiply(read->pixels + static_cast<size_t>(y) * read->stride, read->width);
    if (!read->interlaced)
        for (uint32_t y = read->rowsRead; y < read->height; ++y)
            Fill(read->pixels + static_cast<size_t>(y) * read->stride, read->width);
    cairo_surface_mark_dirty(read->surface);
    out->frames.push_back(read->surface);
    return true;
}

}  // namespace plat
