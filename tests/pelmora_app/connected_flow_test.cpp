// The connection's life with the real programs: ss-local and privoxy from
// Debian's packages in front of a real ss-server on loopback, the node of the
// local test service. The system proxy is a test GSettings store.
#include "keyfile_settings.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "recording_view.h"
#include "server_program.h"
#include "service_fixture.h"

#include "plat/messages.h"
#include "plat/net.h"
#include "plat/text.h"
#include "plat/user.h"
#include "services/api/HttpTransfer.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/engine/Tun2Socks.h"
#include "services/engine/UpstreamChain.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"
#include "app/dialogs/RouteReset.h"
#include "app/window/ClientPanels.h"
#include "pelmora_test_support.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <spawn.h>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pelmora_app_test::RecordingView;

bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET through an HTTP proxy; the status, 0 when nothing answered.
long FetchOnce(const std::string& proxy, const std::string& url, std::string& body) {
    body.clear();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

// The programs the engine started may still be opening their ports when the
// connected state is shown: ask again until the chain answers, for at most 10 s.
long FetchThrough(const std::string& proxy, const std::string& url, std::string& body) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long status = FetchOnce(proxy, url, body);
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(20000);
        status = FetchOnce(proxy, url, body);
    }
    return status;
}

// The client's window thread as the program has it: a message loop, where a
// call that a worker waits for comes as a sent message and one that it does
// not wait for is posted.
class MessageLoopView : public RecordingView {
public:
    MessageLoopView() {
        std::promise<void> made;
        loop_ = std::thread([this, &made] {
            WNDCLASSEX c;
            c.lpfnWndProc = &Proc;
            c.lpszClassName = L"ClientCallWindow";
            RegisterClassEx(&c);
            window_ = CreateWindowEx(0, L"ClientCallWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND());
            made.set_value();
            MSG msg;
            while (GetMessage(&msg, HWND(), 0, 0) > 0) DispatchMessage(&msg);
        });
        made.get_future().wait();
    }
    ~MessageLoopView() override {
        RunOnWindow([this] {
            DestroyWindow(window_);
            PostQuitMessage(0);
        }, false);
        loop_.join();
    }
    bool RunOnWindow(std::function<void()> call, bool wait) override {
        if (std::this_thread::get_id() == loop_.get_id()) {
            call();
            return true;
        }
        if (wait) return SendMessage(window_, kCall, 0, reinterpret_cast<LPARAM>(&call)) == 1;
        return PostMessage(window_, kCall, 1, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(call))));
    }

private:
    static constexpr UINT kCall = WM_APP + 1;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != kCall) return DefWindowProc(hwnd, msg, wParam, lParam);
        auto* call = reinterpret_cast<std::function<void()>*>(lParam);
        (*call)();
        if (wParam == 1) delete call;
        return 1;
    }
    HWND window_;
    std::thread loop_;
};

// The window of these tests; a test may act at the moment the window shows
// the connection up, which the engine's start waits for.
class ConnectedFlowView : public RecordingView {
public:
    void ShowConnection(Connection::State state, int32_t progress) override {
        if (state == Connection::State::Connected && whenConnected) whenConnected();
        if (state == Connection::State::Connecting && whenProgress) whenProgress(progress);
        RecordingView::ShowConnection(state, progress);
    }
    // The words the main window's prompt bar shows, composed as it does
    // when the prompt comes.
    void ShowPrompt(const std::wstring& line, const std::wstring& action, const std::wstring& second,
                    int32_t code) override {
        {
            std::lock_guard<std::mutex> guard(wordsLock_);
            words_ = PromptDetail(code, line);
        }
        RecordingView::ShowPrompt(line, action, second, code);
    }
    std::wstring PromptWords() {
        std::lock_guard<std::mutex> guard(wordsLock_);
        return words_;
    }
    std::function<void()> whenConnected;
    std::function<void(int32_t)> whenProgress;

private:
    std::mutex wordsLock_;
    std::wstring words_;
};

// The client's own texts, in English, while it lives (the other tests read
// the string ids).
class ClientTexts {
public:
    explicit ClientTexts(pelmora_test::TempFolder& temp) {
        namespace fs = std::filesystem;
        fs::create_directories(temp.File("res"));
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", temp.File("res/VelourUI"));
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora",
                                     temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName())));
        UI::CResourceManager::SetResourceFolder(temp.WFile("res"));
        UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
        UI::CStringManager::ReleaseInstance();
    }
    ~ClientTexts() {
        UI::CResourceManager::SetResourceFolder(L"");
        UI::CStringManager::ReleaseInstance();
    }
};

class ConnectedFlow : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ServiceTest::SetUp();
        // The settings backend keeps the folder it first saw: one per process.
        static pelmora_test::TempFolder settings;
        storeFolder_ = settings.File("glib-2.0/settings");
        std::filesystem::create_directories(storeFolder_);
        ::setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
        for (const char* p : {"/usr/bin/ss-server", "/usr/bin/ss-local", "/usr/sbin/privoxy"})
            if (!std::filesystem::exists(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh)";
        savedModule_ = g_strModuleDir;
        savedTemp_ = g_strTempDir;
        const std::string app = temp.File("app/"), run = temp.File("run/");
        std::filesystem::create_directories(app + "obscure");
        std::filesystem::create_directories(app + "proxy");
        std::filesystem::create_directories(run);
        std::filesystem::create_symlink("/usr/bin/ss-local", app + "obscure/ss-local");
        std::filesystem::create_symlink("/usr/bin/ss-tunnel", app + "obscure/ss-tunnel");
        std::filesystem::create_symlink("/usr/bin/obfs-local", app + "obscure/obfs-local");
        std::filesystem::create_symlink("/usr/sbin/privoxy", app + "proxy/privoxy");
        std::ofstream(app + "proxy/proxy.pac")
            << "function FindProxyForURL(url, host) { return \"__PROXY__\"; }\n";
        g_strModuleDir = std::wstring(app.begin(), app.end());
        g_strTempDir = std::wstring(run.begin(), run.end());
        g_nPacPort = 0;

        // The user's own proxy settings, which every end must put back.
        user_.mode = "manual";
        user_.httpHost = "proxy.user.example";
        user_.httpPort = 3128;
        ASSERT_TRUE(plat::WriteSystemProxy(user_));

        ssPort_ = FreePort();
        const std::string port = std::to_string(ssPort_);
        std::vector<std::string> args = {"ss-server", "-s", "127.0.0.1", "-p", port, "-k", "node-secret",
                                         "-m", "aes-256-gcm"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawnp(&ssServer_, "ss-server", nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < 200 && plat::TcpConnectTime("127.0.0.1", ssPort_, 100) < 0; ++i) ::usleep(10000);

        ASSERT_TRUE(service.Start({}));
        const std::string base = service.HttpBase();
        SetKeyValue(L"ResolverListUrl", L"");
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        const std::string xml = "<root result=\"0\"><confuse obfProt=\"" + port +
                                "\" method=\"aes-256-gcm\" obfSecret=\"node-secret\" protocol=\"origin\" "
                                "obfs=\"plain\"/></root>";
        std::string body;
        char* escaped = curl_easy_escape(nullptr, xml.c_str(), static_cast<int>(xml.size()));
        ASSERT_EQ(HttpRequest(base + "/_test/reply?name=MakeConnect&xml=" + escaped, body, HTTP_MODE_POST_QUERY, 10),
                  200);
        curl_free(escaped);

        SetKeyValue(ConfigKey::Account, L"tester");
        SetKeyValueProtected(ConfigKey::Password, L"secret");
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
    }
    void TearDown() override {
        core_.reset();
        if (ssServer_ > 0) {
            ::kill(ssServer_, SIGTERM);
            ::waitpid(ssServer_, nullptr, 0);
        }
        if (!savedModule_.empty() || !savedTemp_.empty()) {
            g_strModuleDir = savedModule_;
            g_strTempDir = savedTemp_;
        }
        ServiceTest::TearDown();
    }

    FlowTimings Fast() {
        FlowTimings t;
        t.startupSleepMs = 0;
        t.threadWaitMs = 10000;
        t.keepAliveMs = 50;
        t.pingTimeoutMs = 1000;
        return t;
    }

    // Starts the client and connects to the best node.
    void Connect(FlowTimings timings) {
        core_ = std::make_unique<ClientCore>(view, timings);
        view.RunOnWindow([&] { core_->Start(); }, true);
        ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
    }
    // The user's Connect on a client already started (the notes cleared first).
    void ConnectAgain() {
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        // The balloon comes once the connected state is set.
        ASSERT_TRUE(view.WaitFor(L"balloon:IDS_CONNECTED|")) << view.Dump();
        ASSERT_TRUE(g_bConnected);
        // The engine counts as running once its start has returned, a moment
        // after the connected state.
        for (int i = 0; i < 500 && !core_->ProxyEngine().IsRunning(); ++i) ::usleep(10000);
        ASSERT_TRUE(core_->ProxyEngine().IsRunning());
        socksPid_ = core_->ProxyEngine().GetSocksPid();
        httpPid_ = core_->ProxyEngine().GetHttpProxyPid();
        ASSERT_TRUE(Alive(socksPid_));
        ASSERT_TRUE(Alive(httpPid_));
    }

    ::testing::AssertionResult UserProxyBack() {
        plat::SystemProxySettings now;
        if (!plat::ReadSystemProxy(now)) return ::testing::AssertionFailure() << "unreadable";
        if (now.mode == user_.mode && now.httpHost == user_.httpHost && now.httpPort == user_.httpPort)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "mode " << now.mode << " http " << now.httpHost << ":" << now.httpPort
                                             << " pac " << now.autoconfigUrl;
    }
    bool EnginesEnded() {
        for (int i = 0; i < 500 && (Alive(socksPid_) || Alive(httpPid_)); ++i) ::usleep(10000);
        return !Alive(socksPid_) && !Alive(httpPid_);
    }

    // The client started and signed in, not connected.
    void StartIdle() {
        core_ = std::make_unique<ClientCore>(view, Fast());
        view.RunOnWindow([&] { core_->Start(); }, true);
        ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
    }
    // The HTTP proxy replaced by a shell script (its arguments those of privoxy).
    void StandInHttpProxy(const std::string& body) {
        const std::string path = temp.File("app/proxy/privoxy");
        std::filesystem::remove(path);
        pelmora_test::WriteAll(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0700);
    }

    // The user's Disconnect, waited for to its end.
    void Disconnect() {
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
        ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED")) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        EXPECT_FALSE(g_bConnected);
        EXPECT_TRUE(EnginesEnded());
    }
    static bool HasSavedCopy() { return std::filesystem::exists(GetSystemProxyBackupPath()); }
    static std::string AppliedCopy() {
        return (std::filesystem::path(GetSystemProxyBackupPath()).parent_path() / "system-proxy.applied").string();
    }
    ::testing::AssertionResult DesktopIs(const plat::SystemProxySettings& want) {
        plat::SystemProxySettings now;
        if (!plat::ReadSystemProxy(now)) return ::testing::AssertionFailure() << "unreadable";
        return Names(now, want);
    }
    // The settings name the same proxy: the mode and the address it uses.
    static ::testing::AssertionResult Names(const plat::SystemProxySettings& now, const plat::SystemProxySettings& want) {
        if (now.mode == want.mode &&
            (want.mode != "manual" || (now.httpHost == want.httpHost && now.httpPort == want.httpPort)) &&
            (want.mode != "auto" || now.autoconfigUrl == want.autoconfigUrl))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "mode " << now.mode << " http " << now.httpHost << ":" << now.httpPort
                                             << " pac " << now.autoconfigUrl;
    }

    pelmora_test::ServiceProcess service;
    ConnectedFlowView view;
    std::string storeFolder_;
    std::unique_ptr<ClientCore> core_;
    plat::SystemProxySettings user_;
    pid_t ssServer_ = -1;
    int ssPort_ = 0;
    pid_t socksPid_ = -1, httpPid_ = -1;
    std::wstring savedModule_, savedTemp_;
};

TEST_F(ConnectedFlow, ConnectFetchesThroughTheNodeAndDisconnectPutsEverythingBack) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    // Billing before the connection settings, and the states in order.
    UI::CXMLNode request;
    EXPECT_TRUE(service.Last("GetBilling", request));
    EXPECT_TRUE(service.Last("MakeConnect", request));
    EXPECT_TRUE(view.Has(L"brief:flag\\US.png|IDS_CURRENT_CONNECTED|Loopback"));
    EXPECT_TRUE(view.Has(L"balloon:IDS_CONNECTED|IDS_INFO_PROXYALL_MODE"));

    plat::SystemProxySettings now;
    ASSERT_TRUE(plat::ReadSystemProxy(now));
    EXPECT_NE(now.mode, "none");
    const std::string proxy = "127.0.0.1:" + std::to_string(core_->ProxyEngine().GetHttpProxyPort());
    std::string body;
    EXPECT_EQ(FetchThrough(proxy, service.HttpBase() + "/files/blob?size=100", body), 200);
    EXPECT_EQ(body.size(), 100u);

    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED")) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    EXPECT_FALSE(g_bConnected);
    EXPECT_EQ(core_->EngineState(), 0);
    EXPECT_TRUE(EnginesEnded());
    EXPECT_TRUE(UserProxyBack());
    EXPECT_TRUE(service.Last("FreeConnect", request));
    EXPECT_TRUE(view.Has(L"brief:flag\\US.png|IDS_CUR_BEST_CONNECT|Loopback"));

    // The best node is there again for the next connect.
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
    ASSERT_TRUE(view.WaitFor(L"display:3", 20s, 2)) << view.Dump();
    EXPECT_FALSE(view.Has(L"prompt:1012:"));
}

TEST_F(ConnectedFlow, TheServiceGoingSilentEndsTheConnectionAfterFiveChecks) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    ASSERT_TRUE(service.Control("behaviour=fail"));
    // Five failed checks in a row: disconnected with the last parsed result
    // (0 after a good check: the stop balloon; -1 when none was parsed yet:
    // the connect failure text).
    ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(20000));
    EXPECT_FALSE(g_bConnected);
    EXPECT_TRUE(EnginesEnded());
    EXPECT_TRUE(UserProxyBack());
}

TEST_F(ConnectedFlow, ADisconnectDuringTheConnectEndsIdleWithNothingStarted) {
    core_ = std::make_unique<ClientCore>(view, Fast());
    view.RunOnWindow([&] { core_->Start(); }, true);
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    ASSERT_TRUE(service.Control("behaviour=slow&slowMs=500"));
    view.RunOnWindow([&] {
        core_->OnEngineState(ENGINE_CONNECT, 0);
        core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
    }, true);
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED", 30s)) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(20000));
    EXPECT_FALSE(g_bConnected);
    EXPECT_EQ(core_->EngineState(), 0);
    EXPECT_EQ(core_->ProxyEngine().GetSocksPid(), -1);
    EXPECT_TRUE(UserProxyBack());
    EXPECT_FALSE(view.Has(L"display:3"));
}

// Stands in for a privoxy that dies just after it listens: it ends once it
// has taken its first connection (the engine's look at its port), before the
// window has shown the connection up. In both modes the connect ends in the
// words of a program that ended, the desktop is the user's again and nothing
// of the engine is left.
TEST_F(ConnectedFlow, AnHttpProxyThatDiesJustAfterListeningEndsTheConnect) {
    StandInHttpProxy("STANDIN_ANSWER_ONCE=1 exec '" ENGINE_STANDIN_LISTENER "' \"$@\"");
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    // A window slower than the proxy's end: its exit has been taken when
    // "Connected" is shown.
    view.whenConnected = [this] {
        const pid_t proxy = core_->ProxyEngine().GetHttpProxyPid();
        for (int i = 0; i < 1000 && Alive(proxy); ++i) ::usleep(10000);
    };
    for (bool smart : {true, false}) {
        SCOPED_TRACE(smart ? "smart" : "global");
        core_->SetPacMode(smart);
        view.Clear();
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << "still connected over an ended proxy\n" << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        // Ended during the start: the program named, with how it ended.
        EXPECT_EQ(view.PromptNow().rfind(L"prompt:1024:", 0), 0u) << view.Dump();
        const ProgramFailure why = LastProgramFailure();
        EXPECT_EQ(why.kind, ProgramFailure::Exited);
        EXPECT_EQ(why.program, g_strModuleDir + L"proxy/privoxy");
        EXPECT_FALSE(g_bConnected);
        EXPECT_FALSE(core_->ProxyEngine().IsRunning());
        EXPECT_EQ(core_->ProxyEngine().GetSocksPid(), -1);
        EXPECT_TRUE(UserProxyBack());
        EXPECT_FALSE(HasSavedCopy());
    }
}

// The HTTP proxy's port taken by another program between the engine's choice
// of it and the proxy's bind: the other program answers the engine's look at
// the port, the proxy cannot listen and ends. "Connected" is never shown.
TEST_F(ConnectedFlow, AnHttpProxyPortTakenBeforeItsBindIsNeverConnected) {
    // The stand-in names its port, then binds only once this test has
    // answered on it in its place.
    StandInHttpProxy("port=$(sed -n 's/^listen-address 127.0.0.1:\\([0-9]*\\).*/\\1/p' \"$2\")\n"
                     "echo \"$port\" > \"$0.port.tmp\" && mv \"$0.port.tmp\" \"$0.port\"\n"
                     "i=0; while [ ! -e \"$0.taken\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
                     "exec '" ENGINE_STANDIN_LISTENER "' \"$@\"");
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    view.Clear();
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
    const std::string portFile = temp.File("app/proxy/privoxy.port");
    for (int i = 0; i < 2000 && !std::filesystem::exists(portFile); ++i) ::usleep(10000);
    const int port = std::atoi(pelmora_test::ReadAll(portFile).c_str());
    ASSERT_GT(port, 0) << view.Dump();
    const pelmora_test::LoopbackListener other(static_cast<uint16_t>(port));
    ASSERT_GE(other.fd, 0) << std::strerror(errno);
    // The engine looks at its port and this test answers.
    pollfd asked{other.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&asked, 1, 20000), 1) << "the engine never looked at its port\n" << view.Dump();
    ::close(::accept(other.fd, nullptr, nullptr));
    pelmora_test::WriteAll(temp.File("app/proxy/privoxy.taken"), "");

    ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    EXPECT_FALSE(view.Has(L"display:3")) << view.Dump();
    EXPECT_EQ(view.PromptNow().rfind(L"prompt:1024:", 0), 0u) << view.Dump();
    const ProgramFailure why = LastProgramFailure();
    EXPECT_EQ(why.kind, ProgramFailure::PortTaken);
    EXPECT_EQ(why.port, port);
    EXPECT_FALSE(g_bConnected);
    EXPECT_TRUE(UserProxyBack());
}

// Shell lines of a SOCKS client stand-in that notes its process id. "busy"
// leaves behind a child that keeps printing into the client's output, so that
// its reader is slow to see the end: the state a start can meet at its last
// look, a program ended and its end not yet reported.
std::string NotePid(const std::string& pidFile, bool busy) {
    return "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile + "'\n" +
           (busy ? "(while :; do echo busy || exit; sleep 0.01; done) &\n" : "");
}

// A SOCKS client that answers the engine's look at its port once and ends,
// as one that fails just after its start.
std::string EndingSocksClient(const std::string& pidFile, bool busy) {
    return NotePid(pidFile, busy) + "STANDIN_ANSWER_ONCE=1 exec '" ENGINE_STANDIN_LISTENER "' \"$@\"";
}

// Shell lines that wait until the file is there, at most 20 s.
std::string WaitForFile(const std::string& path) {
    return "i=0; while [ ! -e '" + path + "' ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n";
}

// Shell lines that wait until the process named in the file (written whole
// by a rename) has ended (a zombie or gone), at most 20 s in all.
std::string WaitForEndOf(const std::string& pidFile) {
    return WaitForFile(pidFile) + "pid=$(cat '" + pidFile + "')\n"
           "while [ -e /proc/$pid ] && [ \"$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null)\" != Z ] && "
           "[ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done";
}

// Whole-system mode with a program that ends just after its start: the SOCKS
// client once it has answered the engine's look at its port (its end seen at
// once, or not yet reported when tun2socks reports the connection),
// tun2socks at once, or tun2socks just after it has reported the connection
// (the window slower than its end). The privileged helper is recorded and
// answers "ok"; the client's device is there as sysfs shows it. The connect
// ends with the program's end told, whatever the start had set up is given
// back, and "Connected" does not stay; before the engine took the connection
// as up, it is never shown.
TEST_F(ConnectedFlow, AWholeSystemProgramThatEndsJustAfterItsStartEndsTheConnect) {
    const std::string sys = temp.File("sys/pelmora0");
    std::filesystem::create_directories(sys);
    pelmora_test::WriteAll(sys + "/tun_flags", "0x1001\n");
    pelmora_test::WriteAll(sys + "/owner", std::to_string(::getuid()) + "\n");
    const NetSystemSources savedSources = GetNetSystemSources();
    GetNetSystemSources().sysClassNet = temp.File("sys");
    std::mutex helperLock;
    std::vector<std::string> helper;
    const std::string routed = temp.File("routed");
    SetNetCommandRunner([&](const std::vector<std::wstring>& command) {
        std::lock_guard<std::mutex> guard(helperLock);
        helper.push_back(command.size() > 2 ? plat::WideToUtf8(command[2]) : std::string());
        if (helper.back() == "tun-up") pelmora_test::WriteAll(routed, "");
        return std::wstring(L"ok\n");
    });
    struct Restore {
        NetSystemSources sources;
        ~Restore() {
            SetNetCommandRunner(nullptr);
            GetNetSystemSources() = sources;
        }
    } restore{savedSources};
    const std::string socksPid = temp.File("socks.pid");
    const std::string released = temp.File("released");
    const std::string connects =
        "echo 'INFO [app] config file path is x'\necho 'INFO [proxies] default proxy: socks5'\n"
        "echo 'INFO [command] route add 198.18.0.0/15'\necho 'INFO [dns] listen on 198.18.0.2:53'";
    struct Case {
        const char* what;
        std::string socksClient;  // "" the real one
        std::string tun2socks;
        const char* program;      // the one named, "" none
        int32_t reason;
        bool connectedFirst;      // the engine took the connection as up before the end
        bool endOnceStarted = false;  // ended once the engine's start has returned
    } cases[] = {
        {"the SOCKS client", EndingSocksClient(socksPid, false),
         WaitForEndOf(socksPid) + "\n" + connects + "\nexec sleep 300", "obscure/ss-local", REASON_PROGRAM_FAILED,
         false},
        // It serves until the start is done, then is ended (SIGTERM) with
        // its output kept busy: tun2socks reports the connection over it
        // before its reader has seen the end.
        {"the SOCKS client, its end not yet reported",
         NotePid(socksPid, true) + "exec '" ENGINE_STANDIN_LISTENER "' \"$@\"",
         WaitForEndOf(socksPid) + "\n" + connects + "\nexec sleep 300", "obscure/ss-local", REASON_PROGRAM_FAILED,
         false, true},
        {"tun2socks at once", "", "exit 3", "proxy/tun2socks", REASON_PROGRAM_FAILED, false},
        // Its connection was reported once the routes were set, and it ends
        // once the window shows it: the running engine's end, named all the same.
        {"tun2socks once connected", "",
         WaitForFile(routed) + connects + "\n" + WaitForFile(released) + "exit 0",
         "proxy/tun2socks", REASON_PROCESS_KILLED, true},
    };
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    core_->SetTunEngine(true);
    if (g_strGatewayInterface.empty()) g_strGatewayInterface = L"eth0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string socks = temp.File("app/obscure/ss-local");
        std::filesystem::remove(socks);
        std::filesystem::remove(socksPid);
        std::filesystem::remove(routed);
        std::filesystem::remove(released);
        if (c.socksClient.empty()) {
            std::filesystem::create_symlink("/usr/bin/ss-local", socks);
        } else {
            pelmora_test::WriteAll(socks, "#!/bin/sh\n" + c.socksClient + "\n");
            ::chmod(socks.c_str(), 0700);
        }
        const std::string tun2socks = temp.File("app/proxy/tun2socks");
        pelmora_test::WriteAll(tun2socks, "#!/bin/sh\n" + c.tun2socks + "\n");
        ::chmod(tun2socks.c_str(), 0700);
        // The window hears that the connect worker has returned (the
        // connection still coming, the engine's start done) as its second
        // showing of the Connect: the SOCKS client is ended then.
        int connectShown = 0;
        view.whenProgress = [&](int32_t progress) {
            if (!c.endOnceStarted || progress != ENGINE_CONNECT || ++connectShown != 2) return;
            const pid_t pid = std::atoi(pelmora_test::ReadAll(socksPid).c_str());
            if (pid > 0) ::kill(pid, SIGTERM);
        };
        // The window, showing the connection up, lets tun2socks end and
        // waits for that end.
        view.whenConnected = [&c, &released] {
            if (!c.connectedFirst) return;
            pelmora_test::WriteAll(released, "");
            for (int i = 0; i < 1000 && g_pTun2Socks && g_pTun2Socks->GetTun2SocksPid() > 0; ++i) ::usleep(10000);
        };
        {
            std::lock_guard<std::mutex> guard(helperLock);
            helper.clear();
        }
        view.Clear();
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << "still connected over an ended program\n" << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        view.whenConnected = nullptr;
        view.whenProgress = nullptr;
        EXPECT_EQ(view.PromptNow().rfind(L"prompt:" + std::to_wstring(c.reason) + L":", 0), 0u) << view.Dump();
        if (!c.connectedFirst) EXPECT_FALSE(view.Has(L"display:3")) << "shown connected\n" << view.Dump();
        if (*c.program) {
            const ProgramFailure why = LastProgramFailure();
            EXPECT_EQ(why.kind, ProgramFailure::Exited);
            EXPECT_EQ(why.program, g_strModuleDir + plat::Utf8ToWide(c.program));
        }
        EXPECT_FALSE(g_bConnected);
        // Routes and DNS given back whenever they were set; nothing left running.
        {
            std::lock_guard<std::mutex> guard(helperLock);
            const bool up = std::find(helper.begin(), helper.end(), "tun-up") != helper.end();
            if (up) {
                EXPECT_EQ(helper.back(), "tun-down");
            }
        }
        EXPECT_FALSE(std::filesystem::exists(GetTunNetworkRecordPath()));
        ASSERT_NE(g_pTun2Socks, nullptr);
        EXPECT_EQ(g_pTun2Socks->GetTun2SocksPid(), -1);
        EXPECT_EQ(g_pTun2Socks->GetSocksPid(), -1);
    }
}

// "Connected" is shown once the desktop names the client's proxy, in both
// modes: never while it still names the user's.
TEST_F(ConnectedFlow, ConnectedIsShownOnceTheDesktopNamesTheClientsProxy) {
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    for (bool smart : {true, false}) {
        SCOPED_TRACE(smart ? "smart" : "global");
        core_->SetPacMode(smart);
        // The first showing (the connect worker's return shows it again).
        plat::SystemProxySettings shown;
        view.whenConnected = [&shown] {
            if (shown.mode.empty()) plat::ReadSystemProxy(shown);
        };
        view.Clear();
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        view.whenConnected = nullptr;
        plat::SystemProxySettings clients;
        if (smart) {
            clients.mode = "auto";
            clients.autoconfigUrl = "http://127.0.0.1:" + std::to_string(g_nPacPort) + "/proxy.pac";
        } else {
            clients = pelmora_test::ManualProxy("127.0.0.1", core_->ProxyEngine().GetHttpProxyPort());
        }
        EXPECT_TRUE(DesktopIs(clients));
        EXPECT_TRUE(Names(shown, clients)) << "when the window showed the connection up";
        ASSERT_NO_FATAL_FAILURE(Disconnect());
        EXPECT_TRUE(UserProxyBack());
    }
}

// The proxy engine alike: the SOCKS client has ended, its end not yet
// reported, when the HTTP proxy in front of it comes up (it waits for that
// end). The start's last look sees it: the connect fails by its name and how
// it ended, "Connected" is never shown and the desktop is the user's.
TEST_F(ConnectedFlow, AProxyEngineProgramEndedButNotYetReportedFailsTheStartByItsName) {
    const std::string socksPid = temp.File("socks.pid");
    const std::string socks = temp.File("app/obscure/ss-local");
    std::filesystem::remove(socks);
    pelmora_test::WriteAll(socks, "#!/bin/sh\n" + EndingSocksClient(socksPid, true) + "\n");
    ::chmod(socks.c_str(), 0700);
    StandInHttpProxy(WaitForEndOf(socksPid) + "\nexec '" ENGINE_STANDIN_LISTENER "' \"$@\"");
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    for (bool smart : {true, false}) {
        SCOPED_TRACE(smart ? "smart" : "global");
        std::filesystem::remove(socksPid);
        core_->SetPacMode(smart);
        view.Clear();
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        EXPECT_FALSE(view.Has(L"display:3")) << "shown connected over an ended program\n" << view.Dump();
        EXPECT_EQ(view.PromptNow().rfind(L"prompt:" + std::to_wstring(REASON_PROGRAM_FAILED) + L":", 0), 0u)
            << view.Dump();
        const ProgramFailure why = LastProgramFailure();
        EXPECT_EQ(why.kind, ProgramFailure::Exited);
        EXPECT_EQ(why.program, g_strModuleDir + L"obscure/ss-local");
        EXPECT_FALSE(g_bConnected);
        EXPECT_EQ(core_->ProxyEngine().GetSocksPid(), -1);
        EXPECT_TRUE(UserProxyBack());
        EXPECT_FALSE(HasSavedCopy());
    }
}

// A program of the connection that ends on its own at any moment after the
// user's Connect: while the engine starts it, just after the start, a while
// after "Connected", or killed once connected. Whenever it ends, the words of
// the prompt bar name the program and how it ended (its status and last line,
// or the signal), and the desktop is the user's again.
TEST_F(ConnectedFlow, EveryEndOfAConnectionProgramIsNamedWithHowItEnded) {
    struct Case {
        const char* when;
        int endAfterMs;      // the stand-in HTTP proxy ends then (status 7); 0: the real one
        const char* killed;  // 0: none; else the program killed once connected
        const char* program;
        const char* how;
    } cases[] = {
        {"40 ms", 40, nullptr, "proxy/privoxy", "status 7"},
        {"400 ms", 400, nullptr, "proxy/privoxy", "status 7"},
        {"2 s", 2000, nullptr, "proxy/privoxy", "status 7: standin: ending on purpose"},
        {"privoxy killed once connected", 0, "proxy/privoxy", "proxy/privoxy", "signal 9 (SIGKILL)"},
        {"ss-local killed once connected", 0, "obscure/ss-local", "obscure/ss-local", "signal 9 (SIGKILL)"},
    };
    ASSERT_NO_FATAL_FAILURE(StartIdle());
    ClientTexts texts(temp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        if (c.endAfterMs > 0) {
            StandInHttpProxy("STANDIN_END_AFTER_MS=" + std::to_string(c.endAfterMs) + " STANDIN_END_STATUS=7 exec '"
                             ENGINE_STANDIN_LISTENER "' \"$@\"");
        } else {
            const std::string proxy = temp.File("app/proxy/privoxy");
            std::filesystem::remove(proxy);
            std::filesystem::create_symlink("/usr/sbin/privoxy", proxy);
        }
        view.Clear();
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        if (c.killed) {
            // Connected: the engine runs once the desktop points at it.
            for (int i = 0; i < 2000 && !core_->ProxyEngine().IsRunning(); ++i) ::usleep(10000);
            ASSERT_TRUE(core_->ProxyEngine().IsRunning()) << plat::WideToUtf8(view.PromptWords()) << "\n" << view.Dump();
            const bool socks = std::string(c.killed) == "obscure/ss-local";
            const pid_t pid = socks ? core_->ProxyEngine().GetSocksPid() : core_->ProxyEngine().GetHttpProxyPid();
            ASSERT_TRUE(Alive(pid));
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
        }
        ASSERT_TRUE(view.WaitFor(L"display:0", 30s)) << "still connected over an ended program\n" << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        const std::string words = plat::WideToUtf8(view.PromptWords());
        const std::string program = plat::WideToUtf8(g_strModuleDir) + c.program;
        EXPECT_NE(words.find(program), std::string::npos) << words << "\n" << view.Dump();
        EXPECT_NE(words.find(c.how), std::string::npos) << words;
        EXPECT_FALSE(g_bConnected);
        EXPECT_FALSE(core_->ProxyEngine().IsRunning());
        EXPECT_TRUE(UserProxyBack());
    }
}

// Requests the service has received so far.
int ServiceCount(const pelmora_test::ServiceProcess& service) {
    std::string body;
    if (HttpRequest(service.HttpBase() + "/_test/count", body, HTTP_MODE_GET, 10) != 200) return -1;
    return std::atoi(body.c_str());
}

// A stop or the program's end while the service holds the connect's billing
// check, for longer than the flow waits for a thread: the connect is cut
// where it stands, nothing comes up afterwards, and the reply that comes in
// the end reaches nobody.
TEST_F(ConnectedFlow, AStopOrEndDuringAHeldConnectCutsItAndNothingComesUpAfter) {
    struct Case {
        const char* name;
        bool end;
    };
    for (const Case& c : {Case{"stop", false}, Case{"end", true}}) {
        SCOPED_TRACE(c.name);
        // The client's own limits would cut the held reply first.
        SetKeyValue(ConfigKey::HttpLowSpeedTime, L"120");
        FlowTimings timings = Fast();
        timings.threadWaitMs = 100;
        core_ = std::make_unique<ClientCore>(view, timings);
        view.RunOnWindow([&] { core_->Start(); }, true);
        ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
        ASSERT_TRUE(service.Control("hold=GetBilling"));
        const int before = ServiceCount(service);
        view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        for (int i = 0; i < 1000 && ServiceCount(service) <= before; ++i) ::usleep(10000);
        UI::CXMLNode request;
        ASSERT_TRUE(service.Last("GetBilling", request));
        const auto asked = std::chrono::steady_clock::now();
        if (c.end) {
            core_.reset();
        } else {
            view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
            ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED", 10s)) << view.Dump();
        }
        // Cut, not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
        ASSERT_TRUE(service.Control("release=GetBilling"));
        if (core_) {
            ASSERT_TRUE(core_->WaitIdle(10000));
            EXPECT_EQ(core_->EngineState(), 0);
            EXPECT_EQ(core_->ProxyEngine().GetSocksPid(), -1);
            core_.reset();
        }
        EXPECT_FALSE(g_bConnected);
        EXPECT_FALSE(service.Last("MakeConnect", request));
        EXPECT_FALSE(view.Has(L"display:3"));
        EXPECT_TRUE(UserProxyBack());
    }
}

std::wstring ParamOf(const UI::CXMLNode& request, const std::wstring& name) {
    for (const UI::CXMLNode& param : request.GetChildren())
        if (param.GetAttribute(L"name") == name) return param.GetAttribute(L"value");
    return L"";
}

// Signing out while connected, while the connect waits for the service, and
// while the disconnect waits for it: the connection ends, the service frees
// it for the signed-in account, and only then is the record cleared.
struct SignOutCase {
    const char* name;
    const char* held;  // the request the service holds when the user signs out
    bool connected;    // connected first
    bool stopped;      // then disconnected
};

class SignOut : public ConnectedFlow, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOut, EndsTheConnectionFreesItForTheAccountThenClearsTheRecord) {
    const SignOutCase& c = GetParam();
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"120");
    FlowTimings timings = Fast();
    timings.threadWaitMs = 100;
    if (c.connected) {
        ASSERT_NO_FATAL_FAILURE(Connect(timings));
    } else {
        core_ = std::make_unique<ClientCore>(view, timings);
        view.RunOnWindow([&] { core_->Start(); }, true);
        ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
        ASSERT_TRUE(core_->WaitIdle(10000));
    }
    ASSERT_TRUE(service.Control(std::string("hold=") + c.held));
    UI::CXMLNode request;
    if (!c.connected) view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
    if (c.stopped) view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
    for (int i = 0; i < 1000 && *c.held && !service.Last(c.held, request); ++i) ::usleep(10000);

    view.RunOnWindow([&] { core_->Logout(); }, true);
    ASSERT_TRUE(service.Control(std::string("release=") + c.held));
    ASSERT_TRUE(view.WaitFor(L"signed-out", 20s)) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(20000));

    ASSERT_TRUE(service.Last("FreeConnect", request));
    EXPECT_EQ(ParamOf(request, L"account"), L"tester");
    EXPECT_TRUE(GetLoginInfoCopy().Account.empty());
    EXPECT_FALSE(g_bConnected);
    EXPECT_EQ(core_->EngineState(), 0);
    EXPECT_TRUE(EnginesEnded());
    EXPECT_EQ(core_->ProxyEngine().GetSocksPid(), -1);
    EXPECT_TRUE(UserProxyBack());
    if (!c.connected) {
        EXPECT_FALSE(view.Has(L"display:3"));
    }
}

INSTANTIATE_TEST_SUITE_P(States, SignOut,
                         ::testing::Values(SignOutCase{"connected", "", true, false},
                                           SignOutCase{"connecting", "MakeConnect", false, false},
                                           SignOutCase{"disconnecting", "FreeConnect", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keep-alive still in its request when its connection ends keeps nothing
// from the next connection: that one is checked too, and a service that
// stops answering ends it after five checks.
TEST_F(ConnectedFlow, TheNextConnectionIsKeptAliveWhileAnEarlierCheckIsStillInItsRequest) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    ASSERT_TRUE(service.Control("holdOne=GetBilling"));
    bool held = false;
    for (int i = 0; i < 1000 && !(held = service.Held("GetBilling") == 1); ++i) ::usleep(10000);
    ASSERT_TRUE(held) << "the keep-alive made no check";
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED")) << view.Dump();
    view.Clear();
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_CONNECTED|")) << view.Dump();
    ASSERT_TRUE(service.Control("behaviour=fail"));
    EXPECT_TRUE(view.WaitFor(L"display:0", 30s)) << "the second connection was never checked\n" << view.Dump();
    ASSERT_TRUE(service.Control("behaviour=normal&release=GetBilling"));
    EXPECT_TRUE(core_->WaitIdle(20000));
    EXPECT_FALSE(g_bConnected);
    EXPECT_TRUE(EnginesEnded());
    EXPECT_TRUE(UserProxyBack());
}

// The program's end while connected, by Exit (on the window thread) and by
// the end signal (on a thread of its own, the window thread's end after it):
// nothing left running, the desktop as it was, and the service told that the
// connection is free, also when it does not answer (within the end's bound).
struct EndCase {
    const char* name;
    bool signal;
    bool serviceHolds;
};

class EndWhileConnected : public ConnectedFlow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWhileConnected, LeavesNothingRunningNothingChangedAndFreesTheConnection) {
    const EndCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    if (c.serviceHolds) {
        ASSERT_TRUE(service.Control("hold=FreeConnect"));
    }
    const auto begin = std::chrono::steady_clock::now();
    if (c.signal) std::thread([&] { core_->StopForEnd(false); }).join();
    core_->Shutdown();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(EnginesEnded());
    EXPECT_TRUE(UserProxyBack());
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("FreeConnect", request));
    EXPECT_EQ(ParamOf(request, L"account"), L"tester");
    // Bounds of the end, wide enough for a slow machine.
    if (c.serviceHolds) {
        EXPECT_LT(took, 10s);
        ASSERT_TRUE(service.Control("release=FreeConnect"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWhileConnected,
                         ::testing::Values(EndCase{"exit", false, false}, EndCase{"signal", true, false},
                                           EndCase{"exit_service_silent", false, true},
                                           EndCase{"signal_service_silent", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's end while the service holds the connect request (it may set
// the connection up whatever the client does next): by Exit and by the end
// signal, the service hears that the connection is free, and nothing comes up.
class EndWhileAsking : public ConnectedFlow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWhileAsking, FreesTheConnectionTheServiceMaySetUp) {
    const EndCase& c = GetParam();
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"120");
    core_ = std::make_unique<ClientCore>(view, Fast());
    view.RunOnWindow([&] { core_->Start(); }, true);
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    ASSERT_TRUE(service.Control("holdOne=MakeConnect"));
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
    bool held = false;
    for (int i = 0; i < 1000 && !(held = service.Held("MakeConnect") == 1); ++i) ::usleep(10000);
    ASSERT_TRUE(held) << "the connect request never came\n" << view.Dump();
    if (c.signal) std::thread([&] { core_->StopForEnd(false); }).join();
    core_->Shutdown();
    UI::CXMLNode request;
    EXPECT_TRUE(service.Last("FreeConnect", request)) << "the service was not told";
    EXPECT_EQ(ParamOf(request, L"account"), L"tester");
    ASSERT_TRUE(service.Control("release=MakeConnect"));
    core_.reset();
    EXPECT_FALSE(g_bConnected);
    EXPECT_FALSE(view.Has(L"display:3"));
    EXPECT_TRUE(UserProxyBack());
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWhileAsking,
                         ::testing::Values(EndCase{"exit", false, false}, EndCase{"signal", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using pelmora_test::ManualProxy;

plat::SystemProxySettings NoProxy() {
    plat::SystemProxySettings s;
    s.mode = "none";
    return s;
}

// What the user's world can do to the proxy while connected, and what the
// desktop and the window must show after Disconnect.
struct ProxyFault {
    const char* name;
    std::function<void()> meanwhile;
    plat::SystemProxySettings after;  // mode "" : the user's own
    const wchar_t* prompt;            // null: none about the proxy
};

void PrintTo(const ProxyFault& fault, std::ostream* out) { *out << fault.name; }

class ConnectedProxyFault : public ConnectedFlow, public ::testing::WithParamInterface<ProxyFault> {};

TEST_P(ConnectedProxyFault, DisconnectGivesTheUsersProxyBackOrSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    GetParam().meanwhile();
    ASSERT_NO_FATAL_FAILURE(Disconnect());
    plat::SystemProxySettings after = GetParam().after;
    EXPECT_TRUE(DesktopIs(after.mode.empty() ? user_ : after));
    if (GetParam().prompt) EXPECT_TRUE(view.Has(GetParam().prompt)) << view.Dump();
    else EXPECT_FALSE(view.Has(L"prompt:103")) << view.Dump();
    EXPECT_FALSE(HasSavedCopy());
    EXPECT_FALSE(std::filesystem::exists(AppliedCopy()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectedProxyFault,
    ::testing::Values(
        ProxyFault{"Nothing", [] {}, {}, nullptr},
        ProxyFault{"SavedCopyDeleted", [] { std::filesystem::remove(GetSystemProxyBackupPath()); }, NoProxy(),
                   L"prompt:1031:"},
        ProxyFault{"SavedCopyUnreadable",
                   [] { pelmora_test::WriteAll(GetSystemProxyBackupPath(), "half a line"); }, NoProxy(),
                   L"prompt:1031:"},
        ProxyFault{"UserSetTheirOwnProxy",
                   [] { ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("10.0.0.1", 3128))); },
                   ManualProxy("10.0.0.1", 3128), nullptr}),
    [](const ::testing::TestParamInfo<ProxyFault>& info) { return std::string(info.param.name); });

// A store that takes no write at Disconnect (its file read-only): the window says the desktop
// still points at the client, the saved copy stays, and the prompt's repair
// gives the user's proxy back once the store can be written again.
TEST_F(ConnectedFlow, AnUnwritableStoreAtDisconnectIsToldAndRepairedLater) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    {
        pelmora_test::WriteLock lock({storeFolder_ + "/keyfile"});
        if (!lock.Ok()) GTEST_SKIP() << "no immutable flag here (it needs root)";
        ASSERT_NO_FATAL_FAILURE(Disconnect());
        // The store still holds the client's proxy: these words are true.
        EXPECT_TRUE(view.Has(L"prompt:1030:IDS_DISCONNECTEDIDS_COMMA_SYMBOLIDS_PROXY_NOT_RESTORED")) << view.Dump();
        EXPECT_TRUE(HasSavedCopy());
        EXPECT_FALSE(UserProxyBack());
    }
    bool repaired = false;
    view.RunOnWindow([&] { repaired = core_->ResetSystemProxy(REASON_PROXY_NOT_RESTORED); }, true);
    EXPECT_TRUE(repaired);
    EXPECT_TRUE(UserProxyBack());
    EXPECT_FALSE(HasSavedCopy());
}

// The user's own proxy, set after a restore the store did not take, is what
// the next connection saves and its Disconnect gives back.
TEST_F(ConnectedFlow, TheProxySetAfterAFailedRestoreComesBackAfterTheNextConnection) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    {
        pelmora_test::WriteLock lock({storeFolder_ + "/keyfile"});
        if (!lock.Ok()) GTEST_SKIP() << "no immutable flag here (it needs root)";
        ASSERT_NO_FATAL_FAILURE(Disconnect());
        ASSERT_TRUE(view.Has(L"prompt:1030:")) << view.Dump();
    }
    ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("10.0.0.1", 3128)));
    view.Clear();
    ASSERT_NO_FATAL_FAILURE(ConnectAgain());
    ASSERT_NO_FATAL_FAILURE(Disconnect());
    EXPECT_TRUE(DesktopIs(ManualProxy("10.0.0.1", 3128)));
    EXPECT_FALSE(view.Has(L"prompt:103")) << view.Dump();
    EXPECT_FALSE(HasSavedCopy());
}

// Another program's auto-config server on this machine is the user's.
TEST_F(ConnectedFlow, TheUsersOwnLocalAutoConfigComesBack) {
    user_ = plat::SystemProxySettings();
    user_.mode = "auto";
    user_.autoconfigUrl = "http://127.0.0.1:9999/proxy.pac";
    ASSERT_TRUE(plat::WriteSystemProxy(user_));
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    ASSERT_FALSE(DesktopIs(user_));
    ASSERT_NO_FATAL_FAILURE(Disconnect());
    EXPECT_TRUE(DesktopIs(user_));
    EXPECT_FALSE(view.Has(L"prompt:103")) << view.Dump();
}

// The store's disk full at Connect: GIO leaves the store empty. Disconnect
// says the proxy could not be put back, in words true of an empty store (it
// names no proxy: the system proxy is off), and keeps the user's saved copy,
// whose repair gives it back once there is room.
TEST_F(ConnectedFlow, AStoreLeftEmptyByAFullDiskIsToldAndRepairedLater) {
    pelmora_test::FullDisk disk(storeFolder_);
    if (!disk.Ok()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("192.0.2.1", 1)));
    ASSERT_TRUE(plat::WriteSystemProxy(user_));
    ASSERT_TRUE(disk.Fill());
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    // GIO empties the file when it cannot make its temporary file beside it
    // either; whether the full disk takes that file varies: emptied here as
    // GIO does then. The room it gave back is taken too.
    if (!plat::SystemProxyStoreBlank()) ASSERT_EQ(::truncate((storeFolder_ + "/keyfile").c_str(), 0), 0);
    disk.Fill();
    ASSERT_TRUE(plat::SystemProxyStoreBlank());
    ASSERT_NO_FATAL_FAILURE(Disconnect());
    EXPECT_TRUE(view.Has(L"prompt:1030:IDS_DISCONNECTEDIDS_COMMA_SYMBOLIDS_PROXY_STORE_EMPTY")) << view.Dump();
    EXPECT_FALSE(view.Has(L"prompt:1030:IDS_DISCONNECTEDIDS_COMMA_SYMBOLIDS_PROXY_NOT_RESTORED")) << view.Dump();
    plat::SystemProxySettings now;
    ASSERT_TRUE(plat::ReadSystemProxy(now));
    EXPECT_EQ(now.mode, "none");
    EXPECT_TRUE(HasSavedCopy());
    disk.Free();
    bool repaired = false;
    view.RunOnWindow([&] { repaired = core_->ResetSystemProxy(REASON_PROXY_NOT_RESTORED); }, true);
    EXPECT_TRUE(repaired);
    EXPECT_TRUE(UserProxyBack());
    EXPECT_FALSE(HasSavedCopy());
}

// A run that ended without stopping and lost the saved copy: the next start
// takes the client's dead address away and says the user's proxy is lost.
TEST_F(ConnectedFlow, TheStartAfterACrashSaysWhatItCouldNotPutBack) {
    plat::SystemProxySettings dead;
    dead.mode = "auto";
    dead.autoconfigUrl = "file://" + plat::WideToUtf8(g_strTempDir) + "proxy.pac";
    ASSERT_TRUE(plat::WriteSystemProxy(dead));
    pelmora_test::WriteAll(AppliedCopy(), plat::SerializeSystemProxy(dead));
    core_ = std::make_unique<ClientCore>(view, Fast());
    view.RunOnWindow([&] { core_->Start(); }, true);
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    EXPECT_TRUE(view.Has(L"prompt:1031:")) << view.Dump();
    EXPECT_TRUE(DesktopIs(NoProxy()));
    EXPECT_FALSE(std::filesystem::exists(AppliedCopy()));
}

// "Reset automatically" on the could-not-set prompt, clicked after Disconnect
// began while the service still answers the stop: the prompt went with the
// stop, and the late click sets nothing.
TEST_F(ConnectedFlow, APromptsActionAfterTheStopBeganSetsNoProxy) {
    ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
    ASSERT_TRUE(service.Control("behaviour=slow&slowMs=1000"));
    view.RunOnWindow([&] { core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE); }, true);
    EXPECT_TRUE(view.Has(L"prompt-hidden"));
    // The engines are gone (the proxy was taken back before them); the
    // service has not answered yet.
    ASSERT_TRUE(EnginesEnded());
    ASSERT_TRUE(core_->IsBusy());
    bool done = false;
    view.RunOnWindow([&] { done = core_->ResetSystemProxy(REASON_SYSTEM_PROXY); }, true);
    EXPECT_TRUE(done);
    ASSERT_TRUE(view.WaitFor(L"balloon:IDS_DISCONNECTED|IDS_INFO_STOPPED_SPEED")) << view.Dump();
    ASSERT_TRUE(core_->WaitIdle(10000));
    EXPECT_TRUE(UserProxyBack());
    EXPECT_FALSE(HasSavedCopy());
}

// Network reset while connected, or while connecting: the connection ends
// first through the Disconnect, then the reset runs, and the window, the
// engines and the desktop agree.
TEST_F(ConnectedFlow, NetworkResetEndsTheConnectionFirst) {
    for (bool connecting : {false, true}) {
        SCOPED_TRACE(connecting ? "connecting" : "connected");
        if (connecting) {
            core_ = std::make_unique<ClientCore>(view, Fast());
            view.RunOnWindow([&] { core_->Start(); }, true);
            ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH", 20s, 2)) << view.Dump();
            ASSERT_TRUE(core_->WaitIdle(10000));
            ASSERT_TRUE(service.Control("behaviour=slow&slowMs=300"));
            view.RunOnWindow([&] { core_->OnEngineState(ENGINE_CONNECT, 0); }, true);
        } else {
            ASSERT_NO_FATAL_FAILURE(Connect(Fast()));
        }
        const NetworkResetOutcome outcome = ResetNetworkAfterStop(core_.get());
        EXPECT_TRUE(outcome.endedConnection);
        EXPECT_FALSE(outcome.connectionStillUp);
        EXPECT_TRUE(outcome.failed.empty());
        EXPECT_FALSE(g_bConnected);
        EXPECT_EQ(core_->EngineState(), 0);
        EXPECT_TRUE(EnginesEnded());
        EXPECT_EQ(core_->ProxyEngine().GetHttpProxyPid(), -1);
        EXPECT_TRUE(UserProxyBack());
        ASSERT_TRUE(core_->WaitIdle(10000));
        ASSERT_TRUE(service.Control("behaviour=normal"));
    }
}

// Network reset from its box (on the window thread) while the connect waits
// for a slow service: the connect is cut, the window thread serves the
// connect worker's last word while it waits, and the reset runs on an ended
// connection.
TEST_F(ConnectedFlow, NetworkResetOnTheWindowThreadWhileConnectingEndsTheConnectionFirst) {
    MessageLoopView window;
    FlowTimings timings = Fast();
    // Well past a cut transfer's second: the wait's own end is the fault.
    timings.threadWaitMs = 8000;
    auto core = std::make_unique<ClientCore>(window, timings);
    window.RunOnWindow([&] { core->Start(); }, true);
    ASSERT_TRUE(window.WaitFor(L"status:IDS_LOAD_FINISH", 20s)) << window.Dump();
    ASSERT_TRUE(core->WaitIdle(10000));
    ASSERT_TRUE(service.Control("hold=GetBilling"));
    window.RunOnWindow([&] { core->OnEngineState(ENGINE_CONNECT, 0); }, true);
    UI::CXMLNode request;
    for (int i = 0; i < 1000 && !service.Last("GetBilling", request); ++i) ::usleep(10000);
    NetworkResetOutcome outcome;
    window.RunOnWindow([&] { outcome = ResetNetworkAfterStop(core.get()); }, true);
    EXPECT_TRUE(outcome.endedConnection);
    EXPECT_FALSE(outcome.connectionStillUp);
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_FALSE(g_bConnected);
    EXPECT_FALSE(window.Has(L"display:3"));
    ASSERT_TRUE(service.Control("release=GetBilling"));
    EXPECT_TRUE(core->WaitIdle(10000));
    window.RunOnWindow([&] { core->Shutdown(); }, true);
    core.reset();
}

}  // namespace
