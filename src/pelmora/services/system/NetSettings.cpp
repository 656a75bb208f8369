#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "services/system/NetHelperCommand.h"
#include "services/system/Utility.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

std::wstring g_strDefaultGateway;
std::wstring g_strGatewayInterface;
std::wstring g_strPrimaryDns;
std::wstring g_strSecondDns;
bool g_bDhcpDns = false;
int32_t g_nRouteIfIndex = -1;

namespace {

std::mutex g_runnerMutex;
NetCommandRunner g_runner;

std::wstring RunHelper(const std::vector<std::wstring>& command, int timeoutMs = 60000) {
    NetCommandRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        runner = g_runner;
    }
    if (runner) return runner(command);
    return RunCommandCaptureOutput(command, L"", timeoutMs);
}

std::vector<plat::RouteEntry> ReadRoutes() {
    std::vector<plat::RouteEntry> routes;
    plat::ReadRouteTable(GetNetSystemSources().routeTable, routes);
    return routes;
}

// The gateway of an interface: that of its default route, else that of its
// first route through a gateway.
std::string InterfaceGateway(const std::vector<plat::RouteEntry>& routes, const std::string& iface) {
    std::vector<plat::RouteEntry> own;
    for (const plat::RouteEntry& r : routes)
        if (r.iface == iface) own.push_back(r);
    if (const plat::RouteEntry* d = plat::FindDefaultRoute(own)) return plat::FormatIpv4(d->gateway);
    for (const plat::RouteEntry& r : own)
        if ((r.flags & plat::kRouteUp) && (r.flags & plat::kRouteGateway) && r.gateway != 0)
            return plat::FormatIpv4(r.gateway);
    return std::string();
}

// The system's interfaces, then those that only the route table names.
std::vector<std::string> Interfaces(const std::vector<plat::RouteEntry>& routes) {
    std::vector<std::string> names = plat::ListInterfaces();
    std::set<std::string> seen(names.begin(), names.end());
    for (const plat::RouteEntry& r : routes)
        if (r.iface != "lo" && seen.insert(r.iface).second) names.push_back(r.iface);
    return names;
}

std::vector<std::string> Ipv4Only(const std::vector<std::string>& servers) {
    std::vector<std::string> out;
    uint32_t a;
    for (const std::string& s : servers)
        if (plat::ParseIpv4(s, a)) out.push_back(s);
    return out;
}

// The DNS servers set on the link through systemd-resolved; false when
// resolved keeps no record of such settings on this machine.
bool LinkServers(const std::string& iface, std::vector<std::string>& servers) {
    const std::string& dir = GetNetSystemSources().resolvedLinkDir;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return false;
    servers.clear();
    int32_t index = plat::InterfaceIndex(iface);
    std::string text;
    if (index > 0 && ReadSystemFile(dir + "/" + std::to_string(index), text))
        servers = Ipv4Only(plat::ParseResolvedLinkServers(text));
    return true;
}

std::vector<std::string> GlobalServers() {
    for (const std::string& path : GetNetSystemSources().resolvConfs) {
        std::string text;
        if (ReadSystemFile(path, text)) return Ipv4Only(plat::ParseResolvConf(text));
    }
    return {};
}

// ---- system proxy ----

// Held across each change of the desktop's proxy and its records; timed, so
// that the program's forced end can wait for a write under way.
std::timed_mutex g_proxyMutex;

bool IsHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.') return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "host:port" with a host name, an IPv4 address or a bracketed IPv6 address.
bool ParseProxyServer(const std::wstring& server, std::string& host, int32_t& port) {
    std::string text = plat::WideToUtf8(server);
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon - 1 > 5) return false;
    int32_t p = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        p = p * 10 + (text[i] - '0');
    }
    if (p < 1 || p > 65535) return false;
    std::string h = text.substr(0, colon);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        if (!nethelper::IsIpv6Address(h.substr(1, h.size() - 2))) return false;
        h = h.substr(1, h.size() - 2);
    } else if (!IsHostName(h)) {
        return false;
    }
    host = h;
    port = p;
    return true;
}

bool IsAutoConfigUrl(const std::wstring& url) {
    std::string text = plat::WideToUtf8(url);
    if (text.size() > 2048) return false;
    bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0 || text.rfind("file://", 0) == 0;
    if (!scheme) return false;
    size_t rest = text.find("://") + 3;
    if (rest >= text.size()) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

// What the client last set, kept beside the user's saved copy before it is
// set: the client gives the user's settings back only while the desktop
// still has these.
// The client's other proxy files lie beside the saved copy.
std::string BesideSavedCopy(const char* name) {
    std::string path = GetSystemProxyBackupPath();
    return path.empty() ? path : (std::filesystem::path(path).parent_path() / name).string();
}

constexpr const char* kAppliedName = "system-proxy.applied";

std::string AppliedProxyPath() { return BesideSavedCopy(kAppliedName); }

bool ReadProxyFile(const std::string& path, plat::SystemProxySettings& settings) {
    std::string text;
    return !path.empty() && ReadSystemFile(path, text) && plat::ParseSystemProxy(text, settings);
}

// Where the client's change of the desktop's proxy stands, kept in the
// applied record. The store now takes a whole setting at once, but earlier
// versions wrote one key at a time with the mode at "none" first, and one
// ended half-way left "none" there: under a change not yet done that "none"
// is the client's own step, not the user's choice.
enum class ProxyChange {
    Applying,   // its settings are being written
    Applied,    // the store took them
    Restoring,  // the user's saved settings are being written back
};

struct ProxyRecord {
    plat::SystemProxySettings settings;
    ProxyChange change = ProxyChange::Applied;
};

constexpr const char* kChangeKey = "change";

const char* ChangeName(ProxyChange change) {
    switch (change) {
    case ProxyChange::Applying: return "applying";
    case ProxyChange::Restoring: return "restoring";
    case ProxyChange::Applied: break;
    }
    return "applied";
}

// A record without the line (an earlier version's) was written once the
// store had taken it.
bool ReadProxyRecord(ProxyRecord& record) {
    std::string text;
    const std::string path = AppliedProxyPath();
    if (path.empty() || !ReadSystemFile(path, text) || !plat::ParseSystemProxy(text, record.settings)) return false;
    record.change = ProxyChange::Applied;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line == std::string(kChangeKey) + "\t" + ChangeName(ProxyChange::Applying))
            record.change = ProxyChange::Applying;
        else if (line == std::string(kChangeKey) + "\t" + ChangeName(ProxyChange::Restoring))
            record.change = ProxyChange::Restoring;
    }
    return true;
}

bool WriteProxyRecord(const ProxyRecord& record) {
    const std::string path = AppliedProxyPath();
    return !path.empty() &&
           WriteFileAtomically(path, plat::SerializeSystemProxy(record.settings) + kChangeKey + "\t" +
                                         ChangeName(record.change) + "\n");
}

// The store stands where the client left it half-way between two settings.
bool ClientMidway(const plat::SystemProxySettings& current, const ProxyRecord& record) {
    return record.change != ProxyChange::Applied && current.mode == "none";
}

plat::SystemProxySettings NoProxy() {
    plat::SystemProxySettings none;
    none.mode = "none";
    none.ignoreHosts = {"localhost", "127.0.0.0/8", "::1"};
    return none;
}

// The desktop's proxy is the one described: same mode and the same
// auto-config URL or proxy address.
bool SameProxy(const plat::SystemProxySettings& a, const plat::SystemProxySettings& b) {
    if (a.mode != b.mode) return false;
    if (a.mode == "auto") return a.autoconfigUrl == b.autoconfigUrl;
    if (a.mode == "manual") return a.httpHost == b.httpHost && a.httpPort == b.httpPort;
    return true;
}

bool EndsWithPac(const std::string& url) {
    const std::string tail = "/proxy.pac";
    return url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0;
}

// What this run set last. The applied copy goes with a restore, but another
// writer of the store can hand the client's address back later still.
plat::SystemProxySettings g_lastApplied;

// The auto-config addresses the client has handed to the desktop, kept
// across runs: its server's port can differ from run to run, and an address
// of an earlier run left in the store (its record lost with a kill, or
// written back by another program after the restore) names nothing that
// answers. Kept beside the records and in the private runtime folder, so
// that either lost alone (the settings folder deleted, a reboot) leaves the
// other. The newest last, a few at most.
constexpr const char* kHandedOutName = "system-proxy.handed-out";
constexpr size_t kHandedOutKept = 16;

std::vector<std::string> HandedOutPaths() {
    std::vector<std::string> paths;
    const std::string beside = BesideSavedCopy(kHandedOutName);
    if (!beside.empty()) paths.push_back(beside);
    if (!g_strTempDir.empty()) paths.push_back(plat::WideToUtf8(g_strTempDir) + kHandedOutName);
    return paths;
}

std::vector<std::string> HandedOutAddresses() {
    std::vector<std::string> all;
    for (const std::string& path : HandedOutPaths()) {
        std::string text;
        if (!ReadSystemFile(path, text)) continue;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && std::find(all.begin(), all.end(), line) == all.end()) all.push_back(line);
    }
    return all;
}

// Noted before the store names it. A note that cannot be written leaves the
// connect as it was: the record and the saved copy still cover this run.
void NoteHandedOut(const std::string& url) {
    std::vector<std::string> all = HandedOutAddresses();
    std::erase(all, url);
    all.push_back(url);
    if (all.size() > kHandedOutKept) all.erase(all.begin(), all.end() - kHandedOutKept);
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    for (const std::string& path : HandedOutPaths())
        if (!WriteFileAtomically(path, text))
            std::fprintf(stderr, "Pelmora: cannot note the auto-config address in %s\n", path.c_str());
}

bool HandedOut(const std::string& url) {
    const std::vector<std::string> all = HandedOutAddresses();
    return std::find(all.begin(), all.end(), url) != all.end();
}

// The client's own settings: what it set (the applied copy, what it set last
// in this run, an auto-config address it handed out in any run) or its
// private auto-config file. A local auto-config server of another program
// looks the same as the client's, so the address alone proves nothing.
bool IsClientProxy(const plat::SystemProxySettings& s) {
    plat::SystemProxySettings applied;
    if (!g_lastApplied.mode.empty() && SameProxy(s, g_lastApplied)) return true;
    if (ReadProxyFile(AppliedProxyPath(), applied) && SameProxy(s, applied)) return true;
    if (s.mode != "auto") return false;
    return (!g_strTempDir.empty() && s.autoconfigUrl == "file://" + plat::WideToUtf8(g_strTempDir) + "proxy.pac") ||
           HandedOut(s.autoconfigUrl);
}

// A proxy of this client's kind: its auto-config file or server, or a proxy
// on the loopback address.
bool LooksLikeClientProxy(const plat::SystemProxySettings& s) {
    if (s.mode == "auto")
        return (s.autoconfigUrl.rfind("http://127.0.0.1:", 0) == 0 || s.autoconfigUrl.rfind("file://", 0) == 0) &&
               EndsWithPac(s.autoconfigUrl);
    return s.mode == "manual" && s.httpHost == "127.0.0.1";
}

// Keeps what the desktop holds now as the user's settings. Settings that name
// the client's own address are no user's: another writer of the store can
// hand them back after a restore, and kept as the user's they would be put
// back on every disconnect; the user had no proxy of their own then. A copy
// already saved stays while the desktop still holds the client's settings
// (a second set, a restore the store did not take or that was cut short) or
// a store emptied by a failed write; anything else there is the user's
// choice since and replaces it.
bool SaveUserProxy(const plat::SystemProxySettings& current, const plat::SystemProxySettings& target) {
    std::string path = GetSystemProxyBackupPath();
    if (path.empty()) return false;
    std::error_code ec;
    ProxyRecord record;
    const bool midway = ReadProxyRecord(record) && ClientMidway(current, record);
    const bool ours = SameProxy(current, target) || IsClientProxy(current);
    if (std::filesystem::exists(path, ec) && (ours || midway || plat::SystemProxyStoreBlank())) return true;
    return WriteFileAtomically(path, plat::SerializeSystemProxy(ours ? NoProxy() : current));
}

// How long the store must be left alone after a restore before the copies go,
// how long the wait for that may last, and how often a settings put back
// again may be written anew.
constexpr int kStoreQuietMs = 200;
constexpr int kStoreQuietBoundMs = 2000;
constexpr int kRewrites = 3;

// The last restore ended because another program kept writing the client's
// proxy back over it.
std::atomic<bool> g_writtenBack{false};
// The last set of the client's proxy was taken by the store and then undone.
std::atomic<bool> g_setUndone{false};

// Where the store settled after a write of the client's.
enum class Settled {
    Holds,        // it holds what was written
    UsersChoice,  // it holds something else, which the user chose since
    WrittenBack,  // another program kept writing back what it held before
    Failed,       // it could not be read or written
};

// Another program of the keyfile store that read it before the client's
// write still writes the whole file back as it read it, with its own key.
// Once the store has been quiet a moment it is read again: what that
// program held before (`undone`) is written over again, a few times at
// most; anything else is the user's choice since.
Settled SettleStore(const plat::SystemProxySettings& written,
                    const std::function<bool(const plat::SystemProxySettings&)>& undone) {
    for (int round = 0;; ++round) {
        plat::WaitSystemProxyStoreQuiet(kStoreQuietMs, kStoreQuietBoundMs);
        plat::SystemProxySettings now;
        if (!plat::ReadSystemProxy(now)) return Settled::Failed;
        if (SameProxy(now, written)) return Settled::Holds;
        if (!undone(now)) return Settled::UsersChoice;
        if (round == kRewrites) return Settled::WrittenBack;
        if (!plat::WriteSystemProxy(written)) return Settled::Failed;
    }
}

// The restore's settling: the client's settings written back are undone.
bool StillGivenBack(const plat::SystemProxySettings& given, const ProxyRecord& record) {
    const Settled settled = SettleStore(given, [&record](const plat::SystemProxySettings& now) {
        return SameProxy(now, record.settings) || ClientMidway(now, record);
    });
    if (settled == Settled::WrittenBack) {
        g_writtenBack = true;
        std::fprintf(stderr,
                     "Pelmora: another program keeps writing the client's proxy back into the desktop's "
                     "settings; the saved copy stays for the next try\n");
    }
    return settled == Settled::Holds || settled == Settled::UsersChoice;
}

// Without a record or a saved copy (lost with a kill, or dropped by a
// restore that another program undid later) only the client's own address
// is known: it names nothing that answers now, so the proxy goes off, and
// the user hears that their settings could not be given back.
ProxyRestore DropClientProxyWithoutRecord() {
    plat::SystemProxySettings current;
    if (!plat::SystemProxyAvailable() || !plat::ReadSystemProxy(current) || !IsClientProxy(current))
        return ProxyRestore::Done;
    const plat::SystemProxySettings none = NoProxy();
    if (!plat::WriteSystemProxy(none) || plat::SystemProxyStoreBlank() ||
        !StillGivenBack(none, ProxyRecord{current, ProxyChange::Restoring}))
        return ProxyRestore::StoreFailed;
    std::fprintf(stderr,
                 "Pelmora: the desktop's proxy named this client's own address with no saved copy of the user's "
                 "settings; the proxy is off now\n");
    return ProxyRestore::CopyLost;
}

// Gives the user's settings back where the desktop still holds what the
// client applied, or its step half-way to or from it, and drops the copies
// once the store reads back what was written; until then they stay for the
// next try.
ProxyRestore RestoreUserProxy() {
    std::string path = GetSystemProxyBackupPath();
    if (path.empty()) return ProxyRestore::Done;
    const std::string appliedPath = AppliedProxyPath();
    std::error_code ec;
    ProxyRecord record;
    plat::SystemProxySettings saved, current;
    const bool haveApplied = ReadProxyRecord(record);
    if (!std::filesystem::exists(path, ec) && !std::filesystem::exists(appliedPath, ec))
        return DropClientProxyWithoutRecord();
    if (!plat::SystemProxyAvailable() || !plat::ReadSystemProxy(current)) return ProxyRestore::StoreFailed;
    ProxyRestore result = ProxyRestore::Done;
    // Without a note of what was set (a run that did not keep one), the
    // client's kind of proxy counts as its own. A store left empty after the
    // client wrote to it lost the client's write, not the user's choice.
    const bool ours = plat::SystemProxyStoreBlank() ||
                      (haveApplied ? SameProxy(current, record.settings) || ClientMidway(current, record)
                                   : LooksLikeClientProxy(current));
    if (ours) {
        if (!ReadProxyFile(path, saved)) {
            // Gone or unreadable: the user's settings are unknown, the
            // client's own address is not; no proxy beats a dead one.
            saved = NoProxy();
            result = ProxyRestore::CopyLost;
        } else if ((haveApplied && SameProxy(saved, record.settings)) || IsClientProxy(saved)) {
            saved = NoProxy();  // a copy of the client's own settings
        }
        // Noted before the store is written, and kept until the store still
        // holds the user's settings a moment later: a restore cut short is
        // finished by the next one.
        if (!haveApplied) record.settings = current;
        if (record.change != ProxyChange::Restoring) {
            record.change = ProxyChange::Restoring;
            WriteProxyRecord(record);
        }
        if (!plat::WriteSystemProxy(saved) || plat::SystemProxyStoreBlank() || !StillGivenBack(saved, record))
            return ProxyRestore::StoreFailed;
    }
    // Put back, or changed by the user since: the user's choice stays. The
    // record goes first: a copy left alone is given back only where the
    // store holds the client's kind of proxy.
    std::filesystem::remove(appliedPath, ec);
    std::filesystem::remove(path, ec);
    return result;
}

int32_t ApplyProxy(bool manual, const std::string& host, int32_t port, const std::string& url) {
    std::lock_guard lock(g_proxyMutex);
    plat::SystemProxySettings current;
    if (!plat::ReadSystemProxy(current)) return 0;
    plat::SystemProxySettings s = current;
    if (manual) {
        s.mode = "manual";
        s.httpHost = s.httpsHost = host;
        s.httpPort = s.httpsPort = port;
        // Local addresses go direct.
        s.ignoreHosts = {"localhost", "127.0.0.0/8", "::1"};
    } else {
        s.mode = "auto";
        s.autoconfigUrl = url;
    }
    if (!SaveUserProxy(current, s)) return 0;
    if (!WriteProxyRecord({s, ProxyChange::Applying})) return 0;
    g_lastApplied = s;
    if (!manual) NoteHandedOut(url);
    if (!plat::WriteSystemProxy(s)) return 0;
    // From here a "none" in the store is another writer's (the user's).
    WriteProxyRecord({s, ProxyChange::Applied});
    // Read back once quiet: another program may put back what it read
    // before this write. Not set unless the store still holds it.
    const Settled settled =
        SettleStore(s, [&current](const plat::SystemProxySettings& now) { return SameProxy(now, current); });
    if (settled == Settled::WrittenBack)
        std::fprintf(stderr,
                     "Pelmora: another program keeps writing the earlier proxy settings back into the desktop's "
                     "settings; the client's proxy is not set\n");
    g_setUndone = settled == Settled::WrittenBack || settled == Settled::UsersChoice;
    return settled == Settled::Holds ? 1 : 0;
}

}  // namespace

bool ReadSystemFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

NetSystemSources& GetNetSystemSources() {
    static NetSystemSources sources;
    return sources;
}

void SetNetCommandRunner(NetCommandRunner runner) {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}

std::wstring GetDefaultGateway() {
    std::vector<plat::RouteEntry> routes = ReadRoutes();
    const plat::RouteEntry* d = plat::FindDefaultRoute(routes);
    return d ? plat::Utf8ToWide(plat::FormatIpv4(d->gateway)) : std::wstring();
}

int32_t GetDefaultRouteIfIndex() {
    std::vector<plat::RouteEntry> routes = ReadRoutes();
    const plat::RouteEntry* d = plat::FindDefaultRoute(routes);
    return d ? plat::InterfaceIndex(d->iface) : -1;
}

std::wstring GetGatewayInterfaceName() {
    if (g_strDefaultGateway.empty()) return std::wstring();
    std::string gateway = plat::WideToUtf8(g_strDefaultGateway);
    std::vector<plat::RouteEntry> routes = ReadRoutes();
    for (const std::string& iface : Interfaces(routes))
        if (InterfaceGateway(routes, iface) == gateway) return plat::Utf8ToWide(iface);
    return std::wstring();
}

int32_t GetAdapterList(std::vector<AdapterInfo>& adapters) {
    std::vector<plat::RouteEntry> routes = ReadRoutes();
    std::vector<std::string> global = GlobalServers();
    int32_t count = 0;
    for (const std::string& iface : Interfaces(routes)) {
        AdapterInfo info;
        info.adapterName = iface;
        info.gateway = InterfaceGateway(routes, iface);
        std::vector<std::string> servers;
        if (!LinkServers(iface, servers) || servers.empty()) servers = global;
        if (!servers.empty()) info.primaryDns = servers[0];
        if (servers.size() > 1) info.secondaryDns = servers[1];
        adapters.push_back(info);
        ++count;
    }
    return count;
}

bool LoadGatewayAdapterDns() {
    if (g_strDefaultGateway.empty()) return false;
    std::vector<AdapterInfo> adapters;
    if (GetAdapterList(adapters) == 0) return false;
    std::string gateway = plat::WideToUtf8(g_strDefaultGateway);
    for (const AdapterInfo& a : adapters) {
        if (a.gateway != gateway) continue;
        g_strPrimaryDns = plat::Utf8ToWide(a.primaryDns);
        g_strSecondDns = plat::Utf8ToWide(a.secondaryDns);
        // Servers set on the link are static; without them the network
        // (DHCP) supplies them. Without resolved the flag stays as it is.
        std::vector<std::string> own;
        if (LinkServers(a.adapterName, own)) g_bDhcpDns = own.empty();
        return true;
    }
    return false;
}

std::vector<std::wstring> BuildDnsHelperCommand(bool staticDns, bool ipv4, const std::wstring& interfaceName,
                                                const std::wstring& primary, const std::wstring& secondary) {
    nethelper::Request request;
    request.operation = staticDns ? nethelper::Operation::SetStaticDns : nethelper::Operation::SetDhcpDns;
    request.ipv6 = !ipv4;
    request.interfaceName = plat::WideToUtf8(interfaceName);
    if (staticDns) {
        request.servers.push_back(plat::WideToUtf8(primary));
        if (!secondary.empty()) request.servers.push_back(plat::WideToUtf8(secondary));
    }
    return BuildNetHelperCommand(nethelper::RequestArguments(request));
}

std::vector<std::wstring> BuildNetHelperCommand(const std::vector<std::string>& args) {
    nethelper::Request check;
    std::string error;
    if (args.empty() || g_strModuleDir.empty() || !nethelper::ParseRequest(args, check, error)) return {};
    std::vector<std::wstring> command = {L"/usr/bin/pkexec", g_strModuleDir + L"pelmora-net-helper"};
    for (const std::string& a : args) command.push_back(plat::Utf8ToWide(a));
    return command;
}

bool RunNetHelperCommand(const std::vector<std::wstring>& command, int timeoutMs) {
    if (command.empty()) return false;
    std::wstring output = RunHelper(command, timeoutMs);
    // The helper prints its success line last.
    while (!output.empty() && (output.back() == L'\n' || output.back() == L'\r' || output.back() == L' '))
        output.pop_back();
    size_t start = output.find_last_of(L'\n');
    std::wstring last = start == std::wstring::npos ? output : output.substr(start + 1);
    return plat::WideToUtf8(last) == nethelper::kSuccessLine;
}

bool SetInterfaceStaticDns(bool ipv4, const std::wstring& primary, const std::wstring& secondary) {
    if (g_strGatewayInterface.empty() || primary.empty()) return false;
    return RunNetHelperCommand(BuildDnsHelperCommand(true, ipv4, g_strGatewayInterface, primary, secondary));
}

bool SetInterfaceDhcpDns() {
    if (g_strGatewayInterface.empty()) return false;
    return RunNetHelperCommand(BuildDnsHelperCommand(false, true, g_strGatewayInterface, L"", L""));
}

std::wstring FormatByteSize(double bytes) {
    if (bytes == 0) return L"0.00 Byte";
    double magnitude = std::fabs(bytes);
    std::wstring text;
    if (magnitude > 1073741824.0) text = FormatString(L"%.2fGB", magnitude / 1073741824.0);
    else if (magnitude > 1048576.0) text = FormatString(L"%.2fMB", magnitude / 1048576.0);
    else if (magnitude > 1024.0) text = FormatString(L"%.2fKB", magnitude / 1024.0);
    else text = FormatString(L"%.2fByte", magnitude);
    return bytes < 0 ? L"-" + text : text;
}

uint16_t FindFreeTcpPort(uint16_t port) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> range(1025, 33792);
    uint16_t candidate = port;
    for (int tries = 0;;) {
        std::set<uint16_t> used;
        if (!plat::ReadTcpPortsInUse(GetNetSystemSources().tcpTables, used) || used.empty()) return candidate;
        if (used.count(candidate) == 0) return candidate;
        candidate = static_cast<uint16_t>(range(random));
        if (++tries == 10000) return candidate;  // the last one untested
    }
}

int32_t TcpConnectPing(const std::wstring& ip, int32_t port) {
    if (port < 1 || port > 65535) return -1;
    return plat::TcpConnectTime(plat::WideToUtf8(ip), static_cast<uint16_t>(port), 3000);
}

void GetRasPhonebookEntries(std::vector<std::wstring>&) {}
void GetConnectedRasEntries(std::vector<std::wstring>&) {}

std::wstring QueryConnectionProxyServer(const std::wstring& connection) {
    plat::SystemProxySettings s;
    if (!connection.empty() || !plat::ReadSystemProxy(s) || s.mode != "manual" || s.httpHost.empty()) return L"";
    std::string host = s.httpHost.find(':') != std::string::npos ? "[" + s.httpHost + "]" : s.httpHost;
    return plat::Utf8ToWide(host + ":" + std::to_string(s.httpPort));
}

std::wstring QueryConnectionAutoConfigUrl(const std::wstring& connection) {
    plat::SystemProxySettings s;
    if (!connection.empty() || !plat::ReadSystemProxy(s) || s.mode != "auto") return L"";
    return plat::Utf8ToWide(s.autoconfigUrl);
}

int32_t SetConnectionProxyServer(const std::wstring& server, bool on, const std::wstring& connection) {
    if (!connection.empty() || !plat::SystemProxyAvailable()) return 0;
    if (!on) {
        return RestoreSystemProxy() == ProxyRestore::StoreFailed ? 0 : 1;
    }
    g_setUndone = false;
    std::string host;
    int32_t port = 0;
    if (!ParseProxyServer(server, host, port)) return 0;
    return ApplyProxy(true, host, port, std::string());
}

int32_t SetConnectionAutoConfigUrl(const std::wstring& url, bool on, const std::wstring& connection) {
    if (!connection.empty() || !plat::SystemProxyAvailable()) return 0;
    if (!on) {
        return RestoreSystemProxy() == ProxyRestore::StoreFailed ? 0 : 1;
    }
    g_setUndone = false;
    if (!IsAutoConfigUrl(url)) return 0;
    return ApplyProxy(false, std::string(), 0, plat::WideToUtf8(url));
}

int32_t SetAutoConfigUrlForEntries(const std::wstring& url, const std::vector<std::wstring>& entries, bool on) {
    int32_t count = 0;
    for (const std::wstring& entry : entries)
        if (SetConnectionAutoConfigUrl(url, on, entry)) ++count;
    return count;
}

ProxyRestore RestoreSystemProxy() {
    std::lock_guard lock(g_proxyMutex);
    g_writtenBack = false;
    return RestoreUserProxy();
}

bool RestoreSavedSystemProxy() { return RestoreSystemProxy() != ProxyRestore::StoreFailed; }

ProxyRestore RestoreLeftoverSystemProxy() { return RestoreSystemProxy(); }

bool SystemProxyWrittenBack() { return g_writtenBack; }

bool SystemProxySetUndone() { return g_setUndone; }

bool HoldSystemProxyWrites(int timeoutMs) {
    // Never let go: the program ends next, and no later write may begin.
    return g_proxyMutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void RemoveLeftoverProxyTemps() {
    const std::string saved = GetSystemProxyBackupPath();
    if (saved.empty()) return;
    const std::string names[] = {std::filesystem::path(saved).filename().string(),
                                 kAppliedName, kHandedOutName};
    // mkstemp's names: the file's own, a dot, six letters or digits.
    auto isTemp = [&names](const std::string& name) {
        for (const std::string& own : names) {
            if (name.size() != own.size() + 7 || name.compare(0, own.size() + 1, own + ".") != 0) continue;
            return std::all_of(name.end() - 6, name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        }
        return false;
    };
    // The records' folder, and the runtime folder of the second note.
    std::vector<std::filesystem::path> folders = {std::filesystem::path(saved).parent_path()};
    if (!g_strTempDir.empty()) folders.emplace_back(plat::WideToUtf8(g_strTempDir));
    std::lock_guard lock(g_proxyMutex);
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            struct stat st {};
            if (!isTemp(entry.path().filename().string()) || ::lstat(entry.path().c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600 || st.st_uid != ::geteuid())
                continue;
            if (::unlink(entry.path().c_str()) != 0)
                std::fprintf(stderr, "Pelmora: cannot remove the leftover %s: %s\n", entry.path().c_str(),
                             std::strerror(errno));
        }
    }
}

std::string GetSystemProxyBackupPath() {
    std::filesystem::path folder;
    if (!g_strConfigDbPath.empty()) {
        folder = std::filesystem::path(plat::WideToUtf8(g_strConfigDbPath)).parent_path();
    } else {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (config && *config == '/') folder = std::filesystem::path(config) / "Pelmora";
        else if (home && *home == '/') folder = std::filesystem::path(home) / ".config" / "Pelmora";
        else return std::string();
    }
    return (folder / "system-proxy.saved").string();
}
