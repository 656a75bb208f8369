#include "services/engine/UpstreamChain.h"

#include "plat/net.h"
#include "plat/process.h"
#include "plat/text.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/api/NodeRequests.h"
#include "services/engine/EngineCodes.h"
#include "services/system/Utility.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

// A literal IPv4 or IPv6 address passes at once. Any other name is checked label by label: 1-63
// letters, digits or '-', not starting or ending with '-'. So "a.b-c" passes, while "a..b" and a
// name with a trailing dot fail on the empty label.
bool IsValidEngineHost(const std::wstring& host) {
    if (host.empty() || host.size() > 253) return false;
    std::string text = plat::WideToUtf8(host);
    unsigned char address[16];
    if (::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1)
        return true;
    size_t labelStart = 0;
    // The loop runs one step past the end so that the last label is checked when i equals the
    // size.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            size_t length = i - labelStart;
            if (length == 0 || length > 63) return false;
            if (text[labelStart] == '-' || text[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsValidEnginePort(int32_t port) { return port >= 1 && port <= 65535; }

bool IsValidEngineMethod(const std::wstring& method) {
    // The method must match one of these names exactly, case included.
    static const wchar_t* const kMethods[] = {
        L"rc4-md5",          L"aes-128-gcm",      L"aes-192-gcm",        L"aes-256-gcm",
        L"aes-128-cfb",      L"aes-192-cfb",      L"aes-256-cfb",        L"aes-128-ctr",
        L"aes-192-ctr",      L"aes-256-ctr",      L"camellia-128-cfb",   L"camellia-192-cfb",
        L"camellia-256-cfb", L"bf-cfb",           L"chacha20-ietf-poly1305", L"xchacha20-ietf-poly1305",
        L"salsa20",          L"chacha20",         L"chacha20-ietf",
    };
    for (const wchar_t* known : kMethods)
        if (method == known) return true;
    return false;
}

bool IsValidEngineSecret(const std::wstring& secret) {
    if (secret.empty() || secret.size() > 1024) return false;
    // C0 and C1 control characters, DEL and the Unicode line and paragraph separators are refused.
    for (wchar_t c : secret)
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) return false;
    return true;
}

namespace {

void AppendJsonString(std::string& out, const std::wstring& value) {
    out += '"';
    for (char c : plat::WideToUtf8(value)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// A node with an empty address counts as absent, so callers test a single pointer.
const std::wstring* NodeAddress(const NodeInfo* node) { return node && !node->ip.empty() ? &node->ip : nullptr; }

}  // namespace

std::string BuildSocksClientConfig(const std::wstring& upstreamHost, int32_t upstreamPort, int32_t localPort,
                                   const std::wstring& password, int32_t timeout, const std::wstring& method) {
    std::string text = "{\"server\": ";
    AppendJsonString(text, upstreamHost);
    text += ",\"server_port\": " + std::to_string(upstreamPort) + ",";
    // ss-local reads "local_address"; a key "local" it would skip.
    text += "\"local_address\": \"127.0.0.1\",\"local_port\": " + std::to_string(localPort) + ",";
    text += "\"password\": ";
    AppendJsonString(text, password);
    text += ",\"timeout\": " + std::to_string(timeout) + ",";
    text += "\"method\": ";
    AppendJsonString(text, method);
    text += ",\"fast_open\": false}";
    return text;
}

std::string BuildTunnelConfig(const std::wstring& bridgeHost, int32_t bridgePort, int32_t localPort,
                              const std::wstring& password, const std::wstring& method, const std::wstring& target) {
    std::string text = "{\"server\": ";
    AppendJsonString(text, bridgeHost);
    text += ",\"server_port\": " + std::to_string(bridgePort) + ",";
    text += "\"local_address\": \"127.0.0.1\",\"local_port\": " + std::to_string(localPort) + ",";
    text += "\"password\": ";
    AppendJsonString(text, password);
    text += ",\"method\": ";
    AppendJsonString(text, method);
    text += ",\"tunnel_address\": ";
    AppendJsonString(text, target);
    text += "}";
    return text;
}

// Polls every 20 ms until the port answers and is owned by pid, or until the child's output
// closes, the child ends or the deadline passes. The deadline is tested only after a probe, so a
// child still running gets at least one probe even with a timeout of 0.
bool WaitForLocalPort(CRedirector* child, pid_t pid, int32_t port, int timeoutMs) {
    constexpr int kStepMilliseconds = 20;
    if (!child || pid <= 0 || !IsValidEnginePort(port)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!child->IsOpen() || ChildProcessEnded(pid)) return false;
        // An answer counts only from the program started here: another
        // program may have taken the port after it was found free.
        if (plat::TcpConnectTime("127.0.0.1", static_cast<uint16_t>(port), kStepMilliseconds) >= 0) {
            const plat::ListenerOwner owner = plat::LoopbackListenerOwner(static_cast<uint16_t>(port), pid);
            // An owner that cannot be told counts as the child, so the wait does not run to its
            // timeout.
            if (owner == plat::ListenerOwner::Process || owner == plat::ListenerOwner::Unknown) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
    }
}

namespace {
std::mutex g_failureLock;
ProgramFailure g_failure;

// Whether 127.0.0.1:port is bound by some program (listening or not).
bool LocalPortTaken(int32_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // an ended program's connections do not count
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only EADDRINUSE counts as taken. Any other bind error, or a socket that cannot be made,
    // reads as free.
    const bool taken =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}
}  // namespace

void SetProgramFailure(const ProgramFailure& failure) {
    std::lock_guard<std::mutex> lock(g_failureLock);
    g_failure = failure;
}

ProgramFailure LastProgramFailure() {
    std::lock_guard<std::mutex> lock(g_failureLock);
    return g_failure;
}

// A missing program file gives the caller's reason. Otherwise the result is REASON_PROGRAM_FAILED
// only when the last kept failure names this same program, else REASON_NONE.
int32_t ProgramStepReason(const std::wstring& program, int32_t missingReason) {
    if (!FileExists(program)) return missingReason;
    const ProgramFailure failure = LastProgramFailure();
    return failure.kind != ProgramFailure::None && failure.program == program ? REASON_PROGRAM_FAILED : REASON_NONE;
}

bool OpenAndWaitForPort(CRedirector* child, pid_t& pid, const std::vector<std::wstring>& command, int32_t port,
                        int timeoutMs) {
    // The record gets the program path and port first, so that each later outcome keeps them.
    ProgramFailure failure;
    failure.program = command.empty() ? std::wstring() : command.front();
    failure.port = port;
    // A process that could not be started is kept as CannotRun with its start error, and pid is
    // set to -1.
    if (!child->Open(command)) {
        pid = -1;
        failure.kind = ProgramFailure::CannotRun;
        failure.error = child->LastOutcome().startError;
        SetProgramFailure(failure);
        return false;
    }
    pid = child->GetProcessId();
    // Started is not yet serving: the next program connects to this port.
    if (WaitForLocalPort(child, pid, port, timeoutMs)) return true;
    // A child that never served its port is ended and its failure kept, so the caller sees only
    // false.
    EndAndKeepFailure(child, pid, failure.program, port, timeoutMs);
    return false;
}

// Sorts the end into three kinds. A child still running after the wait is NoPort, with the time
// waited. A child that ended while some program binds its port is PortTaken. Any other ended child
// is Exited, with status, signal and last output line. The child is ended and pid reset before the
// record is stored.
void EndAndKeepFailure(CRedirector* child, pid_t& pid, const std::wstring& program, int32_t port, int waitedMs) {
    ProgramFailure failure;
    failure.program = program;
    failure.port = port;
    // Tested before EndChild, which would make every child look ended.
    const bool ended = ChildProcessEnded(pid);
    // An ended program's last words are read to their end before it is closed.
    if (ended) child->WaitForEnd(1000);
    ChildOutcome outcome = child->LastOutcome();
    // Its output can end a moment before its exit: then the reader left the
    // exit to be collected here.
    if (ended && !outcome.ended) {
        outcome.signal = ChildEndSignal(pid);
        outcome.ended = plat::WaitProcess(pid, false, &outcome.status);
    }
    CUpstreamChain::EndChild(child, pid);
    if (!ended) {
        failure.kind = ProgramFailure::NoPort;
        failure.waitedMs = waitedMs;
    } else if (LocalPortTaken(port)) {
        // Another program holds the port it was to take.
        failure.kind = ProgramFailure::PortTaken;
    } else {
        failure.kind = ProgramFailure::Exited;
        failure.status = outcome.status;
        failure.signal = outcome.signal;
        failure.lastLine = outcome.lastLine;
    }
    SetProgramFailure(failure);
}

// Finds the entry of the given child and keeps it as Exited while running; a status of -1 means
// the exit was not collected. Returns false when child is null or belongs to none of the entries.
bool KeepRunningProgramEnd(const std::vector<EngineProgram>& programs, CRedirector* child) {
    for (const EngineProgram& program : programs) {
        if (program.child != child || child == nullptr) continue;
        const ChildOutcome outcome = child->LastOutcome();
        ProgramFailure failure;
        failure.kind = ProgramFailure::Exited;
        failure.program = program.path;
        failure.port = program.port;
        // Its output closed but it was not seen to end: no status to give.
        failure.status = outcome.ended ? outcome.status : -1;
        failure.signal = outcome.signal;
        failure.whileRunning = true;
        failure.lastLine = outcome.lastLine;
        // The first end is the one that took the connection down.
        std::lock_guard<std::mutex> lock(g_failureLock);
        // Unlike SetProgramFailure, this does not replace a failure already kept.
        if (g_failure.kind == ProgramFailure::None) g_failure = failure;
        return true;
    }
    return false;
}

int32_t KeepEndedProgram(const std::vector<EngineProgram>& programs) {
    for (const EngineProgram& program : programs) {
        if (program.pid <= 0 || !ChildProcessEnded(program.pid)) continue;
        // Named to the user with how it ended, as a program that did not come up.
        program.running = false;
        EndAndKeepFailure(program.child, program.pid, program.path, program.port, 0);
        return program.reason;
    }
    return REASON_PROCESS_KILLED;
}

EnginePhase::Phase EnginePhase::ProgramEnded() {
    Phase phase = Phase::Starting;
    // Moves Starting to EndedWhileStarting at most once and returns the phase seen before. A
    // caller that gets Starting back is the one that made the change; any other value means the
    // start had already finished or been cut short.
    if (phase_.compare_exchange_strong(phase, Phase::EndedWhileStarting)) return Phase::Starting;
    return phase;
}

// Marks the start cut short at the first ended pid. It then reports whether the phase is still
// Starting, which is false too when the phase had already moved on.
bool EnginePhase::StillStarting(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        if (pid > 0 && ChildProcessEnded(pid)) {
            ProgramEnded();
            break;
        }
    }
    return phase_ == Phase::Starting;
}

bool EnginePhase::Finish() {
    Phase starting = Phase::Starting;
    // Succeeds only from Starting, so a start already cut short cannot be turned into Running.
    return phase_.compare_exchange_strong(starting, Phase::Running);
}

std::vector<EngineProgram> CUpstreamChain::Programs() {
    return {
        {tunnelChild, tunnelPid, tunnelRunning, GetTunnelProgramPath(), tunnelPort, REASON_PROGRAM_FAILED},
        {obfsChild, obfsPid, obfsRunning, GetObfuscationProgramPath(), obfsPort, REASON_OBFS_FAILED},
        {socksChild, socksPid, socksRunning, GetSocksClientProgramPath(), socksPort, REASON_PROGRAM_FAILED},
    };
}

std::wstring GetTunnelProgramPath() { return g_strModuleDir + L"obscure/ss-tunnel"; }
std::wstring GetObfuscationProgramPath() { return g_strModuleDir + L"obscure/obfs-local"; }
std::wstring GetSocksClientProgramPath() { return g_strModuleDir + L"obscure/ss-local"; }

// The three children share the output and exit hooks, and an empty hook drops their standard
// error.
CUpstreamChain::CUpstreamChain(CRedirector::Hook outputHook, CRedirector::Hook exitHook) {
    CRedirector** children[] = {&tunnelChild, &obfsChild, &socksChild};
    for (CRedirector** child : children) {
        *child = new CRedirector();
        (*child)->waitMilliseconds = 100;
        (*child)->outputHook = outputHook;
        (*child)->errorHook = [](CRedirector*, const std::wstring&) {};
        (*child)->exitHook = exitHook;
    }
}

CUpstreamChain::~CUpstreamChain() { ReleaseChildren(); }

void CUpstreamChain::ReleaseChildren() {
    CRedirector** children[] = {&tunnelChild, &socksChild, &obfsChild};
    for (CRedirector** child : children) {
        delete *child;
        *child = nullptr;
    }
}

void CUpstreamChain::EndChild(CRedirector* child, pid_t& pid) {
    if (!child) return;
    // The reader stops first, so a child ended here reports no exit.
    child->Close();
    // Only a positive pid is ended, and pid becomes -1 either way, so a second call leaves the old
    // id alone.
    if (pid > 0) plat::EndProcess(pid);
    pid = -1;
}

void CUpstreamChain::CloseTunnel() {
    tunnelRunning = false;
    EndChild(tunnelChild, tunnelPid);
}

void CUpstreamChain::CloseObfuscation() {
    obfsRunning = false;
    EndChild(obfsChild, obfsPid);
}

void CUpstreamChain::CloseSocksClient() {
    socksRunning = false;
    EndChild(socksChild, socksPid);
}

// The chain uses only the first entry; null when there is no config or the list is empty.
const ObfsConfig* CUpstreamChain::FirstConfuse() const {
    return config && !config->confuses.empty() ? &config->confuses.front() : nullptr;
}

const ObfsConfig* CUpstreamChain::FirstBridge() const {
    return config && !config->bridges.empty() ? &config->bridges.front() : nullptr;
}

bool CUpstreamChain::StartTunnel() {
    const ObfsConfig* bridge = FirstBridge();
    const ObfsConfig* confuse = FirstConfuse();
    const std::wstring* bridgeIp = bridge ? NodeAddress(config->bridgeNode) : nullptr;
    if (!bridgeIp) return false;
    if (tunnelRunning) CloseTunnel();
    if (bridge->UsesObfuscation()) return true;
    const std::wstring* nodeIp = NodeAddress(config->node);
    if (!confuse || !nodeIp) return false;
    if (!IsValidEngineHost(*bridgeIp) || !IsValidEnginePort(bridge->obfProt) ||
        !IsValidEngineSecret(bridge->obfSecret) || !IsValidEngineMethod(bridge->method) ||
        !IsValidEngineHost(*nodeIp) || !IsValidEnginePort(confuse->obfProt))
        return false;
    // The previous port is passed as the hint; a result below 1 means no port was found.
    tunnelPort = FindFreeTcpPort(static_cast<uint16_t>(tunnelPort));
    if (tunnelPort < 1) return false;
    // An IPv6 node address is written in brackets so that its port stays apart.
    std::wstring node = nodeIp->find(L':') != std::wstring::npos ? L"[" + *nodeIp + L"]" : *nodeIp;
    // The settings go in a private file, as the SOCKS client's do: a secret
    // on the command line could be read by every user of the machine.
    std::wstring path = g_strTempDir + L"tunnel.json";
    ::unlink(plat::WideToUtf8(path).c_str());
    std::string text = BuildTunnelConfig(*bridgeIp, bridge->obfProt, tunnelPort, bridge->obfSecret, bridge->method,
                                         node + L":" + IntToString(confuse->obfProt));
    if (!WriteFilePrivate(path, text)) return false;
    const bool opened = OpenAndWaitForPort(tunnelChild, tunnelPid, {GetTunnelProgramPath(), L"-c", path, L"-u"},
                                           tunnelPort);
    tunnelRunning = opened;
    return opened;
}

bool CUpstreamChain::StartObfuscation(bool closeOnlyToRestart) {
    const ObfsConfig* endpoint = nullptr;
    const std::wstring* server = nullptr;
    const ObfsConfig* bridge = FirstBridge();
    const std::wstring* bridgeIp = config ? NodeAddress(config->bridgeNode) : nullptr;
    if (bridge && bridge->UsesObfuscation() && bridgeIp) {
        endpoint = bridge;
        server = bridgeIp;
    } else if (config && config->node) {
        endpoint = FirstConfuse();
        server = &config->node->ip;
    }
    if (!endpoint || !server || server->empty()) return false;
    if (obfsRunning && !closeOnlyToRestart) CloseObfuscation();
    if (!endpoint->UsesObfuscation()) return true;
    if (!IsValidEngineHost(*server) || !IsValidEnginePort(endpoint->obfProt)) return false;
    if (obfsRunning) CloseObfuscation();
    obfsPort = FindFreeTcpPort(static_cast<uint16_t>(obfsPort));
    // Any obfs value containing "tls" chooses tls mode; every other value runs as http.
    const wchar_t* mode = endpoint->obfs.find(L"tls") != std::wstring::npos ? L"tls" : L"http";
    const bool opened = OpenAndWaitForPort(obfsChild, obfsPid,
                                           {GetObfuscationProgramPath(), L"-s", *server, L"-p",
                                            IntToString(endpoint->obfProt), L"-b", L"127.0.0.1", L"-l",
                                            IntToString(obfsPort), L"--obfs", mode},
                                           obfsPort);
    obfsRunning = opened;
    return opened;
}

bool CUpstreamChain::StartSocksClient(bool relayUdp) {
    const ObfsConfig* endpoint = FirstConfuse();
    if (!endpoint) return false;
    std::wstring path = g_strTempDir + L"config.json";
    ::unlink(plat::WideToUtf8(path).c_str());
    socksPort = FindFreeTcpPort(static_cast<uint16_t>(socksPort));
    std::wstring host;
    int32_t port = 0;
    if (tunnelRunning) {
        host = L"127.0.0.1";
        port = tunnelPort;
    } else if (obfsRunning) {
        host = L"127.0.0.1";
        port = obfsPort;
    } else {
        const std::wstring* nodeIp = NodeAddress(config->node);
        if (!nodeIp) return false;
        host = *nodeIp;
        port = endpoint->obfProt;
    }
    if (!IsValidEngineHost(host) || !IsValidEnginePort(port) || !IsValidEngineSecret(endpoint->obfSecret) ||
        !IsValidEngineMethod(endpoint->method) || endpoint->timeout < 0)
        return false;
    std::string text = BuildSocksClientConfig(host, port, socksPort, endpoint->obfSecret, endpoint->timeout,
                                              endpoint->method);
    if (!WriteFilePrivate(path, text)) return false;
    if (socksRunning) CloseSocksClient();
    std::vector<std::wstring> command = {GetSocksClientProgramPath(), L"-c", path};
    if (relayUdp && !obfsRunning) command.push_back(L"-u");
    const bool opened = OpenAndWaitForPort(socksChild, socksPid, command, socksPort);
    socksRunning = opened;
    return opened;
}
