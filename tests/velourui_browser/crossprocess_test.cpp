// Packets and frame buffers between two processes of this user.

#include "peer.h"

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// These hold the id and text of the last title notice the test window received.
std::wstring g_lastTitle;
int32_t g_lastId = 0;

// Decodes a title notice by reading an int and then a string, the order in which they were
// written, and answers 77; a copy-data message with any other code gets 0.
LRESULT TestWndProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds == nullptr || cds->dwData != UI::CEFNOTIFY_TITLE) return 0;
        UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
        g_lastId = in.ReadInt();
        g_lastTitle = in.ReadWString();
        return 77;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

HWND MakeTestWindow() {
    // The window class is registered only once per process; later calls reuse it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX c;
        c.lpfnWndProc = &TestWndProc;
        c.lpszClassName = L"WebTestOwner";
        RegisterClassEx(&c);
        registered = true;
    }
    return CreateWindowEx(0, L"WebTestOwner", L"", WS_POPUP, 0, 0, 10, 10, HWND());
}

TEST(CopyDataAcrossProcesses, CommandReachesThePeerAndItsNoticeComesBackDuringTheSend) {
    HWND owner = MakeTestWindow();
    // The peer starts in window mode and prints "ready " followed by its window id.
    PeerProcess peer("window", "");
    const std::string ready = peer.ReadLine();
    // An rfind at position 0 checks only the prefix.
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    // The window id follows the six characters of "ready ".
    const HWND target(static_cast<uint32_t>(std::strtoul(ready.c_str() + 6, nullptr, 10)));

    // The create packet holds an id, the owner window, the geometry and the address; the peer's
    // title notice joins the address and the geometry with "|".
    UI::CCopyDataPacketOut out;
    out.WriteInt(-559038737);
    out.WriteInt(static_cast<int32_t>(owner.id));
    out.WriteString(std::wstring(L"10,20,100,50"));
    out.WriteString(std::wstring(L"https://example.test/\u00fc\U0001F600"));
    EXPECT_EQ(UI::SendCopyDataPacket(target, UI::CEFCMD_CREATE, out), 1);
    // The notice is checked right after the send returns, so it must already have been delivered
    // to the test window during the send.
    EXPECT_EQ(g_lastId, -559038737);
    EXPECT_EQ(g_lastTitle, L"https://example.test/\u00fc\U0001F600|10,20,100,50");

    // An unknown code is answered 0.
    UI::CCopyDataPacketOut other;
    other.WriteInt(1);
    // A packet with code 1020 gets 0 from the peer.
    EXPECT_EQ(UI::SendCopyDataPacket(target, 1020, other), 0);

    EXPECT_EQ(peer.Finish(), 0);
    // The peer's window is gone with it; a null window is no target either.
    UI::CCopyDataPacketOut late;
    late.WriteInt(1);
    // Once the peer has exited, its window is gone and a send returns 0.
    EXPECT_EQ(UI::SendCopyDataPacket(target, UI::CEFCMD_CREATE, late), 0);
    EXPECT_EQ(UI::SendCopyDataPacket(HWND(), UI::CEFCMD_CREATE, late), 0);
    DestroyWindow(owner);
}

// Ids unique to this test process: shared-memory names are machine-wide.
int32_t TestId(int n) { return static_cast<int32_t>((static_cast<uint32_t>(getpid()) << 8) | 0x80000000u | n); }

// Packs the four bytes of pixel (x, y) into one value, first byte highest.
uint32_t Pixel(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The pixel value the checks expect: x, y and the frame tag in the top three bytes, with 255 last.
uint32_t Expected(int x, int y, int tag) {
    return (uint32_t(x) << 24) | (uint32_t(y) << 16) | (uint32_t(tag) << 8) | 255u;
}

TEST(FrameBuffersAcrossProcesses, TheReaderSeesTheWritersFramesAndItsNewSize) {
    const int32_t id = TestId(1);
    // TestId sets the top bit, so the id is negative and the name below includes its minus sign.
    ASSERT_LT(id, 0);  // the name carries a minus sign
    EXPECT_EQ(CMapFileManager::GetMapFileName(id), "C5FF4566-3927-40a9-A292-A389F4BA9B52" + std::to_string(id));
    // In frame mode the peer writes a 5x4 frame with tag 1 and prints "1".
    PeerProcess peer("frame", std::to_string(id));
    ASSERT_EQ(peer.ReadLine(), "1");

    CMapFileManager* mgr = CMapFileManager::GetInstance();
    std::vector<uint8_t> frame(5 * 4 * 4, 0xee);
    // The rectangle lies outside the frame but has the frame's size, and the whole frame is still
    // copied.
    ASSERT_EQ(mgr->GetBuffer(id, frame.data(), {UI::CRect(7, 7, 12, 11)}, 5, 4), 1);  // position not examined
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(frame, 5, x, y), Expected(x, y, 1)) << x << "," << y;

    // The writer's block is exactly 5x4x4 bytes: a reader that asks for
    // another size is refused and its buffer left alone.
    std::vector<uint8_t> wrong(6 * 4 * 4, 0xee);
    EXPECT_EQ(mgr->GetBuffer(id, wrong.data(), {UI::CRect(0, 0, 6, 4)}, 6, 4), 0);
    EXPECT_EQ(wrong, std::vector<uint8_t>(6 * 4 * 4, 0xee));

    peer.WriteLine("resize");
    // After "resize" the peer writes a 3x2 frame and prints "2"; the checks expect tag 2 in column
    // 0 and tag 3 in the bottom row from column 1 on.
    ASSERT_EQ(peer.ReadLine(), "2");
    std::vector<uint8_t> small(3 * 2 * 4, 0);
    ASSERT_EQ(mgr->GetBuffer(id, small.data(), {UI::CRect(0, 0, 3, 2)}, 3, 2), 1);
    EXPECT_EQ(Pixel(small, 3, 0, 0), Expected(0, 0, 2));
    EXPECT_EQ(Pixel(small, 3, 0, 1), Expected(0, 1, 2));
    EXPECT_EQ(Pixel(small, 3, 1, 1), Expected(1, 1, 3));
    EXPECT_EQ(Pixel(small, 3, 2, 1), Expected(2, 1, 3));
    // The reader must ask for the writer's current size, so 5x4 is now refused.
    EXPECT_EQ(mgr->GetBuffer(id, frame.data(), {UI::CRect(0, 0, 5, 4)}, 5, 4), 0);  // the old size is gone

    // The writer's blocks go with it.
    EXPECT_EQ(peer.Finish(), 0);
    // Once the writer exits, no block with that name can be opened.
    EXPECT_FALSE(plat::ipc::SharedMemory::Open(CMapFileManager::GetMapFileName(id), 3 * 2 * 4).valid());
}

}  // namespace
