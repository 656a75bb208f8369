// The owner of the window's helper threads (the app box and its icon upload,
// activation, location, the bridge selector, the sign-in dialogs): each runs
// here, its transfers are cut once the program ends, and the end joins them
// all before libcurl, OpenSSL and the statics are torn down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class HelperThreads {
public:
    HelperThreads() = default;
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // The program's own.
    static HelperThreads& Program();

    // Runs the body on a thread of its own; false (nothing runs) once the
    // end has begun or no thread could be made.
    bool Start(std::function<void()> body);
    // Cuts the threads' transfers, starts no more, and joins every one. On a
    // window thread the calls they send it are run meanwhile.
    void EndAndJoin();
    bool Ending() const { return ending_.load(); }

private:
    void ReapLocked(std::vector<std::thread>& ended);

    std::atomic<bool> ending_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> endedIds_;
    int running_ = 0;
};
