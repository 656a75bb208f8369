#include "plat/settings_thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <pthread.h>

namespace plat {

namespace {

// A forked child of a threaded process must start no thread (a lock another
// thread held at the fork stays held in the child): it does the work itself.
bool g_forkedChild = false;
const int g_forkWatch = pthread_atfork(nullptr, nullptr, [] { g_forkedChild = true; });

// True on the settings thread, and on a thread that runs settings work itself
// because the settings thread has ended: work that asks for the thread again
// runs where it is.
thread_local bool t_onStore = false;

struct Call {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
};

gboolean RunCall(gpointer data) {
    auto* call = static_cast<Call*>(data);
    try {
        (*call->work)();
    } catch (...) {
        call->error = std::current_exception();
    }
    // Notified under the lock: the call lives on the caller's stack, which
    // it leaves as soon as it sees done.
    std::lock_guard lock(call->mu);
    call->done = true;
    call->cv.notify_one();
    return G_SOURCE_REMOVE;
}

// Owns the process's settings store: GIO's default settings backend is made
// on this thread with this thread's own main context pushed, so the monitors
// of the store's file report here and its reloads run here, never on a
// thread that merely pumps the default context (the window thread). Every
// read and write is posted here too.
class SettingsThread {
public:
    SettingsThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        std::mutex mu;
        std::condition_variable cv;
        bool ready = false;
        thread_ = std::thread([this, &mu, &cv, &ready] {
            t_onStore = true;
            g_main_context_push_thread_default(context_);
            GSettingsBackend* store = g_settings_backend_get_default();
            {
                // Notified under the lock: mu and cv live on the starter's
                // stack and go as soon as it sees ready.
                std::lock_guard lock(mu);
                ready = true;
                cv.notify_one();
            }
            g_main_loop_run(loop_);
            // Calls posted before the end was decided still get their answer.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_object_unref(store);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ready; });
    }

    // Ends and joins the thread. GIO keeps its default backend for the life
    // of the process, with its monitors on this thread's context, which is
    // therefore kept too: nothing runs that context any more, so the store is
    // reloaded nowhere and the few calls that come later (statics torn down
    // at exit) run on their own thread, one at a time.
    void Stop() {
        {
            std::lock_guard lock(mu_);
            if (ended_) return;
            ended_ = true;
        }
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
    }

    void Run(const std::function<void()>& work) {
        Call call;
        call.work = &work;
        {
            std::unique_lock lock(mu_);
            if (ended_) {
                struct OnStore {
                    OnStore() { t_onStore = true; }
                    ~OnStore() { t_onStore = false; }
                } here;
                work();
                return;
            }
            g_main_context_invoke(context_, &RunCall, &call);
        }
        std::unique_lock lock(call.mu);
        call.cv.wait(lock, [&] { return call.done; });
        if (call.error) std::rethrow_exception(call.error);
    }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    std::mutex mu_;
    bool ended_ = false;
};

SettingsThread& TheThread() {
    // Kept past its stop: a call that comes after it must still find the
    // object. The stopper below ends the thread when the process exits.
    static SettingsThread* thread = new SettingsThread;
    static struct Stopper {
        ~Stopper() { thread->Stop(); }
    } stopper;
    return *thread;
}

}  // namespace

void RunOnSettingsThread(const std::function<void()>& work) {
    (void)g_forkWatch;
    if (g_forkedChild || t_onStore) {
        work();
        return;
    }
    TheThread().Run(work);
}

}  // namespace plat
