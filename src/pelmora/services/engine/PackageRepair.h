// What the client's repairs of a missing program install: for each
// connection code that stands for a missing outside program, the program and
// the Debian package that provides it. The lists are fixed here; no name
// from a reply, a file or the user ever reaches the package service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PackageService;

struct ProgramRepair {
    int32_t code = 0;
    std::vector<std::wstring> programs;  // beside the client, as the engine looks for them
    std::vector<std::string> packages;   // Debian packages that provide them
    bool readOnly = false;               // files the client reads, not programs it runs
};

// The repair of a code, or null when the code is not a missing program.
const ProgramRepair* ProgramRepairFor(int32_t code);
// The programs of the repair that are still missing under the program folder
// (which ends in '/'); empty when every one is there.
std::vector<std::wstring> MissingPrograms(const ProgramRepair& repair, const std::wstring& programDir);
// Those of them whose own entry beside the client is gone: the client's own
// file (tun2socks) or its link to the outside program. Only the client's
// package brings them back; a link whose program is gone is the outside
// package's damage instead.
std::vector<std::wstring> ClientFilesMissing(const ProgramRepair& repair, const std::wstring& programDir);
// Where the client's package file is looked for: the first of the folders
// that holds fileName, else the first known folder's path for it (the
// downloads folder, where the client saves its packages). A whole path, so that the
// command works from any folder.
std::wstring ClientPackageFile(const std::string& fileName, const std::vector<std::wstring>& folders);
std::vector<std::wstring> ClientPackageFolders();  // downloads, home, apt's cache
// The whole path of the first folder's fileName, empty when none holds it.
std::wstring FindClientPackageFile(const std::string& fileName, const std::vector<std::wstring>& folders);
// The client's package file of that version for this machine.
std::string ClientPackageFileName(const std::string& clientVersion);
// The one command that repairs by hand: the outside packages installed, or
// installed again when they are installed already; the client's own package
// installed again from its file (ClientPackageFile) when its
// own files are missing. clientVersion: the client's package version.
std::wstring AptCommand(const ProgramRepair& repair, const std::wstring& programDir, const std::string& clientVersion);

enum class RepairOutcome {
    Repaired,        // installed (or installed again) and every program found
    NoService,       // no package service: the user runs the apt command
    NotRepaired,     // the service refused or failed, or programs are still missing
    ClientPackage,   // the client's own files are missing: its package must be installed again from its file
    StillMissing,    // the packages are installed, yet a program of theirs is still gone
};
// Asks the package service for the repair's packages that are not
// installed. A package that is installed but whose program is gone is
// installed again through the privileged helper (apt-get): PackageKit
// reports such a reinstall as done on Debian 12 and restores nothing. The
// programs are checked again after every step. The client's own files are
// never asked for: no package source has the client.
RepairOutcome RunProgramRepair(const ProgramRepair& repair, PackageService& service, const std::wstring& programDir,
                               std::string& detail);
// How long a reinstall through the helper may take (the user's password,
// the download, dpkg).
inline constexpr int kReinstallTimeoutMs = 10 * 60 * 1000;

// Why the TUN device cannot be made.
enum class TunProblem {
    None,           // the device node opens: making the interface itself failed
    ModuleMissing,  // the running kernel has no tun module
    NotLoaded,      // the module exists but is not loaded, so /dev/net/tun is absent
    NoDeviceNode,   // the module is there but /dev/net/tun is not
    Permission,     // /dev/net/tun exists but cannot be opened
};
// Where the diagnosis looks; tests point it at a folder of their own.
struct TunPaths {
    std::string device = "/dev/net/tun";
    std::string loadedModule = "/sys/module/tun";
    std::string modules;  // /lib/modules/<running release>; empty: that of uname
};
TunProblem DiagnoseTun(const TunPaths& paths = {});
