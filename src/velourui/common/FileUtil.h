// Small file helpers shared by the XML files and the resource folders.
#pragma once

#include <cstdint>
#include <string>

namespace UI::detail {

// Reads a whole regular file of at most maxSize bytes. Missing files,
// folders, pipes and devices (which could block) and larger files give false.
bool ReadWholeFile(const std::string& path, uint64_t maxSize, std::string& bytes);

// 32 lower-case hexadecimal digits of a new random GUID, in memory order.
std::string NewGuidString();

// Folder of the running executable with a trailing "/".
std::wstring ProgramDirectory();
// File name of the running executable without folder and extension.
std::wstring ProgramTitle();

}  // namespace UI::detail
