// The proxy engine: the upstream chain (optional bridge tunnel, optional
// obfuscation client, SOCKS client) and an HTTP proxy in front of it, and the
// user's system proxy pointed at that HTTP proxy.
#pragma once

#include "services/engine/EngineCodes.h"
#include "services/engine/UpstreamChain.h"
#include "services/system/NetSettings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

struct ConnectConfig;

// privoxy.cfg for the HTTP proxy, forwarding to the SOCKS client.
std::string BuildHttpProxyConfig(int32_t listenPort, int32_t socksPort);

std::wstring GetHttpProxyProgramPath();  // proxy/privoxy
std::wstring GetPacTemplatePath();       // proxy/proxy.pac, installed with the client
// The program names the engine ends when it starts and stops.
extern const wchar_t* const kProxyEngineProgramNames;

// Interface of the connection engines that the connect flow holds by pointer.
class CAbstractVPN {
public:
    virtual bool Start(bool mode, const ConnectConfig* settings) = 0;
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

    bool Start(bool pacMode, const ConnectConfig* settings);
    // False when the desktop's proxy could not be given back
    // (TakeRestoreResult says why).
    bool Stop();
    bool ApplySystemProxy(bool on);
    // How the last restore of the desktop's proxy went; Done once taken.
    ProxyRestore TakeRestoreResult();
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

    bool IsRunning() const { return phase_.Get() == Phase::Running; }
    bool IsPacMode() const { return pacMode; }
    int32_t GetTunnelPort() const { return chain.tunnelPort; }
    int32_t GetObfsPort() const { return chain.obfsPort; }
    int32_t GetSocksPort() const { return chain.socksPort; }
    int32_t GetHttpProxyPort() const { return httpProxyPort; }
    // Process ids of the running children, -1 when not running.
    pid_t GetTunnelPid() const;
    pid_t GetObfsPid() const;
    pid_t GetSocksPid() const;
    pid_t GetHttpProxyPid() const;

private:
    using Phase = EnginePhase::Phase;
    // False (the phase marked) once a program that the start has brought up has ended.
    bool StillStarting();
    // The start given up because a program it brought up has ended: the
    // system proxy given back when it was applied, the program's end kept
    // for the user and reported.
    bool FailEndedStart(bool proxyApplied);
    // The chain's programs and the HTTP proxy.
    std::vector<EngineProgram> Programs();

    CUpstreamChain chain;
    CRedirector* httpProxyChild = nullptr;
    bool pacMode = false;
    EnginePhase phase_;
    std::atomic<bool> httpProxyRunning = false;
    int32_t httpProxyPort = 1080;
    pid_t httpProxyPid = -1;
    std::atomic<int> restoreResult_{0};  // a ProxyRestore
};

extern CProxyEngine* g_pProxyEngine;
