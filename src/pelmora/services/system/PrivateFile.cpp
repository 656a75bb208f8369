/*
 * Writes a file that only its owner can read: the content goes to a mkstemp temporary file beside
 * the target and is renamed over it, so readers see either the old file or the whole new one.
 */
#include "services/system/PrivateFile.h"

#include "plat/text.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

bool WriteFilePrivate(const std::wstring& path, const std::string& content) {
    std::string target = plat::WideToUtf8(path);
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // 0600, O_EXCL: never an existing file or link
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // A short write continues from done; a zero-byte or failed write stops the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}
