// The network settings that the connection engines depend on: the default
// route and its interface, that interface's DNS servers (changed through the
// privileged helper), free local TCP ports, TCP connect timing, a byte-count
// formatter and the user's system proxy.
//
// The system proxy is the desktop's (GSettings org.gnome.system.proxy). The
// user's own settings are saved to a file before the client first changes
// them and put back when the client clears its proxy, or, after a crash, by
// RestoreSavedSystemProxy on the next start. There are no dial-up entries
// here: the only connection is the one named "" (the LAN settings).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Network facts of the start-up sequence, which writes them before any engine
// runs; the functions below read them.
extern std::wstring g_strDefaultGateway;
extern std::wstring g_strGatewayInterface;
extern std::wstring g_strPrimaryDns;
extern std::wstring g_strSecondDns;
extern bool g_bDhcpDns;
extern int32_t g_nRouteIfIndex;

// One network interface with its gateway and DNS servers (dotted IPv4, ""
// when none).
struct AdapterInfo {
    std::string adapterName;  // the interface name
    std::string gateway;
    std::string primaryDns;
    std::string secondaryDns;
};

// Where the network facts are read from; tests point these at fixtures.
struct NetSystemSources {
    std::string routeTable = "/proc/net/route";
    std::vector<std::string> tcpTables = {"/proc/net/tcp", "/proc/net/tcp6"};
    // The first of these that can be read gives the DNS servers of every
    // interface that has none of its own.
    std::vector<std::string> resolvConfs = {"/run/systemd/resolve/resolv.conf", "/etc/resolv.conf"};
    // systemd-resolved keeps here one file per interface index with the DNS
    // servers set on that link ("SERVERS=").
    std::string resolvedLinkDir = "/run/systemd/resolve/netif";
    // One folder per interface; a TUN device has "tun_flags" and "owner".
    std::string sysClassNet = "/sys/class/net";
    // The IPv6 routes, where the whole-system mode's IPv6 block shows.
    std::string ipv6RouteTable = "/proc/net/ipv6_route";
};
NetSystemSources& GetNetSystemSources();
// The whole of a system file (those sources, a record of ours); false when
// it cannot be read.
bool ReadSystemFile(const std::string& path, std::string& text);

// Runs the privileged helper's command line and returns its output; tests
// replace it to see the command without running it. An empty function
// restores the default (RunCommandCaptureOutput).
using NetCommandRunner = std::function<std::wstring(const std::vector<std::wstring>&)>;
void SetNetCommandRunner(NetCommandRunner runner);

// Next hop of the default route, "" when none.
std::wstring GetDefaultGateway();
// Interface index of the default route, -1 when none.
int32_t GetDefaultRouteIfIndex();
// Name of the interface whose gateway is g_strDefaultGateway, "" when none.
std::wstring GetGatewayInterfaceName();
// Appends one record per interface; returns the number of records.
int32_t GetAdapterList(std::vector<AdapterInfo>& adapters);
// Fills g_strPrimaryDns, g_strSecondDns and, where systemd-resolved tells,
// g_bDhcpDns (no servers set on the link) from the gateway's interface.
bool LoadGatewayAdapterDns();

// Set the DNS servers of g_strGatewayInterface, or hand them back to DHCP,
// through the privileged helper. Every address is checked first; nothing runs
// for an empty interface or primary, or for a bad address. True when the
// helper reported success.
bool SetInterfaceStaticDns(bool ipv4, const std::wstring& primary, const std::wstring& secondary);
bool SetInterfaceDhcpDns();
// The helper's command line for a request, or empty when the interface or an
// address does not pass the checks.
std::vector<std::wstring> BuildDnsHelperCommand(bool staticDns, bool ipv4, const std::wstring& interfaceName,
                                                const std::wstring& primary, const std::wstring& secondary);

// The privileged helper's command line (pkexec, the helper beside the
// program, the arguments); empty when the helper would refuse the arguments
// or there is no program folder.
std::vector<std::wstring> BuildNetHelperCommand(const std::vector<std::string>& helperArguments);
// Runs a helper command line; true when the helper printed its success line
// last. After timeoutMs the helper is ended.
bool RunNetHelperCommand(const std::vector<std::wstring>& command, int timeoutMs = 60000);

// "0.00 Byte", "%.2fByte", "%.2fKB", "%.2fMB", "%.2fGB"; negative values get '-'.
std::wstring FormatByteSize(double bytes);
// The port when no TCP socket of the machine uses it, else a random port in
// 1025-33792 that none uses (the last one tried after 10000 tries).
uint16_t FindFreeTcpPort(uint16_t port);
// Milliseconds of a TCP connect to the IPv4 address (3000 ms at most; an
// answer within 1 ms counts as 1, since a delay of 0 means "not measured"),
// -1 on failure.
int32_t TcpConnectPing(const std::wstring& ip, int32_t port);

// Dial-up entries: none here.
void GetRasPhonebookEntries(std::vector<std::wstring>& entries);
void GetConnectedRasEntries(std::vector<std::wstring>& entries);

// The proxy server ("host:port") when a manual proxy is set, the auto-config
// URL when automatic configuration is set, else "". Only the connection ""
// exists.
std::wstring QueryConnectionProxyServer(const std::wstring& connection = std::wstring());
std::wstring QueryConnectionAutoConfigUrl(const std::wstring& connection = std::wstring());
// On: checks the server text ("host:port", port 1-65535) or the URL (http,
// https or file, no spaces or control characters), saves the user's settings
// when no saved copy exists yet, and sets the manual proxy (local addresses
// bypassed) or the auto-config URL (noted across runs as the client's own).
// Once the store has been quiet a moment it is read again, and the settings
// are written again where another program put back what it held before (a
// few times at most). Off: RestoreSystemProxy. Nonzero when the store then
// holds the settings (on) or the desktop no longer names the client (off).
int32_t SetConnectionProxyServer(const std::wstring& server, bool on, const std::wstring& connection = std::wstring());
int32_t SetConnectionAutoConfigUrl(const std::wstring& url, bool on, const std::wstring& connection = std::wstring());
// SetConnectionAutoConfigUrl for every entry; the number that succeeded.
int32_t SetAutoConfigUrlForEntries(const std::wstring& url, const std::vector<std::wstring>& entries, bool on);

// How giving the desktop's proxy back went.
enum class ProxyRestore {
    // The user's settings are back, or the desktop holds nothing the client
    // set (a proxy the user chose meanwhile stays).
    Done,
    // The desktop held the client's proxy but the user's saved copy was gone
    // or unreadable: the proxy is off now.
    CopyLost,
    // The store could not be read or did not take the write: the desktop may
    // still name the client's address. The saved copy stays for a repair.
    StoreFailed,
};
// Gives the user's saved settings back where the desktop still holds what
// the client applied, or the "none" an earlier version left half-way between
// two settings (a change cut short by a kill), and drops the saved copy once
// the store, left alone a moment, still holds them (another program may write
// back what it read before): the disconnect, Network reset, and the start
// after a crash alike. Without a saved copy or record, only the client's own
// settings in the store (an auto-config address it handed out in any run)
// are taken away: CopyLost.
ProxyRestore RestoreSystemProxy();
// RestoreSystemProxy for callers that only ask whether the store took it.
bool RestoreSavedSystemProxy();
ProxyRestore RestoreLeftoverSystemProxy();
// The last restore that failed did so because another program kept writing
// the client's proxy back over the user's settings (the store took them).
bool SystemProxyWrittenBack();
// The last set of the client's proxy was taken by the store and then undone:
// another program kept writing back what it held before, or the user chose
// other settings meanwhile. Other settings of the client's would fare no
// better, or override the user's.
bool SystemProxySetUndone();
// Waits up to timeoutMs for a change of the desktop's proxy under way to
// end and lets no later one begin: for a program about to end on the spot,
// which would otherwise cut it between two keys. False when it did not end
// in time (the next start finishes it).
bool HoldSystemProxyWrites(int timeoutMs);
// Removes the temporary files that writes of the saved copy, the applied
// record and the note of handed-out addresses leave when the program is
// killed in the middle: for a start that holds the instance lock and found
// no earlier run alive, since a running client's write under way looks the
// same.
void RemoveLeftoverProxyTemps();
// The file holding the user's saved settings: beside the settings database,
// else under the user's configuration folder.
std::string GetSystemProxyBackupPath();
