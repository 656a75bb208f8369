// The whole-system engine: the client's TUN device (made through the
// privileged helper when it is missing), the upstream chain of the proxy
// engine, and the tun2socks program, which hands every connection that
// reaches the device to the SOCKS client. The routes of the networks the
// device carries and its DNS server are set through the helper once tun2socks
// runs, and put back when the engine stops (or, after a crash, when it next
// starts). The progress states come from what tun2socks prints.
#pragma once

#include "services/engine/ProxyEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

std::wstring GetTun2SocksProgramPath();  // proxy/tun2socks
// The program names the engine ends when it starts and stops.
extern const wchar_t* const kTun2SocksEngineProgramNames;

class CTun2Socks final : public CAbstractVPN {
public:
    CTun2Socks();
    ~CTun2Socks();
    CTun2Socks(const CTun2Socks&) = delete;
    CTun2Socks& operator=(const CTun2Socks&) = delete;

    // ruleMode: countries of the direct-country rule go direct.
    bool Start(bool ruleMode, const ConnectConfig* settings) override;
    bool Stop() override;
    bool CheckTapAdapter();
    bool InstallTapDriver();
    bool StartTunnel();
    bool StartObfuscation();
    bool StartSocksClient();
    bool StartTun2Socks();

    static void OnOutputLine(CRedirector* child, const std::wstring& text);
    static void OnProcessExit(CRedirector* child, const std::wstring& text);

    // The country codes of the direct-country rule: the server list's and the
    // login record's, read under their owners' locks. Unset: no country.
    std::function<void(std::wstring& serverListIsoCode, std::wstring& loginIsoCode)> countryCodes;
    // How long tun2socks may take to report the connection before the engine
    // reports it failed.
    uint32_t connectTimeoutMs = 30000;

    bool IsTapPresent() const { return tapPresent; }
    int32_t GetTunnelPort() const { return chain.tunnelPort; }
    int32_t GetObfsPort() const { return chain.obfsPort; }
    int32_t GetSocksPort() const { return chain.socksPort; }
    // Process ids of the running children, -1 when not running.
    pid_t GetTunnelPid() const;
    pid_t GetObfsPid() const;
    pid_t GetSocksPid() const;
    pid_t GetTun2SocksPid() const;

private:
    using Phase = EnginePhase::Phase;
    // True (the phase marked) once a program that the start has brought up has ended.
    bool StartCutShort();
    std::vector<EngineProgram> Programs();
    // A start that a program's end has cut short: the program ended for
    // good and its end kept; the reason to report, 0 when tun2socks said why
    // itself.
    int32_t TakeEndedStart();
    // The start given up on its own thread: the ended program reported,
    // what it opened closed and the network given back when applied.
    bool FailEndedStart(bool networkApplied);
    // Stops the wait for the connected state (not from the waiting thread).
    void StopWatch();
    void Watch(uint64_t generation);
    // A start given up, or a stop: what that tun2socks still prints is not
    // reported, so no state of it follows the failure or the stop.
    void IgnoreOutput();
    void CloseTun2Socks();

    CUpstreamChain chain;
    CRedirector* tun2socksChild = nullptr;
    bool tapPresent = false;
    bool ruleMode = false;
    std::atomic<bool> tun2socksRunning = false;
    pid_t tun2socksPid = -1;
    EnginePhase phase_;

    // The wait for tun2socks's connected state after a start.
    std::mutex watchMutex;
    std::condition_variable watchChanged;
    std::thread watchThread;
    uint64_t watchGeneration = 0;  // the start being watched; 0 none
    bool connectedSeen = false;
    bool failureSaid = false;  // tun2socks reported why the start failed
    bool outputIgnored = false;
};

extern CTun2Socks* g_pTun2Socks;
