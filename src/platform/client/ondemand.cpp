/*
 * Loads a shared module from the running program's folder once per process, on first use, and
 * returns tables that the module exports. OnDemandTable looks up the named entry function and
 * returns what that function returns. A failed load is stored as null, so later calls return null
 * without trying again. OnDemandLoaded only reads the stored handle and never starts a load.
 */
#include "plat/ondemand.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace plat {

namespace {

constexpr const char* kModuleName = "libPelmoraOnDemand.so";

std::atomic<void*> g_module{nullptr};

// The folder of the running program: the module is installed beside it, and
// the build tree puts it beside every program and test.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    // The trailing slash is kept, so "/opt/app/tool" gives "/opt/app/". On failure the bare module
    // name goes to dlopen, which then searches the library path.
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void* Module() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = ProgramFolder() + kModuleName;
        // RTLD_NOW makes unresolved symbols fail the load here rather than at a later call.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), ::dlerror());
        g_module.store(handle);
    });
    return g_module.load();
}

}  // namespace

const void* OnDemandTable(const char* entry) {
    void* module = Module();
    if (!module) return nullptr;
    using Entry = const void* (*)();
    auto function = reinterpret_cast<Entry>(::dlsym(module, entry));
    if (!function) {
        std::fprintf(stderr, "%s lacks %s\n", kModuleName, entry);
        return nullptr;
    }
    return function();
}

bool OnDemandLoaded() { return g_module.load() != nullptr; }

}  // namespace plat
