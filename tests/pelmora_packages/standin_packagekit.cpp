#include "standin_packagekit.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tied_child.h"

// posix_spawnp hands this environment to the daemon unchanged.
extern char** environ;

namespace {

// Handle and Serve index interfaces[0] as the root interface and interfaces[1] as the transaction
// interface, so the two interfaces must stay in this order.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.PackageKit">
    <method name="CreateTransaction"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.PackageKit.Transaction">
    <method name="SetHints"><arg type="as" direction="in"/></method>
    <method name="Resolve"><arg type="t" direction="in"/><arg type="as" direction="in"/></method>
    <method name="InstallPackages"><arg type="t" direction="in"/><arg type="as" direction="in"/></method>
    <method name="InstallFiles"><arg type="t" direction="in"/><arg type="as" direction="in"/></method>
    <signal name="Package"><arg type="u"/><arg type="s"/><arg type="s"/></signal>
    <signal name="ErrorCode"><arg type="u"/><arg type="s"/></signal>
    <signal name="Finished"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Joins an "as" array with commas, so ["a","b"] becomes "a,b" and an empty array gives "". This
// text makes up the recorded call lines.
std::string Join(GVariant* strings) {
    std::string text;
    GVariantIter iter;
    const char* item = nullptr;
    g_variant_iter_init(&iter, strings);
    while (g_variant_iter_next(&iter, "&s", &item)) text += (text.empty() ? "" : ",") + std::string(item);
    return text;
}

}  // namespace

// The daemon's stdout is the pipe's write end, and --print-address=1 makes it write its address
// there as one line.
PrivateBus::PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {VELOUR_TIED_TO_TEST, "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                          "--address=unix:tmpdir=/tmp", nullptr};
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        // -1 keeps the destructor from signalling a process that was never started.
        pid_ = -1;
        throw std::runtime_error("dbus-daemon cannot start");
    }
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
}

// SIGTERM stops the daemon, and waitpid reaps it so no zombie is left.
PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The predicate covers a notify that comes before the wait. ready_ means the name is owned; done_
// means the connection or name request failed.
StandinPackageKit::StandinPackageKit(const std::string& busAddress, std::map<std::string, bool> known)
    : address_(busAddress), known_(std::move(known)) {
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock<std::mutex> hold(lock_);
    started_.wait(hold, [this] { return ready_ || done_; });
}

// loop_ is read under lock_ because Serve creates it and clears it under the same lock. When
// startup failed it is null and the thread is already finishing.
StandinPackageKit::~StandinPackageKit() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (loop_) g_main_loop_quit(loop_);
    }
    thread_.join();
}

// Returns a copy, so a test can inspect the calls while the serving thread keeps appending.
std::vector<std::string> StandinPackageKit::Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

// The context becomes this thread's default, so the connection dispatches calls on this thread's
// loop, not on the test's thread.
void StandinPackageKit::Serve() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = false;
    if (bus_) {
        static const GDBusInterfaceVTable vtable = {&StandinPackageKit::OnCall, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a client that sees the name
        // owned can call it at once.
        g_dbus_connection_register_object(bus_, "/org/freedesktop/PackageKit", info_->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // Flag 4 is DO_NOT_QUEUE. Reply 1 is PRIMARY_OWNER, and only that counts as ready.
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.PackageKit", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr);
        if (reply) {
            guint32 code = 0;
            g_variant_get(reply, "(u)", &code);
            ok = code == 1;
            g_variant_unref(reply);
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (ok) loop_ = g_main_loop_new(context_, FALSE);
        ready_ = ok;
        done_ = !ok;
    }
    started_.notify_all();
    // Runs until the destructor quits the loop.
    if (ok) g_main_loop_run(loop_);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (loop_) g_main_loop_unref(loop_);
        loop_ = nullptr;
    }
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    g_dbus_node_info_unref(info_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

// self is the this pointer passed at registration.
void StandinPackageKit::OnCall(GDBusConnection*, const char*, const char* path, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<StandinPackageKit*>(self)->Handle(path, method, parameters, invocation);
}

// A null destination broadcasts the signal from the transaction's path.
void StandinPackageKit::Emit(const std::string& path, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), "org.freedesktop.PackageKit.Transaction", signal,
                                  parameters, nullptr);
}

void StandinPackageKit::Handle(const char* path, const char* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    // The lock is held for the whole call, so Calls never sees a half-recorded entry.
    std::unique_lock<std::mutex> hold(lock_);
    if (std::strcmp(method, "CreateTransaction") == 0) {
        // The counter makes the paths "/1_standin", "/2_standin" and so on.
        const std::string transaction = "/" + std::to_string(++transactions_) + "_standin";
        static const GDBusInterfaceVTable vtable = {&StandinPackageKit::OnCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, transaction.c_str(), info_->interfaces[1], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", transaction.c_str()));
        return;
    }
    const std::string transaction = path;
    if (std::strcmp(method, "SetHints") == 0) {
        GVariant* hints = g_variant_get_child_value(parameters, 0);
        calls_.push_back("SetHints " + Join(hints));
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // The remaining methods all take (t, as), recorded as, for example, "Resolve 327680 a,b",
    // where 327680 is (1<<18)|(1<<16).
    guint64 flags = 0;
    GVariant* items = nullptr;
    g_variant_get(parameters, "(t@as)", &flags, &items);
    calls_.push_back(std::string(method) + " " + std::to_string(flags) + " " + Join(items));
    std::vector<std::string> names;
    {
        GVariantIter iter;
        const char* item = nullptr;
        g_variant_iter_init(&iter, items);
        while (g_variant_iter_next(&iter, "&s", &item)) names.emplace_back(item);
    }
    g_variant_unref(items);
    const bool refuse = refuse_;
    // As in the real service, the client gets the reply before any of the transaction's signals.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // As PackageKit: the reply first, then the transaction's signals.
    if (std::strcmp(method, "Resolve") == 0) {
        // Unknown names emit nothing. A known name reports info 1 with an id ending
        // "installed:debian" when installed, else info 2 with "debian".
        for (const std::string& name : names) {
            auto it = known_.find(name);
            if (it == known_.end()) continue;
            const std::string id = name + ";1.0;amd64;" + (it->second ? "installed:debian" : "debian");
            Emit(transaction, "Package", g_variant_new("(uss)", it->second ? 1u : 2u, id.c_str(), "summary"));
        }
        Emit(transaction, "Finished", g_variant_new("(uu)", 1u, 5u));
        return;
    }
    // Resolve is never refused, only the install calls. A refusal emits ErrorCode "Not
    // authorized", then Finished with exit 2.
    if (refuse) {
        Emit(transaction, "ErrorCode", g_variant_new("(us)", 3u, "Not authorized"));
        Emit(transaction, "Finished", g_variant_new("(uu)", 2u, 5u));
        return;
    }
    if (std::strcmp(method, "InstallPackages") == 0)
        for (const std::string& id : names) known_[id.substr(0, id.find(';'))] = true;
    if (std::strcmp(method, "InstallFiles") == 0 && !statusFile_.empty()) {
        for (const std::string& file : names) {
            std::string fields;
            // Captures the Package and Version control fields of the file. If popen fails, fields
            // stays empty and only the Status line is written.
            if (FILE* pipe = ::popen(("dpkg-deb -f '" + file + "' Package Version").c_str(), "r")) {
                char buffer[256];
                while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) fields.append(buffer, n);
                ::pclose(pipe);
            }
            // The fixture's status holds the one package it is about.
            std::ofstream(statusFile_, std::ios::trunc) << fields << "Status: install ok installed\n";
        }
    }
    // Exit 1 marks the install as successful.
    Emit(transaction, "Finished", g_variant_new("(uu)", 1u, 5u));
}
