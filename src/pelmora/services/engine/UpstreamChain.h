// The programs in front of a node that both connection engines start: an
// optional bridge tunnel, an optional obfuscation client and the SOCKS
// client, each listening on a local port and feeding the next.
//
// Every value from the service that reaches a program's argument vector or
// configuration file is checked first; a value that does not pass makes the
// step fail. The programs are started without a shell and ended by the
// process ids started here.
#pragma once

#include "services/system/ChildProcess.h"
#include "services/system/PrivateFile.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct ConnectConfig;
struct ObfsConfig;

// Checks of the service's values before they reach a program.
// A host: an IPv4 or IPv6 address, or a DNS name (letters, digits, '-' and
// '.', labels not starting or ending with '-').
bool IsValidEngineHost(const std::wstring& host);
bool IsValidEnginePort(int32_t port);
// A cipher the SOCKS client and the tunnel know.
bool IsValidEngineMethod(const std::wstring& method);
// Non-empty, at most 1024 code points, no control characters.
bool IsValidEngineSecret(const std::wstring& secret);

// The SOCKS client's config.json: one line of JSON.
std::string BuildSocksClientConfig(const std::wstring& upstreamHost, int32_t upstreamPort, int32_t localPort,
                                   const std::wstring& password, int32_t timeout, const std::wstring& method);

// The bridge tunnel's tunnel.json: the bridge, the local port and the target
// ("host:port", an IPv6 host in brackets) that the tunnel forwards to.
std::string BuildTunnelConfig(const std::wstring& bridgeHost, int32_t bridgePort, int32_t localPort,
                              const std::wstring& password, const std::wstring& method, const std::wstring& target);

// How long a started program may take to accept connections on its local
// port before it counts as failing to start.
constexpr int kLocalPortWaitMilliseconds = 5000;
// Waits until 127.0.0.1:port accepts a TCP connection from a listener of the
// child's process: true then; false when the child ends first or the wait
// runs out (another program answering on the port does not count).
bool WaitForLocalPort(CRedirector* child, pid_t pid, int32_t port,
                      int timeoutMs = kLocalPortWaitMilliseconds);

// Why a started program of the engines did not come up, for the user.
struct ProgramFailure {
    enum Kind { None, CannotRun, Exited, PortTaken, NoPort };
    Kind kind = None;
    std::wstring program;   // its path
    int error = 0;          // CannotRun: errno of the start (EACCES: not executable)
    int status = 0;         // Exited: its exit status (128 + signal)
    int signal = 0;         // Exited: the signal that ended it, 0 when it exited
    bool whileRunning = false;  // Exited: after its engine had started, not at once
    std::wstring lastLine;  // Exited: the last line it printed
    int32_t port = 0;       // PortTaken, NoPort: the local port it was to serve
    int waitedMs = 0;       // NoPort: how long it was given
};
// The failure of the last program that did not come up; an engine's start
// clears it. Written by the starting thread, read by the window's prompt.
void SetProgramFailure(const ProgramFailure& failure);
ProgramFailure LastProgramFailure();

// The reason of a failed start step: missingReason when the program is not
// there, REASON_PROGRAM_FAILED when it was started and did not come up,
// else REASON_NONE (the service's values were refused).
int32_t ProgramStepReason(const std::wstring& program, int32_t missingReason);

// Starts the program and waits until it serves 127.0.0.1:port; on failure
// the program is ended and why is kept (SetProgramFailure).
bool OpenAndWaitForPort(CRedirector* child, pid_t& pid, const std::vector<std::wstring>& command, int32_t port,
                        int timeoutMs = kLocalPortWaitMilliseconds);
// Ends a program that is not serving its port (or no longer) and keeps why
// (SetProgramFailure): ended, with its status and last line or its port
// taken by another program, or still running after waitedMs.
void EndAndKeepFailure(CRedirector* child, pid_t& pid, const std::wstring& program, int32_t port, int waitedMs);

// A program an engine started, as the engine holds it.
struct EngineProgram {
    CRedirector* child;
    pid_t& pid;
    std::atomic<bool>& running;
    std::wstring path;
    int32_t port;
    int32_t reason;  // reported when it ended while the engine started
};
// The first of the programs that has ended is ended for good and named to
// the user with how it ended (EndAndKeepFailure); its reason, or
// REASON_PROCESS_KILLED when none has (only an output ended).
int32_t KeepEndedProgram(const std::vector<EngineProgram>& programs);
// From the exit hook of a program that ended while its engine ran: kept
// with how it ended (its redirector has collected that), unless an earlier
// end is kept already; false when the child is none of the programs.
bool KeepRunningProgramEnd(const std::vector<EngineProgram>& programs, CRedirector* child);

// Where a connection engine stands, shared by its starting thread and the
// readers of its programs. A program that ends while the engine starts
// fails the start; once running, its end is the running engine's.
class EnginePhase {
public:
    enum class Phase { Stopped, Starting, EndedWhileStarting, Running };
    Phase Get() const { return phase_; }
    void Set(Phase phase) { phase_ = phase; }
    // A program's end (its exit hook): marks a start under way; the phase
    // it found.
    Phase ProgramEnded();
    // The start's own look at its programs (the reader that reports an end
    // can lag behind it): false, the phase marked, once one has ended.
    bool StillStarting(const std::vector<pid_t>& pids);
    // Starting to Running; false when a program ended meanwhile.
    bool Finish();

private:
    std::atomic<Phase> phase_ = Phase::Stopped;
};

// The programs of the chain, in the tool folders of the program folder.
std::wstring GetTunnelProgramPath();       // obscure/ss-tunnel
std::wstring GetObfuscationProgramPath();  // obscure/obfs-local
std::wstring GetSocksClientProgramPath();  // obscure/ss-local

class CUpstreamChain {
public:
    // The children report to the owning engine's hooks.
    CUpstreamChain(CRedirector::Hook outputHook, CRedirector::Hook exitHook);
    ~CUpstreamChain();
    CUpstreamChain(const CUpstreamChain&) = delete;
    CUpstreamChain& operator=(const CUpstreamChain&) = delete;

    // The settings the steps read (not owned).
    void SetConfig(const ConnectConfig* settings) { config = settings; }
    const ConnectConfig* GetConfig() const { return config; }
    const ObfsConfig* FirstBridge() const;
    const ObfsConfig* FirstConfuse() const;

    // tunnel.json in the temporary folder and the bridge tunnel, when the
    // bridge endpoint needs no obfuscation client (then nothing starts and
    // the result is true).
    bool StartTunnel();
    // The obfuscation client for the bridge (when it is obfuscated) or the
    // node; true without a start when the endpoint needs none. With
    // closeOnlyToRestart a running client is kept until a new one is opened.
    bool StartObfuscation(bool closeOnlyToRestart);
    // config.json in the temporary folder and the SOCKS client, fed by the
    // tunnel, else the obfuscation client, else the node itself. With
    // relayUdp the client also relays UDP, when the way to the node carries
    // it (the obfuscation client carries TCP only).
    bool StartSocksClient(bool relayUdp = false);

    void CloseTunnel();
    void CloseObfuscation();
    void CloseSocksClient();
    // Deletes the three children (tunnel, SOCKS client, obfuscation client).
    void ReleaseChildren();

    // Closes the redirector and ends the program it started.
    static void EndChild(CRedirector* child, pid_t& pid);
    // The tunnel, the obfuscation client and the SOCKS client.
    std::vector<EngineProgram> Programs();

    CRedirector* tunnelChild = nullptr;
    CRedirector* obfsChild = nullptr;
    CRedirector* socksChild = nullptr;
    std::atomic<bool> tunnelRunning = false;
    std::atomic<bool> obfsRunning = false;
    std::atomic<bool> socksRunning = false;
    int32_t tunnelPort = 8000;
    int32_t obfsPort = 8011;
    int32_t socksPort = 8010;
    pid_t tunnelPid = -1;
    pid_t obfsPid = -1;
    pid_t socksPid = -1;

private:
    const ConnectConfig* config = nullptr;
};
