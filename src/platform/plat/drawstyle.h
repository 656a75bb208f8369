// Style values of the drawing interface that layouts name in text: text
// alignment within a layout box and line dash patterns.
#pragma once

#include <cstdint>

namespace plat {

enum class StringAlignment : int32_t {
    Near = 0,
    Center = 1,
    Far = 2,
};

enum class DashStyle : int32_t {
    Solid = 0,
    Dash = 1,
    Dot = 2,
    DashDot = 3,
    DashDotDot = 4,
};

}  // namespace plat
