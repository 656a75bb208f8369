// The client's flow without its views: the start-up and server-list threads,
// node pings, and the connect, keep-alive and disconnect threads driven by the
// engine states. Workers reach the window only through ClientView::RunOnWindow
// (sent: the worker waits until the window thread has run the call; posted:
// queued); every view change is made through ClientView on the window thread.
#pragma once

#include "app/flow/Connection.h"
#include "services/api/NodePing.h"
#include "services/api/NodeRequests.h"
#include "services/engine/EngineCodes.h"
#include "services/engine/PacServer.h"
#include "services/engine/ProxyEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct UpgradeInfo;

// Private messages of the main window. The workers' results (ping results,
// the balance question, the start-up's upgrade, network-failure and done
// notices) reach it as ClientView calls carried by WM_CLIENT_RUN_CALL.
inline constexpr uint32_t WM_CLIENT_OPEN_PURCHASE = 101026;
// Runs a call handed over by a worker (lParam: the call).
inline constexpr uint32_t WM_CLIENT_RUN_CALL = 101040;

// What the flow shows; every call runs on the window thread.
class ClientView {
public:
    virtual ~ClientView() = default;
    // Runs the call on the window thread; wait: until it has run. False when
    // the window is gone (the call is dropped).
    virtual bool RunOnWindow(std::function<void()> call, bool wait) = 0;

    virtual void SetStatusText(const std::wstring& text) = 0;
    // Brief panel: flag image (empty: keep), status line, node name.
    virtual void ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) = 0;
    // The connection as it now stands: the one call that tells the window of
    // its changes, and what the window's views read. progress: the engine's
    // step 1-5 while connecting, else 0.
    virtual void ShowConnection(Connection::State state, int32_t progress) = 0;
    virtual void ShowPrompt(const std::wstring& line, const std::wstring& action, const std::wstring& second,
                            int32_t code) = 0;
    // The views the prompt covered show the connection again.
    virtual void HidePrompt() = 0;
    virtual void ShowBalloon(const std::wstring& text, const std::wstring& title) = 0;
    virtual void SetSignedIn(bool signedIn) = 0;
    virtual void ShowBilling(const BillingInfo& billing) = 0;
    // Yes/No question of the balance reminder: IDYES (6) to recharge.
    virtual int AskBalance(const std::wstring& text) = 0;
    // The activation prompt for an account not yet activated.
    virtual void PromptActivation(const std::wstring& account) = 0;
    virtual void OpenPackagePage() = 0;
    // No API server answered within the start-up's bound: tell the user, who
    // may try again (ClientCore::RetryStart) or end the program.
    virtual void NetworkFailed() = 0;
    virtual void UpgradeChecked(const UpgradeInfo* info) = 0;
    // A node's new delay for the node lists that show it.
    virtual void ShowNodeDelay(const std::wstring& ip, int32_t delay) { (void)ip; (void)delay; }

    // ---- node views ----
    // The server-list thread is about to load the node list / has loaded and
    // pinged it: the node views show their loading areas / refill.
    virtual void NodeListLoading() {}
    virtual void NodeListLoaded() {}
    // The per-application mode's quick chooser: the country code of its
    // current (clicked foreign) group, empty when none. Window thread.
    virtual std::wstring ChooserGroupCode() { return std::wstring(); }
    // Connect thread, per-application mode: the node to connect to (and a
    // bridge), copies; false when the chooser yields none.
    virtual bool SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) {
        (void)node;
        (void)bridge;
        return false;
    }
};

// The connect button's face for a connection state: 0 idle, 1 connecting,
// 2 disconnecting, 3 connected; -1 for the program's end (nothing changes).
int ConnectDisplayOf(Connection::State state);

// Waits of the flow; tests shorten them.
struct FlowTimings {
    int startupSleepMs = 100;
    int serverListFreshMs = 300000;
    int threadWaitMs = 30000;
    // How long the end of the program waits for workers that do not put
    // anything back (a transfer in flight ends with its own time-out).
    int exitWaitMs = 1000;
    int keepAliveMs = 60000;
    int pingTimeoutMs = 3000;
    // The start-up's search for a server that answers: without an answer
    // within the first, the user hears that the service is slow while the
    // attempts under way go on (each within its transfer's own limits); the
    // second ends them, and the search counts as failed.
    int reachServiceMs = 20000;
    int reachGiveUpMs = 90000;
};

// The default API server: a setting, an https address of the service.
inline constexpr const wchar_t* kDefaultApiServerKey = L"DefaultApiServer";
inline constexpr const wchar_t* kDefaultApiServer = L"https://api.pelmora.net:8443";
// Appends it to the web-domain and API server lists, last by delay.
void AddDefaultApiServer(const std::wstring& url);

// The engines the connect thread starts and the disconnect thread stops. By
// default the core's proxy engine and the tun2socks engine, made the first
// time it is chosen and kept for later connections; the flow's tests put
// engines of their own in their place.
struct EngineSeams {
    std::function<bool(bool pacMode, const ConnectConfig* settings)> startProxy;
    std::function<bool()> stopProxy;
    std::function<std::shared_ptr<CAbstractVPN>()> makeTunEngine;
};

// Whole-system mode and the obfuscation mode, from the store at start-up.
extern std::atomic<bool> g_bGlobalProxy;
extern std::atomic<int> g_nObscureMode;
extern std::atomic<bool> g_bConnected;

class ClientCore : public EngineEventSink {
public:
    ClientCore(ClientView& view, FlowTimings timings = FlowTimings());
    virtual ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Window thread: starts the start-up thread (which starts the
    // server-list thread).
    void Start();
    // Window thread: the start-up again, after its network failure.
    bool RetryStart();
    // Window thread: stops the engines and the PAC server, waits for the
    // workers to end. Nothing is sent to the window afterwards.
    void Shutdown();
    // Any thread, once the program is to end: no worker starts anything
    // more, and the engines and the PAC server stop (an engine being started
    // finishes first, so that the stop undoes all it set up). Only the first
    // call stops them; a later one waits until they are stopped (on the
    // window thread running the workers' window calls meanwhile). The window
    // thread need not take part: an end asked for while it is held up still
    // puts everything back.
    void StopForEnd(bool windowThread);

    // Window thread: WM_CLIENT_ENGINE_STATE.
    void OnEngineState(int32_t state, intptr_t value);
    // Window thread: a ping result for the node of that address: written
    // into the listed node (dropped when no node has it), the node lists,
    // then the best-node rules.
    void OnPingResult(const std::wstring& ip, int32_t delay);
    // Window thread: the best-node rules for a node whose delay is known.
    void OnPingResult(const NodeInfo& node);
    // Window thread: the signed-in state settled (start-up or a sign-in).
    void OnStartupDone(bool signedIn);
    // Window thread: the reason texts of a connection code (words: its
    // message in place of the usual one).
    void ConnectReasonText(int32_t code, const wchar_t* words = nullptr);
    // Window thread: the user closed the prompt bar that showed the code. A
    // word of the start that it showed has been seen; the next one shows.
    void PromptClosed(int32_t code);
    // Window thread: sign out. A connection in any state ends first (and
    // the service hears of it for this account); the record goes after.
    void Logout();
    // Window thread: the prompt about the desktop's proxy of that code still
    // fits the connection: REASON_SYSTEM_PROXY while the connection is up
    // and no stop has begun, REASON_PROXY_NOT_RESTORED while none is made,
    // up or being ended.
    bool SystemProxyPromptDue(int32_t code) const;
    // Window thread: "Reset automatically" on such a prompt: the client's
    // proxy set again, or the user's settings given back. False when it
    // failed; an action no longer due does nothing and counts as done.
    bool ResetSystemProxy(int32_t code);
    // Any thread: a connection made, up or being ended is ended through
    // the disconnect (its engines stopped, the proxy and the tun network
    // given back in their order) and waited for, the workers' window calls
    // running meanwhile. None: nothing happens.
    enum class EndOutcome { NoConnection, Ended, StillUp };
    EndOutcome EndConnectionAndWait();
    // The connection code that tells the user of a restore's outcome, 0 for
    // none.
    static int32_t ProxyRestoreCode(ProxyRestore result);
    // The codes whose words tell what the desktop's proxy holds.
    static bool IsDesktopProxyWord(int32_t code);
    // Any thread but the window's (it reads the store): the words of such a
    // code that fit what the store holds now, when not its usual ones.
    static const wchar_t* DesktopProxyWords(int32_t code);
    // The words of such a code of the start once a connection has set the
    // desktop's proxy since; null when the connection makes it untrue.
    static const wchar_t* DesktopProxyWordsOnceConnected(int32_t code);
    // The balance reminder's text, empty when no reminder is due.
    static std::wstring BalanceRemindText(const BillingInfo& billing);

    // EngineEventSink: the engines' states reach OnEngineState on the window thread.
    void Send(int32_t state, int32_t reason) override;
    void Post(int32_t state, int32_t reason) override;

    // For tests and the view.
    bool IsBusy() const;
    Connection::State ConnectionState() const { return connection_.Current(); }
    int32_t EngineState() const { return g_nEngineState.load(); }
    std::wstring RemoteAddress() const;
    MainNodeHeap& BestNodes() { return bestNodes_; }
    CProxyEngine& ProxyEngine() { return proxyEngine_; }
    bool PacMode() const { return pacMode_; }
    void SetPacMode(bool on) { pacMode_ = on; }
    // The engine choice of the mode chooser: the tun2socks engine or the
    // proxy engine (the default).
    bool TunEngine() const { return tunEngine_; }
    void SetTunEngine(bool on) { tunEngine_ = on; }
    // Window thread, before the first connection.
    void SetEngineSeams(EngineSeams seams);
    // The tun2socks engine once made (it stays until the core ends).
    std::shared_ptr<CAbstractVPN> CurrentEngine() const;

    // The start-up or the server-list thread runs (the node list is loading).
    bool LoadingNodes() const { return startupRunning_ || serverListRunning_; }
    // Window thread: loads the server list again, only while no connection
    // is made or up and no list is loading; true when the load started.
    bool ReloadServerList();
    // Window thread: the PAC server on a new port (8012 when free); false
    // when it did not start (the port is then 0).
    bool RestartPacServer();

    // Waits until no worker runs (bounded); true when none does. On the
    // window thread, the workers' window calls are run meanwhile.
    bool WaitIdle(int timeoutMs);

    // Measures one node: TCP connect time to its ping port, or ICMP when it
    // has none; an answer under 1 ms counts as 1 ms, -1 on failure.
    static int32_t PingNode(const ServerNode& node, int timeoutMs);
    // Pings the nodes with results to the window; waits until they are done.
    // False when shutting down.
    bool PingAndWait(std::vector<PingTarget> targets);
    PingSink WindowPingSink();
    // Pings every node of the group of that code with the results to the
    // window and waits until they are in; false when the group is unknown
    // or has no nodes. Any thread but the window's.
    bool PingGroupAndWait(const std::wstring& code);
    // Window thread: connect to the node through the bridge (both copied);
    // false while a connection is made, up or being ended.
    bool ConnectThroughBridge(const ServerNode& node, const ServerNode& bridge);

private:
    void StartupThread();
    void ServerListThread();
    // The connect worker: true when it started something (an engine, or a
    // stop it asked for), false when it gave up with a notice before that.
    bool ConnectThread(std::shared_ptr<ConnectAttempt> attempt);
    void KeepAliveThread(std::shared_ptr<ConnectAttempt> attempt);
    void DisconnectThread(std::shared_ptr<ConnectAttempt> attempt, int32_t reason);
    // Window thread: the connect worker returned (started: see ConnectThread).
    void OnConnectEnded(bool started);
    // Window thread: the disconnect worker begins, once the connect worker
    // has returned.
    void BeginDisconnect();
    // Window thread: the one place the connection changes. Applies the
    // event, does what the new state means (back to idle: the attempt's
    // records go; a stop: the disconnect begins once it may) and shows it.
    // None when the state refused the event.
    std::optional<Connection::State> Change(Connection::Event event, int32_t reason = 0, int32_t progress = 0);
    // Window thread: the state as it stands, published (g_nEngineState and
    // g_bConnected for the engines and workers) and shown through the view's
    // one call; progress: the engine's code of the step under way.
    void Show(int32_t progress = 0);
    // The proxy engine whatever the choice, then the tun2socks engine when one was made.
    void StopEngines();
    bool CheckBilling(BillingInfo& billing, const std::wstring& remote);
    void SendState(int32_t state, intptr_t value);
    void PostState(int32_t state, intptr_t value);
    // Runs a view call on the window thread and waits.
    void OnWindow(std::function<void()> call);
    // The same without waiting.
    void PostView(std::function<void()> call);
    // flag: the worker's kind runs once at a time (null: the connection's
    // state orders it).
    bool StartWorker(std::atomic<bool>* flag, std::function<void()> body);
    bool WaitFlagClear(std::atomic<bool>& flag, int timeoutMs);
    // Joins every worker thread (each must be ending).
    void JoinWorkers();
    // Waits until done() holds (checked under lock_), running the window
    // calls that workers send meanwhile: the window thread may be the one
    // waiting. False on time-out.
    bool WaitRunningWindowCalls(const std::function<bool()>& done, int timeoutMs);
    // false when shutting down or the attempt is cancelled
    bool Sleep(int ms, const ConnectAttempt* attempt = nullptr);
    // Window thread: clears the login record and shows the signed-out state.
    void FinishSignOut();

    ClientView& view_;
    FlowTimings timings_;
    CProxyEngine proxyEngine_;
    EngineSeams seams_;
    std::shared_ptr<CAbstractVPN> currentEngine_;  // under lock_
    std::unique_ptr<CPacServer> pacServer_;
    // Written by the window thread before a connect worker starts and by
    // that worker; read by the disconnect worker, which starts only after
    // the connect worker returned; cleared by the window thread at Down.
    ConnectConfig settings_;
    std::unique_ptr<ServerNode> chosenNode_;  // the settings' node, a copy that outlives list reloads
    std::unique_ptr<ServerNode> chosenBridge_;  // the settings' bridge node, likewise
    MainNodeHeap bestNodes_;
    Connection connection_;
    std::atomic<bool> pacMode_ = true;
    std::atomic<bool> tunEngine_ = false;
    std::atomic<int> keepAliveFailures_ = 0;
    int64_t lastListLoadMs_ = 0;

    std::atomic<bool> startupRunning_ = false;
    std::atomic<bool> serverListRunning_ = false;
    std::atomic<bool> keepAliveRunning_ = false;
    // The program ends: every worker's transfers are cut and none starts.
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> shutDown_ = false;
    std::atomic<int> workers_ = 0;
    // The workers' threads (under lock_), and those among them that ended.
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> endedIds_;
    // Workers inside a window call, which ends only once the window thread
    // has run it.
    std::atomic<int> windowCalls_ = 0;
    // Held while the desktop's proxy is set or taken back outside the
    // engine's own start: the disconnect's stop and a prompt's action.
    std::mutex proxyLock_;
    // Words of the start (an earlier proxy not given back, a saved password
    // that cannot be opened) the user has not closed yet: shown again
    // whenever the flow clears the prompt bar for its own views, so that no
    // connect or sign-out hides them unseen. Window thread.
    struct KeptWord {
        int32_t code;
        std::wstring line, action, second;
        // A word of the desktop's proxy that a connection coming up leaves
        // true: its message from then on, under the connection's state.
        // Empty: the connection takes the word away.
        std::wstring afterConnect;
        bool connectedSince = false;
    };
    std::vector<KeptWord> keptWords_;
    void KeepWord(KeptWord word);
    void ShowKeptWord();
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::wstring remoteAddress_;
    // Whether this object still stands, for the calls posted to the window.
    struct Life {
        std::mutex lock;
        bool alive = true;
        int sending = 0;  // ping results being sent to the window
    };
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};

// Saves the DNS servers of the default gateway's interface, or puts the saved
// ones back when the client itself had changed them (its marker key set) and
// the interface still points at the loopback address. Nothing is written to
// the interface otherwise.
inline constexpr const wchar_t* kDnsChangedKey = L"DnsChangedByClient";
void SaveOrRestoreSystemDns();

// "flag\\" + the country code + ".png"; the neutral flag for a code that is
// not 2 to 8 letters (codes come from the service).
std::wstring FlagImage(const std::wstring& code);

// The node list of the process and its lock.
extern ServerListInfo g_serverList;
std::mutex& ServerListLock();
