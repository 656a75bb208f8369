#include "services/engine/ProxyEngine.h"

#include "plat/process.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "services/api/HttpTransfer.h"
#include "services/system/NetSettings.h"
#include "services/api/NodeRequests.h"
#include "services/engine/PacServer.h"
#include "services/system/Utility.h"

#include <filesystem>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

CProxyEngine* g_pProxyEngine = nullptr;
const wchar_t* const kProxyEngineProgramNames = L"ss-tunnel,ss-local,privoxy,obfs-local";

std::string BuildHttpProxyConfig(int32_t listenPort, int32_t socksPort) {
    // Only directives privoxy acts on here: its tray and console switches
    // exist on one other system only and would be skipped.
    return "listen-address 127.0.0.1:" + std::to_string(listenPort) + "\r\ntoggle 0\r\nforward-socks5 / 127.0.0.1:" +
           std::to_string(socksPort) + " .";
}

std::wstring GetHttpProxyProgramPath() { return g_strModuleDir + L"proxy/privoxy"; }
std::wstring GetPacTemplatePath() { return g_strModuleDir + L"proxy/proxy.pac"; }

namespace {

bool PacTemplateEmpty() {
    std::error_code ec;
    return std::filesystem::file_size(plat::WideToUtf8(GetPacTemplatePath()), ec) == 0 && !ec;
}

}  // namespace

CProxyEngine::CProxyEngine() : chain(&CProxyEngine::OnOutputLine, &CProxyEngine::OnProcessExit) {
    g_pProxyEngine = this;
    httpProxyChild = new CRedirector();
    httpProxyChild->waitMilliseconds = 100;
    httpProxyChild->outputHook = &CProxyEngine::OnOutputLine;
    httpProxyChild->errorHook = [](CRedirector*, const std::wstring&) {};
    httpProxyChild->exitHook = &CProxyEngine::OnProcessExit;
}

CProxyEngine::~CProxyEngine() {
    ReleaseChildren();
    if (g_pProxyEngine == this) g_pProxyEngine = nullptr;
}

void CProxyEngine::ReleaseChildren() {
    chain.ReleaseChildren();
    delete httpProxyChild;
    httpProxyChild = nullptr;
}

pid_t CProxyEngine::GetTunnelPid() const { return chain.tunnelRunning ? chain.tunnelPid : -1; }
pid_t CProxyEngine::GetObfsPid() const { return chain.obfsRunning ? chain.obfsPid : -1; }
pid_t CProxyEngine::GetSocksPid() const { return chain.socksRunning ? chain.socksPid : -1; }
pid_t CProxyEngine::GetHttpProxyPid() const { return httpProxyRunning ? httpProxyPid : -1; }

bool CProxyEngine::StartTunnel() { return chain.StartTunnel(); }
bool CProxyEngine::StartObfuscation() { return chain.StartObfuscation(false); }
bool CProxyEngine::StartSocksClient() { return chain.StartSocksClient(); }

bool CProxyEngine::Start(bool pacModeFlag, const ConnectConfig* settings) {
    if (!settings || settings->confuses.empty()) {
        NotifyEngineState(true, ENGINE_FAILED, REASON_NONE);
        return false;
    }
    chain.SetConfig(settings);
    SetProgramFailure(ProgramFailure());
    phase_.Set(Phase::Starting);
    pacMode = pacModeFlag;
    KillProcesses(kProxyEngineProgramNames);
    NotifyEngineState(true, ENGINE_STARTING, 0);
    // A failed step says why itself; what it leaves running goes with the
    // disconnect that follows.
    auto failStep = [this](bool sent, int32_t reason) {
        phase_.Set(Phase::Stopped);
        NotifyEngineState(sent, ENGINE_FAILED, reason);
        return false;
    };
    if (!settings->bridges.empty() && !StartTunnel())
        return failStep(false, ProgramStepReason(GetTunnelProgramPath(), REASON_KERNEL_MISSING));
    NotifyEngineState(true, ENGINE_CONFIGURED, 0);
    if (!StartObfuscation())
        return failStep(true, FileExists(GetObfuscationProgramPath()) ? REASON_OBFS_FAILED : REASON_OBFS_MISSING);
    if (!StartSocksClient())
        return failStep(true, ProgramStepReason(GetSocksClientProgramPath(), REASON_KERNEL_MISSING));
    NotifyEngineState(true, ENGINE_ROUTING, 0);
    if (!StartHttpProxy()) {
        failStep(true, ProgramStepReason(GetHttpProxyProgramPath(), REASON_PROXY_MISSING));
        chain.CloseSocksClient();
        return false;
    }
    // The desktop pointed at the programs only while they run, and
    // "Connected" only once it has been, after a last look at every program:
    // setting the proxy waits for the store to settle, and a program that
    // ended meanwhile fails the start by its name.
    if (!StillStarting()) return FailEndedStart(false);
    bool applied = ApplySystemProxy(true);
    if (!StillStarting()) return FailEndedStart(true);
    NotifyEngineState(true, ENGINE_CONNECTED, 0);
    // Without its template the smart mode cannot be set up; the user's choice
    // of mode is not swapped for a global proxy behind their back.
    if (!applied && pacMode && !FileExists(GetPacTemplatePath()))
        NotifyEngineState(true, ENGINE_NOTICE, REASON_PAC_MISSING);
    else if (!applied && pacMode && PacTemplateEmpty())
        NotifyEngineState(true, ENGINE_NOTICE, REASON_PAC_EMPTY);
    else if (!applied || !HasSystemProxy())
        NotifyEngineState(true, ENGINE_NOTICE, REASON_SYSTEM_PROXY);
    // An end reported from here on is the running engine's.
    if (!phase_.Finish()) return FailEndedStart(true);
    return true;
}

bool CProxyEngine::StillStarting() {
    return phase_.StillStarting({GetTunnelPid(), GetObfsPid(), GetSocksPid(), GetHttpProxyPid()});
}

bool CProxyEngine::FailEndedStart(bool proxyApplied) {
    phase_.Set(Phase::Stopped);
    // Given back as Stop would (how it went is kept for the flow to tell).
    if (proxyApplied) ApplySystemProxy(false);
    NotifyEngineState(true, ENGINE_FAILED, KeepEndedProgram(Programs()));
    return false;
}

std::vector<EngineProgram> CProxyEngine::Programs() {
    std::vector<EngineProgram> programs = chain.Programs();
    programs.push_back({httpProxyChild, httpProxyPid, httpProxyRunning, GetHttpProxyProgramPath(), httpProxyPort,
                        REASON_PROGRAM_FAILED});
    return programs;
}

bool CProxyEngine::StartHttpProxy() {
    if (httpProxyRunning) {
        httpProxyRunning = false;
        CUpstreamChain::EndChild(httpProxyChild, httpProxyPid);
    }
    std::wstring path = g_strTempDir + L"privoxy.cfg";
    ::unlink(plat::WideToUtf8(path).c_str());
    httpProxyPort = FindFreeTcpPort(static_cast<uint16_t>(httpProxyPort));
    if (!WriteFilePrivate(path, BuildHttpProxyConfig(httpProxyPort, chain.socksPort))) return false;
    // Without --no-daemon the proxy forks away and its started process ends.
    // The system proxy is pointed here next: only once it accepts connections.
    const bool opened = OpenAndWaitForPort(httpProxyChild, httpProxyPid,
                                           {GetHttpProxyProgramPath(), L"--no-daemon", path}, httpProxyPort);
    httpProxyRunning = opened;
    return opened;
}

bool CProxyEngine::CheckPacUrl(const std::wstring& url) {
    std::wstring body;
    // A local server that does not answer must not hold the connect flow.
    int status = HttpRequestW(url, body, 1, 10);
    return status == 200 && body.find(L"PROXY 127.0.0.1:") != std::wstring::npos;
}

bool CProxyEngine::ApplySystemProxy(bool on) {
    std::vector<std::wstring> entries;
    GetRasPhonebookEntries(entries);
    entries.push_back(std::wstring());
    std::wstring server = on ? L"127.0.0.1:" + IntToString(httpProxyPort) : std::wstring();
    // The generated file goes to the private runtime folder, where the
    // auto-config server serves it; the program folder is not ours to write.
    std::wstring pacPath = g_strTempDir + L"proxy.pac";
    if (pacMode) {
        if (on) {
            // A missing template is a damaged installation, not a reason to
            // proxy everything: nothing is set.
            if (!FileExists(GetPacTemplatePath())) return false;
            std::wstring templ = ReadTextFile(GetPacTemplatePath());
            // An emptied one is as damaged: no rules, nothing to set.
            if (templ.empty()) return false;
            {
                ReplaceAll(templ, L"__PROXY__", L"PROXY " + server + L";DIRECT;");
                std::string pacPathUtf8 = plat::WideToUtf8(pacPath);
                bool written = (::unlink(pacPathUtf8.c_str()) == 0 || errno == ENOENT) &&
                               WriteFilePrivate(pacPath, plat::WideToUtf8(templ));
                if (written) {
                    std::wstring fileUrl = L"file://" + pacPath;
                    std::wstring serverUrl = L"http://127.0.0.1:" + IntToString(g_nPacPort) + L"/proxy.pac";
                    const bool served = g_nPacPort != 0 && CheckPacUrl(serverUrl);
                    if (served && SetAutoConfigUrlForEntries(serverUrl, entries, true) > 0) return true;
                    // Taken and undone (another program writing back, or the
                    // user's own choice meanwhile): no other setting is tried.
                    if (served && SystemProxySetUndone()) return false;
                    if (SetAutoConfigUrlForEntries(fileUrl, entries, true) > 0) return true;
                    if (SystemProxySetUndone()) return false;
                }
                pacMode = false;
            }
        } else {
            ::unlink(plat::WideToUtf8(pacPath).c_str());
        }
    }
    if (!on) {
        // One restore for the URL and the server alike: they share the
        // saved copy, and a second call would only hide how the first went.
        const ProxyRestore result = RestoreSystemProxy();
        restoreResult_ = static_cast<int>(result);
        return result != ProxyRestore::StoreFailed;
    }
    bool any = false;
    for (const std::wstring& entry : entries)
        if (SetConnectionProxyServer(server, on, entry)) any = true;
    return any;
}

bool CProxyEngine::HasSystemProxy() {
    std::vector<std::wstring> connected;
    GetConnectedRasEntries(connected);
    if (!connected.empty()) {
        std::wstring value = pacMode ? QueryConnectionAutoConfigUrl(connected.front())
                                     : QueryConnectionProxyServer(connected.front());
        if (value.empty()) return false;
    }
    std::wstring lan = pacMode ? QueryConnectionAutoConfigUrl() : QueryConnectionProxyServer();
    return !lan.empty();
}

ProxyRestore CProxyEngine::TakeRestoreResult() {
    return static_cast<ProxyRestore>(restoreResult_.exchange(static_cast<int>(ProxyRestore::Done)));
}

bool CProxyEngine::Stop() {
    // The proxy first, while privoxy still answers: no moment where the
    // desktop points at nothing. How the restore went is kept for the flow
    // to tell the user.
    bool restored = true;
    if (phase_.Get() == Phase::Running) restored = ApplySystemProxy(false);
    phase_.Set(Phase::Stopped);
    httpProxyRunning = false;
    chain.CloseTunnel();
    chain.CloseSocksClient();
    chain.CloseObfuscation();
    CUpstreamChain::EndChild(httpProxyChild, httpProxyPid);
    KillProcesses(kProxyEngineProgramNames);
    return restored;
}

void CProxyEngine::OnOutputLine(CRedirector* child, const std::wstring& text) {
    CProxyEngine* engine = g_pProxyEngine;
    if (!engine || child != engine->chain.socksChild) return;
    if (text.find(L"Transport endpoint is not connected") != std::wstring::npos)
        NotifyEngineState(true, ENGINE_FAILED, REASON_NONE);
}

void CProxyEngine::OnProcessExit(CRedirector* child, const std::wstring&) {
    CProxyEngine* engine = g_pProxyEngine;
    if (!engine) return;
    // From the start on: while starting, the start fails and says so.
    const Phase phase = engine->phase_.ProgramEnded();
    // Once running, which program ended and how is kept before any word of it.
    if (phase == Phase::Running) KeepRunningProgramEnd(engine->Programs(), child);
    if (engine->chain.obfsRunning && child == engine->chain.obfsChild) NotifyEngineState(true, ENGINE_FAILED, REASON_OBFS_FAILED);
    if (phase == Phase::Running) NotifyEngineState(true, ENGINE_FAILED, REASON_PROCESS_KILLED);
}
