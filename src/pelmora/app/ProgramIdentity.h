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
// Program files here (ELF, scripts) carry no version resource: false, and
// the record's fields stay as they were.
bool ReadVersionInfo(const std::wstring& path, ProgramVersionInfo& info);
// Empty: there is no fixed file information.
std::wstring GetFixedFileVersion(const std::wstring& path);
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
