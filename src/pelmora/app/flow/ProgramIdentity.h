// What the app box keeps of a program file: its identity (the MD5 digest of
// its content), its version texts, and its icon written as an ".ico" file.
// Free functions without state; the app box calls them on its worker.
#pragma once

#include "plat/gdi.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProgramVersionInfo {
    std::wstring fileDescription;
    std::wstring internalName;
    std::wstring legalTradeMarks;
    std::wstring originalFileName;
    std::wstring productName;
    std::wstring productVersion;
    std::wstring companyName;
    std::wstring comments;
    std::wstring fileVersion;
};

// 32 lower-case hexadecimal digits; empty for an empty path, a missing file,
// a folder or a file that cannot be read.
std::wstring FileMd5Hex(const std::wstring& path);
// What Linux knows of a program, in place of a version resource: the client
// itself answers with its own version from the build; a desktop entry with
// its name, generic name and comment; a file of an installed Debian package
// (also through the entry's program) with the package's name, version,
// maintainer and summary, as dpkg records them. False, with the fields
// left as they were, when nothing is known.
bool ReadVersionInfo(const std::wstring& path, ProgramVersionInfo& info);
// The client's version for itself, the owning package's version for a
// packaged program (or its entry); empty when there is none.
std::wstring GetFixedFileVersion(const std::wstring& path);

// The engines' outside programs beside the client (the folder ends in '/')
// and the installed Debian package each comes from, with its version; both
// empty when the program or its package is missing.
struct EngineVersion {
    std::wstring program;  // "obscure/ss-local"
    std::wstring package;
    std::wstring version;
    bool present = false;  // the program is there (whoever owns it)
};
std::vector<EngineVersion> EngineVersions(const std::wstring& programDir);
// One line of them, shown beside the client's own version:
// "shadowsocks-libev 3.3.5, simple-obfs 0.0.5, privoxy 3.0.34"; a missing
// one as "ss-local missing", one that no installed package owns as
// "ss-local from no installed package".
std::wstring EngineVersionsText(const std::wstring& programDir);

// A desktop entry (".desktop") names a program and its icon.
bool IsDesktopEntry(const std::wstring& path);
// The full path of the program a desktop entry starts; empty when the entry
// cannot be read or its program is not installed.
std::wstring DesktopEntryProgram(const std::wstring& entry);

// The installed Debian package that owns the file a path leads to (its
// links resolved), as dpkg-query answers (SetDpkgAdminDir names the
// database asked).
struct DebianPackage {
    std::wstring name, version, maintainer, summary, homepage;
};
bool FindOwningPackage(const std::wstring& path, DebianPackage& package);
// The desktop's icon of the file at 16, 32, 48 or 256 pixels, as a 32-bit
// bitmap owned by the caller; false for any other size.
bool GetShellIcon(const std::wstring& path, int32_t size, HBITMAP& icon);
// The bytes of a one-image ICO file for top-down premultiplied BGRA pixels:
// 32-bit colour rows bottom-up (straight alpha) and a 1-bit mask.
std::vector<uint8_t> EncodeIconFile(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
// Writes the icon as an ICO file (through a temporary name, so a failed
// write leaves no partial file); true when the whole file was written.
bool SaveIconFile(HBITMAP icon, const std::wstring& path);
bool ExtractProgramIcon(const std::wstring& programPath, const std::wstring& iconPath, int32_t size);
