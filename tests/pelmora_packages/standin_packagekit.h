// A stand-in for PackageKit on a private D-Bus bus: a dbus-daemon of its own
// and, on a thread of the test, an object that answers PackageKit's calls
// for a fixed set of known packages and records what it was asked.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

class StandinPackageKit {
public:
    // Package names the stand-in knows, and whether each is installed.
    explicit StandinPackageKit(const std::string& busAddress, std::map<std::string, bool> known);
    ~StandinPackageKit();

    // Every call received, in order: "Resolve <filter> a,b",
    // "InstallPackages <flags> id,id", "InstallFiles <flags> path", "SetHints h".
    std::vector<std::string> Calls();
    // Installs then fail as when the user refuses the authentication.
    void Refuse(bool refuse) {
        std::lock_guard<std::mutex> hold(lock_);
        refuse_ = refuse;
    }
    bool Ready() const { return ready_; }
    // A package file installed with success is then recorded as installed
    // in this dpkg status file (which then holds it alone), as dpkg would;
    // none: nothing is recorded, as when PackageKit reports a success that
    // did not happen.
    void RecordInstallsIn(const std::string& statusFile) {
        std::lock_guard<std::mutex> hold(lock_);
        statusFile_ = statusFile;
    }

private:
    void Serve();
    static void OnCall(GDBusConnection*, const char*, const char* path, const char* iface, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void Handle(const char* path, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void Emit(const std::string& path, const char* signal, GVariant* parameters);

    std::string address_;
    std::map<std::string, bool> known_;
    std::mutex lock_;
    std::condition_variable started_;
    bool ready_ = false;
    bool done_ = false;
    bool refuse_ = false;
    std::string statusFile_;
    std::vector<std::string> calls_;
    int transactions_ = 0;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
};
