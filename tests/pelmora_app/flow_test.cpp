// The client's flows driven headless against the local test service: a
// stand-in window thread runs what the workers hand it and records what the
// views would show.
#include "app/account/LoginDialog.h"
#include "app/flow/AppBox.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "recording_view.h"
#include "client_state.h"
#include "service_fixture.h"
#include "test_service.h"

#include "services/api/HttpTransfer.h"
#include "services/discovery/ServerDiscovery.h"
#include "velourui/XMLNode.h"
#include "services/settings/ConfigDb.h"
#include "services/system/NetSettings.h"
#include "plat/net.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

using pelmora_app_test::RecordingView;

FlowTimings Fast() {
    FlowTimings t;
    t.startupSleepMs = 0;
    t.threadWaitMs = 5000;
    t.keepAliveMs = 50;
    t.pingTimeoutMs = 1000;
    return t;
}

// Fast, but the connect and window threads wait a minute for each other: a
// test that ends in time shows that neither waited.
FlowTimings FastWithPatientThreads() {
    FlowTimings t = Fast();
    t.threadWaitMs = 60000;
    return t;
}

// An engine that comes up at once: it reports the progress states and
// records what it was asked.
class FakeEngine final : public CAbstractVPN {
public:
    bool Start(bool mode, const ConnectConfig* settings) override {
        ++starts;
        lastMode = mode;
        sawNode = settings && settings->node;
        for (int32_t state : {ENGINE_STARTING, ENGINE_CONFIGURED, ENGINE_ROUTING, ENGINE_CONNECTED})
            if (g_pEngineEventSink) g_pEngineEventSink->Post(state, 0);
        return true;
    }
    bool Stop() override {
        ++stops;
        return true;
    }
    std::atomic<int> starts = 0, stops = 0;
    std::atomic<bool> lastMode = false, sawNode = false;
};

class FlowTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
    }
    void SignInRecord(const std::wstring& account, const std::wstring& password, int64_t loginTime) {
        SetKeyValue(ConfigKey::Account, account);
        SetKeyValueProtected(ConfigKey::Password, password);
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(loginTime));
    }
    void OnWindow(std::function<void()> call) { view.RunOnWindow(std::move(call), true); }
    static void OnWindowOf(RecordingView& window, std::function<void()> call) {
        window.RunOnWindow(std::move(call), true);
    }
    // Seams that hand the proxy engine's start and stop to a fake.
    static EngineSeams ProxySeams(FakeEngine& proxy) {
        EngineSeams seams;
        seams.startProxy = [&proxy](bool pacMode, const ConnectConfig* settings) { return proxy.Start(pacMode, settings); };
        seams.stopProxy = [&proxy] { return proxy.Stop(); };
        return seams;
    }
    // Starts core with the seams (after what choose sets on the window
    // thread) and waits for its start-up load to end.
    static void StartLoaded(RecordingView& window, ClientCore& core, const EngineSeams& seams,
                            const std::function<void()>& choose = {}) {
        OnWindowOf(window, [&] {
            core.SetEngineSeams(seams);
            if (choose) choose();
            core.Start();
        });
        ASSERT_TRUE(window.WaitFor(L"status:IDS_LOAD_FINISH")) << window.Dump();
        ASSERT_TRUE(core.WaitIdle(10000));
    }

    pelmora_test::ServiceProcess service;
    RecordingView view;
};

TEST_F(FlowTest, StartUpSignedInLoadsAndPingsTheNodes) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    EXPECT_TRUE(view.Has(L"signed-in"));
    // The loopback node answers within a millisecond and still counts as
    // measured: it is the best node.
    std::optional<NodeInfo> best = core.BestNodes().Top();
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->ip, L"127.0.0.1");
    EXPECT_GE(best->delay, 1);
    EXPECT_TRUE(view.Has(L"brief:flag\\US.png|IDS_CUR_BEST_CONNECT|Loopback"));
    EXPECT_TRUE(core.WaitIdle(10000));
}

// A saved password that cannot be opened: the start is signed out and says
// why, without asking the service to sign in.
TEST_F(FlowTest, ASavedPasswordThatCannotBeOpenedSignsOutWithTheReason) {
    const std::string key = temp.File("xdg/Pelmora/user.key");
    const struct {
        const char* name;
        std::function<void()> breakIt;
        const wchar_t* reason;
    } cases[] = {
        {"key file others can read", [&] { ASSERT_EQ(::chmod(key.c_str(), 0644), 0); }, L"IDS_KEY_FILE_OPEN"},
        {"key file gone", [&] { ASSERT_EQ(::unlink(key.c_str()), 0); }, L"IDS_KEY_GONE"},
        {"another key", [&] { pelmora_test::WriteAll(key, std::string(32, 'o')); }, L"IDS_PASSWORD_OTHER_KEY"},
        {"key file emptied", [&] { pelmora_test::WriteAll(key, ""); }, L"IDS_KEY_FILE_DAMAGED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.Clear();
        // A key file of its own: one the process made itself it would keep
        // for its life, where the client's next start would not.
        std::filesystem::create_directories(temp.File("xdg/Pelmora"));
        pelmora_test::WriteAll(key, std::string(32, 'k'));
        ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
        SignInRecord(L"tester", L"secret", std::time(nullptr));
        c.breakIt();
        {
            ClientCore core(view, Fast());
            OnWindow([&] { core.Start(); });
            ASSERT_TRUE(view.WaitFor(L"signed-out")) << view.Dump();
            EXPECT_TRUE(view.WaitFor(std::wstring(L"balloon:IDS_WARM_PROMPT|") + c.reason, 5s)) << view.Dump();
            // The notification may pass unseen: the window says it too, and
            // keeps saying it once the start has settled.
            ASSERT_TRUE(core.WaitIdle(10000));
            OnWindow([] {});
            EXPECT_EQ(view.PromptNow(), L"prompt:" + std::to_wstring(REASON_SAVED_PASSWORD) + L":" + c.reason)
                << view.Dump();
            UI::CXMLNode request;
            EXPECT_FALSE(service.Last("UserLogin", request));
            EXPECT_TRUE(core.WaitIdle(10000));
        }
    }
}

TEST_F(FlowTest, APingResultReachesOnlyANodeStillListed) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    const size_t heap = core.BestNodes().Size();
    // A late result for an address that a reload removed finds no record.
    OnWindow([&] { core.OnPingResult(L"10.99.99.99", 5); });
    EXPECT_EQ(core.BestNodes().Size(), heap);
    EXPECT_FALSE(view.Has(L"brief:flag\\ALL.png|IDS_CUR_BEST_CONNECT|"));
    // A listed node takes the new delay.
    OnWindow([&] { core.OnPingResult(L"127.0.0.1", 7); });
    std::lock_guard<std::mutex> guard(ServerListLock());
    ASSERT_EQ(g_serverList.nodesByIp.count(L"127.0.0.1"), 1u);
    EXPECT_EQ(g_serverList.nodesByIp[L"127.0.0.1"]->delay, 7);
}

TEST_F(FlowTest, StartUpWithoutAnyServerReportsTheNetworkFailureAndLoadsNoNodes) {
    ASSERT_TRUE(service.Control("behaviour=fail"));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"network-failed", 60s)) << view.Dump();
    EXPECT_FALSE(view.Has(L"status:IDS_LOAD_SERVER"));
    UI::CXMLNode request;
    EXPECT_FALSE(service.Last("ServerList", request));
}

TEST_F(FlowTest, ASilentServiceGetsItsVerdictWithinTheBoundAndTheUserMayTryAgain) {
    // The transfers' own limits as shipped: alone, they hold a silent
    // server's every attempt for half a minute.
    SetKeyValue(ConfigKey::HttpConnectTimeout, L"10");
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"30");
    ASSERT_TRUE(service.Control("behaviour=silent"));
    FlowTimings timings = Fast();
    ASSERT_EQ(timings.reachServiceMs, 20000);
    // The search then ends sooner than as shipped.
    timings.reachGiveUpMs = 32000;
    ClientCore core(view, timings);
    const auto start = std::chrono::steady_clock::now();
    OnWindow([&] { core.Start(); });
    // The user hears within the bound that the service is slow...
    ASSERT_TRUE(view.WaitFor(L"status:IDS_SERVICE_SLOW", 45s)) << view.Dump();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, 24s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    // ...and once the search gives up, of the failure.
    ASSERT_TRUE(view.WaitFor(L"network-failed", 60s)) << view.Dump();
    EXPECT_FALSE(view.Has(L"signed-"));

    // The service answers again: another try gets through.
    ASSERT_TRUE(service.Control("behaviour=normal"));
    bool retried = false;
    OnWindow([&] { retried = core.RetryStart(); });
    EXPECT_TRUE(retried);
    ASSERT_TRUE(view.WaitFor(L"signed-out", 30s)) << view.Dump();
    EXPECT_TRUE(view.WaitFor(L"network-failed", 0ms, 1));
    EXPECT_FALSE(view.WaitFor(L"network-failed", 0ms, 2));
    EXPECT_TRUE(core.WaitIdle(10000));
}

// A service that answers each request after longer than the bound is slow,
// not gone: the user hears of the wait, the attempt under way is not cut
// short, and the start-up goes on to its end.
TEST_F(FlowTest, ASlowServiceIsToldSlowAndStillReached) {
    SetKeyValue(ConfigKey::HttpConnectTimeout, L"10");
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"30");
    // Fresh server tables and sign-in: the only request of the search is
    // the probe, and none follows before the verdict.
    SetKeyValue(ConfigKey::UpdateWebServerTime, std::to_wstring(std::time(nullptr)));
    SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
    // Ten seconds a reply, longer than the user waits without hearing why
    // (shortened here).
    ASSERT_TRUE(service.Control("behaviour=slow&slowMs=10000"));
    FlowTimings timings = Fast();
    timings.reachServiceMs = 4000;
    ClientCore core(view, timings);
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_SERVICE_SLOW", 30s)) << view.Dump();
    ASSERT_TRUE(view.WaitFor(L"signed-out", 60s)) << view.Dump();
    EXPECT_FALSE(view.Has(L"network-failed"));
    ASSERT_TRUE(service.Control("behaviour=normal"));
    EXPECT_TRUE(core.WaitIdle(60000));
}

TEST_F(FlowTest, StaleSignInIsRenewedAndARefusalIsStored) {
    SignInRecord(L"tester", L"wrong", 0);  // two days and more: renewed at start
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    EXPECT_NE(GetLoginInfoCopy().LoginResult, 0);
    EXPECT_NE(GetKeyValue(ConfigKey::LoginResult, L""), L"0");
    // The store never holds the password in clear.
    EXPECT_NE(GetKeyValue(ConfigKey::Password, L""), L"wrong");
}

TEST_F(FlowTest, ConnectWithArrearsEndsBeforeMakeConnect) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    std::string body;
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=GetBilling&xml=" +
                                            "%3Croot%20result%3D%226%22%2F%3E",
                                        body, HTTP_MODE_POST_QUERY, 10),
              200);
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"prompt:6:"));
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_TRUE(view.Has(L"balloon:IDS_DISCONNECTED|IDS_ARREARAGE_DISCONNECT"));
    EXPECT_EQ(core.EngineState(), 0);
    UI::CXMLNode request;
    EXPECT_FALSE(service.Last("MakeConnect", request));
}

TEST_F(FlowTest, ACnNodeWithoutPhoneIsANoticeAndTheViewsGoBackToIdle) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    ServerNode node;
    node.ip = L"127.0.0.1";
    node.code = L"CN";
    node.name = L"Home";
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, reinterpret_cast<intptr_t>(&node)); });
    ASSERT_TRUE(view.WaitFor(L"prompt:39:"));
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_EQ(core.EngineState(), 0);
    EXPECT_TRUE(view.Has(L"display:0"));
}

// Each connection's answer is its own: after a connection that the service
// allowed and the user ended, a reply that says nothing of its result starts
// no engine, as it would on the first connect.
TEST_F(FlowTest, ASecondConnectIsJudgedByItsOwnReplyOnly) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    // The engine outlives the core, whose end still stops it.
    FakeEngine proxy;
    ClientCore core(view, Fast());
    ASSERT_NO_FATAL_FAILURE(StartLoaded(view, core, ProxySeams(proxy)));
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_CONNECTED|")) << view.Dump();
    OnWindow([&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    ASSERT_EQ(proxy.starts, 1);

    std::string body;
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=MakeConnect&xml=%3Croot%2F%3E", body,
                          HTTP_MODE_POST_QUERY, 10),
              200);
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"prompt:-1:")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_EQ(proxy.starts, 1);
    EXPECT_FALSE(g_bConnected);
    EXPECT_EQ(core.EngineState(), 0);
}

std::string SentField(const pelmora_test::ServiceProcess& service, const std::string& name, const wchar_t* field) {
    UI::CXMLNode request;
    if (!service.Last(name, request)) return "<none>";
    for (const UI::CXMLNode& param : request.GetChildren())
        if (param.GetAttribute(L"name") == field) {
            const std::wstring value = param.GetAttribute(L"value");
            return std::string(value.begin(), value.end());
        }
    return "<absent>";
}

// The mode chooser's engine choice decides which engine the connect thread
// starts; the proxy engine is stopped on every disconnect, the tun2socks
// engine too once made, and it is made once and kept.
TEST_F(FlowTest, TheChosenEngineCarriesTheConnection) {
    struct Case {
        bool tun, pacMode;
        const char* obscureSent;  // the obfuscation mode goes only with the proxy engine
    } cases[] = {{false, true, "2"}, {false, false, "2"}, {true, false, "0"}, {true, true, "0"}};
    const int savedObscure = g_nObscureMode;
    SetKeyValue(L"ObscureMode", L"2");  // read at start-up
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tun ? "tun2socks" : "proxy") + (c.pacMode ? " pac" : " all"));
        RecordingView window;
        FakeEngine proxy;
        int made = 0;
        std::shared_ptr<FakeEngine> tun;
        SignInRecord(L"tester", L"secret", std::time(nullptr));
        ClientCore core(window, Fast());
        EngineSeams seams = ProxySeams(proxy);
        seams.makeTunEngine = [&] {
            ++made;
            tun = std::make_shared<FakeEngine>();
            return std::shared_ptr<CAbstractVPN>(tun);
        };
        ASSERT_NO_FATAL_FAILURE(StartLoaded(window, core, seams, [&] {
            core.SetTunEngine(c.tun);
            core.SetPacMode(c.pacMode);
        }));
        for (int round = 1; round <= 2; ++round) {
            OnWindowOf(window, [&] { core.OnEngineState(ENGINE_CONNECT, 0); });
            ASSERT_TRUE(window.WaitFor(L"balloon:IDS_CONNECTED|", 20s, round)) << window.Dump();
            EXPECT_TRUE(g_bConnected);
            EXPECT_EQ(SentField(service, "MakeConnect", L"obscure"), c.obscureSent);
            OnWindowOf(window, [&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); });
            ASSERT_TRUE(window.WaitFor(L"balloon:IDS_DISCONNECTED|", 20s, round)) << window.Dump();
            ASSERT_TRUE(core.WaitIdle(10000));
        }
        EXPECT_EQ(core.EngineState(), 0);
        EXPECT_EQ(proxy.starts, c.tun ? 0 : 2);
        EXPECT_GE(proxy.stops, 2);  // stopped whatever the choice
        EXPECT_EQ(made, c.tun ? 1 : 0);
        EXPECT_EQ(core.CurrentEngine() != nullptr, c.tun);
        FakeEngine& used = c.tun ? *tun : proxy;
        EXPECT_EQ(used.starts, 2);
        EXPECT_EQ(used.lastMode, c.pacMode);
        EXPECT_TRUE(used.sawNode);
        if (c.tun) {
            EXPECT_EQ(tun->stops, 2);
        }
        core.Shutdown();
    }
    g_nObscureMode = savedObscure;
}

// What an earlier run left: the desktop still on the client's proxy, the
// user's saved copy of theirs gone. The start puts `none` back and says so.
class StartWords : public FlowTest {
protected:
    void SetUp() override {
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        FlowTest::SetUp();
        // The settings backend keeps the folder it first saw: one per process.
        static pelmora_test::TempFolder settings;
        std::filesystem::create_directories(settings.File("glib-2.0/settings"));
        ::setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
        if (!plat::SystemProxyAvailable()) GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed";
        ASSERT_NO_FATAL_FAILURE(LeaveTheCopyLost());
    }
    static void LeaveTheCopyLost() {
        plat::SystemProxySettings client;
        client.mode = "manual";
        client.httpHost = client.httpsHost = "127.0.0.1";
        client.httpPort = client.httpsPort = 61080;
        ASSERT_TRUE(plat::WriteSystemProxy(client));
        const std::filesystem::path folder = std::filesystem::path(GetSystemProxyBackupPath()).parent_path();
        std::filesystem::create_directories(folder);
        pelmora_test::WriteAll((folder / "system-proxy.applied").string(), plat::SerializeSystemProxy(client));
        std::filesystem::remove(GetSystemProxyBackupPath());
    }
    static std::wstring CopyLostWord() {
        return L"prompt:" + std::to_wstring(REASON_PROXY_COPY_LOST) + L":IDS_DISCONNECTEDIDS_COMMA_SYMBOLIDS_PROXY_COPY_LOST";
    }
};

// The service cannot be reached: the network's verdict comes with the word,
// and the word outlasts the start that the user tries again.
TEST_F(StartWords, TheLostProxyCopyIsSaidBesideTheNetworkFailure) {
    ASSERT_TRUE(service.Control("behaviour=fail"));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"network-failed", 60s)) << view.Dump();
    EXPECT_EQ(view.PromptNow(), CopyLostWord()) << view.Dump();
    plat::SystemProxySettings now;
    ASSERT_TRUE(plat::ReadSystemProxy(now));
    EXPECT_EQ(now.mode, "none");

    ASSERT_TRUE(service.Control("behaviour=normal"));
    OnWindow([&] { ASSERT_TRUE(core.RetryStart()); });
    ASSERT_TRUE(view.WaitFor(L"signed-out", 30s)) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    OnWindow([] {});
    EXPECT_EQ(view.PromptNow(), CopyLostWord()) << view.Dump();
}

// A connect at once (auto-connect) brings the connection up: the start's
// word that the user's proxy settings were lost stays told, in words true
// while connected and after, until the user closes it; then no disconnect
// brings it back.
TEST_F(StartWords, TheLostProxyCopyIsToldAfterAConnectionUntilTheUserClosesIt) {
    const std::wstring later = L"IDS_COMMA_SYMBOLIDS_PROXY_COPY_LOST_EARLIER";
    const std::wstring connected = L"prompt:" + std::to_wstring(REASON_PROXY_COPY_LOST) + L":IDS_CONNECTED" + later;
    const std::wstring disconnected =
        L"prompt:" + std::to_wstring(REASON_PROXY_COPY_LOST) + L":IDS_DISCONNECTED" + later;
    // Whether the user closes the word while connected, or only after the
    // disconnect.
    for (const bool closedWhileUp : {true, false}) {
        SCOPED_TRACE(closedWhileUp ? "closed while connected" : "closed after the disconnect");
        if (!closedWhileUp) ASSERT_NO_FATAL_FAILURE(LeaveTheCopyLost());
        RecordingView window;
        FakeEngine proxy;
        SignInRecord(L"tester", L"secret", std::time(nullptr));
        ClientCore core(window, Fast());
        ASSERT_NO_FATAL_FAILURE(StartLoaded(window, core, ProxySeams(proxy)));
        OnWindowOf(window, [] {});
        ASSERT_EQ(window.PromptNow(), CopyLostWord()) << window.Dump();
        OnWindowOf(window, [&] { core.OnEngineState(ENGINE_CONNECT, 0); });
        ASSERT_TRUE(window.WaitFor(L"balloon:IDS_CONNECTED|", 20s)) << window.Dump();
        OnWindowOf(window, [] {});
        EXPECT_EQ(window.PromptNow(), connected) << window.Dump();
        if (closedWhileUp) OnWindowOf(window, [&] { core.PromptClosed(REASON_PROXY_COPY_LOST); });
        OnWindowOf(window, [&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); });
        ASSERT_TRUE(window.WaitFor(L"balloon:IDS_DISCONNECTED|", 20s)) << window.Dump();
        ASSERT_TRUE(core.WaitIdle(10000));
        OnWindowOf(window, [] {});
        if (closedWhileUp) {
            EXPECT_EQ(window.PromptNow(), L"") << window.Dump();
        } else {
            EXPECT_EQ(window.PromptNow(), disconnected) << window.Dump();
            OnWindowOf(window, [&] { core.PromptClosed(REASON_PROXY_COPY_LOST); });
            OnWindowOf(window, [&] { core.OnEngineState(ENGINE_CONNECT, 0); });
            ASSERT_TRUE(window.WaitFor(L"balloon:IDS_CONNECTED|", 20s, 2)) << window.Dump();
            OnWindowOf(window, [] {});
            EXPECT_EQ(window.PromptNow(), L"") << "a closed word came back\n" << window.Dump();
            OnWindowOf(window, [&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); });
            ASSERT_TRUE(core.WaitIdle(10000));
        }
        core.Shutdown();
    }
}

// Per-application mode: the chosen program's id goes with the connect
// request; whole-system mode sends none.
class ChooserView : public RecordingView {
public:
    bool SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>&) override {
        node = std::make_unique<ServerNode>();
        node->ip = L"127.0.0.1";
        node->code = L"US";
        node->name = L"Loopback";
        node->foreign = true;
        return true;
    }
};

TEST_F(FlowTest, TheConnectRequestCarriesTheChosenProgram) {
    AppBoxRecord program;
    program.id = L"0123456789abcdef0123456789abcdef";
    program.fileName = L"browser";
    struct Case {
        bool wholeSystem;
        const char* appid;
    } cases[] = {{false, "0123456789abcdef0123456789abcdef"}, {true, ""}};
    const bool savedMode = g_bGlobalProxy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wholeSystem ? "whole-system" : "per-application");
        ChooserView window;
        FakeEngine proxy;
        SignInRecord(L"tester", L"secret", std::time(nullptr));
        ClientCore core(window, Fast());
        SetKeyValueBool(ConfigKey::GlobalProxy, c.wholeSystem);  // read at start-up
        ASSERT_NO_FATAL_FAILURE(StartLoaded(window, core, ProxySeams(proxy)));
        OnWindowOf(window, [&] {
            g_pSelectedApp = &program;
            core.OnEngineState(ENGINE_CONNECT, 0);
        });
        ASSERT_TRUE(window.WaitFor(L"balloon:IDS_CONNECTED|", 20s)) << window.Dump();
        EXPECT_EQ(SentField(service, "MakeConnect", L"appid"), c.appid);
        OnWindowOf(window, [&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); });
        ASSERT_TRUE(window.WaitFor(L"balloon:IDS_DISCONNECTED|", 20s)) << window.Dump();
        ASSERT_TRUE(core.WaitIdle(10000));
        OnWindowOf(window, [&] { g_pSelectedApp = nullptr; });
        core.Shutdown();
    }
    g_bGlobalProxy = savedMode;
}

// Five failed checks while connected end the connection with a reason the
// user sees, not as if the user had stopped it.
TEST_F(FlowTest, FailedKeepAliveChecksDisconnectWithAReason) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    FakeEngine proxy;
    ClientCore core(view, Fast());
    ASSERT_NO_FATAL_FAILURE(StartLoaded(view, core, ProxySeams(proxy)));
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_CONNECTED|", 20s)) << view.Dump();
    // A check while connected succeeds first (its result is 0), then the
    // service stops answering.
    auto count = [&](const std::string& line) {
        const std::string dump = view.Dump();
        size_t n = 0;
        for (size_t at = dump.find(line + "\n"); at != std::string::npos; at = dump.find(line + "\n", at + 1))
            if (at == 0 || dump[at - 1] == '\n') ++n;
        return static_cast<int>(n);
    };
    ASSERT_TRUE(view.WaitFor(L"billing", 20s, count("billing") + 1)) << view.Dump();
    ASSERT_TRUE(service.Control("behaviour=fail"));
    ASSERT_TRUE(view.WaitFor(L"prompt:17:", 20s)) << view.Dump();
    EXPECT_TRUE(view.Has(L"balloon:IDS_DISCONNECTED|IDS_ERROR_CONNECT_FAIL")) << view.Dump();
    EXPECT_FALSE(view.Has(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(20000));
    EXPECT_FALSE(g_bConnected);
    core.Shutdown();
}

// A stop right after the connect request ends the attempt at once: the two
// threads never wait for each other until their time-out (a minute here).
TEST_F(FlowTest, AStopRightAfterTheConnectRequestEndsWithoutWaiting) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    FakeEngine proxy;
    ClientCore core(view, FastWithPatientThreads());
    ASSERT_NO_FATAL_FAILURE(StartLoaded(view, core, ProxySeams(proxy)));
    OnWindow([&] {
        core.OnEngineState(ENGINE_CONNECT, 0);
        core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
    });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|", 20s)) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(20000));
    EXPECT_EQ(core.EngineState(), 0);
    EXPECT_EQ(proxy.starts, 0);
    core.Shutdown();
}

// The user's Stop reaches the window while the engine is being started, and
// the engine reports the connection up afterwards: the window never shows a
// connection the user has ended, and the engine goes again.
TEST_F(FlowTest, AnEngineUpAfterTheStopShowsNoConnection) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    FakeEngine proxy;
    ClientCore core(view, FastWithPatientThreads());
    EngineSeams seams = ProxySeams(proxy);
    seams.startProxy = [&](bool pacMode, const ConnectConfig* settings) {
        view.RunOnWindow([&] { core.OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
        return proxy.Start(pacMode, settings);
    };
    ASSERT_NO_FATAL_FAILURE(StartLoaded(view, core, seams));
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|", 20s)) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(20000));
    EXPECT_EQ(proxy.starts, 1);
    EXPECT_GE(proxy.stops, 1);
    EXPECT_FALSE(view.Has(L"display:3")) << view.Dump();
    EXPECT_FALSE(view.Has(L"balloon:IDS_CONNECTED")) << view.Dump();
    EXPECT_FALSE(g_bConnected);
    EXPECT_EQ(core.EngineState(), 0);
    EXPECT_EQ(core.ConnectionState(), Connection::State::Idle);
    core.Shutdown();
}

// The end of the program asked for while the window thread is held up
// elsewhere (as in a send to a browser host still starting): the engines
// stop at once without it, and the window's own end afterwards waits on
// nothing and stops nothing twice.
TEST_F(FlowTest, TheEnginesStopAtTheEndWhileTheWindowThreadIsHeldUp) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    FakeEngine proxy;
    ClientCore core(view, FastWithPatientThreads());
    ASSERT_NO_FATAL_FAILURE(StartLoaded(view, core, ProxySeams(proxy)));
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_CONNECTED|", 20s)) << view.Dump();
    const int stopsBefore = proxy.stops;

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> held;
    view.RunOnWindow([&held, released] {
        held.set_value();
        released.wait();
    }, false);
    held.get_future().wait();
    // From another thread, as the end signal comes.
    auto end = std::async(std::launch::async, [&] { core.StopForEnd(false); });
    EXPECT_EQ(end.wait_for(10s), std::future_status::ready) << "the stop waited for the window thread";
    EXPECT_EQ(proxy.stops, stopsBefore + 1);
    release.set_value();
    OnWindow([&] { core.Shutdown(); });
    EXPECT_EQ(proxy.stops, stopsBefore + 1);
    ASSERT_TRUE(core.WaitIdle(20000));
    // The connection's state is the process's: the next test starts idle.
    g_bConnected = false;
    g_nEngineState = 0;
}

TEST(BalanceRemind, AsksOnlyWhenTrafficAndDurationAreLow) {
    BillingInfo plenty{0, 200.0 * 1024 * 1024, 0, 1};
    EXPECT_TRUE(ClientCore::BalanceRemindText(plenty).empty());
    BillingInfo low{0, 100.0 * 1024 * 1024, 0, 1};
    EXPECT_FALSE(ClientCore::BalanceRemindText(low).empty());
    BillingInfo time{0, 0.0, 3500, 2};
    EXPECT_FALSE(ClientCore::BalanceRemindText(time).empty());
    BillingInfo longer{0, 0.0, 3501, 2};
    EXPECT_TRUE(ClientCore::BalanceRemindText(longer).empty());
}

TEST(NodePing, ALoopbackAnswerUnderAMillisecondCountsAsOne) {
    pelmora_service::Options options;
    options.key = ConfigDefault::ApiReplyKey;
    pelmora_service::TestService listener(options);
    ASSERT_TRUE(listener.Start());
    ServerNode node;
    node.ip = L"127.0.0.1";
    node.pingPort = listener.HttpPort();
    EXPECT_GE(ClientCore::PingNode(node, 1000), 1);
    listener.Stop();
    EXPECT_EQ(ClientCore::PingNode(node, 1000), -1);
}

TEST(LocalService, StoppingRightAfterStartingAlwaysEnds) {
    // Stopped before its accept loop has started, the service must still end.
    auto run = std::async(std::launch::async, [] {
        for (int i = 0; i < 50; ++i) {
            pelmora_service::Options options;
            options.key = ConfigDefault::ApiReplyKey;
            pelmora_service::TestService service(options);
            if (!service.Start()) return false;
            service.Stop();
        }
        return true;
    });
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "a stop was lost";
    EXPECT_TRUE(run.get());
}

}  // namespace

namespace {

class SystemDns : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        SetNetCommandRunner([this](const std::vector<std::wstring>& command) {
            commands.push_back(command);
            return std::wstring();
        });
    }
    void TearDown() override {
        SetNetCommandRunner(nullptr);
        ServiceTest::TearDown();
    }
    std::vector<std::vector<std::wstring>> commands;
};

TEST_F(SystemDns, StartUpSavesTheUsersSettingsAsTheyAreAndChangesNothing) {
    SaveOrRestoreSystemDns();
    EXPECT_TRUE(commands.empty());
    if (HasKeyValue(ConfigKey::PrimaryDns)) {
        // Never a public resolver in place of the user's own (empty: DHCP).
        EXPECT_EQ(GetKeyValue(ConfigKey::PrimaryDns, L"?"), g_strPrimaryDns);
        EXPECT_EQ(GetKeyValue(ConfigKey::SecondDns, L"?"), g_strSecondDns);
    }
}

}  // namespace

namespace {

using LoginRecordTest = pelmora_app_test::ClientServiceTest;

TEST_F(LoginRecordTest, AFreshStoreLoadsNobodySignedIn) {
    LoadLoginInfo();
    const LoginInfo record = GetLoginInfoCopy();
    EXPECT_EQ(record.LoginResult, 0);
    EXPECT_TRUE(record.Account.empty());
    EXPECT_FALSE(IsSignedIn());
    EXPECT_EQ(g_nLoginTime, 0);
}

TEST_F(LoginRecordTest, ValidityNeedsBothCredentialsAndResultZero) {
    LoginInfo r;
    r.Account = L"a";
    r.Password = L"p";
    r.LoginResult = 0;
    EXPECT_TRUE(IsLoginValid(L"a", L"p", r));
    EXPECT_FALSE(IsLoginValid(L"", L"p", r));
    EXPECT_FALSE(IsLoginValid(L"a", L"", r));
    r.LoginResult = 1;
    EXPECT_FALSE(IsLoginValid(L"a", L"p", r));
    r.LoginResult = 0;
    r.Password.clear();
    EXPECT_FALSE(IsLoginValid(L"a", L"p", r));
}

TEST_F(LoginRecordTest, SaveProtectsThePasswordsAndClearKeepsTheLoginTime) {
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo.Account = L"tester";
        g_loginInfo.Password = L"secret";
        g_loginInfo.VpnPassword = L"vpn-secret";
        g_loginInfo.LoginResult = 0;
        g_loginInfo.ManagedWeb = true;
        g_nLoginTime = 1700000000;
    }
    SaveLoginInfo();
    EXPECT_NE(GetKeyValue(ConfigKey::Password, L""), L"secret");
    EXPECT_NE(GetKeyValue(ConfigKey::VpnPassword, L""), L"vpn-secret");
    LoadLoginInfo();
    EXPECT_EQ(GetLoginInfoCopy().Password, L"secret");
    EXPECT_TRUE(IsSignedIn());

    EXPECT_TRUE(ClearLoginInfo());
    EXPECT_EQ(GetKeyValue(ConfigKey::LoginResult, L""), L"-1");
    EXPECT_EQ(GetKeyValue(ConfigKey::Account, L"?"), L"");
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::Password), L"");
    EXPECT_EQ(GetKeyValue(ConfigKey::ManagedWeb, L""), L"0");
    EXPECT_EQ(GetKeyValue(ConfigKey::LoginTime, L""), L"1700000000");
    EXPECT_FALSE(IsSignedIn());
}

}  // namespace

namespace {

class SignInTest : public FlowTest {};

TEST_F(SignInTest, AnAcceptedAccountSignInFillsAndStoresTheRecord) {
    const LoginOutcome outcome = SubmitLogin(true, L"tester", L"secret", true);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.tip.empty());
    EXPECT_TRUE(IsSignedIn());
    const LoginInfo record = GetLoginInfoCopy();
    EXPECT_EQ(record.Account, L"tester");
    EXPECT_EQ(record.Password, L"secret");
    EXPECT_GT(g_nLoginTime, 0);
    EXPECT_EQ(GetKeyValue(ConfigKey::Account, L""), L"tester");
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::Password), L"secret");
    EXPECT_EQ(GetKeyValue(ConfigKey::RemembePwd, L""), L"1");
}

TEST_F(SignInTest, WithoutRememberTheStoreKeepsNoPassword) {
    const LoginOutcome outcome = SubmitLogin(true, L"tester", L"secret", false);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(IsSignedIn());
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::Password), L"");
    EXPECT_EQ(GetKeyValue(ConfigKey::RemembePwd, L""), L"0");
}

TEST_F(SignInTest, RefusalsAndFailuresTellWhy) {
    struct Case {
        const char* control;
        bool accountMode;
        const wchar_t* name;
        const wchar_t* password;
        const wchar_t* tip;
    };
    const Case cases[] = {
        {"behaviour=normal", true, L"tester", L"wrong", L"IDS_ALERT_LOGIN_FAILED"},
        {"behaviour=fail", true, L"tester", L"secret", L"IDS_ERROR_CONNECT_FAIL"},
        {"behaviour=normal&reply=notxml", true, L"tester", L"secret", L"IDS_ERROR_DATA_INVALID"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(service.Control(c.control)) << c.control;
        const LoginOutcome outcome = SubmitLogin(c.accountMode, c.name, c.password, true);
        EXPECT_EQ(outcome.tip, c.tip) << c.control;
        EXPECT_FALSE(IsSignedIn()) << c.control;
        ASSERT_TRUE(service.Control("behaviour=normal&reply=enciphered"));
    }
}

TEST_F(SignInTest, APhoneSignInTakesTheAccountFromTheReply) {
    const LoginOutcome outcome = SubmitLogin(false, L"13800000000", L"secret", true);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(GetLoginInfoCopy().Account, L"tester");
    EXPECT_TRUE(IsSignedIn());
}

}  // namespace
