// Drawing by ids onto device contexts: images by name (a frame, stretched,
// three-sliced or nine-grid by their insets, optionally grey), lines,
// rectangles, rounded rectangles and fills in colours by id or value, and
// text in a font id and colour. Shapes and images by name are skipped while
// the only-text switch is on, text while the lock-text switch is on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/gdi.h"
#include "plat/types.h"

namespace plat {
class Color;
class Image;
class GraphicsPath;
enum class DashStyle;
enum class LinearGradientMode;
}  // namespace plat

namespace UI {

// The outline of a rectangle with rounded corners (mask bits: 1 top-left,
// 2 top-right, 4 bottom-left, 8 bottom-right), one pixel larger to the left
// and top; a square with radius half its side is a circle.
class CRoundRectPath {
public:
    CRoundRectPath(const RECT& rect, int32_t radius, uint32_t corners);
    ~CRoundRectPath();
    CRoundRectPath(const CRoundRectPath&) = delete;
    CRoundRectPath& operator=(const CRoundRectPath&) = delete;

    const plat::GraphicsPath& GetPath() const { return *m_path; }

private:
    std::unique_ptr<plat::GraphicsPath> m_path;
};

class CPaintHelper {
public:
    CPaintHelper() = delete;

    // One frame of the named resource image: stretched whole, copied when the
    // rect has the frame's size, else three slices or nine pieces by the
    // image's insets (pieces with no room are left out).
    static void DrawImage(HDC hdc, const RECT& rect, const std::wstring& name, int32_t frame = 0, BOOL grey = FALSE,
                          BOOL stretch = FALSE);
    // An image scaled into the rect; with a radius, the rect must have the
    // image's size and the corners outside the rounded outline stay clear.
    static void DrawImage(HDC hdc, const RECT& rect, const plat::Image* image, int32_t radius = 0);

    static void DrawLine(HDC hdc, const plat::Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         plat::DashStyle dash);
    static void DrawLine(HDC hdc, const std::wstring& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         plat::DashStyle dash);
    static void DrawLine(HDC hdc, const plat::Color& color1, const plat::Color& color2, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, plat::DashStyle dash);
    static void DrawLine(HDC hdc, const std::wstring& color1, const std::wstring& color2, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, plat::DashStyle dash);

    static void DrawRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void DrawRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void FillRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void FillRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void FillRect(HDC hdc, const RECT& rect, const plat::Color& color1, const plat::Color& color2,
                         int32_t radius, uint32_t corners, plat::LinearGradientMode mode);
    static void FillRect(HDC hdc, const RECT& rect, const std::wstring& color1, const std::wstring& color2,
                         int32_t radius, uint32_t corners, plat::LinearGradientMode mode);

    // "ID_COLOR_AUTO" picks "ID_COLOR_TEXT" over light areas and
    // "ID_COLOR_WHITE" over dark ones.
    static void DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                          const std::wstring& color, UINT format);
    static void DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                          const plat::Color& color, UINT format);
};

}  // namespace UI
