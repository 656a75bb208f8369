// Dirty rectangles found by comparing each frame with the one before.

#include "FrameDiff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Frame {
    int32_t w, h;
    std::vector<uint8_t> px;
    Frame(int32_t w_, int32_t h_, uint8_t fill = 0) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, fill) {}
    void Set(int32_t x, int32_t y, uint8_t channel, uint8_t v) { px[(static_cast<size_t>(y) * w + x) * 4 + channel] = v; }
};

std::string Str(const UI::CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(FrameDiff, FirstFrameAndNewSizesAreWhole) {
    CFrameDiff diff;
    Frame a(8, 6);
    EXPECT_EQ(Str(diff.Update(a.px.data(), a.w, a.h)), "0,0,8,6");
    EXPECT_TRUE(diff.Update(a.px.data(), a.w, a.h).IsRectEmpty());
    Frame b(6, 8);  // same byte count, another shape
    EXPECT_EQ(Str(diff.Update(b.px.data(), b.w, b.h)), "0,0,6,8");
    diff.Reset();
    EXPECT_EQ(Str(diff.Update(b.px.data(), b.w, b.h)), "0,0,6,8");
    EXPECT_TRUE(diff.Update(nullptr, 6, 8).IsRectEmpty());
    EXPECT_TRUE(diff.Update(b.px.data(), 0, 8).IsRectEmpty());
}

TEST(FrameDiff, ChangedPixelsGiveTheirBoundingBox) {
    const struct {
        const char* name;
        std::vector<std::array<int, 3>> changes;  // x, y, channel
        const char* rect;
    } cases[] = {
        {"one pixel", {{3, 2, 0}}, "3,2,4,3"},
        {"alpha only", {{0, 0, 3}}, "0,0,1,1"},
        {"corners", {{0, 0, 1}, {7, 5, 2}}, "0,0,8,6"},
        {"a caret stripe", {{4, 1, 0}, {4, 2, 0}, {4, 3, 0}}, "4,1,5,4"},
        {"two rows apart", {{6, 0, 0}, {1, 4, 0}}, "1,0,7,5"},
        {"last column", {{7, 3, 2}}, "7,3,8,4"},
    };
    for (const auto& c : cases) {
        CFrameDiff diff;
        Frame f(8, 6, 0x40);
        diff.Update(f.px.data(), f.w, f.h);
        for (const auto& ch : c.changes) f.Set(ch[0], ch[1], static_cast<uint8_t>(ch[2]), 0x99);
        EXPECT_EQ(Str(diff.Update(f.px.data(), f.w, f.h)), c.rect) << c.name;
        // The kept frame is the new one: unchanged again, nothing to send.
        EXPECT_TRUE(diff.Update(f.px.data(), f.w, f.h).IsRectEmpty()) << c.name;
    }
}

// A blinking caret: the same small rectangle each time, whichever way it
// blinks, and changes made between frames are measured against the last
// frame, not the first.
TEST(FrameDiff, EachFrameIsComparedWithTheOneBefore) {
    CFrameDiff diff;
    Frame f(16, 10, 0xff);
    diff.Update(f.px.data(), f.w, f.h);
    for (int blink = 0; blink < 4; ++blink) {
        for (int y = 2; y < 7; ++y) f.Set(9, y, 0, blink % 2 == 0 ? 0 : 0xff);
        EXPECT_EQ(Str(diff.Update(f.px.data(), f.w, f.h)), "9,2,10,7") << blink;
    }
    f.Set(1, 1, 1, 0);
    EXPECT_EQ(Str(diff.Update(f.px.data(), f.w, f.h)), "1,1,2,2");
}

}  // namespace
