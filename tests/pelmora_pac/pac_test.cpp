// The auto-config server against real clients on loopback.
#include "services/api/HttpTransfer.h"
#include "services/engine/PacServer.h"

#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

const std::string kPac = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:8118;DIRECT;\"; }\n";

class Client {
public:
    // The socket only: for a test that must make it before descriptors run out.
    Client() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit Client(uint16_t port) : Client() { Connect(port); }
    ~Client() { Close(); }
    bool Made() const { return fd_ >= 0; }
    bool Connect(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        return connected_;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes (or the wait runs out).
    std::string ReadToClose(int timeoutMs = 20000) {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                timedOut_ = true;
                return out;
            }
            ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    bool NothingWithin(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    bool TimedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool timedOut_ = false;
};

size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::string Status(const char* text) { return std::string("HTTP/1.1 ") + text + "\r\nContent-Length: 0\r\n\r\n"; }

std::string Fetch(uint16_t port, const std::string& request) {
    Client c(port);
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.Send(request));
    return c.ReadToClose();
}

class PacServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(folder.File("proxy.pac"), kPac);
        ASSERT_TRUE(server.StartOnPort(0));
        port = server.GetPort();
        ASSERT_NE(port, 0);
    }
    TempFolder folder;
    CPacServer server{folder.Path()};
    uint16_t port = 0;
};

}  // namespace

TEST_F(PacServerTest, ServesTheFileWithItsTypeOnceTheHeadersAreComplete) {
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPac.size()) +
                                 "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nConnection: Close\r\n\r\n" + kPac;
    EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), expected);
    EXPECT_EQ(Fetch(port, "get /proxy.pac HTTP/1.0\n\n"), expected);

    Client split(port);
    ASSERT_TRUE(split.Send("GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    EXPECT_TRUE(split.NothingWithin(200));
    ASSERT_TRUE(split.Send("\r\n"));
    EXPECT_EQ(split.ReadToClose(), expected);
}

TEST_F(PacServerTest, HttpClientReadsTheFileAndTheMissingReply) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string body;
    EXPECT_EQ(HttpRequest(base + "/proxy.pac", body, HTTP_MODE_GET, 10), 200);
    EXPECT_EQ(body, kPac);
    body.clear();
    EXPECT_EQ(HttpRequest(base + "/other", body, HTTP_MODE_GET, 10), 404);
    EXPECT_EQ(body, "");
}

TEST_F(PacServerTest, LargeFileArrivesWhole) {
    std::string big;
    while (big.size() < 300000) big += kPac;
    WriteAll(folder.File("proxy.pac"), big);
    std::string reply = Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n");
    ASSERT_GE(reply.size(), big.size());
    EXPECT_EQ(reply.substr(reply.size() - big.size()), big);
}

TEST_F(PacServerTest, OnlyProxyPacIsServedWhateverThePath) {
    WriteAll(folder.File("other.txt"), "secret");
    const std::vector<std::string> paths = {"/other.txt", "/../proxy.pac", "/proxy.pac?x=1", "proxy.pac",
                                            "/" + folder.Path() + "/proxy.pac", "/" + std::string(6000, 'a')};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 40));
        EXPECT_EQ(Fetch(port, "GET " + path + " HTTP/1.1\r\n\r\n"), Status("404 Not Found"));
    }
    ::unlink(folder.File("proxy.pac").c_str());
    EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n"), Status("404 Not Found"));
}

TEST_F(PacServerTest, PostCompletesOnlyWithItsWholeBody) {
    Client c(port);
    ASSERT_TRUE(c.Send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345"));
    EXPECT_TRUE(c.NothingWithin(200));
    ASSERT_TRUE(c.Send("67890"));
    EXPECT_EQ(c.ReadToClose(), Status("501 Not Implemented"));
}

TEST_F(PacServerTest, BadRequestsAreAnsweredAndClosed) {
    struct Case {
        const char* what;
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"other method", "PUT /proxy.pac HTTP/1.1\r\n\r\n", Status("501 Not Implemented")},
        {"other method, no headers yet", "DELETE /x HTTP/1.1\r\n", Status("501 Not Implemented")},
        {"no path", "GET\r\n\r\n", Status("400 Bad Request")},
        {"empty first line", "\r\nGET /proxy.pac HTTP/1.1\r\n\r\n", Status("400 Bad Request")},
        {"length not a number", "POST /x HTTP/1.1\r\nContent-Length: ten\r\n\r\n", Status("400 Bad Request")},
        {"negative length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status("400 Bad Request")},
        {"huge length", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Status("400 Bad Request")},
        {"headers without end", "GET /proxy.pac HTTP/1.1\r\n" + std::string(9000, 'h'), Status("400 Bad Request")},
        {"path beyond the header bound", "GET /" + std::string(9000, 'p') + " HTTP/1.1\r\n\r\n", Status("400 Bad Request")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Fetch(port, c.request), c.reply);
    }
}

TEST_F(PacServerTest, QuietAndSlowConnectionsAreClosed) {
    server.SetTimeouts(300, 1500);
    Client quiet(port);
    EXPECT_EQ(quiet.ReadToClose(), "");
    EXPECT_FALSE(quiet.TimedOut());

    // A byte now and then keeps the idle time-out away, not the request one.
    Client slow(port);
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        if (!slow.Send("G")) closed = true;
        if (!slow.NothingWithin(100)) closed = true;
    }
    EXPECT_TRUE(closed);
}

// Idle connections from any local program must not hold up a proxy look-up:
// the request made after them is answered while they stay open, and the
// server neither starts a thread for them nor keeps more than its bound.
TEST_F(PacServerTest, RequestIsAnsweredWhileManyIdleConnectionsStayOpen) {
    server.SetTimeouts(120000, 120000);  // the idle ones would hold their place for the whole test
    const size_t counts[] = {1000, CPacServer::kMaxClients + 64};
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 2 * counts[1] + 64;  // both ends of every connection live in this process
    if (files.rlim_cur < needed) {
        if (files.rlim_max < needed) GTEST_SKIP() << "needs " << needed << " descriptors";
        rlimit raised = files;
        raised.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    const size_t threads = ThreadCount();
    for (size_t count : counts) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<Client>> idle;
        for (size_t i = 0; i < count; ++i) {
            idle.push_back(std::make_unique<Client>(port));
            ASSERT_TRUE(idle.back()->Connected());
        }
        // Accepted in order, so the server has seen every idle one before this.
        Client asking(port);
        ASSERT_TRUE(asking.Connected());
        ASSERT_TRUE(asking.Send("GET /proxy.pac HTTP/1.1\r\n\r\n"));
        std::string reply = asking.ReadToClose(5000);
        EXPECT_FALSE(asking.TimedOut());
        ASSERT_GE(reply.size(), kPac.size());
        EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0);
        EXPECT_EQ(reply.substr(reply.size() - kPac.size()), kPac);
        EXPECT_LE(server.GetActiveClients(), CPacServer::kMaxClients);
        EXPECT_EQ(ThreadCount(), threads);
        // The bound is the server's, not each loop's: below it, none of the
        // idle ones was closed to make room, whichever loop took it.
        if (count < CPacServer::kMaxClients) {
            size_t closed = 0;
            for (auto& c : idle) closed += !c->NothingWithin(0);
            EXPECT_EQ(closed, 0u);
        }
    }
    ::setrlimit(RLIMIT_NOFILE, &files);
}

// With the process out of descriptors (a desktop's limit is often 1024),
// quiet connections give theirs back so that a request is still answered.
TEST_F(PacServerTest, RequestIsAnsweredWhenIdleConnectionsTakeEveryDescriptor) {
    server.SetTimeouts(120000, 120000);
    // The idle connections come from a child process, so that only the
    // server's ends count against this process's limit.
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        rlimit raised = files;
        raised.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &raised);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int opened = 0;
        for (int i = 0; i < 300; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) ++opened;
        }
        char done = opened == 300 ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        char end;
        (void)!::read(hold[0], &end, 1);  // until the test closes its end
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    ::close(hold[0]);

    // The file is read once while descriptors are plenty.
    EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n").compare(0, 15, "HTTP/1.1 200 OK"), 0);
    Client asking;
    ASSERT_TRUE(asking.Made());
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = files;
    low.rlim_cur = static_cast<rlim_t>(highest) + 24;  // room for a few of the idle ones only
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    EXPECT_EQ(done, 'y');
    ASSERT_TRUE(asking.Connect(port));
    const std::string request = "GET /proxy.pac HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(asking.Send(request));
    const std::string reply = asking.ReadToClose();
    ::setrlimit(RLIMIT_NOFILE, &files);
    asking.Close();
    ::close(hold[1]);
    ::close(ready[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
    ASSERT_GE(reply.size(), kPac.size());
    EXPECT_EQ(reply.substr(reply.size() - kPac.size()), kPac);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Out of descriptors with no quiet connection to close, the request in hand
// is still answered: its own connection is never the one closed to make room
// (another loop could be given that descriptor and receive its reply).
TEST_F(PacServerTest, RequestIsAnsweredWhenItsConnectionTakesTheLastDescriptor) {
    // The sanitizers' type check probes memory through a pipe: with no
    // descriptor left it reports a fault that is not there. The debug suite
    // runs this case.
    if (kSanitized) GTEST_SKIP() << "needs every descriptor, which the sanitizers' own checks take";
    Client asking;
    ASSERT_TRUE(asking.Made());
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = files;
    low.rlim_cur = static_cast<rlim_t>(highest) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Every descriptor taken but one: the server's end of the connection.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    taken.pop_back();
    ASSERT_TRUE(asking.Connect(port));
    const std::string request = "GET /proxy.pac HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(asking.Send(request));
    const std::string reply = asking.ReadToClose();
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &files);
    asking.Close();
    // The file could not be opened: an error, but an answer.
    EXPECT_EQ(reply, Status("500 Internal Server Error"));
    // With descriptors back, the file is served again.
    EXPECT_EQ(Fetch(port, request).compare(0, 15, "HTTP/1.1 200 OK"), 0);
}

namespace {

// A copy of every descriptor of this process in a child that neither
// execs nor exits, as the client's children hold them between their fork and
// exec. Killed and collected at the end of the scope, or with the test.
class ForkedHolder {
public:
    ForkedHolder() {
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            for (;;) ::pause();
        }
    }
    ~ForkedHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

bool WaitForActive(const CPacServer& server, size_t count) {
    // Bounded only to catch a failure.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.GetActiveClients() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Connections the server ends, by every way it ends them, while a forked
// child holds copies of their sockets: the peers' later bytes and ends must
// not reach the server as events of connections it has let go.
TEST_F(PacServerTest, ConnectionsEndedWhileAForkedChildHoldsTheirSocketsStayEnded) {
    server.SetTimeouts(1000, 120000);
    struct Case {
        const char* what;
        std::string request;
        bool peerLeaves;
    };
    const std::vector<Case> cases = {
        {"answered and closed at once", "GET /proxy.pac HTTP/1.1\r\n\r\n", false},
        {"answered, then lingering over more bytes", "GET /proxy.pac HTTP/1.1\r\n\r\nmore", false},
        {"the peer left before its request was whole", "GET /proxy.pac", true},
        {"quiet until its time ran out", "", false},
        {"a bad request answered", "GET\r\n\r\n", false},
    };
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < cases.size(); ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->Connected());
    }
    ASSERT_TRUE(WaitForActive(server, cases.size()));
    ForkedHolder holder;
    ASSERT_TRUE(holder.Running());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (!cases[i].request.empty()) {
            EXPECT_TRUE(clients[i]->Send(cases[i].request));
        }
        if (cases[i].peerLeaves) clients[i]->Close();
    }
    ASSERT_TRUE(WaitForActive(server, 0));
    for (auto& c : clients) {
        if (c->Made()) c->Send("GET /proxy.pac HTTP/1.1\r\n\r\n");
        c->Close();
    }
    // Every loop still serves, and nothing ended came back.
    for (size_t i = 0; i < 2 * CPacServer::LoopCount(); ++i)
        EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n").compare(0, 15, "HTTP/1.1 200 OK"), 0);
    EXPECT_EQ(server.GetActiveClients(), 0u);
}

TEST_F(PacServerTest, StopEndsOpenConnectionsWithoutWaitingForTimeOuts) {
    server.SetTimeouts(120000, 120000);
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 5; ++i) {
        open.push_back(std::make_unique<Client>(port));
        open.back()->Send("GET /proxy.pac");
    }
    while (server.GetActiveClients() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto begin = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.GetActiveClients(), 0u);
    for (auto& c : open) EXPECT_EQ(c->ReadToClose(), "");
    Client refused(port);
    EXPECT_FALSE(refused.Connected());
}

TEST_F(PacServerTest, ListensOnLoopbackOnlyAndRestartsOnTheSamePort) {
    // Held on 127.0.0.1 only: another loopback address may take the same port
    // and connections there are refused.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr), 1);
    EXPECT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), -1);
    ::close(probe);
    probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ::close(probe);

    CPacServer second(folder.Path());
    EXPECT_FALSE(second.StartOnPort(port));  // in use

    EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n").compare(0, 15, "HTTP/1.1 200 OK"), 0);
    server.Stop();
    g_nPacPort = port;
    ASSERT_TRUE(server.Start());  // the connection just served does not block the port
    EXPECT_EQ(server.GetPort(), port);
    g_nPacPort = 0;
    EXPECT_EQ(Fetch(port, "GET /proxy.pac HTTP/1.1\r\n\r\n").compare(0, 15, "HTTP/1.1 200 OK"), 0);
}

TEST(PacServer, StartWithoutAPortFails) {
    TempFolder folder;
    CPacServer server(folder.Path());
    g_nPacPort = 0;
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsRunning());
    server.Stop();  // harmless when stopped
}
