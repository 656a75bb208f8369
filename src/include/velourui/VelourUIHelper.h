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

// Modifier flags of a hot key as the hot-key edit view keeps them.
constexpr uint16_t HOTKEYF_SHIFT = 0x01;
constexpr uint16_t HOTKEYF_CONTROL = 0x02;
constexpr uint16_t HOTKEYF_ALT = 0x04;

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

    // ---- Keys and the mouse buttons. ----

    // Down as of the message being handled.
    static BOOL IsAltKeyDown();
    static BOOL IsCtrlKeyDown();
    static BOOL IsShiftKeyDown();
    // Down now, or pressed since the last query.
    static BOOL IsLeftKeyDown();
    // The modifiers down as hot-key flags: HOTKEYF_ALT, HOTKEYF_CONTROL,
    // HOTKEYF_SHIFT.
    static uint16_t GetHotKeyModifiers();
    // FALSE for F1 to F24 and the numeric-keypad keys, which make hot keys
    // alone; TRUE for every other key.
    static BOOL IsKeyNeedModifier(uint32_t virtualKey);
    // The left button is down and the mouse went more than 2 pixels from the
    // press point (never (0, 0)) along either axis.
    static BOOL IsBeginDrag(const CPoint& pressPoint, const CPoint& currentPoint);

    // ---- Capture and windows. ----

    // Nested capture for a dialog's window: capturing the window that holds
    // it already counts up; another window starts again at 1. Both set the
    // arrow cursor.
    static void SetCapture(HWND hwnd);
    // Counts down for the window that holds it, releasing the capture at 0;
    // nothing for any other window.
    static void ReleaseCapture(HWND hwnd);
    // Shows (restoring a minimised window), raises, activates and focuses.
    static void SetForegroundWindow(HWND hwnd);
    // The rectangle to centre a dialog on: the window's rectangle, or its
    // monitor's when it is minimised, hidden or practically off the monitor;
    // the monitor under the cursor without a window.
    static CRect GetParentWindowRect(HWND hwnd);
    // Called by the modal loop's idle pass; does nothing.
    static void DoModalHook();
    // The browser host's command window, null while there is none.
    static void SetBrowserHostWindow(HWND hwnd);
    static HWND GetBrowserHostWindow();

    // ---- Character filters: TRUE when every character belongs to the set
    // (also for an empty text). ----

    static BOOL IsNumber(const std::wstring& text);       // 0-9
    static BOOL IsLetter(const std::wstring& text);       // a-z A-Z
    static BOOL IsEnglishName(const std::wstring& text);  // space a-z A-Z
    static BOOL IsEmail(const std::wstring& text);        // _ - @ . a-z A-Z 0-9
    static BOOL IsMobile(const std::wstring& text);       // + - * 0-9
    static BOOL IsPhone(const std::wstring& text);        // - 0-9
    static BOOL IsPassword(const std::wstring& text);     // anything

    // ---- Identifiers, dates and numbers. ----

    // A new random GUID of 16 bytes; FALSE for a null destination.
    static BOOL CreateGuid(uint8_t* guid);
    // 32 lower-case hexadecimal digits of a new GUID, in memory order.
    static std::wstring CreateGuidString();
    // Seconds since 1970-01-01 UTC.
    static int64_t GetCurrentTime();
    // The local calendar date: full year, month 1-12, day 1-31.
    static void TimeToDate(int64_t time, int32_t& year, int32_t& month, int32_t& day);
    static int32_t GetCurrentYear();
    static int32_t GetCurrentMonth();
    // Decimal, with a "0" before numbers below 10.
    static std::wstring TwoDigitString(int32_t number);
    // The system version tests of the original platform: this system counts
    // as later than every version they name and is none of them.
    static BOOL IsWindows7();
    static int32_t GetWindowsVersion();
    static BOOL IsVistaOrLater();
    static BOOL IsXPOrEarlier();
    // 0 for 0; the first odd i up to 27 whose level holds count items, else 29.
    static int32_t GetOddLevel(int32_t count);
};

}  // namespace UI
