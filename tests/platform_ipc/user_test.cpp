// Copy-data through the real window system: the receiver's window procedure
// runs on its own thread, in whatever loop that thread is in (its message
// loop, a modal loop inside a handler, a send to another thread), and a
// sender waiting for another process serves what is sent to it meanwhile.
#include "harness.h"

#include "plat/ipc.h"
#include "plat/user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

// A window thread that stops serving while a request is on its way to one
// of its windows serves it meanwhile: the stop neither waits for ever nor
// leaves the sender without its result.
TEST(CopyDataThroughMessageLoops, StopServingOnAWindowThreadServesTheRequestOnItsWay) {
    UserPeer p;
    ASSERT_EQ(Send(p.main, 40, "").result, 40);
    EXPECT_EQ(Send(p.main, 1, "hello").result, 5);
    EXPECT_EQ(p.peer.ReadLine(), "stopped");
    // The peer serves no more.
    EXPECT_FALSE(Send(p.main, 1, "again").ok);
    EXPECT_EQ(p.peer.Finish(), 0);
}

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

TEST(CopyDataThroughMessageLoops, TheWindowSystemAnswersForAnotherProcesssWindows) {
    UserPeer p;
    EXPECT_TRUE(IsWindow(p.main));
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(p.main, &rc));
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.bottom, 260);
    SetLastError(0);
    EXPECT_FALSE(GetWindowRect(p.main, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    static const char text[] = "hello";
    COPYDATASTRUCT cds;
    cds.dwData = 1;
    cds.cbData = sizeof text - 1;
    cds.lpData = const_cast<char*>(text);
    EXPECT_EQ(SendMessage(p.main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 5);
    LRESULT r = 0;
    ASSERT_TRUE(SendMessageTimeout(p.main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 1000, &r));
    EXPECT_EQ(r, 5);

    // Nothing else can cross: the other process could not read our pointers.
    struct Refused {
        UINT msg;
        LPARAM lParam;
    } refused[] = {{WM_COPYDATA, 0}, {WM_SETTEXT, reinterpret_cast<LPARAM>(L"x")}, {WM_USER + 5, 0}};
    for (const Refused& c : refused) {
        SetLastError(0);
        r = 99;
        EXPECT_FALSE(SendMessageTimeout(p.main, c.msg, 0, c.lParam, 1000, &r)) << c.msg;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.msg;
        EXPECT_EQ(r, 99) << c.msg;
        EXPECT_EQ(SendMessage(p.main, c.msg, 0, c.lParam), 0) << c.msg;
    }

    // A handle of the peer's slot that names no window, and one of a slot
    // nobody holds.
    using plat::ipc::kSerialBits;
    using plat::ipc::kSerialMask;
    const uint32_t peerSlot = plat::ipc::SlotOf(p.main);
    const HWND gone((peerSlot << kSerialBits) | ((p.main.id + 0x100000u) & kSerialMask) | plat::ipc::kFirstSerial);
    uint32_t free = plat::ipc::kMaxSlot;
    while (free == peerSlot || free == plat::ipc::ProcessSlot()) --free;
    const HWND nobody((free << kSerialBits) | 0x12345u);
    for (HWND h : {gone, nobody}) {
        ASSERT_TRUE(plat::ipc::IsForeignHandle(h));
        EXPECT_FALSE(IsWindow(h));
        SetLastError(0);
        EXPECT_FALSE(GetWindowRect(h, &rc));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(GetWindowRect(h, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(SendMessageTimeout(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 1000, &r));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    }
}

LRESULT CALLBACK_Plain(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) return 42;
    return DefWindowProc(h, msg, wParam, lParam);
}

TEST(CopyDataThroughMessageLoops, OurWindowsCarryOurSlot) {
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Plain;
    c.lpszClassName = L"IpcTestPlain";
    RegisterClassEx(&c);
    HWND a = CreateWindowEx(0, L"IpcTestPlain", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    HWND b = CreateWindowEx(0, L"IpcTestPlain", L"", WS_CHILD, 0, 0, 10, 10, a);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_NE(plat::ipc::ProcessSlot(), 0u);
    for (HWND h : {a, b}) {
        EXPECT_EQ(plat::ipc::SlotOf(h), plat::ipc::ProcessSlot());
        EXPECT_FALSE(plat::ipc::IsForeignHandle(h));
    }
    DestroyWindow(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

TEST(CopyDataThroughMessageLoops, WithoutARuntimeFolderWindowsStayLocal) {
    // In a process of its own: the runtime folder is found once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A folder anybody may write to, without the sticky bit: unsafe.
            const std::string open = g_tempDir + "/open";
            mkdir(open.c_str(), 0777);
            chmod(open.c_str(), 0777);
            setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
            setenv("TMPDIR", open.c_str(), 1);
            WNDCLASSEX c;
            c.lpfnWndProc = &CALLBACK_Plain;
            c.lpszClassName = L"IpcTestPlain";
            RegisterClassEx(&c);
            HWND h = CreateWindowEx(0, L"IpcTestPlain", L"", WS_POPUP, 0, 0, 10, 10, HWND());
            COPYDATASTRUCT cds;
            bool ok = h && plat::ipc::ProcessSlot() == 0 && plat::ipc::SlotOf(h) == 0 && IsWindow(h) &&
                      !plat::ipc::IsForeignHandle(h) &&
                      SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) == 42 &&
                      std::filesystem::is_empty(open);
            DestroyWindow(h);
            std::error_code ec;
            std::filesystem::remove_all(g_tempDir, ec);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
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

// Posted packets do not wait for the receiver: they arrive in the order they
// were posted, and what waits for a receiver that takes nothing is bounded.
TEST(CopyDataThroughMessageLoops, PostedPacketsKeepTheirOrderAndWaitBounded) {
    UserPeer p;
    auto post = [&](DWORD_PTR code, const std::string& bytes) {
        COPYDATASTRUCT d;
        d.dwData = code;
        d.cbData = static_cast<DWORD>(bytes.size());
        d.lpData = const_cast<char*>(bytes.data());
        return plat::ipc::PostCopyData(p.main, 0, d);
    };
    constexpr uint32_t n = 200;
    for (uint32_t i = 1; i <= n; ++i) ASSERT_TRUE(post(6, U32(i)));
    // All of them in, in order (the peer's check answers -1 otherwise).
    LRESULT seen = 0;
    for (int i = 0; i < 2000 && seen != static_cast<LRESULT>(n * 1000); ++i) {
        ASSERT_EQ(Send(p.main, 11, U32(0)).result, 1);
        seen = Send(p.main, 12, "").result;
        ASSERT_NE(seen, -1) << "out of order";
        if (seen != static_cast<LRESULT>(n * 1000)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, static_cast<LRESULT>(n * 1000));

    // Not to a window of this process, nor a packet over the limit.
    COPYDATASTRUCT empty;
    EXPECT_FALSE(plat::ipc::PostCopyData(HWND(), 0, empty));
    const std::string largest(plat::ipc::kMaxCopyDataBytes, 'x');
    EXPECT_FALSE(post(1, largest + "x"));

    // A stopped receiver: two of the largest packets wait, a third is refused;
    // once it runs again they are delivered and posting works again.
    ASSERT_EQ(kill(p.peer.pid(), SIGSTOP), 0);
    EXPECT_TRUE(post(1, largest));
    EXPECT_TRUE(post(1, largest));
    EXPECT_FALSE(post(1, largest));
    ASSERT_EQ(kill(p.peer.pid(), SIGCONT), 0);
    bool again = false;
    for (int i = 0; i < 3000 && !again; ++i) {
        again = post(1, largest);
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(again);
    EXPECT_EQ(Send(p.main, 1, "hello").result, 5);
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
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Mine;
    c.lpszClassName = L"IpcTestMine";
    RegisterClassEx(&c);
    HWND real = CreateWindowEx(0, L"IpcTestMine", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(real);
    g_seen.clear();
    // The peer's handler sends to our window before it answers; this thread
    // owns that window and is itself waiting inside the send.
    auto r = Send(p.main, 7, U32(real.id));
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
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Chatty;
    c.lpszClassName = L"IpcTestChatty";
    RegisterClassEx(&c);
    HWND real = CreateWindowEx(0, L"IpcTestChatty", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    EXPECT_EQ(Send(p.main, 30, U32(real.id)).result, 3007);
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
