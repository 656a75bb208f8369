// The window thread of the client's flow tests: runs the calls that workers
// hand over, in order, and records what the views would show.
#pragma once

#include "app/flow/ClientCore.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmora_app_test {

using namespace std::chrono_literals;

class RecordingView : public ClientView {
public:
    // thread_ is declared last, so it starts only after lock_, wake_, queue_, notes_ and done_
    // exist; Loop uses all of them at once.
    RecordingView() : thread_([this] { Loop(); }) {}
    // Loop returns only once the queue is empty, so calls already handed over still run before the
    // join finishes.
    ~RecordingView() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool RunOnWindow(std::function<void()> call, bool wait) override {
        // A call from the window thread itself runs at once: queued with wait set, it would wait
        // for a loop that is busy waiting on it.
        if (std::this_thread::get_id() == thread_.get_id()) {
            call();
            return true;
        }
        // The promise is held through shared_ptr because std::function needs a copyable callable
        // and a promise can only be moved.
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> future = finished->get_future();
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back([call = std::move(call), finished] {
                call();
                finished->set_value();
            });
        }
        // notify_all, since the same condition wakes both Loop and any WaitFor caller.
        wake_.notify_all();
        if (wait) future.wait();
        return true;
    }

    void SetStatusText(const std::wstring& text) override { Note(L"status:" + text); }
    void ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) override {
        Note(L"brief:" + image + L"|" + status + L"|" + name);
    }
    void ShowConnection(Connection::State state, int32_t) override {
        Note(L"display:" + std::to_wstring(ConnectDisplayOf(state)));
    }
    void ShowPrompt(const std::wstring& line, const std::wstring&, const std::wstring&, int32_t code) override {
        Note(L"prompt:" + std::to_wstring(code) + L":" + line);
    }
    void HidePrompt() override { Note(L"prompt-hidden"); }
    void ShowBalloon(const std::wstring& text, const std::wstring& title) override {
        Note(L"balloon:" + title + L"|" + text);
    }
    void SetSignedIn(bool signedIn) override { Note(signedIn ? L"signed-in" : L"signed-out"); }
    void ShowBilling(const BillingInfo&) override { Note(L"billing"); }
    // A fixed answer, and unlike the other view calls it leaves no note.
    int AskBalance(const std::wstring&) override { return 7; }
    void PromptActivation(const std::wstring&) override { Note(L"activation"); }
    void OpenPackagePage() override { Note(L"package"); }
    void NetworkFailed() override { Note(L"network-failed"); }
    void UpgradeChecked(const UpgradeInfo*) override { Note(L"upgrade-checked"); }

    // Forgets the notes made so far.
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        notes_.clear();
    }

    // Waits (bounded) until count notes starting with the text were made.
    bool WaitFor(const std::wstring& prefix, std::chrono::milliseconds limit = 20s, int count = 1) {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate runs under lock_ at each wake-up; for example, notes "status:a" and
        // "status:b" with prefix "status:" and count 2 give found 2, so it returns true.
        return wake_.wait_for(guard, limit, [&] {
            int found = 0;
            for (const std::wstring& n : notes_)
                if (n.rfind(prefix, 0) == 0) ++found;
            return found >= count;
        });
    }
    // With a zero limit, wait_for checks the predicate once and does not block.
    bool Has(const std::wstring& prefix) { return WaitFor(prefix, 0ms); }
    // What the prompt bar shows now: its last prompt note, empty when hidden.
    std::wstring PromptNow() {
        std::lock_guard<std::mutex> guard(lock_);
        // Scans newest first, so a "prompt-hidden" after the last prompt note gives an empty
        // result.
        for (auto n = notes_.rbegin(); n != notes_.rend(); ++n) {
            if (*n == L"prompt-hidden") return std::wstring();
            if (n->rfind(L"prompt:", 0) == 0) return *n;
        }
        return std::wstring();
    }
    // What the views showed, for failure messages.
    std::string Dump() {
        std::lock_guard<std::mutex> guard(lock_);
        std::string out;
        // Each wchar_t is narrowed to one char, so only ASCII text comes out as written.
        for (const std::wstring& n : notes_) out += std::string(n.begin(), n.end()) + "\n";
        return out;
    }

private:
    void Note(const std::wstring& text) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            notes_.push_back(text);
        }
        // Notifying after the unlock wakes WaitFor callers that check the new note.
        wake_.notify_all();
    }
    void Loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return done_ || !queue_.empty(); });
            // The queue is empty here only when done_ woke the loop.
            if (queue_.empty()) return;
            auto call = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released while the call runs, because view calls reach Note, which takes
            // lock_, and workers must still be able to queue.
            guard.unlock();
            call();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    // Calls handed over by other threads, run in FIFO order.
    std::deque<std::function<void()>> queue_;
    std::vector<std::wstring> notes_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace pelmora_app_test
