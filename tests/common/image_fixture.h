// Small pictures for tests of resources and drawing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plat/image.h"

namespace velour_test {

// A PNG file of one colour.
inline std::string Png(int32_t width, int32_t height, plat::Color color) {
    plat::Image image(width, height);
    plat::Graphics(&image).Clear(color);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(image.SaveToMemory(plat::ImageFormat::Png, &bytes), plat::Status::Ok);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace velour_test
