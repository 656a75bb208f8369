// Static helpers of the library that hold no state of their own: animation
// schedules, bitmaps and images, text measuring and drawing.
#pragma once

#include <cstdint>
#include <vector>

#include <cstddef>
#include <string>

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

namespace plat {
class Color;
class Image;
}  // namespace plat

namespace UI {

class CVelourUIHelper {
public:
    CVelourUIHelper() = delete;

    // ---- Animation schedules: absolute positions, one per timer tick, the
    // last one being the target. ----

    // Sizes of a dialog opening (growing) or closing: steps 1, 2, 3, ...
    // played fast-first when growing and slow-first when shrinking.
    static std::vector<int32_t> GetDialogAnimationSteps(int32_t total, BOOL growing);
    // Positions from "from" to "to"; steps grow by one up to half the wheel
    // step and are played largest first. Empty when from equals to.
    static std::vector<int32_t> GetScrollSteps(int32_t from, int32_t to, int32_t wheelStep);
    // Offsets of a panel sliding away (size down to 0) or in (0 up to size).
    static std::vector<int32_t> GetSlideHideSteps(int32_t size);
    static std::vector<int32_t> GetSlideShowSteps(int32_t size);
    // Positions up to total, each one covering half of the distance left.
    static std::vector<int32_t> GetSwitchAnimationSteps(int32_t total);

    // ---- Text. ----

    // The size of the text in the font: word-wrapped to the rect's width
    // with multiLine, else on one line (measured by the font manager).
    static CSize MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId, BOOL multiLine);
    // The text when it fits the rect, else its longest start that fits
    // followed by "..." and its last tail characters; empty for an empty rect.
    static std::wstring MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                   BOOL multiLine, int32_t tail);
    // Coloured text blended by its coverage, for surfaces with alpha.
    static void DrawAlphaText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                              const plat::Color& color, UINT format);
    // Coloured text over a copy of the destination, made opaque.
    static void DrawOpaqueText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                               const plat::Color& color, UINT format);
    // Process-wide switches, both off at start: while LockDrawText is on the
    // paint helper draws no text; while OnlyDrawText is on it draws nothing
    // but text.
    static void LockDrawText(BOOL lock);
    static BOOL IsLockDrawText();
    static void OnlyDrawText(BOOL only);
    static BOOL IsOnlyDrawText();

    // ---- Colours. ----

    // (299 R + 587 G + 114 B + 500) / 1000 > 128; alpha is ignored.
    static BOOL IsLightColor(const plat::Color& color);

    // ---- Bitmaps and images. Images handed back are the caller's. ----

    // A 32-bit bitmap cleared to transparent, its rows top-down whatever the
    // sign of height (the drawing layer has top-down surfaces only); *bits,
    // when asked for, receives its pixels. Null on failure.
    static HBITMAP CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height, void** bits = nullptr);
    // A copy of a 32-bit bitmap; null on failure.
    static plat::Image* CreateBitmapFromHBITMAP(HBITMAP bitmap);
    // A packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, rows)
    // of size bytes as a new 32-bit bitmap; 1, 4, 8, 24 and 32 bits per
    // pixel, uncompressed. Null for anything malformed or larger than the
    // given bytes.
    static HBITMAP DIBToBitmap(const void* dib, size_t size);
    // The image fitted into max (a 0 side: no limit on it): scaled when the
    // sides are at most 5:1, else a centre part. out receives the result's
    // size; null (and out = the image's size) when it already fits.
    static plat::Image* ZoomImage(const plat::Image* image, const CSize& max, CSize& out);
    // The average colour, opaque; opaque red for a missing or broken image.
    static plat::Color GetColorFromBitmap(const plat::Image* image);
    static BOOL IsLightArea(const RECT& rect, HDC hdc);
    static BYTE GetPixelAlpha(int32_t x, int32_t y, HDC hdc);
    // Turns the image upright by its EXIF orientation (3, 6 and 8).
    static void RotateImageByExif(plat::Image* image);
    static BOOL IsImage(const std::wstring& path);
    // At least two frames: an animation, whatever the file type.
    static BOOL IsGifImage(const plat::Image* image);
    static BOOL IsGifImage(const std::wstring& path);
    // The program resource "IMAGE" of that id, decoded; null when missing.
    static plat::Image* LoadImageResource(uint32_t id);
    // Encodes by the file name's extension ("png", "bmp", "jpg", "gif",
    // exactly; PNG otherwise), creating missing folders first.
    static BOOL SaveImage(const plat::Image* image, const std::wstring& path);
    // Copies an animated source byte for byte to a ".gif" target, else
    // re-encodes it by the target's extension.
    static BOOL SaveAsImage(const std::wstring& source, const std::wstring& target);
    static BOOL SavePngImage(const plat::Image* image, const std::wstring& path);


    // One frame of the resource image "image\" + id: its width divided by
    // frames (0 meaning the whole width), its full height; (0, 0) for an
    // empty id or an image the resources lack.
    static CSize GetImageFrameSize(const std::wstring& id, uint32_t frames);
};

}  // namespace UI
