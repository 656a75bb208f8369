// Small value types that attribute texts are parsed into.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <string>

namespace UI {

// Layout sizes besides plain pixels.
constexpr int32_t WrapContent = -1;
constexpr int32_t FillParent = -2;

// Widths of the fixed borders of a nine-grid image, in pixels.
struct CPatch {
    int32_t left = 7;
    int32_t top = 7;
    int32_t right = 7;
    int32_t bottom = 7;

    friend bool operator==(const CPatch&, const CPatch&) = default;
};

// A view's outer margins.
struct LayoutMargin {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend bool operator==(const LayoutMargin&, const LayoutMargin&) = default;
};

// A font description. FixedSize fonts ignore the global font-size change.
struct CharFormat {
    BOOL Bold = FALSE;
    BOOL Italic = FALSE;
    BOOL Underline = FALSE;
    BOOL Strikeout = FALSE;
    BOOL FixedSize = FALSE;
    int32_t Size = 10;
    std::wstring Family;

    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

enum class HorizontalAlignment : int32_t {
    Left = 0,
    Right = 1,
    Center = 2,
};

enum class VerticalAlignment : int32_t {
    Top = 0,
    Bottom = 1,
    Center = 2,
};

enum class ArrowDirection : int32_t {
    Top = 0,
    Bottom = 1,
    Left = 2,
    Right = 3,
};

enum class PopupDirection : int32_t {
    None = 0,
    LeftTop = 1,
    RightTop = 2,
    LeftBottom = 4,
    RightBottom = 8,
};

// Bits of the mask that says which corners of a rectangle are rounded.
struct CornerMask {
    static constexpr uint32_t LeftTop = 1;
    static constexpr uint32_t RightTop = 2;
    static constexpr uint32_t LeftBottom = 4;
    static constexpr uint32_t RightBottom = 8;
    static constexpr uint32_t All = 15;
};

}  // namespace UI
