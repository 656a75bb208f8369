// Whole-file replacement: a reader of the path sees the old content or the
// whole new content, never a part, and a failed write leaves the old file as
// it was.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Writes the bytes to a new file in the target's folder, flushes it to disk
// and renames it over the target (keeping the permissions of a file it
// replaces). The folder must exist. 0 on success, else the errno of the step
// that failed; nothing is left behind on failure.
int ReplaceFileContents(const std::string& path, const void* data, size_t size);

// The system's words for an errno value ("Permission denied").
std::wstring ErrorText(int error);

}  // namespace plat
