#include "app/flow/ClientCore.h"

#include "app/flow/AppBox.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/MainWindow.h"
#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "services/api/NodePing.h"
#include "services/api/ProfileRequests.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/engine/ConnectReasonText.h"
#include "services/engine/Tun2Socks.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/CrashRecovery.h"
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "plat/secret.h"
#include "plat/text.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

std::atomic<bool> g_bGlobalProxy = true;
std::atomic<int> g_nObscureMode = 1;
std::atomic<bool> g_bConnected = false;
ServerListInfo g_serverList;
CMainDialog* g_pMainDialog = nullptr;
HWND g_hMainWnd = nullptr;

namespace {
MainWindow* s_mainWindow = nullptr;
}  // namespace

MainWindow* GetMainWindow() { return s_mainWindow; }
void SetMainWindow(MainWindow* window) { s_mainWindow = window; }

std::mutex& ServerListLock() {
    static std::mutex lock;
    return lock;
}

namespace {

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::wstring FlagImage(const std::wstring& code) {
    // Service codes go into a resource name: letters only, else the neutral flag.
    bool ok = code.size() >= 2 && code.size() <= 8;
    for (wchar_t c : code) ok = ok && ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'));
    std::wstring name = ok ? code : std::wstring(L"ALL");
    // The flag pictures are named by upper-case code.
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return L"flag\\" + name + L".png";
}

namespace {

// A "%s" text filled with up to two wide arguments; a text with other
// conversions than that is shown as it stands.
std::wstring FormatText(const std::wstring& format, const std::vector<std::wstring>& args) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L's' && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
            if (format[i + 1] == L'%') {
                out += L'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace

void AddDefaultApiServer(const std::wstring& url) {
    WebDomain domain;
    domain.url = url;
    ServerDirectory::AddDomain(domain);
    WebServer web;
    web.server = url;
    web.useSSL = true;
    web.httpPort = 80;
    web.httpsPort = 8443;
    web.delay = INT32_MAX;
    ServerDirectory::AddServer(web);
}

void SaveOrRestoreSystemDns() {
    if (!LoadGatewayAdapterDns()) return;
    if (g_strPrimaryDns == L"127.0.0.1" && GetKeyValueBool(kDnsChangedKey, false)) {
        bool restored;
        if (GetKeyValueBool(ConfigKey::DhcpDns, false)) {
            g_bDhcpDns = true;
            restored = SetInterfaceDhcpDns();
        } else {
            const std::wstring primary = GetKeyValue(ConfigKey::PrimaryDns, L"");
            const std::wstring second = GetKeyValue(ConfigKey::SecondDns, L"");
            // The helper checks every address; an empty saved value restores nothing.
            restored = SetInterfaceStaticDns(true, primary, second);
            if (restored) {
                g_strPrimaryDns = primary;
                g_strSecondDns = second;
            }
        }
        if (restored) SetKeyValueBool(kDnsChangedKey, false);
        return;
    }
    // The user's own settings are kept as they are: an empty value stays
    // empty (DHCP) rather than becoming a public resolver.
    SetKeyValue(ConfigKey::PrimaryDns, g_strPrimaryDns);
    SetKeyValue(ConfigKey::SecondDns, g_strSecondDns);
    SetKeyValueBool(ConfigKey::DhcpDns, g_bDhcpDns);
}

ClientCore::ClientCore(ClientView& view, FlowTimings timings) : view_(view), timings_(timings) {
    g_pEngineEventSink = this;
    SetEngineSeams({});
}

void ClientCore::SetEngineSeams(EngineSeams seams) {
    if (!seams.startProxy)
        seams.startProxy = [this](bool pacMode, const ConnectConfig* settings) {
            return proxyEngine_.Start(pacMode, settings);
        };
    if (!seams.stopProxy) seams.stopProxy = [this] { return proxyEngine_.Stop(); };
    if (!seams.makeTunEngine)
        seams.makeTunEngine = [] {
            auto engine = std::make_shared<CTun2Socks>();
            // The direct-country rule's codes, each read under its owner's lock.
            engine->countryCodes = [](std::wstring& serverListIsoCode, std::wstring& loginIsoCode) {
                {
                    std::lock_guard<std::mutex> guard(ServerListLock());
                    serverListIsoCode = g_serverList.isocode;
                }
                loginIsoCode = GetLoginInfoCopy().IsoCode;
            };
            return std::shared_ptr<CAbstractVPN>(engine, engine.get());
        };
    seams_ = std::move(seams);
}

std::shared_ptr<CAbstractVPN> ClientCore::CurrentEngine() const {
    std::lock_guard<std::mutex> guard(lock_);
    return currentEngine_;
}

void ClientCore::StopEngines() {
    {
        // The proxy is taken back under the lock a prompt's action sets it
        // under: one of them runs after the other, never both at once.
        std::lock_guard<std::mutex> proxyGuard(proxyLock_);
        seams_.stopProxy();
    }
    // The tun2socks engine stays for the next connection.
    if (std::shared_ptr<CAbstractVPN> engine = CurrentEngine()) engine->Stop();
}

ClientCore::~ClientCore() {
    Shutdown();
    // No ping result is sent any more; those on their way are let through
    // (they find the end begun and change nothing).
    {
        std::lock_guard<std::mutex> guard(life_->lock);
        life_->alive = false;
    }
    const auto settled = [this] {
        std::lock_guard<std::mutex> guard(life_->lock);
        return life_->sending == 0;
    };
    while (!WaitRunningWindowCalls(settled, timings_.threadWaitMs)) {
    }
    // Workers hold this object: every one has ended before it goes. Their
    // transfers are cut; a call they sent to this thread is run meanwhile.
    while (!WaitIdle(timings_.threadWaitMs)) {
    }
    JoinWorkers();
    if (g_pEngineEventSink == this) g_pEngineEventSink = nullptr;
}

bool ClientCore::StartWorker(std::atomic<bool>* flag, std::function<void()> body) {
    bool expected = false;
    if (stopping_ || (flag && !flag->compare_exchange_strong(expected, true))) return false;
    std::vector<std::thread> ended;
    std::lock_guard<std::mutex> guard(lock_);
    // Threads that have said their last word are joined here or at the end.
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->get_id() != std::this_thread::get_id() &&
            std::find(endedIds_.begin(), endedIds_.end(), it->get_id()) != endedIds_.end()) {
            endedIds_.erase(std::find(endedIds_.begin(), endedIds_.end(), it->get_id()));
            ended.push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::thread& thread : ended) thread.join();  // each has returned: no wait under the lock
    ++workers_;
    try {
        threads_.emplace_back([this, flag, body = std::move(body)] {
            {
                // The end of the program cuts every transfer of the workers.
                TransferCancel cancel(stopping_);
                body();
            }
            // The flag's reset is the worker's last word about itself.
            std::lock_guard<std::mutex> guard(lock_);
            if (flag) *flag = false;
            --workers_;
            endedIds_.push_back(std::this_thread::get_id());
            wake_.notify_all();
        });
    } catch (const std::system_error&) {
        if (flag) *flag = false;
        --workers_;
        return false;
    }
    return true;
}

void ClientCore::JoinWorkers() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        threads.swap(threads_);
        endedIds_.clear();
    }
    for (std::thread& thread : threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

bool ClientCore::WaitFlagClear(std::atomic<bool>& flag, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return wake_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !flag.load(); });
}

bool ClientCore::WaitIdle(int timeoutMs) {
    return WaitRunningWindowCalls([&] { return workers_.load() == 0; }, timeoutMs);
}

bool ClientCore::WaitRunningWindowCalls(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // A worker's call sent meanwhile wakes nothing here: looked for in slices.
        wake_.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(20)), done);
        if (done()) return true;
        guard.unlock();
        MSG message;
        ::PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // runs the calls sent to this thread
        guard.lock();
    }
}

bool ClientCore::Sleep(int ms, const ConnectAttempt* attempt) {
    std::unique_lock<std::mutex> guard(lock_);
    return !wake_.wait_for(guard, std::chrono::milliseconds(ms),
                           [&] { return stopping_.load() || (attempt && attempt->Cancelled()); });
}

bool ClientCore::IsBusy() const { return workers_.load() != 0; }

std::wstring ClientCore::RemoteAddress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return remoteAddress_;
}

void ClientCore::OnWindow(std::function<void()> call) {
    if (stopping_) return;
    ++windowCalls_;
    // Once the program ends, a call that waited its turn changes nothing.
    view_.RunOnWindow(
        [this, &call] {
            if (!stopping_) call();
        },
        true);
    std::lock_guard<std::mutex> guard(lock_);
    --windowCalls_;
    wake_.notify_all();
}

void ClientCore::SendState(int32_t state, intptr_t value) {
    OnWindow([this, state, value] { OnEngineState(state, value); });
}

void ClientCore::PostState(int32_t state, intptr_t value) {
    PostView([this, state, value] { OnEngineState(state, value); });
}

void ClientCore::PostView(std::function<void()> call) {
    if (stopping_) return;
    // A posted call may come to its turn after this object is gone.
    view_.RunOnWindow(
        [this, life = life_, call = std::move(call)] {
            std::lock_guard<std::mutex> guard(life->lock);
            if (life->alive && !stopping_) call();
        },
        false);
}

void ClientCore::Send(int32_t state, int32_t reason) { SendState(state, reason); }
void ClientCore::Post(int32_t state, int32_t reason) { PostState(state, reason); }

void ClientCore::Start() {
    StartWorker(&startupRunning_, [this] { StartupThread(); });
}

bool ClientCore::RetryStart() {
    // The failed start-up has handed over its verdict and is ending.
    if (!WaitFlagClear(startupRunning_, timings_.threadWaitMs)) return false;
    return StartWorker(&startupRunning_, [this] { StartupThread(); });
}

bool ClientCore::ReloadServerList() {
    if (connection_.Current() != Connection::State::Idle || LoadingNodes()) return false;
    lastListLoadMs_ = 0;  // asked for: not skipped as fresh
    return StartWorker(&serverListRunning_, [this] { ServerListThread(); });
}

bool ClientCore::RestartPacServer() {
    // The connect thread owns the server while a connection is made or up,
    // and the end of the program from its start.
    if (connection_.Current() != Connection::State::Idle) return false;
    if (pacServer_) pacServer_->Stop();
    g_nPacPort = FindFreeTcpPort(8012);
    if (!pacServer_) pacServer_ = std::make_unique<CPacServer>();
    if (!pacServer_->Start()) {
        g_nPacPort = 0;
        return false;
    }
    return true;
}

void ClientCore::StopForEnd(bool windowThread) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Until done: an engine start has its own bounds, and stopping before it
    // returned would leave what it brings up running.
    auto waitFor = [&](const std::function<bool()>& done) {
        if (windowThread) {
            while (!WaitRunningWindowCalls(done, timings_.threadWaitMs)) {
            }
            return;
        }
        std::unique_lock<std::mutex> guard(lock_);
        while (!done()) wake_.wait_for(guard, std::chrono::milliseconds(20));
    };
    const Connection::State now = connection_.Current();
    const std::shared_ptr<ConnectAttempt> attempt = connection_.Attempt();
    if (now == Connection::State::Ending || now == Connection::State::Ended ||
        !connection_.Apply(Connection::Event::End)) {
        // Another thread's end is under way (or done): it stops everything.
        waitFor([&] { return connection_.Current() == Connection::State::Ended; });
        return;
    }
    // An engine being started finishes first (its reports are dropped now),
    // so that the stop undoes all it set up; a connection not that far yet
    // starts none.
    waitFor([&] { return !connection_.EngineStarting(); });
    StopEngines();
    if (pacServer_) pacServer_->Stop();
    g_bConnected = false;
    // The service may hold a connection for this attempt: it hears that it
    // is free, as after a Disconnect, but waits no longer than the end does.
    // A connect request under way (cut by the end) settles first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings_.exitWaitMs);
    if (attempt && attempt->TakeServiceAsked(deadline)) {
        const TransferDeadline bound(deadline, 0);
        const LoginInfo record = GetLoginInfoCopy();
        ApiResponse response;
        ApiFreeConnect(record.Account, record.Session, response);
    }
    std::lock_guard<std::mutex> guard(lock_);
    connection_.Apply(Connection::Event::EndDone);
    wake_.notify_all();
}

void ClientCore::Shutdown() {
    StopForEnd(true);
    if (shutDown_.exchange(true)) return;
    // Workers end at their next check; a transfer in flight ends with its
    // time-out. A worker waiting for a window call that this thread is
    // running further down its own stack (a message box open inside it) can
    // only end once this returns: the destructor waits for all of them.
    WaitRunningWindowCalls([&] { return workers_.load() <= windowCalls_.load(); }, timings_.exitWaitMs);
    if (g_pEngineEventSink == this) g_pEngineEventSink = nullptr;
}

// ---- Start-up ----

void ClientCore::StartupThread() {
    // Before anything else, what a client that ended without stopping left:
    // its programs (by recorded id, never by name), its proxy settings, its
    // routes and DNS.
    ProxyRestore proxy = ProxyRestore::Done;
    UndoEarlierRun(&proxy);
    // Said at once, and kept in the window until the user closes it: the
    // network's verdict or a connect may come first.
    if (const int32_t proxyCode = ProxyRestoreCode(proxy); proxyCode != 0) {
        const wchar_t* words = DesktopProxyWords(proxyCode);
        PostView([this, proxyCode, words] {
            const ::ConnectReasonText ids = GetConnectReasonText(proxyCode);
            const std::wstring prefix = Text(ids.prefix.c_str()), message = Text(words ? words : ids.message.c_str());
            if (ids.balloon) view_.ShowBalloon(message, prefix);
            const wchar_t* later = DesktopProxyWordsOnceConnected(proxyCode);
            KeepWord({proxyCode, ComposeConnectReasonLine(prefix, Text(kConnectReasonSeparatorId), message),
                      ids.action.empty() ? std::wstring() : Text(ids.action.c_str()), Text(ids.second.c_str()),
                      later ? Text(later) : std::wstring(), false});
        });
    }
    if (!Sleep(timings_.startupSleepMs)) return;
    g_strDefaultGateway = GetDefaultGateway();
    g_strGatewayInterface = GetGatewayInterfaceName();
    SaveOrRestoreSystemDns();
    g_nRouteIfIndex = GetDefaultRouteIfIndex();
    LoadRouteMode();

    LoadLoginInfo();
    // A stored password that cannot be opened signs the user out: say why.
    if (!GetKeyValue(ConfigKey::Password, L"").empty() && GetLoginInfoCopy().Password.empty()) {
        const plat::SecretProblem problem = plat::LastSecretProblem();
        const wchar_t* reason = problem == plat::SecretProblem::KeyFileMode          ? L"IDS_KEY_FILE_OPEN"
                                : problem == plat::SecretProblem::KeyFileDamaged     ? L"IDS_KEY_FILE_DAMAGED"
                                : problem == plat::SecretProblem::KeyringUnreachable ? L"IDS_KEYRING_CLOSED"
                                : problem == plat::SecretProblem::NoKey              ? L"IDS_KEY_GONE"
                                                                                     : L"IDS_PASSWORD_OTHER_KEY";
        PostView([this, reason] {
            view_.ShowBalloon(Text(reason), Text(L"IDS_WARM_PROMPT"));
            // A notification passes unseen; the window keeps it.
            KeepWord({REASON_SAVED_PASSWORD, Text(reason), std::wstring(), Text(L"IDS_IGNORE_PROMPT"), std::wstring(),
                      false});
        });
    }
    g_bGlobalProxy = GetKeyValueBool(ConfigKey::GlobalProxy, ConfigDefault::GlobalProxy);
    g_nObscureMode = GetKeyValueInt(ConfigKey::ObscureMode, ConfigDefault::ObscureMode);

    OnWindow([this] {
        view_.SetStatusText(Text(L"IDS_LOAD_CONFIG"));
    });
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const bool signedIn = IsSignedIn();
    std::unique_ptr<UpgradeInfo> upgrade;
    bool reached = false;
    {
        // However the servers behave (silent, slow, unreachable), the search
        // ends within its bound and the user learns the outcome. A slow
        // reply is still a reply: the user hears of the wait, and nothing
        // under way is cut short for it.
        const TransferDeadline bound(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(timings_.reachGiveUpMs),
                                     0);
        bool searching = true;
        std::thread slowNotice;
        try {
            slowNotice = std::thread([this, &searching] {
                std::unique_lock<std::mutex> guard(lock_);
                if (wake_.wait_for(guard, std::chrono::milliseconds(timings_.reachServiceMs),
                                   [&] { return !searching || stopping_.load(); }))
                    return;
                guard.unlock();
                PostView([this] { view_.SetStatusText(Text(L"IDS_SERVICE_SLOW")); });
            });
        } catch (const std::system_error&) {
            // No notice then; the search itself goes on.
        }
        struct EndNotice {
            ClientCore* core;
            bool& searching;
            std::thread& thread;
            ~EndNotice() {
                {
                    std::lock_guard<std::mutex> guard(core->lock_);
                    searching = false;
                    core->wake_.notify_all();
                }
                if (thread.joinable()) thread.join();
            }
        } endNotice{this, searching, slowNotice};
        RefreshWebServers(true);
        OnWindow([this] {
            view_.SetStatusText(Text(L"IDS_PING_MASTER"));
            if (g_bGlobalProxy) view_.ShowBrief(L"", Text(L"IDS_CUR_BEST_CONNECT"), Text(L"IDS_CHECKING"));
            else view_.ShowBrief(L"", Text(L"IDS_CUR_SELECTED_APP"), Text(L"IDS_GLOBAL_SPEED"));
        });

        const int64_t promptTime = GetKeyValueInt64(ConfigKey::PromptVersionTime);
        if (!signedIn || (now - promptTime) / 86400 > 1) upgrade = std::make_unique<UpgradeInfo>();

        reached = ProbeWebServers(upgrade.get(), true);
        if (!reached && !stopping_ && RefreshWebServers(false)) reached = ProbeWebServers(upgrade.get(), false);
    }
    if (stopping_) return;
    if (!reached) {
        // Posted: this thread ends, so that the user's retry can start anew.
        ClientView& view = view_;
        view.RunOnWindow([&view] { view.NetworkFailed(); }, false);
        return;
    }
    if (upgrade) {
        SetKeyValueInt(ConfigKey::PromptVersionTime, now);
        const UpgradeInfo* info = upgrade.get();
        OnWindow([this, info] { view_.UpgradeChecked(info); });
    }
    LoginInfo record = GetLoginInfoCopy();
    int64_t loginTime;
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        loginTime = g_nLoginTime;
    }
    if ((now - loginTime) / 86400 > 1) AutoLogin(record.Account, record.Password, g_loginInfo);
    if (stopping_) return;
    OnWindow([this, signedIn] { OnStartupDone(signedIn); });
    StartWorker(&serverListRunning_, [this] { ServerListThread(); });
}

void ClientCore::OnStartupDone(bool signedIn) {
    view_.SetSignedIn(signedIn);
    if (!signedIn) view_.HidePrompt();
    else StartWorker(&keepAliveRunning_, [this] { KeepAliveThread(nullptr); });
    ShowKeptWord();
}

void ClientCore::KeepWord(KeptWord word) {
    // A connection up has set the desktop's proxy since.
    if (IsDesktopProxyWord(word.code) && connection_.Current() == Connection::State::Connected) {
        if (word.afterConnect.empty()) return;
        word.connectedSince = true;
    }
    for (const KeptWord& kept : keptWords_)
        if (kept.code == word.code) return;
    keptWords_.push_back(std::move(word));
    // A connection's own prompt is not pushed aside: the word follows it.
    if (keptWords_.size() == 1 && connection_.Current() == Connection::State::Idle) ShowKeptWord();
}

void ClientCore::ShowKeptWord() {
    if (keptWords_.empty()) return;
    const KeptWord& word = keptWords_.front();
    if (!word.connectedSince) {
        view_.ShowPrompt(word.line, word.action, word.second, word.code);
        return;
    }
    const bool up = connection_.Current() == Connection::State::Connected;
    view_.ShowPrompt(ComposeConnectReasonLine(Text(up ? L"IDS_CONNECTED" : L"IDS_DISCONNECTED"),
                                              Text(kConnectReasonSeparatorId), word.afterConnect),
                     word.action, word.second, word.code);
}

void ClientCore::PromptClosed(int32_t code) {
    std::erase_if(keptWords_, [code](const KeptWord& word) { return word.code == code; });
    // Any prompt closed frees the bar for a word not yet seen.
    ShowKeptWord();
}

ClientCore::EndOutcome ClientCore::EndConnectionAndWait() {
    auto settled = [this] { return connection_.Current() == Connection::State::Idle; };
    if (settled()) return EndOutcome::NoConnection;
    // The user's own Disconnect, asked on the window thread (at once when
    // this is it).
    view_.RunOnWindow(
        [this] {
            const Connection::State now = connection_.Current();
            if (now == Connection::State::Connecting || now == Connection::State::Connected)
                OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
        },
        true);
    return WaitRunningWindowCalls(settled, timings_.threadWaitMs) ? EndOutcome::Ended : EndOutcome::StillUp;
}

const wchar_t* ClientCore::DesktopProxyWords(int32_t code) {
    // A store left empty (a write cut short by a full disk) names no proxy:
    // the desktop's is off, whatever the client could not write.
    if (code == REASON_PROXY_NOT_RESTORED && plat::SystemProxyStoreBlank()) return L"IDS_PROXY_STORE_EMPTY";
    // Taken, then written over with the client's own by another program.
    if (code == REASON_PROXY_NOT_RESTORED && SystemProxyWrittenBack()) return L"IDS_PROXY_WRITTEN_BACK";
    return nullptr;
}

const wchar_t* ClientCore::DesktopProxyWordsOnceConnected(int32_t code) {
    // A saved copy that was lost is not brought back by any connection.
    return code == REASON_PROXY_COPY_LOST ? L"IDS_PROXY_COPY_LOST_EARLIER" : nullptr;
}

bool ClientCore::IsDesktopProxyWord(int32_t code) {
    return code == REASON_PROXY_NOT_RESTORED || code == REASON_PROXY_COPY_LOST;
}

int32_t ClientCore::ProxyRestoreCode(ProxyRestore result) {
    switch (result) {
    case ProxyRestore::StoreFailed:
        return REASON_PROXY_NOT_RESTORED;
    case ProxyRestore::CopyLost:
        return REASON_PROXY_COPY_LOST;
    default:
        return 0;
    }
}

bool ClientCore::SystemProxyPromptDue(int32_t code) const {
    const Connection::State now = connection_.Current();
    if (code == REASON_SYSTEM_PROXY) return now == Connection::State::Connected && proxyEngine_.IsRunning();
    if (code == REASON_PROXY_NOT_RESTORED) return now == Connection::State::Idle;
    return false;
}

bool ClientCore::ResetSystemProxy(int32_t code) {
    std::lock_guard<std::mutex> proxyGuard(proxyLock_);
    // Checked under the lock: a stop that begins later takes back what is
    // set here; one that began already is not undone behind its back.
    if (!SystemProxyPromptDue(code)) return true;
    if (code == REASON_SYSTEM_PROXY)
        return proxyEngine_.ApplySystemProxy(true) && proxyEngine_.HasSystemProxy();
    return RestoreSystemProxy() != ProxyRestore::StoreFailed;
}

int32_t ClientCore::PingNode(const ServerNode& node, int timeoutMs) {
    const PingOutcome outcome = MeasureNode(MakePingTarget(node), timeoutMs);
    return outcome.reported ? outcome.delay : -1;
}

PingSink ClientCore::WindowPingSink() {
    // The node views' pings belong to no worker of this object: a result may
    // come while it ends or after it is gone. One sent while it lives holds
    // its end until the window has taken it.
    return [this, life = life_](const std::wstring& ip, const std::wstring&, int32_t delay) {
        {
            std::lock_guard<std::mutex> guard(life->lock);
            if (!life->alive) return;
            ++life->sending;
        }
        OnWindow([this, ip, delay] { OnPingResult(ip, delay); });
        std::lock_guard<std::mutex> guard(life->lock);
        --life->sending;
    };
}

bool ClientCore::PingGroupAndWait(const std::wstring& code) {
    std::vector<PingTarget> targets;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        auto group = g_serverList.groupsByCode.find(code);
        if (group == g_serverList.groupsByCode.end() || !group->second) return false;
        for (const auto& [ip, node] : group->second->nodes)
            if (node && !node->isPrivate) targets.push_back(MakePingTarget(*node));
    }
    if (targets.empty()) return false;
    PingAndWait(std::move(targets));
    return true;
}

bool ClientCore::ConnectThroughBridge(const ServerNode& node, const ServerNode& bridge) {
    if (connection_.Current() != Connection::State::Idle) return false;
    // A new record for the node and its bridge; the connect thread takes both.
    settings_.Clear();
    chosenNode_ = std::make_unique<ServerNode>(node);
    chosenBridge_ = std::make_unique<ServerNode>(bridge);
    settings_.node = chosenNode_.get();
    settings_.bridgeNode = chosenBridge_.get();
    OnEngineState(ENGINE_CONNECT, 0);
    return true;
}

bool ClientCore::PingAndWait(std::vector<PingTarget> targets) {
    auto batch = NodePinger::Instance().PingTargets(std::move(targets), WindowPingSink(), timings_.pingTimeoutMs);
    // Bounded by the pings' own time-outs; shutting down cancels the batch.
    while (!batch->Wait(100))
        if (stopping_) batch->Cancel();
    return !stopping_;
}

void ClientCore::ServerListThread() {
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        if (g_bConnected || (!g_serverList.nodesByIp.empty() && lastListLoadMs_ != 0 &&
                             NowMs() - lastListLoadMs_ < timings_.serverListFreshMs))
            return;
    }
    OnWindow([this] {
        view_.NodeListLoading();
        view_.SetStatusText(Text(L"IDS_LOAD_SERVER"));
    });
    // Whatever the load ends with, the node views refill from the list there
    // is and leave their loading areas.
    struct Refill {
        ClientCore* core;
        ~Refill() { core->OnWindow([c = core] { c->view_.NodeListLoaded(); }); }
    } refill{this};
    const std::wstring account = GetLoginInfoCopy().Account;
    ApiResponse response;
    if (!ApiServerList(account, response) || response.status != 200 || response.body.empty()) {
        SendState(ENGINE_NOTICE, REASON_NO_NODE);
        OnWindow([this] { view_.SetStatusText(Text(L"IDS_LOAD_SERVER_FAILED")); });
        return;
    }
    std::string text;
    // The node list is the largest reply: deciphered where it stands.
    bool parsed = DecipherReply(std::move(response.body), text);
    // Pings of the old list may still be on their way: their results are
    // looked up by address, so they cannot reach a freed record.
    NodePinger::Instance().WaitIdle(timings_.pingTimeoutMs * 2);
    std::vector<PingTarget> targets;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        parsed = parsed && ParseServerListReply(g_serverList, std::move(text)) &&
                 (!g_serverList.privateNodes.empty() || !g_serverList.nodesByIp.empty());
        if (parsed) {
            lastListLoadMs_ = NowMs();
            // Copies: the pings never hold a pointer into the list.
            targets = PingTargetsOf(g_serverList.nodesByIp);
        }
    }
    if (!parsed) {
        SendState(ENGINE_NOTICE, REASON_NO_NODE);
        OnWindow([this] { view_.SetStatusText(Text(L"IDS_PARSE_SERVER_ERROR")); });
        return;
    }
    OnWindow([this] { view_.SetStatusText(Text(L"IDS_PING_SERVER")); });
    bestNodes_.Clear();
    if (!PingAndWait(std::move(targets))) return;
    OnWindow([this] { view_.SetStatusText(Text(L"IDS_LOAD_FINISH")); });
}

void ClientCore::OnPingResult(const std::wstring& ip, int32_t delay) {
    // A result for a node that a reload removed is dropped.
    std::unique_ptr<ServerNode> copy;
    const std::wstring chooserGroup = g_bGlobalProxy ? std::wstring() : view_.ChooserGroupCode();
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        auto it = g_serverList.nodesByIp.find(ip);
        if (it == g_serverList.nodesByIp.end()) return;
        it->second->delay = delay;
        copy = std::make_unique<ServerNode>(*it->second);
        // Per-application mode: a node of the chooser's current group enters
        // that group's heap, once it has answered (a failed ping, -1, would
        // otherwise come out as the fastest node).
        if (!chooserGroup.empty() && delay > 0) {
            auto group = g_serverList.groupsByCode.find(chooserGroup);
            if (group != g_serverList.groupsByCode.end() && group->second) {
                auto node = group->second->nodes.find(ip);
                if (node != group->second->nodes.end()) {
                    node->second->delay = delay;
                    group->second->bestNodes.Push(node->second.get());
                }
            }
        }
    }
    view_.ShowNodeDelay(ip, delay);
    OnPingResult(*copy);
}

void ClientCore::OnPingResult(const NodeInfo& node) {
    if (!g_bGlobalProxy) return;
    if (node.foreign && node.delay > 0 && node.load < 95) bestNodes_.Push(node);
    std::optional<NodeInfo> best = bestNodes_.Top();
    if (best && (bestNodes_.Size() < 2 || best->ip == node.ip) && !g_bConnected)
        view_.ShowBrief(FlagImage(best->code), Text(L"IDS_CUR_BEST_CONNECT"), best->name);
}

// ---- Connection ----

int ConnectDisplayOf(Connection::State state) {
    switch (state) {
    case Connection::State::Idle: return 0;
    case Connection::State::Connecting: return 1;
    case Connection::State::Cancelling:
    case Connection::State::Disconnecting: return 2;
    case Connection::State::Connected: return 3;
    case Connection::State::Ending:
    case Connection::State::Ended: break;
    }
    return -1;
}

void ClientCore::Show(int32_t progress) {
    const Connection::State state = connection_.Current();
    switch (state) {
    case Connection::State::Idle:
        g_nEngineState = 0;
        break;
    case Connection::State::Connecting:
        g_nEngineState = progress != 0 ? progress : ENGINE_CONNECT;
        break;
    case Connection::State::Connected:
        g_nEngineState = ENGINE_CONNECTED;
        break;
    case Connection::State::Cancelling:
    case Connection::State::Disconnecting:
        if (progress != 0) g_nEngineState = progress;
        break;
    case Connection::State::Ending:
    case Connection::State::Ended:
        // The end puts everything back on its own; the window is going.
        return;
    }
    g_bConnected = state == Connection::State::Connected;
    view_.ShowConnection(state, state == Connection::State::Connecting ? g_nEngineState.load() : 0);
}

std::optional<Connection::State> ClientCore::Change(Connection::Event event, int32_t reason, int32_t progress) {
    const std::optional<Connection::State> to = connection_.Apply(event, reason);
    if (!to) return to;
    switch (event) {
    case Connection::Event::Connect:
    case Connection::Event::Stop:
        if (event == Connection::Event::Stop) {
            // A keep-alive asleep wakes to its attempt's end.
            std::lock_guard<std::mutex> guard(lock_);
            wake_.notify_all();
        }
        // The prompt's actions were about the connection before.
        view_.HidePrompt();
        break;
    case Connection::Event::GaveUp:
    case Connection::Event::Down: {
        // Back to idle: nothing of the attempt is left for the next one.
        {
            std::lock_guard<std::mutex> guard(lock_);
            remoteAddress_.clear();
        }
        settings_.Clear();
        chosenNode_.reset();
        chosenBridge_.reset();
        break;
    }
    default:
        break;
    }
    Show(progress);
    if (event == Connection::Event::Up) {
        if (settings_.node)
            view_.ShowBrief(FlagImage(settings_.node->code), Text(L"IDS_CURRENT_CONNECTED"), settings_.node->name);
        view_.ShowBalloon(Text(g_bGlobalProxy ? L"IDS_INFO_PROXYALL_MODE" : L"IDS_INFO_ALLOCATE_MODE"),
                          Text(L"IDS_CONNECTED"));
        // What the start said of the desktop's proxy held before this
        // connection set it: a proxy still to be put back is untrue now and
        // goes; settings lost stay lost, and are told until the user closes
        // the word. Any other word of the start comes back to the bar the
        // connect cleared.
        std::erase_if(keptWords_,
                      [](const KeptWord& word) { return IsDesktopProxyWord(word.code) && word.afterConnect.empty(); });
        for (KeptWord& word : keptWords_)
            if (!word.afterConnect.empty()) word.connectedSince = true;
        ShowKeptWord();
        // One keep-alive per connection: an earlier one still in its request
        // (its connection ended) returns after it, and holds up none of this.
        std::shared_ptr<ConnectAttempt> attempt = connection_.Attempt();
        StartWorker(nullptr, [this, attempt] { KeepAliveThread(attempt); });
    }
    // A stop begins its disconnect once the connect worker has returned.
    if (*to == Connection::State::Disconnecting &&
        (event == Connection::Event::Stop || event == Connection::Event::ConnectEnded))
        BeginDisconnect();
    if (*to == Connection::State::Idle && connection_.TakeSignOut()) FinishSignOut();
    return to;
}

void ClientCore::OnEngineState(int32_t state, intptr_t value) {
    // A notice leaves the connection state as it is; a request the
    // connection's state refuses does nothing.
    switch (state) {
    case ENGINE_CONNECT: {
        if (!Change(Connection::Event::Connect)) return;
        if (value != 0) {
            const ServerNode* node = reinterpret_cast<const ServerNode*>(value);
            chosenNode_ = std::make_unique<ServerNode>(*node);
            settings_.node = chosenNode_.get();
        }
        std::shared_ptr<ConnectAttempt> attempt = connection_.Attempt();
        if (!StartWorker(nullptr, [this, attempt] {
                const bool started = ConnectThread(attempt);
                // Its last word: the window orders what comes next. Handed
                // over as a call the worker waits for, which a window thread
                // waiting for the connection's end (Network reset) serves.
                OnWindow([this, started] { OnConnectEnded(started); });
            })) {
            // No thread: the attempt ends as a failed one.
            Change(Connection::Event::Stop, REASON_REQUEST_FAILED, ENGINE_FAILED);
            OnConnectEnded(true);
        }
        return;
    }
    case ENGINE_STARTING:
    case ENGINE_CONFIGURED:
    case ENGINE_ROUTING:
        if (connection_.Current() != Connection::State::Connecting) return;
        Show(state);
        return;
    case ENGINE_CONNECTED:
        // A stop already asked for takes down what came up.
        Change(Connection::Event::Up);
        return;
    case ENGINE_NOTICE:
        ConnectReasonText(static_cast<int32_t>(value));
        return;
    case ENGINE_FAILED:
    case ENGINE_DISCONNECT:
        Change(Connection::Event::Stop, static_cast<int32_t>(value), state);
        return;
    default:
        return;
    }
}

void ClientCore::OnConnectEnded(bool started) {
    // Nothing was started: the views go back to idle with the notice.
    if (!started && connection_.Current() == Connection::State::Connecting && Change(Connection::Event::GaveUp)) {
        OnEngineState(ENGINE_NOTICE, RESULT_UNVERIFIED_PHONE);
        return;
    }
    // Stopped meanwhile: the stop's disconnect shows the end.
    Change(Connection::Event::ConnectEnded);
}

void ClientCore::BeginDisconnect() {
    std::shared_ptr<ConnectAttempt> attempt = connection_.Attempt();
    const int32_t reason = connection_.StopReason();
    if (!StartWorker(nullptr, [this, attempt, reason] { DisconnectThread(attempt, reason); })) {
        // No thread (or the program ends, which stops the engines itself):
        // the engines go here.
        if (stopping_) return;
        StopEngines();
        Change(Connection::Event::Down);
    }
}

bool ClientCore::CheckBilling(BillingInfo& billing, const std::wstring& remote) {
    const LoginInfo record = GetLoginInfoCopy();
    const std::wstring bridge = settings_.bridgeNode ? settings_.bridgeNode->ip : std::wstring();
    ApiResponse response;
    if (!ApiGetBilling(record.Account, record.Password, record.Session, L"", record.LastLoginIP, remote, bridge,
                       g_bConnected ? 1 : 0, 0, response) ||
        response.status != 200 || response.body.empty())
        return false;
    std::string text;
    BillingInfo parsed = billing;
    if (!DecipherReply(response.body, text) || !ParseGetBillingReply(parsed, text)) return false;
    billing = parsed;
    OnWindow([this, parsed] { view_.ShowBilling(parsed); });
    return true;
}

bool ClientCore::ConnectThread(std::shared_ptr<ConnectAttempt> attempt) {
    // A stop cuts the request under way; every step below checks for it.
    TransferCancel cancel(attempt->CancelFlag());
    auto cancelled = [&] { return attempt->Cancelled(); };
    keepAliveFailures_ = 0;
    // The mode chooser is locked from the connect request on: one choice
    // for the whole attempt.
    const bool tunEngine = tunEngine_;
    if (cancelled()) return true;
    g_strDefaultGateway = GetDefaultGateway();
    if (g_strDefaultGateway.empty()) {
        PostState(ENGINE_DISCONNECT, REASON_NO_GATEWAY);
        return true;
    }
    // The program of per-application mode goes with the connect request; the
    // selection belongs to the window thread.
    std::wstring appId;
    if (!g_bGlobalProxy) {
        // Per-application mode: a chosen program, and the quick chooser's node.
        bool chosen = false;
        OnWindow([&chosen, &appId] {
            chosen = g_pSelectedApp != nullptr;
            if (chosen) appId = g_pSelectedApp->id;
        });
        if (!chosen) {
            PostState(ENGINE_DISCONNECT, REASON_NO_APP);
            return true;
        }
        std::unique_ptr<ServerNode> node, bridge;
        if (!view_.SelectConnectNode(node, bridge) || !node) {
            PostState(ENGINE_DISCONNECT, REASON_NO_NODE);
            return true;
        }
        chosenNode_ = std::move(node);
        chosenBridge_ = std::move(bridge);
        settings_.node = chosenNode_.get();
        settings_.bridgeNode = chosenBridge_.get();
    }
    if (!settings_.node) {
        if (startupRunning_ || serverListRunning_) {
            WaitFlagClear(startupRunning_, timings_.threadWaitMs);
            WaitFlagClear(serverListRunning_, timings_.threadWaitMs);
        }
        ServerNode* best;
        {
            std::lock_guard<std::mutex> guard(ServerListLock());
            best = bestNodes_.PopBest(g_serverList.nodesByIp);
            if (best) chosenNode_ = std::make_unique<ServerNode>(*best);
        }
        if (!best) {
            SendState(ENGINE_DISCONNECT, REASON_NO_NODE);
            return true;
        }
        settings_.node = chosenNode_.get();
    }
    const LoginInfo record = GetLoginInfoCopy();
    // Nothing was started: the window goes back to idle with the notice.
    if (record.PhoneNum.empty() && settings_.node->code == L"CN") return false;
    if (cancelled()) return true;
    BillingInfo billing;
    const bool billed = CheckBilling(billing, settings_.node->ip);
    if (cancelled()) return true;
    if (!billed) {
        SendState(ENGINE_DISCONNECT, REASON_REQUEST_FAILED);
        return true;
    }
    if (billing.result != 0) {
        SendState(ENGINE_DISCONNECT, billing.result);
        return true;
    }
    if (!settings_.node->isPrivate) {
        int answer = 0;
        OnWindow([this, &answer, billing] {
            const std::wstring text = BalanceRemindText(billing);
            if (!text.empty()) answer = view_.AskBalance(text);
        });
        if (answer == 6) {
            SendState(ENGINE_DISCONNECT, REASON_NONE);
            OnWindow([this] { view_.OpenPackagePage(); });
            return true;
        }
    }
    if (cancelled()) return true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        remoteAddress_ = settings_.node->ip;
    }
    ApiResponse response;
    const std::wstring bridge = settings_.bridgeNode ? settings_.bridgeNode->ip : std::wstring();
    // The end already took the attempt's service state: nothing is asked.
    if (!attempt->BeginServiceAsk()) return true;
    const bool made = ApiMakeConnect(record.Account, record.Password, appId, 0, record.Session, L"",
                                     record.LastLoginIP, settings_.node->ip, bridge,
                                     tunEngine ? 0 : g_nObscureMode.load(), response);
    if (cancelled()) {
        // The service may have set up the connection: the disconnect, or the
        // end waiting for this, frees it.
        attempt->EndServiceAsk(true);
        return true;
    }
    if (!made || response.status != 200 || response.body.empty()) {
        attempt->EndServiceAsk(false);
        SendState(ENGINE_DISCONNECT, REASON_REQUEST_FAILED);
        return true;
    }
    std::string text;
    // The record outlives its connections (Clear keeps the result): this
    // attempt's reply alone says whether it may go on, and one that names no
    // result does not.
    settings_.result = -1;
    if (!DecipherReply(response.body, text) || !ParseMakeConnectReply(settings_, text)) {
        attempt->EndServiceAsk(false);
        SendState(ENGINE_DISCONNECT, REASON_BAD_REPLY);
        return true;
    }
    if (settings_.result != 0) {
        attempt->EndServiceAsk(false);
        SendState(ENGINE_DISCONNECT, settings_.result);
        return true;
    }
    attempt->EndServiceAsk(true);
    // A stop or the end that came meanwhile: no engine starts.
    if (!connection_.BeginEngineStart(*attempt)) return true;
    struct Started {
        ClientCore* core;
        ~Started() {
            core->connection_.EndEngineStart();
            std::lock_guard<std::mutex> guard(core->lock_);
            core->wake_.notify_all();
        }
    } started{this};
    if (tunEngine) {
        std::shared_ptr<CAbstractVPN> engine;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!currentEngine_) currentEngine_ = seams_.makeTunEngine();
            engine = currentEngine_;
        }
        if (engine) engine->Start(pacMode_, &settings_);
        return true;
    }
    if (g_nPacPort == 0) {
        pacServer_ = std::make_unique<CPacServer>();
        // The port chosen as free can be taken before the server binds it
        // (another program starting at the same moment): choose again.
        bool started = false;
        for (int tries = 0; tries < 3 && !started; ++tries) {
            g_nPacPort = FindFreeTcpPort(8012);
            started = pacServer_->Start();
        }
        if (!started) {
            pacServer_.reset();
            g_nPacPort = 0;
            SendState(ENGINE_DISCONNECT, REASON_PORT_UNAVAILABLE);
            return true;
        }
    }
    seams_.startProxy(pacMode_, &settings_);
    return true;
}

std::wstring ClientCore::BalanceRemindText(const BillingInfo& billing) {
    const double mib = billing.traffic / (1024.0 * 1024.0);
    if (!(mib <= 199.99 && billing.duration <= 3500)) return std::wstring();
    std::wstring traffic, duration;
    if (billing.billingType == 1) {
        traffic = FormatText(Text(L"IDS_INFO_REMAIN_TRAFFIC"), {FormatByteSize(billing.traffic)});
    } else if (billing.billingType == 2) {
        wchar_t number[64];
        const bool hours = billing.duration < 86400;
        std::swprintf(number, 64, L"%.2f", hours ? billing.duration / 3600.0 : billing.duration / 86400.0);
        duration = FormatText(Text(L"IDS_INFO_REMAIN_DURATION"),
                              {std::wstring(number) + Text(hours ? L"IDS_HOUR" : L"IDS_DAY")});
    }
    return FormatText(Text(L"IDS_INFO_BALANCE_REMIND"), {traffic, duration});
}

void ClientCore::KeepAliveThread(std::shared_ptr<ConnectAttempt> attempt) {
    // Signed in but not connected (no attempt): one check of the account.
    // The connection's end cuts its check under way.
    const std::atomic<bool> never = false;
    TransferCancel cancel(attempt ? attempt->CancelFlag() : never);
    BillingInfo billing;
    int failures = 0;
    for (;;) {
        const bool ok = CheckBilling(billing, RemoteAddress());
        if (!attempt || attempt->Cancelled() || stopping_) return;
        failures = ok ? 0 : failures + 1;
        keepAliveFailures_ = failures;
        if (failures >= 5) {
            // A non-zero result would have ended the loop already: what is
            // left to say is that the checks failed (a 0 would read as the
            // user's own stop).
            SendState(ENGINE_DISCONNECT, REASON_REQUEST_FAILED);
            return;
        }
        if (ok && billing.result != 0) {
            SendState(ENGINE_DISCONNECT, billing.result);
            return;
        }
        if (!Sleep(timings_.keepAliveMs, attempt.get())) return;
    }
}

void ClientCore::DisconnectThread(std::shared_ptr<ConnectAttempt> attempt, int32_t reason) {
    // The connect worker has returned (the window starts this only then):
    // nothing it starts outlives this disconnect, nothing it reads is
    // cleared under it.
    StopEngines();
    // Where the desktop's proxy could not be given back, the user hears why.
    const int32_t proxyCode = ProxyRestoreCode(proxyEngine_.TakeRestoreResult());
    const wchar_t* proxyWords = DesktopProxyWords(proxyCode);
    if (attempt && attempt->TakeServiceAsked()) {
        // The record is still the one of this connection: a sign-out clears
        // it only after this.
        const LoginInfo record = GetLoginInfoCopy();
        ApiResponse response;
        ApiFreeConnect(record.Account, record.Session, response);
    }
    OnWindow([this, reason, proxyCode, proxyWords] {
        // The node taken off the best-node heap for this connection goes back
        // (its delay is still known), so that the next connect finds a node
        // without waiting for the next list load.
        if (chosenNode_ && !chosenNode_->isPrivate && chosenNode_->foreign && chosenNode_->delay > 0 &&
            chosenNode_->delay != 65536 && chosenNode_->load < 95)
            bestNodes_.Push(*chosenNode_);
        std::optional<NodeInfo> best = g_bGlobalProxy ? bestNodes_.Top() : std::nullopt;
        if (best) view_.ShowBrief(FlagImage(best->code), Text(L"IDS_CUR_BEST_CONNECT"), best->name);
        Change(Connection::Event::Down);
        if (reason != 0) {
            ConnectReasonText(reason);
        } else {
            view_.HidePrompt();
            view_.ShowBalloon(Text(L"IDS_INFO_STOPPED_SPEED"), Text(L"IDS_DISCONNECTED"));
            ShowKeptWord();
        }
        if (proxyCode != 0) ConnectReasonText(proxyCode, proxyWords);
    });
}

void ClientCore::ConnectReasonText(int32_t code, const wchar_t* words) {
    const ::ConnectReasonText ids = GetConnectReasonText(code);
    const std::wstring prefix = Text(ids.prefix.c_str());
    if (ids.activation) {
        const std::wstring account = GetLoginInfoCopy().Account;
        view_.ShowBalloon(FormatText(Text(L"IDS_INFO_ACTIVE_ACCOUNT"), {account}), prefix);
        view_.HidePrompt();
        view_.PromptActivation(account);
        return;
    }
    const std::wstring message = Text(words ? words : ids.message.c_str());
    if (ids.balloon) view_.ShowBalloon(message, prefix);
    const std::wstring line = ComposeConnectReasonLine(prefix, Text(kConnectReasonSeparatorId), message);
    view_.ShowPrompt(line, ids.action.empty() ? std::wstring() : Text(ids.action.c_str()), Text(ids.second.c_str()),
                     code);
}

void ClientCore::Logout() {
    // Connecting, connected or ending: the connection ends first, with the
    // FreeConnect for this account, and the record goes once it has.
    switch (connection_.AskSignOut()) {
    case Connection::SignOutStep::Now:
        FinishSignOut();
        return;
    case Connection::SignOutStep::StopFirst:
        OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
        return;
    case Connection::SignOutStep::AtEnd:
    case Connection::SignOutStep::Never:
        return;
    }
}

void ClientCore::FinishSignOut() {
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.privateNodes.clear();
    }
    ClearLoginInfo();
    OnStartupDone(false);
}
