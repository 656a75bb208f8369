#include "services/system/ClientLock.h"

#include "plat/net.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder (not a link) of ours that nobody else may change.
bool OwnFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string LockFolder() {
    const std::string uid = std::to_string(::geteuid());
    // The user's runtime folder of this machine (logind's), by its fixed
    // name: XDG_RUNTIME_DIR may name another.
    struct stat st {};
    const std::string run = "/run/user/" + uid;
    if (::lstat(run.c_str(), &st) == 0 && OwnFolder(st) && plat::ipc::MakePrivateFolder(run + "/pelmora"))
        return run + "/pelmora";
    // Else /tmp, which must be sticky: only we may remove or rename a
    // folder of ours there.
    if (::stat("/tmp", &st) != 0 || !S_ISDIR(st.st_mode) || ((st.st_mode & 002) != 0 && (st.st_mode & S_ISVTX) == 0))
        return std::string();
    const std::string tmp = "/tmp/pelmora-" + uid;
    return plat::ipc::MakePrivateFolder(tmp) ? tmp : std::string();
}

}  // namespace

std::string ClientLockPath(const std::string& store) {
    const std::string folder = LockFolder();
    if (folder.empty()) return std::string();
    if (store == "desktop") return folder + "/client-desktop.lock";
    // FNV-1a of the store's name: a file name of fixed form.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : store) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "/client-%016llx.lock", static_cast<unsigned long long>(hash));
    return folder + name;
}

ClientLock::State ClientLock::Acquire() { return lock_.AcquireFile(ClientLockPath(plat::SystemProxyStore())); }
