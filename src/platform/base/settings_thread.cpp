#include "plat/settings_thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <pthread.h>
#include <unistd.h>

namespace plat {

namespace {

// A forked child of a threaded process must start no thread (a lock another
// thread held at the fork stays held in the child): it does the work itself.
bool g_forkedChild = false;
const int g_forkWatch = pthread_atfork(nullptr, nullptr, [] { g_forkedChild = true; });

struct SettingsThread {
    GMainContext* context = nullptr;
    std::thread::id id;
    pid_t owner = 0;
};

// Never destroyed: the thread serves until the process ends.
const SettingsThread& TheThread() {
    static const SettingsThread* thread = [] {
        auto* t = new SettingsThread;
        t->context = g_main_context_new();
        t->owner = ::getpid();
        std::mutex mu;
        std::condition_variable cv;
        bool ready = false;
        std::thread([t, &mu, &cv, &ready] {
            g_main_context_push_thread_default(t->context);
            // Made here, the backend watches its file from this thread's
            // context; the reference is kept for the life of the process.
            GSettingsBackend* kept = g_settings_backend_get_default();
            (void)kept;
            {
                // Notified under the lock: the waiter's mu and cv live on its
                // stack and go as soon as it sees ready.
                std::lock_guard lock(mu);
                t->id = std::this_thread::get_id();
                ready = true;
                cv.notify_one();
            }
            for (;;) g_main_context_iteration(t->context, TRUE);
        }).detach();
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ready; });
        return t;
    }();
    return *thread;
}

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

}  // namespace

void RunOnSettingsThread(const std::function<void()>& work) {
    (void)g_forkWatch;
    if (g_forkedChild) {
        work();
        return;
    }
    const SettingsThread& thread = TheThread();
    if (std::this_thread::get_id() == thread.id || ::getpid() != thread.owner) {
        work();
        return;
    }
    Call call;
    call.work = &work;
    g_main_context_invoke(thread.context, &RunCall, &call);
    std::unique_lock lock(call.mu);
    call.cv.wait(lock, [&] { return call.done; });
    if (call.error) std::rethrow_exception(call.error);
}

}  // namespace plat
