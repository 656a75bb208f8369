// Helpers of the image tests: temporary folders and fixtures made on the fly.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/image.h"

namespace imgtest {

// A folder of its own, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velour-img-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::wstring File(const char* name) const { return (path / name).wstring(); }
};

struct GifFrame {
    int left, top, width, height;
    std::vector<uint8_t> indexes;  // width * height palette indexes
    int delay;                     // hundredths
    int disposal;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

// An animated GIF of w x h with a four-colour palette: 0 red, 1 green,
// 2 blue, 3 white.
inline std::vector<uint8_t> MakeGif(int w, int h, const std::vector<GifFrame>& frames, bool withGce = true) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* buf, int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
            v->insert(v->end(), buf, buf + n);
            return n;
        },
        &err);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    for (const GifFrame& f : frames) {
        if (withGce) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
        std::vector<int> rows;
        if (f.interlaced) {
            // Rows in the order of the four interlace passes.
            const int offsets[] = {0, 4, 2, 1}, jumps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = offsets[pass]; y < f.height; y += jumps[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) rows.push_back(y);
        }
        std::vector<GifByteType> line(f.width);
        for (int y : rows) {
            for (int x = 0; x < f.width; ++x) line[x] = f.indexes[y * f.width + x];
            EGifPutLine(gif, line.data(), f.width);
        }
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

inline GifFrame Solid(int left, int top, int width, int height, uint8_t index, int delay,
                      int disposal = DISPOSE_DO_NOT) {
    return GifFrame{left, top, width, height, std::vector<uint8_t>(width * height, index), delay, disposal};
}

// Writes premultiplied pixels into an image's active frame.
inline void Put(plat::Image& img, int x, int y, uint32_t argb) {
    plat::PixelBuffer pb;
    img.GetPixels(&pb);
    reinterpret_cast<uint32_t*>(pb.bits + y * pb.stride)[x] = argb;
    img.MarkDirty();
}

inline uint32_t Word(const plat::Image& img, int x, int y) {
    plat::PixelBuffer pb;
    img.GetPixels(&pb);
    return reinterpret_cast<const uint32_t*>(pb.bits + y * pb.stride)[x];
}

inline uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

inline void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG whose header claims a picture of side x side pixels.
inline std::vector<uint8_t> PngClaiming(uint32_t side) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
    PutBe32(ihdr, side);
    PutBe32(ihdr, side);
    for (uint8_t b : {8, 6, 0, 0, 0}) ihdr.push_back(b);
    PutBe32(v, 13);
    v.insert(v.end(), ihdr.begin(), ihdr.end());
    PutBe32(v, Crc32(ihdr.data(), ihdr.size()));
    std::vector<uint8_t> idat = {'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF};
    PutBe32(v, uint32_t(idat.size() - 4));
    v.insert(v.end(), idat.begin(), idat.end());
    PutBe32(v, Crc32(idat.data(), idat.size()));
    return v;
}

// Inserts an EXIF block with the given orientation after the JPEG's SOI.
inline std::vector<uint8_t> WithOrientation(std::vector<uint8_t> jpeg, uint16_t orientation) {
    const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,            // little-endian, IFD at 8
                            1, 0,                                    // one entry
                            0x12, 0x01, 3, 0, 1, 0, 0, 0,            // 0x0112 SHORT x1
                            uint8_t(orientation), 0, 0, 0,           // value
                            0, 0, 0, 0};                             // no next IFD
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    const size_t len = app1.size() - 2;
    app1[2] = uint8_t(len >> 8);
    app1[3] = uint8_t(len);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// A PNG written by libpng: rows of packed samples as the colour type and
// depth store them (16-bit samples big-endian), optionally with a palette
// (RGB triples), a tRNS chunk and Adam7 interlacing.
struct PngSpec {
    int width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlaced = false;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> trns;         // alpha of palette entries
    std::vector<uint16_t> trnsColour;  // the transparent grey or RGB of other types
    std::vector<std::vector<uint8_t>> rows;
};

inline std::vector<uint8_t> MakePng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_check_for_invalid_index(png, 0);  // palette indexes past the end are written as given
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 colour{};
    if (!spec.trnsColour.empty()) {
        colour.gray = spec.trnsColour[0];
        if (spec.trnsColour.size() == 3) {
            colour.red = spec.trnsColour[0];
            colour.green = spec.trnsColour[1];
            colour.blue = spec.trnsColour[2];
        }
    }
    if (!spec.trns.empty() || !spec.trnsColour.empty())
        png_set_tRNS(png, info, spec.trns.empty() ? nullptr : const_cast<png_bytep>(spec.trns.data()),
                     static_cast<int>(spec.trns.size()), spec.trnsColour.empty() ? nullptr : &colour);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto& r : spec.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An uncompressed BMP with a 40-byte header: 24 or 32 bits per pixel
// (pixels given as 0xAARRGGBB), or 8 bits with a palette of BGRA entries;
// the pixels in the order the rows are stored (top-down when the height is
// negative).
inline std::vector<uint8_t> MakeBmp(int width, int height, int depth, const std::vector<uint32_t>& pixels,
                                    const std::vector<uint32_t>& palette = {}) {
    const int rows = height < 0 ? -height : height;
    const size_t rowBytes = (size_t(width) * depth + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
    std::vector<uint8_t> b;
    auto u16 = [&b](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b.push_back('B'), b.push_back('M');
    u32(offset + uint32_t(rowBytes * rows)), u32(0), u32(offset);
    u32(40), u32(uint32_t(width)), u32(uint32_t(height)), u16(1), u16(uint32_t(depth)), u32(0);
    u32(uint32_t(rowBytes * rows)), u32(2835), u32(2835), u32(uint32_t(palette.size())), u32(0);
    for (uint32_t c : palette) u32(c);
    for (int r = 0; r < rows; ++r) {
        const size_t start = b.size();
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(r) * width + x];
            if (depth == 8) {
                b.push_back(uint8_t(p));
            } else {
                b.push_back(uint8_t(p)), b.push_back(uint8_t(p >> 8)), b.push_back(uint8_t(p >> 16));
                if (depth == 32) b.push_back(uint8_t(p >> 24));
            }
        }
        b.resize(start + rowBytes, 0);
    }
    return b;
}

}  // namespace imgtest
