// Points, sizes and rectangles in device pixels. Each type is its window-model
// twin (POINT, SIZE, RECT) with helpers added, so it can be handed by pointer or
// reference wherever the twin is expected. Header-only; nothing is normalised
// or clamped. Arithmetic is done in 64 bits and wrapped back to 32, so extreme
// values wrap as on the original platform instead of overflowing.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <type_traits>

namespace UI {

namespace detail {
constexpr LONG Wrap32(int64_t v) { return static_cast<LONG>(static_cast<uint32_t>(v)); }
}  // namespace detail

class CSize : public SIZE {
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(LONG cxInit, LONG cyInit) : SIZE{cxInit, cyInit} {}
    constexpr CSize(const SIZE& other) : SIZE(other) {}

    constexpr bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
    // An exact match, so that C++20's reversed candidates do not tie with the above.
    constexpr bool operator==(const CSize& other) const { return cx == other.cx && cy == other.cy; }

    constexpr CSize& operator+=(const SIZE& other) {
        cx = detail::Wrap32(int64_t{cx} + other.cx);
        cy = detail::Wrap32(int64_t{cy} + other.cy);
        return *this;
    }
};

// May alias: CRect hands out its corners as CPoint references that overlay
// its edges, and writes through one must be seen through the other.
class [[gnu::may_alias]] CPoint : public POINT {
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(LONG xInit, LONG yInit) : POINT{xInit, yInit} {}
    constexpr CPoint(const POINT& other) : POINT(other) {}
    // From the lParam of a mouse message: the two 16-bit halves of its low 32
    // bits, sign-extended, so positions left of or above the primary monitor
    // come out negative.
    constexpr explicit CPoint(LPARAM lParam) : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)} {}

    constexpr bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
    constexpr bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }

    constexpr CPoint& operator+=(const SIZE& offset) {
        x = detail::Wrap32(int64_t{x} + offset.cx);
        y = detail::Wrap32(int64_t{y} + offset.cy);
        return *this;
    }
    constexpr CPoint& operator+=(const POINT& offset) {
        x = detail::Wrap32(int64_t{x} + offset.x);
        y = detail::Wrap32(int64_t{y} + offset.y);
        return *this;
    }
};

class CRect : public RECT {
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    constexpr CRect(const POINT& topLeft, const SIZE& size)
        : RECT{topLeft.x, topLeft.y, detail::Wrap32(int64_t{topLeft.x} + size.cx),
               detail::Wrap32(int64_t{topLeft.y} + size.cy)} {}
    constexpr CRect(const RECT& other) : RECT(other) {}

    constexpr CRect& operator=(const RECT& other) {
        left = other.left;
        top = other.top;
        right = other.right;
        bottom = other.bottom;
        return *this;
    }

    constexpr LONG Width() const { return detail::Wrap32(int64_t{right} - left); }
    constexpr LONG Height() const { return detail::Wrap32(int64_t{bottom} - top); }
    constexpr CSize Size() const { return CSize(Width(), Height()); }

    // The corner pairs viewed in place: writing through them moves the corner.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }

    // Each sum halved with truncation toward zero: (-3 + 0) / 2 is -1.
    constexpr CPoint CenterPoint() const {
        return CPoint(static_cast<LONG>((int64_t{left} + right) / 2), static_cast<LONG>((int64_t{top} + bottom) / 2));
    }

    // Negative amounts shrink the rectangle.
    constexpr void InflateRect(LONG l, LONG t, LONG r, LONG b) {
        left = detail::Wrap32(int64_t{left} - l);
        top = detail::Wrap32(int64_t{top} - t);
        right = detail::Wrap32(int64_t{right} + r);
        bottom = detail::Wrap32(int64_t{bottom} + b);
    }

    constexpr void OffsetRect(LONG dx, LONG dy) {
        left = detail::Wrap32(int64_t{left} + dx);
        top = detail::Wrap32(int64_t{top} + dy);
        right = detail::Wrap32(int64_t{right} + dx);
        bottom = detail::Wrap32(int64_t{bottom} + dy);
    }

    // Empty when the width or the height is not positive.
    constexpr BOOL IsRectEmpty() const { return (right <= left || bottom <= top) ? TRUE : FALSE; }

    // Right and bottom edges are exclusive.
    constexpr BOOL PtInRect(const POINT& pt) const {
        return (pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom) ? TRUE : FALSE;
    }

    constexpr bool operator==(const RECT& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    constexpr bool operator!=(const RECT& other) const { return !(*this == other); }
};

static_assert(sizeof(CPoint) == sizeof(POINT) && std::is_standard_layout_v<CPoint>);
static_assert(sizeof(CSize) == sizeof(SIZE) && std::is_standard_layout_v<CSize>);
static_assert(sizeof(CRect) == sizeof(RECT) && std::is_standard_layout_v<CRect>);
static_assert(sizeof(CRect) == 2 * sizeof(CPoint));

}  // namespace UI
