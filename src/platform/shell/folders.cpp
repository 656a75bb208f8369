// Special folders (XDG) and the private temporary folder.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "plat/shell.h"
#include "plat/text.h"

namespace plat {

namespace {

std::wstring FromGlib(const char* path) {
    if (!path || !*path) return {};
    std::wstring p = Utf8ToWide(path);
    while (p.size() > 1 && p.back() == L'/') p.pop_back();
    return p;
}

std::wstring UserDir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    // glib falls back to the home folder for the desktop only; that is what
    // the desktop itself shows too.
    return FromGlib(dir);
}

std::mutex g_tempMutex;
std::string g_tempFolder;  // UTF-8, with a trailing "/"
pid_t g_tempFolderMaker = 0;  // the process that made it

// At the process's end the private folder goes, when whatever was made in
// it has gone already. A thread still inside the folder's lock keeps it, and
// a forked child leaves it to the process that made it, which still uses it.
void RemoveTempFolderIfEmpty() {
    std::unique_lock<std::mutex> lock(g_tempMutex, std::try_to_lock);
    if (!lock.owns_lock() || g_tempFolder.empty() || g_tempFolderMaker != getpid()) return;
    if (rmdir(g_tempFolder.c_str()) == 0) g_tempFolder.clear();
}

// The private folder, made on first use.
std::string TempFolderLocked() {
    if (!g_tempFolder.empty()) return g_tempFolder;
    const char* env = std::getenv("TMPDIR");
    std::string base = env && env[0] == '/' ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/velour-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};  // mkdtemp makes it 0700
    g_tempFolder = pattern + "/";
    g_tempFolderMaker = getpid();
    static const bool removed = std::atexit(&RemoveTempFolderIfEmpty) == 0;
    (void)removed;
    return g_tempFolder;
}

}  // namespace

std::wstring GetSpecialFolder(SpecialFolder folder) {
    switch (folder) {
    case SpecialFolder::Home: return FromGlib(g_get_home_dir());
    case SpecialFolder::Desktop: return UserDir(G_USER_DIRECTORY_DESKTOP);
    case SpecialFolder::Documents: return UserDir(G_USER_DIRECTORY_DOCUMENTS);
    case SpecialFolder::Downloads: return UserDir(G_USER_DIRECTORY_DOWNLOAD);
    case SpecialFolder::Pictures: return UserDir(G_USER_DIRECTORY_PICTURES);
    case SpecialFolder::Music: return UserDir(G_USER_DIRECTORY_MUSIC);
    case SpecialFolder::Videos: return UserDir(G_USER_DIRECTORY_VIDEOS);
    case SpecialFolder::Config: return FromGlib(g_get_user_config_dir());
    case SpecialFolder::Data: return FromGlib(g_get_user_data_dir());
    case SpecialFolder::Cache: return FromGlib(g_get_user_cache_dir());
    }
    return {};
}

std::wstring GetUserTempFolder() {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    return Utf8ToWide(TempFolderLocked());
}

std::wstring CreateTempFile(std::wstring_view suffix) {
    if (suffix.find(L'/') != std::wstring_view::npos || suffix.find(L'\0') != std::wstring_view::npos) return {};
    std::lock_guard<std::mutex> lock(g_tempMutex);
    const std::string folder = TempFolderLocked();
    if (folder.empty()) return {};
    const std::string tail = WideToUtf8(suffix);
    std::string path = folder + "XXXXXX" + tail;
    // mkstemps makes the file with O_EXCL and mode 0600.
    const int fd = mkstemps(path.data(), static_cast<int>(tail.size()));
    if (fd < 0) return {};
    close(fd);
    return Utf8ToWide(path);
}

std::wstring CreateTempFolder() {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    const std::string folder = TempFolderLocked();
    if (folder.empty()) return {};
    std::string path = folder + "XXXXXX";
    if (!mkdtemp(path.data())) return {};
    return Utf8ToWide(path);
}

}  // namespace plat
