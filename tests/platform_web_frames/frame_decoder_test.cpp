// Screencast frames: PNG in base64 into premultiplied BGRA and the rectangle
// that changed since the frame before. Cairo's PNG reader is the reference
// for the pixels; the rectangle is checked against the pixels themselves.

#include "web/frame_decoder.h"

#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using plat::web::FrameDecoder;
using plat::web::FrameRect;

// An image as PNG samples: grey (1 channel), RGB (3) or RGBA (4), 8 bits.
struct Picture {
    int32_t w, h, channels;
    std::vector<uint8_t> px;
    Picture(int32_t w_, int32_t h_, int32_t channels_)
        : w(w_), h(h_), channels(channels_), px(size_t(w_) * h_ * channels_) {}
    uint8_t* At(int32_t x, int32_t y) { return &px[(size_t(y) * w + x) * channels]; }
};

// Noise from a few values: it compresses to several blocks of data.
Picture Noise(int32_t w, int32_t h, int32_t channels, unsigned seed) {
    Picture p(w, h, channels);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = static_cast<uint8_t>((rng() % 4) * 60);
    if (channels == 4)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) p.At(x, y)[3] = (x + y) % 3 == 0 ? 255 : (x % 7 == 0 ? 0 : 128);
    return p;
}

void Put32(std::string* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>((v >> s) & 0xff));
}

void Chunk(std::string* out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out->append(body);
    Put32(out, libdeflate_crc32(0, body.data(), body.size()));
}

inline uint8_t PaethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

struct PngOptions {
    int filter = -1;           // every row this filter; -1: the five in turn
    size_t idatSize = 8192;    // the image data split into chunks of this size
    int rows = -1;             // rows of image data written (-1: all)
    uint8_t badFilter = 0;     // a filter byte put on row 1 instead (0: none)
};

// A PNG file written here, with the filters chosen.
std::string Png(const Picture& p, const PngOptions& o = {}) {
    const int type = p.channels == 1 ? 0 : (p.channels == 3 ? 2 : 6);
    const size_t n = size_t(p.w) * p.channels, bpp = p.channels;
    std::string raw;
    std::vector<uint8_t> zero(n, 0);
    const int rows = o.rows < 0 ? p.h : o.rows;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* cur = p.px.data() + n * y;
        const uint8_t* up = y > 0 ? p.px.data() + n * (y - 1) : zero.data();
        const int f = o.filter >= 0 ? o.filter : y % 5;
        raw.push_back(static_cast<char>(y == 1 && o.badFilter ? o.badFilter : f));
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : PaethOf(a, b, c);
            raw.push_back(static_cast<char>(cur[i] - pred));
        }
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, raw.size()));
    const size_t zn = libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), z.size());
    libdeflate_free_compressor(c);
    std::string out("\x89PNG\r\n\x1a\n", 8), ihdr;
    Put32(&ihdr, p.w);
    Put32(&ihdr, p.h);
    ihdr += std::string{8, static_cast<char>(type), 0, 0, 0};
    Chunk(&out, "IHDR", ihdr);
    for (size_t at = 0; at < zn; at += o.idatSize)
        Chunk(&out, "IDAT", std::string(reinterpret_cast<char*>(&z[at]), std::min<size_t>(o.idatSize, zn - at)));
    Chunk(&out, "IEND", "");
    return out;
}

std::string Base64(const std::string& bytes) {
    gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(t);
    g_free(t);
    return out;
}

// Cairo's reading of the same file.
std::vector<uint8_t> CairoPixels(const std::string& png) {
    struct Src {
        const std::string* s;
        size_t at;
    } src{&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* c, unsigned char* d, unsigned int n) {
            auto* r = static_cast<Src*>(c);
            if (r->s->size() - r->at < n) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(d, r->s->data() + r->at, n);
            r->at += n;
            return CAIRO_STATUS_SUCCESS;
        },
        &src);
    std::vector<uint8_t> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        const uint8_t* d = cairo_image_surface_get_data(s);
        out.assign(d, d + size_t(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s));
    }
    cairo_surface_destroy(s);
    return out;
}

std::string Str(const FrameRect& r) {
    if (r.empty()) return "empty";
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The bounding box of the pixels that differ.
FrameRect Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t w, int32_t h) {
    FrameRect r{w, h, 0, 0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (std::memcmp(&a[(size_t(y) * w + x) * 4], &b[(size_t(y) * w + x) * 4], 4) != 0) {
                r.left = std::min(r.left, x), r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
            }
    return r.empty() ? FrameRect{} : r;
}

// One decode: the pixels against cairo's, and the rectangle given back.
struct Decoded {
    bool ok = false;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    FrameRect changed;
};

Decoded DecodeText(FrameDecoder& d, const std::string& png) {
    Decoded out;
    const uint8_t* px = d.Decode(Base64(png), &out.w, &out.h, &out.changed);
    if (!px) return out;
    out.ok = true;
    out.px.assign(px, px + size_t(out.w) * out.h * 4);
    return out;
}

TEST(FrameDecoder, DecodesEveryFilterAndKindAsCairoDoes) {
    const struct {
        int32_t w, h, channels;
        PngOptions options;
    } cases[] = {
        {1, 1, 3, {}},        {3, 2, 4, {}},        {17, 5, 3, {}},       {33, 31, 4, {}},
        {33, 31, 4, {4}},     {64, 9, 3, {3}},      {5, 40, 4, {1, 7}},   {7, 7, 1, {}},  // grey: cairo's path
        {301, 203, 4, {}},    {301, 203, 3, {-1, 100}},                                 // several resume points
    };
    for (const auto& c : cases) {
        const std::string png = Png(Noise(c.w, c.h, c.channels, c.w * 31 + c.h), c.options);
        FrameDecoder d;
        const Decoded got = DecodeText(d, png);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels) +
                                 " filter " + std::to_string(c.options.filter);
        ASSERT_TRUE(got.ok) << what;
        EXPECT_EQ(got.w, c.w) << what;
        EXPECT_EQ(got.h, c.h) << what;
        EXPECT_TRUE(got.px == CairoPixels(png)) << what;
        EXPECT_EQ(Str(got.changed), Str(FrameRect{0, 0, c.w, c.h})) << what;
        // The same text again: nothing changed.
        const Decoded again = DecodeText(d, png);
        EXPECT_TRUE(again.ok && again.changed.empty() && again.px == got.px) << what;
    }
}

// Changes near the top, the middle and the bottom of a frame large enough
// for the decoder to go on from the middle of the compressed data.
TEST(FrameDecoder, ChangedPixelsGiveTheirBoundingBox) {
    const struct {
        const char* name;
        std::vector<std::array<int, 3>> changes;  // x, y, channel
        const char* rect;
    } cases[] = {
        {"one pixel", {{3, 2, 0}}, "3,2,4,3"},
        {"alpha only", {{10, 150, 3}}, "10,150,11,151"},
        {"corners", {{0, 0, 1}, {299, 199, 2}}, "0,0,300,200"},
        {"a caret stripe", {{140, 120, 0}, {140, 121, 0}, {140, 122, 0}}, "140,120,141,123"},
        {"two rows apart", {{250, 60, 0}, {1, 190, 0}}, "1,60,251,191"},
        {"last column, last row", {{299, 199, 1}}, "299,199,300,200"},
        {"first row", {{5, 0, 2}}, "5,0,6,1"},
    };
    for (const int channels : {3, 4}) {
        const Picture base = Noise(300, 200, channels, 5);
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + " in " + std::to_string(channels) + " channels";
            FrameDecoder d;
            ASSERT_TRUE(DecodeText(d, Png(base)).ok) << what;
            Picture next = base;
            for (const auto& ch : c.changes)
                if (ch[2] < channels) next.At(ch[0], ch[1])[ch[2]] ^= 0x3c;
            if (channels == 3 && std::string(c.name) == "alpha only") next.At(10, 150)[0] ^= 0x3c;
            const std::string png = Png(next);
            const Decoded got = DecodeText(d, png);
            ASSERT_TRUE(got.ok) << what;
            EXPECT_EQ(Str(got.changed), c.rect) << what;
            EXPECT_TRUE(got.px == CairoPixels(png)) << what;
            EXPECT_TRUE(DecodeText(d, png).changed.empty()) << what;
        }
    }
}

// A run of frames with small changes anywhere, a blinking caret among them
// (a frame sent again as it was two frames before): each frame's pixels are
// cairo's, and its rectangle covers all that changed since the frame before.
TEST(FrameDecoder, EachFrameIsMeasuredAgainstTheOneBefore) {
    for (const int channels : {3, 4}) {
        std::mt19937 rng(11 + channels);
        Picture pic = Noise(257, 300, channels, 9);
        FrameDecoder d;
        Decoded last = DecodeText(d, Png(pic));
        ASSERT_TRUE(last.ok);
        std::string before;  // the frame before the last
        std::string lastPng = Png(pic);
        for (int i = 0; i < 40; ++i) {
            std::string png;
            if (i % 4 == 3 && !before.empty()) {
                png = before;
            } else {
                const int32_t x = rng() % pic.w, y = rng() % pic.h, n = 1 + rng() % 30;
                for (int32_t k = 0; k < n && y + k < pic.h; ++k) pic.At(x, y + k)[rng() % channels] ^= 0x5a;
                png = Png(pic, {static_cast<int>(rng() % 6) - 1});
            }
            const Decoded got = DecodeText(d, png);
            ASSERT_TRUE(got.ok) << i;
            ASSERT_TRUE(got.px == CairoPixels(png)) << i;
            const FrameRect need = Diff(last.px, got.px, pic.w, pic.h);
            const FrameRect& r = got.changed;
            EXPECT_TRUE(need.empty() || (r.left <= need.left && r.top <= need.top && r.right >= need.right &&
                                         r.bottom >= need.bottom))
                << i << ": " << Str(r) << " misses " << Str(need);
            before = lastPng;
            lastPng = png;
            last = got;
        }
    }
}

// Blinking: the same small rectangle each time, either way.
TEST(FrameDecoder, ABlinkingCaretGivesItsRectangleEachTime) {
    Picture lit = Noise(300, 220, 3, 3), dark = lit;
    for (int y = 100; y < 118; ++y) dark.At(200, y)[0] ^= 0xff;
    const std::string a = Png(lit), b = Png(dark);
    FrameDecoder d;
    ASSERT_TRUE(DecodeText(d, a).ok);
    for (int blink = 0; blink < 5; ++blink) {
        const std::string& png = blink % 2 == 0 ? b : a;
        const Decoded got = DecodeText(d, png);
        ASSERT_TRUE(got.ok) << blink;
        EXPECT_EQ(Str(got.changed), "200,100,201,118") << blink;
        EXPECT_TRUE(got.px == CairoPixels(png)) << blink;
    }
}

// Another size, another kind of PNG (cairo's path) and back: whole frames
// where the size changes, exact rectangles where it does not.
TEST(FrameDecoder, FramesOfAnotherSizeOrKind) {
    FrameDecoder d;
    const Picture big = Noise(120, 90, 4, 1), small = Noise(90, 120, 4, 2);  // the same bytes, another shape
    EXPECT_EQ(Str(DecodeText(d, Png(big)).changed), "0,0,120,90");
    EXPECT_EQ(Str(DecodeText(d, Png(small)).changed), "0,0,90,120");
    const Decoded back = DecodeText(d, Png(big));
    EXPECT_EQ(Str(back.changed), "0,0,120,90");
    EXPECT_TRUE(back.px == CairoPixels(Png(big)));

    // Grey frames of the same size, then one pixel changed in grey.
    Picture grey = Noise(120, 90, 1, 4);
    const Decoded g1 = DecodeText(d, Png(grey));
    ASSERT_TRUE(g1.ok);
    EXPECT_TRUE(g1.px == CairoPixels(Png(grey)));
    grey.At(50, 60)[0] ^= 0x77;
    const Decoded g2 = DecodeText(d, Png(grey));
    EXPECT_EQ(Str(g2.changed), "50,60,51,61");
    EXPECT_TRUE(g2.px == CairoPixels(Png(grey)));
    // RGB after grey: the rows kept are not the grey frame's; decoded whole.
    Picture rgb = Noise(120, 90, 3, 6);
    const Decoded c = DecodeText(d, Png(rgb));
    EXPECT_TRUE(c.px == CairoPixels(Png(rgb)));
    EXPECT_EQ(Str(c.changed), "0,0,120,90");
}

std::string Damage(std::string png, size_t at, char x) {
    png[at] = static_cast<char>(png[at] ^ x);
    return png;
}

// A damaged frame is refused; the next good frame comes whole and right,
// even when it shares its compressed data with the damaged one.
TEST(FrameDecoder, DamagedFramesAreRefused) {
    const Picture pic = Noise(300, 200, 4, 8);
    const std::string good = Png(pic);
    Picture changed = pic;
    changed.At(7, 190)[1] ^= 0x11;
    const std::string next = Png(changed);
    const size_t firstData = 8 + 25 + 8;  // past the signature, IHDR and the first IDAT's head
    // A flipped data byte with the chunk's checksum made right again.
    auto recrc = [](std::string png, size_t at) {
        png[at] = static_cast<char>(png[at] ^ 0x40);
        size_t c = 8;
        while (c < png.size()) {
            const uint32_t n = (uint8_t(png[c]) << 24) | (uint8_t(png[c + 1]) << 16) | (uint8_t(png[c + 2]) << 8) |
                               uint8_t(png[c + 3]);
            if (at >= c + 8 && at < c + 8 + n) {
                const uint32_t crc = libdeflate_crc32(0, &png[c + 4], n + 4);
                for (int i = 0; i < 4; ++i) png[c + 8 + n + i] = static_cast<char>(crc >> (24 - 8 * i));
            }
            c += 12 + n;
        }
        return png;
    };
    const struct {
        const char* name;
        std::string text;  // base64
    } cases[] = {
        {"cut in half", Base64(good.substr(0, good.size() / 2))},
        {"a checksum wrong", Base64(Damage(good, firstData + 100, 0x01))},
        {"compressed data broken", Base64(recrc(good, good.size() - 40))},
        {"compressed data broken early", Base64(recrc(good, firstData + 3))},
        {"no end chunk", Base64(good.substr(0, good.size() - 12))},
        {"too few rows", Base64(Png(pic, {-1, 8192, 150}))},
        {"a bad filter", Base64(Png(pic, {-1, 8192, -1, 9}))},
        {"not a PNG", Base64("GIF89a and more bytes than a PNG head has")},
        {"not base64 at all", "!!!!"},
        {"zero width", Base64(Png(Picture(0, 5, 3)))},
    };
    for (const auto& c : cases) {
        FrameDecoder d;
        ASSERT_TRUE(DecodeText(d, good).ok) << c.name;
        int32_t w = -1, h = -1;
        FrameRect r;
        EXPECT_EQ(d.Decode(c.text, &w, &h, &r), nullptr) << c.name;
        const Decoded after = DecodeText(d, next);
        ASSERT_TRUE(after.ok) << c.name;
        EXPECT_EQ(Str(after.changed), "0,0,300,200") << c.name;
        EXPECT_TRUE(after.px == CairoPixels(next)) << c.name;
        // And the frame after that is compared again.
        EXPECT_EQ(Str(DecodeText(d, good).changed), "7,190,8,191") << c.name;
    }
}

}  // namespace
