// Device contexts, bitmaps and drawing objects in the Win32 GDI model, drawn
// with cairo. Handles are opaque pointers to objects of this process; they
// never cross a process. Every bitmap is 32-bit premultiplied BGRA (cairo's
// ARGB32 on little-endian machines), top-down, with direct pixel access.
//
// The Win32-model names are global, like the value types of plat/types.h;
// what only the platform layer needs lives in namespace plat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/types.h"

// Forward declarations: this header must stay free of cairo and Pango.
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace plat {

// Base of every drawing object. The bookkeeping fields belong to the
// implementation: an object selected into a DC is not freed by DeleteObject
// until it is selected out, so no DC ever points at freed memory. Live
// objects and DCs are registered, so a handle used after it was freed is
// refused (as Win32 refuses stale handles) instead of being followed.
struct GdiObject {
    enum class Kind : uint8_t { Bitmap, Font, Pen, Brush, Region };
    const Kind kind;
    int32_t selections = 0;
    bool deletePending = false;
    bool stock = false;
    virtual ~GdiObject();
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

protected:
    explicit GdiObject(Kind k);
};
struct GdiBitmap : GdiObject {
protected:
    GdiBitmap() : GdiObject(Kind::Bitmap) {}
};
struct GdiFont : GdiObject {
protected:
    GdiFont() : GdiObject(Kind::Font) {}
};
struct GdiPen : GdiObject {
protected:
    GdiPen() : GdiObject(Kind::Pen) {}
};
struct GdiBrush : GdiObject {
protected:
    GdiBrush() : GdiObject(Kind::Brush) {}
};
struct GdiRegion : GdiObject {
protected:
    GdiRegion() : GdiObject(Kind::Region) {}
};
struct DeviceContext;

}  // namespace plat

using HGDIOBJ = plat::GdiObject*;
using HBITMAP = plat::GdiBitmap*;
using HFONT = plat::GdiFont*;
using HPEN = plat::GdiPen*;
using HBRUSH = plat::GdiBrush*;
using HRGN = plat::GdiRegion*;
using HDC = plat::DeviceContext*;

// ---------------------------------------------------------------------------
// Bitmaps

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
struct BITMAPINFOHEADER {
    DWORD biSize = sizeof(BITMAPINFOHEADER);
    LONG biWidth = 0;
    LONG biHeight = 0;  // rows are always top-down here, whatever the sign
    WORD biPlanes = 1;
    WORD biBitCount = 32;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;  // the stride
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    void* bmBits = nullptr;  // top-down premultiplied BGRA rows
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// A 32-bit bitmap with its pixels in the caller's reach (*bits, may be null),
// all 0 (transparent black) at first. Only 32 bits per pixel and BI_RGB are
// accepted; sizes must be positive and at most 32767 on each side. Returns
// null on failure.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                         void* section = nullptr, DWORD offset = 0);
// The same, cleared to transparent black; the hdc is not consulted.
HBITMAP CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height);

// ---------------------------------------------------------------------------
// Device contexts

// A memory DC. It starts with a 1x1 stock bitmap selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);

// Selects a bitmap, font, pen or brush and returns the one it replaces (null
// on failure). Regions are selected with SelectClipRgn.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Frees an object. One still selected into a DC is freed when selected out.
// Stock objects are never freed.
BOOL DeleteObject(HGDIOBJ object);
// Copies the description of an object: BITMAP for bitmaps (LOGFONTW for
// fonts). Returns the bytes written, 0 on failure or a too small buffer.
int32_t GetObject(HGDIOBJ object, int32_t size, void* out);
inline int32_t GetObjectW(HGDIOBJ object, int32_t size, void* out) { return GetObject(object, size, out); }

HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;

// ---------------------------------------------------------------------------
// Brushes and fills

HBRUSH CreateSolidBrush(COLORREF color);
int32_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// ---------------------------------------------------------------------------
// Blits

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Copies pixels, alpha included.
BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1,
            DWORD rop);

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    BYTE BlendOp = AC_SRC_OVER;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;
};

// Source-over with premultiplied source pixels (AC_SRC_ALPHA) or with the
// source taken as opaque; both scaled by the constant alpha. The source
// rectangle is stretched to the destination (bilinear, edges not bled); it
// must lie inside the source bitmap and both sizes must be positive.
BOOL AlphaBlend(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1,
                int32_t cx1, int32_t cy1, BLENDFUNCTION blend);

constexpr int32_t BLACKONWHITE = 1;
constexpr int32_t WHITEONBLACK = 2;
constexpr int32_t COLORONCOLOR = 3;
constexpr int32_t HALFTONE = 4;
// HALFTONE stretches with filtering; the other modes pick the nearest pixel.
int32_t SetStretchBltMode(HDC hdc, int32_t mode);
int32_t GetStretchBltMode(HDC hdc);
// Copies (alpha included) with scaling. Sizes must be positive: mirrored
// copies are not supported.
BOOL StretchBlt(HDC dest, int32_t x, int32_t y, int32_t cx, int32_t cy, HDC src, int32_t x1, int32_t y1,
                int32_t cx1, int32_t cy1, DWORD rop);

// One pixel as COLORREF; CLR_INVALID outside the bitmap. Colours are read
// back un-premultiplied.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC hdc, int32_t x, int32_t y);

// ---------------------------------------------------------------------------
// Coordinates and clipping

// The viewport origin is added to every logical coordinate drawn on the DC.
BOOL SetViewportOrgEx(HDC hdc, int32_t x, int32_t y, POINT* old);
BOOL OffsetViewportOrgEx(HDC hdc, int32_t dx, int32_t dy, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* out);

constexpr int32_t ERROR = 0;
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
constexpr int32_t COMPLEXREGION = 3;

// Regions are sets of whole pixels.
HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
inline HRGN CreateRectRgnIndirect(const RECT* r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
// The rounded rectangle of RoundRect: corners are ellipses of w x h.
HRGN CreateRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t w, int32_t h);
constexpr int32_t RGN_AND = 1;
constexpr int32_t RGN_OR = 2;
constexpr int32_t RGN_XOR = 3;
constexpr int32_t RGN_DIFF = 4;
constexpr int32_t RGN_COPY = 5;
// dest = src1 op src2 (src2 unused for RGN_COPY); dest may be one of them.
int32_t CombineRgn(HRGN dest, HRGN src1, HRGN src2, int32_t mode);
int32_t OffsetRgn(HRGN rgn, int32_t dx, int32_t dy);
int32_t GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int32_t x, int32_t y);
// The region's rectangles (disjoint, in bands from the top).
std::vector<RECT> GetRegionRects(HRGN rgn);

// The clip region is kept in device coordinates, like GDI's: the region
// given is copied (null removes the clip) and later viewport moves do not
// move it.
int32_t SelectClipRgn(HDC hdc, HRGN rgn);
// Narrows the clip (logical coordinates).
int32_t IntersectClipRect(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The clip's bounds (or the whole bitmap) in logical coordinates.
int32_t GetClipBox(HDC hdc, RECT* out);

// ---------------------------------------------------------------------------
// Pens, lines and shapes (no antialiasing, like GDI)

constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_DASH = 1;
constexpr int32_t PS_DOT = 2;
constexpr int32_t PS_DASHDOT = 3;
constexpr int32_t PS_DASHDOTDOT = 4;
constexpr int32_t PS_NULL = 5;
HPEN CreatePen(int32_t style, int32_t width, COLORREF color);

constexpr int32_t WHITE_BRUSH = 0;
constexpr int32_t BLACK_BRUSH = 4;
constexpr int32_t NULL_BRUSH = 5;
constexpr int32_t HOLLOW_BRUSH = NULL_BRUSH;
constexpr int32_t WHITE_PEN = 6;
constexpr int32_t BLACK_PEN = 7;
constexpr int32_t NULL_PEN = 8;
constexpr int32_t DEFAULT_GUI_FONT = 17;
// Shared objects that DeleteObject leaves alone.
HGDIOBJ GetStockObject(int32_t which);

BOOL MoveToEx(HDC hdc, int32_t x, int32_t y, POINT* old);
// A line from the current position up to, not including, (x, y).
BOOL LineTo(HDC hdc, int32_t x, int32_t y);
// Outline with the pen (always one pixel wide), inside filled with the
// brush; right and bottom exclusive as in GDI.
BOOL Rectangle(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL RoundRect(HDC hdc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t w, int32_t h);

// ---------------------------------------------------------------------------
// Fonts and text (Pango)

constexpr int32_t LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;

struct LOGFONTW {
    // Negative: the em height in pixels; positive: the cell height (ascent
    // plus descent); 0: a default size.
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_DONTCARE;  // kept as given; drawn clamped to 100..1000
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = DEFAULT_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    wchar_t lfFaceName[LF_FACESIZE] = {};  // NUL-terminated family name
};
using LOGFONT = LOGFONTW;

// Null for a null record. An unknown family falls back to the system's
// default face, as font matching does.
HFONT CreateFontIndirectW(const LOGFONTW* lf);
inline HFONT CreateFontIndirect(const LOGFONTW* lf) { return CreateFontIndirectW(lf); }

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int32_t SetBkMode(HDC hdc, int32_t mode);
int32_t GetBkMode(HDC hdc);

constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Draws text with the selected font in the text colour (and, in OPAQUE
// mode, on the background colour) inside *rect, clipped to it unless
// DT_NOCLIP. CR, LF and CR LF break lines unless DT_SINGLELINE;
// DT_WORDBREAK wraps at words to the rect's width (DT_EDITCONTROL also
// inside words that are too long); DT_VCENTER and DT_BOTTOM apply to single
// lines only; DT_END_ELLIPSIS ends cut lines with "..."; without
// DT_NOPREFIX "&x" underlines x and "&&" shows "&". With DT_CALCRECT
// nothing is drawn and the rect's right and bottom are set to fit the text.
// Text is drawn over the destination with antialiased (grey) coverage, so
// the pixels keep a valid alpha on 32-bit surfaces. count -1: up to the NUL.
// Returns the height of the text, 0 on failure.
int32_t DrawTextW(HDC hdc, const wchar_t* text, int32_t count, RECT* rect, UINT format);
inline int32_t DrawText(HDC hdc, const wchar_t* text, int32_t count, RECT* rect, UINT format) {
    return DrawTextW(hdc, text, count, rect, format);
}
// The size of one line of text in the selected font.
BOOL GetTextExtentPoint32W(HDC hdc, const wchar_t* text, int32_t count, SIZE* out);

// ---------------------------------------------------------------------------
// For the platform layer: the surface behind a DC.

namespace plat {

struct PixelBuffer {
    uint8_t* bits = nullptr;  // top-down premultiplied BGRA
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// A DC that draws onto a surface owned by someone else (a window's backing
// surface). The DC keeps a reference to the surface until DeleteDC.
HDC CreateSurfaceDC(cairo_surface_t* surface);
// The surface of the DC's selected bitmap (or of a surface DC); borrowed.
cairo_surface_t* GetDCSurface(HDC hdc);
// The pixels of the DC's selected bitmap, after pending drawing is flushed.
// False when the DC draws onto a surface without direct pixel access.
bool GetDCPixels(HDC hdc, PixelBuffer* out);
// The pixels of a bitmap; false for null.
bool GetBitmapPixels(HBITMAP bitmap, PixelBuffer* out);
cairo_surface_t* GetBitmapSurface(HBITMAP bitmap);
// Tells the drawing code that pixels were written directly.
void MarkDirty(HDC hdc);

// The parts of a rect in the DC's logical coordinates that drawing reaches
// (inside the surface and the clip region), in device coordinates.
std::vector<RECT> GetVisibleRects(HDC hdc, const RECT& rect);

// How much of each pixel the text covers, as white text on a transparent
// premultiplied BGRA buffer: every byte of a pixel is its coverage (0-255).
// (Cairo draws glyphs into 32-bit pixels quicker than into 8-bit ones.)
struct TextCoverage {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    RECT ink{};  // all coverage lies in it; empty when none
};
// How DrawText with this format would cover a width x height rect at the
// origin in the DC's font. The buffer belongs to the thread and stays valid
// until its next call. False for an empty or too large size.
bool DrawTextCoverage(HDC hdc, const wchar_t* text, int32_t count, int32_t width, int32_t height, UINT format,
                      TextCoverage* out);

// The installed font families, and whether one is installed (the name is
// compared without regard to case).
std::vector<std::wstring> GetFontFamilies();
bool IsFontFamilyAvailable(const std::wstring& family);
// The font of icon titles and dialogs: the desktop's interface font when a
// display is open, else "Sans" at 12 pixels.
LOGFONTW GetIconTitleLogFont();

}  // namespace plat
