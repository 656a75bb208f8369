// Encoders: png, jpeg and bmp through gdk-pixbuf, gif through giflib.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "image/image_internal.h"
#include "plat/files.h"
#include "plat/text.h"

namespace plat {

namespace {

// The surface un-premultiplied into a pixbuf, with or without alpha.
GdkPixbuf* PixbufFromSurface(cairo_surface_t* s, bool alpha) {
    // Flushing makes any pending drawing land in the pixel data before it is read.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    if (!pb) return nullptr;
    // The pixbuf's rowstride may be larger than w * channels, so each row is addressed from its
    // own start.
    const int channels = alpha ? 4 : 3, rowstride = gdk_pixbuf_get_rowstride(pb);
    guint8* dst = gdk_pixbuf_get_pixels(pb);
    const uint8_t* src = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
        // Cairo's ARGB32 pixels are native-endian words with alpha in the top byte, so reading
        // them as uint32_t avoids byte-order cases.
        auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
        guint8* o = dst + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < w; ++x, o += channels) {
            const uint32_t p = in[x], a = p >> 24;
            auto un = [a](uint32_t c) {
                // Undoes premultiplication with rounding: alpha 128 and a stored 64 give (16320 +
                // 64) / 128 = 128. Fully transparent pixels become 0, and the clamp caps a channel
                // stored above its alpha.
                return static_cast<guint8>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
            };
            o[0] = un((p >> 16) & 0xFF);
            o[1] = un((p >> 8) & 0xFF);
            o[2] = un(p & 0xFF);
            // Without alpha the colour is still un-premultiplied, so a half-transparent pixel
            // keeps its full colour and a fully transparent one turns black.
            if (alpha) o[3] = static_cast<guint8>(a);
        }
    }
    return pb;
}

}  // namespace

// Only PNG keeps alpha; JPEG and BMP get three channels, and GIF goes through its own encoder.
Status Image::SaveToMemory(ImageFormat format, std::vector<uint8_t>* out) const {
    cairo_surface_t* s = Surface();
    if (!s || !out) return Status::InvalidParameter;
    out->clear();
    if (format == ImageFormat::Gif) return EncodeGif(s, out) ? Status::Ok : Status::GenericError;
    const char* type = format == ImageFormat::Png    ? "png"
                       : format == ImageFormat::Jpeg ? "jpeg"
                       : format == ImageFormat::Bmp  ? "bmp"
                                                     : nullptr;
    if (!type) return Status::InvalidParameter;
    GdkPixbuf* pb = PixbufFromSurface(s, format == ImageFormat::Png);
    if (!pb) return Status::OutOfMemory;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // JPEG is written at quality 90, and the other types use the library's defaults.
    gboolean ok = format == ImageFormat::Jpeg
                      ? gdk_pixbuf_save_to_buffer(pb, &buffer, &size, type, &error, "quality", "90", nullptr)
                      : gdk_pixbuf_save_to_buffer(pb, &buffer, &size, type, &error, nullptr);
    g_object_unref(pb);
    // The error text is discarded, and ok alone decides the status.
    if (error) g_error_free(error);
    if (!ok) return Status::GenericError;
    out->assign(buffer, buffer + size);
    g_free(buffer);
    return Status::Ok;
}

// Encoding to memory first means a failed encode never touches the file; osError stays 0 unless
// the write itself fails.
Status Image::Save(const std::wstring& path, ImageFormat format, int* osError) const {
    if (osError) *osError = 0;
    std::vector<uint8_t> bytes;
    Status st = SaveToMemory(format, &bytes);
    if (st != Status::Ok) return st;
    const int error = ReplaceFileContents(WideToUtf8(path), bytes.data(), bytes.size());
    if (osError) *osError = error;
    return error == 0 ? Status::Ok : Status::GenericError;
}

}  // namespace plat
