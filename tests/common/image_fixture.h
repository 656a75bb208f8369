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

// A GIF of several 1 x 1 frames at the top-left of a width x height screen,
// alternately black and white. delays[i] (in hundredths of a second) goes
// into frame i's control block; frames past the end of delays have none.
inline std::string Gif(size_t frames, const std::vector<uint16_t>& delays, uint16_t width = 1, uint16_t height = 1) {
    std::string out = "GIF89a";
    out += {char(width & 0xff), char(width >> 8), char(height & 0xff), char(height >> 8)};
    out += std::string("\x80\x00\x00", 3);                                   // two global colours
    out += std::string("\x00\x00\x00\xff\xff\xff", 6);                   // black, white
    out += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
    for (size_t i = 0; i < frames; ++i) {
        if (i < delays.size()) {
            out += std::string("\x21\xf9\x04\x00", 4);
            out.push_back(char(delays[i] & 0xff));
            out.push_back(char(delays[i] >> 8));
            out += std::string("\x00\x00", 2);
        }
        out += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // LZW: clear, index (0 or 1), end.
        out += i % 2 == 0 ? std::string("\x02\x02\x44\x01\x00", 5) : std::string("\x02\x02\x4c\x01\x00", 5);
    }
    out.push_back(';');
    return out;
}

// A picture of vertical bands: columns [edges[i-1], edges[i]) in colours[i].
inline plat::Image* Bands(int32_t width, int32_t height, const std::vector<int32_t>& edges,
                          const std::vector<plat::Color>& colours) {
    auto* image = new plat::Image(width, height);
    plat::Graphics g(image);
    int32_t left = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        g.FillRectangle(plat::SolidBrush(colours[i]), plat::Rect{left, 0, edges[i] - left, height});
        left = edges[i];
    }
    return image;
}

}  // namespace velour_test
