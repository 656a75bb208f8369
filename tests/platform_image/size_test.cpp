/*
 * Checks that plat::ReadImageSize answers from the header alone only for the PNG, GIF and BMP
 * files marked as readable that way, and that its width and height then match what
 * Image::FromMemory decodes. JPEG files, files left to the decoder, and cut, damaged or oversized
 * files must get no answer. Fixtures are saved by Image itself or built with the image_test_util.h
 * helpers, then cut, damaged or given extra chunks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image_test_util.h"

using namespace imgtest;
using plat::Image;
using plat::ImageFormat;
using plat::Status;

namespace {

// Pixels alternate between an opaque and a half-alpha premultiplied colour by (x + y) % 3.
// EXPECT_EQ is used because an assertion cannot return from a function that returns a value.
std::vector<uint8_t> Saved(int w, int h, ImageFormat format) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(img, x, y, (x + y) % 3 ? 0xFF204080u : 0x80402010u);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(img.SaveToMemory(format, &bytes), Status::Ok);
    return bytes;
}

// The caller gives the packed row size: 9 four-bit palette pixels take 5 bytes, and 11 sixteen-bit
// RGB pixels take 66.
PngSpec Rows(int w, int h, int colorType, int depth, int bytesPerRow) {
    PngSpec spec;
    spec.width = w, spec.height = h, spec.colorType = colorType, spec.depth = depth;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(bytesPerRow);
        for (int i = 0; i < bytesPerRow; ++i) row[i] = uint8_t(i * 37 + y * 11);
        spec.rows.push_back(row);
    }
    return spec;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& v, size_t keep) {
    // Asking to keep more than the vector holds returns it whole.
    return std::vector<uint8_t>(v.begin(), v.begin() + std::min(keep, v.size()));
}

// Changes one byte of the chunk's data, leaving its checksum as it was.
std::vector<uint8_t> DamagedChunk(std::vector<uint8_t> png, const char* name) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], name, 4) == 0) {
            // For a zero-length chunk the first checksum byte is flipped instead, since there is
            // no data to change.
            png[at + 8 + (length ? length - 1 : 0)] ^= 0x01;
            return png;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no chunk " << name;
    return png;
}

// Inserts a chunk (type and data, its checksum computed) before the end chunk.
std::vector<uint8_t> WithChunk(std::vector<uint8_t> png, const std::string& type, const std::string& data) {
    std::vector<uint8_t> chunk;
    PutBe32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    // The end chunk is the last 12 bytes: zero length, type and checksum.
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

TEST(HeaderSize, IsWhatDecodingGives) {
    const std::vector<uint8_t> rgba = Saved(7, 5, ImageFormat::Png);
    PngSpec palette = Rows(9, 4, PNG_COLOR_TYPE_PALETTE, 4, 5);
    palette.palette = std::vector<uint8_t>(16 * 3, 0x33);
    palette.trns = {0, 128, 255};
    PngSpec interlaced = Rows(11, 13, PNG_COLOR_TYPE_RGB, 16, 66);
    interlaced.interlaced = true;
    // The second frame covers only the 2 x 2 square at 1,1, so the size must be the screen's 6 x
    // 4, not a frame's.
    const std::vector<uint8_t> gif = MakeGif(6, 4, {Solid(0, 0, 6, 4, 0, 5), Solid(1, 1, 2, 2, 1, 5)});
    std::vector<uint8_t> oneFrameGif = MakeGif(3, 2, {Solid(0, 0, 3, 2, 2, 0)});
    const std::vector<uint8_t> bmp24 = Saved(5, 3, ImageFormat::Bmp);
    const std::vector<uint8_t> jpeg = Saved(6, 4, ImageFormat::Jpeg);
    std::vector<uint8_t> bigBmp = bmp24;
    // BMP width and height sit little-endian at bytes 18 and 22; the upper bytes of 5 and 3 are
    // already zero, so setting the low two bytes makes both 0x7530.
    bigBmp[18] = bigBmp[22] = 0x30;
    bigBmp[19] = bigBmp[23] = 0x75;  // 30000 x 30000

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool fromHeader;  // answered without decoding
    } cases[] = {
        {"png rgba", rgba, true},
        {"png grey 16-bit", MakePng(Rows(3, 2, PNG_COLOR_TYPE_GRAY, 16, 6)), true},
        {"png grey 1-bit", MakePng(Rows(17, 2, PNG_COLOR_TYPE_GRAY, 1, 3)), true},
        {"png palette with alpha", MakePng(palette), true},
        {"png rgb 16-bit interlaced", MakePng(interlaced), true},
        {"png with a text chunk", WithChunk(rgba, "tEXt", std::string("Comment\0hi", 10)), true},
        {"gif of two frames", gif, true},
        {"gif of one frame", oneFrameGif, true},
        {"bmp 24-bit", bmp24, true},
        {"bmp 32-bit top-down", MakeBmp(4, -3, 32, std::vector<uint32_t>(12, 0x80FF0000u)), true},
        {"bmp 8-bit", MakeBmp(5, 2, 8, std::vector<uint32_t>(10, 1), {0xFF000000u, 0xFFFFFFFFu}), true},
        {"jpeg", jpeg, false},
        {"jpeg turned by its orientation", WithOrientation(jpeg, 6), false},
        // Left to the decoder, which may still read them.
        {"png with a damaged comment", DamagedChunk(WithChunk(rgba, "tEXt", "a\0b"), "tEXt"), false},
        {"png with an unknown critical chunk", WithChunk(rgba, "ABCD", "x"), false},
        {"bmp cut inside its pixels", Cut(bmp24, bmp24.size() - 2), false},
        // Files that do not decode.
        {"empty", {}, false},
        {"noise", std::vector<uint8_t>(300, 0x5A), false},
        {"png header only", Cut(rgba, 8), false},
        {"png without its end chunk", Cut(rgba, rgba.size() - 12), false},
        {"png cut inside its pixels", Cut(rgba, rgba.size() - 20), false},
        {"png with damaged pixels", DamagedChunk(rgba, "IDAT"), false},
        {"png with a damaged header", DamagedChunk(rgba, "IHDR"), false},
        {"png claiming 30000 square", PngClaiming(30000), false},
        {"gif screen only", Cut(gif, 13), false},
        {"gif without its trailer", Cut(gif, gif.size() - 1), false},
        {"gif cut in half", Cut(gif, gif.size() / 2), false},
        {"bmp header only", Cut(bmp24, 30), false},
        {"bmp claiming 30000 square", bigBmp, false},
    };
    for (const Case& c : cases) {
        const auto decoded = Image::FromMemory(c.bytes.data(), c.bytes.size());
        // Preset to -1 so that a call which answers without writing the size shows up in the
        // comparison.
        int32_t w = -1, h = -1;
        const bool answered = plat::ReadImageSize(c.bytes.data(), c.bytes.size(), &w, &h);
        EXPECT_EQ(answered, c.fromHeader) << c.name;
        // Sizes are compared only when the header answered; for refused files the decoding result
        // is not checked.
        if (answered) {
            EXPECT_EQ(decoded->GetLastStatus(), Status::Ok) << c.name;
            EXPECT_EQ(w, decoded->GetWidth()) << c.name;
            EXPECT_EQ(h, decoded->GetHeight()) << c.name;
        }
    }
}

}  // namespace
