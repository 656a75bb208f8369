// The client's watcher of the end signals (SIGTERM, SIGINT, SIGHUP): they are
// blocked in every thread and read by one thread of its own, which asks the
// main window to end in order, so that the engine programs end and the user's
// proxy settings go back.
#pragma once

#include <thread>

class EndSignalWatcher {
public:
    EndSignalWatcher() = default;
    ~EndSignalWatcher() { StopAndJoin(); }
    EndSignalWatcher(const EndSignalWatcher&) = delete;
    EndSignalWatcher& operator=(const EndSignalWatcher&) = delete;

    // Blocks the signals in the calling thread (every thread started from
    // here on inherits the mask) and starts the watching thread.
    void Start();
    // The program ends in order: the watcher returns (also from its wait
    // for an end it asked for) and is joined.
    void StopAndJoin();

private:
    void Close();
    // Until stopped: false when the stop came, true when the time ran out.
    bool WaitStop(int timeoutMs);
    void Loop();

    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};
