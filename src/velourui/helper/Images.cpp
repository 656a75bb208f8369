/*
 * Provides image helpers for the UI: measuring frame strips, making 32-bit DIB sections, turning
 * clipboard DIB blocks into such bitmaps, shrinking or centre-cropping images to a limit,
 * averaging colour and lightness, reading one pixel's alpha, EXIF rotation, loading and saving.
 * Functions that return a plat::Image* hand over an image released from a unique_ptr, so the
 * caller owns it; they return null on failure or, for ZoomImage, when no scaling is needed. The
 * anonymous helpers decode little-endian fields, split off file extensions, draw a scaled source
 * rectangle into a fresh image, and copy a DC area into readable pixels through a temporary memory
 * DC. The save functions report failures as localized text built by SaveFailed.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/FileUtil.h"
#include "common/Screen.h"
#include "plat/debug.h"
#include "plat/files.h"
#include "plat/image.h"
#include "plat/program_resources.h"
#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Reads the four bytes one at a time as a little-endian value, so the pointer needs no alignment
// and the host byte order does not matter.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The extension of the file name part (a dot in a folder name is no
// extension), without the dot.
std::wstring FileExt(const std::wstring& path) {
    // Example: for "C:\a.b\file" the dot lies before the last slash, so the result is empty; for
    // "pic.PNG" it is "PNG", with its case kept.
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    return path.substr(dot + 1);
}

std::unique_ptr<plat::Image> NewImage(int32_t width, int32_t height) {
    auto image = std::make_unique<plat::Image>(width, height);
    // Gives null when the image could not be made, so callers test the pointer rather than the
    // status.
    if (image->GetLastStatus() != plat::Status::Ok) return nullptr;
    return image;
}

// Draws src (x, y, w, h) of the image scaled into a new image of the size.
plat::Image* DrawScaled(const plat::Image* image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                        int32_t h) {
    // The caller owns the returned image and must delete it; null means the target image could not
    // be made.
    std::unique_ptr<plat::Image> out = NewImage(width, height);
    if (!out) return nullptr;
    plat::Graphics g(out.get());
    g.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
    g.DrawImage(image, plat::Rect{0, 0, width, height}, x, y, w, h);
    return out.release();
}

// The pixels of a rectangle of a DC, copied into a 32-bit bitmap.
struct AreaCopy {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    plat::PixelBuffer pixels;

    // If the DC or the bitmap cannot be made, pixels stays empty with bits null, and every caller
    // tests for that before reading.
    AreaCopy(HDC source, int32_t x, int32_t y, int32_t width, int32_t height) {
        dc = CreateCompatibleDC(source);
        bitmap = ::CreateCompatibleBitmap(source, width, height);
        if (dc == nullptr || bitmap == nullptr) return;
        old = SelectObject(dc, bitmap);
        BitBlt(dc, 0, 0, width, height, source, x, y, SRCCOPY);
        // A failed read resets the buffer, so a null bits also marks this failure.
        if (!plat::GetDCPixels(dc, &pixels)) pixels = plat::PixelBuffer();
    }
    // The old bitmap is selected back before the bitmap is deleted, because GDI does not delete a
    // bitmap that is still selected into a DC.
    ~AreaCopy() {
        if (old != nullptr) SelectObject(dc, old);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
    }
};

}  // namespace

CSize CVelourUIHelper::GetImageFrameSize(const std::wstring& id, uint32_t frames) {
    if (id.empty()) return CSize();
    int32_t w = 0, h = 0;
    CResourceManager::GetInstance()->GetImageSize(id, w, h);
    const uint32_t width = static_cast<uint32_t>(w);
    // Frames of 0 count as one. Example: a 400 x 32 strip of 4 frames gives 100 x 32; the division
    // is unsigned, so any leftover columns are dropped.
    return CSize(static_cast<LONG>(frames == 0 ? width : width / frames), h);
}

HBITMAP CVelourUIHelper::CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height, void** bits) {
    if (height == INT32_MIN) return nullptr;
    BITMAPINFO info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // The section is 32 bits per pixel and uncompressed; a positive height gives bottom-up rows
    // and a negative height gives top-down rows, as with any DIB section.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // Its pixels start transparent black: no clearing of a window-sized
    // bitmap each time a window is resized.
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &pixels);
    if (bitmap == nullptr) return nullptr;
    // bits is optional; through it the caller gets the section's pixel memory, which lives as long
    // as the bitmap.
    if (bits != nullptr) *bits = pixels;
    return bitmap;
}

plat::Image* CVelourUIHelper::CreateBitmapFromHBITMAP(HBITMAP bitmap) {
    if (bitmap == nullptr) return nullptr;
    std::unique_ptr<plat::Image> image = plat::Image::FromHBITMAP(bitmap);
    // A failed conversion gives null, never an image with a bad status.
    if (!image || image->GetLastStatus() != plat::Status::Ok) return nullptr;
    return image.release();
}

HBITMAP CVelourUIHelper::DIBToBitmap(const void* dib, size_t size) {
    // Everything is checked against the block's real size, in 64 bits: the
    // block comes from other programs through the clipboard.
    const auto* bytes = static_cast<const uint8_t*>(dib);
    if (bytes == nullptr || size < 12) return nullptr;
    const uint32_t headerSize = Le32(bytes);
    int64_t width, height;
    uint32_t planes, bitCount, compression = 0, colorsUsed = 0;
    // A 12-byte header is the core layout, with 16-bit sizes and three-byte colour entries. Any
    // header of at least 40 bytes is read by its first 40 bytes' fields, and the colour table
    // starts after its stated size.
    if (headerSize == 12) {
        width = Le16(bytes + 4);
        height = Le16(bytes + 6);
        planes = Le16(bytes + 8);
        bitCount = Le16(bytes + 10);
    } else if (headerSize >= 40 && headerSize <= size) {
        width = static_cast<int32_t>(Le32(bytes + 4));
        height = static_cast<int32_t>(Le32(bytes + 8));
        planes = Le16(bytes + 12);
        bitCount = Le16(bytes + 14);
        compression = Le32(bytes + 16);
        colorsUsed = Le32(bytes + 32);
    } else {
        return nullptr;
    }
    // Only uncompressed, single-plane DIBs are taken, with a positive width and at most 32767
    // pixels per side; a negative height means the rows are stored top-down.
    if (planes != 1 || compression != BI_RGB || width <= 0 || height == 0 || width > 32767 || height > 32767 ||
        height < -32767) {
        return nullptr;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
    uint64_t colors = 0;
    if (bitCount <= 8) {
        // A colorsUsed of 0 means a full table of 2^bitCount entries; a larger count than that is
        // refused.
        colors = headerSize != 12 && colorsUsed != 0 ? colorsUsed : (uint64_t{1} << bitCount);
        if (colors > (uint64_t{1} << bitCount)) return nullptr;
    }
    const uint64_t entry = headerSize == 12 ? 3 : 4;
    // Each row is padded to a multiple of four bytes. Example: width 3 at 24 bits gives (72 + 31)
    // / 32 * 4 = 12 bytes; width 10 at 1 bit gives 4 bytes.
    const uint64_t rowBytes = ((uint64_t(width) * bitCount + 31) / 32) * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const uint64_t pixelStart = headerSize + colors * entry;
    // pixelStart is compared with size first, so size - pixelStart cannot wrap. Comparing the
    // pixel bytes with the remainder also avoids overflow in rowBytes * rows + pixelStart.
    if (pixelStart > size || rowBytes * rows > size - pixelStart) return nullptr;

    void* bits = nullptr;
    // The bitmap is made with the positive row count, and rows are placed through the buffer's
    // stride, so the loop below undoes the DIB's own row order.
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, static_cast<int32_t>(width), static_cast<int32_t>(rows), &bits);
    plat::PixelBuffer out;
    if (bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &out)) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return nullptr;
    }
    const uint8_t* table = bytes + headerSize;
    const uint8_t* pixels = bytes + pixelStart;
    // A 32-bit DIB whose alpha bytes are all 0 carries no alpha.
    bool anyAlpha = false;
    if (bitCount == 32) {
        for (uint64_t i = 0; i < rows && !anyAlpha; ++i) {
            for (int64_t x = 0; x < width; ++x) {
                if (pixels[i * rowBytes + x * 4 + 3] != 0) {
                    anyAlpha = true;
                    break;
                }
            }
        }
    }
    for (uint64_t i = 0; i < rows; ++i) {
        // Stored bottom-up unless the height is negative.
        const uint64_t y = height > 0 ? rows - 1 - i : i;
        const uint8_t* src = pixels + i * rowBytes;
        uint8_t* dst = out.bits + y * static_cast<uint64_t>(out.stride);
        for (int64_t x = 0; x < width; ++x) {
            uint8_t b, g, r, a = 255;
            if (bitCount == 32) {
                b = src[x * 4], g = src[x * 4 + 1], r = src[x * 4 + 2];
                if (anyAlpha) {
                    a = src[x * 4 + 3];
                    // Each colour byte is clamped to the alpha, so no colour byte exceeds its
                    // alpha, as premultiplied pixels require.
                    b = static_cast<uint8_t>(std::min<int>(b, a));
                    g = static_cast<uint8_t>(std::min<int>(g, a));
                    r = static_cast<uint8_t>(std::min<int>(r, a));
                }
            } else if (bitCount == 24) {
                b = src[x * 3], g = src[x * 3 + 1], r = src[x * 3 + 2];
            } else {
                // Palette pixels are packed from the high bits of each byte. Example at 4 bits: x
                // = 2 gives bit 8 and shift 4, which is the high nibble of byte 1; x = 3 gives
                // shift 0, which is its low nibble.
                const uint64_t bit = uint64_t(x) * bitCount;
                const uint32_t shift = 8 - bitCount - (bit % 8);
                const uint32_t index = (src[bit / 8] >> shift) & ((1u << bitCount) - 1);
                if (index < colors) {
                    b = table[index * entry], g = table[index * entry + 1], r = table[index * entry + 2];
                } else {
                    // An index past the stated table size comes out black and is not looked up in
                    // the table.
                    b = g = r = 0;
                }
            }
            dst[x * 4] = b;
            dst[x * 4 + 1] = g;
            dst[x * 4 + 2] = r;
            dst[x * 4 + 3] = a;
        }
    }
    // The caller owns the returned HBITMAP and must delete it with DeleteObject.
    return bitmap;
}

plat::Image* CVelourUIHelper::ZoomImage(const plat::Image* image, const CSize& max, CSize& out) {
    if (image == nullptr || image->GetLastStatus() != plat::Status::Ok) return nullptr;
    const int64_t w = image->GetWidth(), h = image->GetHeight();
    out = CSize(static_cast<LONG>(w), static_cast<LONG>(h));
    // A side of 0 (or less) sets no limit on it.
    const int64_t maxW = max.cx > 0 ? max.cx : w;
    const int64_t maxH = max.cy > 0 ? max.cy : h;
    // When the image already fits, the result is null and out holds the original size.
    if (w <= maxW && h <= maxH) return nullptr;
    if (w <= 0 || h <= 0) return nullptr;
    const float rx = float(w) / float(maxW), ry = float(h) / float(maxH);
    const float aspectW = float(w) / float(h), aspectH = float(h) / float(w);
    int64_t outW = w, outH = h, srcX = 0, srcY = 0, srcW = w, srcH = h;
    // When the aspect ratio is within 5:1 either way, the whole image is scaled to fit by the
    // larger ratio. Example: 800 x 400 into 200 x 200 gives rx 4 and ry 2, so the output is 200 x
    // 100.
    if (aspectW <= 5 && aspectH <= 5) {
        if (rx > 1 && rx > ry) {
            outW = maxW;
            outH = static_cast<int64_t>(float(h) / rx);
        } else if (ry > 1 && ry > rx) {
            outW = static_cast<int64_t>(float(w) / ry);
            outH = maxH;
        } else if (rx > 1 && rx == ry) {
            outW = maxW;
            outH = maxH;
        }
    } else if (rx > 1 && ry > 1) {
        if (rx > ry) {
            outH = maxH;
            outW = std::min(w * maxH / h, maxW);
            srcW = outW * h / outH;
            srcX = (w - srcW) / 2;
        } else if (ry > rx) {
            outW = maxW;
            outH = std::min(h * maxW / w, maxH);
            srcH = outH * w / outW;
            srcY = (h - srcH) / 2;
        } else {
            outW = maxW;
            outH = maxH;
        }
    } else {
        // Beyond 5:1 with one side within the limit, nothing is scaled: a centred cut of the
        // limit's size is taken on the side that is over. Example: 1200 x 100 into 200 x 200 takes
        // columns 500 to 699 at full size.
        if (rx > ry) {
            outW = maxW;
            srcX = (w - maxW) / 2;
        } else if (ry > rx) {
            outH = maxH;
            srcY = (h - maxH) / 2;
        }
        srcW = outW;
        srcH = outH;
    }
    // Truncation in the ratio divisions can give a side of 0, so each side is kept at one pixel or
    // more.
    outW = std::max<int64_t>(outW, 1);
    outH = std::max<int64_t>(outH, 1);
    out = CSize(static_cast<LONG>(outW), static_cast<LONG>(outH));
    return DrawScaled(image, static_cast<int32_t>(outW), static_cast<int32_t>(outH), static_cast<int32_t>(srcX),
                      static_cast<int32_t>(srcY), static_cast<int32_t>(srcW), static_cast<int32_t>(srcH));
}

plat::Color CVelourUIHelper::GetColorFromBitmap(const plat::Image* image) {
    // An invalid image gives Color(255, 255, 0, 0), and a failed pixel read below gives Color(255,
    // 0, 0, 0). The arguments run alpha, red, green, blue, as in the final average.
    if (image == nullptr || image->GetLastStatus() != plat::Status::Ok) return plat::Color(255, 255, 0, 0);
    const CSize screen = detail::GetPrimaryScreenSize();
    // Only the top-left part of the image that fits the primary screen size is sampled.
    const int32_t w = std::min<int32_t>(image->GetWidth(), screen.cx);
    const int32_t h = std::min<int32_t>(image->GetHeight(), screen.cy);
    std::unique_ptr<plat::Image> reduced;
    const plat::Image* sampled = image;
    int32_t sw = w, sh = h;
    if (w > 100 || h > 100) {
        // The first divisor that brings both sides to 100 or under is used. Example: 1920 x 1080
        // fails at 4 (480 x 270), at 9 and at 16, and 25 gives 76 x 43. From 2525 pixels on a
        // side, no divisor fits and the full area is averaged.
        for (int32_t k : {4, 9, 16, 25}) {
            const int32_t tw = w / k, th = h / k;
            if (tw <= 100 && th <= 100) {
                // A side of 0 has no pixels: sample the image itself then.
                if (tw > 0 && th > 0) {
                    reduced.reset(DrawScaled(image, tw, th, 0, 0, w, h));
                    if (reduced) {
                        sampled = reduced.get();
                        sw = tw;
                        sh = th;
                    }
                }
                break;
            }
        }
    }
    plat::PixelBuffer pixels;
    if (sw <= 0 || sh <= 0 || !sampled->GetPixels(&pixels)) return plat::Color(255, 0, 0, 0);
    uint64_t r = 0, g = 0, b = 0;
    for (int32_t y = 0; y < std::min(sh, pixels.height); ++y) {
        for (int32_t x = 0; x < std::min(sw, pixels.width); ++x) {
            const plat::Color c = sampled->GetPixel(x, y);
            r += c.GetR();
            g += c.GetG();
            b += c.GetB();
        }
    }
    const uint64_t n = uint64_t(sw) * uint64_t(sh);
    // Each channel's sum is divided by sw * sh, and the result is returned opaque.
    return plat::Color(255, BYTE(r / n), BYTE(g / n), BYTE(b / n));
}

BOOL CVelourUIHelper::IsLightArea(const RECT& rect, HDC hdc) {
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    // Empty rects and sides over 32767 count as not light.
    if (width <= 0 || height <= 0 || width * height <= 0 || width > 32767 || height > 32767) return FALSE;
    AreaCopy copy(hdc, rect.left, rect.top, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (copy.pixels.bits == nullptr) return FALSE;
    uint64_t sum[4] = {};
    for (int32_t y = 0; y < copy.pixels.height; ++y) {
        const uint8_t* row = copy.pixels.bits + size_t(y) * copy.pixels.stride;
        for (int32_t x = 0; x < copy.pixels.width; ++x) {
            for (int i = 0; i < 4; ++i) sum[i] += row[x * 4 + i];
        }
    }
    const uint64_t n = uint64_t(width) * uint64_t(height);
    // The bytes are summed in memory order blue, green, red, alpha, so they are passed reversed,
    // as alpha, red, green, blue.
    return IsLightColor(plat::Color(BYTE(sum[3] / n), BYTE(sum[2] / n), BYTE(sum[1] / n), BYTE(sum[0] / n)));
}

BYTE CVelourUIHelper::GetPixelAlpha(int32_t x, int32_t y, HDC hdc) {
    // Read in place when the DC's pixels are at hand: this runs for every
    // text drawn.
    POINT origin{0, 0};
    plat::PixelBuffer pixels;
    if (GetViewportOrgEx(hdc, &origin) && plat::GetDCPixels(hdc, &pixels)) {
        // Adding the viewport origin turns the logical point into a position in the DC's pixel
        // buffer; points outside the buffer read as alpha 0.
        const int64_t px = int64_t{x} + origin.x, py = int64_t{y} + origin.y;
        if (px < 0 || py < 0 || px >= pixels.width || py >= pixels.height) return 0;
        return pixels.bits[py * pixels.stride + px * 4 + 3];
    }
    // Otherwise a 1 x 1 copy of the DC gives the alpha; a failed copy also gives 0.
    AreaCopy copy(hdc, x, y, 1, 1);
    return copy.pixels.bits != nullptr ? copy.pixels.bits[3] : 0;
}

void CVelourUIHelper::RotateImageByExif(plat::Image* image) {
    if (image == nullptr || image->GetLastStatus() != plat::Status::Ok) return;
    // Only orientation values 6, 8 and 3 rotate the image, by 90, 270 and 180; any other value
    // leaves it unchanged.
    switch (image->GetOrientation()) {
    case 6: image->RotateFlip(plat::RotateType::Rotate90); break;
    case 8: image->RotateFlip(plat::RotateType::Rotate270); break;
    case 3: image->RotateFlip(plat::RotateType::Rotate180); break;
    default: break;
    }
}

BOOL CVelourUIHelper::IsImage(const std::wstring& path) {
    return plat::Image::FromFile(path)->GetLastStatus() == plat::Status::Ok;
}

BOOL CVelourUIHelper::IsGifImage(const plat::Image* image) {
    // Any image of two or more frames counts, whatever its format, while a single-frame GIF does
    // not.
    return image != nullptr && image->GetLastStatus() == plat::Status::Ok && image->GetFrameCount() >= 2;
}

// The image loaded from the path is freed when the call returns.
BOOL CVelourUIHelper::IsGifImage(const std::wstring& path) { return IsGifImage(plat::Image::FromFile(path).get()); }

plat::Image* CVelourUIHelper::LoadImageResource(uint32_t id) {
    size_t size = 0;
    const unsigned char* data = plat::FindProgramResource("IMAGE", id, size);
    // A missing or empty resource gives null; otherwise the caller owns the decoded image.
    if (data == nullptr || size == 0) return nullptr;
    return plat::Image::FromMemory(data, size).release();
}

namespace {

// "The picture could not be saved as <path>: <why>", for the user.
BOOL SaveFailed(std::wstring* failure, const std::wstring& path, const std::wstring& why) {
    // Always returns FALSE, so callers can return it directly; failure is optional and left
    // untouched when null.
    if (failure != nullptr)
        *failure = CStringHelper::Format(CStringManager::GetInstance()->GetString(L"IDS_IMAGE_SAVE_FAIL").c_str(), path.c_str(), why.c_str());
    return FALSE;
}

// A copy is read whole before the target is replaced.
constexpr uint64_t kLargestCopy = 1ull << 30;

}  // namespace

BOOL CVelourUIHelper::SaveImage(const plat::Image* image, const std::wstring& path, std::wstring* failure) {
    if (image == nullptr) return SaveFailed(failure, path, CStringManager::GetInstance()->GetString(L"IDS_IMAGE_INVALID"));
    const std::filesystem::path file(plat::WideToUtf8(path, true));
    std::error_code ec;
    // Missing parent folders are made first. An error here is ignored, and only the save's own
    // result is reported.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const std::wstring ext = FileExt(path);
    plat::ImageFormat format = plat::ImageFormat::Png;
    // Extensions are matched exactly and in lower case, so anything else, including upper-case
    // names, is saved as PNG.
    if (ext == L"bmp") format = plat::ImageFormat::Bmp;
    else if (ext == L"jpg") format = plat::ImageFormat::Jpeg;
    else if (ext == L"gif") format = plat::ImageFormat::Gif;
    int error = 0;
    if (image->Save(path, format, &error) == plat::Status::Ok) return TRUE;
    // A platform error code gives its system text; without one, the invalid-image text is used.
    return SaveFailed(failure, path,
                      error != 0 ? plat::ErrorText(error) : CStringManager::GetInstance()->GetString(L"IDS_IMAGE_INVALID"));
}

BOOL CVelourUIHelper::CopyFileReplacing(const std::wstring& source, const std::wstring& target,
                                        std::wstring* failure) {
    std::string bytes;
    // The whole source is read first, so the target is only touched once all its bytes are in
    // memory.
    if (!detail::ReadWholeFile(plat::WideToUtf8(source, true), kLargestCopy, bytes)) return SaveFailed(failure, target, CStringManager::GetInstance()->GetString(L"IDS_IMAGE_INVALID"));
    const int error = plat::ReplaceFileContents(plat::WideToUtf8(target, true), bytes.data(), bytes.size());
    return error == 0 ? TRUE : SaveFailed(failure, target, plat::ErrorText(error));
}

BOOL CVelourUIHelper::SaveAsImage(const std::wstring& source, const std::wstring& target, std::wstring* failure) {
    std::unique_ptr<plat::Image> image = plat::Image::FromFile(source);
    if (image->GetLastStatus() != plat::Status::Ok)
        return SaveFailed(failure, target, CStringManager::GetInstance()->GetString(L"IDS_IMAGE_INVALID"));
    // A multi-frame image saved to a .gif target is copied byte for byte, which keeps its frames;
    // anything else is decoded and re-encoded by SaveImage.
    if (FileExt(target) == L"gif" && IsGifImage(image.get())) return CopyFileReplacing(source, target, failure);
    return SaveImage(image.get(), target, failure);
}

BOOL CVelourUIHelper::SavePngImage(const plat::Image* image, const std::wstring& path) {
    // Reports only success or failure, with no failure text.
    return image != nullptr && image->Save(path, plat::ImageFormat::Png) == plat::Status::Ok;
}

}  // namespace UI
