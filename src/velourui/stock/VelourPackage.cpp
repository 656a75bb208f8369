/*
 * Writes and reads a package file made of a fixed big-endian header followed by a thumbnail
 * picture and a theme picture. VelourPackage_Write fills the header from the two files' sizes and
 * appends each file with VelourPackage_AppendFile, which checks that the file still has the
 * announced length. VelourPackage_Read parses the header and checks the magic, the total size
 * against the real file size, the id's characters, the entry bounds and each entry's PNG
 * signature. It then extracts both entries through temporary files into folder/id/thumb.png and
 * theme.png without replacing existing files. If either extraction fails, it removes what this
 * call created.
 */
#include "velourui/VelourPackage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plat/debug.h"
#include "plat/text.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Copy buffer size, shared by appending and extracting.
constexpr size_t kChunk = 1024;

// Header offsets.
constexpr size_t kOffMagic = 0;
// Every numeric field is 4 bytes. The id fills the 32 bytes from kOffId up to kOffStartX, and the
// display name starts at kOffName.
constexpr size_t kOffHeaderSize = 4;
constexpr size_t kOffTotalSize = 8;
constexpr size_t kOffVersion = 12;
constexpr size_t kOffId = 16;
constexpr size_t kOffStartX = 48;
constexpr size_t kOffStartY = 52;
constexpr size_t kOffColor = 56;
constexpr size_t kOffThumbOffset = 60;
constexpr size_t kOffThumbLength = 64;
constexpr size_t kOffThemeOffset = 68;
constexpr size_t kOffThemeLength = 72;
constexpr size_t kOffName = 76;

// Big-endian: 0x01020304 is stored as the bytes 01 02 03 04. GetU32 reads it back.
void PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t GetU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Wide paths are converted to UTF-8 before they reach fopen and the POSIX calls.
std::string Native(const std::wstring& path) { return plat::WideToUtf8(path); }

std::FILE* OpenFile(const std::wstring& path, const char* mode) { return std::fopen(Native(path).c_str(), mode); }

// The stream's size in bytes; -1 when it cannot be measured.
int64_t StreamSize(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ::ftello(file);
    if (size < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

// ASCII letters and digits only, so an id cannot hold a separator or a dot.
bool IsIdByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Moves the finished temporary file to the destination unless something is
// there already. 1 moved, 0 destination present (kept), -1 failure.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails just the same on an
    // existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

// ExtractEntry, telling whether the destination was made by this call.
BOOL Extract(std::FILE* in, uint64_t offset, uint64_t length, const std::wstring& destination, bool* created) {
    if (created != nullptr) *created = false;
    // The offset must fit a signed off_t for fseeko.
    if (in == nullptr || length > VELOUR_PACKAGE_MAX_ENTRY || offset > static_cast<uint64_t>(INT64_MAX)) return FALSE;
    if (::fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) return FALSE;
    const std::wstring folder = CVelourUIHelper::GetFileDirectory(destination);
    if (!folder.empty()) CVelourUIHelper::CreateDirectory(folder);
    const std::wstring guid = CVelourUIHelper::CreateGuidString();
    if (guid.empty()) {
        VELOUR_ASSERT(!"no GUID for the temporary file");
        return FALSE;
    }
    const std::wstring temp = folder.empty() ? guid : folder + L"/" + guid;
    // "x": never reuses a name that exists.
    std::FILE* out = OpenFile(temp, "wbx");
    if (out == nullptr) {
        VELOUR_ASSERT(!"temporary file of a velour picture cannot be made");
        return FALSE;
    }
    unsigned char buffer[kChunk];
    uint64_t copied = 0;
    bool ok = true;
    while (copied < length) {
        // Example: a length of 2500 is copied as 1024, 1024 and 452 bytes. A short read means the
        // entry runs past the end of the file.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, length - copied));
        const size_t got = std::fread(buffer, 1, want, in);
        if (got != want || std::fwrite(buffer, 1, got, out) != got) {
            ok = false;
            break;
        }
        copied += got;
    }
    // An error while closing counts as a failed copy, because buffered bytes may not have reached
    // the disk.
    if (std::fclose(out) != 0) ok = false;
    const std::string tempName = Native(temp);
    if (!ok) {
        ::unlink(tempName.c_str());
        return FALSE;
    }
    const int moved = MoveNoReplace(tempName, Native(destination));
    // Whenever no move happened, the temporary file is deleted so no GUID-named file is left
    // behind.
    if (moved != 1) ::unlink(tempName.c_str());
    if (moved < 0) return FALSE;
    if (created != nullptr) *created = moved == 1;
    return TRUE;
}

// Whether the entry at offset begins with the PNG file signature.
bool StartsAsPng(std::FILE* in, uint64_t offset, uint64_t length) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length < sizeof kSignature || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (::fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    unsigned char head[sizeof kSignature];
    return std::fread(head, 1, sizeof head, in) == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

}  // namespace

// Copies the whole file to out and succeeds only when it ends at exactly length bytes. Example
// with length 2048: reads of 1024, 1024 and 0 give a total of 2048 and TRUE. A 2049-byte file
// reads 1 more byte, exceeds length and fails.
BOOL VelourPackage_AppendFile(std::FILE* out, const std::wstring& path, uint64_t length) {
    if (out == nullptr) return FALSE;
    std::FILE* in = OpenFile(path, "rb");
    if (in == nullptr) return FALSE;
    unsigned char buffer[kChunk];
    uint64_t total = 0;
    BOOL result = FALSE;
    for (;;) {
        const size_t got = std::fread(buffer, 1, kChunk, in);
        if (std::ferror(in)) break;
        if (got > 0 && std::fwrite(buffer, 1, got, out) != got) break;
        total += got;
        // A file that grew beyond what the header announces must not be
        // copied on without end.
        if (total > length) break;
        if (got < kChunk) {
            result = total == length ? TRUE : FALSE;
            VELOUR_ASSERT(result);
            break;
        }
    }
    std::fclose(in);
    return result;
}

// Thumb and theme lengths are measured before writing, and the file at path is truncated. The
// thumbnail starts right after the header and the theme right after the thumbnail, so the total is
// header plus both lengths.
BOOL VelourPackage_Write(const std::wstring& path, const std::wstring& displayName, const std::wstring& thumbPath,
                         const std::wstring& themePath, const std::wstring& id, int32_t startX, int32_t startY,
                         uint32_t color) {
    const std::string id8 = plat::WideToUtf8(id);
    // The id is checked only for its UTF-8 length, while VelourPackage_Read accepts only letters
    // and digits.
    if (id8.size() != VELOUR_PACKAGE_ID_SIZE) {
        VELOUR_ASSERT(!"velour id of other than 32 bytes");
        return FALSE;
    }
    const uint64_t thumbLength = CVelourUIHelper::GetFileSize(thumbPath);
    const uint64_t themeLength = CVelourUIHelper::GetFileSize(themePath);
    if (thumbLength == 0 || themeLength == 0) {
        VELOUR_ASSERT(!"velour picture missing or empty");
        return FALSE;
    }
    // The sizes must fit the header's 32-bit fields and a reader's limits.
    if (thumbLength > VELOUR_PACKAGE_MAX_ENTRY || themeLength > VELOUR_PACKAGE_MAX_ENTRY) return FALSE;

    std::FILE* out = OpenFile(path, "wb");
    if (out == nullptr) return FALSE;

    // Zero-filling leaves every unused byte at 0. This ends the display name with a zero byte,
    // which VelourPackage_Read requires in the last name byte.
    unsigned char header[VELOUR_EXPORT_HEADER_SIZE] = {};
    PutU32(header + kOffMagic, VELOUR_EXPORT_MAGIC);
    PutU32(header + kOffHeaderSize, VELOUR_EXPORT_HEADER_SIZE);
    PutU32(header + kOffTotalSize, static_cast<uint32_t>(VELOUR_EXPORT_HEADER_SIZE + thumbLength + themeLength));
    PutU32(header + kOffVersion, VELOUR_PACKAGE_VERSION);
    std::memcpy(header + kOffId, id8.data(), VELOUR_PACKAGE_ID_SIZE);
    PutU32(header + kOffStartX, static_cast<uint32_t>(startX));
    PutU32(header + kOffStartY, static_cast<uint32_t>(startY));
    PutU32(header + kOffColor, color);
    PutU32(header + kOffThumbOffset, VELOUR_EXPORT_HEADER_SIZE);
    PutU32(header + kOffThumbLength, static_cast<uint32_t>(thumbLength));
    PutU32(header + kOffThemeOffset, static_cast<uint32_t>(VELOUR_EXPORT_HEADER_SIZE + thumbLength));
    PutU32(header + kOffThemeLength, static_cast<uint32_t>(themeLength));
    if (!displayName.empty()) {
        const std::string name8 = plat::WideToUtf8(displayName);
        if (name8.size() < VELOUR_PACKAGE_NAME_SIZE)
            std::memcpy(header + kOffName, name8.data(), name8.size());
        else
            VELOUR_ASSERT(!"display name longer than 99 bytes left out");
    }

    // The && stops at the first failed step, and the partly written file is left at path.
    BOOL ok = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
              VelourPackage_AppendFile(out, thumbPath, thumbLength) &&
              VelourPackage_AppendFile(out, themePath, themeLength);
    VELOUR_ASSERT(ok);
    if (std::fclose(out) != 0) ok = FALSE;
    return ok;
}

// Like Extract, but the caller does not learn whether the destination was created.
BOOL VelourPackage_ExtractEntry(std::FILE* in, uint64_t offset, uint64_t length, const std::wstring& destination) {
    return Extract(in, offset, length, destination, nullptr);
}

// The output arguments are assigned only when both pictures have been extracted. displayName is
// assigned only when the header holds a usable name.
BOOL VelourPackage_Read(const std::wstring& path, const std::wstring& folder, std::wstring& displayName,
                        std::wstring& id, int32_t& startX, int32_t& startY, uint32_t& color) {
    std::FILE* in = OpenFile(path, "rb");
    if (in == nullptr) return FALSE;
    const int64_t fileSize = StreamSize(in);
    unsigned char header[VELOUR_EXPORT_HEADER_SIZE];
    // A file shorter than the header fails here.
    if (fileSize < 0 || std::fread(header, 1, sizeof header, in) != sizeof header) {
        std::fclose(in);
        return FALSE;
    }
    VelourPackageHeader h;
    h.magic = GetU32(header + kOffMagic);
    h.headerSize = GetU32(header + kOffHeaderSize);
    h.totalSize = GetU32(header + kOffTotalSize);
    h.version = GetU32(header + kOffVersion);
    std::memcpy(h.id, header + kOffId, sizeof h.id);
    h.startX = static_cast<int32_t>(GetU32(header + kOffStartX));
    h.startY = static_cast<int32_t>(GetU32(header + kOffStartY));
    h.color = GetU32(header + kOffColor);
    h.thumbOffset = GetU32(header + kOffThumbOffset);
    h.thumbLength = GetU32(header + kOffThumbLength);
    h.themeOffset = GetU32(header + kOffThemeOffset);
    h.themeLength = GetU32(header + kOffThemeLength);
    std::memcpy(h.displayName, header + kOffName, sizeof h.displayName);

    // The id names a folder: exactly 32 ASCII letters or digits, so it can
    // never climb out of the velour folder.
    bool idOk = true;
    for (unsigned char c : h.id) idOk = idOk && IsIdByte(c);
    // 64-bit sums: no length can wrap an offset around, and both pictures
    // must lie inside the file.
    const uint64_t size = static_cast<uint64_t>(fileSize);
    // Example: offset 0xFFFFFFF0 plus length 0x20 is 0x100000010 in 64 bits, which is past any
    // size that the 32-bit total field can match.
    const uint64_t thumbEnd = uint64_t(h.thumbOffset) + h.thumbLength;
    const uint64_t themeEnd = uint64_t(h.themeOffset) + h.themeLength;
    // totalSize must equal the real file size, and each entry must be non-empty, within the entry
    // limit and inside the file.
    const bool valid = h.magic == VELOUR_EXPORT_MAGIC && h.totalSize == size && idOk &&
                       h.thumbOffset >= VELOUR_EXPORT_HEADER_SIZE && h.thumbLength != 0 &&
                       uint64_t(h.themeOffset) >= uint64_t(VELOUR_EXPORT_HEADER_SIZE) + h.thumbLength &&
                       h.themeLength != 0 && h.thumbLength <= VELOUR_PACKAGE_MAX_ENTRY &&
                       h.themeLength <= VELOUR_PACKAGE_MAX_ENTRY && thumbEnd <= size && themeEnd <= size;
    // Both entries are pictures that the velour manager decodes and shows:
    // anything that does not start as a PNG file is refused before a byte
    // of it lands in the velour folder.
    if (!valid || !StartsAsPng(in, h.thumbOffset, h.thumbLength) || !StartsAsPng(in, h.themeOffset, h.themeLength)) {
        std::fclose(in);
        return FALSE;
    }

    const std::wstring readId = plat::Utf8ToWide(std::string_view(h.id, sizeof h.id));
    std::wstring base = folder;
    // A separator is added only when the folder does not already end in one.
    if (!base.empty() && base.back() != L'/' && base.back() != L'\\') base += L'/';
    base += readId;
    const std::wstring thumb = base + L"/thumb.png";
    const std::wstring theme = base + L"/theme.png";
    // Recorded before extracting, so the rollback removes only a folder that this call made. rmdir
    // removes a folder only when it is empty.
    const bool folderExisted = CVelourUIHelper::IsFileExist(base) != FALSE;
    bool thumbCreated = false;
    bool themeCreated = false;
    // When a picture of the same id already exists, it is kept and still counts as success, so
    // importing the same id again leaves the earlier pictures.
    const bool ok = Extract(in, h.thumbOffset, h.thumbLength, thumb, &thumbCreated) &&
                    Extract(in, h.themeOffset, h.themeLength, theme, &themeCreated);
    std::fclose(in);
    if (!ok) {
        // Take back what this call made: a half velour would keep its
        // stray picture through the next import of the same id.
        if (thumbCreated) ::unlink(plat::WideToUtf8(thumb).c_str());
        if (themeCreated) ::unlink(plat::WideToUtf8(theme).c_str());
        if (!folderExisted) ::rmdir(plat::WideToUtf8(base).c_str());
        return FALSE;
    }

    // The name is used only if it is non-empty and its last byte is 0, that is, if it ends within
    // its field.
    if (h.displayName[0] != 0 && h.displayName[VELOUR_PACKAGE_NAME_SIZE - 1] == 0)
        displayName = plat::Utf8ToWide(h.displayName, true);
    id = readId;
    startX = h.startX;
    startY = h.startY;
    color = h.color;
    return TRUE;
}

}  // namespace UI
