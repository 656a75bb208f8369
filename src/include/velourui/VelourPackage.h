// The velour export file (".vlsk"): a fixed 1100-byte big-endian header with
// the velour's id, start point and colour, then the thumbnail and the theme
// picture byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "plat/types.h"

namespace UI {

constexpr uint32_t VELOUR_EXPORT_MAGIC = 0xEB3A819C;
constexpr uint32_t VELOUR_EXPORT_HEADER_SIZE = 1100;
constexpr uint32_t VELOUR_PACKAGE_VERSION = 1;
constexpr uint32_t VELOUR_PACKAGE_ID_SIZE = 32;
// The display name field holds at most 99 bytes and a terminating zero.
constexpr uint32_t VELOUR_PACKAGE_NAME_SIZE = 100;
// The largest picture a package may carry, either way.
constexpr uint64_t VELOUR_PACKAGE_MAX_ENTRY = 64ull << 20;

// The header fields in file order (integers already in host order).
struct VelourPackageHeader {
    uint32_t magic = 0;
    uint32_t headerSize = 0;
    uint32_t totalSize = 0;
    uint32_t version = 0;
    char id[VELOUR_PACKAGE_ID_SIZE] = {};
    int32_t startX = 0;
    int32_t startY = 0;
    uint32_t color = 0;  // ARGB, alpha in the high byte
    uint32_t thumbOffset = 0;
    uint32_t thumbLength = 0;
    uint32_t themeOffset = 0;
    uint32_t themeLength = 0;
    char displayName[VELOUR_PACKAGE_NAME_SIZE] = {};
};

// Writes the file: the id must be 32 bytes of UTF-8 and both pictures must
// exist and not be empty. TRUE when the whole file was written.
BOOL VelourPackage_Write(const std::wstring& path, const std::wstring& displayName, const std::wstring& thumbPath,
                         const std::wstring& themePath, const std::wstring& id, int32_t startX, int32_t startY,
                         uint32_t color);
// Copies the file to the stream; TRUE when exactly length bytes were copied.
BOOL VelourPackage_AppendFile(std::FILE* out, const std::wstring& path, uint64_t length);
// Checks the file and puts its pictures into folder + id ("thumb.png",
// "theme.png"); pictures already there are kept. The out values are set
// only on success.
BOOL VelourPackage_Read(const std::wstring& path, const std::wstring& folder, std::wstring& displayName,
                        std::wstring& id, int32_t& startX, int32_t& startY, uint32_t& color);
// Copies length bytes from offset to the destination through a temporary
// file beside it. TRUE when the destination now holds them, or held a file
// already (which is kept).
BOOL VelourPackage_ExtractEntry(std::FILE* in, uint64_t offset, uint64_t length, const std::wstring& destination);

}  // namespace UI
