// The size of a picture from its file's header, for callers that lay out
// pictures long before (or without ever) drawing them. An answer is given
// only where it is what a full decode gives: the file's structure is checked
// as far as that is possible without decompressing its pixels, and anything
// out of the ordinary is left to the decoder.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdeflate.h>

#include <cstring>

#include "image/image_internal.h"

namespace plat {

namespace {

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

bool SizeWithinLimits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kMaxDecodedBytes;
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Every chunk whole with a matching checksum, the header valid, the critical
// chunks the decoder knows in their order, then the end chunk.
bool PngSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 8 + 25 || std::memcmp(data + 12, "IHDR", 4) != 0 || Be32(data + 8) != 13) return false;
    const uint8_t* ihdr = data + 16;
    const uint32_t w = Be32(ihdr), h = Be32(ihdr + 4);
    const uint8_t depth = ihdr[8], type = ihdr[9];
    if (!SizeWithinLimits(w, h) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) return false;
    bool depthFits;
    switch (type) {
    case 0: depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: depthFits = depth == 8 || depth == 16; break;
    default: depthFits = false;
    }
    if (!depthFits) return false;
    bool palette = false, inData = false, dataDone = false;
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = Be32(data + at);
        if (length > size - at - 12 || length > 0x7FFFFFFFu) return false;
        const uint8_t* name = data + at + 4;
        if (!IsLetter(name[0]) || !IsLetter(name[1]) || !IsLetter(name[2]) || !IsLetter(name[3])) return false;
        if (libdeflate_crc32(0, name, 4 + static_cast<size_t>(length)) != Be32(name + 4 + length)) return false;
        const bool idat = std::memcmp(name, "IDAT", 4) == 0;
        if (idat) {
            if (dataDone || (type == 3 && !palette)) return false;
            inData = true;
        } else if (inData) {
            inData = false;
            dataDone = true;
        }
        if (at == 8) {
            // The header, checked above.
        } else if (std::memcmp(name, "IEND", 4) == 0) {
            if (length != 0 || !dataDone) return false;
            *width = static_cast<int32_t>(w);
            *height = static_cast<int32_t>(h);
            return true;
        } else if (std::memcmp(name, "PLTE", 4) == 0) {
            if (palette || inData || dataDone || !(type & 2) || length == 0 || length % 3 != 0 || length > 768)
                return false;
            palette = true;
        } else if (!idat && !(name[0] & 0x20)) {
            return false;  // a second header or a critical chunk the decoder does not know
        }
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

// Walks the records as the decoder reads them, without decompressing the
// frames: the logical screen gives the size.
bool GifSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 13) return false;
    const uint32_t w = Le16(data + 6), h = Le16(data + 8);
    if (!SizeWithinLimits(w, h)) return false;
    const uint64_t frameBytes = uint64_t{w} * h * 4;
    const bool globalMap = (data[10] & 0x80) != 0;
    size_t at = 13;
    if (globalMap) at += 3u << ((data[10] & 7) + 1);
    // The sub-blocks of a record, up to and including their terminator.
    auto skipBlocks = [&]() {
        while (at < size) {
            const uint8_t n = data[at++];
            if (n == 0) return true;
            if (n > size - at) return false;
            at += n;
        }
        return false;
    };
    uint64_t frames = 0;
    while (at < size) {
        const uint8_t record = data[at++];
        if (record == 0x3B) {
            if (frames == 0) return false;
            *width = static_cast<int32_t>(w);
            *height = static_cast<int32_t>(h);
            return true;
        }
        if (record == 0x21) {
            if (at >= size) return false;
            ++at;  // the label
            if (!skipBlocks()) return false;
        } else if (record == 0x2C) {
            if (size - at < 9) return false;
            const uint32_t fw = Le16(data + at + 4), fh = Le16(data + at + 6);
            const uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) {
                const size_t mapBytes = size_t{3} << ((flags & 7) + 1);
                if (mapBytes > size - at) return false;
                at += mapBytes;
            } else if (!globalMap) {
                return false;
            }
            if (fw == 0 || fh == 0 || uint64_t{fw} * fh > uint64_t{w} * h * 4 ||
                frameBytes * (frames + 1) > kMaxDecodedBytes)
                return false;
            if (at >= size) return false;
            const uint8_t codeSize = data[at++];
            if (codeSize < 2 || codeSize > 8 || !skipBlocks()) return false;
            ++frames;
        } else {
            return false;
        }
    }
    return false;
}

bool PixbufReadsBmp() {
    static const bool reads = [] {
        bool found = false;
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* f = formats; f && !found; f = f->next) {
            gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
            found = name && std::strcmp(name, "bmp") == 0 && !gdk_pixbuf_format_is_disabled(static_cast<GdkPixbufFormat*>(f->data));
            g_free(name);
        }
        g_slist_free(formats);
        return found;
    }();
    return reads;
}

// Uncompressed bitmaps of the common headers whose pixel rows are all there.
bool BmpSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 14 + 40) return false;
    const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
    if (header != 40 && header != 56 && header != 108 && header != 124) return false;
    if (header > size - 14) return false;
    const int64_t w = static_cast<int32_t>(Le32(data + 18));
    int64_t h = static_cast<int32_t>(Le32(data + 22));
    const uint32_t planes = Le16(data + 26), depth = Le16(data + 28), compression = Le32(data + 30);
    const uint32_t colorsUsed = Le32(data + 46);
    if (h < 0) h = -h;
    if (!SizeWithinLimits(w, h) || planes != 1 || compression != 0) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return false;
    uint64_t colors = 0;
    if (depth <= 8) {
        colors = colorsUsed != 0 ? colorsUsed : (uint64_t{1} << depth);
        if (colors > (uint64_t{1} << depth)) return false;
    } else if (colorsUsed != 0) {
        return false;
    }
    // The pixels right after the colour table, as writers put them.
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * depth + 31) / 32 * 4;
    if (offset != 14 + uint64_t{header} + colors * 4 || offset > size ||
        rowBytes * static_cast<uint64_t>(h) > size - offset)
        return false;
    if (!PixbufReadsBmp()) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

}  // namespace

bool ReadImageSize(const void* data, size_t size, int32_t* width, int32_t* height) {
    auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || !width || !height) return false;
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Png: return PngSize(bytes, size, width, height);
    case ImageFormat::Gif: return GifSize(bytes, size, width, height);
    case ImageFormat::Bmp: return BmpSize(bytes, size, width, height);
    default: return false;  // JPEG may carry an orientation; the rest is rare
    }
}

}  // namespace plat
