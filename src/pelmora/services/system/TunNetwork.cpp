/*
 * Brings the client's TUN device network up and down through the net helper command, and keeps a
 * record file beside the proxy backup so that an interrupted setup can be undone. ApplyTunNetwork
 * checks the helper arguments, restores any leftover record, writes a new record naming the
 * device, and only then runs "tun-up" with the device, the DNS address and the routes.
 * RestoreTunNetwork reads the record, runs "tun-down" when the device it names still exists or an
 * IPv6 block remains, and then deletes the record. TunDevicePresent asks sysfs whether a TUN
 * device of the current user exists.
 */
#include "services/system/TunNetwork.h"

#include "plat/net.h"
#include "plat/text.h"
#include "services/system/NetHelperCommand.h"
#include "services/system/NetSettings.h"
#include "services/system/ChildProcess.h"
#include "services/system/PrivateFile.h"

#include <filesystem>
#include <sstream>
#include <unistd.h>

const wchar_t* const kTunDeviceName = L"pelmora0";
const wchar_t* const kTunDnsAddress = L"198.18.0.2";

const std::vector<std::wstring>& TunRoutes() {
    static const std::vector<std::wstring> routes = {L"198.18.0.0/15"};
    return routes;
}

namespace {

// Strips only trailing newlines, carriage returns and spaces, so an owner file reading "1000\n"
// compares equal to "1000".
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

bool RunHelper(const std::vector<std::string>& args) {
    std::vector<std::wstring> command = BuildNetHelperCommand(args);
    // An empty command counts as failure, and nothing is run.
    return !command.empty() && RunNetHelperCommand(command);
}

// The record names the device whose routes and DNS were about to change.
bool WriteRecord(const std::string& device) {
    std::string path = GetTunNetworkRecordPath();
    if (path.empty()) return false;
    std::error_code ec;
    // Errors here are ignored; if the folder is missing, WriteFilePrivate fails and the caller
    // stops.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return WriteFilePrivate(plat::Utf8ToWide(path), "device " + device + "\n");
}

std::string RecordedDevice(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("device ", 0) == 0) return line.substr(7);
    return std::string();
}

// The IPv6 block's rule (reading the rules needs no privileges).
bool Ipv6RulePresent() {
    std::wstring list = RunCommandCaptureOutput({plat::Utf8ToWide(nethelper::kIp), L"-6", L"rule", L"show"}, L"", 10000);
    return nethelper::HasIpv6BlockRule(plat::WideToUtf8(list));
}

}  // namespace

std::string GetTunNetworkRecordPath() {
    std::string proxyBackup = GetSystemProxyBackupPath();
    if (proxyBackup.empty()) return std::string();
    // The record lives in the proxy backup's folder; it has no path when that backup has none.
    return (std::filesystem::path(proxyBackup).parent_path() / "tun-network.saved").string();
}

bool TunDevicePresent(const std::wstring& device) {
    std::string name = plat::WideToUtf8(device);
    // The name is checked before it is used to build a path.
    if (!plat::IsValidInterfaceName(name)) return false;
    std::string folder = GetNetSystemSources().sysClassNet + "/" + name;
    std::error_code ec;
    if (!std::filesystem::exists(folder + "/tun_flags", ec)) return false;
    std::string owner;
    if (!ReadSystemFile(folder + "/owner", owner)) return false;
    // A device without tun_flags, or whose owner file differs from this user's uid, counts as
    // absent.
    return Trimmed(owner) == std::to_string(::getuid());
}

bool AddTunDevice(const std::wstring& device) { return RunHelper({"tun-add", plat::WideToUtf8(device)}); }

bool ApplyTunNetwork(const std::wstring& device, const std::vector<std::wstring>& routes,
                     const std::wstring& dnsAddress) {
    std::vector<std::string> args = {"tun-up", plat::WideToUtf8(device), plat::WideToUtf8(dnsAddress)};
    for (const std::wstring& r : routes) args.push_back(plat::WideToUtf8(r));
    // Invalid arguments fail here, before the record or the network is touched.
    if (BuildNetHelperCommand(args).empty()) return false;
    // A leftover record keeps what it names until that is put back.
    if (!RestoreTunNetwork() || !WriteRecord(args[1])) return false;
    return RunHelper(args);
}

bool RestoreTunNetwork() {
    std::string path = GetTunNetworkRecordPath();
    std::error_code ec;
    // With no record path or no record file there is nothing to undo.
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    std::string text;
    if (!ReadSystemFile(path, text)) return false;
    std::string device = RecordedDevice(text);
    // A record that names no device of the client's is nothing to act on; a
    // device that is gone took its routes and DNS settings with it, but not
    // the IPv6 block.
    std::string folder = GetNetSystemSources().sysClassNet + "/" + device;
    std::string ipv6Routes;
    // An unreadable IPv6 route table counts as no block.
    bool blocked = ReadSystemFile(GetNetSystemSources().ipv6RouteTable, ipv6Routes) &&
                   (nethelper::HasIpv6Block(ipv6Routes) || Ipv6RulePresent());
    if (nethelper::IsTunDeviceName(device) && (std::filesystem::exists(folder, ec) || blocked) &&
        !RunHelper({"tun-down", device}))
        return false;
    std::filesystem::remove(path, ec);
    // Succeeds only when the record is really gone.
    return !std::filesystem::exists(path, ec);
}
