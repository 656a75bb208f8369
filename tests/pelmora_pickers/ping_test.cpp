// Node pings: TCP and ICMP measurement against loopback and an address that
// never answers, the bounded worker pool, and cancelling a batch.
#include "services/api/NodePing.h"

#include "plat/net.h"
#include "plat/text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A listening loopback socket; its port refuses once closed.
class Listener {
public:
    explicit Listener(int backlog = 128) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, backlog);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback listener whose accept queue is full: further connects get no
// answer at all, as from a node that is down.
class SilentListener {
public:
    SilentListener() : listener_(0) {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(listener_.Port()));
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(fd);
        }
    }
    ~SilentListener() {
        for (int fd : fillers_) ::close(fd);
    }
    int Port() const { return listener_.Port(); }

private:
    Listener listener_;
    std::vector<int> fillers_;
};

// TEST-NET-2: documentation addresses that nothing answers.
constexpr const wchar_t* kSilent = L"198.51.100.7";

PingTarget Target(const std::wstring& host, int32_t port, int32_t delay = 65536) {
    PingTarget t;
    t.ip = plat::WideToUtf8(host);
    t.host = t.ip;
    t.port = port;
    t.delay = delay;
    return t;
}

bool IcmpAvailable() {
    int error = 0;
    if (plat::IcmpEcho("127.0.0.1", 1000, plat::IcmpSocketKind::Unprivileged, &error) > 0) return true;
    return plat::IcmpEcho("127.0.0.1", 1000, plat::IcmpSocketKind::Raw, &error) > 0;
}

TEST(NodePingTarget, TakesThePingHostOrTheAddress) {
    ServerNode node;
    node.ip = L"10.0.0.1";
    node.delay = 42;
    EXPECT_EQ(MakePingTarget(node).host, "10.0.0.1");
    node.pingHost = "10.0.0.2";
    node.pingPort = 443;
    const PingTarget t = MakePingTarget(node);
    EXPECT_EQ(t.ip, "10.0.0.1");
    EXPECT_EQ(t.host, "10.0.0.2");
    EXPECT_EQ(t.port, 443);
    EXPECT_EQ(t.delay, 42);
}

TEST(NodePingMeasure, TcpConnectTimesAndFailures) {
    Listener open;
    Listener closed;
    SilentListener silent;
    const int closedPort = closed.Port();
    closed.Close();
    struct Case {
        PingTarget target;
        bool measured;  // a delay of 1 or more, else -1
    };
    const Case cases[] = {
        {Target(L"127.0.0.1", open.Port()), true},
        {Target(L"127.0.0.1", closedPort), false},
        {Target(L"127.0.0.1", silent.Port()), false},  // no answer within the time-out
        {Target(L"localhost", open.Port()), false},  // a TCP ping host must be a dotted address
        {Target(L"127.0.0.1", 70000), false},   // no such port
    };
    for (const Case& c : cases) {
        const PingOutcome out = MeasureNode(c.target, 300);
        EXPECT_TRUE(out.reported) << c.target.port;
        if (c.measured)
            EXPECT_GE(out.delay, 1) << c.target.port;
        else
            EXPECT_EQ(out.delay, -1) << c.target.port;
    }
}

TEST(NodePingMeasure, IcmpEchoOrKeepsThePreviousDelay) {
    if (!IcmpAvailable()) GTEST_SKIP() << "no ICMP socket on this system";
    const PingOutcome local = MeasureNode(Target(L"127.0.0.1", 0), 1000);
    EXPECT_TRUE(local.reported);
    EXPECT_GE(local.delay, 1);
    // No reply: reported with the delay it had.
    for (int32_t before : {65536, 120}) {
        const PingOutcome silent = MeasureNode(Target(kSilent, 0, before), 200);
        EXPECT_TRUE(silent.reported);
        EXPECT_EQ(silent.delay, before);
    }
}

TEST(NodePingMeasure, AnUnresolvableHostIsNotReported) {
    EXPECT_FALSE(MeasureNode(Target(L"no-such-host.invalid", 0), 300).reported);
}

// Results gathered from the pool's workers.
struct Results {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::wstring, int32_t> delays;
    int active = 0;
    int maxActive = 0;
};

TEST(NodePinger, PingsEveryNodeOfABatchAndSkipsPrivateOnes) {
    NodePinger pinger(8);
    Listener open;
    std::vector<std::unique_ptr<ServerNode>> nodes;
    for (int i = 1; i <= 20; ++i) {
        auto node = std::make_unique<ServerNode>();
        node->ip = L"127.0.0." + std::to_wstring(i);
        node->pingHost = "127.0.0.1";  // where the listener is
        node->pingPort = open.Port();
        nodes.push_back(std::move(node));
    }
    nodes.back()->isPrivate = true;  // never pinged
    std::vector<const ServerNode*> list;
    for (const auto& n : nodes) list.push_back(n.get());
    Results r;
    auto batch = pinger.PingNodes(list, [&](const std::wstring& ip, const std::wstring& host, int32_t delay) {
        std::lock_guard<std::mutex> lock(r.mutex);
        EXPECT_EQ(host, L"127.0.0.1");
        r.delays[ip] = delay;
    }, 1000);
    ASSERT_TRUE(batch->Wait(10000));
    EXPECT_TRUE(pinger.WaitIdle(10000));
    EXPECT_EQ(r.delays.size(), 19u);
    EXPECT_EQ(r.delays.count(L"127.0.0.20"), 0u);
    for (const auto& [ip, delay] : r.delays) EXPECT_GE(delay, 1) << plat::WideToUtf8(ip);
}

TEST(NodePinger, NeverRunsMorePingsThanItHasWorkers) {
    NodePinger pinger(3);
    Listener open;
    std::vector<PingTarget> targets;
    for (int i = 0; i < 12; ++i) targets.push_back(Target(L"127.0.0.1", open.Port()));
    for (int i = 0; i < 12; ++i) targets[i].ip = "n" + std::to_string(i);
    Results r;
    auto batch = pinger.PingTargets(targets, [&](const std::wstring& ip, const std::wstring&, int32_t delay) {
        std::unique_lock<std::mutex> lock(r.mutex);
        r.delays[ip] = delay;
        r.maxActive = std::max(r.maxActive, ++r.active);
        r.changed.notify_all();
        // Hold the worker until the pool is full (or a bound passes), so
        // that a pool larger than 3 would show here.
        r.changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return r.active >= 3; });
        --r.active;
    }, 1000);
    ASSERT_TRUE(batch->Wait(20000));
    EXPECT_EQ(r.delays.size(), 12u);
    EXPECT_EQ(r.maxActive, 3);
}

TEST(NodePinger, ACancelledBatchDeliversNoMoreResults) {
    NodePinger pinger(1);
    std::vector<PingTarget> targets;
    for (int i = 0; i < 5; ++i) targets.push_back(Target(kSilent, 9));
    Results r;
    std::shared_ptr<PingBatch> batch;
    int delivered = 0;
    batch = pinger.PingTargets(targets, [&](const std::wstring&, const std::wstring&, int32_t) {
        ++delivered;
        batch->Cancel();  // the receiver went away after its first result
    }, 200);
    ASSERT_TRUE(batch->Wait(10000));
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(pinger.WaitIdle(5000));
    EXPECT_FALSE(pinger.Busy());
}

TEST(NodePinger, CancelAllDropsQueuedPings) {
    NodePinger pinger(1);
    std::vector<PingTarget> targets;
    for (int i = 0; i < 50; ++i) targets.push_back(Target(kSilent, 9));
    std::atomic<int> delivered = 0;
    // Each ping waits long enough that the cancel surely comes while the
    // first is still running, however busy the machine.
    auto batch = pinger.PingTargets(targets, [&](const std::wstring&, const std::wstring&, int32_t) { ++delivered; }, 2000);
    pinger.CancelAll();
    // At most the one ping already running finishes; its result is dropped.
    ASSERT_TRUE(batch->Wait(5000));
    EXPECT_TRUE(pinger.WaitIdle(5000));
    EXPECT_EQ(delivered, 0);
}

}  // namespace
