// Program and temporary paths, path splitting, file queries, unique names,
// folders, copying, opening addresses and program resources.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>

#include "common/FileUtil.h"
#include "plat/image.h"
#include "plat/program_resources.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Both separators count, so Windows-style and POSIX paths split alike.
size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

std::string Native(const std::wstring& path) { return plat::WideToUtf8(path, true); }

// A path with an embedded NUL is refused, because c_str would end it early and stat would see a
// different path.
bool StatPath(const std::wstring& path, struct stat& st) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
    return ::stat(Native(path).c_str(), &st) == 0;
}

// "http:", "https:" or "mailto:", in any case.
bool HasAllowedScheme(const std::wstring& address) {
    const size_t colon = address.find(L':');
    if (colon == std::wstring::npos) return false;
    std::wstring scheme = address.substr(0, colon);
    for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (scheme == L"mailto") return colon + 1 < address.size();
    if (scheme != L"http" && scheme != L"https") return false;
    // A web address names a host: "//" and something after it.
    return address.compare(colon + 1, 2, L"//") == 0 && colon + 3 < address.size();
}

}  // namespace

// readlink writes no terminator, so its byte count bounds the text; a failure gives empty.
std::wstring CVelourUIHelper::GetModuleFileName() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? plat::Utf8ToWide(std::string_view(buffer, static_cast<size_t>(n))) : std::wstring();
}

// Keeps the trailing slash: "/opt/app/bin" gives "/opt/app/".
std::wstring CVelourUIHelper::GetCurModulePath() {
    const std::wstring exe = GetModuleFileName();
    const size_t slash = exe.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1);
}

std::wstring CVelourUIHelper::GetTempPathW() {
    // The private folder is the user's alone, so a fresh GUID there cannot
    // have been planted by anyone else.
    const std::wstring folder = plat::GetUserTempFolder();
    // Each call names a new path; nothing is created there.
    return folder.empty() ? std::wstring() : folder + CreateGuidString();
}

std::wstring CVelourUIHelper::GetBrowserHostTempDir() {
    // Not the shared temporary folder: another user could take the name
    // first and read or poison the browser's cache and cookies.
    std::wstring base = plat::GetSpecialFolder(plat::SpecialFolder::Cache);
    // When there is no cache folder, falls back to the user's temp folder with trailing slashes
    // removed.
    if (base.empty()) {
        base = plat::GetUserTempFolder();
        while (!base.empty() && base.back() == L'/') base.pop_back();
    }
    if (base.empty()) return {};
    std::wstring module = VelourUI::GetModuleName();
    // An empty name, "." or ".." would put the folder at or above base, so these are replaced.
    if (module.empty() || module == L"." || module == L"..") module = L"VelourUI";
    return base + L"/" + module;
}

std::wstring CVelourUIHelper::GetFileExt(const std::wstring& path) {
    // Only the file name counts: a dot in a folder name is no extension.
    const std::wstring name = GetFileName(path);
    // "/a.b/file" gives empty and "x.tar.gz" gives "gz".
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring CVelourUIHelper::GetFileName(const std::wstring& path) {
    const size_t sep = LastSeparator(path);
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring CVelourUIHelper::GetFileTitle(const std::wstring& path) {
    const std::wstring name = GetFileName(path);
    // "x.tar.gz" gives "x.tar"; a name without a dot is returned whole.
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring CVelourUIHelper::GetFileDirectory(const std::wstring& path) {
    // Leaves no trailing separator: "/d/a.txt" gives "/d", and "/a.txt" gives empty.
    const size_t sep = LastSeparator(path);
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

uint64_t CVelourUIHelper::GetFileSize(const std::wstring& path) {
    struct stat st {};
    // Missing paths and anything but a regular file give 0, the same as an empty file.
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// A pattern counts as existing when anything matches it.
BOOL CVelourUIHelper::IsFileExist(const std::wstring& path) {
    BOOL folder = FALSE;
    return FindFile(path, folder);
}

// isFolder is written only when TRUE is returned.
BOOL CVelourUIHelper::FindFile(const std::wstring& path, BOOL& isFolder) {
    struct stat st {};
    // The exact path is checked first, so a real name holding "*" or "?" is not treated as a
    // pattern.
    if (StatPath(path, st)) {
        isFolder = S_ISDIR(st.st_mode) ? TRUE : FALSE;
        return TRUE;
    }
    // A pattern ("*", "?") names whatever matches it first.
    if (path.empty() || path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?") == std::wstring::npos)
        return FALSE;
    // GLOB_NOESCAPE keeps backslashes literal, and with GLOB_NOSORT the first match is whichever
    // one glob lists first.
    glob_t found{};
    const bool match = ::glob(Native(path).c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &found) == 0 &&
                       found.gl_pathc > 0 && ::stat(found.gl_pathv[0], &st) == 0;
    ::globfree(&found);
    if (!match) return FALSE;
    isFolder = S_ISDIR(st.st_mode) ? TRUE : FALSE;
    return TRUE;
}

// Leaves a free path as it is. Otherwise tries "a(1).txt" through "a(10000).txt" in the same
// folder, and returns FALSE with the path unchanged when all of them exist.
BOOL CVelourUIHelper::MakeUniqueFileName(std::wstring& path) {
    if (!IsFileExist(path)) return TRUE;
    const size_t sep = LastSeparator(path);
    // The candidates stay in the path's own folder, separator included.
    const std::wstring folder = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
    const std::wstring title = GetFileTitle(path);
    const std::wstring ext = GetFileExt(path);
    for (uint32_t n = 1; n <= 10000; ++n) {
        std::wstring candidate = folder + title + L"(" + std::to_wstring(n) + L")";
        if (!ext.empty()) candidate += L"." + ext;
        if (!IsFileExist(candidate)) {
            path = candidate;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CVelourUIHelper::CreateDirectory(const std::wstring& path) {
    // Empty paths and paths with embedded NULs fail at once.
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return FALSE;
    std::error_code ec;
    // Errors are ignored and the result is read back from disk, so an existing folder gives TRUE
    // and an existing file gives FALSE.
    std::filesystem::create_directories(std::filesystem::path(Native(path)), ec);
    BOOL folder = FALSE;
    return FindFile(path, folder) && folder ? TRUE : FALSE;
}

// Gives no result: failures, including an existing target without overwrite, are silent.
void CVelourUIHelper::CopyFile(const std::wstring& source, const std::wstring& target, BOOL overwrite) {
    if (source.empty() || target.empty() || source.find(L'\0') != std::wstring::npos ||
        target.find(L'\0') != std::wstring::npos)
        return;
    std::error_code ec;
    std::filesystem::copy_file(Native(source), Native(target),
                               overwrite ? std::filesystem::copy_options::overwrite_existing
                                         : std::filesystem::copy_options::none,
                               ec);
}

BOOL CVelourUIHelper::OpenURL(const std::wstring& address) {
    // Addresses come from pages too: a local file or another scheme could
    // start a program, so only web and mail addresses are opened.
    if (!HasAllowedScheme(address)) return FALSE;
    return plat::LaunchDefaultForUri(address) ? TRUE : FALSE;
}

// Decodes the ICON resource with that id and redraws it at exactly the given size with bicubic
// filtering. Any failure, or a size of zero or less, gives an empty handle.
HICON CVelourUIHelper::LoadIconW(uint32_t id, const CSize& size) {
    size_t bytes = 0;
    const unsigned char* data = plat::FindProgramResource("ICON", id, bytes);
    if (data == nullptr || bytes == 0 || size.cx <= 0 || size.cy <= 0) return HICON();
    std::unique_ptr<plat::Image> image = plat::Image::FromMemory(data, bytes);
    if (image->GetLastStatus() != plat::Status::Ok) return HICON();
    plat::Image scaled(size.cx, size.cy);
    {
        plat::Graphics graphics(&scaled);
        graphics.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
        graphics.DrawImage(image.get(), plat::Rect{0, 0, size.cx, size.cy});
    }
    plat::PixelBuffer pixels;
    if (!scaled.GetPixels(&pixels)) return HICON();
    return plat::CreateIconFromPixels(size.cx, size.cy, pixels.bits, pixels.stride, TRUE, 0, 0);
}

// A leading FF FE marks UTF-16 little-endian, so bytes FF FE 41 00 give "A" and an odd last byte
// is dropped. Anything else is read as UTF-8. The text ends at its first NUL.
std::wstring CVelourUIHelper::LoadXMLResource(int32_t id) {
    size_t size = 0;
    const unsigned char* data = plat::FindProgramResource("XML", static_cast<uint32_t>(id), size);
    if (data == nullptr || size == 0) return {};
    std::wstring text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::u16string units((size - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        text = plat::Utf16ToWide(units);
    } else {
        text = plat::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size), true);
    }
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.erase(nul);
    return text;
}

}  // namespace UI
