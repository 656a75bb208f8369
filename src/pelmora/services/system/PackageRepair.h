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
};

// The repair of a code, or null when the code is not a missing program.
const ProgramRepair* ProgramRepairFor(int32_t code);
// The one command that installs the packages by hand.
std::wstring AptCommand(const ProgramRepair& repair);
// The programs of the repair that are still missing under the program folder
// (which ends in '/'); empty when every one is there.
std::vector<std::wstring> MissingPrograms(const ProgramRepair& repair, const std::wstring& programDir);

enum class RepairOutcome {
    Repaired,     // installed (or there already) and every program found
    NoService,    // no package service: the user runs the apt command
    NotRepaired,  // the service refused or failed, or programs are still missing
};
// Asks the package service for the repair's packages, then checks the
// programs again.
RepairOutcome RunProgramRepair(const ProgramRepair& repair, PackageService& service, const std::wstring& programDir,
                               std::string& detail);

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
