// Files of the client that only the user may read (the programs'
// configuration files with their secrets, the records of a run).
#pragma once

#include <string>

// Writes the file through a temporary file in the same folder (mode 0600,
// never following a link) and renames it into place.
bool WriteFilePrivate(const std::wstring& path, const std::string& content);
