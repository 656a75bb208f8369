/*
 * Answers what is known of a program file on Linux. The MD5 comes from the crypto module. Version
 * texts come from the client's build constants, from a desktop entry read with GLib's key-file
 * parser, and from dpkg's database. Package lookup goes RecordedNames → OwnerOf (dpkg-query
 * --search) → ReadStatus (dpkg-query --show). An icon goes from the desktop's bitmap through
 * EncodeIconFile to an ICO file written by SaveIconFile. Nothing is kept between calls. The only
 * shared value read is g_strModuleDir.
 */
#include "app/flow/ProgramIdentity.h"

#include "ondemand/CryptoFunctions.h"

#include "services/settings/Globals.h"
#include "services/system/UpgradePackage.h"
#include "services/system/Utility.h"

#include "plat/shell.h"
#include "plat/text.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace {

// Little-endian: 0x1234 is pushed as 0x34, then 0x12.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    // Low half first, so 0x00010016 becomes the bytes 16 00 01 00.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::wstring FileMd5Hex(const std::wstring& path) {
    if (path.empty() || !FileExists(path) || IsDirectory(path)) return {};
    const CryptoFunctions* crypto = Crypto();
    std::string hex;
    // A crypto module that is not available gives an empty result, the same as an unreadable file.
    if (!crypto || !crypto->fileMd5Hex(plat::WideToUtf8(path), hex)) return {};
    std::wstring text = plat::Utf8ToWide(hex);
    // Lower-cased, so digests compare equal as text.
    MakeLower(text);
    return text;
}

namespace {

// The client's program file in its folder.
constexpr const wchar_t* kClientProgramName = L"Pelmora";

// The names dpkg may have recorded for the file that a path leads to: the
// path with its links resolved, with and without the /usr of a merged /usr.
// A link of another package (the client's links to the engines) names the
// file it leads to, not itself: its owner is the target's package.
std::vector<std::string> RecordedNames(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string real = std::filesystem::canonical(path, ec).string();
    // dpkg-query takes these characters for a pattern.
    if (ec || real.empty() || real[0] != '/' || real.find_first_of("*?[]\\\n") != std::string::npos) return names;
    // The resolved path comes first, so OwnerOf prefers it to its merged-/usr twin.
    names.push_back(real);
    // For example, a canonical "/usr/bin/ls" matches "/usr/bin/" and also gets "/bin/ls"; a
    // canonical "/bin/ls" also gets "/usr/bin/ls".
    for (const char* top : {"/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"}) {
        if (real.rfind(top, 0) == 0) names.push_back("/usr" + real);
        if (real.rfind(std::string("/usr") + top, 0) == 0) names.push_back(real.substr(4));
    }
    return names;
}

// The package (with its ":arch" when dpkg gives one) that dpkg records as
// owning one of the names, the first name first.
std::string OwnerOf(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::vector<std::string> arguments{"--search", "--"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    // Every name goes into one query; owners are matched by the path at the end of each line.
    std::istringstream lines(RunDpkgQuery(arguments));
    std::map<std::string, std::string> owners;
    // "package[:arch][, package...]: path"; diversions and dpkg-query's own
    // words are other lines.
    for (std::string line; std::getline(lines, line);) {
        const size_t sep = line.find(": ");
        if (sep == std::string::npos || line.rfind("diversion by ", 0) == 0 || line.rfind("local diversion", 0) == 0)
            continue;
        std::string packages = line.substr(0, sep);
        // A text with a space but no ", " is not a package list, so it is one of dpkg-query's
        // messages.
        if (packages.find(' ') != std::string::npos && packages.find(", ") == std::string::npos) continue;
        // Only the first package of a list is kept, and only the first line for a path:
        // "libc6:amd64, libc6:i386: /usr/lib/x" maps "/usr/lib/x" to "libc6:amd64".
        owners.emplace(line.substr(sep + 2), packages.substr(0, packages.find(',')));
    }
    // The names are tried in their order, not in the output's order.
    for (const std::string& name : names)
        if (auto found = owners.find(name); found != owners.end()) return found->second;
    return {};
}

// The installed package's fields as dpkg records them.
bool ReadStatus(const std::string& owner, DebianPackage& package) {
    // ${Package} carries no architecture, so "libc6:amd64" is compared as "libc6". The query
    // itself still asks for "libc6:amd64".
    const std::string name = owner.substr(0, owner.find(':'));
    // Marked lines: dpkg-query's warnings share the output.
    std::istringstream lines(RunDpkgQuery(
        {"--show",
         "--showformat=package\t${Package}\t${db:Status-Status}\t${Version}\t${Maintainer}\t${binary:Summary}\t${Homepage}\n",
         "--", owner}));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        // Splits on tabs and keeps empty fields: "a\t\tb" gives "a", "", "b". A trailing tab gives
        // a last empty field, so an empty Homepage still counts as the seventh field.
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // Lines that lack the marker, name a different package, are not installed (for example,
        // only configuration files left) or have no version are skipped.
        if (fields.size() != 7 || fields[0] != "package" || fields[1] != name || fields[2] != "installed" ||
            fields[3].empty())
            continue;
        package.name = plat::Utf8ToWide(name);
        package.version = plat::Utf8ToWide(fields[3]);
        package.maintainer = plat::Utf8ToWide(fields[4]);
        package.summary = plat::Utf8ToWide(fields[5]);
        package.homepage = plat::Utf8ToWide(fields[6]);
        return true;
    }
    return false;
}

bool IsClientProgram(const std::wstring& path) {
    // With no known folder, no path counts as the client.
    if (g_strModuleDir.empty()) return false;
    std::error_code ec;
    // Compares the files, not the texts, so a link or another spelling of the path still matches.
    // A missing file sets ec and gives false.
    return std::filesystem::equivalent(plat::WideToUtf8(path), plat::WideToUtf8(g_strModuleDir + kClientProgramName), ec);
}

struct DesktopEntry {
    std::wstring name, genericName, comment, program;
};

// Reads the translation for the current locale, with the untranslated value as fallback. A missing
// key gives an empty text; g_free takes the null.
std::wstring LocaleText(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_locale_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr);
    std::wstring text = value ? plat::Utf8ToWide(value) : std::wstring();
    g_free(value);
    return text;
}

// The entry's texts and the program of its Exec line (parsed as the entry
// format quotes it, never run), found on the search path when not absolute.
bool ReadDesktopEntry(const std::wstring& path, DesktopEntry& entry) {
    // Only the name's suffix is checked before loading.
    if (!IsDesktopEntry(path)) return false;
    GKeyFile* file = g_key_file_new();
    // A file that parses but has no [Desktop Entry] group counts as unread.
    const bool loaded =
        g_key_file_load_from_file(file, plat::WideToUtf8(path).c_str(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(file, G_KEY_FILE_DESKTOP_GROUP);
    if (loaded) {
        entry.name = LocaleText(file, G_KEY_FILE_DESKTOP_KEY_NAME);
        entry.genericName = LocaleText(file, G_KEY_FILE_DESKTOP_KEY_GENERIC_NAME);
        entry.comment = LocaleText(file, G_KEY_FILE_DESKTOP_KEY_COMMENT);
        gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            gchar** arg = argv;
            // "env NAME=value program ...": the program is after the settings.
            if (*arg && std::filesystem::path(*arg).filename() == "env")
                for (++arg; *arg && std::strchr(*arg, '='); ++arg) {}
            if (*arg) {
                // A bare name is looked up on PATH. The result must be a regular file, or program
                // stays empty.
                gchar* found = g_path_is_absolute(*arg) ? g_strdup(*arg) : g_find_program_in_path(*arg);
                if (found && g_file_test(found, G_FILE_TEST_IS_REGULAR)) entry.program = plat::Utf8ToWide(found);
                g_free(found);
            }
        }
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    // True even when the program was not found: the texts alone are an answer.
    return loaded;
}

}  // namespace

bool IsDesktopEntry(const std::wstring& path) {
    // Needs more than the suffix itself: a name that is just ".desktop" is not an entry.
    return path.size() > 8 && path.compare(path.size() - 8, 8, L".desktop") == 0;
}

std::wstring DesktopEntryProgram(const std::wstring& entry) {
    DesktopEntry read;
    return ReadDesktopEntry(entry, read) ? read.program : std::wstring();
}

bool FindOwningPackage(const std::wstring& path, DebianPackage& package) {
    if (path.empty() || !FileExists(path) || IsDirectory(path)) return false;
    const std::string owner = OwnerOf(RecordedNames(plat::WideToUtf8(path)));
    return !owner.empty() && ReadStatus(owner, package);
}

bool ReadVersionInfo(const std::wstring& path, ProgramVersionInfo& info) {
    if (path.empty() || !FileExists(path) || IsDirectory(path)) return false;
    // The client answers from build constants, with no entry read and no dpkg query.
    if (IsClientProgram(path)) {
        info.productName = kClientProgramName;
        info.originalFileName = kClientProgramName;
        info.internalName = kClientProgramName;
        info.productVersion = L"V" PELMORA_VERSION L" " PELMORA_VERSION_LABEL;  // as the about box shows it
        info.fileVersion = L"" PELMORA_VERSION;
        return true;
    }
    bool known = false;
    DesktopEntry entry;
    if (ReadDesktopEntry(path, entry)) {
        known = true;
        if (!entry.name.empty()) info.productName = entry.name;
        if (!entry.genericName.empty() || !entry.comment.empty())
            info.fileDescription = entry.genericName.empty() ? entry.comment : entry.genericName;
        if (!entry.comment.empty()) info.comments = entry.comment;
        if (!entry.program.empty())
            info.originalFileName = plat::Utf8ToWide(std::filesystem::path(plat::WideToUtf8(entry.program)).filename().string());
    }
    DebianPackage package;
    // For an entry, the package of the program it starts is asked first. The entry's own file is
    // asked only when that fails.
    const std::wstring program = entry.program.empty() ? path : entry.program;
    if (FindOwningPackage(program, package) || (program != path && FindOwningPackage(path, package))) {
        known = true;
        // Package names and versions replace what the entry gave. Description and comments only
        // fill gaps left by the entry.
        info.internalName = package.name;
        info.productVersion = package.version;
        info.fileVersion = package.version;
        if (!package.maintainer.empty()) info.companyName = package.maintainer;
        if (info.fileDescription.empty() && !package.summary.empty()) info.fileDescription = package.summary;
        if (info.comments.empty() && !package.homepage.empty()) info.comments = package.homepage;
    }
    return known;
}

std::vector<EngineVersion> EngineVersions(const std::wstring& programDir) {
    std::vector<EngineVersion> engines;
    // Three fixed paths relative to programDir, in this order in every result.
    for (const wchar_t* program : {L"obscure/ss-local", L"obscure/obfs-local", L"proxy/privoxy"}) {
        EngineVersion engine{program, {}, {}, FileExists(programDir + program) && !IsDirectory(programDir + program)};
        DebianPackage package;
        if (FindOwningPackage(programDir + program, package)) {
            engine.package = package.name;
            engine.version = package.version;
        }
        engines.push_back(std::move(engine));
    }
    return engines;
}

std::wstring EngineVersionsText(const std::wstring& programDir) {
    std::wstring text;
    for (const EngineVersion& engine : EngineVersions(programDir)) {
        if (!text.empty()) text += L", ";
        // "obscure/ss-local" shows as "ss-local". A name without '/' gives npos + 1 == 0 and stays
        // whole.
        if (engine.package.empty())
            text += engine.program.substr(engine.program.find(L'/') + 1) +
                    (engine.present ? L" from no installed package" : L" missing");
        else
            text += engine.package + L" " + engine.version;
    }
    return text;
}

std::wstring GetFixedFileVersion(const std::wstring& path) {
    ProgramVersionInfo info;
    return ReadVersionInfo(path, info) ? info.fileVersion : std::wstring();
}

bool GetShellIcon(const std::wstring& path, int32_t size, HBITMAP& icon) {
    icon = nullptr;
    // Any other size fails with icon left null.
    if (size != 16 && size != 32 && size != 48 && size != 256) return false;
    icon = plat::GetFileIcon(path, size);
    return icon != nullptr;
}

std::vector<uint8_t> EncodeIconFile(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    std::vector<uint8_t> out;
    // Sizes above 256 cannot be written in the directory's one-byte fields. The stride must hold
    // four bytes a pixel.
    if (pixels == nullptr || width <= 0 || height <= 0 || width > 256 || height > 256 || stride < width * 4)
        return out;
    const uint32_t headerSize = 40;
    // For 32×32: 32 × 4 × 32 = 4096 bytes.
    const uint32_t colourSize = static_cast<uint32_t>(width) * 4 * static_cast<uint32_t>(height);
    // Each mask row is padded to four bytes: width 32 gives 4, and width 48 (6 bytes of bits)
    // gives 8.
    const uint32_t maskStride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
    const uint32_t maskSize = maskStride * static_cast<uint32_t>(height);
    // Directory and its one entry.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<uint8_t>(width & 0xFF));  // 256 is written as 0
    out.push_back(static_cast<uint8_t>(height & 0xFF));
    // No palette, then a reserved byte.
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    // Image bytes: 40 + 4096 + 128 = 4264 for 32×32.
    Put32(out, headerSize + colourSize + maskSize);
    // 22 = the 6-byte header + the 16-byte entry, so the image follows straight on.
    Put32(out, 22);
    // The colour image's header, its height doubled for the mask.
    Put32(out, headerSize);
    Put32(out, static_cast<uint32_t>(width));
    // The stored height covers the colour rows and the mask rows together.
    Put32(out, static_cast<uint32_t>(height) * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // BI_RGB
    Put32(out, colourSize);
    // Resolution and palette counts are left zero.
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Colour rows bottom-up, alpha no longer premultiplied.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            const uint8_t a = p[3];
            for (int c = 0; c < 3; ++c)
                out.push_back(a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a)));
            out.push_back(a);
        }
    }
    // The mask: a set bit is a transparent pixel.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        std::vector<uint8_t> bits(maskStride, 0);
        for (int32_t x = 0; x < width; ++x)
            if (row[x * 4 + 3] == 0) bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

bool SaveIconFile(HBITMAP icon, const std::wstring& path) {
    if (icon == nullptr || path.empty()) return false;
    BITMAP info;
    // Only a 32-bit bitmap whose bits are in memory can be read.
    if (::GetObject(icon, sizeof(info), &info) == 0 || info.bmBits == nullptr || info.bmBitsPixel != 32)
        return false;
    const std::vector<uint8_t> bytes = EncodeIconFile(static_cast<const uint8_t*>(info.bmBits), info.bmWidth,
                                                      std::abs(info.bmHeight), info.bmWidthBytes);
    if (bytes.empty()) return false;
    // Write errors are detected: a file is in place only when complete.
    const std::string target = plat::WideToUtf8(path);
    // The temporary file sits beside the target, so rename replaces the target in one step on the
    // same file system.
    const std::string temp = target + ".part";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well, because buffered write errors can show only at close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ExtractProgramIcon(const std::wstring& programPath, const std::wstring& iconPath, int32_t size) {
    if (programPath.empty() || iconPath.empty()) return false;
    // File names are case-sensitive here: the same path is the same text.
    std::error_code ec;
    // Refuses to write the icon over the program itself, by text or by file identity.
    if (programPath == iconPath ||
        std::filesystem::equivalent(plat::WideToUtf8(programPath), plat::WideToUtf8(iconPath), ec))
        return false;
    if (!FileExists(programPath) || IsDirectory(programPath)) return false;
    HBITMAP icon = nullptr;
    if (!GetShellIcon(programPath, size, icon)) return false;
    const bool saved = SaveIconFile(icon, iconPath);
    ::DeleteObject(icon);
    return saved;
}
