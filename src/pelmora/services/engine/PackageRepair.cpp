/*
 * Maps each connection code that stands for a missing outside program to the files to check and
 * the packages that restore them, and decides how each repair runs. MissingPrograms tests every
 * file for access, and for read-only data files also for emptiness. ClientFilesMissing narrows
 * that to damage only the client's own package undoes, and both AptCommand and RunProgramRepair
 * branch on it first. RunProgramRepair installs absent packages through the package service, then
 * reinstalls through the network helper when programs are still gone. DiagnoseTun separately works
 * out why the TUN device is unusable.
 */
#include "services/engine/PackageRepair.h"

#include "services/engine/EngineCodes.h"
#include "services/system/NetHelperCommand.h"
#include "services/system/NetSettings.h"
#include "services/system/PackageService.h"
#include "services/system/UpgradePackage.h"

#include "plat/shell.h"
#include "plat/text.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The table is searched first match by code. Both PAC codes name the same data file and are marked
// read-only, so it is checked for reading, and an empty file also counts as missing.
const ProgramRepair kRepairs[] = {
    {REASON_KERNEL_MISSING, {L"obscure/ss-local", L"obscure/ss-tunnel"}, {"shadowsocks-libev"}},
    {REASON_OBFS_MISSING, {L"obscure/obfs-local"}, {"simple-obfs"}},
    {REASON_PROXY_MISSING, {L"proxy/privoxy"}, {"privoxy"}},
    {REASON_SSTAP_MISSING, {L"proxy/tun2socks"}, {"pelmora"}},
    {REASON_OPENVPN_MISSING, {L"openvpn/openvpn"}, {"openvpn"}},
    {REASON_UNBOUND_MISSING, {L"unbound/unbound"}, {"unbound"}},
    {REASON_PAC_MISSING, {L"proxy/proxy.pac"}, {"pelmora"}, true},
    {REASON_PAC_EMPTY, {L"proxy/proxy.pac"}, {"pelmora"}, true},
};

bool Exists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

// The module is built into the kernel or shipped as a file for it.
bool ModuleAvailable(const std::string& modules) {
    // A missing modules.builtin leaves the stream failed, so the loop reads nothing and only the
    // file search below decides.
    std::ifstream builtin(modules + "/modules.builtin");
    std::string line;
    while (std::getline(builtin, line))
        if (line.size() >= 7 && line.compare(line.size() - 7, 7, "/tun.ko") == 0) return true;
    for (const char* name : {"tun.ko", "tun.ko.xz", "tun.ko.zst", "tun.ko.gz"})
        if (Exists(modules + "/kernel/drivers/net/" + name)) return true;
    return false;
}

}  // namespace

const ProgramRepair* ProgramRepairFor(int32_t code) {
    for (const ProgramRepair& repair : kRepairs)
        if (repair.code == code) return &repair;
    return nullptr;
}

std::vector<std::wstring> ClientFilesMissing(const ProgramRepair& repair, const std::wstring& programDir) {
    std::vector<std::wstring> gone;
    for (const std::wstring& program : MissingPrograms(repair, programDir)) {
        struct stat entry{};
        // This depends only on the repair. When the client's package is one of its packages, every
        // missing program is reported. Otherwise only entries that lstat cannot find are reported,
        // so a dangling link is left to the outside package.
        const bool own = std::find(repair.packages.begin(), repair.packages.end(), kClientPackage) != repair.packages.end();
        if (own || ::lstat(plat::WideToUtf8(programDir + program).c_str(), &entry) != 0) gone.push_back(program);
    }
    return gone;
}

namespace {

std::wstring InFolder(std::wstring folder, const std::string& fileName) {
    // A separator is added only when needed: a folder given with or without a trailing slash
    // yields the same path.
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder + plat::Utf8ToWide(fileName);
}

}  // namespace

std::wstring FindClientPackageFile(const std::string& fileName, const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders)
        if (!folder.empty() && Exists(plat::WideToUtf8(InFolder(folder, fileName)))) return InFolder(folder, fileName);
    return {};
}

std::string ClientPackageFileName(const std::string& clientVersion) {
    // For version 1.2.3 this is the client package name, then _1.2.3_, the machine architecture,
    // and .deb.
    return std::string(kClientPackage) + "_" + clientVersion + "_" + MachineArchitecture() + ".deb";
}

std::wstring ClientPackageFile(const std::string& fileName, const std::vector<std::wstring>& folders) {
    const std::wstring name = plat::Utf8ToWide(fileName);
    auto in = [&](const std::wstring& folder) { return InFolder(folder, fileName); };
    // A file found in any folder wins. Otherwise the first non-empty folder's path is returned,
    // and only when every folder is empty does the bare name remain.
    if (std::wstring found = FindClientPackageFile(fileName, folders); !found.empty()) return found;
    for (const std::wstring& folder : folders)
        if (!folder.empty()) return in(folder);
    return name;
}

std::vector<std::wstring> ClientPackageFolders() {
    return {plat::GetSpecialFolder(plat::SpecialFolder::Downloads), plat::GetSpecialFolder(plat::SpecialFolder::Home),
            L"/var/cache/apt/archives"};
}

std::wstring AptCommand(const ProgramRepair& repair, const std::wstring& programDir, const std::string& clientVersion) {
    // Checked before the outside packages: when client files are gone, the command names only the
    // client's file.
    if (!ClientFilesMissing(repair, programDir).empty()) {
        // No package source has the client: its own file is the source.
        return L"sudo apt install --reinstall " +
               ClientPackageFile(ClientPackageFileName(clientVersion), ClientPackageFolders());
    }
    // apt leaves an installed package alone unless asked to install it again.
    bool installed = false;
    // Any one installed package switches the whole command to --reinstall.
    for (const std::string& package : repair.packages)
        if (!InstalledPackageVersion(package).empty()) installed = true;
    std::wstring command = installed ? L"sudo apt install --reinstall" : L"sudo apt install";
    for (const std::string& package : repair.packages) command += L" " + plat::Utf8ToWide(package);
    return command;
}

std::vector<std::wstring> MissingPrograms(const ProgramRepair& repair, const std::wstring& programDir) {
    std::vector<std::wstring> missing;
    for (const std::wstring& program : repair.programs) {
        // A link to a program that is gone counts as missing.
        const int mode = repair.readOnly ? R_OK : X_OK;
        const std::string path = plat::WideToUtf8(programDir + program);
        // An installed data file that was emptied is as good as gone.
        struct stat info{};
        // stat runs only for read-only entries that passed access. A size of zero then counts as
        // missing, which is the REASON_PAC_EMPTY case.
        if (::access(path.c_str(), mode) != 0 || (repair.readOnly && ::stat(path.c_str(), &info) == 0 && info.st_size == 0))
            missing.push_back(program);
    }
    return missing;
}

namespace {

bool AllInstalled(const ProgramRepair& repair) {
    for (const std::string& package : repair.packages)
        if (InstalledPackageVersion(package).empty()) return false;
    return true;
}

}  // namespace

RepairOutcome RunProgramRepair(const ProgramRepair& repair, PackageService& service, const std::wstring& programDir,
                               std::string& detail) {
    // Returned before any install, so the package service is never asked for the client.
    if (!ClientFilesMissing(repair, programDir).empty()) return RepairOutcome::ClientPackage;
    if (!AllInstalled(repair)) {
        if (!service.Available()) return RepairOutcome::NoService;
        const PackageResult result = service.Install(repair.packages);
        // The service's detail replaces the caller's, even when the install succeeded.
        detail = result.detail;
        if (result.status == PackageResult::Unavailable) return RepairOutcome::NoService;
        if (result.status != PackageResult::Installed && result.status != PackageResult::AlreadyInstalled)
            return RepairOutcome::NotRepaired;
    }
    if (MissingPrograms(repair, programDir).empty()) return RepairOutcome::Repaired;
    // Reached when programs are still missing. If a package is still not installed, a reinstall
    // cannot help.
    if (!AllInstalled(repair)) return RepairOutcome::NotRepaired;
    // Installed, yet a program of theirs is gone: apt installs it again
    // (only the engines' packages, which the helper accepts).
    for (const std::string& package : repair.packages) {
        // Packages the helper does not accept are skipped without a message. Each failed reinstall
        // overwrites detail, so only the last failure is kept.
        if (!nethelper::IsRepairablePackage(package)) continue;
        if (!RunNetHelperCommand(BuildNetHelperCommand({"reinstall", package}), kReinstallTimeoutMs))
            detail = "apt-get could not install " + package + " again";
    }
    // Only the final check decides: a failed reinstall still yields Repaired when the programs
    // have come back.
    return MissingPrograms(repair, programDir).empty() ? RepairOutcome::Repaired : RepairOutcome::StillMissing;
}

TunProblem DiagnoseTun(const TunPaths& paths) {
    if (Exists(paths.device)) {
        const int fd = ::open(paths.device.c_str(), O_RDWR | O_CLOEXEC);
        // The open only probes the node. A failure other than EACCES or EPERM is reported as None,
        // because the node itself is present.
        if (fd < 0) return (errno == EACCES || errno == EPERM) ? TunProblem::Permission : TunProblem::None;
        ::close(fd);
        return TunProblem::None;
    }
    // A loaded module without the node is a missing device node, not a missing module.
    if (Exists(paths.loadedModule)) return TunProblem::NoDeviceNode;
    std::string modules = paths.modules;
    if (modules.empty()) {
        struct utsname name{};
        ::uname(&name);
        modules = std::string("/lib/modules/") + name.release;
    }
    // A module file or built-in entry means it could be loaded; otherwise the running kernel has
    // none.
    return ModuleAvailable(modules) ? TunProblem::NotLoaded : TunProblem::ModuleMissing;
}
