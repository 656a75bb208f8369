// The whole-system engine with stand-in programs (shell scripts in a private
// tool folder), a recorded privileged helper (nothing runs as root) and the
// device and route table read from fixture files.
#include "services/engine/Tun2Socks.h"
#include "services/engine/UpstreamChain.h"

#include "plat/net.h"
#include "plat/process.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "services/system/NetHelperCommand.h"
#include "services/system/NetSettings.h"
#include "services/api/NodeRequests.h"
#include "services/engine/Tun2SocksConfig.h"
#include "services/system/TunNetwork.h"
#include "engine_events.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using engine_test::Alive;
using engine_test::Event;
using engine_test::RecordingSink;
using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

using HelperArgs = std::vector<std::string>;

std::wstring Ascii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class Tun2SocksFlow : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {g_strModuleDir, g_strTempDir, g_strConfigDbPath, g_strGatewayInterface};
        savedSources_ = GetNetSystemSources();
        g_strModuleDir = Ascii(tmp_.File("app/"));
        g_strTempDir = Ascii(tmp_.File("run/"));
        g_strConfigDbPath = Ascii(tmp_.File("config/config.db"));
        g_strGatewayInterface = L"eth0";
        for (const char* dir : {"app/obscure", "app/proxy", "run", "config", "sys"})
            std::filesystem::create_directories(tmp_.File(dir));
        GetNetSystemSources().sysClassNet = tmp_.File("sys");
        engine_test::SpreadEnginePorts(tmp_.File("ports-taken"));
        Device(true);
        g_pEngineEventSink = &sink_;
        g_nEngineState = 0;
        SetNetCommandRunner([this](const std::vector<std::wstring>& command) { return Helper(command); });
        for (const char* tool : {"obscure/ss-tunnel", "obscure/obfs-local", "obscure/ss-local"}) Tool(tool, "");
        Tool("proxy/tun2socks", kConnects);
    }
    void TearDown() override {
        SetNetCommandRunner(nullptr);
        g_pEngineEventSink = nullptr;
        g_nEngineState = 0;
        GetNetSystemSources() = savedSources_;
        g_strModuleDir = saved_[0];
        g_strTempDir = saved_[1];
        g_strConfigDbPath = saved_[2];
        g_strGatewayInterface = saved_[3];
    }

    // The client's device as sysfs shows it, owned by this user.
    void Device(bool present) {
        std::string dir = tmp_.File("sys/pelmora0");
        if (!present) {
            std::filesystem::remove_all(dir);
            return;
        }
        std::filesystem::create_directories(dir);
        WriteAll(dir + "/tun_flags", "0x1001\n");
        WriteAll(dir + "/owner", std::to_string(::getuid()) + "\n");
    }

    // The recorded helper: it checks that the real helper would take the
    // request, notes it, and answers as told; a tun-add that succeeds makes
    // the device.
    std::wstring Helper(const std::vector<std::wstring>& command) {
        EXPECT_GE(command.size(), 3u);
        if (command.size() < 3) return L"";
        EXPECT_EQ(command[0], L"/usr/bin/pkexec");
        EXPECT_EQ(command[1], g_strModuleDir + L"pelmora-net-helper");
        HelperArgs args;
        for (size_t i = 2; i < command.size(); ++i) args.push_back(plat::WideToUtf8(command[i]));
        nethelper::Request request;
        std::string error;
        EXPECT_TRUE(nethelper::ParseRequest(args, request, error)) << error;
        std::lock_guard<std::mutex> lock(mutex_);
        helper_.push_back(args);
        // Which programs ran when the helper was called.
        CTun2Socks* engine = g_pTun2Socks;
        running_.push_back(engine && engine->GetSocksPid() > 0 && engine->GetTun2SocksPid() > 0);
        if (failing_ == args[0]) return L"error: /usr/bin/ip failed\n";
        if (args[0] == "tun-add") Device(true);
        return L"ok\n";
    }
    std::vector<HelperArgs> HelperCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return helper_;
    }
    std::vector<bool> RunningAtHelperCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }
    void ClearHelperCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        helper_.clear();
        running_.clear();
    }

    // A stand-in that writes its arguments (one a line) beside itself, runs
    // the extra shell text and then stays until ended; the chain's programs
    // stay listening on the port their arguments name.
    void Tool(const std::string& name, const std::string& extra, bool stays = true) {
        std::string path = tmp_.File("app/" + name);
        bool chain = name.rfind("obscure/", 0) == 0;
        std::string stay = chain ? engine_test::ListenCommand() : std::string("sleep 300");
        WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                       "mv \"$0.args.tmp\" \"$0.args\"\n" + extra + (stays ? "\nexec " + stay + "\n" : "\n"));
        ::chmod(path.c_str(), 0700);
    }
    void Remove(const std::string& name) { std::filesystem::remove(tmp_.File("app/" + name)); }
    std::string Args(const std::string& name) {
        std::string path = tmp_.File("app/" + name + ".args");
        for (int i = 0; i < 250 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadAll(path);
    }
    bool Ran(const std::string& name) { return std::filesystem::exists(tmp_.File("app/" + name + ".args")); }
    std::string Record() { return GetTunNetworkRecordPath(); }

    ConnectConfig Plain() {
        ConnectConfig s;
        node_.ip = L"203.0.113.7";
        s.node = &node_;
        ObfsConfig confuse;
        confuse.obfProt = 18388;
        confuse.obfSecret = L"secret";
        s.confuses.push_back(confuse);
        return s;
    }
    void Bridge(ConnectConfig& s) {
        bridgeNode_.ip = L"198.51.100.2";
        s.bridgeNode = &bridgeNode_;
        ObfsConfig bridge;
        bridge.obfProt = 9000;
        bridge.obfSecret = L"bridge secret";
        s.bridges.push_back(bridge);
    }

    static constexpr const char* kConnects =
        "echo 'INFO [app] config file path is /run/tun2socks.ini'\n"
        "echo 'INFO [proxies] default proxy: socks5'\n"
        "echo 'INFO [command] route add 198.18.0.0/15'\n"
        "echo 'INFO [dns] listen on 198.18.0.2:53'";

    TempFolder tmp_;
    ServerNode node_;
    ServerNode bridgeNode_;
    std::vector<std::wstring> saved_;
    NetSystemSources savedSources_;
    RecordingSink sink_;
    std::mutex mutex_;
    std::vector<HelperArgs> helper_;
    std::vector<bool> running_;  // SOCKS client and tun2socks up at each helper call
    std::string failing_;  // the helper operation that fails
};

TEST_F(Tun2SocksFlow, StartsTheChainThenTun2SocksThenRoutesAndStopPutsEverythingBack) {
    // Output of the SOCKS client never changes the state.
    Tool("obscure/ss-local", "echo '[dns] listen on 127.0.0.1:53'");
    CTun2Socks engine;
    engine.countryCodes = [](std::wstring& serverList, std::wstring& login) {
        serverList = L"USA";
        login = L"de";
    };
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(true, &s));
    EXPECT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink_.Events(), (std::vector<Event>{{false, ENGINE_CONFIGURED, 0},
                                                   {false, ENGINE_STARTING, 0},
                                                   {false, ENGINE_ROUTING, 0},
                                                   {false, ENGINE_CONNECTED, 0}}));
    // The device was there: no tun-add; routes and DNS once tun2socks ran.
    EXPECT_EQ(HelperCalls(), (std::vector<HelperArgs>{{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15"}}));
    EXPECT_EQ(RunningAtHelperCalls(), (std::vector<bool>{true}));
    std::string ini = tmp_.File("run/tun2socks.ini");
    EXPECT_EQ(Args("proxy/tun2socks"), "--config=" + ini + "\n");
    EXPECT_EQ(ReadAll(ini), BuildTun2SocksConfig(L"eth0", engine.GetSocksPort(), true, L"de"));
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Straight to the node: the SOCKS client relays UDP too.
    EXPECT_EQ(Args("obscure/ss-local"), "-c\n" + tmp_.File("run/config.json") + "\n-u\n");
    EXPECT_NE(ReadAll(tmp_.File("run/config.json")).find("\"server\": \"203.0.113.7\",\"server_port\": 18388"),
              std::string::npos);
    EXPECT_FALSE(Ran("obscure/ss-tunnel"));
    EXPECT_FALSE(Ran("obscure/obfs-local"));
    EXPECT_TRUE(std::filesystem::exists(Record()));

    pid_t socks = engine.GetSocksPid();
    pid_t tun2socks = engine.GetTun2SocksPid();
    ASSERT_TRUE(Alive(socks));
    ASSERT_TRUE(Alive(tun2socks));
    sink_.Clear();
    ClearHelperCalls();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(Alive(socks));
    EXPECT_FALSE(Alive(tun2socks));
    EXPECT_EQ(HelperCalls(), (std::vector<HelperArgs>{{"tun-down", "pelmora0"}}));
    EXPECT_FALSE(std::filesystem::exists(Record()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(sink_.Events().empty());  // ended by Stop: no reports
}

TEST_F(Tun2SocksFlow, BridgeTunnelFeedsTheSocksClientAndEndsWithStop) {
    CTun2Socks engine;
    ConnectConfig s = Plain();
    Bridge(s);
    ASSERT_TRUE(engine.Start(false, &s));
    std::string tunnelPort = std::to_string(engine.GetTunnelPort());
    // The bridge secret travels in a private file, never on the command line.
    std::string tunnelConfig = tmp_.File("run/tunnel.json");
    EXPECT_EQ(Args("obscure/ss-tunnel"), "-c\n" + tunnelConfig + "\n-u\n");
    EXPECT_EQ(ReadAll(tunnelConfig), "{\"server\": \"198.51.100.2\",\"server_port\": 9000,\"local_address\": "
                                     "\"127.0.0.1\",\"local_port\": " + tunnelPort +
                                         ",\"password\": \"bridge secret\",\"method\": \"aes-256-cfb\","
                                         "\"tunnel_address\": \"203.0.113.7:18388\"}");
    struct stat st {};
    ASSERT_EQ(::stat(tunnelConfig.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The tunnel carries UDP (-u), and so does the SOCKS client.
    EXPECT_EQ(Args("obscure/ss-local"), "-c\n" + tmp_.File("run/config.json") + "\n-u\n");
    EXPECT_NE(ReadAll(tmp_.File("run/config.json")).find("{\"server\": \"127.0.0.1\",\"server_port\": " + tunnelPort),
              std::string::npos);
    pid_t tunnel = engine.GetTunnelPid();
    EXPECT_TRUE(Alive(tunnel));
    engine.Stop();
    EXPECT_FALSE(Alive(tunnel));
}

TEST_F(Tun2SocksFlow, RunningObfuscationClientIsKeptUntilAnotherIsOpened) {
    CTun2Socks engine;
    ConnectConfig obfuscated = Plain();
    obfuscated.confuses[0].protocol = L"auth_aes128_md5";
    obfuscated.confuses[0].obfs = L"http_simple";
    ASSERT_TRUE(engine.Start(false, &obfuscated));
    pid_t first = engine.GetObfsPid();
    ASSERT_TRUE(Alive(first));
    // The obfuscation client carries TCP only: no UDP relay.
    EXPECT_EQ(Args("obscure/ss-local"), "-c\n" + tmp_.File("run/config.json") + "\n");
    // An endpoint without obfuscation leaves the running client alone...
    obfuscated.confuses[0].obfs = L"plain";
    EXPECT_TRUE(engine.StartObfuscation());
    EXPECT_EQ(engine.GetObfsPid(), first);
    EXPECT_TRUE(Alive(first));
    // ...a new client replaces it.
    obfuscated.confuses[0].obfs = L"tls1.2_ticket_auth";
    EXPECT_TRUE(engine.StartObfuscation());
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(Alive(engine.GetObfsPid()));
    engine.Stop();
    EXPECT_EQ(engine.GetObfsPid(), -1);
}

TEST_F(Tun2SocksFlow, TakesTheSettingsAsTheConnectReplyFillsThem) {
    ConnectConfig s;
    s.node = &node_;
    node_.ip = L"192.0.2.44";
    ASSERT_TRUE(ParseMakeConnectReply(
        s, "<root result=\"0\"><confuse obfProt=\"8443\" method=\"chacha20-ietf-poly1305\" obfSecret=\"k\"/></root>"));
    CTun2Socks engine;
    ASSERT_TRUE(engine.Start(false, &s));
    Args("obscure/ss-local");
    EXPECT_EQ(ReadAll(tmp_.File("run/config.json")),
              BuildSocksClientConfig(L"192.0.2.44", 8443, engine.GetSocksPort(), L"k", 120, L"chacha20-ietf-poly1305"));
    engine.Stop();
}

TEST_F(Tun2SocksFlow, MissingDeviceIsMadeOnceThroughTheHelper) {
    Device(false);
    CTun2Socks engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(false, &s));
    std::vector<HelperArgs> calls = HelperCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], (HelperArgs{"tun-add", "pelmora0"}));
    EXPECT_FALSE(RunningAtHelperCalls()[0]);  // the device before any program
    // Without the rule the country line is left out.
    EXPECT_EQ(ReadAll(tmp_.File("run/tun2socks.ini")), BuildTun2SocksConfig(L"eth0", engine.GetSocksPort(), false, L""));
    engine.Stop();
    ClearHelperCalls();
    Device(false);  // seen once: not looked for again in this run
    ASSERT_TRUE(engine.Start(false, &s));
    for (const HelperArgs& call : HelperCalls()) EXPECT_NE(call[0], "tun-add");
    engine.Stop();
}

TEST_F(Tun2SocksFlow, StartRefusalsStartNothing) {
    struct Case {
        const char* what;
        bool device;
        bool settings;
        Event failure;
    } cases[] = {
        {"no settings", true, false, {false, ENGINE_FAILED, REASON_NONE}},
        {"no device and the helper fails", false, true, {false, ENGINE_FAILED, REASON_TAP_DRIVER}},
    };
    failing_ = "tun-add";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device(c.device);
        sink_.Clear();
        CTun2Socks engine;
        ConnectConfig s = Plain();
        EXPECT_FALSE(engine.Start(false, c.settings ? &s : nullptr));
        EXPECT_EQ(sink_.Events(), std::vector<Event>{c.failure});
    }
    // Settings without a node or without a confuse endpoint.
    Device(true);
    CTun2Socks engine;
    ConnectConfig s = Plain();
    s.node = nullptr;
    sink_.Clear();
    EXPECT_FALSE(engine.Start(false, &s));
    s = Plain();
    s.confuses.clear();
    EXPECT_FALSE(engine.Start(false, &s));
    EXPECT_EQ(sink_.Events(), (std::vector<Event>{{false, ENGINE_FAILED, REASON_NONE}, {false, ENGINE_FAILED, REASON_NONE}}));
    EXPECT_FALSE(Ran("obscure/ss-local"));
    EXPECT_FALSE(Ran("proxy/tun2socks"));
}

TEST_F(Tun2SocksFlow, FailingStepsCloseWhatThisStartOpened) {
    // The SOCKS client missing: the tunnel goes, tun2socks never starts.
    {
        Remove("obscure/ss-local");
        CTun2Socks engine;
        ConnectConfig s = Plain();
        Bridge(s);
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_EQ(sink_.Events().back(), (Event{false, ENGINE_FAILED, REASON_KERNEL_MISSING}));
        EXPECT_EQ(engine.GetTunnelPid(), -1);
        for (const plat::ChildProcessInfo& child : plat::ListChildProcesses()) EXPECT_NE(child.program, "ss-tunnel");
        EXPECT_FALSE(Ran("proxy/tun2socks"));
        Tool("obscure/ss-local", "");
    }
    // tun2socks missing: tunnel and SOCKS client go, no routes.
    {
        Remove("proxy/tun2socks");
        sink_.Clear();
        CTun2Socks engine;
        ConnectConfig s = Plain();
        Bridge(s);
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_EQ(sink_.Events(), std::vector<Event>{(Event{false, ENGINE_FAILED, REASON_TUN2SOCKS_FAILED})});
        EXPECT_EQ(engine.GetTunnelPid(), -1);
        EXPECT_EQ(engine.GetSocksPid(), -1);
        for (const plat::ChildProcessInfo& child : plat::ListChildProcesses()) {
            EXPECT_NE(child.program, "ss-local");
            EXPECT_NE(child.program, "ss-tunnel");
        }
        EXPECT_TRUE(HelperCalls().empty());
        Tool("proxy/tun2socks", kConnects);
    }
    // No gateway interface to name in the configuration.
    {
        g_strGatewayInterface.clear();
        sink_.Clear();
        CTun2Socks engine;
        ConnectConfig s = Plain();
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_EQ(sink_.Events(), std::vector<Event>{(Event{false, ENGINE_FAILED, REASON_NONE})});
        EXPECT_FALSE(Ran("proxy/tun2socks"));
        g_strGatewayInterface = L"eth0";
    }
}

TEST_F(Tun2SocksFlow, RoutesRefusedByTheHelperEndEverythingAndPutBackWhatWasDone) {
    failing_ = "tun-up";
    CTun2Socks engine;
    ConnectConfig s = Plain();
    EXPECT_FALSE(engine.Start(false, &s));
    EXPECT_EQ(sink_.Events().back(), (Event{false, ENGINE_FAILED, REASON_SET_ROUTE}));
    EXPECT_EQ(engine.GetTun2SocksPid(), -1);
    EXPECT_EQ(engine.GetSocksPid(), -1);
    // Part of it may have been done before the helper failed.
    EXPECT_EQ(HelperCalls(), (std::vector<HelperArgs>{{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15"},
                                                      {"tun-down", "pelmora0"}}));
    EXPECT_FALSE(std::filesystem::exists(Record()));
}

TEST_F(Tun2SocksFlow, Tun2SocksEndingBeforeItConnectsIsAFailure) {
    struct Case {
        const char* what;
        std::string output;
        std::vector<Event> events;
    } cases[] = {
        // Named to the user with how it ended.
        {"silent", "exit 1", {{false, ENGINE_FAILED, REASON_PROGRAM_FAILED}}},
        // It said why: that one failure is all.
        {"with a reason", "echo 'Create tun interface failed: device busy'; exit 1",
         {{false, ENGINE_FAILED, REASON_TUN_FAILED}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tool("proxy/tun2socks", c.output, false);
        sink_.Clear();
        CTun2Socks engine;
        engine.connectTimeoutMs = 1500;
        ConnectConfig s = Plain();
        // Its end fails the start itself, or the wait for its word after it.
        engine.Start(false, &s);
        EXPECT_TRUE(sink_.WaitFor(c.events.back()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));  // past the time-out
        EXPECT_EQ(sink_.Events(), c.events);
        if (c.events.back().reason == REASON_PROGRAM_FAILED) {
            EXPECT_EQ(LastProgramFailure().kind, ProgramFailure::Exited);
            EXPECT_EQ(LastProgramFailure().status, 1);
            EXPECT_EQ(LastProgramFailure().program, Ascii(tmp_.File("app/proxy/tun2socks")));
        }
        engine.Stop();
    }
}

TEST_F(Tun2SocksFlow, ConnectionNeverReportedTimesOut) {
    Tool("proxy/tun2socks", "echo '[app] config file path is x'");
    CTun2Socks engine;
    engine.connectTimeoutMs = 300;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_TRUE(sink_.WaitFor({false, ENGINE_FAILED, REASON_TUN2SOCKS_FAILED}));
    EXPECT_TRUE(sink_.WaitFor({false, ENGINE_CONFIGURED, 0}));
    EXPECT_EQ(sink_.Events().size(), 2u);
    engine.Stop();
    // A connection reported in time is never failed later.
    Tool("proxy/tun2socks", kConnects);
    engine.connectTimeoutMs = 1500;
    sink_.Clear();
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(sink_.Events().back(), (Event{false, ENGINE_CONNECTED, 0}));
    engine.Stop();
}

TEST_F(Tun2SocksFlow, ChildEndingWhileConnectedIsReported) {
    CTun2Socks engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(false, &s));
    ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}));
    g_nEngineState = ENGINE_CONNECTED;  // the window has handled it
    pid_t socks = engine.GetSocksPid();
    ASSERT_TRUE(Alive(socks));
    sink_.Clear();
    ::kill(socks, SIGKILL);
    EXPECT_TRUE(sink_.WaitFor({true, ENGINE_FAILED, REASON_PROCESS_KILLED}));
    EXPECT_EQ(engine.GetSocksPid(), -1);
    EXPECT_EQ(sink_.Events(), std::vector<Event>{(Event{true, ENGINE_FAILED, REASON_PROCESS_KILLED})});
    engine.Stop();
}

TEST_F(Tun2SocksFlow, ChangesLeftByACrashedRunArePutBack) {
    // A run that ended without Stop left its record and its route.
    {
        CTun2Socks engine;
        ConnectConfig s = Plain();
        ASSERT_TRUE(engine.Start(false, &s));
        ASSERT_TRUE(std::filesystem::exists(Record()));
        engine.Stop();
    }
    WriteAll(Record(), "device pelmora0\n");
    ClearHelperCalls();
    failing_ = "tun-down";
    EXPECT_FALSE(RestoreTunNetwork());
    EXPECT_TRUE(std::filesystem::exists(Record()));  // kept for the next try
    failing_.clear();
    ClearHelperCalls();
    EXPECT_TRUE(RestoreTunNetwork());
    EXPECT_EQ(HelperCalls(), (std::vector<HelperArgs>{{"tun-down", "pelmora0"}}));
    EXPECT_FALSE(std::filesystem::exists(Record()));
    EXPECT_TRUE(RestoreTunNetwork());  // nothing left

    // The device is gone (a reboot): its routes and DNS went with it.
    WriteAll(Record(), "device pelmora0\n");
    Device(false);
    ClearHelperCalls();
    EXPECT_TRUE(RestoreTunNetwork());
    EXPECT_TRUE(HelperCalls().empty());
    EXPECT_FALSE(std::filesystem::exists(Record()));
    // A record naming no device of the client's is dropped unread.
    WriteAll(Record(), "device eth0\n");
    EXPECT_TRUE(RestoreTunNetwork());
    EXPECT_TRUE(HelperCalls().empty());

    // A start puts a leftover back before it changes anything.
    Device(true);
    WriteAll(Record(), "device pelmora0\n");
    ClearHelperCalls();
    CTun2Socks engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_EQ(HelperCalls(), (std::vector<HelperArgs>{{"tun-down", "pelmora0"},
                                                      {"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15"}}));
    EXPECT_EQ(ReadAll(Record()), "device pelmora0\n");
    engine.Stop();
}

}  // namespace

namespace {

bool ChainChildRuns(const std::string& program) {
    for (const plat::ChildProcessInfo& child : plat::ListChildProcesses())
        if (child.program == program) return true;
    return false;
}

// A chain program that never serves its port, or ends before it does, fails
// its step as one that could not start; tun2socks is then never started.
TEST_F(Tun2SocksFlow, AChainProgramThatNeverListensOrEndsFirstFailsItsStep) {
    struct Case {
        const char* what;
        const char* tool;
        const char* program;
        const char* extra;
        bool obfuscated;
        Event failure;
        ProgramFailure::Kind why;
    } cases[] = {
        {"tunnel ends", "obscure/ss-tunnel", "ss-tunnel", "exit 1", false,
         {false, ENGINE_FAILED, REASON_PROGRAM_FAILED}, ProgramFailure::Exited},
        {"obfuscation client ends", "obscure/obfs-local", "obfs-local", "exit 1", true,
         {true, ENGINE_FAILED, REASON_OBFS_FAILED}, ProgramFailure::Exited},
        {"SOCKS client never listens", "obscure/ss-local", "ss-local", "exec sleep 300", false,
         {false, ENGINE_FAILED, REASON_PROGRAM_FAILED}, ProgramFailure::NoPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tool(c.tool, c.extra);
        sink_.Clear();
        CTun2Socks engine;
        ConnectConfig s = Plain();
        if (c.obfuscated) {
            s.confuses[0].protocol = L"auth_aes128_md5";
            s.confuses[0].obfs = L"http_simple";
        } else {
            Bridge(s);
        }
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_TRUE(Ran(c.tool));
        EXPECT_EQ(sink_.Events(), std::vector<Event>{c.failure});
        // The prompt names the program and why.
        EXPECT_EQ(LastProgramFailure().kind, c.why);
        EXPECT_EQ(LastProgramFailure().program, Ascii(tmp_.File("app/" + std::string(c.tool))));
        EXPECT_FALSE(ChainChildRuns(c.program));
        // The tunnel in front of a failed SOCKS client goes with it.
        EXPECT_EQ(engine.GetTunnelPid(), -1);
        EXPECT_FALSE(ChainChildRuns("ss-tunnel"));
        EXPECT_FALSE(Ran("proxy/tun2socks"));
        EXPECT_TRUE(HelperCalls().empty());
        engine.Stop();
        for (const char* program : {"ss-tunnel", "obfs-local", "ss-local", "tun2socks"})
            EXPECT_FALSE(ChainChildRuns(program));
        std::filesystem::remove(tmp_.File("app/" + std::string(c.tool) + ".args"));
        Tool(c.tool, "");
    }
}

TEST_F(Tun2SocksFlow, Tun2SocksStartsOnlyOnceTheChainListens) {
    // Each program takes a while before it listens.
    for (const char* tool : {"obscure/ss-tunnel", "obscure/ss-local"}) Tool(tool, "sleep 0.4");
    CTun2Socks engine;
    ConnectConfig s = Plain();
    Bridge(s);
    ASSERT_TRUE(engine.Start(false, &s));
    // tun2socks has just been started: the ports it relies on already accept.
    EXPECT_GE(plat::TcpConnectTime("127.0.0.1", static_cast<uint16_t>(engine.GetTunnelPort()), 1000), 0);
    EXPECT_GE(plat::TcpConnectTime("127.0.0.1", static_cast<uint16_t>(engine.GetSocksPort()), 1000), 0);
    EXPECT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}));
    engine.Stop();
}

}  // namespace
