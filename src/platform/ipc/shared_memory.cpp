#include "plat/ipc.h"

#include "io.h"

#include <cerrno>
#include <climits>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ipc {

namespace {

// shm names are machine-wide: the user id in the name keeps two users'
// blocks apart, and the escaping keeps the caller's name one component.
bool ShmName(const std::string& name, std::string* out) {
    if (name.empty()) return false;
    std::string full = "/velour." + std::to_string(geteuid()) + "." + detail::EscapeName(name);
    if (full.size() > NAME_MAX) return false;
    *out = std::move(full);
    return true;
}

bool FitsOffT(size_t size) {
    return size <= static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
}

void* MapFd(int fd, size_t size, bool writable) {
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    void* p = mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool MultiplySize(size_t a, size_t b, size_t c, size_t* out) {
    size_t ab = 0;
    size_t abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return false;
    *out = abc;
    return true;
}

SharedMemory::~SharedMemory() { Unmap(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(std::exchange(other.identity_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        identity_ = std::exchange(other.identity_, 0);
    }
    return *this;
}

void SharedMemory::Unmap() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    identity_ = 0;
}

SharedMemory SharedMemory::Create(const std::string& name, size_t size) {
    SharedMemory shm;
    std::string full;
    if (size == 0 || !FitsOffT(size) || !ShmName(name, &full)) return shm;
    int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier process (or an earlier size). /dev/shm is sticky,
        // so the unlink succeeds only for a block of our own.
        if (shm_unlink(full.c_str()) == 0) fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) return shm;
    // The umask may have narrowed the mode; make sure it is exactly 0600.
    struct stat st {};
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 || fstat(fd, &st) != 0) {
        close(fd);
        shm_unlink(full.c_str());
        return shm;
    }
    void* p = MapFd(fd, size, true);
    close(fd);
    if (p == nullptr) {
        shm_unlink(full.c_str());
        return shm;
    }
    shm.data_ = p;
    shm.size_ = size;
    shm.identity_ = static_cast<uint64_t>(st.st_ino);
    return shm;
}

SharedMemory SharedMemory::Open(const std::string& name, size_t size, bool writable) {
    SharedMemory shm;
    std::string full;
    if (size == 0 || !FitsOffT(size) || !ShmName(name, &full)) return shm;
    int fd = shm_open(full.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) return shm;
    struct stat st {};
    // Only a block of ours, closed to others and of exactly the expected
    // size: mapping a shorter one would fault on access past its end.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size >= 0 && static_cast<unsigned long long>(st.st_size) == size;
    void* p = ok ? MapFd(fd, size, writable) : nullptr;
    close(fd);
    if (p == nullptr) return shm;
    shm.data_ = p;
    shm.size_ = size;
    shm.identity_ = static_cast<uint64_t>(st.st_ino);
    return shm;
}

bool SharedMemory::Identify(const std::string& name, uint64_t* identity, size_t* size) {
    std::string full;
    if (identity == nullptr || size == nullptr || !ShmName(name, &full)) return false;
    const int fd = shm_open(full.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size >= 0;
    close(fd);
    if (!ok) return false;
    *identity = static_cast<uint64_t>(st.st_ino);
    *size = static_cast<size_t>(st.st_size);
    return true;
}

bool SharedMemory::Remove(const std::string& name) {
    std::string full;
    return ShmName(name, &full) && shm_unlink(full.c_str()) == 0;
}

}  // namespace plat::ipc
