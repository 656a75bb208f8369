// What the engines, the connection threads and the views tell the main window
// about a connection: the state in wParam of WM_CLIENT_ENGINE_STATE and, for
// the states that end or question a connection, a code in lParam. The
// client's own reasons and the service's reply results share one number
// space; results are passed on unchanged.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr uint32_t WM_CLIENT_ENGINE_STATE = 101029;

enum EngineState : int32_t {
    ENGINE_CONNECT = 1,     // lParam: node record or 0
    ENGINE_STARTING = 2,
    ENGINE_CONFIGURED = 3,
    ENGINE_ROUTING = 4,
    ENGINE_CONNECTED = 5,
    ENGINE_FAILED = 6,      // the connection is taken down
    ENGINE_NOTICE = 7,      // the connection, if any, stays
    ENGINE_DISCONNECT = 8,  // 0: asked by the user
};

enum ConnectReason : int32_t {
    REASON_NONE = 0,
    REASON_REQUEST_FAILED = 17,
    REASON_NO_APP = 38,
    REASON_KERNEL_MISSING = 1000,
    REASON_TAP_DRIVER = 1001,
    REASON_PROXY_MISSING = 1002,
    REASON_SSTAP_MISSING = 1003,
    REASON_OPENVPN_MISSING = 1005,
    REASON_PROCESS_KILLED = 1006,
    REASON_UNBOUND_MISSING = 1007,
    REASON_TUN2SOCKS_FAILED = 1008,
    REASON_DEFAULT_PROXY = 1009,
    REASON_SYSTEM_PROXY = 1010,
    REASON_SET_ROUTE = 1011,
    REASON_NO_NODE = 1012,
    REASON_NO_GATEWAY = 1013,
    REASON_PORT_UNAVAILABLE = 1014,
    REASON_READ_DATA = 1015,
    REASON_BAD_REPLY = 1017,
    REASON_TUN_FAILED = 1018,
    REASON_OBFS_MISSING = 1022,
    REASON_OBFS_FAILED = 1023,
    // A program of the chain is there but did not come up (LastProgramFailure
    // says which and why).
    REASON_PROGRAM_FAILED = 1024,
    // Connected, but the smart mode's auto-config template, an installed
    // file, is missing: the system proxy was left as it was.
    REASON_PAC_MISSING = 1025,
    // The same, the template being there but empty.
    REASON_PAC_EMPTY = 1026,
    // The desktop's proxy after a disconnect or at start: still the client's
    // (the store took no write), or off since the user's saved copy was lost.
    REASON_PROXY_NOT_RESTORED = 1030,
    REASON_PROXY_COPY_LOST = 1031,
    // The prompt bar's word at start that the saved password cannot be
    // opened (the user is signed out).
    REASON_SAVED_PASSWORD = 1032,
};

// The service's reply results that have texts of their own.
enum ServerResult : int32_t {
    RESULT_AUTH_FAILED = 1,
    RESULT_NOT_ACTIVATED = 3,
    RESULT_ACCOUNT_ABNORMAL = 4,
    RESULT_ARREARAGE = 6,
    RESULT_DISABLED = 7,
    RESULT_OCCUPIED = 8,
    RESULT_SERVER_MAINTAIN = 9,
    RESULT_SERVER_OVERLOAD = 10,
    RESULT_BILLING_CHANGED = 25,
    RESULT_BRIDGE_NOTFOUND = 26,
    RESULT_BRIDGE_OVERFLOW = 27,
    RESULT_BRIDGE_MAINTAIN = 28,
    RESULT_BRIDGE_EXPIRED = 29,
    RESULT_HOST_EXPIRED = 30,
    RESULT_UNVERIFIED_PHONE = 39,
};

// States 6 and 8 take the connection down; 7 never does.
inline bool EngineStateEndsConnection(int32_t state) { return state == ENGINE_FAILED || state == ENGINE_DISCONNECT; }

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

// The views' copy of the connection's progress: 0 idle, the engine's code
// while connecting, ENGINE_CONNECTED while up, the stop's code while it ends.
// The flow publishes it from its connection state on the window thread and
// never decides by it; the views and the engines' exit hooks read it.
extern std::atomic<int32_t> g_nEngineState;

// Hands a state to g_pEngineEventSink: sent (waiting) or posted.
void NotifyEngineState(bool send, int32_t state, int32_t reason);
