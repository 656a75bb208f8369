// Helpers of the client's tests: a private temporary folder removed at the end.
#pragma once

#include <cerrno>
#include <chrono>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace pelmora_test {

class TempFolder {
public:
    TempFolder() : TempFolder(std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") {}
    // In the given folder instead (another file system).
    explicit TempFolder(const std::string& base) {
        std::string pattern = base + "/pelmora-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::wstring WFile(const std::string& name) const {
        std::string f = File(name);
        return std::wstring(f.begin(), f.end());  // test paths are ASCII
    }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Builds a Debian package with dpkg-deb in the folder: the control fields
// given and, with payloadBytes, one file of that size (so that a package can
// be as large as a real one). The package file's path; empty on failure.
inline std::string MakeDebianPackage(const std::string& folder, const std::string& name, const std::string& version,
                                     const std::string& architecture, size_t payloadBytes = 0) {
    const std::string tree = folder + "/" + name + "-" + version + "-" + architecture + ".tree";
    std::filesystem::create_directories(tree + "/DEBIAN");
    WriteAll(tree + "/DEBIAN/control", "Package: " + name + "\nVersion: " + version + "\nArchitecture: " + architecture +
                                           "\nMaintainer: Tests <tests@example.org>\nDescription: a test package\n");
    if (payloadBytes > 0) {
        std::filesystem::create_directories(tree + "/usr/share/" + name);
        std::string bytes(payloadBytes, '\0');
        // Little to compress: the package stays about as large as asked.
        uint32_t state = 2463534242u;
        for (char& c : bytes) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            c = static_cast<char>(state);
        }
        WriteAll(tree + "/usr/share/" + name + "/payload", bytes);
    }
    const std::string deb = folder + "/" + name + "_" + version + "_" + architecture + ".deb";
    const std::string command = "dpkg-deb --root-owner-group -Zgzip --build '" + tree + "' '" + deb + "' >/dev/null 2>&1";
    const bool built = std::system(command.c_str()) == 0;
    std::filesystem::remove_all(tree);
    return built ? deb : std::string();
}

// Makes files refuse every write while it lives, root's too: the immutable
// flag, which only root may set. Ok() is false where it could not be set (not
// root, or a file system without the flag).
class WriteLock {
public:
    explicit WriteLock(std::vector<std::string> paths) : paths_(std::move(paths)) {
        for (const std::string& path : paths_) ok_ = Set(path, true) && ok_;
    }
    ~WriteLock() {
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) Set(*it, false);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Ok() const { return ok_; }

private:
    static bool Set(const std::string& path, bool locked) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::vector<std::string> paths_;
    bool ok_ = true;
};

// A small file system of its own (tmpfs) mounted over a folder while it
// lives, which Fill() fills to the last byte. Ok() is false where it could not
// be mounted (mounting needs root).
class FullDisk {
public:
    explicit FullDisk(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        ok_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    ~FullDisk() {
        if (ok_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool Ok() const { return ok_; }
    // Takes every free byte; true once a write was refused for want of room.
    bool Fill() {
        int fd = ::open((folder_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string block(4096, 'x');
        bool full = false;
        for (int i = 0; i < 4096 && !full; ++i) {
            ssize_t n = ::write(fd, block.data(), block.size());
            full = n < static_cast<ssize_t>(block.size()) && (n >= 0 || errno == ENOSPC);
        }
        while (::write(fd, "x", 1) == 1) {}  // the last partial block
        ::close(fd);
        return full;
    }
    void Free() { ::unlink((folder_ + "/.filler").c_str()); }

private:
    std::string folder_;
    bool ok_ = false;
};

// Waits for a started child's end: its wait status (pid becomes -1), or -1
// while it still runs after the bound, which only catches a hang.
inline int WaitForChildEnd(pid_t& pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace pelmora_test
