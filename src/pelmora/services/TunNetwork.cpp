/*
 * Sets up and undoes the client's TUN networking through the network helper: routes sent through
 * the device and, optionally, its DNS. ApplyTunNetwork first undoes any earlier setup, then writes
 * a record of device, routes and DNS flag beside the system proxy backup before changing anything.
 * RestoreTunNetwork undoes what that record names and deletes the record only when every step
 * succeeded, so an interrupted session is put back by the next apply or restore.
 */
#include "services/TunNetwork.h"

#include "plat/net.h"
#include "plat/text.h"
#include "services/NetHelperCommand.h"
#include "services/NetSettings.h"
#include "services/UpstreamChain.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

const wchar_t* const kTunDeviceName = L"pelmora0";
const wchar_t* const kTunDnsAddress = L"198.18.0.2";

const std::vector<std::wstring>& TunRoutes() {
    static const std::vector<std::wstring> routes = {L"198.18.0.0/15"};
    return routes;
}

namespace {

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// Strips trailing newlines, carriage returns and spaces only, so a value read with its final
// newline compares equal to a bare number.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

bool RunHelper(const std::vector<std::string>& args) {
    std::vector<std::wstring> command = BuildNetHelperCommand(args);
    return !command.empty() && RunNetHelperCommand(command);
}

// What the record keeps: the device, its routes, and whether its DNS was set.
struct TunRecord {
    std::string device;
    std::vector<std::string> routes;
    bool dns = false;
};

std::string FormatRecord(const TunRecord& record) {
    std::string text = "device " + record.device + "\n";
    for (const std::string& r : record.routes) text += "route " + r + "\n";
    if (record.dns) text += "dns\n";
    return text;
}

TunRecord ParseRecord(const std::string& text) {
    TunRecord record;
    std::istringstream in(text);
    std::string line;
    // These are prefix tests. Unknown lines are skipped, a repeated device line overwrites the
    // earlier one, and a record with no device line leaves device empty.
    while (std::getline(in, line)) {
        if (line.rfind("device ", 0) == 0) record.device = line.substr(7);
        else if (line.rfind("route ", 0) == 0) record.routes.push_back(line.substr(6));
        else if (line == "dns") record.dns = true;
    }
    return record;
}

bool WriteRecord(const TunRecord& record) {
    std::string path = GetTunNetworkRecordPath();
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return WriteFilePrivate(plat::Utf8ToWide(path), FormatRecord(record));
}

// Whether the kernel still routes the network through the device.
bool RouteThere(const std::string& device, const std::string& network) {
    size_t slash = network.find('/');
    uint32_t address = 0;
    // A network without a slash or with an unparsable address returns false, so no delete is
    // attempted for it.
    if (slash == std::string::npos || !plat::ParseIpv4(network.substr(0, slash), address)) return false;
    int bits = std::atoi(network.c_str() + slash + 1);
    // Prefix length to mask: /15 gives ~(0xFFFFFFFF >> 15) = 0xFFFE0000. A length of 0 or a
    // non-number gives 0, and 32 or more gives all ones without shifting by 32.
    uint32_t mask = bits <= 0 ? 0 : bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    std::vector<plat::RouteEntry> routes;
    // Without a readable table, try the delete: the helper checks the rest.
    if (!plat::ReadRouteTable(GetNetSystemSources().routeTable, routes)) return true;
    for (const plat::RouteEntry& r : routes)
        if (r.iface == device && r.destination == address && ntohl(r.mask) == mask) return true;
    return false;
}

}  // namespace

std::string GetTunNetworkRecordPath() {
    std::string proxyBackup = GetSystemProxyBackupPath();
    // An empty result makes WriteRecord fail and makes RestoreTunNetwork report nothing to undo.
    if (proxyBackup.empty()) return std::string();
    return (std::filesystem::path(proxyBackup).parent_path() / "tun-network.saved").string();
}

bool TunDevicePresent(const std::wstring& device) {
    std::string name = plat::WideToUtf8(device);
    if (!plat::IsValidInterfaceName(name)) return false;
    std::string folder = GetNetSystemSources().sysClassNet + "/" + name;
    std::error_code ec;
    if (!std::filesystem::exists(folder + "/tun_flags", ec)) return false;
    std::string owner;
    if (!ReadFile(folder + "/owner", owner)) return false;
    // The device must carry a tun_flags entry, and its owner file must read as this process's real
    // user ID.
    return Trimmed(owner) == std::to_string(::getuid());
}

bool AddTunDevice(const std::wstring& device) { return RunHelper({"tun-add", plat::WideToUtf8(device)}); }

bool ApplyTunNetwork(const std::wstring& device, const std::vector<std::wstring>& routes,
                     const std::wstring& dnsAddress) {
    TunRecord record;
    record.device = plat::WideToUtf8(device);
    for (const std::wstring& r : routes) record.routes.push_back(plat::WideToUtf8(r));
    record.dns = !dnsAddress.empty();
    // A leftover record keeps what it names until that is put back.
    if (!RestoreTunNetwork() || !WriteRecord(record)) return false;
    // The record is written before any route is added, so a failure partway still leaves every
    // route and the DNS flag recorded; a later restore deletes only the routes RouteThere still
    // finds.
    for (const std::string& r : record.routes)
        if (!RunHelper({"route-add", record.device, r})) return false;
    return !record.dns || RunHelper({"dns-tun", record.device, plat::WideToUtf8(dnsAddress)});
}

bool RestoreTunNetwork() {
    std::string path = GetTunNetworkRecordPath();
    std::error_code ec;
    // No record path or no record file means nothing to undo, which counts as success.
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    std::string text;
    if (!ReadFile(path, text)) return false;
    TunRecord record = ParseRecord(text);
    bool done = true;
    // A record that names no device of the client's is nothing to act on.
    std::string folder = GetNetSystemSources().sysClassNet + "/" + record.device;
    if (nethelper::IsTunDeviceName(record.device) && std::filesystem::exists(folder, ec)) {
        // DNS goes back to DHCP before the routes are deleted; a failure marks done false, but
        // every step is still tried.
        if (record.dns && !RunHelper({"dns-dhcp", record.device})) done = false;
        for (const std::string& r : record.routes)
            if (RouteThere(record.device, r) && !RunHelper({"route-del", record.device, r})) done = false;
    }
    // Any failed undo keeps the record so that a later restore retries it.
    if (!done) return false;
    std::filesystem::remove(path, ec);
    return !std::filesystem::exists(path, ec);
}
