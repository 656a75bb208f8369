// A small stand-in for a thread's message loop, enough to receive copy-data
// from other processes: windows owned by one thread, sent messages handed
// over from the transport threads and run on that thread, also while it
// waits inside a send of its own.
#pragma once

#include "plat/ipc.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Windows live in windows_ and queue_ holds pending sends, both guarded by mu_. Deliver runs on a
// transport thread: it queues a Sent and wakes event_, then blocks. The owner thread, in Run or
// WaitServing, runs the window's proc in ServePending and marks the Sent done.
class MiniLoop {
public:
    using Proc = std::function<LRESULT(HWND self, WPARAM wParam, const COPYDATASTRUCT& data)>;

    // event_ is an eventfd counter. Several writes before one wake still get served, because a
    // single ServePending drains the whole queue.
    MiniLoop() : event_(eventfd(0, EFD_CLOEXEC)) {}
    ~MiniLoop() {
        // Only a loop that was installed puts the window system's windows back, so an uninstalled
        // loop leaves the process setting alone.
        if (installed_) plat::ipc::SetLocalWindows(plat::ipc::WindowSystemWindows());
        close(event_);
    }

    // Makes this loop the process's window system; the calling thread owns
    // the windows.
    void Install() {
        // WaitServing compares against owner_, so Install must run on the thread that will later
        // call Run.
        owner_ = std::this_thread::get_id();
        installed_ = true;
        plat::ipc::LocalWindows w;
        w.deliverCopyData = [this](HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT& result) {
            return Deliver(target, wParam, data, result);
        };
        w.isWindow = [this](HWND h) {
            std::lock_guard lock(mu_);
            return windows_.count(h) != 0;
        };
        w.getWindowRect = [this](HWND h, RECT& rc) {
            std::lock_guard lock(mu_);
            auto it = windows_.find(h);
            if (it == windows_.end()) return false;
            rc = it->second.rect;
            return true;
        };
        w.broadcast = [this](const std::wstring& name, WPARAM wParam, LPARAM lParam) {
            std::lock_guard lock(mu_);
            broadcasts_.emplace_back(name, wParam, lParam);
        };
        w.waitServingSent = [this](int fd) { return WaitServing(fd); };
        plat::ipc::SetLocalWindows(std::move(w));
    }

    // The handle is allocated before taking mu_, and only the map insert is locked.
    HWND AddWindow(RECT rect, Proc proc) {
        HWND h = plat::ipc::AllocateWindowHandle();
        std::lock_guard lock(mu_);
        windows_[h] = Window{rect, std::move(proc)};
        return h;
    }

    void RemoveWindow(HWND h) {
        std::lock_guard lock(mu_);
        windows_.erase(h);
    }

    // Serves sent messages on the owner thread until Quit.
    void Run() {
        // quit_ is checked after each wake. Quit writes event_, so poll returns even with nothing
        // queued, and ServePending then finds the queue empty.
        while (!quit_) {
            pollfd p{event_, POLLIN, 0};
            if (poll(&p, 1, -1) > 0) ServePending();
        }
    }

    void Quit() {
        quit_ = true;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = write(event_, &one, sizeof one);
    }

    std::vector<std::tuple<std::wstring, WPARAM, LPARAM>> Broadcasts() {
        std::lock_guard lock(mu_);
        return broadcasts_;
    }

private:
    struct Window {
        RECT rect;
        Proc proc;
    };
    struct Sent {
        HWND target;
        WPARAM wParam;
        const COPYDATASTRUCT* data;
        LRESULT result = 0;
        bool found = false;
        bool done = false;
    };

    // sent lives on this stack while queue_ points to it. That is only sound because this call
    // waits until done is set under mu_. An unknown target returns false without queuing. A window
    // removed after queuing gives found == false.
    bool Deliver(HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT& result) {
        Sent sent{target, wParam, &data};
        std::unique_lock lock(mu_);
        if (windows_.count(target) == 0) return false;
        queue_.push_back(&sent);
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = write(event_, &one, sizeof one);
        done_.wait(lock, [&] { return sent.done; });
        result = sent.result;
        return sent.found;
    }

    void ServePending() {
        uint64_t n;
        // The counter is reset before draining, so a write that lands after this read causes
        // another wake rather than being lost.
        [[maybe_unused]] ssize_t r = read(event_, &n, sizeof n);
        for (;;) {
            Sent* sent;
            Proc proc;
            {
                std::lock_guard lock(mu_);
                if (queue_.empty()) return;
                sent = queue_.front();
                queue_.pop_front();
                auto it = windows_.find(sent->target);
                if (it != windows_.end()) proc = it->second.proc;
            }
            if (proc) {
                sent->result = proc(sent->target, sent->wParam, *sent->data);
                sent->found = true;
            }
            // done is set under mu_ so Deliver's predicate check cannot miss the notification.
            std::lock_guard lock(mu_);
            sent->done = true;
            done_.notify_all();
        }
    }

    // Other threads only wait for fd. The owner thread also serves sends queued to its windows
    // meanwhile, so a peer that sends back while we wait is not left blocked.
    bool WaitServing(int fd) {
        if (std::this_thread::get_id() != owner_) {
            pollfd p{fd, POLLIN, 0};
            return poll(&p, 1, -1) > 0;
        }
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {event_, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) return false;
            if (p[1].revents & POLLIN) ServePending();
            // Pending sends are served before the fd is checked, so when both are ready the queued
            // requests are not left behind. A hangup or error also counts as ready.
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return true;
        }
    }

    int event_;
    std::thread::id owner_;
    std::atomic<bool> quit_{false};
    bool installed_ = false;
    std::mutex mu_;
    std::condition_variable done_;
    std::map<HWND, Window> windows_;
    // The pointers refer to Sent objects on the stacks of threads blocked in Deliver.
    std::deque<Sent*> queue_;
    std::vector<std::tuple<std::wstring, WPARAM, LPARAM>> broadcasts_;
};

// A MiniLoop served on a thread of its own from construction to destruction,
// which also ends it when a test stops early.
class LoopThread {
public:
    // The constructor returns only after Install has run on owner_, so windows can be added at
    // once.
    LoopThread()
        : owner_([this] {
              loop_.Install();
              {
                  std::lock_guard lock(mu_);
                  installed_ = true;
              }
              changed_.notify_all();
              loop_.Run();
          }) {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return installed_; });
    }
    // Quit wakes Run; join then ensures no thread touches loop_ before members are destroyed.
    ~LoopThread() {
        loop_.Quit();
        owner_.join();
    }
    MiniLoop& loop() { return loop_; }

private:
    MiniLoop loop_;
    std::mutex mu_;
    std::condition_variable changed_;
    bool installed_ = false;
    // owner_ is declared last, so loop_, mu_, changed_ and installed_ are constructed before its
    // thread starts using them.
    std::thread owner_;
};

