/*
 * Small POSIX helpers. One reads a whole regular file within a size limit. One formats a random
 * UUID as hex. Two derive the running executable's folder and base name from /proc/self/exe.
 */
#include "common/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <climits>

#include "plat/text.h"

namespace UI::detail {

bool ReadWholeFile(const std::string& path, uint64_t maxSize, std::string& bytes) {
    // O_NONBLOCK: opening a FIFO without a writer must not hang; it is then
    // refused as not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // The type and size checks use fstat on the descriptor already opened, so they describe the
    // same file that is then read. For example, with maxSize 10, an 11-byte file is refused before
    // any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        return false;
    }
    std::string data;
    // The reserve is only a hint, because the file can change size while it is being read.
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > maxSize) {  // grew while being read
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // The output is assigned only on success; on any failure it keeps its old contents.
    bytes = std::move(data);
    return true;
}

std::string NewGuidString() {
    uuid_t id;
    uuid_generate_random(id);
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    // 16 bytes give 32 digits, written high nibble first; for example, byte 0x3a becomes "3a".
    for (unsigned char b : id) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

namespace {
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink does not add a terminator, so the length it returns builds the string. A failure or
    // empty result gives "".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}
}  // namespace

std::wstring ProgramDirectory() {
    const std::string exe = ExecutablePath();
    const size_t slash = exe.rfind('/');
    // When the executable path is unknown or has no slash, the result is "./".
    return slash == std::string::npos ? std::wstring(L"./") : plat::Utf8ToWide(exe.substr(0, slash + 1));
}

std::wstring ProgramTitle() {
    std::string name = ExecutablePath();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // dot > 0 keeps a name that starts with a dot, such as ".tool", whole. "app.bin" becomes
    // "app", and "a.b.c" becomes "a.b".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return plat::Utf8ToWide(name);
}

}  // namespace UI::detail
