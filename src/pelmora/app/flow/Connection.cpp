/*
 * Implements the connection's state table and the handshake that tracks, for each attempt, whether
 * the service may hold a connection. Apply is the only place state_ changes. Under lock_ it checks
 * the event against the current state, swaps or drops the attempt, updates the connect-worker flag
 * and the stop reason, and returns the new state or nullopt. The connect worker brackets its
 * engine start with BeginEngineStart and EndEngineStart, and its service request with
 * BeginServiceAsk and EndServiceAsk. Whoever frees the service's connection calls
 * TakeServiceAsked, and AskSignOut records a sign-out that TakeSignOut consumes once.
 */
#include "app/flow/Connection.h"

#include <cstdio>

bool ConnectAttempt::BeginServiceAsk() {
    std::lock_guard<std::mutex> guard(serviceLock_);
    // Only one request per attempt: a second one, or any after TakeServiceAsked closed the
    // attempt, is refused.
    if (service_ != ServiceAsk::None) return false;
    service_ = ServiceAsk::Asking;
    return true;
}

void ConnectAttempt::EndServiceAsk(bool mayHold) {
    std::lock_guard<std::mutex> guard(serviceLock_);
    // Ignored unless a request is under way, so a late report after the take cannot reopen a
    // Closed attempt. With mayHold false the attempt goes back to None and may ask again.
    if (service_ != ServiceAsk::Asking) return;
    service_ = mayHold ? ServiceAsk::Asked : ServiceAsk::None;
    serviceSettled_.notify_all();
}

bool ConnectAttempt::TakeServiceAsked(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(serviceLock_);
    // With the default deadline (the clock's epoch, already past) this never blocks: it only
    // checks the predicate and returns.
    serviceSettled_.wait_until(guard, deadline, [&] { return service_ != ServiceAsk::Asking; });
    // Still under way after the deadline: its answer is left to the service.
    if (service_ == ServiceAsk::Asking) return false;
    const bool asked = service_ == ServiceAsk::Asked;
    // Closed whatever the answer, so later BeginServiceAsk calls fail and a second take returns
    // false; the service's connection is freed at most once.
    service_ = ServiceAsk::Closed;
    return asked;
}

const char* Connection::Name(State state) {
    switch (state) {
    case State::Idle: return "Idle";
    case State::Connecting: return "Connecting";
    case State::Cancelling: return "Cancelling";
    case State::Connected: return "Connected";
    case State::Disconnecting: return "Disconnecting";
    case State::Ending: return "Ending";
    case State::Ended: return "Ended";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "?";
}

const char* Connection::Name(Event event) {
    switch (event) {
    case Event::Connect: return "Connect";
    case Event::Up: return "Up";
    case Event::Stop: return "Stop";
    case Event::ConnectEnded: return "ConnectEnded";
    case Event::GaveUp: return "GaveUp";
    case Event::Down: return "Down";
    case Event::End: return "End";
    case Event::EndDone: return "EndDone";
    }
    return "?";
}

std::optional<Connection::State> Connection::Apply(Event event, int32_t reason) {
    std::lock_guard<std::mutex> guard(lock_);
    const State from = state_;
    // attempt_ is null while Idle, so an End from Idle cancels nothing.
    auto cancel = [&] {
        if (attempt_) attempt_->cancelled_ = true;
    };
    bool allowed = true;
    switch (event) {
    case Event::Connect:
        allowed = from == State::Idle;
        if (allowed) {
            // Each Connect makes a new attempt, so a worker still holding the previous one keeps
            // that attempt's own cancel flag and service state.
            attempt_ = std::make_shared<ConnectAttempt>();
            connectWorker_ = true;
            reason_ = 0;
            state_ = State::Connecting;
        }
        break;
    case Event::Up:
        allowed = from == State::Connecting;
        if (allowed) state_ = State::Connected;
        break;
    case Event::Stop:
        // A stop while the connect worker runs waits for its end: nothing it
        // reads is cleared under it, nothing it starts outlives the stop.
        allowed = from == State::Connecting || from == State::Connected;
        if (allowed) {
            cancel();
            reason_ = reason;
            // Example: a Stop while Connecting with the worker running gives Cancelling, and the
            // worker's ConnectEnded later turns that into Disconnecting. A Stop after Up with the
            // worker already returned goes straight to Disconnecting.
            state_ = connectWorker_ ? State::Cancelling : State::Disconnecting;
        }
        break;
    case Event::ConnectEnded:
        // Connecting: the engine it started reports later. Connected: the
        // worker returned after the engine's report.
        allowed = connectWorker_ && (from == State::Connecting || from == State::Cancelling ||
                                     from == State::Connected || from == State::Ending || from == State::Ended);
        // Refused without a running worker, so a repeated report changes nothing. Only Cancelling
        // moves on, releasing the disconnect it held back.
        if (allowed) {
            connectWorker_ = false;
            if (from == State::Cancelling) state_ = State::Disconnecting;
        }
        break;
    case Event::GaveUp:
        // Refused once a Stop or End has moved the state on from Connecting.
        allowed = connectWorker_ && from == State::Connecting;
        if (allowed) {
            connectWorker_ = false;
            cancel();
            // Cancelled before release, so any worker still holding the pointer sees the cancel.
            attempt_.reset();
            state_ = State::Idle;
        }
        break;
    case Event::Down:
        allowed = from == State::Disconnecting;
        if (allowed) {
            // Together with GaveUp, these are the only ways back to Idle, and both drop the
            // attempt, so Attempt() returns null while Idle.
            attempt_.reset();
            state_ = State::Idle;
        }
        break;
    case Event::End:
        // Accepted once from any earlier state, including Cancelling and Disconnecting.
        // connectWorker_ is left set, so the worker's ConnectEnded is still accepted in Ending and
        // Ended.
        allowed = from != State::Ending && from != State::Ended;
        if (allowed) {
            cancel();
            state_ = State::Ending;
        }
        break;
    case Event::EndDone:
        allowed = from == State::Ending;
        if (allowed) state_ = State::Ended;
        break;
    }
#ifndef NDEBUG
    if (!allowed) std::fprintf(stderr, "Pelmora: connection: %s refused while %s\n", Name(event), Name(from));
#endif
    if (!allowed) return std::nullopt;
    return state_;
}

Connection::State Connection::Current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

std::shared_ptr<ConnectAttempt> Connection::Attempt() const {
    std::lock_guard<std::mutex> guard(lock_);
    return attempt_;
}

int32_t Connection::StopReason() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reason_;
}

bool Connection::ConnectWorkerRuns() const {
    std::lock_guard<std::mutex> guard(lock_);
    return connectWorker_;
}

bool Connection::BeginEngineStart(const ConnectAttempt& attempt) {
    // Under the lock the end takes: either the end sees the start and waits
    // for it, or the start sees the end and starts nothing.
    std::lock_guard<std::mutex> guard(lock_);
    if (attempt.Cancelled() || state_ == State::Ending || state_ == State::Ended) return false;
    engineStarting_ = true;
    return true;
}

void Connection::EndEngineStart() {
    std::lock_guard<std::mutex> guard(lock_);
    engineStarting_ = false;
}

bool Connection::EngineStarting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return engineStarting_;
}

// Idle answers Now without setting the flag, so TakeSignOut then returns false. Ending and Ended
// leave the flag untouched.
Connection::SignOutStep Connection::AskSignOut() {
    std::lock_guard<std::mutex> guard(lock_);
    switch (state_) {
    case State::Idle:
        return SignOutStep::Now;
    case State::Connecting:
    case State::Connected:
        signOut_ = true;
        return SignOutStep::StopFirst;
    case State::Cancelling:
    case State::Disconnecting:
        signOut_ = true;
        return SignOutStep::AtEnd;
    case State::Ending:
    case State::Ended:
        break;
    }
    return SignOutStep::Never;
}

bool Connection::TakeSignOut() {
    std::lock_guard<std::mutex> guard(lock_);
    const bool asked = signOut_;
    // Cleared on read, so a sign-out asked once is acted on once.
    signOut_ = false;
    return asked;
}
