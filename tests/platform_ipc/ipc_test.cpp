// Two real processes talking: copy-data with results, nested sends and
// ordering, windows and processes that went away, shared memory, the
// single-instance lock and the broadcast. Each test process gets its own
// runtime folder, so the tests run in parallel.
#include "harness.h"
#include "mini_loop.h"

#include "plat/ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace harness;
namespace fs = std::filesystem;

// A peer serving two windows.
struct Server {
    Peer peer{{"serve"}};
    HWND main;
    HWND second;
    Server() {
        unsigned a = 0;
        unsigned b = 0;
        std::string line = peer.ReadLine();
        EXPECT_EQ(std::sscanf(line.c_str(), "ready %u %u", &a, &b), 2) << line;
        main = HWND(a);
        second = HWND(b);
    }
};

// ---- copy-data between processes -------------------------------------------

TEST(CopyDataAcrossProcesses, ReceiverResultComesBack) {
    Server s;
    ASSERT_TRUE(s.main);
    EXPECT_TRUE(plat::ipc::IsForeignHandle(s.main));
    EXPECT_NE(plat::ipc::SlotOf(s.main), 0u);
    struct Case {
        DWORD_PTR code;
        std::string bytes;
        WPARAM wParam;
        LRESULT expected;
    } cases[] = {
        {1, "hello", 0, 5},                            // byte count seen by the receiver
        {1, "", 0, 0},                                 // empty block
        {2, std::string("\x01\x02\x03\xfa", 4), 0, 256},  // bytes arrive unchanged
        {2, std::string("a\0b", 3), 0, 'a' + 'b'},     // embedded zero bytes too
        {3, "x", 0, -1234567890123},                   // a negative 64-bit result
        {5, "", 0xABCDEF01, 0xABCDEF01},               // wParam travels
        {4, "", 0, getpid()},                          // the receiver learns who speaks
    };
    for (const auto& c : cases) {
        auto r = Send(s.main, c.code, c.bytes, c.wParam);
        EXPECT_TRUE(r.ok) << c.code;
        EXPECT_EQ(r.result, c.expected) << "code " << c.code;
    }
    // The second window answers on its own.
    EXPECT_EQ(Send(s.second, 1, "abc").result, 2);
}

TEST(CopyDataAcrossProcesses, LargestPacketPassesOneMoreByteIsRefused) {
    Server s;
    std::string big(plat::ipc::kMaxCopyDataBytes, '\x01');
    auto r = Send(s.main, 2, big);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.result, static_cast<LRESULT>(plat::ipc::kMaxCopyDataBytes));
    big.push_back('\x01');
    r = Send(s.main, 1, big);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, 0);
    // The receiver is unharmed.
    EXPECT_EQ(Send(s.main, 1, "ok").result, 2);
}

TEST(CopyDataAcrossProcesses, PacketsArriveInTheOrderSent) {
    Server s;
    for (uint32_t i = 1; i <= 200; ++i) {
        auto r = Send(s.main, 6, U32(i));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.result, static_cast<LRESULT>(i)) << "packet " << i << " out of order";
    }
}

TEST(CopyDataAcrossProcesses, ConcurrentSendersEachGetTheirOwnResult) {
    Server s;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                std::string bytes(static_cast<size_t>(t * 40 + i), '\x03');
                auto r = Send(s.main, 2, bytes);
                if (!r.ok || r.result != static_cast<LRESULT>(bytes.size()) * 3) ++wrong;
            }
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(CopyDataAcrossProcesses, ReceiverMaySendBackWhileTheSenderWaits) {
    // The peer's handler sends to our window before it answers: we must serve
    // that message inside our own wait, or both processes would hang.
    Server s;
    MiniLoop loop;
    loop.Install();
    std::vector<std::string> seen;
    HWND mine = loop.AddWindow(RECT{}, [&](HWND, WPARAM wParam, const COPYDATASTRUCT& d) -> LRESULT {
        seen.emplace_back(static_cast<const char*>(d.lpData), d.cbData);
        EXPECT_EQ(HWND(static_cast<uint32_t>(wParam)), s.main);
        EXPECT_EQ(plat::ipc::GetCopyDataSender(&d), s.peer.pid());
        return static_cast<LRESULT>(d.dwData) - 23;
    });
    auto r = Send(s.main, 7, U32(mine.id), mine.id);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.result, 1077);
    EXPECT_EQ(seen, std::vector<std::string>{"nested"});
}

TEST(CopyDataAcrossProcesses, GoneWindowsAndProcessesFailCleanly) {
    Server s;
    EXPECT_TRUE(plat::ipc::IsForeignWindow(s.second));
    EXPECT_EQ(Send(s.main, 8, "").result, 1);  // the peer destroys its second window
    auto r = Send(s.second, 1, "abc");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(plat::ipc::IsForeignWindow(s.second));
    EXPECT_TRUE(plat::ipc::IsForeignWindow(s.main));

    s.peer.Kill();
    r = Send(s.main, 1, "abc");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(plat::ipc::IsForeignWindow(s.main));
    RECT rc;
    EXPECT_FALSE(plat::ipc::GetForeignWindowRect(s.main, &rc));

    // Handles that name nobody.
    for (HWND h : {HWND(), HWND(5), HWND(0xFFFFu), HWND(0xFFFFFFFFu), HWND((1u << plat::ipc::kSerialBits) | 7),
                   HWND((plat::ipc::kMaxSlot << plat::ipc::kSerialBits) | 0x10007)}) {
        EXPECT_FALSE(Send(h, 1, "x").ok) << h.id;
        EXPECT_FALSE(plat::ipc::IsForeignWindow(h)) << h.id;
    }
    // The special handles are nobody's.
    for (uint32_t id : {0u, 1u, 0xFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) EXPECT_FALSE(plat::ipc::IsForeignHandle(HWND(id))) << id;
}

TEST(ForeignWindows, RectangleOfAnotherProcessWindow) {
    Server s;
    RECT rc;
    ASSERT_TRUE(plat::ipc::GetForeignWindowRect(s.main, &rc));
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.right, 330);
    EXPECT_EQ(rc.bottom, 260);
    EXPECT_FALSE(plat::ipc::GetForeignWindowRect(s.main, nullptr));
}

// ---- handles and slots -----------------------------------------------------

TEST(WindowHandles, UniqueAcrossProcessesAndStaleSlotsAreTakenOver) {
    std::set<uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        HWND h = plat::ipc::AllocateWindowHandle();
        ASSERT_TRUE(h);
        EXPECT_EQ(plat::ipc::SlotOf(h), plat::ipc::ProcessSlot());
        EXPECT_FALSE(plat::ipc::IsForeignHandle(h));
        // Clear of the special handles at both ends of the range.
        EXPECT_GE(h.id & plat::ipc::kSerialMask, 0x10000u);
        EXPECT_LT(h.id, 0xFFFF0000u);
        ids.insert(h.id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    ASSERT_NE(plat::ipc::ProcessSlot(), 0u);

    auto a = std::make_unique<Server>();
    Server b;
    const uint32_t slotA = plat::ipc::SlotOf(a->main);
    EXPECT_NE(slotA, plat::ipc::SlotOf(b.main));
    EXPECT_NE(slotA, plat::ipc::ProcessSlot());
    const HWND oldMain = a->main;

    // Killed: its socket file stays behind, unanswered.
    a->peer.Kill();
    const std::string sock = plat::ipc::RuntimeDir() + "/w" + std::to_string(slotA) + ".sock";
    EXPECT_TRUE(fs::exists(sock));
    EXPECT_FALSE(Send(oldMain, 1, "x").ok);

    // The next process takes the slot over and is reachable in it.
    Server c;
    EXPECT_EQ(plat::ipc::SlotOf(c.main), slotA);
    EXPECT_EQ(Send(c.main, 1, "abcd").result, 4);
    // The dead process's handle does not name the new one's window.
    EXPECT_FALSE(Send(oldMain, 1, "x").ok);
    EXPECT_EQ(Send(b.main, 1, "ab").result, 2);

    // One that ends normally takes its socket and lock file with it.
    const uint32_t slotB = plat::ipc::SlotOf(b.main);
    EXPECT_TRUE(fs::exists(plat::ipc::RuntimeDir() + "/w" + std::to_string(slotB) + ".sock"));
    EXPECT_EQ(b.peer.Finish(), 0);
    EXPECT_FALSE(fs::exists(plat::ipc::RuntimeDir() + "/w" + std::to_string(slotB) + ".sock"));
    EXPECT_FALSE(fs::exists(plat::ipc::RuntimeDir() + "/w" + std::to_string(slotB) + ".lock"));
}

// ---- the receiving side: credentials and bad packets -----------------------

TEST(Transport, OnlyTheSameUserIsAccepted) {
    const uid_t me = 1000;
    struct Case {
        pid_t pid;
        uid_t uid;
        bool accepted;
    } cases[] = {
        {4242, 1000, true},
        {4242, 1001, false},  // another user
        {4242, 0, false},     // root is another user too
        {0, 1000, false},     // no process (another pid namespace)
        {-1, 1000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ipc::AcceptPeer(c.pid, c.uid, me), c.accepted) << c.pid << " " << c.uid;
}

TEST(Transport, LocalBlocksNameThisProcessAsSender) {
    COPYDATASTRUCT cds;
    EXPECT_EQ(plat::ipc::GetCopyDataSender(&cds), getpid());
}

// Speaks the wire format directly to this process's own socket.
class RawClient {
public:
    RawClient() {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = plat::ipc::RuntimeDir() + "/w" + std::to_string(plat::ipc::ProcessSlot()) + ".sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    }
    ~RawClient() { close(fd_); }
    static std::string Header(uint32_t magic, uint32_t kind, uint32_t target, uint32_t length, uint64_t a = 0,
                              uint64_t b = 0) {
        return U32(magic) + U32(kind) + U32(target) + U32(length) + U32(a >> 32) + U32(a) + U32(b >> 32) + U32(b);
    }
    void Write(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void EndWrite() { shutdown(fd_, SHUT_WR); }
    // The whole reply, up to the peer's close.
    std::string ReadToEnd() {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_ = -1;
};

constexpr uint32_t kMagic = 0x564C4950;

uint32_t StatusOf(const std::string& reply) {
    if (reply.size() < 8) return UINT32_MAX;
    const auto* p = reinterpret_cast<const uint8_t*>(reply.data()) + 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(Transport, TruncatedOversizedAndMalformedPacketsAreRefused) {
    std::atomic<int> delivered{0};
    HWND window;
    LoopThread thread;
    MiniLoop& loop = thread.loop();
    window = loop.AddWindow(RECT{}, [&](HWND, WPARAM, const COPYDATASTRUCT& d) -> LRESULT {
        ++delivered;
        return static_cast<LRESULT>(d.cbData) + 40;
    });
    ASSERT_NE(plat::ipc::SlotOf(window), 0u);

    // A well-formed packet, for reference: delivered, status 0.
    {
        RawClient c;
        c.Write(RawClient::Header(kMagic, 1, window.id, 2, 0, 9) + "ok");
        std::string reply = c.ReadToEnd();
        EXPECT_EQ(reply.size(), 20u);
        EXPECT_EQ(StatusOf(reply), 0u);
        EXPECT_EQ(static_cast<uint8_t>(reply[15]), 42);
    }
    EXPECT_EQ(delivered, 1);

    struct Case {
        const char* what;
        std::string bytes;
        bool replied;  // refused with a reply, or dropped
    } cases[] = {
        {"oversized", RawClient::Header(kMagic, 1, window.id, (1u << 24) + 1), true},
        {"unknown kind", RawClient::Header(kMagic, 99, window.id, 0), true},
        {"payload on a question", RawClient::Header(kMagic, 2, window.id, 4) + "abcd", true},
        {"truncated payload", RawClient::Header(kMagic, 1, window.id, 100) + "short", false},
        {"truncated header", RawClient::Header(kMagic, 1, window.id, 0).substr(0, 10), false},
        {"bad magic", RawClient::Header(0x12345678, 1, window.id, 0), false},
    };
    for (const auto& c : cases) {
        RawClient client;
        client.Write(c.bytes);
        client.EndWrite();
        std::string reply = client.ReadToEnd();
        if (c.replied) {
            EXPECT_EQ(StatusOf(reply), 2u) << c.what;
        } else {
            EXPECT_TRUE(reply.empty()) << c.what;
        }
    }
    EXPECT_EQ(delivered, 1) << "a bad packet reached the window";

    // A packet for a window that is not ours is not delivered either.
    {
        RawClient c;
        c.Write(RawClient::Header(kMagic, 1, window.id ^ 1, 0));
        EXPECT_EQ(StatusOf(c.ReadToEnd()), 1u);
    }
    EXPECT_EQ(delivered, 1);

}

size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(Transport, SilentPeersTakeNoThreadEachAndARealPeerIsStillServed) {
    LoopThread thread;
    MiniLoop& loop = thread.loop();
    HWND window = loop.AddWindow(RECT{}, [&](HWND, WPARAM, const COPYDATASTRUCT& d) -> LRESULT {
        return static_cast<LRESULT>(d.cbData) + 40;
    });
    ASSERT_NE(plat::ipc::SlotOf(window), 0u);

    // Both ends of every connection live in this process.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    const size_t silentCount = std::min<size_t>(1500, static_cast<size_t>(files.rlim_cur) - 400);
    ASSERT_GE(silentCount, 500u);

    const size_t before = ThreadCount();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (size_t i = 0; i < silentCount; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        // Half of them send half a header and stop.
        if (i % 2 == 1) silent.back()->Write(RawClient::Header(kMagic, 1, window.id, 2).substr(0, 12));
    }
    // A peer that connects after all of them is answered at once.
    for (int round = 0; round < 3; ++round) {
        RawClient c;
        c.Write(RawClient::Header(kMagic, 1, window.id, 2, 0, 9) + "ok");
        std::string reply = c.ReadToEnd();
        ASSERT_EQ(reply.size(), 20u) << round;
        EXPECT_EQ(StatusOf(reply), 0u);
        EXPECT_EQ(static_cast<uint8_t>(reply[15]), 42);
    }
    // The listener has taken every silent connection by now (they came
    // first) without a thread for each.
    EXPECT_LT(ThreadCount(), before + 40) << silentCount << " silent peers";

    silent.clear();
}

// The end of serving: a process posting to another that never answers
// stops its transport at once, and no thread of the transport's is left.
TEST(Transport, StopServingEndsAFeederWaitingForAProcessThatNeverAnswers) {
    // The other process: a socket at the last slot's place that takes the
    // packet and never answers.
    const std::string path = plat::ipc::RuntimeDir() + "/w" + std::to_string(plat::ipc::kMaxSlot) + ".sock";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0);

    const HWND target((plat::ipc::kMaxSlot << plat::ipc::kSerialBits) | plat::ipc::kFirstSerial);
    Peer peer({"post-stop", std::to_string(target.id)});
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    // The whole packet is here: the peer's feeding thread waits for the reply.
    std::string packet;
    char buffer[64];
    while (packet.size() < 32 + 4) {  // header and payload
        pollfd c{conn, POLLIN, 0};
        ASSERT_EQ(poll(&c, 1, 20000), 1);
        ssize_t n = read(conn, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        packet.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_TRUE(peer.Say('x'));
    long long ms = -1;
    size_t before = 0, after = 0;
    const std::string line = peer.ReadLine();
    ASSERT_EQ(std::sscanf(line.c_str(), "stopped %lld %zu %zu", &ms, &before, &after), 3) << line;
    EXPECT_LT(ms, 1000) << "the stop waited for the reply";
    EXPECT_EQ(after, before) << "threads of the transport are left";
    EXPECT_EQ(peer.Finish(), 0);
    // Its end of the request is closed.
    pollfd c{conn, POLLIN, 0};
    ASSERT_EQ(poll(&c, 1, 20000), 1);
    EXPECT_EQ(read(conn, buffer, sizeof buffer), 0);
    close(conn);
    close(listener);
    unlink(path.c_str());
}

// The process's resident memory now, and the most since the last
// ResetPeakResident().
size_t ResidentBytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, length) == 0) kib = std::strtoul(line + length, nullptr, 10);
    std::fclose(f);
    return kib << 10;
}
bool ResetPeakResident() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Sends the header of a largest packet and all of its payload but the last
// byte, then stops: what the receiver holds of it stays held until its time
// runs out. True when every byte went out.
bool SendAllButTheLastByte(const std::string& path, const std::string& header, const std::string& payload) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool sent = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    for (size_t at = 0, size = header.size(); sent && at < size;) {
        ssize_t n = send(fd, header.data() + at, size - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        sent = n > 0;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    for (size_t at = 0, size = payload.size() - 1; sent && at < size;) {
        ssize_t n = send(fd, payload.data() + at, size - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        sent = n > 0;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Held open until the receiver gives up on it.
    char byte;
    while (sent && read(fd, &byte, 1) > 0) {
    }
    if (fd >= 0) close(fd);
    return sent;
}

// Peers that announce largest packets and never finish them: what this
// process holds for them is bounded for one peer and for all of them
// together, and a whole largest packet still arrives afterwards.
TEST(Transport, PeersThatNeverFinishTheirPacketsHoldBoundedMemory) {
    std::atomic<int> delivered{0};  // outlives the loop's thread
    LoopThread thread;
    MiniLoop& loop = thread.loop();
    HWND window = loop.AddWindow(RECT{}, [&](HWND, WPARAM, const COPYDATASTRUCT& d) -> LRESULT {
        ++delivered;
        return static_cast<LRESULT>(d.cbData >> 20);
    });
    ASSERT_NE(plat::ipc::SlotOf(window), 0u);
    const size_t largest = plat::ipc::kMaxCopyDataBytes;
    const std::string path = plat::ipc::RuntimeDir() + "/w" + std::to_string(plat::ipc::ProcessSlot()) + ".sock";
    const std::string header = RawClient::Header(kMagic, 1, window.id, static_cast<uint32_t>(largest));
    const std::string payload(largest, 'x');

    struct Case {
        const char* what;
        bool forked;  // each connection from a process of its own, or all from this one
        int connections;
        // What may be held: twice (a sanitizer keeps freed blocks a while),
        // and room for the rest of the process.
        size_t bound;
    } cases[] = {
        {"one peer", false, 12, 2 * 2 * largest + (16 << 20)},
        {"many peers", true, 20, 2 * 4 * largest + (16 << 20)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ResetPeakResident());
        const size_t before = ResidentBytes("VmRSS:");
        std::vector<pid_t> children;
        std::vector<std::thread> senders;
        for (int i = 0; i < c.connections; ++i) {
            if (!c.forked) {
                senders.emplace_back([&] { SendAllButTheLastByte(path, header, payload); });
                continue;
            }
            pid_t pid = fork();
            if (pid == 0) _exit(SendAllButTheLastByte(path, header, payload) ? 0 : 1);
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        // Every sender ends once the receiver has read what it takes and let
        // the rest time out.
        for (std::thread& t : senders) t.join();
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
        const size_t most = ResidentBytes("VmHWM:");
        EXPECT_LT(most - std::min(most, before), c.bound) << c.what << ": " << ((most - before) >> 20) << " MiB held";
    }
    EXPECT_EQ(delivered, 0);

    // The budget is back: a whole largest packet goes through.
    {
        RawClient c;
        c.Write(header + payload);
        std::string reply = c.ReadToEnd();
        ASSERT_EQ(reply.size(), 20u);
        EXPECT_EQ(StatusOf(reply), 0u);
        EXPECT_EQ(static_cast<uint8_t>(reply[15]), largest >> 20);
    }
    EXPECT_EQ(delivered, 1);
}

// ---- runtime folder --------------------------------------------------------

TEST(RuntimeFolder, PrivateAndNeverThroughALink) {
    struct stat st {};
    const std::string dir = plat::ipc::RuntimeDir();
    ASSERT_EQ(dir, g_tempDir + "/velour");
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of ours left open to others is closed again.
    const std::string other = g_tempDir + "/rt-open";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((other + "/velour").c_str(), 0755), 0);
    ASSERT_EQ(chmod((other + "/velour").c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    EXPECT_EQ(plat::ipc::RuntimeDir(), other + "/velour");
    ASSERT_EQ(stat((other + "/velour").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is not followed: the fallback in TMPDIR
    // is used instead.
    const std::string linked = g_tempDir + "/rt-link";
    ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
    ASSERT_EQ(symlink(other.c_str(), (linked + "/velour").c_str()), 0);
    setenv("XDG_RUNTIME_DIR", linked.c_str(), 1);
    EXPECT_EQ(plat::ipc::RuntimeDir(), g_tempDir + "/velour-" + std::to_string(geteuid()));

    // A base open to others (and not sticky) is refused.
    const std::string open = g_tempDir + "/rt-wide";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    setenv("TMPDIR", open.c_str(), 1);
    EXPECT_EQ(plat::ipc::RuntimeDir(), "");
    EXPECT_FALSE(fs::exists(open + "/velour"));

    setenv("XDG_RUNTIME_DIR", g_tempDir.c_str(), 1);
    setenv("TMPDIR", g_tempDir.c_str(), 1);
}

// ---- shared memory ---------------------------------------------------------

uint8_t WriterByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }
uint8_t ReaderByte(size_t i) { return static_cast<uint8_t>(i * 5 + 1); }

std::string ShmName(const char* tag) { return std::string("test-") + tag + "-" + std::to_string(getpid()); }

std::string ShmFile(const std::string& escaped) {
    return "/dev/shm/velour." + std::to_string(geteuid()) + "." + escaped;
}

TEST(SharedMemoryBlocks, SharedBetweenTwoProcesses) {
    const std::string name = ShmName("frame");
    size_t size = 0;
    ASSERT_TRUE(plat::ipc::MultiplySize(640, 480, 4, &size));
    auto shm = SharedMemory::Create(name, size);
    ASSERT_TRUE(shm.valid());
    ASSERT_EQ(shm.size(), size);
    auto* p = static_cast<uint8_t*>(shm.data());
    for (size_t i = 0; i < size; ++i) p[i] = WriterByte(i);

    Peer reader({"shm-check", name, std::to_string(size)});
    EXPECT_EQ(reader.Finish(), 0);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += p[i] != ReaderByte(i);
    EXPECT_EQ(wrong, 0u);

    // The other process checks the size too.
    Peer shorter({"shm-check", name, std::to_string(size - 4)});
    EXPECT_EQ(shorter.Finish(), 3);

    EXPECT_TRUE(SharedMemory::Remove(name));
    Peer gone({"shm-check", name, std::to_string(size)});
    EXPECT_EQ(gone.Finish(), 3);
}

TEST(SharedMemoryBlocks, ModeSizeAndOwnerAreChecked) {
    const std::string name = ShmName("mode");
    mode_t old = umask(0);
    auto shm = SharedMemory::Create(name, 4096);
    umask(old);
    ASSERT_TRUE(shm.valid());
    struct stat st {};
    ASSERT_EQ(stat(ShmFile(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    static_cast<uint8_t*>(shm.data())[4095] = 9;

    EXPECT_TRUE(SharedMemory::Open(name, 4096).valid());
    EXPECT_FALSE(SharedMemory::Open(name, 4095).valid());
    EXPECT_FALSE(SharedMemory::Open(name, 8192).valid());  // would fault past the end
    EXPECT_FALSE(SharedMemory::Open(name, 0).valid());
    auto ro = SharedMemory::Open(name, 4096, false);
    ASSERT_TRUE(ro.valid());
    EXPECT_EQ(static_cast<const uint8_t*>(ro.data())[4095], 9);

    // A block left from before is replaced by a fresh one of the new size.
    auto again = SharedMemory::Create(name, 8192);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(static_cast<const uint8_t*>(again.data())[4095], 0);
    EXPECT_TRUE(SharedMemory::Open(name, 8192).valid());
    EXPECT_FALSE(SharedMemory::Open(name, 4096).valid());
    // The old mapping stays usable until unmapped.
    EXPECT_EQ(static_cast<const uint8_t*>(shm.data())[4095], 9);
    shm.Unmap();
    EXPECT_FALSE(shm.valid());
    EXPECT_TRUE(SharedMemory::Remove(name));

    // A block open to others under our name is not trusted.
    const std::string wide = ShmName("wide");
    std::string full = "/velour." + std::to_string(geteuid()) + "." + wide;
    int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);
    EXPECT_FALSE(SharedMemory::Open(wide, 4096).valid());
    EXPECT_TRUE(SharedMemory::Remove(wide));
}

TEST(SharedMemoryBlocks, NamesAndSizesThatCannotWork) {
    // A name is one component whatever it holds.
    const std::string slashed = "a/../b-" + std::to_string(getpid());
    auto shm = SharedMemory::Create(slashed, 16);
    ASSERT_TRUE(shm.valid());
    EXPECT_TRUE(fs::exists(ShmFile("a%2F%2E%2E%2Fb-" + std::to_string(getpid()))));
    EXPECT_TRUE(SharedMemory::Remove(slashed));

    EXPECT_FALSE(SharedMemory::Create("", 16).valid());
    EXPECT_FALSE(SharedMemory::Create(std::string(300, 'n'), 16).valid());
    EXPECT_FALSE(SharedMemory::Create(ShmName("zero"), 0).valid());
    EXPECT_FALSE(SharedMemory::Create(ShmName("huge"), SIZE_MAX).valid());
    EXPECT_FALSE(SharedMemory::Remove(ShmName("never")));

    size_t out = 0;
    EXPECT_TRUE(plat::ipc::MultiplySize(16384, 16384, 4, &out));
    EXPECT_EQ(out, size_t{1} << 30);
    EXPECT_FALSE(plat::ipc::MultiplySize(SIZE_MAX / 2, 3, 1, &out));
    EXPECT_FALSE(plat::ipc::MultiplySize(size_t{1} << 32, size_t{1} << 31, 4, &out));
}

// ---- single instance -------------------------------------------------------

TEST(SingleInstance, SecondProcessFindsTheLockHeld) {
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(L"Pelmora"), InstanceLock::State::Acquired);
    EXPECT_EQ(Peer({"lock", "Pelmora"}).Finish(), 1);
    EXPECT_EQ(Peer({"lock", "Other"}).Finish(), 0);  // names are separate locks
    lock.Release();
    EXPECT_EQ(Peer({"lock", "Pelmora"}).Finish(), 0);
}

TEST(SingleInstance, KilledHolderLeavesNothingBehindThatBlocks) {
    Peer holder({"hold", "Pelmora"});
    ASSERT_EQ(holder.ReadLine(), "held");
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(L"Pelmora"), InstanceLock::State::HeldElsewhere);
    EXPECT_FALSE(lock.held());
    holder.Kill();
    EXPECT_EQ(lock.Acquire(L"Pelmora"), InstanceLock::State::Acquired);
    EXPECT_TRUE(lock.held());
    // Released, the file goes; the next taker makes a new one.
    const std::string file = plat::ipc::RuntimeDir() + "/instance-Pelmora.lock";
    EXPECT_TRUE(fs::exists(file));
    lock.Release();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Peer({"lock", "Pelmora"}).Finish(), 0);
}

TEST(SingleInstance, NamesStayInsideTheRuntimeFolder) {
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(L"../../escape/\u53ea"), InstanceLock::State::Acquired);
    const std::string dir = plat::ipc::RuntimeDir();
    EXPECT_TRUE(fs::exists(dir + "/instance-%2E%2E%2F%2E%2E%2Fescape%2F%E5%8F%AA.lock"));
    EXPECT_FALSE(fs::exists(g_tempDir + "/escape"));
    InstanceLock empty;
    EXPECT_EQ(empty.Acquire(L""), InstanceLock::State::Failed);
}

// ---- broadcast -------------------------------------------------------------

TEST(Broadcast, RegisteredMessageReachesEveryProcess) {
    const std::wstring name = L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}";
    const std::string name8 = "{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}";
    MiniLoop loop;
    loop.Install();
    loop.AddWindow(RECT{}, [](HWND, WPARAM, const COPYDATASTRUCT&) -> LRESULT { return 0; });
    Server a;
    Server b;
    {
        Server dead;
        dead.peer.Kill();  // leaves a stale socket to skip
        EXPECT_EQ(plat::ipc::BroadcastRegisteredMessage(name, 5, 7), 3);
    }
    for (Server* s : {&a, &b}) EXPECT_EQ(Send(s->main, 9, name8).result, 1000000 + 5007);
    EXPECT_EQ(Send(a.main, 9, "another").result, 0);
    auto own = loop.Broadcasts();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(std::get<0>(own[0]), name);
    EXPECT_EQ(std::get<1>(own[0]), 5u);
    EXPECT_EQ(std::get<2>(own[0]), 7);
    EXPECT_EQ(plat::ipc::BroadcastRegisteredMessage(L"", 0, 0), 0);
}

}  // namespace
