/*
 * Decides whether a Debian package file is the client's upgrade. Versions are compared in-process
 * using dpkg's ordering, while package fields and installed versions come from dpkg-deb and
 * dpkg-query, run as child processes with argument vectors. The only shared state is the dpkg
 * database folder, held under a mutex. It is read by the overloads that take no folder and set
 * through SetDpkgAdminDir. UpgradeRefusal combines these results and returns the first check that
 * fails.
 */
#include "services/system/UpgradePackage.h"

#include "services/system/ChildProcess.h"

#include "plat/text.h"

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// The end of the string counts as 0, letters sort by their code, and every other non-digit sorts
// above all letters. '~' is -1, so "1.0~rc" sorts before "1.0": the '~' meets the end (0) and is
// smaller.
int Order(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) return 0;
    if (std::isalpha(static_cast<unsigned char>(c))) return c;
    if (c == '~') return -1;
    if (c) return static_cast<unsigned char>(c) + 256;
    return 0;
}

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// dpkg's comparison of one part: runs of non-digits by Order (a tilde sorts
// before everything, even the end), runs of digits as numbers.
int ComparePart(const std::string& left, const std::string& right) {
    const char* a = left.c_str();
    const char* b = right.c_str();
    while (*a || *b) {
        int firstDiff = 0;
        // Every non-digit has a non-zero order, so when one side is at its end the loop returns
        // before stepping past it.
        while ((*a && !Digit(*a)) || (*b && !Digit(*b))) {
            const int ac = Order(*a), bc = Order(*b);
            if (ac != bc) return ac - bc;
            ++a;
            ++b;
        }
        while (*a == '0') ++a;
        while (*b == '0') ++b;
        // With leading zeros skipped, a longer digit run is the larger number, and otherwise the
        // first differing digit decides. For "10" against "9", firstDiff is 1-9, but "10" still
        // has a digit left, so the result is 1.
        while (Digit(*a) && Digit(*b)) {
            if (!firstDiff) firstDiff = *a - *b;
            ++a;
            ++b;
        }
        if (Digit(*a)) return 1;
        if (Digit(*b)) return -1;
        if (firstDiff) return firstDiff;
    }
    return 0;
}

struct Version {
    long epoch = 0;
    std::string upstream, revision;
};

// The epoch is read up to the first ':', and the revision starts after the last '-'. For example,
// "1:2.0-3" gives epoch 1, upstream "2.0" and revision "3". Without a '-', the revision is empty,
// and a non-numeric epoch reads as 0.
Version Split(const std::string& text) {
    Version version;
    std::string rest = text;
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        version.epoch = std::strtol(rest.substr(0, colon).c_str(), nullptr, 10);
        rest = rest.substr(colon + 1);
    }
    if (const size_t dash = rest.rfind('-'); dash != std::string::npos) {
        version.revision = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
    }
    version.upstream = rest;
    return version;
}

// Only the characters of Debian versions: nothing else reaches the user's text.
bool PlainVersion(const std::string& text) {
    // The version must start with a digit and be at most 64 characters, using only letters, digits
    // and ".+~-:".
    if (text.empty() || text.size() > 64 || !Digit(text[0])) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string(".+~-:").find(c) == std::string::npos)
            return false;
    return true;
}

std::string Trim(std::string text) {
    // An all-whitespace string is cleared, because the first erase then runs to the end.
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

}  // namespace

int CompareDebianVersions(const std::string& a, const std::string& b) {
    const Version left = Split(a), right = Split(b);
    if (left.epoch != right.epoch) return left.epoch < right.epoch ? -1 : 1;
    if (const int upstream = ComparePart(left.upstream, right.upstream)) return upstream;
    return ComparePart(left.revision, right.revision);
}

// The fields are only assigned on success, so the caller's DebFields is left as it was on failure.
bool ReadDebFields(const std::string& path, DebFields& fields) {
    // Without a shell; the control part is all dpkg-deb reads.
    const std::string output = plat::WideToUtf8(RunCommandCaptureOutput(
        {L"/usr/bin/dpkg-deb", L"--field", plat::Utf8ToWide(path), L"Package", L"Version", L"Architecture"}, L"",
        30000, 64 * 1024));
    std::istringstream lines(output);
    DebFields read;
    for (std::string line; std::getline(lines, line);) {
        // Only "Name: value" lines are read, and other output lines are skipped.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon), value = Trim(line.substr(colon + 2));
        if (name == "Package") read.package = value;
        else if (name == "Version") read.version = value;
        else if (name == "Architecture") read.architecture = value;
    }
    if (read.package.empty() || read.version.empty() || read.architecture.empty()) return false;
    fields = read;
    return true;
}

std::string MachineArchitecture() {
    return Trim(plat::WideToUtf8(RunCommandCaptureOutput({L"/usr/bin/dpkg", L"--print-architecture"}, L"", 30000, 4096)));
}

namespace {
// Guards g_adminDir, so that a folder set by tests and the queries that read it do not race.
std::mutex g_adminLock;
std::string g_adminDir;

std::string AdminDir() {
    std::lock_guard<std::mutex> hold(g_adminLock);
    return g_adminDir;
}
}  // namespace

void SetDpkgAdminDir(std::string folder) {
    std::lock_guard<std::mutex> hold(g_adminLock);
    g_adminDir = std::move(folder);
}

std::string RunDpkgQuery(const std::vector<std::string>& arguments) { return RunDpkgQuery(arguments, AdminDir()); }

std::string RunDpkgQuery(const std::vector<std::string>& arguments, const std::string& adminDir) {
    std::vector<std::wstring> argv{L"/usr/bin/dpkg-query"};
    // An empty folder passes no --admindir, so dpkg-query uses its own database.
    if (!adminDir.empty()) argv.push_back(L"--admindir=" + plat::Utf8ToWide(adminDir));
    for (const std::string& argument : arguments) argv.push_back(plat::Utf8ToWide(argument));
    return plat::WideToUtf8(RunCommandCaptureOutput(argv, L"", 30000, 1u << 20));
}

std::string InstalledPackageVersion(const std::string& package) {
    return InstalledPackageVersion(package, AdminDir());
}

std::string InstalledPackageVersion(const std::string& package, const std::string& adminDir) {
    // A name that dpkg-query could take for an option or a pattern is no package name.
    if (package.empty() || package.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.:") != std::string::npos ||
        !std::isalnum(static_cast<unsigned char>(package[0])))
        return {};
    // Marked lines: dpkg-query's warnings share the output.
    std::istringstream lines(
        RunDpkgQuery({"--show", "--showformat=version\t${db:Status-Status}\t${Version}\n", "--", package}, adminDir));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("version\t", 0) != 0) continue;
        // Skips the 8 characters of the "version\t" marker.
        const std::string rest = line.substr(8);
        const size_t tab = rest.find('\t');
        // Only the "installed" status counts. Other states, such as config-files, give an empty
        // result, which is treated as not installed.
        if (tab != std::string::npos && rest.substr(0, tab) == "installed") return Trim(rest.substr(tab + 1));
    }
    return {};
}

std::string UpgradeRefusal(const DebFields& fields, const std::string& architecture, const std::string& installed,
                           const std::string& announced) {
    if (fields.package != kClientPackage) return "it is not the client's package (" + fields.package + ")";
    if (fields.architecture != architecture)
        return "it is for another architecture (" + fields.architecture + ", this machine is " + architecture + ")";
    if (!PlainVersion(fields.version)) return "its version is not a Debian version";
    // Without an installed version there is nothing to be newer than, so this check is skipped.
    if (!installed.empty() && CompareDebianVersions(fields.version, installed) <= 0)
        return "its version " + fields.version + " is not newer than the installed " + installed;
    // The announced version names the release; its pre-releases carry it
    // before a tilde (2.2 names 2.2~beta and 2.2-1).
    std::string release = Split(fields.version).upstream;
    // For example, "2.2~beta-1" has upstream "2.2~beta", which gives release "2.2" and so matches
    // an announced "2.2". "2.2-1" matches directly through its upstream "2.2".
    if (const size_t tilde = release.find('~'); tilde != std::string::npos) release.resize(tilde);
    // An exact match, such as announced "2.2-1", is also accepted, and an empty announcement is
    // always refused.
    if (announced.empty() || (fields.version != announced && CompareDebianVersions(release, announced) != 0))
        return "its version " + fields.version + " is not the announced " + (announced.empty() ? "(none)" : announced);
    return {};
}
