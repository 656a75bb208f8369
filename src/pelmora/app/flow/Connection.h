// The connection's states and the one table of their changes. The window
// thread owns it: only it asks for a change, in answer to the user, to the
// engines' reports and to what the connect and disconnect workers post to it.
// The workers never read the state: each reads its attempt's cancel token.
// The program's end is the one change any thread may ask for (the end signal
// comes on a thread of its own while the window thread may be held up).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// One connect attempt, from the user's Connect to the end of its disconnect:
// what its workers read instead of the connection's state.
class ConnectAttempt {
public:
    bool Cancelled() const { return cancelled_.load(); }
    // For TransferCancel: set, it cuts the worker's transfer under way.
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }
    // Whether the service may hold a connection for this attempt, owned
    // here: the connect worker asks (MakeConnect), and the one that frees it
    // (the disconnect, or the program's end) takes it once.
    enum class ServiceAsk {
        None,    // not asked
        Asking,  // the request is under way
        Asked,   // the service may hold a connection: the next take frees it
        Closed,  // taken: freed, or nothing to free, and no request starts any more
    };
    // Connect worker, before the request: false once taken (nothing is asked).
    bool BeginServiceAsk();
    // Connect worker, the request settled: mayHold when the service may have
    // set the connection up (answered yes, or cut before its answer came).
    void EndServiceAsk(bool mayHold);
    // True once for an attempt the service may hold a connection for. A
    // request under way is waited for until the deadline (the end comes
    // while the connect worker runs); none starts afterwards.
    bool TakeServiceAsked(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point());

private:
    friend class Connection;
    std::atomic<bool> cancelled_ = false;
    mutable std::mutex serviceLock_;
    std::condition_variable serviceSettled_;
    ServiceAsk service_ = ServiceAsk::None;
};

class Connection {
public:
    enum class State {
        Idle,           // none; a Connect may begin
        Connecting,     // the connect worker runs, or the engine it started has not reported yet
        Cancelling,     // stopped while the connect worker runs: the disconnect waits for its end
        Connected,      // the engine reported the connection up
        Disconnecting,  // the disconnect worker stops the engines and frees the service's connection
        Ending,         // the program ends: the engines are being stopped
        Ended,          // the program ends: everything is back; nothing starts again
    };
    enum class Event {
        Connect,       // the user's Connect (a new attempt)
        Up,            // the engine reports the connection up
        Stop,          // the user's Stop, a failure, a sign-out, a prompt's action, Network reset
        ConnectEnded,  // the connect worker returned
        GaveUp,        // the connect worker returned having started nothing (a notice is shown)
        Down,          // the disconnect worker has put everything back
        End,           // the program ends (any thread)
        EndDone,       // the end's stop is done (the thread that began it)
    };

    // Applies the event by the table: the new state, or none with nothing
    // changed (a debug build says so on stderr).
    std::optional<State> Apply(Event event, int32_t reason = 0);
    State Current() const;
    // The current attempt; null while Idle.
    std::shared_ptr<ConnectAttempt> Attempt() const;
    // The stop's reason (0: the user's own), for the disconnect.
    int32_t StopReason() const;
    // The connect worker has not returned yet.
    bool ConnectWorkerRuns() const;

    // The connect worker's engine start: false when its attempt is cancelled
    // or the program ends, otherwise the end waits for EndEngineStart.
    bool BeginEngineStart(const ConnectAttempt& attempt);
    void EndEngineStart();
    bool EngineStarting() const;

    // Sign-out: at once while idle; a connection made or up is stopped first
    // (the caller applies Stop); one being ended signs out at its end. False
    // from TakeSignOut until one was asked.
    enum class SignOutStep { Now, StopFirst, AtEnd, Never };
    SignOutStep AskSignOut();
    bool TakeSignOut();

    static const char* Name(State state);
    static const char* Name(Event event);

private:
    mutable std::mutex lock_;
    State state_ = State::Idle;
    std::shared_ptr<ConnectAttempt> attempt_;
    int32_t reason_ = 0;
    bool connectWorker_ = false;
    bool engineStarting_ = false;
    bool signOut_ = false;
};
