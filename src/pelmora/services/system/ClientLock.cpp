#include "services/system/ClientLock.h"

#include "plat/net.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder (not a link) of ours that nobody else may change.
bool OwnFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// path as a folder of ours closed to everybody else; false for anything else.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

std::string LockFolder() {
    const std::string uid = std::to_string(::geteuid());
    // The user's runtime folder of this machine (logind's), by its fixed
    // name: XDG_RUNTIME_DIR may name another.
    struct stat st {};
    const std::string run = "/run/user/" + uid;
    if (::lstat(run.c_str(), &st) == 0 && OwnFolder(st) && PrivateFolder(run + "/pelmora")) return run + "/pelmora";
    // Else /tmp, which must be sticky: only we may remove or rename a
    // folder of ours there.
    if (::stat("/tmp", &st) != 0 || !S_ISDIR(st.st_mode) || ((st.st_mode & 002) != 0 && (st.st_mode & S_ISVTX) == 0))
        return std::string();
    const std::string tmp = "/tmp/pelmora-" + uid;
    return PrivateFolder(tmp) ? tmp : std::string();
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

ClientLock::~ClientLock() { Release(); }

ClientLock::State ClientLock::Acquire() {
    if (fd_ >= 0) return State::Acquired;
    const std::string path = ClientLockPath(plat::SystemProxyStore());
    if (path.empty()) return State::Failed;
    // The file stays: removing it could let two clients lock two files of
    // the same name.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return State::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return State::Failed;
    }
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::HeldElsewhere : State::Failed;
    }
    fd_ = fd;
    return State::Acquired;
}

void ClientLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}
