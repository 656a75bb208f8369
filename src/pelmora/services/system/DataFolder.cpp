/*
 * Picks where the client writes its data. The program folder, resolved through links, is used when
 * it lies outside the system's installed trees and is writable. Otherwise a per-user folder is
 * built from XDG_DATA_HOME, HOME, the password database or /tmp.
 */
#include "services/system/DataFolder.h"

#include "plat/text.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

bool UnderSystemFolder(const std::string& folder) {
    for (const char* top : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/etc/"})
        if (folder.rfind(top, 0) == 0) return true;
    return false;
}

std::string UserDataFolder() {
    // XDG: a relative $XDG_DATA_HOME is invalid and ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return std::string(data) + "/Pelmora/";
    std::string home;
    if (const char* value = std::getenv("HOME"); value && value[0] == '/') home = value;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/') home = user->pw_dir;
    else home = "/tmp";
    // Drops one trailing slash, so "/home/u/" gives "/home/u/.local/share/Pelmora/"; a home of "/"
    // stays as it is.
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + "/.local/share/Pelmora/";
}

}  // namespace

std::wstring ClientDataFolder(const std::wstring& programDir) {
    std::string folder = plat::WideToUtf8(programDir);
    std::error_code ec;
    // Through links: a link in a home folder to the installed program is
    // still the installed program.
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    if (!ec) folder = real.string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // The slash added above lets "/opt" match "/opt/"; access checks write permission for the real
    // user id.
    if (!folder.empty() && !UnderSystemFolder(folder) && ::access(folder.c_str(), W_OK) == 0)
        return plat::Utf8ToWide(folder);
    return plat::Utf8ToWide(UserDataFolder());
}
