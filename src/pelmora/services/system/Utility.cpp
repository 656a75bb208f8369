/*
 * Text conversion and printf-style formatting, delegated to the UI library's string helpers,
 * alongside string utilities and small POSIX file helpers. The per-user temporary folder and the
 * interface language are worked out from environment variables. None of these functions keep state
 * between calls; each works only on its arguments, the environment and the file system.
 */
#include "services/system/Utility.h"

#include "plat/text.h"
#include "velourui/StringHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The conversions and formatting are the library's (the system code page is UTF-8).
std::string WideToMultiByte(const std::wstring& text) {
    // An empty string returns at once, without calling the library.
    if (text.empty()) return {};
    return UI::CStringHelper::WideCharToMultiByte(text);
}

std::wstring MultiByteToWide(const std::string& text) {
    if (text.empty()) return {};
    return UI::CStringHelper::MultiByteToWideChar(text);
}

// A null pointer gives an empty string.
std::wstring Utf8ToWide(const char* utf8) { return utf8 ? UI::CStringHelper::UTF8ToUnicode(utf8) : std::wstring(); }

std::string WideToUtf8(const wchar_t* text) { return text ? UI::CStringHelper::UnicodeToUTF8(text) : std::string(); }

std::wstring FormatStringV(const wchar_t* format, va_list args) { return UI::CStringHelper::FormatV(format, args); }

std::wstring FormatString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatStringV(format, args);
    va_end(args);
    return out;
}

std::wstring IntToString(int value) { return std::to_wstring(value); }

std::wstring FormatDuration(int seconds) {
    // For example, 3725 seconds gives "01:02:05". The hour field grows past two digits when
    // needed.
    return FormatString(L"%.2d:%2.2d:%2.2d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

void FormatShortText(char (&buffer)[24], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer output at 23 characters and always ends the buffer with a NUL.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

namespace {

template <class S>
size_t Split(const S& text, const S& separators, std::vector<S>& pieces) {
    size_t start = 0;
    // For example, "a,,b" with "," appends {"a", "", "b"}, and an empty text appends one empty
    // piece. The count returned includes any pieces the vector already held.
    for (size_t p = text.find_first_of(separators); p != S::npos; p = text.find_first_of(separators, start)) {
        pieces.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces.size();
}

template <class S, class C>
void Trim(S& text, C space) {
    size_t first = text.find_first_not_of(space);
    // A string made only of the space character is cleared.
    if (first == S::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(space);
    text = text.substr(first, last - first + 1);
}

}  // namespace

size_t SplitString(const std::wstring& text, const std::wstring& separators, std::vector<std::wstring>& pieces) {
    return Split(text, separators, pieces);
}

size_t SplitStringA(const std::string& text, const std::string& separators, std::vector<std::string>& pieces) {
    return Split(text, separators, pieces);
}

void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    if (text.empty() || pattern.empty()) return;
    // The search resumes after the inserted replacement, so a replacement that contains the
    // pattern is not scanned again. For example, replacing "x" with "xx" in "axb" gives "axxb" and
    // stops.
    for (size_t p = text.find(pattern); p != std::wstring::npos; p = text.find(pattern, p + replacement.size()))
        text.replace(p, pattern.size(), replacement);
}

void TrimSpaces(std::wstring& text) { Trim(text, L' '); }
void TrimSpacesA(std::string& text) { Trim(text, ' '); }

void MakeLower(std::wstring& text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
}

bool ParseBool(const std::string& text) {
    std::string lower = text;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Any other text, such as "yes", is false.
    return lower == "1" || lower == "on" || lower == "true";
}

// Any kind of file counts as existing, folders included.
bool FileExists(const std::wstring& path) { return ::access(WideToMultiByte(path).c_str(), F_OK) == 0; }

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(WideToMultiByte(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t GetFileLength(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    // A missing file, a non-regular file or a failed stat all give 0, the same as an empty file.
    int64_t size = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

std::wstring ReadTextFile(const std::wstring& path) {
    // O_CREAT with mode 0644 makes a missing file, empty.
    int fd = ::open(WideToMultiByte(path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried. Any other error ends the loop and keeps what was read so
        // far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return MultiByteToWide(bytes);
}

namespace {

bool AppendBytes(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    // "ab+" creates a missing file. The result reports only whether the file could be opened.
    FILE* file = std::fopen(path.c_str(), "ab+");
    if (!file) return false;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

}  // namespace

bool AppendTextFile(const std::wstring& path, const std::wstring& text) {
    return AppendBytes(WideToMultiByte(path), WideToMultiByte(text));
}

bool AppendTextFileUtf8(const std::wstring& path, const std::wstring& text) {
    // The text is written as UTF-8 through plat, whereas AppendTextFile converts with
    // WideToMultiByte.
    return AppendBytes(WideToMultiByte(path), plat::WideToUtf8(text));
}

std::wstring GetFileBaseName(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.rfind(L'/');
    // A path without a '/' or a '.' gives an empty result.
    if (path.empty() || dot == std::wstring::npos || slash == std::wstring::npos) return {};
    // A '.' that sits only in a folder name is ignored, so "/a.d/b" gives "b". Similarly,
    // "/a/b.tar.gz" gives "b.tar".
    if (dot < slash) return path.substr(slash + 1);
    return path.substr(slash + 1, dot - slash - 1);
}

namespace {

// A folder of ours that only we can enter: created 0700 when missing; an
// existing one must be a real folder (not a link) owned by us.
bool EnsurePrivateFolder(const std::string& path) {
    // EEXIST is accepted, and the lstat below then decides whether the existing entry will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path fails the folder test.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // An existing folder of ours with looser permissions is narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // Only absolute paths are taken; a relative or empty value counts as unset.
    return value && *value == '/' ? value : "";
}

}  // namespace

std::wstring GetTempDirectory() {
    // Never a predictable name in the shared /tmp: the per-user runtime
    // folder, else the user's cache folder.
    std::string folder;
    std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
    // The runtime folder is used only if we can both write into it and enter it.
    if (!runtime.empty() && ::access(runtime.c_str(), W_OK | X_OK) == 0) {
        folder = runtime + "/Pelmora";
        if (!EnsurePrivateFolder(folder)) folder.clear();
    }
    if (folder.empty()) {
        std::string cache = EnvOrEmpty("XDG_CACHE_HOME");
        if (cache.empty()) {
            std::string home = EnvOrEmpty("HOME");
            if (home.empty()) return {};
            cache = home + "/.cache";
            ::mkdir(cache.c_str(), 0700);
        } else {
            ::mkdir(cache.c_str(), 0700);
        }
        std::string app = cache + "/Pelmora";
        if (!EnsurePrivateFolder(app)) return {};
        folder = app + "/tmp";
        if (!EnsurePrivateFolder(folder)) return {};
    }
    return MultiByteToWide(folder + "/");
}

std::wstring GetDefaultLanguage() {
    // The variables are checked in this order, and the first non-empty one decides. Any value
    // starting with "zh", such as "zh_TW.UTF-8", gives "zh-Hans".
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? L"zh-Hans" : L"en";
    }
    return L"en";
}
