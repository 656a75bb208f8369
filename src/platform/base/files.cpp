/*
 * Replaces a file's contents as one step: the bytes go into a fresh hidden file beside the target,
 * which is flushed, closed and renamed over the target, and then the folder is flushed. A failure
 * at any step removes the temporary file and leaves the old contents in place. Errors come back as
 * errno values, and ErrorText turns them into wide text.
 */
#include "plat/files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "plat/text.h"

namespace plat {

namespace {

// Loops because write may take fewer bytes than asked and may be interrupted. Returns 0 or the
// errno value, and EIO when a write takes nothing, which would otherwise loop forever.
int WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int ReplaceFileContents(const std::string& path, const void* data, size_t size) {
    if (path.empty() || path.back() == '/') return EINVAL;
    const size_t slash = path.rfind('/');
    // For "a/b.txt" this gives folder "a", prefix "a/" and name "b.txt". For "b.txt" it gives
    // folder "." and an empty prefix. For "/b" it gives folder "/" and prefix "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name nobody else uses, opened exclusively: created with the usual
    // mode less the umask, like the file a plain open would make.
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char tail[24];
        // The temporary name is the target's name behind a dot, cut to 200 bytes, followed by
        // eight random hex digits: "a/.b.txt.1f3a09c2.part". Only a clash (EEXIST) is retried, 16
        // times at most. Any other open error returns at once.
        std::snprintf(tail, sizeof(tail), ".%08x.part", static_cast<unsigned>(random()));
        temp = prefix + "." + name.substr(0, 200) + tail;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    struct stat old {};
    // An existing regular file keeps its permission bits across the replacement. Otherwise the new
    // file keeps its create mode.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    int error = WriteAll(fd, data, size);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // The rename happens only after the data is flushed and the descriptor closed without error,
    // so the target never names a partly written file.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself is durable only once the folder is flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

std::wstring ErrorText(int error) { return Utf8ToWide(g_strerror(error)); }

}  // namespace plat
