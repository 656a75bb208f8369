// The fixed set of operations of the privileged network helper, which the
// client starts through pkexec for the steps that need root. The helper and
// the client share this parser: the helper accepts nothing else, and the
// client builds only argument lists that the parser accepts. It depends on
// the C library alone, so the helper stays small.
#pragma once

#include <string>
#include <vector>

namespace nethelper {

enum class Operation {
    SetStaticDns,  // "dns-static" FAMILY INTERFACE PRIMARY [SECONDARY]
    SetDhcpDns,    // "dns-dhcp" INTERFACE
    // The whole-system engine's TUN device; DEVICE is one of the client's own
    // ("pelmora" and one or two digits), never another interface.
    AddTunDevice,  // "tun-add" DEVICE: a persistent TUN device owned by the user who ran pkexec
    // "tun-up" DEVICE DNS NETWORK...: up to eight IPv4 networks routed through
    // the device, and every name resolved through DNS on it. IPv6, which the
    // tunnel does not carry, is blocked meanwhile (see Ipv6BlockCommands).
    TunUp,
    // "tun-down" DEVICE: every route through the device and its DNS settings
    // dropped (when the device still exists), and the IPv6 block lifted
    // (also when the device is gone).
    TunDown,
    // "reinstall" PACKAGE: one of the outside packages that the client
    // depends on (IsRepairablePackage) installed again from the package
    // sources, which brings back a program of it that was deleted.
    ReinstallPackage,
};

struct Request {
    Operation operation = Operation::SetDhcpDns;
    bool ipv6 = false;  // FAMILY "ipv4" or "ipv6"
    std::string interfaceName;
    std::vector<std::string> servers;  // one or two, of the family
    std::vector<std::string> networks;  // tun-up: "a.b.c.d/n"
    // tun-add: the owner's user id. Never an argument: the helper takes it
    // from pkexec's record of who called it.
    std::string ownerUid;
    std::string package;  // reinstall
};

// 1-15 characters of letters, digits, '.', '_', '-', '@'; not starting with
// '-' (never taken for an option) and not "." or "..".
bool IsInterfaceName(const std::string& text);
// Exactly four dotted decimal parts.
bool IsIpv4Address(const std::string& text);
bool IsIpv6Address(const std::string& text);
// The client's TUN devices: "pelmora" and one or two digits.
bool IsTunDeviceName(const std::string& text);
// An IPv4 network "a.b.c.d/n", n 1-32 without leading zeros, no host bits set.
bool IsIpv4Network(const std::string& text);
// A user id: decimal digits without a leading zero (or "0"), below 2^32 - 1.
bool IsUserId(const std::string& text);

// The packages that "reinstall" accepts: the engines' programs that the
// client's package depends on, and nothing else.
bool IsRepairablePackage(const std::string& text);
inline constexpr const char* kAptGet = "/usr/bin/apt-get";

// Parses the helper's arguments (without the program name). False with a
// short reason for anything outside the fixed set.
bool ParseRequest(const std::vector<std::string>& arguments, Request& request, std::string& error);

// The arguments that stand for the request (the inverse of ParseRequest);
// empty when the request would not parse.
std::vector<std::string> RequestArguments(const Request& request);

// The system commands that carry the request out, run in order until one
// fails, each an argument vector with an absolute program path. Empty for a
// tun-add request without a valid owner.
std::vector<std::vector<std::string>> SystemCommands(const Request& request);
// The first of them.
std::vector<std::string> SystemCommand(const Request& request);
// Whether the operation works on an interface that must exist already.
bool NeedsExistingInterface(Operation operation);
// Whether every command runs even after one failed (putting things back
// goes as far as it can); otherwise the first failure ends the operation.
bool RunsEveryCommand(Operation operation);

// While the whole-system mode runs, IPv6 must not leave outside the tunnel,
// whatever the routing table holds (a default route, a wider route such as
// 2000::/3, a route through a router, a routing-policy rule of the
// system's). A rule of the client's own goes ahead of every rule but the
// local table's and sends every lookup to a table of the client's own: the
// local network's own routes of the main table (OnLinkIpv6Routes), copied
// when the tunnel goes up, and an unreachable default route, which makes
// everything else fail at once. The rule carries the client's own protocol number, so
// that only it is ever taken away.
inline constexpr const char* kIpv6BlockProtocol = "213";
inline constexpr const char* kIpv6BlockTable = "5260620";
struct OnLinkRoute {
    std::string network;  // "prefix/length" or an address
    std::string device;
};
// The local network's routes in a route list in the form of "ip -6 route
// show table main": those of the interfaces' own addresses (proto kernel)
// and those the routers announce as on the link (proto ra), without a
// router, on a device other than the loopback.
std::vector<OnLinkRoute> OnLinkIpv6Routes(const std::string& routeList);
// Fills the client's table (emptied first when it holds anything: the
// unreachable route goes in before the copies) and adds the rule unless it is
// there already.
std::vector<std::vector<std::string>> Ipv6BlockCommands(const std::vector<OnLinkRoute>& onLink, bool rulePresent,
                                                        bool tableFilled);
// Takes the rule away (when present) and empties the table (when it holds
// anything).
std::vector<std::vector<std::string>> Ipv6UnblockCommands(bool rulePresent, bool tableFilled);
// Whether a rule list in the form of "ip -6 rule show" holds the rule.
bool HasIpv6BlockRule(const std::string& ruleList);
inline constexpr const char* kIp = "/usr/bin/ip";

// Earlier versions blocked IPv6 by an unreachable default route of metric 1
// alone; a run of theirs that crashed may have left it. The route is taken
// away only while it is there (a removal by these words would also take a
// real default route of metric 1).
std::vector<std::string> LegacyIpv6UnblockCommand();
// Whether an IPv6 route table in the form of /proc/net/ipv6_route holds that
// route.
bool HasIpv6Block(const std::string& routeTable);
inline constexpr const char* kIpv6RouteTable = "/proc/net/ipv6_route";

// What the helper prints as its last line when the operation succeeded.
inline constexpr const char* kSuccessLine = "ok";

}  // namespace nethelper
