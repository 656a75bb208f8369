// Copy-data through the real window system: the receiver's window procedure
// runs on its own thread, in whatever loop that thread is in (its message
// loop, a modal loop inside a handler, a send to another thread), and a
// sender waiting for another process serves what is sent to it meanwhile.
#include "aliases.h"
#include "harness.h"

#include "plat/ipc.h"
#include "plat/user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace harness;

struct UserPeer {
    Peer peer{{}, IPC_USER_PEER_PATH};
    HWND main;
    UserPeer() {
        unsigned id = 0;
        std::string line = peer.ReadLine();
        EXPECT_EQ(std::sscanf(line.c_str(), "ready %u", &id), 1) << line;
        main = HWND(id);
    }
    // Asks with `code` until the answer is `want` (the peer gets there on
    // its own thread); false after a generous wait.
    bool AwaitAnswer(DWORD_PTR code, LRESULT want) {
        for (int i = 0; i < 1000; ++i) {
            if (Send(main, code, "").result == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(CopyDataThroughMessageLoops, ResultsAndWindowQuestions) {
    UserPeer p;
    EXPECT_EQ(Send(p.main, 1, "hello").result, 5);
    EXPECT_EQ(Send(p.main, 4, "").result, getpid());
    EXPECT_TRUE(plat::ipc::IsForeignWindow(p.main));
    RECT rc;
    ASSERT_TRUE(plat::ipc::GetForeignWindowRect(p.main, &rc));
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.right, 330);
    EXPECT_EQ(rc.bottom, 260);
}

TEST(CopyDataThroughMessageLoops, KeepsOrderWithMessagesSentByOtherThreads) {
    // A thread of the receiver sends numbered messages to the same window
    // while we send numbered packets: each stream arrives whole and in order.
    UserPeer p;
    constexpr uint32_t n = 100;
    ASSERT_EQ(Send(p.main, 11, U32(n)).result, 1);
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(Send(p.main, 6, U32(i)).result, static_cast<LRESULT>(i));
    EXPECT_EQ(Send(p.main, 12, "").result, static_cast<LRESULT>(n * 1000 + n));
}

TEST(CopyDataThroughMessageLoops, ServedInsideAModalLoopOfTheReceiver) {
    UserPeer p;
    auto modal = std::async(std::launch::async, [&] { return Send(p.main, 20, "").result; });
    ASSERT_TRUE(p.AwaitAnswer(24, 1)) << "never answered from inside the modal loop";
    EXPECT_EQ(Send(p.main, 1, "abc").result, 3);
    EXPECT_EQ(Send(p.main, 21, "").result, 21);
    EXPECT_EQ(modal.get(), 20);
}

TEST(CopyDataThroughMessageLoops, ServedWhileTheReceiverWaitsInAnotherSend) {
    UserPeer p;
    auto blocked = std::async(std::launch::async, [&] { return Send(p.main, 22, "").result; });
    ASSERT_TRUE(p.AwaitAnswer(25, 1)) << "never answered while the receiver was sending";
    EXPECT_EQ(Send(p.main, 1, "abcd").result, 4);
    EXPECT_EQ(Send(p.main, 23, "").result, 23);
    EXPECT_EQ(blocked.get(), 122);
}

std::vector<std::string> g_seen;

LRESULT CALLBACK_Mine(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* d = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_seen.emplace_back(static_cast<const char*>(d->lpData), d->cbData);
        return static_cast<LRESULT>(d->dwData) - 23;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

TEST(CopyDataThroughMessageLoops, SenderServesTheReceiversSendBack) {
    UserPeer p;
    Aliases aliases;
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Mine;
    c.lpszClassName = L"IpcTestMine";
    RegisterClassEx(&c);
    HWND real = CreateWindowEx(0, L"IpcTestMine", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(real);
    HWND mine = aliases.Export(real);
    g_seen.clear();
    // The peer's handler sends to our window before it answers; this thread
    // owns that window and is itself waiting inside the send.
    auto r = Send(p.main, 7, U32(mine.id));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.result, 1077);
    EXPECT_EQ(g_seen, std::vector<std::string>{"nested"});
    DestroyWindow(real);
}

HWND g_peerMain;
LRESULT CALLBACK_Chatty(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* d = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The first one asks the peer something while the outer send waits.
        if (d->dwData == 100) return Send(g_peerMain, 1, "xyz").result;
        return 7;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

TEST(CopyDataThroughMessageLoops, AWaitNestedInAnotherLeavesItServing) {
    // The peer sends to us twice while we wait for it; handling the first,
    // we send to the peer and wait again inside our wait. After that inner
    // wait the outer one must still serve the second message.
    UserPeer p;
    g_peerMain = p.main;
    Aliases aliases;
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Chatty;
    c.lpszClassName = L"IpcTestChatty";
    RegisterClassEx(&c);
    HWND real = CreateWindowEx(0, L"IpcTestChatty", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    HWND mine = aliases.Export(real);
    EXPECT_EQ(Send(p.main, 30, U32(mine.id)).result, 3007);
    DestroyWindow(real);
}

TEST(CopyDataThroughMessageLoops, BroadcastReachesTheTopLevelWindows) {
    UserPeer a;
    UserPeer b;
    EXPECT_GE(plat::ipc::BroadcastRegisteredMessage(L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}", 5, 7), 2);
    // Posted, so it may come after copy-data sent later.
    EXPECT_TRUE(a.AwaitAnswer(9, 1005007));
    EXPECT_TRUE(b.AwaitAnswer(9, 1005007));
}

}  // namespace
