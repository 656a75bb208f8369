// Helpers of the image tests: temporary folders and fixtures made on the fly.
#pragma once

#include <gif_lib.h>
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

}  // namespace imgtest
