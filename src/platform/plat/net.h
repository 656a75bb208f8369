// Network facts of this machine and the user's system proxy: the IPv4 route
// table, interface DNS servers, local TCP ports in use, TCP connect timing,
// ICMP echo and the desktop's proxy settings (GSettings). Nothing here needs
// privileges; changing interface DNS goes through the client's helper.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace plat {

// Dotted-quad IPv4 text <-> address in network byte order. Only the four
// decimal parts form is accepted (no "1.2.3", no hex, no leading spaces).
bool ParseIpv4(const std::string& text, uint32_t& address);
std::string FormatIpv4(uint32_t address);
bool IsIpv6Text(const std::string& text);

// A usable interface name: 1-15 characters of letters, digits, '.', '_',
// '-' and '@', not starting with '-' and not "." or "..".
bool IsValidInterfaceName(const std::string& name);

// One row of the kernel's IPv4 route table (/proc/net/route); addresses in
// network byte order.
struct RouteEntry {
    std::string iface;
    uint32_t destination = 0;
    uint32_t gateway = 0;
    uint32_t mask = 0;
    uint32_t flags = 0;
    uint32_t metric = 0;
};
constexpr uint32_t kRouteUp = 0x0001;
constexpr uint32_t kRouteGateway = 0x0002;

// Parses the text of /proc/net/route; rows that do not parse are skipped.
std::vector<RouteEntry> ParseRouteTable(const std::string& text);
// False when the file cannot be read.
bool ReadRouteTable(const std::string& path, std::vector<RouteEntry>& routes);
// The default route that the kernel uses: the up row with destination and
// mask 0 and the lowest metric (the first of equals). Null when none.
const RouteEntry* FindDefaultRoute(const std::vector<RouteEntry>& routes);

// Interface index of a name, -1 when there is no such interface.
int32_t InterfaceIndex(const std::string& name);
// The system's interfaces in index order, the loopback left out.
std::vector<std::string> ListInterfaces();

// Local ports of the TCP sockets (connections and listeners) in a
// /proc/net/tcp or /proc/net/tcp6 text.
std::set<uint16_t> ParseTcpTablePorts(const std::string& text);
// False when no file could be read.
bool ReadTcpPortsInUse(const std::vector<std::string>& paths, std::set<uint16_t>& ports);

// Socket inodes of the listening sockets in a /proc/net/tcp or /proc/net/tcp6
// text that take connections to 127.0.0.1 on the port (bound to it, to the
// wildcard address, or to either in IPv4-mapped form).
std::vector<uint64_t> ParseLoopbackListeners(const std::string& text, uint16_t port);
// Who answers connections to 127.0.0.1:port: the process (every such
// listener is among the open descriptors of it or of a process it started),
// another program, nobody, or Unknown when the tables or the process's
// descriptors cannot be read.
enum class ListenerOwner { Process, Other, Nobody, Unknown };
ListenerOwner LoopbackListenerOwner(uint16_t port, int pid,
                                    const std::vector<std::string>& tables = {"/proc/net/tcp", "/proc/net/tcp6"});

// The "nameserver" addresses of a resolv.conf text, in order.
std::vector<std::string> ParseResolvConf(const std::string& text);
// The DNS servers set on one link through systemd-resolved (its saved link
// file "SERVERS=" line), in order; empty when none or no file.
std::vector<std::string> ParseResolvedLinkServers(const std::string& text);

// Milliseconds a TCP connect to the IPv4 address takes (a connect within 1 ms
// counts as 1), -1 when the address does not parse or the connect fails or
// takes longer than timeoutMs.
int32_t TcpConnectTime(const std::string& ipv4, uint16_t port, int timeoutMs);

// ICMP echo. The unprivileged kind is the kernel's ping socket, open to the
// groups of net.ipv4.ping_group_range; the raw kind needs CAP_NET_RAW.
enum class IcmpSocketKind { Unprivileged, Raw };
// True when net.ipv4.ping_group_range admits one of this process's groups.
bool IcmpUnprivilegedAllowed();
// Round trip in milliseconds of one echo (at least 1), -1 on failure; error gets the
// errno of a socket that could not be opened (EACCES: not allowed), else 0
// or ETIMEDOUT.
int32_t IcmpEcho(const std::string& ipv4, int timeoutMs, IcmpSocketKind kind, int* error = nullptr);
// An echo reply as the socket hands it over (a raw socket with the IP header
// in front): its identifier and sequence; false for anything else.
bool ReadEchoReply(const uint8_t* data, size_t size, IcmpSocketKind kind, uint16_t& identifier,
                   uint16_t& sequence);

// The desktop's proxy settings (org.gnome.system.proxy and its http and
// https children), as far as the client reads and writes them.
struct SystemProxySettings {
    std::string mode;  // "none", "manual" or "auto"
    std::string autoconfigUrl;
    std::vector<std::string> ignoreHosts;
    std::string httpHost;
    int32_t httpPort = 0;
    std::string httpsHost;
    int32_t httpsPort = 0;
};
// False when the schemas are not installed or no settings backend keeps
// what is written (GIO's in-memory fallback).
bool SystemProxyAvailable();
// What the store holds now, as other programs read it; false when it
// cannot be read.
bool ReadSystemProxy(SystemProxySettings& settings);
// Writes every field; true once the store reads back what was written.
bool WriteSystemProxy(const SystemProxySettings& settings);
// A text form of the settings (one "key<TAB>value" line each) and back,
// used to keep the user's own settings on disk while ours are applied.
std::string SerializeSystemProxy(const SystemProxySettings& settings);
bool ParseSystemProxy(const std::string& text, SystemProxySettings& settings);
// The keyfile store's file is there but holds no settings at all (empty, or
// no key file): what a write that failed half-way leaves behind (GIO
// truncates it when the disk is full). False for every other store.
bool SystemProxyStoreBlank();
// Which store the proxy settings are written to: "keyfile:" and the
// canonical path of the keyfile backend's file, else "desktop" (dconf, or
// whatever else keeps the user's settings: the user's one store).
std::string SystemProxyStore();
// Returns once the store's file has not changed for quietMs, or after
// boundMs at most (false then). Only a keyfile store is watched: a writer of
// it rewrites the whole file from what it read, possibly before another's
// change; other stores take each writer's own keys and return at once.
bool WaitSystemProxyStoreQuiet(int quietMs, int boundMs);

}  // namespace plat
