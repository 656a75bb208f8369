// GIF through giflib: every frame composed as it is shown, with the delays
// as the file stores them (gdk-pixbuf would rewrite short and zero delays),
// and a single-frame encoder with a palette of our own.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "image/image_internal.h"

namespace plat {

namespace {

// A cursor over the caller's buffer, handed to giflib as UserData.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Reads stop at the end of the buffer: a request past it returns fewer bytes, and a negative
    // count returns none.
    size_t take = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, take);
    r->pos += take;
    return static_cast<int>(take);
}

int WriteBytes(GifFileType* gif, const GifByteType* buf, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buf, buf + n);
    // The whole request is always reported as written, since the vector grows to take it.
    return n;
}

// Closes the handle on scope exit with the decoder's or the encoder's close function; setting gif
// to null disarms it.
struct GifCloser {
    GifFileType* gif;
    bool encoder;
    ~GifCloser() {
        int err = 0;
        if (gif) encoder ? EGifCloseFile(gif, &err) : DGifCloseFile(gif, &err);
    }
};

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, Image::Data* out) {
    Reader reader{data, size};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, ReadBytes, &err);
    if (!gif) return false;
    GifCloser closer{gif, false};
    // SWidth and SHeight give the logical screen, and every frame is composed on a canvas of this
    // size.
    const int w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    // The size of one composed frame, e.g. 100 x 50 gives 20000 bytes; it is checked here for one
    // frame and again below against the frame count.
    const uint64_t frameBytes = static_cast<uint64_t>(w) * h * 4;
    if (frameBytes > kMaxDecodedBytes) return false;

    cairo_surface_t* canvas = NewSurface(w, h);
    if (!canvas) return false;
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(canvas));
    // The stride in pixels rather than bytes, for indexing px.
    const int stride = cairo_image_surface_get_stride(canvas) / 4;
    std::vector<uint32_t> saved;  // the canvas before a frame that restores it
    std::vector<GifPixelType> raster;
    // Holds the last graphics control extension seen. It applies only to the next image and is
    // reset after each frame, so a frame without one gets no delay, no transparency and no
    // disposal.
    GraphicsControlBlock gcb{};
    auto resetGcb = [&gcb] {
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    };
    resetGcb();
    // How the previous frame asked to be disposed of; this is applied before the next frame is
    // drawn.
    int prevDisposal = DISPOSAL_UNSPECIFIED;
    GifImageDesc prevDesc{};
    bool ok = true, done = false;
    // Records are read one by one, so that every size is checked before
    // anything is allocated for it.
    while (ok && !done) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            ok = false;
            break;
        }
        switch (type) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
                ok = false;
                break;
            }
            // ext[0] is the block length, and a control block needs at least 4 bytes; any
            // remaining sub-blocks are then read and discarded.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ok && ext) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                ok = false;
                break;
            }
            const GifImageDesc desc = gif->Image;
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            // Besides the colour map and the sizes, the frame's area may be at most four times the
            // screen's, and the frames kept so far plus this one must fit in kMaxDecodedBytes;
            // e.g. at 20000 bytes a frame, the fifth frame needs 100000.
            if (!map || desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535 ||
                static_cast<uint64_t>(desc.Width) * desc.Height > static_cast<uint64_t>(w) * h * 4 ||
                frameBytes * (out->frames.size() + 1) > kMaxDecodedBytes) {
                ok = false;
                break;
            }
            // Zero-filled, so each row is written in place whatever order the rows arrive in.
            raster.assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
            if (desc.Interlace) {
                // Interlaced rows arrive as 0, 8, 16... then 4, 12... then 2, 6... then every odd
                // row, and each one lands at its real row.
                static const int offsets[] = {0, 4, 2, 1}, jumps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4 && ok; ++pass)
                    for (int y = offsets[pass]; y < desc.Height && ok; y += jumps[pass])
                        ok = DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * desc.Width, desc.Width) == GIF_OK;
            } else {
                for (int y = 0; y < desc.Height && ok; ++y)
                    ok = DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * desc.Width, desc.Width) == GIF_OK;
            }
            if (!ok) break;
            // Undo what the previous frame asked to be undone.
            if (!out->frames.empty() && prevDisposal == DISPOSE_BACKGROUND) {
                for (int y = std::max(0, prevDesc.Top); y < std::min(h, prevDesc.Top + prevDesc.Height); ++y)
                    for (int x = std::max(0, prevDesc.Left); x < std::min(w, prevDesc.Left + prevDesc.Width); ++x)
                        px[static_cast<size_t>(y) * stride + x] = 0;
            } else if (!out->frames.empty() && prevDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
                // Previous disposal puts back the canvas as it was copied before that frame was
                // drawn.
                std::memcpy(px, saved.data(), saved.size() * 4);
            }
            // Copied before drawing, so the next frame can restore the canvas as it was without
            // this one.
            if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved.assign(px, px + static_cast<size_t>(stride) * h);
            // The frame is drawn at its offset, and any part outside the canvas is skipped.
            for (int y = 0; y < desc.Height; ++y) {
                const int cy = desc.Top + y;
                if (cy < 0 || cy >= h) continue;
                for (int x = 0; x < desc.Width; ++x) {
                    const int cx = desc.Left + x;
                    if (cx < 0 || cx >= w) continue;
                    const int index = raster[static_cast<size_t>(y) * desc.Width + x];
                    // Indexes past the colour table count as transparent.
                    if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    // Drawn pixels are fully opaque, so their premultiplied and plain forms are
                    // the same.
                    px[static_cast<size_t>(cy) * stride + cx] =
                        0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
                }
            }
            // Cairo must be told about direct writes to the pixel data before the surface is used.
            cairo_surface_mark_dirty(canvas);
            cairo_surface_t* shot = NewSurface(w, h);
            if (!shot) {
                ok = false;
                break;
            }
            // Each frame gets its own copy of the canvas as it looks after this frame, because the
            // canvas keeps changing; both surfaces come from NewSurface with the same size.
            std::memcpy(cairo_image_surface_get_data(shot), px, static_cast<size_t>(stride) * 4 * h);
            cairo_surface_mark_dirty(shot);
            out->frames.push_back(shot);
            // Delays are kept as the file stores them, in hundredths of a second, with negative
            // values clamped to 0.
            out->delays.push_back(static_cast<uint32_t>(std::max(0, gcb.DelayTime)));
            prevDisposal = gcb.DisposalMode;
            prevDesc = desc;
            resetGcb();
            break;
        }
        case TERMINATE_RECORD_TYPE: done = true; break;
        // Other record types carry nothing needed here.
        default: break;
        }
    }
    cairo_surface_destroy(canvas);
    // A failure anywhere, or a file with no image, clears whatever frames were decoded.
    if (!ok || out->frames.empty()) {
        out->Clear();
        return false;
    }
    // A still GIF has no frame delays to speak of.
    if (out->frames.size() < 2) out->delays.clear();
    return true;
}

// Writes a single frame. It uses an exact palette when the opaque pixels use at most 255 colours
// and a fixed colour cube otherwise; in both cases entry 255 is kept as the transparent index.
bool EncodeGif(cairo_surface_t* surface, std::vector<uint8_t>* out) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    // Un-premultiplies with rounding; it is called only for pixels with alpha of at least 128, so
    // a is never 0 here.
    auto plain = [](uint32_t p) -> uint32_t {
        uint32_t a = p >> 24;
        auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        return (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    };
    // Pixels below half opacity become the transparent entry.
    constexpr int kTransparent = 255;
    std::unordered_map<uint32_t, int> exact;
    bool fits = true;
    for (int y = 0; y < h && fits; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[static_cast<size_t>(y) * stride + x];
            if ((p >> 24) < 128) continue;
            uint32_t c = plain(p);
            if (exact.count(c)) continue;
            // Indexes 0..254 go to exact colours, and a 256th distinct colour ends the scan and
            // switches to the cube.
            if (exact.size() == kTransparent) {
                fits = false;
                break;
            }
            int next = static_cast<int>(exact.size());
            exact.emplace(c, next);
        }
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) return false;
    if (fits) {
        for (auto& [c, i] : exact) map->Colors[i] = GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
    } else {
        // Too many colours: a fixed 6 x 7 x 6 cube.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    map->Colors[(r * 7 + g) * 6 + b] =
                        GifColorType{GifByteType(r * 51), GifByteType(g * 255 / 6), GifByteType(b * 51)};
    }
    // Cube indexes run from 0 to (5*7+6)*6+5 = 251, which leaves 255 free. Each channel rounds to
    // the nearest step, e.g. red 200 gives (1000+127)/255 = 4, which is shown as 204.
    auto indexOf = [&](uint32_t p) -> GifByteType {
        if ((p >> 24) < 128) return kTransparent;
        uint32_t c = plain(p);
        // With an exact palette, every opaque colour was entered during the scan, so this lookup
        // always finds it.
        if (fits) return static_cast<GifByteType>(exact[c]);
        int r = (((c >> 16) & 0xFF) * 5 + 127) / 255, g = (((c >> 8) & 0xFF) * 6 + 127) / 255,
            b = ((c & 0xFF) * 5 + 127) / 255;
        return static_cast<GifByteType>((r * 7 + g) * 6 + b);
    };

    int err = 0;
    // The output vector is the UserData, so WriteBytes appends the encoded bytes to it.
    GifFileType* gif = EGifOpen(out, WriteBytes, &err);
    if (!gif) {
        GifFreeMapObject(map);
        return false;
    }
    GifCloser closer{gif, true};
    // The graphics control extension written below needs GIF89a.
    EGifSetGifVersion(gif, true);
    // Colour resolution 8 and background index 0, with the palette as the global map for the
    // single image.
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 0;
    gcb.TransparentColor = kTransparent;
    GifByteType ext[4];
    size_t extLen = EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLen), ext) == GIF_OK;
    // One image covering the whole screen, not interlaced, that uses the global map.
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    std::vector<GifByteType> line(w);
    for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x) line[x] = indexOf(px[static_cast<size_t>(y) * stride + x]);
        ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
    // The closer is disarmed so the file is closed exactly once, here, and a failed close also
    // fails the encode.
    closer.gif = nullptr;
    ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
    return ok;
}

}  // namespace plat
