#include "plat/ipc.h"

#include "io.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ipc {

namespace {

// A folder is safe when it is a real folder (not a link), owned by us and
// closed to everybody else.
bool SafeFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// A folder of ours open to others is closed through a descriptor, so that a
// swapped-in link cannot redirect the change.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0 && fstat(fd, &st) == 0;
    ok = ok && SafeFolder(st);
    close(fd);
    return ok;
}

std::string RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') {
        // The base must be ours too: a folder of somebody else's could have
        // our subfolder renamed away under us.
        struct stat st {};
        if (lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0) {
            std::string path = std::string(xdg) + "/velour";
            if (MakePrivateFolder(path)) return path;
        }
    }
    // Else a folder of ours in the temporary folder. There, a base that
    // others can write to must be sticky, so that only we can remove or
    // rename a folder that we own.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    struct stat st {};
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    bool othersWrite = (st.st_mode & 022) != 0;
    if (othersWrite && (st.st_mode & S_ISVTX) == 0) return {};
    if (!othersWrite && st.st_uid != geteuid() && st.st_uid != 0) return {};
    std::string path = base + "/velour-" + std::to_string(geteuid());
    if (MakePrivateFolder(path)) return path;
    return {};
}

namespace detail {

std::string CachedRuntimeDir() {
    // Never destroyed: the threads that feed and serve other processes may
    // still ask while the process exits.
    static auto* mu = new std::mutex;
    static auto* dir = new std::string;
    std::lock_guard lock(*mu);
    if (dir->empty()) *dir = RuntimeDir();
    return *dir;
}

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v >> 32));
    PutU32(p + 4, static_cast<uint32_t>(v));
}

uint32_t GetU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint64_t GetU64(const uint8_t* p) { return (uint64_t{GetU32(p)} << 32) | GetU32(p + 4); }

std::string EscapeName(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // '.' is escaped too, so that "." and ".." cannot come out.
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

uint32_t RandomU32() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        v = static_cast<uint32_t>(getpid()) * 2654435761u;
    }
    return v;
}

int TakeLockFile(const std::string& path, bool* busy) {
    *busy = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            return -1;
        }
        int r;
        do r = flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            *busy = errno == EWOULDBLOCK;
            close(fd);
            return -1;
        }
        // The holder we waited for may have removed the file before letting
        // go: then this lock is on a file nobody else will open again.
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return fd;
        close(fd);
    }
    return -1;
}

void RemoveLockFile(int fd, const std::string& path) {
    unlink(path.c_str());
    close(fd);
}

}  // namespace detail

}  // namespace plat::ipc
