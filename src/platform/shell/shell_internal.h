// Shared by the shell sources (and their tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::shell {

// Whether the desktop (GTK on X11) is in use: VELOUR_BACKEND=gtk, or no
// choice and a display is reachable. Initialises GTK on first use; false
// when that fails.
bool UseDesktop();

// The globs of a filter pattern for GTK: "*.Jpg;*.png" gives
// "*.[jJ][pP][gG]" and "*.[pP][nN][gG]"; "*.*" gives "*".
std::vector<std::string> FilterGlobs(std::wstring_view pattern);
// The items of a pattern with a "/": content types ("application/x-desktop"),
// matched with their subtypes.
std::vector<std::string> FilterContentTypes(std::wstring_view pattern);

}  // namespace plat::shell
