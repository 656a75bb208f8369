// The proxy engine with Debian's real programs, as the build places them
// beside the program: privoxy -> ss-local [-> obfs-local] -> ss-server
// [behind obfs-server] on 127.0.0.1 fetch a page from a loopback HTTP server,
// with the system proxy set globally or through the auto-config server.
#include "services/engine/PacServer.h"
#include "services/engine/ProxyEngine.h"

#include "plat/net.h"
#include "plat/process.h"
#include "plat/text.h"
#include "services/api/NodeRequests.h"
#include "services/settings/Globals.h"
#include "services/system/CrashRecovery.h"
#include "services/system/NetSettings.h"
#include "engine_events.h"
#include "pelmora_test_support.h"
#include "server_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using engine_test::Alive;
using engine_test::RecordingSink;
using pelmora_test::ReadAll;
using pelmora_test::TempFolder;

namespace {

const bool kChainConfigured = engine_test::UseTestProxySettings();
const std::string kProgramDir = std::string(VELOUR_BINARY_DIR) + "/bin/";
const std::string kPage = "a page from the loopback origin\n";

std::wstring Wide(const std::string& s) { return plat::Utf8ToWide(s); }

using pelmora_test::FreePort;
using pelmora_test::ServerProgram;

bool Accepts(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

// Waits until a program of the engine listens on the port; a program still
// starting refuses, one that failed never accepts.
bool WaitListening(uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET, through the HTTP proxy when one is given; the status, or 0 when the
// transfer failed.
long Fetch(const std::string& proxy, const std::string& url, std::string& body, std::string* type = nullptr) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.empty() ? "*" : "");  // through the proxy even to loopback
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        if (type && contentType) *type = contentType;
    }
    curl_easy_cleanup(curl);
    return status;
}

// The engine picks its programs' ports as free when it looks; engines of
// test processes running side by side could pick the same ones. The cases
// take turns through a lock file of this build.
class PortTurn {
public:
    PortTurn() {
        std::string path = std::string(VELOUR_BINARY_DIR) + "/engine-ports.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PortTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct ChainCase {
    const char* name;
    bool pacMode;
    const char* obfs;  // "" for a plain node, else obfs-server's mode
    const char* method;
    bool bridge = false;  // reached through ss-tunnel and a bridge ss-server
};
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kChainConfigured);
        for (const char* program :
             {"obscure/ss-local", "obscure/ss-tunnel", "obscure/obfs-local", "proxy/privoxy", "proxy/proxy.pac"})
            if (!std::filesystem::exists(kProgramDir + program))
                GTEST_SKIP() << kProgramDir << program << " is missing: run scripts/setup.sh and build";
        for (const char* server : {"/usr/bin/ss-server", "/usr/bin/obfs-server"})
            if (::access(server, X_OK) != 0) GTEST_SKIP() << server << " is missing: run scripts/setup.sh";
        if (settingsHere_ && !plat::SystemProxyAvailable()) GTEST_SKIP() << "no GSettings proxy schemas";

        saved_ = {g_strModuleDir, g_strTempDir};
        g_strModuleDir = Wide(kProgramDir);
        std::filesystem::create_directories(tmp_.File("run"));
        g_strTempDir = Wide(tmp_.File("run/"));
        g_pEngineEventSink = &sink_;

        // The user's own proxy, to be found again afterwards.
        user_.mode = "manual";
        user_.httpHost = "proxy.user.example";
        user_.httpPort = 3128;
        user_.ignoreHosts = {"localhost", "intranet.example"};
        if (settingsHere_) {
            ASSERT_TRUE(plat::WriteSystemProxy(user_));
        }

        // Any loopback HTTP server will do as the origin; a second auto-config
        // server with a page of its own is one at hand.
        std::filesystem::create_directories(tmp_.File("origin"));
        pelmora_test::WriteAll(tmp_.File("origin/proxy.pac"), kPage);
        ASSERT_TRUE(origin_.StartOnPort(0));
        originPort_ = origin_.GetPort();
    }

    void TearDown() override {
        origin_.Stop();
        g_pEngineEventSink = nullptr;
        g_nPacPort = 0;
        if (!saved_.empty()) {
            g_strModuleDir = saved_[0];
            g_strTempDir = saved_[1];
        }
    }

    bool SameAsUser() {
        plat::SystemProxySettings now;
        if (!plat::ReadSystemProxy(now)) return false;
        return now.mode == user_.mode && now.httpHost == user_.httpHost && now.httpPort == user_.httpPort &&
               now.ignoreHosts == user_.ignoreHosts && now.autoconfigUrl == user_.autoconfigUrl;
    }

    TempFolder tmp_;
    std::vector<std::wstring> saved_;
    RecordingSink sink_;
    plat::SystemProxySettings user_;
    // The desktop settings are used from this process (else only from
    // processes it forks, whose settings store is then not one this process
    // has read before: another process's changes would not show in it).
    bool settingsHere_ = true;
    CPacServer origin_{tmp_.File("origin")};
    uint16_t originPort_ = 0;
};

class RealChain : public ChainFixture, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(RealChain, FetchesAPageThroughTheChainAndLeavesNothingBehind) {
    const ChainCase& c = GetParam();
    PortTurn turn;
    ASSERT_TRUE(turn.Held());
    const std::string password = "p@ss \"word\" \\ with spaces";
    const uint16_t ssPort = FreePort();
    ServerProgram ssServer;
    ASSERT_TRUE(ssServer.Start({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort), "-k", password,
                                "-m", c.method}))
        << ssServer.Output();
    uint16_t nodePort = ssPort;
    ServerProgram obfsServer;
    if (*c.obfs) {
        nodePort = FreePort();
        ASSERT_TRUE(obfsServer.Start({"/usr/bin/obfs-server", "-s", "127.0.0.1", "-p", std::to_string(nodePort),
                                      "--obfs", c.obfs, "-r", "127.0.0.1:" + std::to_string(ssPort)}))
            << obfsServer.Output();
    }

    const std::string bridgePassword = "bridge secret";
    ServerProgram bridgeServer;
    uint16_t bridgePort = 0;
    if (c.bridge) {
        bridgePort = FreePort();
        ASSERT_TRUE(bridgeServer.Start({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(bridgePort), "-k",
                                        bridgePassword, "-m", "chacha20-ietf-poly1305"}))
            << bridgeServer.Output();
    }

    CPacServer pacServer;  // the runtime folder's file
    if (c.pacMode) {
        ASSERT_TRUE(pacServer.StartOnPort(0));
        g_nPacPort = pacServer.GetPort();
    }

    ServerNode node;
    node.ip = L"127.0.0.1";
    ConnectConfig settings;
    settings.node = &node;
    ObfsConfig endpoint;
    endpoint.obfProt = nodePort;
    endpoint.obfSecret = Wide(password);
    endpoint.method = Wide(c.method);
    if (*c.obfs) {
        endpoint.protocol = L"auth_aes128_md5";
        endpoint.obfs = std::string(c.obfs) == "tls" ? L"tls1.2_ticket_auth" : L"http_simple";
    }
    settings.confuses.push_back(endpoint);
    ServerNode bridgeNode;
    if (c.bridge) {
        bridgeNode.ip = L"127.0.0.1";
        settings.bridgeNode = &bridgeNode;
        ObfsConfig bridge;
        bridge.obfProt = bridgePort;
        bridge.obfSecret = Wide(bridgePassword);
        bridge.method = L"chacha20-ietf-poly1305";
        settings.bridges.push_back(bridge);
    }

    CProxyEngine engine;
    ASSERT_TRUE(engine.Start(c.pacMode, &settings));
    EXPECT_EQ(sink_.Events().back(), (engine_test::Event{true, ENGINE_CONNECTED, 0}));
    const pid_t children[] = {engine.GetSocksPid(), engine.GetHttpProxyPid(), engine.GetObfsPid(),
                              engine.GetTunnelPid()};
    EXPECT_EQ(children[2] > 0, *c.obfs != '\0');
    EXPECT_EQ(children[3] > 0, c.bridge);
    if (c.bridge) {
        ASSERT_TRUE(WaitListening(static_cast<uint16_t>(engine.GetTunnelPort())));
    }

    // ss-local listens where config.json says, privoxy where privoxy.cfg says.
    ASSERT_TRUE(WaitListening(static_cast<uint16_t>(engine.GetSocksPort())));
    ASSERT_TRUE(WaitListening(static_cast<uint16_t>(engine.GetHttpProxyPort())));

    // The proxy the desktop is told to use.
    std::string proxy;
    plat::SystemProxySettings applied;
    ASSERT_TRUE(plat::ReadSystemProxy(applied));
    if (c.pacMode) {
        ASSERT_EQ(applied.mode, "auto");
        EXPECT_EQ(applied.autoconfigUrl, "http://127.0.0.1:" + std::to_string(g_nPacPort) + "/proxy.pac");
        std::string pac, type;
        ASSERT_EQ(Fetch("", applied.autoconfigUrl, pac, &type), 200);
        EXPECT_EQ(type, "application/x-ns-proxy-autoconfig");
        const std::string marker = "\"PROXY 127.0.0.1:";
        size_t at = pac.find(marker);
        ASSERT_NE(at, std::string::npos) << pac;
        EXPECT_EQ(pac.find("__PROXY__"), std::string::npos);
        EXPECT_NE(pac.find("FindProxyForURL"), std::string::npos);
        size_t end = pac.find(';', at);
        proxy = "http://" + pac.substr(at + 7, end - at - 7);
    } else {
        ASSERT_EQ(applied.mode, "manual");
        proxy = "http://" + applied.httpHost + ":" + std::to_string(applied.httpPort);
    }
    EXPECT_EQ(proxy, "http://127.0.0.1:" + std::to_string(engine.GetHttpProxyPort()));

    std::string body;
    EXPECT_EQ(Fetch(proxy, "http://127.0.0.1:" + std::to_string(originPort_) + "/proxy.pac", body), 200);
    EXPECT_EQ(body, kPage);

    EXPECT_TRUE(engine.Stop());
    for (pid_t pid : children) EXPECT_FALSE(Alive(pid)) << pid;
    for (const plat::ChildProcessInfo& child : plat::ListChildProcesses())
        ADD_FAILURE() << "still running: " << child.program << " " << child.pid;
    EXPECT_TRUE(SameAsUser());
    EXPECT_FALSE(std::filesystem::exists(tmp_.File("run/proxy.pac")));
    for (const char* written : {"proxy.pac", "config.json", "privoxy.cfg", "tunnel.json"})
        EXPECT_FALSE(std::filesystem::exists(kProgramDir + written)) << written;
}

INSTANTIATE_TEST_SUITE_P(Modes, RealChain,
                         ::testing::Values(ChainCase{"GlobalPlain", false, "", "aes-256-gcm"},
                                           ChainCase{"PacPlain", true, "", "chacha20-ietf-poly1305"},
                                           ChainCase{"GlobalObfsHttp", false, "http", "aes-128-gcm"},
                                           ChainCase{"PacObfsTls", true, "tls", "aes-256-cfb"},
                                           ChainCase{"GlobalBridge", false, "", "aes-256-gcm", true}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

struct KillCase {
    const char* name;
    bool pacMode;
    bool userChangedProxy;  // the user set a proxy of their own after the crash
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// Runs work in a forked process and returns what it returned.
std::string InChild(const std::function<std::string()>& work) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string text = work();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

std::string DesktopProxy() {
    return InChild([] {
        plat::SystemProxySettings now;
        return plat::ReadSystemProxy(now) ? plat::SerializeSystemProxy(now) : std::string("unreadable");
    });
}

class KilledClient : public ChainFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        settingsHere_ = false;
        ChainFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(InChild([] { return plat::SystemProxyAvailable() ? "yes" : "no"; }), "yes")
            << "no GSettings proxy schemas";
        plat::SystemProxySettings user = user_;
        ASSERT_EQ(InChild([user] { return plat::WriteSystemProxy(user) ? "set" : "failed"; }), "set");
    }
};

// A client killed while connected leaves nothing for good: its programs end
// with it, and the next start puts the user's proxy back (unless the user
// has chosen another one since) and keeps no record of the dead run.
TEST_P(KilledClient, LeavesNothingOnceTheNextStartHasRun) {
    const KillCase& c = GetParam();
    PortTurn turn;
    ASSERT_TRUE(turn.Held());
    const uint16_t ssPort = FreePort();
    ServerProgram ssServer;
    ASSERT_TRUE(ssServer.Start({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort), "-k",
                                "node secret", "-m", "aes-256-gcm"}))
        << ssServer.Output();
    const std::string before = DesktopProxy();
    // The programs of the killed client come to this process, which sees them end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t client = ::fork();
    if (client == 0) {
        // The client: starts as the client does, connects, says so, waits to
        // be killed (by the test, or with it).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        UndoEarlierRun();
        CPacServer pacServer;
        if (c.pacMode && pacServer.StartOnPort(0)) g_nPacPort = pacServer.GetPort();
        ServerNode node;
        node.ip = L"127.0.0.1";
        ConnectConfig settings;
        settings.node = &node;
        ObfsConfig endpoint;
        endpoint.obfProt = ssPort;
        endpoint.obfSecret = L"node secret";
        endpoint.method = L"aes-256-gcm";
        settings.confuses.push_back(endpoint);
        CProxyEngine engine;
        bool ok = engine.Start(c.pacMode, &settings);
        pid_t pids[2] = {ok ? engine.GetSocksPid() : -1, ok ? engine.GetHttpProxyPid() : -1};
        (void)!::write(ready[1], pids, sizeof pids);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reap{client};
    pid_t pids[2] = {-1, -1};
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    ASSERT_EQ(::read(ready[0], pids, sizeof pids), ssize_t(sizeof pids));
    ::close(ready[0]);
    ASSERT_GT(pids[1], 0) << "the client did not connect";
    const std::string connected = DesktopProxy();
    EXPECT_NE(connected.find(c.pacMode ? "mode\tauto" : "mode\tmanual"), std::string::npos) << connected;
    EXPECT_NE(connected.find("127.0.0.1"), std::string::npos) << connected;
    EXPECT_TRUE(std::filesystem::exists(GetChildRecordPath()));
    // Another start while the client lives undoes none of its run.
    EXPECT_EQ(InChild([] { return UndoEarlierRun() ? "clean" : "left"; }), "left");
    EXPECT_EQ(DesktopProxy(), connected);
    for (pid_t pid : pids) EXPECT_TRUE(Alive(pid)) << pid << " was ended";

    ::kill(client, SIGKILL);
    ASSERT_EQ(::waitpid(client, nullptr, 0), client);
    reap.pid = -1;
    // ss-local and privoxy end with their client; bounded only to catch a failure.
    for (pid_t pid : pids) {
        bool ended = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ended) << pid << " outlived its client";
        if (!ended) ::kill(pid, SIGKILL);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // The desktop still points at the dead client until the next start.
    EXPECT_EQ(DesktopProxy(), connected);

    std::string expected = before;
    if (c.userChangedProxy) {
        plat::SystemProxySettings own = user_;
        own.mode = "auto";
        own.autoconfigUrl = "http://wpad.user.example/wpad.dat";
        ASSERT_EQ(InChild([own] { return plat::WriteSystemProxy(own) ? "set" : "failed"; }), "set");
        expected = DesktopProxy();
        EXPECT_NE(expected, before);
    }
    // The next start.
    EXPECT_EQ(InChild([] { return UndoEarlierRun() ? "clean" : "left"; }), "clean");
    EXPECT_EQ(DesktopProxy(), expected);
    EXPECT_FALSE(std::filesystem::exists(GetSystemProxyBackupPath()));
    EXPECT_EQ(ReadAll(GetChildRecordPath()), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledClient,
                         ::testing::Values(KillCase{"Pac", true, false}, KillCase{"Global", false, false},
                                           KillCase{"GlobalThenTheUsersOwnProxy", false, true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

}  // namespace
