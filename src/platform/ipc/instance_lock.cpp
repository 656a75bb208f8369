#include "plat/ipc.h"

#include "io.h"

#include "plat/text.h"


namespace plat::ipc {

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::State InstanceLock::Acquire(const std::wstring& name) {
    if (fd_ >= 0) return State::Acquired;
    const std::string dir = detail::CachedRuntimeDir();
    if (dir.empty() || name.empty()) return State::Failed;
    return AcquireFile(dir + "/instance-" + detail::EscapeName(WideToUtf8(name)) + ".lock");
}

InstanceLock::State InstanceLock::AcquireFile(const std::string& path) {
    if (fd_ >= 0) return State::Acquired;
    if (path.empty()) return State::Failed;
    // flock belongs to the open file: the kernel drops it when the holder
    // dies, so a killed instance never blocks the next one.
    bool busy = false;
    int fd = detail::TakeLockFile(path, &busy);
    if (fd < 0) return busy ? State::HeldElsewhere : State::Failed;
    fd_ = fd;
    path_ = path;
    return State::Acquired;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    detail::RemoveLockFile(fd_, path_);
    fd_ = -1;
    path_.clear();
}

}  // namespace plat::ipc
