// Decoding (libpng for PNG, giflib for GIF, gdk-pixbuf for the rest), frames,
// rotation and pixel access.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "image/image_internal.h"
#include "plat/text.h"

namespace plat {

// Destroying the data releases every frame surface.
Image::Data::~Data() { Clear(); }

// Status, format and orientation are left alone; callers reset them when needed.
void Image::Data::Clear() {
    for (cairo_surface_t* s : frames) cairo_surface_destroy(s);
    frames.clear();
    delays.clear();
    active = 0;
}

// Cairo returns an error surface instead of null when creation fails, so its status is checked and
// that surface destroyed.
cairo_surface_t* NewSurface(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// Signatures are tried in a fixed order. A null pointer gives Unknown, while data that matches
// nothing gives Other.
ImageFormat SniffImageFormat(const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    if (!p) return ImageFormat::Unknown;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageFormat::Jpeg;
    if (size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return ImageFormat::Gif;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') return ImageFormat::Bmp;
    if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0) return ImageFormat::Ico;
    return ImageFormat::Other;
}

namespace {

// Premultiplies a pixbuf into a new surface.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pb) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb), rowstride = gdk_pixbuf_get_rowstride(pb);
    // Only 8-bit RGB or RGBA pixbufs are converted.
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < 3) return nullptr;
    cairo_surface_t* s = NewSurface(w, h);
    if (!s) return nullptr;
    const guint8* src = gdk_pixbuf_read_pixels(pb);
    uint8_t* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const guint8* in = src + static_cast<size_t>(y) * rowstride;
        auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x, in += channels) {
            // Without an alpha channel every pixel is opaque and takes the fast path.
            const uint32_t a = channels == 4 ? in[3] : 255;
            if (a == 255) {
                out[x] = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
                continue;
            }
            // (c * a + 127) / 255 without dividing.
            auto pm = [a](uint32_t c) {
                // For example, c = 255 and a = 128: t = 32768, and (32768 + 128) >> 8 = 128, the
                // same as (255·128 + 127) / 255.
                const uint32_t t = c * a + 128;
                return (t + (t >> 8)) >> 8;
            };
            // A fully transparent pixel is stored as all zeros.
            out[x] = a == 0 ? 0 : (a << 24) | (pm(in[0]) << 16) | (pm(in[1]) << 8) | pm(in[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Stops the loader before it allocates a picture past the limits.
void RefuseHugeSizes(GdkPixbufLoader* loader, int width, int height, gpointer) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<uint64_t>(width) * height * 4 > kMaxDecodedBytes)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// This reads a big-endian 32-bit value, the form PNG chunk lengths use.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The PNG reader fills missing rows and reports success when a file stops
// inside its pixel data, so a cut file would pass as a whole picture: walk
// the chunks and accept only a file whose end chunk arrives complete.
bool PngIsComplete(const uint8_t* data, size_t size) {
    // Reading starts after the 8-byte signature that sniffing already matched.
    size_t at = 8;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is 12 +
    // length bytes.
    while (size - at >= 12) {
        const uint32_t length = Be32(data + at);
        // A chunk whose data and CRC would run past the end means the file was cut.
        if (length > size - at - 12) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

bool DecodeWithPixbuf(const uint8_t* data, size_t size, Image::Data* out) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(RefuseHugeSizes), nullptr);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data, size, &error);
    // A file cut short is refused here rather than shown half decoded.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (error) g_error_free(error);
    // The loader owns the pixbuf, which is freed with the loader below.
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) {
        // The orientation option is parsed with atoi, so text that is not a number gives 0.
        if (const char* o = gdk_pixbuf_get_option(pb, "orientation")) out->orientation = std::atoi(o);
        if (cairo_surface_t* s = SurfaceFromPixbuf(pb)) out->frames.push_back(s);
    }
    g_object_unref(loader);
    // Success means exactly that a frame was produced from the pixbuf.
    return !out->frames.empty();
}

cairo_surface_t* CopySurface(cairo_surface_t* s) {
    cairo_surface_t* c = NewSurface(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    if (!c) return nullptr;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The copy takes stride times height bytes, so row padding is copied along with the pixels.
    std::memcpy(cairo_image_surface_get_data(c), cairo_image_surface_get_data(s),
                static_cast<size_t>(stride) * cairo_image_surface_get_height(s));
    cairo_surface_mark_dirty(c);
    return c;
}

// Rotate180 keeps the size; every other value swaps width and height. For example, with w = 3 and
// h = 2, Rotate90 sends (0,0) to (1,0), the top-right of the 2×3 result, while any other value
// sends it to (0,2).
cairo_surface_t* Rotated(cairo_surface_t* s, RotateType r) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const bool swap = r != RotateType::Rotate180;
    cairo_surface_t* out = NewSurface(swap ? h : w, swap ? w : h);
    if (!out) return nullptr;
    cairo_surface_flush(s);
    const int ss = cairo_image_surface_get_stride(s) / 4, ds = cairo_image_surface_get_stride(out) / 4;
    auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            switch (r) {
            case RotateType::Rotate90: dx = h - 1 - y; dy = x; break;
            case RotateType::Rotate180: dx = w - 1 - x; dy = h - 1 - y; break;
            default: dx = y; dy = w - 1 - x; break;
            }
            dst[static_cast<size_t>(dy) * ds + dx] = src[static_cast<size_t>(y) * ss + x];
        }
    cairo_surface_mark_dirty(out);
    return out;
}

// The whole file is read in 64 KiB blocks appended to out. status is written only on failure.
bool ReadFile(const std::wstring& path, std::vector<uint8_t>* out, Status* status) {
    FILE* f = std::fopen(WideToUtf8(path).c_str(), "rb");
    if (!f) {
        *status = Status::FileNotFound;
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) *status = Status::GenericError;
    return ok;
}

}  // namespace

Image::Image() : d_(std::make_unique<Data>()) {}

// A valid size that still cannot be allocated reports OutOfMemory; a non-positive size reports
// InvalidParameter.
Image::Image(int32_t width, int32_t height) : Image() {
    if (cairo_surface_t* s = NewSurface(width, height)) {
        d_->frames.push_back(s);
        d_->status = Status::Ok;
        d_->format = ImageFormat::Png;
    } else {
        d_->status = width > 0 && height > 0 ? Status::OutOfMemory : Status::InvalidParameter;
    }
}

Image::~Image() = default;

// An image object is always returned. Failure is reported through GetLastStatus, never by a null
// pointer.
std::unique_ptr<Image> Image::FromMemory(const void* data, size_t size) {
    std::unique_ptr<Image> img(new Image);
    Data* d = img->d_.get();
    const ImageFormat format = SniffImageFormat(data, size);
    if (!data || size == 0) {
        d->status = Status::InvalidParameter;
        return img;
    }
    auto* bytes = static_cast<const uint8_t*>(data);
    bool ok;
    switch (format) {
    // A PNG must end with a complete final chunk before it is decoded.
    case ImageFormat::Png: ok = PngIsComplete(bytes, size) && DecodePng(bytes, size, d); break;
    case ImageFormat::Gif: ok = DecodeGif(bytes, size, d); break;
    default: ok = DecodeWithPixbuf(bytes, size, d); break;
    }
    if (!ok) {
        // Partial frames and orientation are dropped, so a failed image has no frames.
        d->Clear();
        d->orientation = 0;
        d->status = Status::UnknownImageFormat;
        return img;
    }
    d->format = format;
    d->status = Status::Ok;
    return img;
}

std::unique_ptr<Image> Image::FromFile(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    Status status = Status::GenericError;
    if (!ReadFile(path, &bytes, &status)) {
        std::unique_ptr<Image> img(new Image);
        img->d_->status = status;
        return img;
    }
    return FromMemory(bytes.data(), bytes.size());
}

std::unique_ptr<Image> Image::FromHBITMAP(HBITMAP bitmap) {
    std::unique_ptr<Image> img(new Image);
    cairo_surface_t* s = GetBitmapSurface(bitmap);
    // The bitmap's pixels are copied, so the image does not depend on the bitmap staying alive.
    if (cairo_surface_t* c = s ? CopySurface(s) : nullptr) {
        img->d_->frames.push_back(c);
        img->d_->status = Status::Ok;
        img->d_->format = ImageFormat::Bmp;
    } else {
        img->d_->status = Status::InvalidParameter;
    }
    return img;
}

Status Image::GetLastStatus() const { return d_->status; }

// Width and height come from the first frame, and are 0 when there are no frames.
int32_t Image::GetWidth() const { return d_->frames.empty() ? 0 : cairo_image_surface_get_width(d_->frames[0]); }

int32_t Image::GetHeight() const { return d_->frames.empty() ? 0 : cairo_image_surface_get_height(d_->frames[0]); }

ImageFormat Image::GetRawFormat() const { return d_->format; }

uint32_t Image::GetFrameCount() const { return static_cast<uint32_t>(d_->frames.size()); }

Status Image::SelectActiveFrame(uint32_t index) {
    if (index >= d_->frames.size()) return Status::InvalidParameter;
    d_->active = index;
    return Status::Ok;
}

uint32_t Image::GetActiveFrame() const { return d_->active; }

const std::vector<uint32_t>& Image::GetFrameDelays() const { return d_->delays; }

int32_t Image::GetOrientation() const { return d_->orientation; }

// Every frame is rotated into a new list first. If any rotation fails, the new ones are freed and
// the original frames are left untouched.
Status Image::RotateFlip(RotateType rotation) {
    if (d_->frames.empty()) return Status::InvalidParameter;
    std::vector<cairo_surface_t*> turned;
    for (cairo_surface_t* s : d_->frames) {
        cairo_surface_t* r = Rotated(s, rotation);
        if (!r) {
            for (cairo_surface_t* t : turned) cairo_surface_destroy(t);
            return Status::OutOfMemory;
        }
        turned.push_back(r);
    }
    for (cairo_surface_t* s : d_->frames) cairo_surface_destroy(s);
    d_->frames = std::move(turned);
    return Status::Ok;
}

// Every frame is deep-copied. If any copy fails, the clone comes back empty with OutOfMemory.
std::unique_ptr<Image> Image::Clone() const {
    std::unique_ptr<Image> img(new Image);
    Data* d = img->d_.get();
    for (cairo_surface_t* s : d_->frames) {
        cairo_surface_t* c = CopySurface(s);
        if (!c) {
            d->Clear();
            d->status = Status::OutOfMemory;
            return img;
        }
        d->frames.push_back(c);
    }
    d->status = d_->status;
    d->format = d_->format;
    d->active = d_->active;
    d->delays = d_->delays;
    d->orientation = d_->orientation;
    return img;
}

cairo_surface_t* Image::Surface() const {
    // The active index is clamped to the last frame.
    return d_->frames.empty() ? nullptr : d_->frames[std::min<size_t>(d_->active, d_->frames.size() - 1)];
}

// bits points into the live active frame and stays valid only while that frame exists. Callers
// that write through it should call MarkDirty.
bool Image::GetPixels(PixelBuffer* out) const {
    cairo_surface_t* s = Surface();
    if (!s || !out) return false;
    cairo_surface_flush(s);
    out->bits = cairo_image_surface_get_data(s);
    out->width = cairo_image_surface_get_width(s);
    out->height = cairo_image_surface_get_height(s);
    out->stride = cairo_image_surface_get_stride(s);
    return true;
}

Color Image::GetPixel(int32_t x, int32_t y) const {
    PixelBuffer pb;
    // Coordinates outside the frame read as fully transparent black.
    if (!GetPixels(&pb) || x < 0 || y < 0 || x >= pb.width || y >= pb.height) return Color(0u);
    const uint8_t* p = pb.bits + static_cast<size_t>(y) * pb.stride + x * 4;
    const uint32_t a = p[3];
    if (a == 0) return Color(0u);
    // Un-premultiplying rounds to nearest. For example, alpha 128 with a stored 64 gives (64·255 +
    // 64) / 128 = 128.
    auto un = [a](uint32_t c) { return static_cast<BYTE>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    // The bytes are read as blue, green, red, alpha, which is cairo's ARGB32 layout on
    // little-endian machines.
    return Color(static_cast<BYTE>(a), un(p[2]), un(p[1]), un(p[0]));
}

// Only the active frame is marked dirty.
void Image::MarkDirty() {
    if (cairo_surface_t* s = Surface()) cairo_surface_mark_dirty(s);
}

}  // namespace plat
