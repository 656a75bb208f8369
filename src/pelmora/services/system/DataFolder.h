// Where the client keeps what it writes: its settings database, the saved
// state that undoes an interrupted run, the app box's icons.
#pragma once

#include <string>

// An installed client (its folder under /usr or /opt, a package's) keeps
// them under the user's data folder, $XDG_DATA_HOME/Pelmora/ or
// ~/.local/share/Pelmora/, whoever runs it, root too: nothing is ever
// written among the installed files. A build tree or a portable copy in a
// folder the user can write keeps them beside the program, as does any
// other folder only when it is writable. The folder given and the one
// returned end in '/'.
std::wstring ClientDataFolder(const std::wstring& programDir);
