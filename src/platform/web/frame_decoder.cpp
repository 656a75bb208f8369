#include "frame_decoder.h"

#include <cairo.h>
#include <glib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace plat::web {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Larger frames are refused: no screen is that large.
constexpr uint32_t kMaxSide = 16384;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Cairo's own rounding, so that both decoding paths give the same pixels.
inline uint8_t Premultiply(uint8_t alpha, uint8_t color) {
    const unsigned t = unsigned{alpha} * color + 0x80;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int{a} + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One filtered row (its filter byte first) into its bytes, given the row
// above as already unfiltered (zeros for the first row).
bool Unfilter(const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n, size_t bpp) {
    const uint8_t type = in[0];
    ++in;
    switch (type) {
        case 0:
            std::memcpy(out, in, n);
            return true;
        case 1:
            std::memcpy(out, in, bpp);
            for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(in[i] + (above[i] >> 1));
            for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + ((out[i - bpp] + above[i]) >> 1));
            return true;
        case 4:
            for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
            for (size_t i = bpp; i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] + Paeth(out[i - bpp], above[i], above[i - bpp]));
            return true;
        default:
            return false;
    }
}

// Pixels [from, to) of an RGB or RGBA row into premultiplied BGRA.
void ToBgra(const uint8_t* in, uint8_t* out, int32_t from, int32_t to, size_t bpp) {
    in += from * bpp;
    out += from * 4;
    for (int32_t x = from; x < to; ++x, in += bpp, out += 4) {
        const uint8_t a = bpp == 4 ? in[3] : 255;
        if (a == 255) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        } else {
            out[0] = Premultiply(a, in[2]), out[1] = Premultiply(a, in[1]), out[2] = Premultiply(a, in[0]), out[3] = a;
        }
    }
}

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

// Any other PNG (palette, grey, 16 bits, interlaced, a colour key) through
// cairo's reader, which writes premultiplied ARGB32 (BGRA in memory).
cairo_surface_t* DecodeWithCairo(const std::vector<uint8_t>& bytes) {
    Reader reader{&bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(Read, &reader);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || cairo_image_surface_get_width(s) <= 0 ||
        cairo_image_surface_get_height(s) <= 0 ||
        cairo_image_surface_get_stride(s) != cairo_image_surface_get_width(s) * 4) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    return s;
}

}  // namespace

struct FrameDecoder::Impl {
    Impl() : inflater(libdeflate_alloc_decompressor()) {}
    ~Impl() { libdeflate_free_decompressor(inflater); }

    libdeflate_decompressor* inflater;
    // The frame the kept rows belong to (the last decoded one).
    int32_t width = 0, height = 0;
    size_t bpp = 0;  // 3: RGB, 4: RGBA; 0: no frame kept
    std::vector<uint8_t> filtered;  // its decompressed rows
    std::vector<uint8_t> rows;      // and unfiltered
    // What the caller was last given.
    std::vector<uint8_t> pixels;
    int32_t shownWidth = 0, shownHeight = 0;
    std::string lastText;
    // The frame before the last: its text and its pixels where it differs
    // from the last, kept row by row, and the rectangle between the two.
    std::string otherText;
    std::vector<int32_t> otherRows;
    std::vector<uint8_t> otherPixels;
    FrameRect otherRect;
    bool showingOther = false;
    bool paired = false;  // the last frame was compared with the one before
    // Scratch.
    std::vector<uint8_t> bytes, nextCompressed, next, row;

    void Forget() {
        bpp = 0;
        otherText.clear();
        otherRows.clear();
        otherPixels.clear();
        showingOther = false;
        paired = false;
    }

    // Nothing kept is trusted after a broken frame: the next one is whole.
    const uint8_t* Fail() {
        Forget();
        pixels.clear();
        shownWidth = shownHeight = 0;
        lastText.clear();
        return nullptr;
    }

    // Exchanges the kept rows of the other frame with the shown pixels.
    void SwapOther() {
        const size_t n = static_cast<size_t>(shownWidth) * 4;
        for (size_t i = 0; i < otherRows.size(); ++i)
            std::swap_ranges(otherPixels.begin() + static_cast<ptrdiff_t>(i * n),
                             otherPixels.begin() + static_cast<ptrdiff_t>((i + 1) * n),
                             pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(otherRows[i]) * n));
        showingOther = !showingOther;
    }

    const uint8_t* Decode(std::string_view base64, int32_t* width, int32_t* height, FrameRect* changed);
    // 1: decoded here; 0: not a PNG this path takes; -1: broken.
    int DecodeFast(uint32_t w, uint32_t h, size_t newBpp, FrameRect* rect);
    bool DecodeOther(FrameRect* rect);
};

FrameDecoder::FrameDecoder() : impl_(std::make_unique<Impl>()) {}
FrameDecoder::~FrameDecoder() = default;

const uint8_t* FrameDecoder::Decode(std::string_view base64, int32_t* width, int32_t* height, FrameRect* changed) {
    return impl_->Decode(base64, width, height, changed);
}

const uint8_t* FrameDecoder::Impl::Decode(std::string_view base64, int32_t* width, int32_t* height,
                                          FrameRect* changed) {
    FrameRect rect;
    const bool haveShown = !pixels.empty();
    const std::string& shownText = showingOther ? otherText : lastText;
    const std::string& hiddenText = showingOther ? lastText : otherText;
    if (haveShown && base64 == shownText) {
        // The same pixels again.
    } else if (haveShown && !hiddenText.empty() && base64 == hiddenText) {
        SwapOther();
        rect = otherRect;
    } else {
        // The kept rows are the last frame's: show it again before going on.
        FrameRect pending;
        if (showingOther) {
            SwapOther();
            pending = otherRect;
        }
        bytes.resize(base64.size() / 4 * 3 + 3);
        gint state = 0;
        guint save = 0;
        // GLib skips characters outside the alphabet, as a lenient decoder should.
        bytes.resize(g_base64_decode_step(base64.data(), base64.size(), bytes.data(), &state, &save));
        if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 || Be32(&bytes[8]) != 13 ||
            Be32(&bytes[12]) != 0x49484452)
            return Fail();
        const uint8_t* ihdr = &bytes[16];
        const uint32_t w = Be32(ihdr), h = Be32(ihdr + 4);
        const bool plain = ihdr[8] == 8 && (ihdr[9] == 2 || ihdr[9] == 6) && ihdr[10] == 0 && ihdr[11] == 0 &&
                           ihdr[12] == 0;
        int fast = 0;
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
            fast = -1;
        } else if (plain) {
            fast = DecodeFast(w, h, ihdr[9] == 6 ? 4 : 3, &rect);
        }
        if (fast == 0 && !DecodeOther(&rect)) fast = -1;
        if (fast < 0) return Fail();
        // The texts' buffers are reused: a frame's text is large.
        otherText.swap(lastText);
        if (!paired) otherText.clear();
        lastText.assign(base64);
        if (!pending.empty()) {
            if (rect.empty()) {
                rect = pending;
            } else {
                rect.left = std::min(rect.left, pending.left), rect.top = std::min(rect.top, pending.top);
                rect.right = std::max(rect.right, pending.right), rect.bottom = std::max(rect.bottom, pending.bottom);
            }
        }
    }
    *width = shownWidth;
    *height = shownHeight;
    if (changed) *changed = rect;
    return pixels.data();
}

int FrameDecoder::Impl::DecodeFast(uint32_t w, uint32_t h, size_t newBpp, FrameRect* rect) {
    // The chunks: their checksums, the image data gathered; a colour key
    // (tRNS) is left to cairo.
    nextCompressed.clear();
    size_t at = 8;
    bool ended = false;
    while (!ended) {
        if (bytes.size() - at < 12) return -1;
        const uint32_t length = Be32(&bytes[at]);
        if (length > bytes.size() - at - 12) return -1;
        const uint8_t* type = &bytes[at + 4];
        const uint8_t* data = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != Be32(data + length)) return -1;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            nextCompressed.insert(nextCompressed.end(), data, data + length);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return 0;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        at += 12 + length;
    }
    const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
    const size_t rowBytes = static_cast<size_t>(width) * newBpp;
    const size_t stride = rowBytes + 1;
    // Compare with the kept frame only when it is of the same kind and is
    // what the caller was shown.
    const bool compare = bpp == newBpp && width == this->width && height == this->height && !showingOther &&
                         shownWidth == width && shownHeight == height;
    if (!compare) {
        Forget();
        this->width = width;
        this->height = height;
        // Every row is written below.
        filtered.resize(stride * h);
        rows.resize(rowBytes * h);
        pixels.resize(static_cast<size_t>(width) * h * 4);
        shownWidth = width;
        shownHeight = height;
    }
    bpp = 0;  // until this frame is whole

    // The whole image data at once (a fast whole-buffer decompressor does
    // it in a fraction of a streaming one's time); data for more rows than
    // the image has is left to cairo, which ignores it.
    const size_t size = stride * h;
    next.resize(size);
    size_t got = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater, nextCompressed.data(), nextCompressed.size(), next.data(), size, &got);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        if (!compare) shownWidth = shownHeight = 0;  // the pixels are no frame's now
        return 0;
    }
    if (result != LIBDEFLATE_SUCCESS || got != size) return -1;

    otherRows.clear();
    otherPixels.clear();
    int32_t top = height, bottom = 0, left = width, right = 0;
    row.resize(rowBytes);
    // Whether the row above came out as in the kept frame.
    bool aboveSame = compare;
    const std::vector<uint8_t> zeros(rowBytes, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = &next[stride * y];
        const uint8_t* keptIn = &filtered[stride * y];
        uint8_t* kept = &rows[rowBytes * y];
        // A row filtered from the same bytes, alone or from the same row
        // above, is the same row.
        if (compare && (aboveSame || in[0] <= 1) && std::memcmp(in, keptIn, stride) == 0) {
            aboveSame = true;
            continue;
        }
        // The first row has zeros above it.
        const uint8_t* above = y > 0 ? &rows[rowBytes * (y - 1)] : zeros.data();
        if (!Unfilter(in, above, row.data(), rowBytes, newBpp)) return -1;
        int32_t l = 0, r = width;
        if (compare) {
            if (std::memcmp(row.data(), kept, rowBytes) == 0) {
                aboveSame = true;
                continue;
            }
            while (std::memcmp(&row[l * newBpp], &kept[l * newBpp], newBpp) == 0) ++l;
            while (std::memcmp(&row[(r - 1) * newBpp], &kept[(r - 1) * newBpp], newBpp) == 0) --r;
            // The caller's pixels of this row, for a frame sent again.
            const size_t n = static_cast<size_t>(width) * 4;
            otherRows.push_back(y);
            otherPixels.insert(otherPixels.end(), pixels.begin() + static_cast<ptrdiff_t>(n * y),
                               pixels.begin() + static_cast<ptrdiff_t>(n * (y + 1)));
        }
        aboveSame = false;
        std::memcpy(kept, row.data(), rowBytes);
        ToBgra(kept, &pixels[static_cast<size_t>(width) * 4 * y], l, r, newBpp);
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    filtered.swap(next);
    bpp = newBpp;
    otherRect = top < bottom ? FrameRect{left, top, right, bottom} : FrameRect{};
    *rect = compare ? otherRect : FrameRect{0, 0, width, height};
    paired = compare;
    return 1;
}

bool FrameDecoder::Impl::DecodeOther(FrameRect* rect) {
    cairo_surface_t* s = DecodeWithCairo(bytes);
    if (!s) return false;
    const int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const size_t n = static_cast<size_t>(w) * 4;
    // The kept rows are not this frame's: the next frame is decoded whole.
    Forget();
    if (w != shownWidth || h != shownHeight) {
        pixels.assign(data, data + n * h);
        shownWidth = w;
        shownHeight = h;
        *rect = FrameRect{0, 0, w, h};
    } else {
        int32_t top = h, bottom = 0, left = w, right = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* now = reinterpret_cast<const uint32_t*>(data + n * y);
            uint32_t* was = reinterpret_cast<uint32_t*>(&pixels[n * y]);
            if (std::memcmp(now, was, n) == 0) continue;
            int32_t l = 0, r = w;
            while (now[l] == was[l]) ++l;
            while (now[r - 1] == was[r - 1]) --r;
            std::memcpy(was, now, n);
            top = std::min(top, y), bottom = y + 1, left = std::min(left, l), right = std::max(right, r);
        }
        *rect = top < bottom ? FrameRect{left, top, right, bottom} : FrameRect{};
    }
    cairo_surface_destroy(s);
    return true;
}

}  // namespace plat::web
