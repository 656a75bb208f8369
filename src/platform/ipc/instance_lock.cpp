#include "plat/ipc.h"

#include "io.h"

#include "plat/text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ipc {

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::State InstanceLock::Acquire(const std::wstring& name) {
    if (fd_ >= 0) return State::Acquired;
    const std::string dir = detail::CachedRuntimeDir();
    if (dir.empty() || name.empty()) return State::Failed;
    std::string path = dir + "/instance-" + detail::EscapeName(WideToUtf8(name)) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return State::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return State::Failed;
    }
    // flock belongs to the open file: the kernel drops it when the holder
    // dies, so a killed instance never blocks the next one.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
    }
    fd_ = fd;
    return State::Acquired;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it would let a third process lock a new file
    // while a second still waits on the old one.
    close(fd_);
    fd_ = -1;
}

}  // namespace plat::ipc
