// The folders the client writes to, set once at start from the program's
// folder: the settings database, the icons of the user's programs and the
// user's own velours all go under the client's data folder (for an
// installed client the user's, never among the installed files).
#pragma once

#include <string>

// Makes the data folder and its config/ folder, points the settings, the
// user image folder and the user velour folder at it, and loads the
// client's velour (the library's module name is the client's from here on).
// Returns the data folder (ends in '/').
std::wstring UseClientFolders(const std::wstring& programDir);
