/*
 * Shared string, file and folder helpers: conversions between wide strings and UTF-8, a
 * printf-style wide formatter, splitting, trimming and replacing text, small file reads and
 * appends, and lookups of a private temp folder and the default language. FormatStringV parses
 * each conversion itself and accepts the I, I32, I64, w and q length forms as well as the standard
 * ones. It rebuilds each conversion as a narrow snprintf spec, or pads the piece itself, and
 * converts the output back to wide. The wide-path file helpers go through WideToMultiByte.
 */
#include "services/Utility.h"

#include "plat/text.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string WideToMultiByte(const std::wstring& text) {
    if (text.empty()) return {};
    return plat::WideToUtf8(text, true);
}

std::wstring MultiByteToWide(const std::string& text) {
    if (text.empty()) return {};
    std::wstring wide = plat::Utf8ToWide(text, true);
    // A leading byte order mark is dropped, so text from a file saved with one starts at its first
    // real character.
    if (!wide.empty() && wide[0] == L'\uFEFF') wide.erase(0, 1);
    return wide;
}

std::wstring Utf8ToWide(const char* utf8) { return utf8 ? plat::Utf8ToWide(utf8, true) : std::wstring(); }

std::string WideToUtf8(const wchar_t* text) { return text ? plat::WideToUtf8(text, true) : std::string(); }

namespace {

// Pads a piece to the width of its conversion.
void AppendPadded(std::wstring& out, const std::wstring& piece, int width, bool left) {
    // Width 5 and piece "ab" give three spaces, placed before the piece unless left; a width of
    // -1, or one below the length, pads nothing.
    int pad = width > static_cast<int>(piece.size()) ? width - static_cast<int>(piece.size()) : 0;
    if (!left) out.append(static_cast<size_t>(pad), L' ');
    out += piece;
    if (left) out.append(static_cast<size_t>(pad), L' ');
}

}  // namespace

std::wstring FormatStringV(const wchar_t* format, va_list args) {
    std::wstring out;
    if (!format) return out;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        // start keeps the position of the '%' so an incomplete or unknown conversion can be copied
        // out as written.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::wcschr(L"-+ #0", *p)) flags += static_cast<char>(*p++);
        bool left = flags.find('-') != std::string::npos;
        int width = -1;
        if (*p == L'*') {
            width = va_arg(args, int);
            // A negative '*' width means left-justified with its absolute value, as printf treats
            // it.
            if (width < 0) {
                left = true;
                flags += '-';
                width = -width;
            }
            ++p;
        } else if (std::iswdigit(*p)) {
            width = 0;
            while (std::iswdigit(*p)) width = width * 10 + (*p++ - L'0');
        }
        int precision = -1;
        if (*p == L'.') {
            ++p;
            precision = 0;
            if (*p == L'*') {
                // A negative '*' precision fails the precision >= 0 tests below, so it is treated
                // as if none was given.
                precision = va_arg(args, int);
                ++p;
            } else {
                while (std::iswdigit(*p)) precision = precision * 10 + (*p++ - L'0');
            }
        }
        // Length: the 32-bit model: l is 32-bit, ll / I64 64-bit, I pointer-sized.
        enum { kDefault, kShort, kChar, kLong64, kSize } length = kDefault;
        bool wideHint = false, narrowHint = false;
        // h and hh also set narrowHint, while l and w set wideHint; for %c and %s these pick
        // narrow or wide arguments, while for numbers only the length matters.
        if (*p == L'h') {
            ++p;
            length = kShort;
            narrowHint = true;
            if (*p == L'h') {
                ++p;
                length = kChar;
            }
        } else if (*p == L'l') {
            ++p;
            wideHint = true;
            if (*p == L'l') {
                ++p;
                length = kLong64;
            }
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            p += 3;
            length = kLong64;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (*p == L'I' || *p == L'z' || *p == L't') {
            ++p;
            length = kSize;
        } else if (*p == L'j' || *p == L'q' || *p == L'L') {
            ++p;
            length = kLong64;
        } else if (*p == L'w') {
            ++p;
            wideHint = true;
        }
        wchar_t conv = *p;
        // For "50%" the conversion character is the terminator, so "%" is appended and formatting
        // stops.
        if (!conv) {
            out.append(start);  // a lone trailing '%' stays as written
            break;
        }
        ++p;
        // The rebuilt spec keeps flags, width and precision and drops the length: "%-8.3ld" starts
        // as "%-8.3", and the integer case completes it as "%-8.3lld".
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        char buffer[512];
        switch (conv) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X': {
            // All integers print through an ll conversion. Short, char and default values arrive
            // as promoted 32-bit values, then are masked and sign-extended for signed output: %hd
            // given 0xFFFF prints -1, while %hu prints 65535.
            bool isSigned = conv == L'd' || conv == L'i';
            long long value = 0;
            unsigned long long uvalue = 0;
            if (length == kLong64) {
                value = va_arg(args, long long);
                uvalue = static_cast<unsigned long long>(value);
            } else if (length == kSize) {
                uvalue = va_arg(args, size_t);
                // Size-length values are reinterpreted as ptrdiff_t, so %Id shows a negative
                // difference with its sign.
                value = static_cast<long long>(static_cast<std::ptrdiff_t>(uvalue));
            } else {
                unsigned int raw = va_arg(args, unsigned int);
                if (length == kShort) raw &= 0xFFFFu;
                if (length == kChar) raw &= 0xFFu;
                uvalue = raw;
                if (length == kShort) value = static_cast<int16_t>(raw);
                else if (length == kChar) value = static_cast<int8_t>(raw);
                else value = static_cast<int32_t>(raw);
            }
            spec += "ll";
            spec += static_cast<char>(conv);
            if (isSigned) std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
            else std::snprintf(buffer, sizeof buffer, spec.c_str(), uvalue);
            out += plat::Utf8ToWide(buffer);
            break;
        }
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A': {
            double value = va_arg(args, double);
            spec += static_cast<char>(conv);
            int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
            // snprintf returns the full length needed. When that does not fit in 512 bytes, a heap
            // string of n + 1 is filled and then trimmed of its terminator.
            if (n >= static_cast<int>(sizeof buffer)) {
                std::string big(static_cast<size_t>(n) + 1, '\0');
                std::snprintf(big.data(), big.size(), spec.c_str(), value);
                big.resize(static_cast<size_t>(n));
                out += plat::Utf8ToWide(big);
            } else {
                out += plat::Utf8ToWide(buffer);
            }
            break;
        }
        case L'p': {
            void* value = va_arg(args, void*);
            // Pointers print as uppercase hex zero-padded to twice the pointer size, which is 16
            // digits for 8-byte pointers. Flags and precision are ignored; only width and '-'
            // apply, through AppendPadded.
            std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
            AppendPadded(out, plat::Utf8ToWide(buffer), width, left);
            break;
        }
        case L'c':
        case L'C': {
            int value = va_arg(args, int);
            // Lowercase c and s take a wide argument unless h was given; uppercase C and S take a
            // narrow one unless l or w was given.
            bool narrow = conv == L'C' ? !wideHint : narrowHint;
            std::wstring piece;
            if (narrow) piece = plat::Utf8ToWide(std::string(1, static_cast<char>(value)));
            else piece.assign(1, static_cast<wchar_t>(value));
            AppendPadded(out, piece, width, left);
            break;
        }
        case L's':
        case L'S': {
            bool narrow = conv == L'S' ? !wideHint : narrowHint;
            std::wstring piece;
            if (narrow) {
                const char* value = va_arg(args, const char*);
                piece = value ? plat::Utf8ToWide(value, true) : L"(null)";
            } else {
                const wchar_t* value = va_arg(args, const wchar_t*);
                piece = value ? std::wstring(value) : L"(null)";
            }
            // Null strings print as (null); precision then cuts the piece in wide characters.
            if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(precision);
            AppendPadded(out, piece, width, left);
            break;
        }
        case L'n':
            (void)va_arg(args, void*);  // never written through
            break;
        default:
            // No argument is consumed, so "%k" is appended unchanged.
            out.append(start, p);  // unknown conversion: kept as written
            break;
        }
    }
    return out;
}

std::wstring FormatString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatStringV(format, args);
    va_end(args);
    return out;
}

std::wstring IntToString(int value) { return std::to_wstring(value); }

std::wstring FormatDuration(int seconds) {
    // Precision 2 zero-pads each part, so 3725 gives "01:02:05"; hours beyond 99 simply take more
    // digits.
    return FormatString(L"%.2d:%2.2d:%2.2d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

void FormatShortText(char (&buffer)[24], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Output longer than 23 characters is cut, and the buffer stays null-terminated.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

namespace {

template <class S>
size_t Split(const S& text, const S& separators, std::vector<S>& pieces) {
    size_t start = 0;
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
    // Searching resumes after the inserted replacement, so a replacement containing the pattern
    // does not loop: replacing "a" with "aa" in "aa" gives "aaaa".
    for (size_t p = text.find(pattern); p != std::wstring::npos; p = text.find(pattern, p + replacement.size()))
        text.replace(p, pattern.size(), replacement);
}

void TrimSpaces(std::wstring& text) { Trim(text, L' '); }
void TrimSpacesA(std::string& text) { Trim(text, ' '); }

void MakeLower(std::wstring& text) {
    // Only ASCII A to Z are lowered.
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
}

bool ParseBool(const std::string& text) {
    std::string lower = text;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Matching is case-insensitive; anything but 1, on or true, such as yes, is false.
    return lower == "1" || lower == "on" || lower == "true";
}

bool FileExists(const std::wstring& path) { return ::access(WideToMultiByte(path).c_str(), F_OK) == 0; }

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(WideToMultiByte(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t GetFileLength(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // An open failure and a non-regular file both give 0, the same as an empty file.
    if (fd < 0) return 0;
    struct stat st {};
    int64_t size = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

std::wstring ReadTextFile(const std::wstring& path) {
    // O_CREAT makes a missing file as an empty one with mode 0644, so a missing file reads as
    // empty text and exists afterwards.
    int fd = ::open(WideToMultiByte(path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Interrupted reads are retried; end of file or any other error stops reading.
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
    // Append mode creates a missing file; the result depends only on whether the file opened.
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
    return AppendBytes(WideToMultiByte(path), plat::WideToUtf8(text));
}

std::wstring GetFileBaseName(const std::wstring& path) {
    // Both a dot and a slash are needed: "/a/b.txt" gives "b", "/a.b/c" gives "c" since its dot
    // precedes the slash, and "b.txt" gives an empty string.
    size_t dot = path.rfind(L'.');
    size_t slash = path.rfind(L'/');
    if (path.empty() || dot == std::wstring::npos || slash == std::wstring::npos) return {};
    if (dot < slash) return path.substr(slash + 1);
    return path.substr(slash + 1, dot - slash - 1);
}

namespace {

// A folder of ours that only we can enter: created 0700 when missing; an
// existing one must be a real folder (not a link) owned by us.
bool EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat reports a symbolic link as not a directory, so a link in place of the folder fails.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Looser or stricter permissions are reset to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // Only absolute paths count; unset, empty or relative values give an empty string.
    return value && *value == '/' ? value : "";
}

}  // namespace

std::wstring GetTempDirectory() {
    // Never a predictable name in the shared /tmp: the per-user runtime
    // folder, else the user's cache folder.
    std::string folder;
    std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
    // The runtime folder must be writable and searchable by this process.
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
        // mkdir failures above are ignored; EnsurePrivateFolder on the folder beneath reports
        // them.
        std::string app = cache + "/Pelmora";
        if (!EnsurePrivateFolder(app)) return {};
        folder = app + "/tmp";
        if (!EnsurePrivateFolder(folder)) return {};
    }
    // The result ends with a slash so callers can append a file name.
    return MultiByteToWide(folder + "/");
}

std::wstring GetDefaultLanguage() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The first non-empty variable in the order LC_ALL, LC_MESSAGES, LANG decides. Any value
        // starting with zh, such as zh_TW.UTF-8, gives zh-Hans, and anything else gives en.
        if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? L"zh-Hans" : L"en";
    }
    return L"en";
}
