// Free ports, TCP connect timing and ICMP echo against loopback, and the
// byte-size texts.
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawnp below, which hands the test's own environment to the spawned sleep.
extern char** environ;

using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// A loopback TCP socket bound to a port the system chose; listening or not.
class LoopbackSocket {
public:
    // The value-initialised sockaddr_in leaves sin_port zero, so bind lets the system pick the
    // port, and getsockname reads the chosen one back. A failure in socket, bind, getsockname or,
    // when asked, listen with backlog 4, throws.
    explicit LoopbackSocket(bool listen) {
        // SOCK_CLOEXEC keeps the descriptor out of children such as the spawned sleep; if sleep
        // inherited it, that process would hold the listener too and the Other case below could
        // not hold.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0 || (listen && ::listen(fd_, 4) != 0))
            throw std::runtime_error("loopback socket");
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    // Resetting fd_ to -1 after close makes any later Close, including the destructor's, do
    // nothing.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The test shows 1024 itself staying in the smaller unit while 1536 moves up. For example, 1572864
// / 1024 / 1024 gives 1.50MB. GB is the top unit, so 5e12 stays 4656.61GB. Negatives take their
// unit by magnitude, and zero alone has a space before its unit.
TEST(FormatByteSize, Units) {
    struct Case {
        double value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0.00 Byte"},          {1, L"1.00Byte"},        {1024, L"1024.00Byte"},
        {1536, L"1.50KB"},          {1048576, L"1024.00KB"}, {1572864, L"1.50MB"},
        {1073741824, L"1024.00MB"}, {3221225472.0, L"3.00GB"}, {-2048, L"-2.00KB"},
        {-0.5, L"-0.50Byte"},       {5e12, L"4656.61GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.value), c.text) << c.value;
}

TEST(FreeTcpPort, TablesFromFixtures) {
    TempFolder tmp;
    // The sources are one shared object returned by reference, so it is copied here and put back
    // at the end for later tests; only EXPECT checks lie between, so the restore is always
    // reached.
    NetSystemSources saved = GetNetSystemSources();
    GetNetSystemSources().tcpTables = {tmp.File("tcp"), tmp.File("tcp6")};
    // Port 8012 (0x1F4C) listens on IPv6 only, 8013 (0x1F4D) is a
    // connection's remote port, which does not count.
    WriteAll(tmp.File("tcp"),
             "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
             "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
             "   1: 0100007F:9C40 0100007F:1F4D 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n");
    WriteAll(tmp.File("tcp6"),
             "  sl  local_address                         remote_address                        st\n"
             "   0: 00000000000000000000000000000000:1F4C 00000000000000000000000000000000:0000 0A\n");
    // A preferred port on no local address is returned unchanged.
    EXPECT_EQ(FindFreeTcpPort(8013), 8013);
    // A taken port's replacement is checked over 50 calls, since the test pins only its range,
    // 1025 to 33792, not one value.
    for (int i = 0; i < 50; ++i) {
        uint16_t p = FindFreeTcpPort(8012);
        EXPECT_GE(p, 1025);
        EXPECT_LE(p, 33792);
        EXPECT_NE(p, 8012);
        // 0x9C40 is the local port of the established row, so local ports count as used whatever
        // the row's state.
        EXPECT_NE(p, 0x9C40);
    }
    // Unreadable tables: the preferred port as it is.
    GetNetSystemSources().tcpTables = {tmp.File("missing")};
    EXPECT_EQ(FindFreeTcpPort(8012), 8012);
    GetNetSystemSources() = saved;
}

TEST(FreeTcpPort, LiveListenerIsAvoided) {
    LoopbackSocket listener(true);
    uint16_t p = FindFreeTcpPort(listener.Port());
    EXPECT_NE(p, listener.Port());
    EXPECT_GE(p, 1025);
    EXPECT_LE(p, 33792);
}

// Listeners that take connections to 127.0.0.1 on port 8012 (0x1F4C).
TEST(LoopbackListeners, OnlyListenersThatAnswerTheLoopbackAddressCount) {
    const std::string v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F4C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1\n"
        "   1: 00000000:1F4C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 102 1\n"
        "   2: 0200007F:1F4C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 103 1\n"
        "   3: 0100007F:1F4C 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 104 1\n"
        "   4: 0100007F:1F4D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 105 1\n"
        "   5: 0100007F:1F4C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 x 1\n";
    // Only 101 and 102 are expected: row 2 listens on another address, row 3 is in state 01 rather
    // than listening 0A, row 4 is on port 0x1F4D, and row 5's inode is not a number.
    EXPECT_EQ(plat::ParseLoopbackListeners(v4, 8012), (std::vector<uint64_t>{101, 102}));
    const std::string v6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:1F4C 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 201 1\n"
        "   1: 0000000000000000FFFF00000100007F:1F4C 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 202 1\n"
        "   2: 00000000000000000000000001000000:1F4C 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 203 1\n";
    // The any-address and the IPv4-mapped loopback both count; row 203's address does not.
    EXPECT_EQ(plat::ParseLoopbackListeners(v6, 8012), (std::vector<uint64_t>{201, 202}));
}

TEST(LoopbackListeners, TheOwnerIsTheProcessThatHoldsTheListener) {
    LoopbackSocket listener(true);
    // Process: the given pid holds the listener. Other: the port listens but not through that pid.
    // Nobody: bound but not listening. Unknown: the tables named by the third argument cannot be
    // read.
    EXPECT_EQ(plat::LoopbackListenerOwner(listener.Port(), ::getpid()), plat::ListenerOwner::Process);
    // A process of its own that holds nothing: another program answers in its place.
    pid_t sleeper = -1;
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    // The sleeper is then killed and reaped, so no child outlives the test.
    EXPECT_EQ(plat::LoopbackListenerOwner(listener.Port(), sleeper), plat::ListenerOwner::Other);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    LoopbackSocket bound(false);
    EXPECT_EQ(plat::LoopbackListenerOwner(bound.Port(), ::getpid()), plat::ListenerOwner::Nobody);
    EXPECT_EQ(plat::LoopbackListenerOwner(listener.Port(), ::getpid(), {"/nonexistent/tcp"}),
              plat::ListenerOwner::Unknown);
}

TEST(TcpConnectPing, TimesAConnectToALoopbackListener) {
    LoopbackSocket listener(true);
    int32_t ms = TcpConnectPing(L"127.0.0.1", listener.Port());
    // A loopback connect takes well under 1 ms; it must still count as an
    // answer, since only delays above 0 make a node a candidate.
    EXPECT_GE(ms, 1);
    EXPECT_LT(ms, 3000);
}

TEST(TcpConnectPing, FailuresGiveMinusOne) {
    LoopbackSocket closed(false);  // bound, not listening: refused
    EXPECT_EQ(TcpConnectPing(L"127.0.0.1", closed.Port()), -1);
    // Only an exact dotted IPv4 literal is accepted; an empty text, a host name, an octet above
    // 255, a trailing space and three parts all give -1.
    for (const wchar_t* bad : {L"", L"localhost", L"255.255.255.256", L"127.0.0.1 ", L"1.2.3"})
        EXPECT_EQ(TcpConnectPing(bad, 80), -1) << bad;
    // Ports outside 1 to 65535 are refused even with a valid address.
    EXPECT_EQ(TcpConnectPing(L"127.0.0.1", 0), -1);
    EXPECT_EQ(TcpConnectPing(L"127.0.0.1", 65536), -1);
}

TEST(IcmpEcho, UnprivilegedSocketToLoopback) {
    // This test and the next complement each other: on any machine exactly one of them runs.
    if (!plat::IcmpUnprivilegedAllowed())
        GTEST_SKIP() << "net.ipv4.ping_group_range does not admit this process's groups; "
                        "unprivileged ICMP sockets are switched off on this machine";
    int error = 0;
    int32_t ms = plat::IcmpEcho("127.0.0.1", 3000, plat::IcmpSocketKind::Unprivileged, &error);
    EXPECT_GE(ms, 1) << "errno " << error;
    EXPECT_LT(ms, 3000);
}

TEST(IcmpEcho, UnprivilegedSocketRefusedIsReported) {
    if (plat::IcmpUnprivilegedAllowed()) GTEST_SKIP() << "unprivileged ICMP sockets are allowed here";
    int error = 0;
    EXPECT_EQ(plat::IcmpEcho("127.0.0.1", 1000, plat::IcmpSocketKind::Unprivileged, &error), -1);
    EXPECT_TRUE(error == EACCES || error == EPERM) << error;
}

TEST(IcmpEcho, RawSocketToLoopbackWhereAllowed) {
    int error = 0;
    int32_t ms = plat::IcmpEcho("127.0.0.1", 3000, plat::IcmpSocketKind::Raw, &error);
    // Only a missing privilege skips; any other error still fails the check below.
    if (ms < 0 && (error == EPERM || error == EACCES)) GTEST_SKIP() << "no CAP_NET_RAW for raw ICMP sockets";
    EXPECT_GE(ms, 1) << "errno " << error;
}

TEST(IcmpEcho, BadAddressFailsAtOnce) {
    int error = 0;
    // EINVAL even on the raw kind, where an unprivileged run would otherwise see a permission
    // error, so the address is rejected before that point.
    EXPECT_EQ(plat::IcmpEcho("127.0.0.300", 1000, plat::IcmpSocketKind::Raw, &error), -1);
    EXPECT_EQ(error, EINVAL);
}

}  // namespace
