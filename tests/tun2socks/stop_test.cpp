// The tunnel's stop, in this process: the device is one end of a packet
// socket pair, and the proxy a loopback listener that takes connections and
// never answers, so each of the tunnel's threads waits on it when the stop
// comes.
#include "Config.h"
#include "Packet.h"
#include "Tunnel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNetwork = 0xC6120000;  // 198.18.0.0/16, only ever inside the socket pair
constexpr uint32_t kProgram = kNetwork + 10;
constexpr uint32_t kTarget = kNetwork + 0x505;

int ThreadCount() {
    int count = 0;
    DIR* d = ::opendir("/proc/self/task");
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++count;
    if (d) ::closedir(d);
    return count;
}

// A TCP segment from the program to the target.
std::vector<uint8_t> Segment(uint32_t seq, uint32_t ack, uint8_t flags) {
    std::vector<uint8_t> p(40, 0);
    p[0] = 0x45;
    t2s::Store16(&p[2], 40);
    p[8] = 64;
    p[9] = t2s::kProtoTcp;
    t2s::Store32(&p[12], kProgram);
    t2s::Store32(&p[16], kTarget);
    t2s::Store16(&p[20], 40000);
    t2s::Store16(&p[22], 80);
    t2s::Store32(&p[24], seq);
    t2s::Store32(&p[28], ack);
    p[32] = 0x50;
    p[33] = flags;
    t2s::Store16(&p[34], 65535);
    t2s::Ipv4View v;
    EXPECT_TRUE(t2s::ReadIpv4(p.data(), p.size(), v));
    t2s::FixChecksums(v);
    return p;
}

std::vector<uint8_t> Datagram(uint32_t to, uint16_t toPort, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p(28 + payload.size());
    p.resize(t2s::BuildUdpPacket(p.data(), kProgram, 40001, to, toPort, payload.data(), payload.size()));
    return p;
}

// A TXT question: not answered by the tunnel itself, so asked of the name
// server through the proxy.
std::vector<uint8_t> TxtQuestion() {
    std::vector<uint8_t> q = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    for (const char* label : {"example", "test"}) {
        q.push_back(uint8_t(std::strlen(label)));
        q.insert(q.end(), label, label + std::strlen(label));
    }
    q.insert(q.end(), {0, 0, 16, 0, 1});
    return q;
}

class TunnelStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, device_), 0);
        proxy_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(proxy_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(proxy_, 16), 0);
        socklen_t length = sizeof a;
        ::getsockname(proxy_, reinterpret_cast<sockaddr*>(&a), &length);
        config_.proxy = {0x7F000001, ntohs(a.sin_port)};
        config_.nameservers = {{0x7F000001, 53}};
        config_.network = kNetwork;
        config_.prefix = 16;
        config_.udpThroughProxy = true;
    }
    void TearDown() override {
        t2s::StopTunnel();
        for (int fd : held_) ::close(fd);
        ::close(proxy_);
        ::close(device_[0]);
        ::close(device_[1]);
    }

    void Send(const std::vector<uint8_t>& packet) {
        ASSERT_EQ(::send(device_[1], packet.data(), packet.size(), 0), ssize_t(packet.size()));
    }

    // The next packet the tunnel writes to the device.
    std::vector<uint8_t> Receive() {
        std::vector<uint8_t> packet(65536);
        pollfd p{device_[1], POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return {};
        ssize_t n = ::recv(device_[1], packet.data(), packet.size(), 0);
        packet.resize(n > 0 ? size_t(n) : 0);
        return packet;
    }

    // Waits until the proxy has count connections of the tunnel's.
    bool ProxyHolds(size_t count) {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (held_.size() < count && Clock::now() < deadline) {
            pollfd p{proxy_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) held_.push_back(::accept4(proxy_, nullptr, nullptr, SOCK_CLOEXEC));
        }
        return held_.size() == count;
    }

    int device_[2] = {-1, -1};
    int proxy_ = -1;
    std::vector<int> held_;
    t2s::Config config_;
};

TEST_F(TunnelStopTest, EndsEveryThreadWaitingOnTheProxyAtOnce) {
    const int before = ThreadCount();
    std::string error;
    ASSERT_TRUE(t2s::StartTunnel(config_, device_[0], error)) << error;

    // A connection: the handshake with lwIP, then its thread asks the proxy.
    Send(Segment(1000, 0, 0x02));
    std::vector<uint8_t> synAck = Receive();
    ASSERT_EQ(synAck.size(), 44u);  // with lwIP's MSS option
    ASSERT_EQ(synAck[33] & 0x12, 0x12);
    Send(Segment(1001, t2s::Load32(&synAck[24]) + 1, 0x10));
    // A question for the name server and a UDP flow, both through the proxy.
    Send(Datagram(t2s::TunnelDnsAddress(config_), 53, TxtQuestion()));
    Send(Datagram(kTarget + 1, 9999, {1, 2, 3}));
    ASSERT_TRUE(ProxyHolds(3));

    auto start = Clock::now();
    t2s::StopTunnel();
    auto took = Clock::now() - start;
    // The proxy's waits last 2.5 s to 10 s: a stop that waited for them is
    // a stop that was not heard.
    EXPECT_LT(took, std::chrono::seconds(2));
    // Only lwIP's own thread (the first tunnel of the process starts it) is
    // left.
    EXPECT_LE(ThreadCount(), before + 1);
    for (int fd : held_) {
        char byte;
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 0), 1);
        while (::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) {
        }
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "the tunnel's end stays open";
    }
}

TEST_F(TunnelStopTest, StartsAgainAfterAStop) {
    std::string error;
    ASSERT_TRUE(t2s::StartTunnel(config_, device_[0], error)) << error;
    t2s::StopTunnel();
    ASSERT_TRUE(t2s::StartTunnel(config_, device_[0], error)) << error;
    Send(Datagram(t2s::TunnelDnsAddress(config_), 53, TxtQuestion()));
    EXPECT_TRUE(ProxyHolds(1));
}

}  // namespace
