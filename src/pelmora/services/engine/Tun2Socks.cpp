#include "services/engine/Tun2Socks.h"

#include "plat/text.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/api/NodeRequests.h"
#include "services/engine/Tun2SocksConfig.h"
#include "services/system/TunNetwork.h"
#include "services/system/Utility.h"

#include <chrono>
#include <system_error>
#include <unistd.h>

CTun2Socks* g_pTun2Socks = nullptr;
const wchar_t* const kTun2SocksEngineProgramNames = L"tun2socks,ss-local,ss-tunnel,obfs-local";

std::wstring GetTun2SocksProgramPath() { return g_strModuleDir + L"proxy/tun2socks"; }

CTun2Socks::CTun2Socks() : chain(&CTun2Socks::OnOutputLine, &CTun2Socks::OnProcessExit) {
    g_pTun2Socks = this;
    tun2socksChild = new CRedirector();
    tun2socksChild->waitMilliseconds = 100;
    tun2socksChild->outputHook = &CTun2Socks::OnOutputLine;
    tun2socksChild->errorHook = [](CRedirector*, const std::wstring&) {};
    tun2socksChild->exitHook = &CTun2Socks::OnProcessExit;
}

CTun2Socks::~CTun2Socks() {
    StopWatch();
    chain.ReleaseChildren();
    delete tun2socksChild;
    tun2socksChild = nullptr;
    if (g_pTun2Socks == this) g_pTun2Socks = nullptr;
}

pid_t CTun2Socks::GetTunnelPid() const { return chain.tunnelRunning ? chain.tunnelPid : -1; }
pid_t CTun2Socks::GetObfsPid() const { return chain.obfsRunning ? chain.obfsPid : -1; }
pid_t CTun2Socks::GetSocksPid() const { return chain.socksRunning ? chain.socksPid : -1; }
pid_t CTun2Socks::GetTun2SocksPid() const { return tun2socksRunning ? tun2socksPid : -1; }

bool CTun2Socks::StartTunnel() { return chain.StartTunnel(); }
bool CTun2Socks::StartObfuscation() { return chain.StartObfuscation(true); }
// tun2socks hands programs' UDP to the SOCKS client's relay.
bool CTun2Socks::StartSocksClient() { return chain.StartSocksClient(true); }

bool CTun2Socks::CheckTapAdapter() {
    if (tapPresent) return true;
    if (TunDevicePresent(kTunDeviceName)) tapPresent = true;
    return tapPresent;
}

bool CTun2Socks::InstallTapDriver() {
    if (AddTunDevice(kTunDeviceName)) tapPresent = true;
    return tapPresent;
}

void CTun2Socks::CloseTun2Socks() {
    tun2socksRunning = false;
    CUpstreamChain::EndChild(tun2socksChild, tun2socksPid);
}

bool CTun2Socks::Start(bool ruleModeFlag, const ConnectConfig* settings) {
    StopWatch();
    KillProcesses(kTun2SocksEngineProgramNames);
    if (!settings || !settings->node || settings->confuses.empty()) {
        NotifyEngineState(false, ENGINE_FAILED, REASON_NONE);
        return false;
    }
    if (!CheckTapAdapter() && !InstallTapDriver()) {
        NotifyEngineState(false, ENGINE_FAILED, REASON_TAP_DRIVER);
        return false;
    }
    ruleMode = ruleModeFlag;
    chain.SetConfig(settings);
    SetProgramFailure(ProgramFailure());
    phase_.Set(Phase::Starting);
    chain.tunnelPort = FindFreeTcpPort(static_cast<uint16_t>(chain.tunnelPort));
    chain.socksPort = FindFreeTcpPort(static_cast<uint16_t>(chain.socksPort));
    if (!settings->bridges.empty() && !StartTunnel()) {
        phase_.Set(Phase::Stopped);
        NotifyEngineState(false, ENGINE_FAILED,
                          ProgramStepReason(GetTunnelProgramPath(), REASON_KERNEL_MISSING));
        return false;
    }
    if (!StartObfuscation()) {
        phase_.Set(Phase::Stopped);
        NotifyEngineState(true, ENGINE_FAILED,
                          FileExists(GetObfuscationProgramPath()) ? REASON_OBFS_FAILED : REASON_OBFS_MISSING);
        return false;
    }
    if (!StartSocksClient()) {
        phase_.Set(Phase::Stopped);
        NotifyEngineState(false, ENGINE_FAILED,
                          ProgramStepReason(GetSocksClientProgramPath(), REASON_KERNEL_MISSING));
        if (chain.tunnelRunning) chain.CloseTunnel();
        return false;
    }
    if (StartCutShort()) return FailEndedStart(false);
    uint64_t generation;
    {
        // Armed before tun2socks can print its first line.
        std::lock_guard<std::mutex> lock(watchMutex);
        static uint64_t starts = 0;
        generation = ++starts;
        watchGeneration = generation;
        connectedSeen = false;
        failureSaid = false;
        outputIgnored = false;
    }
    if (!StartTun2Socks()) {
        StopWatch();
        IgnoreOutput();
        phase_.Set(Phase::Stopped);
        NotifyEngineState(false, ENGINE_FAILED,
                          FileExists(GetTun2SocksProgramPath()) ? REASON_NONE : REASON_TUN2SOCKS_FAILED);
        if (chain.tunnelRunning) chain.CloseTunnel();
        chain.CloseSocksClient();
        return false;
    }
    // tun2socks runs without privileges: the routes to its device and the
    // device's DNS server come from the helper.
    if (StartCutShort()) return FailEndedStart(false);
    if (!ApplyTunNetwork(kTunDeviceName, TunRoutes(), kTunDnsAddress)) {
        StopWatch();
        IgnoreOutput();
        phase_.Set(Phase::Stopped);
        NotifyEngineState(false, ENGINE_FAILED, REASON_SET_ROUTE);
        CloseTun2Socks();
        if (chain.tunnelRunning) chain.CloseTunnel();
        chain.CloseSocksClient();
        RestoreTunNetwork();
        return false;
    }
    if (StartCutShort()) return FailEndedStart(true);
    {
        // From here the wait for tun2socks's word takes an end of the start.
        std::lock_guard<std::mutex> lock(watchMutex);
        if (phase_.Get() == Phase::Starting) {
            try {
                watchThread = std::thread(&CTun2Socks::Watch, this, generation);
            } catch (const std::system_error&) {
                // No thread to spare: the connection is then not timed, an
                // end is reported as the running engine's.
                phase_.Finish();
            }
        }
    }
    // Ended since the last look: nothing waits for tun2socks's word.
    if (phase_.Get() == Phase::EndedWhileStarting && !watchThread.joinable()) return FailEndedStart(true);
    return true;
}

bool CTun2Socks::StartCutShort() {
    // tun2socks may have reported the connection, or why it failed, already.
    phase_.StillStarting({GetTunnelPid(), GetObfsPid(), GetSocksPid(), GetTun2SocksPid()});
    return phase_.Get() == Phase::EndedWhileStarting;
}

std::vector<EngineProgram> CTun2Socks::Programs() {
    std::vector<EngineProgram> programs = chain.Programs();
    programs.push_back({tun2socksChild, tun2socksPid, tun2socksRunning, GetTun2SocksProgramPath(), 0,
                        REASON_PROGRAM_FAILED});
    return programs;
}

int32_t CTun2Socks::TakeEndedStart() {
    // tun2socks's last words are read first: a reason it gave is reported
    // instead of its end.
    const int32_t reason = KeepEndedProgram(Programs());
    IgnoreOutput();
    std::lock_guard<std::mutex> lock(watchMutex);
    phase_.Set(Phase::Stopped);
    return failureSaid ? 0 : reason;
}

bool CTun2Socks::FailEndedStart(bool networkApplied) {
    StopWatch();
    if (const int32_t reason = TakeEndedStart()) NotifyEngineState(false, ENGINE_FAILED, reason);
    // What this start opened and applied goes back.
    CloseTun2Socks();
    if (chain.tunnelRunning) chain.CloseTunnel();
    if (chain.obfsRunning) chain.CloseObfuscation();
    if (chain.socksRunning) chain.CloseSocksClient();
    if (networkApplied) RestoreTunNetwork();
    return false;
}

bool CTun2Socks::StartTun2Socks() {
    if (g_strGatewayInterface.empty() || chain.socksPort < 1) return false;
    std::wstring path = g_strTempDir + L"tun2socks.ini";
    ::unlink(plat::WideToUtf8(path).c_str());
    std::wstring serverListCode, loginCode;
    if (countryCodes) countryCodes(serverListCode, loginCode);
    std::string text = BuildTun2SocksConfig(g_strGatewayInterface, chain.socksPort, ruleMode,
                                            ChooseRuleCountry(serverListCode, loginCode));
    if (text.empty() || !WriteFilePrivate(path, text)) return false;
    if (tun2socksRunning) CloseTun2Socks();
    bool opened = tun2socksChild->Open({GetTun2SocksProgramPath(), L"--config=" + path});
    tun2socksPid = opened ? tun2socksChild->GetProcessId() : -1;
    tun2socksRunning = opened;
    return opened;
}

bool CTun2Socks::Stop() {
    StopWatch();
    IgnoreOutput();
    phase_.Set(Phase::Stopped);
    if (chain.tunnelRunning) chain.CloseTunnel();
    if (chain.obfsRunning) chain.CloseObfuscation();
    if (chain.socksRunning) chain.CloseSocksClient();
    if (tun2socksRunning) CloseTun2Socks();
    // Also after tun2socks ended on its own.
    RestoreTunNetwork();
    KillProcesses(kTun2SocksEngineProgramNames);
    return true;
}

void CTun2Socks::Watch(uint64_t generation) {
    std::unique_lock<std::mutex> lock(watchMutex);
    const bool over = watchChanged.wait_for(lock, std::chrono::milliseconds(connectTimeoutMs), [&] {
        return watchGeneration != generation || connectedSeen || phase_.Get() == Phase::EndedWhileStarting;
    });
    if (watchGeneration != generation || connectedSeen) return;
    watchGeneration = 0;
    lock.unlock();
    if (over) {
        // A program ended before tun2socks reported the connection: the
        // start fails, and the disconnect that follows puts back what it applied.
        if (const int32_t reason = TakeEndedStart()) NotifyEngineState(false, ENGINE_FAILED, reason);
        return;
    }
    phase_.Set(Phase::Stopped);
    NotifyEngineState(false, ENGINE_FAILED, REASON_TUN2SOCKS_FAILED);
}

void CTun2Socks::IgnoreOutput() {
    // Taken after a line being reported has been posted: that one comes
    // before the caller's own state, none after it.
    std::lock_guard<std::mutex> lock(watchMutex);
    outputIgnored = true;
}

void CTun2Socks::StopWatch() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        watchGeneration = 0;
        watchChanged.notify_all();
        thread = std::move(watchThread);
    }
    if (thread.joinable()) thread.join();
}

void CTun2Socks::OnOutputLine(CRedirector* child, const std::wstring& text) {
    CTun2Socks* engine = g_pTun2Socks;
    if (!engine || child != engine->tun2socksChild) return;
    // A piece can hold several lines: each is read on its own, so that the
    // states follow the order in which tun2socks printed them.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        for (const auto& [state, reason] : Tun2SocksOutputStates(text.substr(start, end - start))) {
            // Posted under the lock, so that a start given up meanwhile
            // reports its failure after this state, never before it.
            std::lock_guard<std::mutex> lock(engine->watchMutex);
            if (engine->outputIgnored) return;
            if (state == ENGINE_CONNECTED) {
                // Connected only while every program of the start still runs:
                // one that has ended is seen here even before its reader has
                // reported the end, and fails the start by its name.
                if (engine->phase_.Get() == Phase::Starting) engine->StartCutShort();
                if (!engine->phase_.Finish() && engine->phase_.Get() != Phase::Running) {
                    engine->watchChanged.notify_all();
                    continue;
                }
            } else if (state == ENGINE_FAILED) {
                // It said why: that is the start's failure.
                if (engine->phase_.Get() == Phase::Starting) engine->phase_.Set(Phase::Stopped);
                engine->failureSaid = true;
            }
            // Connected or failed: the wait for the connection is over.
            if (state == ENGINE_CONNECTED || state == ENGINE_FAILED) {
                engine->connectedSeen = true;
                engine->watchChanged.notify_all();
            }
            NotifyEngineState(false, state, reason);
        }
        start = end + 1;
    }
}

void CTun2Socks::OnProcessExit(CRedirector* child, const std::wstring&) {
    CTun2Socks* engine = g_pTun2Socks;
    if (!engine) return;
    // From the start on: while starting, the start (or the wait for
    // tun2socks's word after it) fails and says so. The program leaves the
    // running ones and its end is marked in one step: the look before
    // "Connected" sees one or the other.
    Phase phase;
    {
        std::lock_guard<std::mutex> lock(engine->watchMutex);
        if (child == engine->chain.tunnelChild) {
            engine->chain.tunnelRunning = false;
        } else if (child == engine->chain.obfsChild) {
            engine->chain.obfsRunning = false;
        } else if (child == engine->chain.socksChild) {
            engine->chain.socksRunning = false;
        } else if (child == engine->tun2socksChild) {
            engine->tun2socksRunning = false;
        } else {
            return;
        }
        phase = engine->phase_.ProgramEnded();
        engine->watchChanged.notify_all();
    }
    if (phase != Phase::Running) return;
    // Which program ended and how, kept before the word of it.
    KeepRunningProgramEnd(engine->Programs(), child);
    NotifyEngineState(true, ENGINE_FAILED, REASON_PROCESS_KILLED);
}
