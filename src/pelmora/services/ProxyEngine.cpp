/*
 * Runs the proxy chain as child programs and points the system proxy at its end. Start kills
 * leftover programs by name and then starts, in order: the bridge tunnel (only when there are
 * bridges), the obfs client, the SOCKS client and the HTTP proxy. It reports each stage to
 * g_pEngineEventSink. Each step reads the shared settings pointer and the running flags and ports
 * set by the steps before it, so the SOCKS client connects to the tunnel, the obfs client or the
 * node directly, and the HTTP proxy forwards to the SOCKS port. Stop restores the system proxy and
 * ends the children. The static hooks reach the engine through g_pProxyEngine.
 */
#include "services/ProxyEngine.h"

#include "plat/process.h"
#include "plat/text.h"
#include "services/ChildProcess.h"
#include "services/Globals.h"
#include "services/HttpTransfer.h"
#include "services/NetSettings.h"
#include "services/PacServer.h"
#include "services/Utility.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EngineEventSink* g_pEngineEventSink = nullptr;
CProxyEngine* g_pProxyEngine = nullptr;
// One comma-separated string of program names, handed to KillProcesses at both start and stop.
const wchar_t* const kProxyEngineProgramNames = L"ss-tunnel,ss-local,privoxy,obfs-local";

bool EngineEndpoint::UsesObfuscation() const {
    // Both settings must differ from their empty and default values. For example, obfs
    // "tls1.2_ticket_auth" with protocol "origin" still gives false.
    return !protocol.empty() && protocol != L"origin" && !obfs.empty() && obfs != L"plain";
}

bool IsValidEngineHost(const std::wstring& host) {
    // 253 characters is the longest DNS name.
    if (host.empty() || host.size() > 253) return false;
    std::string text = plat::WideToUtf8(host);
    // Sixteen bytes holds either an in_addr or an in6_addr.
    unsigned char address[16];
    if (::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1)
        return true;
    size_t labelStart = 0;
    // The loop runs one step past the end so the last label is checked too. An empty label from
    // "a..b", ".a" or a trailing "a." fails the length test.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            size_t length = i - labelStart;
            if (length == 0 || length > 63) return false;
            // text[i - 1] is read only after the length check, so the label has at least one
            // character. For example, "a-.com" fails on its label "a-".
            if (text[labelStart] == '-' || text[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        char c = text[i];
        // An underscore or any byte of a non-ASCII name fails here.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsValidEnginePort(int32_t port) { return port >= 1 && port <= 65535; }

bool IsValidEngineMethod(const std::wstring& method) {
    static const wchar_t* const kMethods[] = {
        L"rc4-md5",          L"aes-128-gcm",      L"aes-192-gcm",        L"aes-256-gcm",
        L"aes-128-cfb",      L"aes-192-cfb",      L"aes-256-cfb",        L"aes-128-ctr",
        L"aes-192-ctr",      L"aes-256-ctr",      L"camellia-128-cfb",   L"camellia-192-cfb",
        L"camellia-256-cfb", L"bf-cfb",           L"chacha20-ietf-poly1305", L"xchacha20-ietf-poly1305",
        L"salsa20",          L"chacha20",         L"chacha20-ietf",
    };
    // The comparison is exact and case-sensitive, so "AES-256-CFB" is refused.
    for (const wchar_t* known : kMethods)
        if (method == known) return true;
    return false;
}

bool IsValidEngineSecret(const std::wstring& secret) {
    // The size counts wchar_t units; with Linux's 32-bit wchar_t, each unit is one code point.
    if (secret.empty() || secret.size() > 1024) return false;
    for (wchar_t c : secret)
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) return false;
    return true;
}

namespace {

void AppendJsonString(std::string& out, const std::wstring& value) {
    out += '"';
    for (char c : plat::WideToUtf8(value)) {
        unsigned char u = static_cast<unsigned char>(c);
        // Only the quote and the backslash need a backslash. Bytes of 0x80 and above are copied as
        // they are, since the UTF-8 text is valid inside a JSON string.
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

// The relative paths have no leading separator, so g_strModuleDir must end with one.
std::wstring ToolPath(const wchar_t* relative) { return g_strModuleDir + relative; }

// Turns a braced list of mixed wstring expressions into the single vector that Open takes.
std::vector<std::wstring> Arguments(std::initializer_list<std::wstring> list) { return list; }

}  // namespace

std::string BuildSocksClientConfig(const std::wstring& upstreamHost, int32_t upstreamPort, int32_t localPort,
                                   const std::wstring& password, int32_t timeout, const std::wstring& method) {
    std::string text = "{\"server\": ";
    AppendJsonString(text, upstreamHost);
    text += ",\"server_port\": " + std::to_string(upstreamPort) + ",";
    text += "\"local\": \"127.0.0.1\",\"local_port\": " + std::to_string(localPort) + ",";
    text += "\"password\": ";
    AppendJsonString(text, password);
    text += ",\"timeout\": " + std::to_string(timeout) + ",";
    text += "\"method\": ";
    AppendJsonString(text, method);
    text += ",\"fast_open\": false}";
    return text;
}

std::string BuildHttpProxyConfig(int32_t listenPort, int32_t socksPort) {
    return "listen-address 127.0.0.1:" + std::to_string(listenPort) +
           "\r\ntoggle 0\r\nshow-on-task-bar 0\r\nactivity-animation 0\r\nforward-socks5 / 127.0.0.1:" +
           std::to_string(socksPort) + " .\r\nhide-console";
}

bool WriteFilePrivate(const std::wstring& path, const std::string& content) {
    std::string target = plat::WideToUtf8(path);
    // mkstemp fills in the six X's. Keeping the temporary file beside the target keeps it on the
    // same filesystem, so the rename below replaces the target in one step.
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // 0600, O_EXCL: never an existing file or link
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried. A zero-byte write counts as failure so that the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // fsync comes before the rename, so the content is on disk before the file appears under its
    // final name.
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

std::wstring GetTunnelProgramPath() { return ToolPath(L"obscure/ss-tunnel"); }
std::wstring GetObfuscationProgramPath() { return ToolPath(L"obscure/obfs-local"); }
std::wstring GetSocksClientProgramPath() { return ToolPath(L"obscure/ss-local"); }
std::wstring GetHttpProxyProgramPath() { return ToolPath(L"proxy/privoxy"); }

CProxyEngine::CProxyEngine() {
    // The static output and exit hooks find the engine through this global.
    g_pProxyEngine = this;
    CRedirector** children[] = {&tunnelChild, &obfsChild, &socksChild, &httpProxyChild};
    for (CRedirector** child : children) {
        *child = new CRedirector();
        (*child)->waitMilliseconds = 100;
        (*child)->outputHook = &CProxyEngine::OnOutputLine;
        (*child)->errorHook = [](CRedirector*, const std::wstring&) {};
        (*child)->exitHook = &CProxyEngine::OnProcessExit;
    }
}

CProxyEngine::~CProxyEngine() {
    ReleaseChildren();
    // The global is cleared only if it still points to this engine.
    if (g_pProxyEngine == this) g_pProxyEngine = nullptr;
}

void CProxyEngine::ReleaseChildren() {
    CRedirector** children[] = {&tunnelChild, &socksChild, &obfsChild, &httpProxyChild};
    for (CRedirector** child : children) {
        // The pointers are set to null, so a second call, such as the destructor after an explicit
        // call, deletes nothing.
        delete *child;
        *child = nullptr;
    }
}

// A process id is reported only while its running flag is set, whatever pid still holds.
pid_t CProxyEngine::GetTunnelPid() const { return tunnelRunning ? tunnelPid : -1; }
pid_t CProxyEngine::GetObfsPid() const { return obfsRunning ? obfsPid : -1; }
pid_t CProxyEngine::GetSocksPid() const { return socksRunning ? socksPid : -1; }
pid_t CProxyEngine::GetHttpProxyPid() const { return httpProxyRunning ? httpProxyPid : -1; }

void CProxyEngine::Notify(bool send, int32_t state, int32_t reason) {
    // The sink is read once, so a sink cleared concurrently is not used after the null check.
    EngineEventSink* sink = g_pEngineEventSink;
    if (!sink) return;
    if (send) sink->Send(state, reason);
    else sink->Post(state, reason);
}

void CProxyEngine::EndChild(CRedirector* child, pid_t& pid) {
    if (!child) return;
    // The reader stops first, so a child ended here reports no exit.
    child->Close();
    if (pid > 0) plat::EndProcess(pid);
    // Setting the id to -1 makes a later call on the same child end no process.
    pid = -1;
}

const EngineEndpoint* CProxyEngine::FirstConfuse() const {
    // Without settings, or with an empty list, the result is null.
    return config && !config->confuses.empty() ? &config->confuses.front() : nullptr;
}

const EngineEndpoint* CProxyEngine::FirstBridge() const {
    return config && !config->bridges.empty() ? &config->bridges.front() : nullptr;
}

bool CProxyEngine::Start(bool pacModeFlag, const EngineSettings* settings) {
    // Without a confuse endpoint there is nothing to connect to, so Start fails before touching
    // any program.
    if (!settings || settings->confuses.empty()) {
        Notify(true, ENGINE_FAILED, REASON_NONE);
        return false;
    }
    // Only the pointer is kept: the settings must stay alive for as long as the engine runs,
    // because every step and Stop's helpers read them.
    config = settings;
    running = false;
    pacMode = pacModeFlag;
    // Leftover programs from an earlier run are ended before any port is chosen or any child is
    // started.
    KillProcesses(kProxyEngineProgramNames);
    Notify(true, ENGINE_STARTING, 0);
    // The tunnel runs only when there are bridges. This failure is queued with Post, while the
    // other steps use Send. The reason is KERNEL_MISSING only when the program file is absent.
    if (!settings->bridges.empty() && !StartTunnel()) {
        Notify(false, ENGINE_FAILED, FileExists(GetTunnelProgramPath()) ? REASON_NONE : REASON_KERNEL_MISSING);
        return false;
    }
    Notify(true, ENGINE_CONFIGURED, 0);
    if (!StartObfuscation()) {
        // The reason distinguishes a missing obfs program from one that failed to start.
        Notify(true, ENGINE_FAILED, FileExists(GetObfuscationProgramPath()) ? REASON_OBFS_FAILED : REASON_OBFS_MISSING);
        return false;
    }
    if (!StartSocksClient()) {
        Notify(true, ENGINE_FAILED, FileExists(GetSocksClientProgramPath()) ? REASON_NONE : REASON_KERNEL_MISSING);
        return false;
    }
    Notify(true, ENGINE_ROUTING, 0);
    if (!StartHttpProxy()) {
        Notify(true, ENGINE_FAILED, FileExists(GetHttpProxyProgramPath()) ? REASON_NONE : REASON_PROXY_MISSING);
        // Only the SOCKS client started just before is ended on this path.
        socksRunning = false;
        EndChild(socksChild, socksPid);
        return false;
    }
    Notify(true, ENGINE_CONNECTED, 0);
    // Failing to set the system proxy does not fail Start: it gives only a NOTICE, and running
    // still becomes true.
    bool applied = ApplySystemProxy(true);
    if (!applied || !HasSystemProxy()) Notify(true, ENGINE_NOTICE, REASON_SYSTEM_PROXY);
    running = true;
    return true;
}

bool CProxyEngine::StartTunnel() {
    const EngineEndpoint* bridge = FirstBridge();
    const EngineEndpoint* confuse = FirstConfuse();
    // The tunnel needs the first bridge, a chosen bridge node and its address.
    if (!bridge || !config->hasBridgeNode || config->bridgeIp.empty()) return false;
    if (tunnelRunning) {
        tunnelRunning = false;
        EndChild(tunnelChild, tunnelPid);
    }
    if (bridge->UsesObfuscation()) return true;
    if (!confuse || !config->hasNode) return false;
    // Every service value that reaches the argument vector is checked first; any failure is a
    // start failure.
    if (!IsValidEngineHost(config->bridgeIp) || !IsValidEnginePort(bridge->obfProt) ||
        !IsValidEngineSecret(bridge->obfSecret) || !IsValidEngineMethod(bridge->method) ||
        !IsValidEngineHost(config->nodeIp) || !IsValidEnginePort(confuse->obfProt))
        return false;
    tunnelPort = FindFreeTcpPort(static_cast<uint16_t>(tunnelPort));
    // A port below 1 means no free port was found.
    if (tunnelPort < 1) return false;
    // An IPv6 node address is written in brackets so that its port stays apart.
    std::wstring node = config->nodeIp.find(L':') != std::wstring::npos ? L"[" + config->nodeIp + L"]" : config->nodeIp;
    bool opened = tunnelChild->Open(Arguments({GetTunnelProgramPath(), L"-s", config->bridgeIp, L"-p",
                                               IntToString(bridge->obfProt), L"-b", L"127.0.0.1", L"-l",
                                               IntToString(tunnelPort), L"-k", bridge->obfSecret, L"-m",
                                               bridge->method, L"-L",
                                               node + L":" + IntToString(confuse->obfProt), L"-u"}));
    // The process id is taken only when Open succeeded.
    tunnelPid = opened ? tunnelChild->GetProcessId() : -1;
    tunnelRunning = opened;
    return opened;
}

bool CProxyEngine::StartObfuscation() {
    const EngineEndpoint* endpoint = nullptr;
    const std::wstring* server = nullptr;
    const EngineEndpoint* bridge = FirstBridge();
    // The bridge is used when it needs obfs and a bridge node exists; otherwise the node with the
    // first confuse endpoint is used.
    if (bridge && bridge->UsesObfuscation() && config->hasBridgeNode && !config->bridgeIp.empty()) {
        endpoint = bridge;
        server = &config->bridgeIp;
    } else if (config && config->hasNode) {
        endpoint = FirstConfuse();
        server = &config->nodeIp;
    }
    if (!endpoint || !server || server->empty()) return false;
    if (obfsRunning) {
        obfsRunning = false;
        EndChild(obfsChild, obfsPid);
    }
    // When the chosen endpoint needs no obfs, this is success with no child. obfsRunning stays
    // false, so the SOCKS client goes through the tunnel or straight to the node.
    if (!endpoint->UsesObfuscation()) return true;
    if (!IsValidEngineHost(*server) || !IsValidEnginePort(endpoint->obfProt)) return false;
    obfsPort = FindFreeTcpPort(static_cast<uint16_t>(obfsPort));
    // Any obfs value containing "tls" selects tls; every other value, such as "http_simple",
    // selects http.
    const wchar_t* mode = endpoint->obfs.find(L"tls") != std::wstring::npos ? L"tls" : L"http";
    bool opened = obfsChild->Open(Arguments({GetObfuscationProgramPath(), L"-s", *server, L"-p",
                                             IntToString(endpoint->obfProt), L"-b", L"127.0.0.1", L"-l",
                                             IntToString(obfsPort), L"--obfs", mode}));
    obfsPid = opened ? obfsChild->GetProcessId() : -1;
    obfsRunning = opened;
    return opened;
}

bool CProxyEngine::StartSocksClient() {
    const EngineEndpoint* endpoint = FirstConfuse();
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
        if (!config->hasNode) return false;
        host = config->nodeIp;
        port = endpoint->obfProt;
    }
    // The secret and method always come from the first confuse endpoint, even through the tunnel.
    // A timeout of 0 passes; a negative one does not.
    if (!IsValidEngineHost(host) || !IsValidEnginePort(port) || !IsValidEngineSecret(endpoint->obfSecret) ||
        !IsValidEngineMethod(endpoint->method) || endpoint->timeout < 0)
        return false;
    std::string text = BuildSocksClientConfig(host, port, socksPort, endpoint->obfSecret, endpoint->timeout,
                                              endpoint->method);
    if (!WriteFilePrivate(path, text)) return false;
    // The old SOCKS client is ended only after the new configuration is written, so a validation
    // or write failure leaves a running one in place.
    if (socksRunning) {
        socksRunning = false;
        EndChild(socksChild, socksPid);
    }
    bool opened = socksChild->Open(Arguments({GetSocksClientProgramPath(), L"-c", path}));
    socksPid = opened ? socksChild->GetProcessId() : -1;
    socksRunning = opened;
    return opened;
}

bool CProxyEngine::StartHttpProxy() {
    if (httpProxyRunning) {
        httpProxyRunning = false;
        EndChild(httpProxyChild, httpProxyPid);
    }
    std::wstring path = g_strTempDir + L"privoxy.cfg";
    ::unlink(plat::WideToUtf8(path).c_str());
    // The HTTP proxy forwards to socksPort, so this step must follow StartSocksClient.
    httpProxyPort = FindFreeTcpPort(static_cast<uint16_t>(httpProxyPort));
    if (!WriteFilePrivate(path, BuildHttpProxyConfig(httpProxyPort, socksPort))) return false;
    // Without --no-daemon the proxy forks away and its started process ends.
    bool opened = httpProxyChild->Open(Arguments({GetHttpProxyProgramPath(), L"--no-daemon", path}));
    httpProxyPid = opened ? httpProxyChild->GetProcessId() : -1;
    httpProxyRunning = opened;
    return opened;
}

bool CProxyEngine::CheckPacUrl(const std::wstring& url) {
    std::wstring body;
    // A local server that does not answer must not hold the connect flow.
    int status = HttpRequestW(url, body, 1, 10);
    // The body must hold the line that ApplySystemProxy substitutes into the PAC file, so a server
    // answering with some other file fails the check.
    return status == 200 && body.find(L"PROXY 127.0.0.1:") != std::wstring::npos;
}

bool CProxyEngine::ApplySystemProxy(bool on) {
    std::vector<std::wstring> entries;
    GetRasPhonebookEntries(entries);
    // The empty name is added so that the setting without a connection name is changed along with
    // the phonebook entries.
    entries.push_back(std::wstring());
    std::wstring server = on ? L"127.0.0.1:" + IntToString(httpProxyPort) : std::wstring();
    std::wstring pacPath = g_strModuleDir + L"proxy.pac";
    if (pacMode) {
        if (on) {
            std::wstring templ = FileExists(g_strModuleDir + L"proxy/proxy.pac")
                                     ? ReadTextFile(g_strModuleDir + L"proxy/proxy.pac")
                                     : std::wstring();
            if (!templ.empty()) {
                ReplaceAll(templ, L"__PROXY__", L"PROXY " + server + L";DIRECT;");
                std::string pacPathUtf8 = plat::WideToUtf8(pacPath);
                // An old file is removed first. A missing file is fine, but any other unlink error
                // skips writing.
                bool written = (::unlink(pacPathUtf8.c_str()) == 0 || errno == ENOENT) &&
                               WriteFilePrivate(pacPath, plat::WideToUtf8(templ));
                if (written) {
                    // The system's proxy client must be able to read it.
                    ::chmod(pacPathUtf8.c_str(), 0644);
                    std::wstring fileUrl = L"file://" + pacPath;
                    std::wstring serverUrl = L"http://127.0.0.1:" + IntToString(g_nPacPort) + L"/proxy.pac";
                    if (g_nPacPort != 0 && CheckPacUrl(serverUrl) &&
                        SetAutoConfigUrlForEntries(serverUrl, entries, true) > 0)
                        return true;
                    if (SetAutoConfigUrlForEntries(fileUrl, entries, true) > 0) return true;
                }
                // With no template, or a PAC URL that could not be written or set, PAC mode is
                // dropped for this engine and the fixed server below is used instead.
                pacMode = false;
            }
        } else {
            ::unlink(plat::WideToUtf8(pacPath).c_str());
            // Turning off in PAC mode removes the file and clears the auto-config URL, then still
            // clears the fixed server below.
            SetAutoConfigUrlForEntries(std::wstring(), entries, false);
        }
    }
    bool any = false;
    // Turning off passes an empty server. The result is true if any single entry accepted the
    // change.
    for (const std::wstring& entry : entries)
        if (SetConnectionProxyServer(server, on, entry)) any = true;
    return any;
}

bool CProxyEngine::HasSystemProxy() {
    std::vector<std::wstring> connected;
    GetConnectedRasEntries(connected);
    // Only the first connected dial-up entry is checked, and then the setting without a connection
    // name. Both must be non-empty; their values are not compared with the engine's port.
    if (!connected.empty()) {
        std::wstring value = pacMode ? QueryConnectionAutoConfigUrl(connected.front())
                                     : QueryConnectionProxyServer(connected.front());
        if (value.empty()) return false;
    }
    std::wstring lan = pacMode ? QueryConnectionAutoConfigUrl() : QueryConnectionProxyServer();
    return !lan.empty();
}

bool CProxyEngine::Stop() {
    // The system proxy is restored only after a Start that completed.
    if (running) ApplySystemProxy(false);
    running = false;
    // The flags are cleared before the children are ended, so an exit hook that still runs finds
    // running false and reports nothing.
    tunnelRunning = false;
    obfsRunning = false;
    socksRunning = false;
    httpProxyRunning = false;
    EndChild(tunnelChild, tunnelPid);
    EndChild(socksChild, socksPid);
    EndChild(obfsChild, obfsPid);
    EndChild(httpProxyChild, httpProxyPid);
    // Ending the programs by name also catches any that are not tracked by a process id. Stop
    // always returns true.
    KillProcesses(kProxyEngineProgramNames);
    return true;
}

void CProxyEngine::OnOutputLine(CRedirector* child, const std::wstring& text) {
    CProxyEngine* engine = g_pProxyEngine;
    // Only the SOCKS client's output is watched. With no engine registered, the line is ignored.
    if (!engine || child != engine->socksChild) return;
    if (text.find(L"Transport endpoint is not connected") != std::wstring::npos)
        Notify(true, ENGINE_FAILED, REASON_NONE);
}

void CProxyEngine::OnProcessExit(CRedirector* child, const std::wstring&) {
    CProxyEngine* engine = g_pProxyEngine;
    if (!engine) return;
    // An exit of the obfs client while it runs gives OBFS_FAILED. Any child's exit while the
    // engine runs also gives PROCESS_KILLED, so one exit can send both states.
    if (engine->obfsRunning && child == engine->obfsChild) Notify(true, ENGINE_FAILED, REASON_OBFS_FAILED);
    if (engine->running) Notify(true, ENGINE_FAILED, REASON_PROCESS_KILLED);
}
