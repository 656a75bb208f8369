// Threads of an owner's own: each one that ends leaves itself to be joined
// by the next start, and the owner's stop joins the rest. Header only: the
// tun2socks program uses it without the platform library.
#pragma once

#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat {

class ThreadSet {
public:
    ThreadSet() = default;
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;
    ~ThreadSet() { JoinAll(); }

    // False, running nothing, once refused or when no thread can be had.
    template <class F>
    bool Start(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        JoinEnded();
        if (stopping_) return false;
        auto at = running_.emplace(running_.end());
        try {
            *at = std::thread([this, at, f = std::move(f)]() mutable {
                f();
                Ended(at);
            });
        } catch (const std::system_error&) {
            running_.erase(at);
            return false;
        }
        return true;
    }

    // No new thread starts; those running go on.
    void Refuse() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }

    // Refuses new threads and joins every one there is.
    void JoinAll() {
        std::list<std::thread> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            all.splice(all.end(), running_);
            all.splice(all.end(), ended_);
        }
        for (auto& t : all)
            if (t.joinable()) t.join();
    }

private:
    void Ended(std::list<std::thread>::iterator at) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Already taken by the stop otherwise.
        if (!stopping_) ended_.splice(ended_.end(), running_, at);
    }

    // Under mutex_. These threads have left their work: the joins are quick.
    void JoinEnded() {
        for (auto& t : ended_) t.join();
        ended_.clear();
    }

    std::mutex mutex_;
    std::list<std::thread> running_, ended_;
    bool stopping_ = false;
};

}  // namespace plat
