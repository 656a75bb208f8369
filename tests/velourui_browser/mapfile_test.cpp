// The frame-buffer copy rules within one process (writer and reader share
// the named block just as two processes do).

#include "plat/ipc.h"
#include "velourui/MapFileManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Rects = std::list<UI::CRect>;

int32_t MapTestId(int n) { return static_cast<int32_t>((static_cast<uint32_t>(getpid()) << 8 & 0x7fffff00u) | n); }

std::vector<uint8_t> Frame(int w, int h, uint8_t tag) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + tag);
    return px;
}

// Which pixels of a w x h frame the reader got from the writer ('#') and
// which it left alone ('.').
std::string Copied(const std::vector<uint8_t>& got, const std::vector<uint8_t>& src, int w, int h) {
    std::string map;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t o = (static_cast<size_t>(y) * w + x) * 4;
            bool same = std::equal(&got[o], &got[o] + 4, &src[o]);
            bool untouched = got[o] == 0x11 && got[o + 1] == 0x11 && got[o + 2] == 0x11 && got[o + 3] == 0x11;
            map += same ? '#' : untouched ? '.' : '?';
        }
        map += '/';
    }
    return map;
}

TEST(FrameBuffers, RectanglesAreCopiedRowByRowAndClippedToTheFrame) {
    struct Case {
        const char* name;
        Rects rects;
        const char* copied;  // 4 x 3 frame
    };
    const Case cases[] = {
        {"whole frame", {UI::CRect(0, 0, 4, 3)}, "####/####/####/"},
        {"frame-sized anywhere", {UI::CRect(100, 100, 104, 103)}, "####/####/####/"},
        {"one inner rect", {UI::CRect(1, 1, 3, 2)}, "..../.##./..../"},
        {"two rects", {UI::CRect(0, 0, 1, 3), UI::CRect(3, 2, 4, 3)}, "#.../#.../#..#/"},
        {"no rects", {}, "..../..../..../"},
        {"reaching outside", {UI::CRect(-5, 2, 2, 9)}, "..../..../##../"},
        {"wholly outside", {UI::CRect(4, 0, 9, 3), UI::CRect(0, -4, 4, 0)}, "..../..../..../"},
        {"inverted", {UI::CRect(3, 2, 1, 1)}, "..../..../..../"},
        {"huge", {UI::CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)}, "####/####/####/"},
    };
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    const int32_t id = MapTestId(1);
    int tag = 0;
    for (const Case& c : cases) {
        // The writer writes the whole frame; the reader takes the rects.
        std::vector<uint8_t> src = Frame(4, 3, static_cast<uint8_t>(++tag));
        ASSERT_EQ(mgr->SetBuffer(id, src.data(), {UI::CRect(0, 0, 4, 3)}, 4, 3), 1);
        std::vector<uint8_t> got(4 * 3 * 4, 0x11);
        ASSERT_EQ(mgr->GetBuffer(id, got.data(), c.rects, 4, 3), 1) << c.name;
        EXPECT_EQ(Copied(got, src, 4, 3), c.copied) << c.name;

        // The same rule on the writer's side.
        std::vector<uint8_t> fill(4 * 3 * 4, 0x11);
        ASSERT_EQ(mgr->SetBuffer(id, fill.data(), {UI::CRect(0, 0, 4, 3)}, 4, 3), 1);
        ASSERT_EQ(mgr->SetBuffer(id, src.data(), c.rects, 4, 3), 1);
        std::vector<uint8_t> all(4 * 3 * 4, 0);
        ASSERT_EQ(mgr->GetBuffer(id, all.data(), {UI::CRect(0, 0, 4, 3)}, 4, 3), 1);
        EXPECT_EQ(Copied(all, src, 4, 3), c.copied) << c.name << " (writer)";
    }
}

TEST(FrameBuffers, OverlappingRectanglesAreCopiedInListOrder) {
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    const int32_t id = MapTestId(2);
    std::vector<uint8_t> base(2 * 1 * 4, 0);
    ASSERT_EQ(mgr->SetBuffer(id, base.data(), {UI::CRect(0, 0, 2, 1)}, 2, 1), 1);
    std::vector<uint8_t> a(2 * 1 * 4, 0xaa);
    // Two rects over the same pixel: both copied, no whole-frame shortcut.
    ASSERT_EQ(mgr->SetBuffer(id, a.data(), {UI::CRect(0, 0, 1, 1), UI::CRect(0, 0, 1, 1)}, 2, 1), 1);
    std::vector<uint8_t> got(2 * 1 * 4, 0x55);
    ASSERT_EQ(mgr->GetBuffer(id, got.data(), {UI::CRect(0, 0, 2, 1)}, 2, 1), 1);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xaa, 0xaa, 0xaa, 0xaa, 0, 0, 0, 0}));
}

TEST(FrameBuffers, ABrowserWithoutFramesReadsAsTransparentBlack) {
    std::vector<uint8_t> got(3 * 3 * 4, 0x11);
    EXPECT_EQ(CMapFileManager::GetInstance()->GetBuffer(MapTestId(3), got.data(), {UI::CRect(1, 1, 2, 2)}, 3, 3), 1);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i / 4 == 4 ? 0 : 0x11) << i;
    // Nothing was left behind by the reader.
    EXPECT_FALSE(plat::ipc::SharedMemory::Open(CMapFileManager::GetMapFileName(MapTestId(3)), 36).valid());
}

TEST(FrameBuffers, EmptyOrOverflowingSizesAreRefused) {
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    uint8_t px[16] = {};
    // Sizes past the cap are refused before the buffer is looked at (px is
    // far smaller than any of them): nothing is created or mapped.
    const int32_t cap = CMapFileManager::kMaxFrameSide;
    const struct {
        int32_t w, h;
    } sizes[] = {{0, 4},         {4, 0},          {-1, 4},          {4, -3},         {cap + 1, 1},
                 {1, cap + 1},   {65536, 65536},  {INT32_MAX, 1},   {1, INT32_MAX},  {INT32_MIN, INT32_MIN}};
    for (auto s : sizes) {
        EXPECT_EQ(mgr->SetBuffer(MapTestId(4), px, {UI::CRect(0, 0, 1, 1)}, s.w, s.h), 0) << s.w << "x" << s.h;
        EXPECT_EQ(mgr->GetBuffer(MapTestId(4), px, {UI::CRect(0, 0, 1, 1)}, s.w, s.h), 0) << s.w << "x" << s.h;
    }
    EXPECT_FALSE(plat::ipc::SharedMemory::Open(CMapFileManager::GetMapFileName(MapTestId(4)), 16).valid());
    // The largest accepted side still works.
    std::vector<uint8_t> row(static_cast<size_t>(cap) * 4, 0x5a);
    EXPECT_EQ(mgr->SetBuffer(MapTestId(4), row.data(), {UI::CRect(0, 0, cap, 1)}, cap, 1), 1);
}

// A closed browser's block goes with it; a later frame makes a new one.
TEST(FrameBuffers, ReleasingABrowserFreesItsBlock) {
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    uint8_t px[16] = {1, 2, 3, 4};
    const std::string name = CMapFileManager::GetMapFileName(MapTestId(5));
    ASSERT_EQ(mgr->SetBuffer(MapTestId(5), px, {UI::CRect(0, 0, 2, 2)}, 2, 2), 1);
    EXPECT_TRUE(plat::ipc::SharedMemory::Open(name, 16).valid());
    mgr->ReleaseBuffer(MapTestId(5));
    EXPECT_FALSE(plat::ipc::SharedMemory::Open(name, 16).valid());
    mgr->ReleaseBuffer(MapTestId(5));  // twice is harmless
    ASSERT_EQ(mgr->SetBuffer(MapTestId(5), px, {UI::CRect(0, 0, 2, 2)}, 2, 2), 1);
    std::vector<uint8_t> got(16);
    EXPECT_EQ(mgr->GetBuffer(MapTestId(5), got.data(), {UI::CRect(0, 0, 2, 2)}, 2, 2), 1);
    EXPECT_EQ(got[0], 1);
    mgr->ReleaseBuffer(MapTestId(5));
}

// The reader keeps the block mapped between frames, yet always reads the
// block the name stands for now: one made anew (a browser released and made
// again, a new size), not the one it mapped before; no block reads as zeros.
TEST(FrameBuffers, TheReaderFollowsTheBlockTheNameStandsFor) {
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    const int32_t id = MapTestId(6);
    const Rects whole2{UI::CRect(0, 0, 2, 2)};
    auto read = [&](int w, int h) {
        std::vector<uint8_t> got(static_cast<size_t>(w) * h * 4, 0x11);
        EXPECT_EQ(mgr->GetBuffer(id, got.data(), {UI::CRect(0, 0, w, h)}, w, h), 1);
        return got;
    };
    const std::vector<uint8_t> a = Frame(2, 2, 1), b = Frame(2, 2, 2), c = Frame(2, 2, 3), d = Frame(3, 2, 4);
    ASSERT_EQ(mgr->SetBuffer(id, a.data(), whole2, 2, 2), 1);
    EXPECT_EQ(read(2, 2), a);
    ASSERT_EQ(mgr->SetBuffer(id, b.data(), whole2, 2, 2), 1);  // the same block written again
    EXPECT_EQ(read(2, 2), b);
    mgr->ReleaseBuffer(id);
    ASSERT_EQ(mgr->SetBuffer(id, c.data(), whole2, 2, 2), 1);  // a new block of the same size
    EXPECT_EQ(read(2, 2), c);
    ASSERT_EQ(mgr->SetBuffer(id, d.data(), {UI::CRect(0, 0, 3, 2)}, 3, 2), 1);  // a new size
    EXPECT_EQ(read(3, 2), d);
    std::vector<uint8_t> wrongSize(16, 0x11);
    EXPECT_EQ(mgr->GetBuffer(id, wrongSize.data(), whole2, 2, 2), 0);
    EXPECT_EQ(wrongSize, std::vector<uint8_t>(16, 0x11));
    mgr->ReleaseBuffer(id);
    EXPECT_EQ(read(3, 2), std::vector<uint8_t>(24, 0));
    mgr->ForgetBuffer(id);
}

}  // namespace
