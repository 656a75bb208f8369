// The proxy engine: a chain of local programs (optional bridge tunnel,
// optional obfuscation client, SOCKS client, HTTP proxy), each feeding the
// next, and the user's system proxy pointed at the last one.
//
// Every value from the service that reaches a program's argument vector or
// configuration file is checked first; a value that does not pass makes the
// step fail as a start failure. The programs are started without a shell and
// ended by the process ids started here.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

class CRedirector;

// Engine states and reasons carried by the state message.
enum EngineState : int32_t {
    ENGINE_CONNECT = 1,
    ENGINE_STARTING = 2,
    ENGINE_CONFIGURED = 3,
    ENGINE_ROUTING = 4,
    ENGINE_CONNECTED = 5,
    ENGINE_FAILED = 6,
    ENGINE_NOTICE = 7,
    ENGINE_DISCONNECT = 8,
};

enum ConnectReason : int32_t {
    REASON_NONE = 0,
    REASON_KERNEL_MISSING = 1000,
    REASON_TAP_DRIVER = 1001,
    REASON_PROXY_MISSING = 1002,
    REASON_PROCESS_KILLED = 1006,
    REASON_TUN2SOCKS_FAILED = 1008,
    REASON_DEFAULT_PROXY = 1009,
    REASON_SYSTEM_PROXY = 1010,
    REASON_SET_ROUTE = 1011,
    REASON_TUN_FAILED = 1018,
    REASON_OBFS_MISSING = 1022,
    REASON_OBFS_FAILED = 1023,
};

// Where the engines report their states: Send waits until the main window has
// handled the state, Post queues it.
class EngineEventSink {
public:
    virtual void Send(int32_t state, int32_t reason) = 0;
    virtual void Post(int32_t state, int32_t reason) = 0;

protected:
    ~EngineEventSink() = default;
};
// The sink of both engines; null drops the states.
extern EngineEventSink* g_pEngineEventSink;

// One endpoint of the connection settings, as far as the engines read it.
struct EngineEndpoint {
    int32_t obfProt = 0;
    int32_t timeout = 120;
    std::wstring method = L"aes-256-cfb";
    std::wstring obfSecret;
    std::wstring protocol = L"origin";
    std::wstring obfs = L"plain";

    // protocol other than "" and "origin" and obfs other than "" and "plain".
    bool UsesObfuscation() const;
};

// The connection settings the engines read: the bridge and confuse endpoints
// (only the first of each is used) and the addresses of the node and of the
// chosen bridge node (has... false when there is no such node).
struct EngineSettings {
    std::vector<EngineEndpoint> bridges;
    std::vector<EngineEndpoint> confuses;
    bool hasNode = false;
    std::wstring nodeIp;
    bool hasBridgeNode = false;
    std::wstring bridgeIp;
};

// Checks of the service's values before they reach a program.
// A host: an IPv4 or IPv6 address, or a DNS name (letters, digits, '-' and
// '.', labels not starting or ending with '-').
bool IsValidEngineHost(const std::wstring& host);
bool IsValidEnginePort(int32_t port);
// A cipher the SOCKS client and the tunnel know.
bool IsValidEngineMethod(const std::wstring& method);
// Non-empty, at most 1024 code points, no control characters.
bool IsValidEngineSecret(const std::wstring& secret);

// The texts written for the programs.
std::string BuildSocksClientConfig(const std::wstring& upstreamHost, int32_t upstreamPort, int32_t localPort,
                                   const std::wstring& password, int32_t timeout, const std::wstring& method);
std::string BuildHttpProxyConfig(int32_t listenPort, int32_t socksPort);

// Writes the file through a temporary file in the same folder (mode 0600,
// never following a link) and renames it into place.
bool WriteFilePrivate(const std::wstring& path, const std::string& content);

// The programs of the chain: the tool folders of the program folder.
std::wstring GetTunnelProgramPath();         // obscure/ss-tunnel
std::wstring GetObfuscationProgramPath();    // obscure/obfs-local
std::wstring GetSocksClientProgramPath();    // obscure/ss-local
std::wstring GetHttpProxyProgramPath();      // proxy/privoxy
// The program names the engine ends when it starts and stops.
extern const wchar_t* const kProxyEngineProgramNames;

// Interface of the connection engines that the connect flow holds by pointer.
class CAbstractVPN {
public:
    virtual bool Start(bool mode, const EngineSettings* settings) = 0;
    virtual bool Stop() = 0;

protected:
    ~CAbstractVPN() = default;
};

class CProxyEngine {
public:
    CProxyEngine();
    ~CProxyEngine();
    CProxyEngine(const CProxyEngine&) = delete;
    CProxyEngine& operator=(const CProxyEngine&) = delete;

    bool Start(bool pacMode, const EngineSettings* settings);
    bool Stop();
    bool ApplySystemProxy(bool on);
    bool HasSystemProxy();
    bool StartTunnel();
    bool StartObfuscation();
    bool StartSocksClient();
    bool StartHttpProxy();
    static bool CheckPacUrl(const std::wstring& url);
    // Deletes the four children (the main window's destructor).
    void ReleaseChildren();

    static void OnOutputLine(CRedirector* child, const std::wstring& text);
    static void OnProcessExit(CRedirector* child, const std::wstring& text);

    bool IsRunning() const { return running; }
    bool IsPacMode() const { return pacMode; }
    int32_t GetTunnelPort() const { return tunnelPort; }
    int32_t GetObfsPort() const { return obfsPort; }
    int32_t GetSocksPort() const { return socksPort; }
    int32_t GetHttpProxyPort() const { return httpProxyPort; }
    // Process ids of the running children, -1 when not running.
    pid_t GetTunnelPid() const;
    pid_t GetObfsPid() const;
    pid_t GetSocksPid() const;
    pid_t GetHttpProxyPid() const;

private:
    const EngineEndpoint* FirstConfuse() const;
    const EngineEndpoint* FirstBridge() const;
    // Closes the redirector and ends the program it started.
    static void EndChild(CRedirector* child, pid_t& pid);
    static void Notify(bool send, int32_t state, int32_t reason);

    CRedirector* tunnelChild = nullptr;
    CRedirector* obfsChild = nullptr;
    CRedirector* socksChild = nullptr;
    CRedirector* httpProxyChild = nullptr;
    const EngineSettings* config = nullptr;
    bool pacMode = false;
    std::atomic<bool> running = false;
    std::atomic<bool> tunnelRunning = false;
    std::atomic<bool> obfsRunning = false;
    std::atomic<bool> socksRunning = false;
    std::atomic<bool> httpProxyRunning = false;
    int32_t tunnelPort = 8000;
    int32_t obfsPort = 8011;
    int32_t socksPort = 8010;
    int32_t httpProxyPort = 1080;
    pid_t tunnelPid = -1;
    pid_t obfsPid = -1;
    pid_t socksPid = -1;
    pid_t httpProxyPid = -1;
};

extern CProxyEngine* g_pProxyEngine;
