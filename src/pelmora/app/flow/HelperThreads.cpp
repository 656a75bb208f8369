/*
 * Runs bodies on threads it owns and joins them all at the end. Start reaps finished threads, then
 * launches one whose body runs under a TransferCancel tied to ending_; when the body returns, the
 * thread lowers running_, records its id and signals wake_. EndAndJoin sets ending_, waits for
 * running_ to reach zero while letting calls sent to the waiting thread run, then joins what is
 * left. Program's instance is a function-local static, so its destructor joins any threads still
 * left.
 */
#include "app/flow/HelperThreads.h"

#include "services/api/HttpTransfer.h"

#include "velourui/VelourUI.h"

#include <algorithm>
#include <chrono>
#include <system_error>

HelperThreads& HelperThreads::Program() {
    static HelperThreads threads;
    return threads;
}

HelperThreads::~HelperThreads() { EndAndJoin(); }

// Moves each thread whose body recorded its end into ended, to be joined after lock_ is released.
void HelperThreads::ReapLocked(std::vector<std::thread>& ended) {
    for (auto it = threads_.begin(); it != threads_.end();) {
        auto id = std::find(endedIds_.begin(), endedIds_.end(), it->get_id());
        if (id != endedIds_.end()) {
            endedIds_.erase(id);
            ended.push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

bool HelperThreads::Start(std::function<void()> body) {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (ending_) return false;
        ReapLocked(ended);
        // Counted under lock_ before the thread exists, so EndAndJoin cannot see zero while it
        // starts; undone if the thread cannot be created.
        ++running_;
        try {
            threads_.emplace_back([this, body = std::move(body)] {
                {
                    // The inner scope ends the TransferCancel before the thread reports its end.
                    TransferCancel cancel(ending_);
                    body();
                }
                std::lock_guard<std::mutex> guard(lock_);
                --running_;
                endedIds_.push_back(std::this_thread::get_id());
                wake_.notify_all();
            });
        } catch (const std::system_error&) {
            --running_;
            return false;
        }
    }
    // Those that ended have returned: joining them takes no time.
    for (std::thread& thread : ended) thread.join();
    return true;
}

void HelperThreads::EndAndJoin() {
    ending_ = true;
    std::unique_lock<std::mutex> guard(lock_);
    while (running_ > 0) {
        // A thread may be waiting for a call it sent to this thread: looked
        // for in slices, and run.
        if (wake_.wait_for(guard, std::chrono::milliseconds(20), [&] { return running_ == 0; })) break;
        guard.unlock();
        MSG message;
        ::PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
        guard.lock();
    }
    std::vector<std::thread> threads;
    threads.swap(threads_);
    endedIds_.clear();
    guard.unlock();
    for (std::thread& thread : threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}
