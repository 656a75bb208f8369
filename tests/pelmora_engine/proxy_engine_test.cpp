// The proxy engine: the files and argument vectors it gives the chain's
// programs, the checks on the service's values, and its start/stop flow with
// stand-in programs (shell scripts in a private tool folder) and the system
// proxy in GSettings' keyfile backend.
#include "services/engine/ProxyEngine.h"

#include "plat/net.h"
#include "plat/process.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/api/NodeRequests.h"
#include "services/engine/PacServer.h"
#include "engine_events.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using engine_test::Alive;
using engine_test::Event;
using engine_test::RecordingSink;
using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// Evaluated during static initialisation, so the keyfile backend and its private folder are in
// place before any test touches the system proxy. SetUp asserts that this worked.
const bool kConfigured = engine_test::UseTestProxySettings();

// Widens each byte to one wide character. It is used here on ASCII paths.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Hosts are refused when they are empty or hold spaces, a leading dash, an empty label, a control
// character, an underscore, a label starting with a dash, quotes or non-ASCII letters. IPv4 and
// IPv6 addresses and dotted names pass.
TEST(EngineChecks, HostsPortsMethodsAndSecrets) {
    struct HostCase {
        const wchar_t* host;
        bool ok;
    } hosts[] = {
        {L"203.0.113.7", true},   {L"2001:db8::1", true},         {L"node-1.example.net", true},
        {L"", false},             {L"1.2.3.4 --plugin", false},  {L"-s", false},
        {L"a..b", false},         {L"host\n", false},            {L"bad_host", false},
        {L"x.-y", false},         {L"\"q\"", false},             {L"h\u00e9.example", false},
    };
    for (const HostCase& c : hosts) EXPECT_EQ(IsValidEngineHost(c.host), c.ok) << plat::WideToUtf8(c.host);
    // Ports are taken as int, so 0, 65536 and negative values all fall outside 1 to 65535.
    EXPECT_TRUE(IsValidEnginePort(1));
    EXPECT_TRUE(IsValidEnginePort(65535));
    EXPECT_FALSE(IsValidEnginePort(0));
    EXPECT_FALSE(IsValidEnginePort(65536));
    EXPECT_FALSE(IsValidEnginePort(-1));
    EXPECT_TRUE(IsValidEngineMethod(L"aes-256-cfb"));
    EXPECT_TRUE(IsValidEngineMethod(L"chacha20-ietf-poly1305"));
    // 'none' and 'table' are refused as method names, and so is any text holding spaces.
    EXPECT_FALSE(IsValidEngineMethod(L"none"));
    EXPECT_FALSE(IsValidEngineMethod(L"table"));
    EXPECT_FALSE(IsValidEngineMethod(L"aes-256-cfb --plugin x"));
    // A secret may hold quotes, backslashes and spaces, which the JSON writer escapes. A line
    // break, an empty value or more than 1024 characters is refused.
    EXPECT_TRUE(IsValidEngineSecret(L"p@ss\"w\\ord with spaces"));
    EXPECT_FALSE(IsValidEngineSecret(L""));
    EXPECT_FALSE(IsValidEngineSecret(L"pass\nlisten-address 0.0.0.0:1"));
    EXPECT_FALSE(IsValidEngineSecret(L"pass\r"));
    EXPECT_FALSE(IsValidEngineSecret(std::wstring(1025, L'a')));
}

TEST(EngineFiles, SocksClientConfigIsOneLineOfEscapedJson) {
    EXPECT_EQ(BuildSocksClientConfig(L"127.0.0.1", 18388, 18010, L"p@ss\"w\\", 120, L"aes-256-cfb"),
              "{\"server\": \"127.0.0.1\",\"server_port\": 18388,\"local_address\": \"127.0.0.1\",\"local_port\": 18010,"
              "\"password\": \"p@ss\\\"w\\\\\",\"timeout\": 120,\"method\": \"aes-256-cfb\",\"fast_open\": false}");
    EXPECT_EQ(BuildSocksClientConfig(L"n.example", 1, 2, L"\u00e9\t", 0, L"rc4-md5"),
              "{\"server\": \"n.example\",\"server_port\": 1,\"local_address\": \"127.0.0.1\",\"local_port\": 2,"
              "\"password\": \"\xc3\xa9\\u0009\",\"timeout\": 0,\"method\": \"rc4-md5\",\"fast_open\": false}");
}

// Lines end in CRLF and the last has no line end. The first port is where the HTTP proxy listens;
// the second is the SOCKS port it forwards to.
TEST(EngineFiles, HttpProxyConfigHasCrlfAndNoFinalLineEnd) {
    EXPECT_EQ(BuildHttpProxyConfig(1080, 8010),
              "listen-address 127.0.0.1:1080\r\ntoggle 0\r\nforward-socks5 / 127.0.0.1:8010 .");
}

// A symbolic link at the target is replaced by a new regular file of mode 0600 instead of being
// written through. A missing parent folder makes the write fail.
TEST(EngineFiles, PrivateWriteReplacesALinkInsteadOfFollowingIt) {
    TempFolder tmp;
    WriteAll(tmp.File("victim"), "keep");
    std::filesystem::create_symlink(tmp.File("victim"), tmp.File("config.json"));
    ASSERT_TRUE(WriteFilePrivate(tmp.WFile("config.json"), "{}"));
    EXPECT_EQ(ReadAll(tmp.File("victim")), "keep");
    EXPECT_EQ(ReadAll(tmp.File("config.json")), "{}");
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.File("config.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(WriteFilePrivate(tmp.WFile("missing/config.json"), "{}"));
}

class ProxyEngineFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kConfigured);
        // Saved in this order and restored by index in TearDown.
        saved_ = {g_strModuleDir, g_strTempDir, g_strConfigDbPath};
        savedSources_ = GetNetSystemSources();
        engine_test::SpreadEnginePorts(tmp_.File("ports-taken"));
        g_strModuleDir = W(tmp_.File("app/"));
        g_strTempDir = W(tmp_.File("run/"));
        g_strConfigDbPath = W(tmp_.File("config/config.db"));
        std::filesystem::create_directories(tmp_.File("app/obscure"));
        std::filesystem::create_directories(tmp_.File("app/proxy"));
        std::filesystem::create_directories(tmp_.File("run"));
        std::filesystem::create_directories(tmp_.File("config"));
        // Without the GSettings proxy schemas the flow tests still run, and the tests that read
        // the system proxy skip.
        proxyAvailable_ = plat::SystemProxyAvailable();
        if (proxyAvailable_) {
            plat::SystemProxySettings user;
            // Every test starts from the mode 'none', so a stop can be seen to bring it back.
            user.mode = "none";
            ASSERT_TRUE(plat::WriteSystemProxy(user));
        }
        // 0 means no PAC server, so PAC mode uses a file URL unless a test sets a port.
        g_nPacPort = 0;
        g_pEngineEventSink = &sink_;
        for (const char* tool : {"obscure/ss-tunnel", "obscure/obfs-local", "obscure/ss-local", "proxy/privoxy"})
            Tool(tool, "");
    }
    void TearDown() override {
        g_pEngineEventSink = nullptr;
        GetNetSystemSources() = savedSources_;
        g_strModuleDir = saved_[0];
        g_strTempDir = saved_[1];
        g_strConfigDbPath = saved_[2];
    }

    // A stand-in that writes its arguments (one a line) beside itself, runs
    // the extra shell text and then listens on the port its arguments name
    // (or, without listens, only stays) until ended.
    void Tool(const std::string& name, const std::string& extra, bool listens = true) {
        // The script writes its arguments to a .tmp file and renames it to .args, so a reader
        // polling for .args never sees half a list. exec replaces the shell, so the engine's child
        // is the listener or the sleep itself.
        std::string path = tmp_.File("app/" + name);
        WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                       "mv \"$0.args.tmp\" \"$0.args\"\n" + extra + "\nexec " +
                           (listens ? engine_test::ListenCommand() : std::string("sleep 300")) + "\n");
        ::chmod(path.c_str(), 0700);
    }
    void Remove(const std::string& name) { std::filesystem::remove(tmp_.File("app/" + name)); }
    // Waits up to 250 × 20 ms, that is 5 s, for the script to have run, then reads its arguments.
    std::string Args(const std::string& name) {
        std::string path = tmp_.File("app/" + name + ".args");
        for (int i = 0; i < 250 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadAll(path);
    }
    // Unlike Args, this checks at once without waiting.
    bool Ran(const std::string& name) { return std::filesystem::exists(tmp_.File("app/" + name + ".args")); }

    // Settings with a plain endpoint on the node; the nodes belong to the
    // fixture, as the server list owns them in the client.
    ConnectConfig Plain() {
        ConnectConfig s;
        // Both nodes are fixture members, so the pointers stored in the returned settings stay
        // valid for the whole test.
        node_.ip = L"203.0.113.7";
        bridgeNode_.ip.clear();
        s.node = &node_;
        ObfsConfig confuse;
        // This port appears as server_port in the written config, and the secret's quote must come
        // out escaped.
        confuse.obfProt = 18388;
        confuse.obfSecret = L"p\"w";
        s.confuses.push_back(confuse);
        return s;
    }

    // Sets the chosen bridge node's address.
    void Bridge(ConnectConfig& s, const std::wstring& ip) {
        bridgeNode_.ip = ip;
        s.bridgeNode = &bridgeNode_;
    }

    TempFolder tmp_;
    ServerNode node_;
    ServerNode bridgeNode_;
    std::vector<std::wstring> saved_;
    NetSystemSources savedSources_;
    RecordingSink sink_;
    bool proxyAvailable_ = false;
};

// Settings without a confuse endpoint, or no settings at all, fail before anything is launched.
// Each attempt sends one FAILED with no reason.
TEST_F(ProxyEngineFlow, SettingsWithoutConfuseEndpointFailAtOnce) {
    CProxyEngine engine;
    ConnectConfig s = Plain();
    s.confuses.clear();
    EXPECT_FALSE(engine.Start(false, &s));
    EXPECT_FALSE(engine.Start(false, nullptr));
    EXPECT_EQ(sink_.Events(), (std::vector<Event>{{true, ENGINE_FAILED, REASON_NONE}, {true, ENGINE_FAILED, REASON_NONE}}));
    EXPECT_FALSE(Ran("obscure/ss-local"));
}

// Covers the whole plain chain: the states in order, the SOCKS client's arguments and private
// config, the HTTP proxy's arguments and config, and the system proxy set to the HTTP port. Stop
// must end exactly the engine's two children, restore 'none' and send nothing more.
TEST_F(ProxyEngineFlow, PlainEndpointRunsSocksClientAndHttpProxyAndStopEndsExactlyThem) {
    if (!proxyAvailable_) GTEST_SKIP() << "no GSettings proxy schemas";
    // Another program of this client is not the engine's to end.
    CRedirector other;
    // A child of this process that the engine did not start, with a name like the SOCKS client's.
    // It must survive Stop.
    std::filesystem::create_directories(tmp_.File("other"));
    std::string otherPath = tmp_.File("other/ss-local-check");
    WriteAll(otherPath, "#!/bin/sh\nexec sleep 300\n");
    ::chmod(otherPath.c_str(), 0700);
    ASSERT_TRUE(other.Open({W(otherPath)}));

    CProxyEngine engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(sink_.Events(), (std::vector<Event>{{true, ENGINE_STARTING, 0},
                                                   {true, ENGINE_CONFIGURED, 0},
                                                   {true, ENGINE_ROUTING, 0},
                                                   {true, ENGINE_CONNECTED, 0}}));
    std::string config = tmp_.File("run/config.json");
    // Arguments are read one per line: '-c', the config path and nothing else.
    EXPECT_EQ(Args("obscure/ss-local"), "-c\n" + config + "\n");
    EXPECT_EQ(ReadAll(config), "{\"server\": \"203.0.113.7\",\"server_port\": 18388,\"local_address\": \"127.0.0.1\","
                               "\"local_port\": " + std::to_string(engine.GetSocksPort()) +
                                   ",\"password\": \"p\\\"w\",\"timeout\": 120,\"method\": \"aes-256-cfb\","
                                   "\"fast_open\": false}");
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string cfg = tmp_.File("run/privoxy.cfg");
    EXPECT_EQ(Args("proxy/privoxy"), "--no-daemon\n" + cfg + "\n");
    EXPECT_EQ(ReadAll(cfg), BuildHttpProxyConfig(engine.GetHttpProxyPort(), engine.GetSocksPort()));
    EXPECT_FALSE(Ran("obscure/ss-tunnel"));
    EXPECT_FALSE(Ran("obscure/obfs-local"));
    // The port is the one the engine chose, read back from the system proxy settings.
    EXPECT_EQ(QueryConnectionProxyServer(), L"127.0.0.1:" + std::to_wstring(engine.GetHttpProxyPort()));
    EXPECT_TRUE(engine.HasSystemProxy());

    pid_t socks = engine.GetSocksPid();
    pid_t http = engine.GetHttpProxyPid();
    ASSERT_TRUE(Alive(socks));
    ASSERT_TRUE(Alive(http));
    sink_.Clear();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(Alive(socks));
    EXPECT_FALSE(Alive(http));
    EXPECT_EQ(QueryConnectionProxyServer(), L"");  // the user's "none" is back
    // Gives any exit report from the ended children time to arrive before the check that there is
    // none.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(sink_.Events().empty());  // ended by Stop: no exit reports
    pid_t otherPid = other.GetProcessId();
    EXPECT_TRUE(Alive(otherPid));
    other.Close();
    // The survivor is ended here, so the test leaves no process behind.
    EXPECT_TRUE(plat::EndProcess(otherPid));
}

// With a bridge, the tunnel listens locally and forwards to the node's endpoint, and the SOCKS
// client connects to the tunnel's local port instead of to the node.
TEST_F(ProxyEngineFlow, BridgeWithoutObfuscationRunsTheTunnelInFrontOfTheSocksClient) {
    CProxyEngine engine;
    ConnectConfig s = Plain();
    Bridge(s, L"198.51.100.2");
    ObfsConfig bridge;
    bridge.obfProt = 9000;
    // A secret shaped like an option, to show that it never becomes an argument.
    bridge.obfSecret = L"-k secret";
    bridge.method = L"chacha20-ietf";
    s.bridges.push_back(bridge);
    ASSERT_TRUE(engine.Start(false, &s));
    std::string tunnelPort = std::to_string(engine.GetTunnelPort());
    // The secret travels in a private file, never on the command line.
    std::string tunnelConfig = tmp_.File("run/tunnel.json");
    EXPECT_EQ(Args("obscure/ss-tunnel"), "-c\n" + tunnelConfig + "\n-u\n");
    EXPECT_EQ(ReadAll(tunnelConfig), "{\"server\": \"198.51.100.2\",\"server_port\": 9000,\"local_address\": "
                                     "\"127.0.0.1\",\"local_port\": " + tunnelPort +
                                         ",\"password\": \"-k secret\",\"method\": \"chacha20-ietf\","
                                         "\"tunnel_address\": \"203.0.113.7:18388\"}");
    struct stat st {};
    ASSERT_EQ(::stat(tunnelConfig.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Called only to wait until the SOCKS client has run, before its config is read.
    Args("obscure/ss-local");
    EXPECT_NE(ReadAll(tmp_.File("run/config.json")).find("{\"server\": \"127.0.0.1\",\"server_port\": " + tunnelPort + ","),
              std::string::npos);
    EXPECT_FALSE(Ran("obscure/obfs-local"));
    pid_t tunnel = engine.GetTunnelPid();
    EXPECT_TRUE(Alive(tunnel));
    engine.Stop();
    EXPECT_FALSE(Alive(tunnel));
}

TEST_F(ProxyEngineFlow, ObfuscatedBridgeIsReachedByTheObfuscationClientWithoutTunnel) {
    CProxyEngine engine;
    ConnectConfig s = Plain();
    Bridge(s, L"bridge.example.net");
    ObfsConfig bridge;
    bridge.obfProt = 443;
    bridge.protocol = L"auth_sha1";
    bridge.obfs = L"tls1.2_ticket_auth";
    s.bridges.push_back(bridge);
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_FALSE(Ran("obscure/ss-tunnel"));
    std::string obfsPort = std::to_string(engine.GetObfsPort());
    // The bridge's obfs value reaches the command line as 'tls'.
    EXPECT_EQ(Args("obscure/obfs-local"),
              "-s\nbridge.example.net\n-p\n443\n-b\n127.0.0.1\n-l\n" + obfsPort + "\n--obfs\ntls\n");
    Args("obscure/ss-local");
    EXPECT_NE(ReadAll(tmp_.File("run/config.json")).find("{\"server\": \"127.0.0.1\",\"server_port\": " + obfsPort + ","),
              std::string::npos);
    engine.Stop();
}

TEST_F(ProxyEngineFlow, MissingProgramsGiveTheirReasons) {
    struct Case {
        const char* missing;
        bool obfuscated;
        Event failure;
    } cases[] = {
        {"obscure/ss-local", false, {true, ENGINE_FAILED, REASON_KERNEL_MISSING}},
        {"proxy/privoxy", false, {true, ENGINE_FAILED, REASON_PROXY_MISSING}},
        {"obscure/obfs-local", true, {true, ENGINE_FAILED, REASON_OBFS_MISSING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        Remove(c.missing);
        sink_.Clear();
        CProxyEngine engine;
        ConnectConfig s = Plain();
        if (c.obfuscated) {
            s.confuses[0].protocol = L"auth_aes128_md5";
            s.confuses[0].obfs = L"http_simple";
        }
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_EQ(sink_.Events().back(), c.failure);
        EXPECT_FALSE(engine.IsRunning());
        // A failing HTTP proxy takes the SOCKS client down with it.
        if (std::string(c.missing) == "proxy/privoxy") {
            EXPECT_EQ(engine.GetSocksPid(), -1);
            // The SOCKS pid reads -1, and no child of that name remains.
            for (const plat::ChildProcessInfo& child : plat::ListChildProcesses())
                EXPECT_NE(child.program, "ss-local");
        }
        engine.Stop();
        Tool(c.missing, "");
    }
}

// Each unsafe value makes Start fail with FAILED and no reason, before any file is written or
// program run.
TEST_F(ProxyEngineFlow, HostileServiceValuesStartNothing) {
    struct Case {
        const char* what;
        void (*change)(ConnectConfig&);
    } cases[] = {
        {"secret with a line break", [](ConnectConfig& s) { s.confuses[0].obfSecret = L"x\n\"fast_open\": true"; }},
        {"empty secret", [](ConnectConfig& s) { s.confuses[0].obfSecret.clear(); }},
        {"unknown method", [](ConnectConfig& s) { s.confuses[0].method = L"none"; }},
        {"address with options", [](ConnectConfig& s) { s.node->ip = L"1.2.3.4 --plugin /bin/x"; }},
        {"port out of range", [](ConnectConfig& s) { s.confuses[0].obfProt = 70000; }},
        {"port zero", [](ConnectConfig& s) { s.confuses[0].obfProt = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink_.Clear();
        CProxyEngine engine;
        ConnectConfig s = Plain();
        c.change(s);
        EXPECT_FALSE(engine.Start(false, &s));
        EXPECT_EQ(sink_.Events().back(), (Event{true, ENGINE_FAILED, REASON_NONE}));
        // No case may write this file, so it must be absent in every iteration.
        EXPECT_FALSE(std::filesystem::exists(tmp_.File("run/config.json")));
        EXPECT_FALSE(Ran("obscure/ss-local"));
    }
    // A tunnel secret with a line break never reaches the tunnel.
    CProxyEngine engine;
    ConnectConfig s = Plain();
    Bridge(s, L"198.51.100.2");
    ObfsConfig bridge;
    bridge.obfProt = 9000;
    bridge.obfSecret = L"a\nb";
    s.bridges.push_back(bridge);
    sink_.Clear();
    EXPECT_FALSE(engine.Start(false, &s));
    // This failure is posted, not sent, unlike the node checks above.
    EXPECT_EQ(sink_.Events().back(), (Event{false, ENGINE_FAILED, REASON_NONE}));
    EXPECT_FALSE(Ran("obscure/ss-tunnel"));
}

TEST_F(ProxyEngineFlow, LostTransportAndEndedChildrenAreReported) {
    std::string go = tmp_.File("go");
    Tool("obscure/ss-local", "echo ' 2026-12-14 ERROR: getpeername: Transport endpoint is not connected'");
    Tool("obscure/obfs-local", engine_test::ListenCommand() + " & l=$!\nwhile [ ! -e '" + go +
                                   "' ]; do sleep 0.05; done; kill $l; exit 3");
    CProxyEngine engine;
    ConnectConfig s = Plain();
    s.confuses[0].protocol = L"auth_aes128_md5";
    s.confuses[0].obfs = L"http_simple";
    ASSERT_TRUE(engine.Start(false, &s));
    EXPECT_TRUE(sink_.WaitFor({true, ENGINE_FAILED, REASON_NONE}));
    // Only a prefix of 20 characters is compared: '-s', the node address, '-p' and the first two
    // digits of 18388 from Plain.
    EXPECT_EQ(Args("obscure/obfs-local").substr(0, 20), "-s\n203.0.113.7\n-p\n18");
    sink_.Clear();
    WriteAll(go, "");
    EXPECT_TRUE(sink_.WaitFor({true, ENGINE_FAILED, REASON_PROCESS_KILLED}));
    EXPECT_EQ(sink_.Events(), (std::vector<Event>{{true, ENGINE_FAILED, REASON_OBFS_FAILED},
                                                   {true, ENGINE_FAILED, REASON_PROCESS_KILLED}}));
    engine.Stop();
}

TEST_F(ProxyEngineFlow, PacModeWithoutPacServerUsesTheFileUrl) {
    if (!proxyAvailable_) GTEST_SKIP() << "no GSettings proxy schemas";
    WriteAll(tmp_.File("app/proxy/proxy.pac"), "function FindProxyForURL(u, h) { return \"__PROXY__\"; }");
    CProxyEngine engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(true, &s));
    EXPECT_TRUE(engine.IsPacMode());
    std::string pac = tmp_.File("run/proxy.pac");
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), W("file://" + pac));
    EXPECT_FALSE(std::filesystem::exists(tmp_.File("app/proxy.pac")));  // the program folder stays as installed
    EXPECT_EQ(ReadAll(pac), "function FindProxyForURL(u, h) { return \"PROXY 127.0.0.1:" +
                                std::to_string(engine.GetHttpProxyPort()) + ";DIRECT;\"; }");
    EXPECT_EQ(sink_.Events().back(), (Event{true, ENGINE_CONNECTED, 0}));
    engine.Stop();
    // Stop deletes the copy and clears the URL.
    EXPECT_FALSE(std::filesystem::exists(pac));
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), L"");
}

// The auto-config file served is the shipped template with the proxy in its
// answer only: its comments keep their words.
TEST_F(ProxyEngineFlow, TheShippedTemplateGetsTheProxyInItsAnswerOnly) {
    if (!proxyAvailable_) GTEST_SKIP() << "no GSettings proxy schemas";
    const std::string shipped = ReadAll(std::string(VELOUR_SOURCE_DIR) + "/src/pelmora/outside/proxy.pac");
    ASSERT_FALSE(shipped.empty());
    WriteAll(tmp_.File("app/proxy/proxy.pac"), shipped);
    CProxyEngine engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(true, &s));
    const std::string written = ReadAll(tmp_.File("run/proxy.pac"));
    const std::string proxy = "return \"PROXY 127.0.0.1:" + std::to_string(engine.GetHttpProxyPort()) + ";DIRECT;\";";
    const size_t at = written.find(proxy);
    EXPECT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.find("PROXY 127.0.0.1"), at + std::string("return \"").size()) << written;
    // No later occurrence of the address may exist, so the template's comments kept their words.
    EXPECT_EQ(written.find("127.0.0.1", at + proxy.size()), std::string::npos) << written;
    engine.Stop();
}

// The smart mode's template is an installed file: without it the user's
// proxy is left alone (never turned into a global proxy) and the missing file
// is reported, not a proxy that could not be set.
TEST_F(ProxyEngineFlow, PacModeWithoutTemplateLeavesTheProxyAloneAndNamesTheFile) {
    if (!proxyAvailable_) GTEST_SKIP() << "no GSettings proxy schemas";
    const struct {
        const char* name;
        bool present;
        int32_t reason;
    } cases[] = {{"missing", false, REASON_PAC_MISSING}, {"emptied", true, REASON_PAC_EMPTY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp_.File("app/proxy/proxy.pac"));
        if (c.present) WriteAll(tmp_.File("app/proxy/proxy.pac"), "");
        CProxyEngine engine;
        ConnectConfig s = Plain();
        ASSERT_TRUE(engine.Start(true, &s));
        EXPECT_TRUE(engine.IsPacMode());
        EXPECT_EQ(QueryConnectionProxyServer(), L"");
        EXPECT_EQ(QueryConnectionAutoConfigUrl(), L"");
        plat::SystemProxySettings now;
        ASSERT_TRUE(plat::ReadSystemProxy(now));
        EXPECT_EQ(now.mode, "none");
        // The last event is a NOTICE carrying the reason, not a failure, and the engine keeps
        // running.
        EXPECT_EQ(sink_.Events().back(), (Event{true, ENGINE_NOTICE, c.reason}));
        EXPECT_TRUE(engine.IsRunning());
        engine.Stop();
    }
}

}  // namespace

namespace {

// With a PAC server on a system-chosen port, the URL points at that server. CheckPacUrl refuses
// any path other than /proxy.pac on it.
TEST_F(ProxyEngineFlow, PacModeUsesTheLocalServerWhenItServesTheFile) {
    if (!proxyAvailable_) GTEST_SKIP() << "no GSettings proxy schemas";
    WriteAll(tmp_.File("app/proxy/proxy.pac"), "function FindProxyForURL(u, h) { return \"__PROXY__\"; }");
    CPacServer server;  // serves the runtime folder, where the engine writes the file
    ASSERT_TRUE(server.StartOnPort(0));
    g_nPacPort = server.GetPort();
    CProxyEngine engine;
    ConnectConfig s = Plain();
    ASSERT_TRUE(engine.Start(true, &s));
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), L"http://127.0.0.1:" + std::to_wstring(g_nPacPort) + L"/proxy.pac");
    EXPECT_EQ(sink_.Events().back(), (Event{true, ENGINE_CONNECTED, 0}));
    EXPECT_FALSE(CProxyEngine::CheckPacUrl(L"http://127.0.0.1:" + std::to_wstring(g_nPacPort) + L"/other.pac"));
    engine.Stop();
    server.Stop();
    // Reset so that later tests use the file URL again.
    g_nPacPort = 0;
}

}  // namespace

namespace {

// Matches this process's children by program name.
bool ChildRuns(const std::string& program) {
    for (const plat::ChildProcessInfo& child : plat::ListChildProcesses())
        if (child.program == program) return true;
    return false;
}

// Treats a negative result of TcpConnectTime as no connection within 1000 ms.
bool Accepts(int32_t port) { return plat::TcpConnectTime("127.0.0.1", static_cast<uint16_t>(port), 1000) >= 0; }

// A program that is started but never serves its port, ends before it does,
// or cannot be run at all fails its step with the program named and why;
// nothing is left listening in its name and the system proxy is not touched.
TEST_F(ProxyEngineFlow, AProgramThatDoesNotComeUpFailsItsStepAndSaysWhy) {
    enum Chain { kPlain, kObfuscated, kBridge };
    enum Behaviour { kEnds, kStays, kNotExecutable };
    const int32_t failed = REASON_PROGRAM_FAILED;
    struct Case {
        const char* what;
        const char* tool;
        const char* program;
        Behaviour behaviour;
        Chain chain;
        std::vector<Event> events;
        ProgramFailure::Kind kind;
    } cases[] = {
        {"SOCKS client ends", "obscure/ss-local", "ss-local", kEnds, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_FAILED, failed}},
         ProgramFailure::Exited},
        {"HTTP proxy ends", "proxy/privoxy", "privoxy", kEnds, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_ROUTING, 0},
          {true, ENGINE_FAILED, failed}},
         ProgramFailure::Exited},
        {"obfuscation client ends", "obscure/obfs-local", "obfs-local", kEnds, kObfuscated,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_FAILED, REASON_OBFS_FAILED}},
         ProgramFailure::Exited},
        {"tunnel ends", "obscure/ss-tunnel", "ss-tunnel", kEnds, kBridge,
         {{true, ENGINE_STARTING, 0}, {false, ENGINE_FAILED, failed}}, ProgramFailure::Exited},
        {"SOCKS client never listens", "obscure/ss-local", "ss-local", kStays, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_FAILED, failed}},
         ProgramFailure::NoPort},
        {"HTTP proxy never listens", "proxy/privoxy", "privoxy", kStays, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_ROUTING, 0},
          {true, ENGINE_FAILED, failed}},
         ProgramFailure::NoPort},
        {"SOCKS client not executable", "obscure/ss-local", "ss-local", kNotExecutable, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_FAILED, failed}},
         ProgramFailure::CannotRun},
        {"HTTP proxy not executable", "proxy/privoxy", "privoxy", kNotExecutable, kPlain,
         {{true, ENGINE_STARTING, 0}, {true, ENGINE_CONFIGURED, 0}, {true, ENGINE_ROUTING, 0},
          {true, ENGINE_FAILED, failed}},
         ProgramFailure::CannotRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp_.File("app/" + std::string(c.tool));
        if (c.behaviour == kEnds) {
            // As ss-local with a configuration it refuses: its word, then its status.
            Tool(c.tool, "echo starting\necho 'bad config: invalid method' >&2\necho >&2\nexit 3");
        } else if (c.behaviour == kStays) {
            Tool(c.tool, "", false);
        } else {
            // Replaced by an empty file of mode 0644, so starting it fails with EACCES.
            Remove(c.tool);
            WriteAll(path, "");
            ::chmod(path.c_str(), 0644);
        }
        sink_.Clear();
        CProxyEngine engine;
        ConnectConfig s = Plain();
        if (c.chain == kObfuscated) {
            s.confuses[0].protocol = L"auth_aes128_md5";
            s.confuses[0].obfs = L"http_simple";
        } else if (c.chain == kBridge) {
            Bridge(s, L"198.51.100.2");
            ObfsConfig bridge;
            bridge.obfProt = 9000;
            bridge.obfSecret = L"bridge secret";
            s.bridges.push_back(bridge);
        }
        EXPECT_FALSE(engine.Start(false, &s));
        if (c.behaviour != kNotExecutable) {
            EXPECT_TRUE(Ran(c.tool));
        }
        EXPECT_EQ(sink_.Events(), c.events);
        const ProgramFailure why = LastProgramFailure();
        EXPECT_EQ(why.kind, c.kind);
        EXPECT_EQ(why.program, W(path));
        if (c.kind == ProgramFailure::Exited) {
            EXPECT_EQ(why.status, 3);
            // The reported line is the last non-empty line on standard error: not the empty line
            // after it, and not what went to standard output.
            EXPECT_EQ(why.lastLine, L"bad config: invalid method");
        } else if (c.kind == ProgramFailure::CannotRun) {
            EXPECT_EQ(why.error, EACCES);
        } else {
            // A program that stays without listening is reported with the time the engine waited,
            // kLocalPortWaitMilliseconds, and the port it waited on.
            EXPECT_EQ(why.waitedMs, kLocalPortWaitMilliseconds);
            EXPECT_GT(why.port, 0);
        }
        EXPECT_FALSE(engine.IsRunning());
        EXPECT_FALSE(ChildRuns(c.program));
        if (proxyAvailable_) {
            EXPECT_EQ(QueryConnectionProxyServer(), L"");
        }
        // The disconnect that the failure starts ends the rest.
        engine.Stop();
        // After Stop, none of the four programs remains, whichever step failed.
        for (const char* program : {"ss-tunnel", "obfs-local", "ss-local", "privoxy"}) EXPECT_FALSE(ChildRuns(program));
        std::filesystem::remove(path + ".args");
        Tool(c.tool, "");
    }
}

// A program that ends at once because another program holds the port it was
// given is told apart from one that ends on its own.
TEST_F(ProxyEngineFlow, AProgramWhosePortIsTakenSaysSo) {
    // The SOCKS client's stand-in has its port taken by a program of its own
    // that outlives it, as another program that took the port would.
    Tool("obscure/ss-local", "STANDIN_BIND_ONLY=1 STANDIN_READY_FILE=\"$0.ready\" " + engine_test::ListenCommand() +
                                 " &\necho $! > \"$0.holder\"\n"
                                 "while [ ! -e \"$0.ready\" ]; do sleep 0.02; done\nexit 1");
    CProxyEngine engine;
    ConnectConfig s = Plain();
    EXPECT_FALSE(engine.Start(false, &s));
    const pid_t holder = std::stoi("0" + ReadAll(tmp_.File("app/obscure/ss-local.holder")));
    ASSERT_GT(holder, 0);
    ::kill(holder, SIGKILL);
    // The holder is killed before the checks, so it never outlives the test. The failure must be
    // PortTaken and name the SOCKS port.
    EXPECT_EQ(sink_.Events().back(), (Event{true, ENGINE_FAILED, REASON_PROGRAM_FAILED}));
    const ProgramFailure why = LastProgramFailure();
    EXPECT_EQ(why.kind, ProgramFailure::PortTaken);
    EXPECT_EQ(why.port, engine.GetSocksPort());
    engine.Stop();
}

// Checks, at the moment the engine reports it is connected, that every local
// port of the chain already accepts connections.
class ProbingSink : public RecordingSink {
public:
    // Probes inside Send, so the ports are tested at the very moment CONNECTED is reported. The
    // state is then recorded as usual.
    void Send(int32_t state, int32_t reason) override {
        if (state == ENGINE_CONNECTED && g_pProxyEngine) {
            std::lock_guard<std::mutex> lock(mutex_);
            CProxyEngine* e = g_pProxyEngine;
            if (e->GetTunnelPid() > 0) probed_.push_back({"tunnel", Accepts(e->GetTunnelPort())});
            if (e->GetObfsPid() > 0) probed_.push_back({"obfuscation", Accepts(e->GetObfsPort())});
            probed_.push_back({"socks", Accepts(e->GetSocksPort())});
            probed_.push_back({"http", Accepts(e->GetHttpProxyPort())});
        }
        RecordingSink::Send(state, reason);
    }
    std::vector<std::pair<std::string, bool>> Probed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return probed_;
    }

private:
    // A mutex apart from the base class's, guarding probed_ only.
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> probed_;
};

TEST_F(ProxyEngineFlow, ConnectedIsReportedOnlyOnceEveryProgramListens) {
    // Each program takes a while before it listens.
    for (const char* tool : {"obscure/ss-tunnel", "obscure/obfs-local", "obscure/ss-local", "proxy/privoxy"})
        Tool(tool, "sleep 0.4");
    using Probes = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* what;
        bool obfuscated;
        bool bridge;
        Probes probes;
    } cases[] = {
        {"obfuscated node", true, false, {{"obfuscation", true}, {"socks", true}, {"http", true}}},
        {"plain bridge", false, true, {{"tunnel", true}, {"socks", true}, {"http", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbingSink probing;
        g_pEngineEventSink = &probing;
        CProxyEngine engine;
        ConnectConfig s = Plain();
        if (c.obfuscated) {
            s.confuses[0].protocol = L"auth_aes128_md5";
            s.confuses[0].obfs = L"http_simple";
        }
        if (c.bridge) {
            Bridge(s, L"198.51.100.2");
            ObfsConfig bridge;
            bridge.obfProt = 9000;
            bridge.obfSecret = L"bridge secret";
            s.bridges.push_back(bridge);
        }
        EXPECT_TRUE(engine.Start(false, &s));
        // The fourth event, after STARTING, CONFIGURED and ROUTING, must be CONNECTED.
        EXPECT_EQ(probing.Events().at(3), (Event{true, ENGINE_CONNECTED, 0}));
        EXPECT_EQ(probing.Probed(), c.probes);
        engine.Stop();
        // The fixture's sink is restored before probing goes out of scope, so the engine's global
        // never points at a destroyed sink.
        g_pEngineEventSink = &sink_;
    }
}

}  // namespace
