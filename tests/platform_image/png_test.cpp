// PNG files decode to the pixels gdk-pixbuf's reading gives, premultiplied
// with rounding ((c * a + 127) / 255), for every colour type, depth and
// layout, and for files with odd but readable contents.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_test_util.h"

using namespace imgtest;
using plat::Image;
using plat::Status;

namespace {

// The pixels through gdk-pixbuf, premultiplied; false when it refuses the file.
bool ThroughPixbuf(const std::vector<uint8_t>& bytes, int* width, int* height, std::vector<uint32_t>* pixels) {
    // Feeds the whole file to the loader in one write; the loader picks the format from the bytes,
    // so a file it cannot identify or decode counts as refused.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // Close runs even after a failed write, so the loader is always finished before it is
    // released; a failure in either step makes ok false.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The pixbuf is owned by the loader, so it is read here and released only through the loader's
    // unref below.
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) {
        *width = gdk_pixbuf_get_width(pb);
        *height = gdk_pixbuf_get_height(pb);
        // Rows may be padded, so each pixel is found through the rowstride rather than width times
        // channels; a three-channel pixbuf has no alpha and its pixels count as opaque.
        const int channels = gdk_pixbuf_get_n_channels(pb), rowstride = gdk_pixbuf_get_rowstride(pb);
        const guint8* data = gdk_pixbuf_read_pixels(pb);
        pixels->clear();
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                const guint8* in = data + y * rowstride + x * channels;
                const uint32_t a = channels == 4 ? in[3] : 255;
                // Rounds to nearest instead of truncating: c = 1 with a = 128 gives (128 + 127) /
                // 255 = 1, where plain division would give 0.
                auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
                pixels->push_back((a << 24) | (pm(in[0]) << 16) | (pm(in[1]) << 8) | pm(in[2]));
            }
    }
    g_object_unref(loader);
    // True only when a pixbuf came out; width, height and pixels are left untouched otherwise.
    return pb != nullptr;
}

// Rows of samples that run through every value of their depth.
PngSpec Spec(int w, int h, int colorType, int depth, bool interlaced = false) {
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    // Rounds sub-byte rows up to whole bytes: 19 one-bit grey pixels take (19 + 7) / 8 = 3 bytes.
    const int rowBytes = (w * channels * depth + 7) / 8;
    PngSpec spec;
    spec.width = w, spec.height = h, spec.colorType = colorType, spec.depth = depth, spec.interlaced = interlaced;
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(rowBytes);
        for (int i = 0; i < rowBytes; ++i) {
            // The noise uses the generator's upper bits. For palette files the samples are
            // indexes: a 0xFF row at depth 4 gives index 15 in every pixel, past the end of a
            // five-entry palette.
            seed = seed * 1103515245u + 12345u;
            // Runs of opaque and clear pixels as real pictures have, and noise.
            row[i] = (y % 4 == 0) ? 0xFF : (y % 4 == 1) ? 0x00 : uint8_t(seed >> 16);
        }
        spec.rows.push_back(row);
    }
    return spec;
}

// Every pairing of a colour value with an alpha value: column = colour, row = alpha.
PngSpec AllAlphas() {
    // Left at the spec's default of 8-bit RGBA, so each pixel is four bytes.
    PngSpec spec;
    spec.width = 256, spec.height = 256;
    for (int a = 0; a < 256; ++a) {
        std::vector<uint8_t> row;
        for (int c = 0; c < 256; ++c) {
            // Red, green, blue and alpha of one pixel: with a = 3 and c = 5 they are 5, 250, 6 and
            // 3.
            for (uint8_t v : {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ a), uint8_t(a)}) row.push_back(v);
        }
        spec.rows.push_back(row);
    }
    return spec;
}

PngSpec WithPalette(PngSpec spec, int entries, int transparentEntries) {
    // Colours wrap at 256, so entry 2 is 106, 207, 52; alphas wrap too, entry 7 getting 259 - 256
    // = 3. Entries past the tRNS values are opaque by the PNG rules.
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k) spec.palette.push_back(uint8_t(i * 53 + k * 101));
    for (int i = 0; i < transparentEntries; ++i) spec.trns.push_back(uint8_t(i * 37));
    return spec;
}

PngSpec WithKey(PngSpec spec, std::vector<uint16_t> key) {
    spec.trnsColour = std::move(key);
    return spec;
}

// Inserts a chunk (its checksum computed) after the header chunk.
std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> png, const std::string& type, const std::string& data) {
    std::vector<uint8_t> chunk;
    PutBe32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the four bytes skipped.
    PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    // Offset 33 is just past the header chunk: 8 signature bytes plus 4 length, 4 type, 13 data
    // and 4 checksum.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// Changes the zlib checksum at the end of the (single) data chunk and makes
// the chunk's own checksum match again.
std::vector<uint8_t> WithWrongZlibChecksum(std::vector<uint8_t> png) {
    // Walks the chunks from the end of the signature; each takes 12 bytes of length, type and
    // checksum plus its data.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            // When the zlib stream sits in one chunk, the chunk's last data byte is the last byte
            // of the stream's Adler-32 trailer.
            png[at + 8 + length - 1] ^= 0x5A;
            std::vector<uint8_t> crc;
            PutBe32(crc, Crc32(&png[at + 4], 4 + length));
            std::copy(crc.begin(), crc.end(), png.begin() + at + 8 + length);
            return png;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no data chunk";
    return png;
}

// The header claims more rows than the data holds (its checksum kept right).
std::vector<uint8_t> ClaimingMoreRows(std::vector<uint8_t> png, uint32_t extra) {
    // The height sits at bytes 20 to 23: 8 of signature, 4 of length, 4 of type, then 4 of width.
    const uint32_t h = (uint32_t(png[20]) << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
    std::vector<uint8_t> v;
    PutBe32(v, h + extra);
    std::copy(v.begin(), v.end(), png.begin() + 20);
    v.clear();
    // The header checksum covers its type and 13 data bytes, 17 bytes from offset 12, and is
    // stored at 29 right after them.
    PutBe32(v, Crc32(&png[12], 17));
    std::copy(v.begin(), v.end(), png.begin() + 29);
    return png;
}

TEST(PngPixels, AreThoseOfGdkPixbufPremultiplied) {
    const std::vector<uint8_t> rgba = MakePng(Spec(33, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    std::string gamma;
    for (uint8_t b : {0, 0, 0x86, 0xA0}) gamma.push_back(char(b));  // 1 / 2.9
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"rgba, every colour with every alpha", MakePng(AllAlphas())},
        {"rgba", rgba},
        {"rgba 16-bit", MakePng(Spec(7, 8, PNG_COLOR_TYPE_RGB_ALPHA, 16))},
        {"rgb", MakePng(Spec(31, 5, PNG_COLOR_TYPE_RGB, 8))},
        {"rgb 16-bit", MakePng(Spec(5, 6, PNG_COLOR_TYPE_RGB, 16))},
        {"rgb with a transparent colour", MakePng(WithKey(Spec(9, 8, PNG_COLOR_TYPE_RGB, 8), {0, 0, 0}))},
        {"rgb 16-bit with a transparent colour",
         MakePng(WithKey(Spec(6, 8, PNG_COLOR_TYPE_RGB, 16), {0xFFFF, 0xFFFF, 0xFFFF}))},
        {"grey 1-bit", MakePng(Spec(19, 8, PNG_COLOR_TYPE_GRAY, 1))},
        {"grey 2-bit", MakePng(Spec(11, 8, PNG_COLOR_TYPE_GRAY, 2))},
        {"grey 4-bit with a transparent grey", MakePng(WithKey(Spec(9, 8, PNG_COLOR_TYPE_GRAY, 4), {0}))},
        {"grey", MakePng(Spec(13, 8, PNG_COLOR_TYPE_GRAY, 8))},
        {"grey 16-bit", MakePng(Spec(4, 8, PNG_COLOR_TYPE_GRAY, 16))},
        {"grey with alpha", MakePng(Spec(10, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8))},
        {"grey with alpha 16-bit", MakePng(Spec(3, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 16))},
        {"palette 1-bit", MakePng(WithPalette(Spec(21, 8, PNG_COLOR_TYPE_PALETTE, 1), 2, 0))},
        {"palette 2-bit with alpha", MakePng(WithPalette(Spec(9, 8, PNG_COLOR_TYPE_PALETTE, 2), 4, 4))},
        {"palette 4-bit, some entries with alpha", MakePng(WithPalette(Spec(9, 8, PNG_COLOR_TYPE_PALETTE, 4), 16, 5))},
        {"palette 8-bit with alpha", MakePng(WithPalette(Spec(40, 8, PNG_COLOR_TYPE_PALETTE, 8), 256, 256))},
        {"interlaced rgba", MakePng(Spec(17, 19, PNG_COLOR_TYPE_RGB_ALPHA, 8, true))},
        {"interlaced rgb", MakePng(Spec(3, 2, PNG_COLOR_TYPE_RGB, 8, true))},
        {"interlaced palette with alpha", MakePng(WithPalette(Spec(12, 11, PNG_COLOR_TYPE_PALETTE, 4, true), 16, 16))},
        {"one pixel", MakePng(Spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8))},
        {"with a gamma chunk", WithChunkAfterHeader(rgba, "gAMA", gamma)},
        {"with a wrong zlib checksum", WithWrongZlibChecksum(rgba)},
        {"palette with indexes past its end", MakePng(WithPalette(Spec(9, 8, PNG_COLOR_TYPE_PALETTE, 4), 5, 2))},
        {"claiming more rows than it holds", ClaimingMoreRows(rgba, 2)},
        {"interlaced, claiming more rows than it holds",
         ClaimingMoreRows(MakePng(Spec(17, 19, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)), 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        int w = 0, h = 0;
        std::vector<uint32_t> want;
        const bool readable = ThroughPixbuf(c.bytes, &w, &h, &want);
        const auto img = Image::FromMemory(c.bytes.data(), c.bytes.size());
        // Image must decode exactly the files gdk-pixbuf accepts; the odd cases are judged by
        // gdk-pixbuf's verdict, not by a fixed expectation.
        ASSERT_EQ(img->GetLastStatus() == Status::Ok, readable);
        if (!readable) continue;
        ASSERT_EQ(img->GetWidth(), w);
        ASSERT_EQ(img->GetHeight(), h);
        EXPECT_EQ(img->GetRawFormat(), plat::ImageFormat::Png);
        EXPECT_EQ(img->GetOrientation(), 0);
        // Every mismatch is counted but only the first three are reported, so a large picture
        // cannot flood the log.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Word(*img, x, y) != want[size_t(y) * w + x] && ++wrong <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << " got " << Word(*img, x, y) << " want "
                                  << want[size_t(y) * w + x];
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
