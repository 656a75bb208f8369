#include "frame_decoder.h"

#include <cairo.h>
#include <glib.h>

#include <cstring>
#include <utility>
#include <vector>

namespace plat::web {

namespace {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's PNG reader writes premultiplied ARGB32 (BGRA in memory) in the
// same pass as it unfilters the rows: no second conversion pass.
cairo_surface_t* DecodePng(const std::string& base64) {
    std::vector<uint8_t> bytes(base64.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    // GLib skips characters outside the alphabet, as a lenient decoder should.
    bytes.resize(g_base64_decode_step(base64.data(), base64.size(), bytes.data(), &state, &save));
    if (bytes.empty()) return nullptr;
    Reader reader{&bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(Read, &reader);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) ||
        cairo_image_surface_get_stride(s) != cairo_image_surface_get_width(s) * 4) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace

FrameDecoder::~FrameDecoder() {
    for (Kept& k : kept_)
        if (k.surface) cairo_surface_destroy(k.surface);
}

const uint8_t* FrameDecoder::Decode(const std::string& base64, int32_t* width, int32_t* height) {
    if (kept_[0].surface && kept_[0].text == base64) {
        // As sent last: the same pixels.
    } else if (kept_[1].surface && kept_[1].text == base64) {
        std::swap(kept_[0], kept_[1]);
    } else {
        cairo_surface_t* s = DecodePng(base64);
        if (!s) return nullptr;
        if (kept_[1].surface) cairo_surface_destroy(kept_[1].surface);
        kept_[1].surface = nullptr;
        std::swap(kept_[0], kept_[1]);
        kept_[0].text = base64;
        kept_[0].surface = s;
    }
    cairo_surface_t* s = kept_[0].surface;
    cairo_surface_flush(s);
    const int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) return nullptr;
    *width = w;
    *height = h;
    return cairo_image_surface_get_data(s);
}

}  // namespace plat::web
