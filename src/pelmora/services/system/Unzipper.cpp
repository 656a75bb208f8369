/*
 * Unpacks a zip archive through the minizip functions that Zip() provides, one entry at a time.
 * Open stores the archive handle in m_archive and must come before UnzipTo. UnzipTo walks the
 * entries and calls ExtractEntry for each one. ExtractEntry relies on ReadEntryInfo to set
 * m_entrySize for the current entry, then checks the entry's name, type and size against the byte
 * budget that UnzipTo carries across entries in totalBytes. Each file is written to a mkstemp file
 * in its resolved parent folder and renamed over its target only after every check passes.
 */
#include "services/system/Unzipper.h"

#include "ondemand/ZipLibrary.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes read from the current entry per unzReadCurrentFile call.
constexpr size_t kChunkSize = 20480;
constexpr size_t kMaxNameBytes = PATH_MAX;
constexpr uint32_t kHostUnix = 3;

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

// Splits an entry name into the components it places under the target
// folder; false when the name would reach outside it.
bool SafeComponents(const std::string& name, std::vector<std::string>& parts) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    // The <= bound also handles the piece after the last '/'. For example, "a/./b/" gives {a, b},
    // and an empty piece from "//" is skipped. "a/../b" is refused outright.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (part.size() > NAME_MAX) return false;
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    // A name made only of "." and '/' pieces, such as "./", places nothing and is refused.
    return !parts.empty();
}

// Joins only the first count parts, so ExtractEntry can build the parent folder with size()-1. For
// example, "/x" with {a, b, c} and count 2 gives "/x/a/b".
std::string Join(const std::string& folder, const std::vector<std::string>& parts, size_t count) {
    std::string path = folder;
    for (size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += parts[i];
    }
    return path;
}

bool IsInside(const std::string& path, const std::string& root) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    std::string resolved(real);
    std::free(real);
    // The prefix compares against root plus "/" so that "/x/ab" is not counted as inside "/x/a".
    // For root "/", that prefix would be "//", so any resolved path is accepted instead.
    if (root == "/") return true;
    return resolved == root || resolved.compare(0, root.size() + 1, root + "/") == 0;
}

// The entry's DOS date and time (local time) as a time value.
bool DosTimeToTimespec(uint32_t dosDate, timespec& out) {
    // In DOS format the year is counted from 1980, so the 7-bit year field plus 80 gives tm_year,
    // which counts from 1900. Seconds are stored halved, so a time word of 0x6000 gives 12:00:00.
    // tm_isdst of -1 lets mktime decide daylight saving.
    uint32_t date = dosDate >> 16, time = dosDate & 0xFFFF;
    std::tm tm{};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_isdst = -1;
    // A zero month or day field means the entry carries no usable date. The time is then left
    // untouched.
    if (tm.tm_mon < 0 || tm.tm_mday == 0) return false;
    time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    out.tv_sec = t;
    out.tv_nsec = 0;
    return true;
}

// Keeps tool programs executable: entries made on Unix with an execute bit
// become 0755, everything else 0644.
mode_t FileMode(const ZipEntryInfo& info) {
    // The high byte of the version-made-by field names the host. For Unix archives, the high 16
    // bits of the external attributes hold the st_mode bits, and 0111 tests any of the three
    // execute bits.
    if ((info.version >> 8) == kHostUnix && ((info.externalAttributes >> 16) & 0111) != 0) return 0755;
    return 0644;
}

bool IsSymlinkEntry(const ZipEntryInfo& info) {
    return (info.version >> 8) == kHostUnix && ((info.externalAttributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

CUnzipper::CUnzipper() = default;

CUnzipper::~CUnzipper() { CloseArchive(); }

// Closes the current entry before the archive. Open and the destructor both call this, so a
// CUnzipper can be reopened.
void CUnzipper::CloseArchive() {
    if (!m_archive) return;
    Zip()->unzCloseCurrentFile(Archive(m_archive));
    Zip()->unzClose(Archive(m_archive));
    m_archive = nullptr;
}

bool CUnzipper::Open(const std::string& archivePath) {
    CloseArchive();
    if (archivePath.empty() || archivePath.size() >= kMaxNameBytes) return false;
    const ZipLibrary* zip = Zip();
    if (!zip) return false;
    m_archive = zip->unzOpen64(archivePath.c_str());
    if (!m_archive) return false;
    size_t dot = archivePath.rfind('.');
    // For example, "/d/tool.zip" gives "/d/tool".
    destination = dot == std::string::npos ? archivePath : archivePath.substr(0, dot);
    return true;
}

bool CUnzipper::CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    // An existing non-folder in the way is a failure, not something to replace.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.rfind('/');
    // slash > 0 stops the recursion at a leading '/', so "/x" does not recurse into an empty path.
    if (slash != std::string::npos && slash > 0) {
        if (!CreateFolder(path.substr(0, slash))) return false;
    }
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    // Another writer may have made it meanwhile.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CUnzipper::ReadEntryInfo(ZipEntryInfo& info) {
    unz_file_info64 raw{};
    // The extra byte leaves room for a terminator. The comment buffer passes one byte less than
    // its size for the same reason.
    std::vector<char> name(kMaxNameBytes + 1, '\0');
    char comment[256] = {};
    if (Zip()->unzGetCurrentFileInfo64(Archive(m_archive), &raw, name.data(), name.size(), nullptr, 0, comment,
                                sizeof(comment) - 1) != UNZ_OK)
        return false;
    // A name that does not fit would be cut to another path.
    if (raw.size_filename > kMaxNameBytes) return false;
    info.name.assign(name.data(), raw.size_filename);
    // An embedded NUL would cut the name short in every later file system call.
    if (info.name.find('\0') != std::string::npos) return false;
    // Backslashes become '/' before SafeComponents runs, so "..\x" is caught as a ".." piece.
    for (char& c : info.name)
        if (c == '\\') c = '/';
    info.comment = comment;
    info.version = static_cast<uint32_t>(raw.version);
    info.versionNeeded = static_cast<uint32_t>(raw.version_needed);
    info.flags = static_cast<uint32_t>(raw.flag);
    info.method = static_cast<uint32_t>(raw.compression_method);
    info.dosDate = static_cast<uint32_t>(raw.dosDate);
    info.crc = static_cast<uint32_t>(raw.crc);
    info.compressedSize = static_cast<uint32_t>(raw.compressed_size);
    info.uncompressedSize = static_cast<uint32_t>(raw.uncompressed_size);
    info.internalAttributes = static_cast<uint32_t>(raw.internal_fa);
    info.externalAttributes = static_cast<uint32_t>(raw.external_fa);
    info.folder = !info.name.empty() && info.name.back() == '/';
    // The ZipEntryInfo size fields are 32-bit. The full 64-bit size is kept here for the budget
    // and length checks in ExtractEntry.
    m_entrySize = raw.uncompressed_size;
    return true;
}

CUnzipper::EntryResult CUnzipper::ExtractEntry(const std::string& folder, uint64_t& totalBytes) {
    const std::string& root = folder.empty() ? destination : folder;
    if (!CreateFolder(root)) return EntryResult::Failed;
    ZipEntryInfo info;
    // Unreadable entry information counts as damage and stops the walk, unlike a write failure.
    if (!ReadEntryInfo(info)) return EntryResult::Refused;
    std::vector<std::string> parts;
    if (!SafeComponents(info.name, parts) || IsSymlinkEntry(info)) return EntryResult::Refused;
    // Folder entries create nothing. Folders appear only as parents of files.
    if (info.folder) return EntryResult::Written;
    // Written as a subtraction so the sum cannot overflow, given that totalBytes never exceeds the
    // limit. For example, with a 1 GiB limit and 900 MiB already written, an entry of 200 MiB is
    // refused.
    if (m_entrySize > m_maxTotalBytes - totalBytes) return EntryResult::Refused;

    // The root is resolved once, so that IsInside compares real paths with real paths.
    char* realRoot = ::realpath(root.c_str(), nullptr);
    if (!realRoot) return EntryResult::Failed;
    std::string rootPath(realRoot);
    std::free(realRoot);
    std::string parent = Join(rootPath, parts, parts.size() - 1);
    if (!CreateFolder(parent)) return EntryResult::Failed;
    // A link already present under the target must not carry the file outside.
    if (!IsInside(parent, rootPath)) return EntryResult::Refused;
    std::string target = Join(rootPath, parts, parts.size());

    // The temporary file sits in the target's own folder, so the final rename stays on one file
    // system.
    std::string temp = parent + "/.unzip-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return EntryResult::Failed;
    // Every failure after mkstemp goes through this lambda, so no temporary file is left behind.
    auto discard = [&](EntryResult result) {
        ::close(fd);
        ::unlink(temp.c_str());
        return result;
    };
    if (Zip()->unzOpenCurrentFile(Archive(m_archive)) != UNZ_OK) return discard(EntryResult::Failed);

    std::vector<char> buffer(kChunkSize);
    uint64_t written = 0;
    EntryResult result = EntryResult::Written;
    for (;;) {
        int count = Zip()->unzReadCurrentFile(Archive(m_archive), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count == 0) break;
        if (count < 0) {
            result = EntryResult::Refused;  // damaged data
            break;
        }
        written += static_cast<uint64_t>(count);
        // More data than the header announced is refused while reading, before it reaches the
        // disk.
        if (written > m_entrySize) {
            result = EntryResult::Refused;
            break;
        }
        ssize_t done = ::write(fd, buffer.data(), static_cast<size_t>(count));
        // A short write is reported as Failed rather than Refused, so the walk goes on to the next
        // entry.
        if (done != count) {
            result = EntryResult::Failed;
            break;
        }
    }
    int closed = Zip()->unzCloseCurrentFile(Archive(m_archive));
    // Closing the entry reports a CRC mismatch. Fewer bytes than announced are refused in the same
    // way.
    if (result == EntryResult::Written && (closed != UNZ_OK || written != m_entrySize)) result = EntryResult::Refused;
    if (result != EntryResult::Written) return discard(result);
    // Only completed entries count toward the budget.
    totalBytes += written;

    ::fchmod(fd, FileMode(info));
    timespec times[2];
    // UTIME_OMIT keeps the access time, and times[1] sets only the modification time.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    if (DosTimeToTimespec(info.dosDate, times[1])) ::futimens(fd, times);
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return EntryResult::Failed;
    }
    // rename replaces any existing file at the target in a single step.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return EntryResult::Failed;
    }
    return EntryResult::Written;
}

bool CUnzipper::UnzipTo(const std::string& folder) {
    if (!m_archive || folder.empty() || folder.size() >= kMaxNameBytes || !CreateFolder(folder)) return false;
    unz_global_info64 global{};
    if (Zip()->unzGetGlobalInfo64(Archive(m_archive), &global) != UNZ_OK || global.number_entry == 0) return false;
    if (global.number_entry > m_maxEntries) return false;
    if (Zip()->unzGoToFirstFile(Archive(m_archive)) != UNZ_OK) return false;
    uint64_t totalBytes = 0;
    uint32_t entries = 0;
    do {
        if (++entries > m_maxEntries) return false;
        // Only Refused ends the walk early. A Failed entry is skipped.
        if (ExtractEntry(folder, totalBytes) == EntryResult::Refused) return false;
    } while (Zip()->unzGoToNextFile(Archive(m_archive)) == UNZ_OK);
    return true;
}
