/*
 * Checks and translates the privileged helper's requests. ParseRequest matches an argument list
 * against the fixed operations using the address, network, interface and id checks.
 * RequestArguments writes a Request back as words and parses them again, returning an empty list
 * for anything refused. SystemCommands turns a request into absolute-path ip, resolvectl or
 * apt-get argument vectors, and NeedsExistingInterface and RunsEveryCommand tell callers how to
 * run them. For the IPv6 block, parsers read ip and /proc output, and the block and unblock
 * builders return the commands to run.
 */
#include "NetHelperCommand.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>

namespace nethelper {

namespace {
constexpr const char* kResolvectl = "/usr/bin/resolvectl";

// Decimal digits without a leading zero: "0" and "12" pass, while "07", "" and "+1" fail. Callers
// run it before stoi or stoull, so those never see a sign or any other character.
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return text.size() == 1 || text[0] != '0';
}
}  // namespace

// The name is "pelmora" followed by one or two characters, each a digit: "pelmora3" and
// "pelmora12" pass, while "pelmora" and "pelmora123" fail on length.
bool IsTunDeviceName(const std::string& text) {
    const std::string prefix = "pelmora";
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 2 || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool IsIpv4Network(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    std::string address = text.substr(0, slash), prefix = text.substr(slash + 1);
    if (!IsIpv4Address(address) || !IsDigits(prefix) || prefix.size() > 2) return false;
    int bits = std::stoi(prefix);
    if (bits < 1 || bits > 32) return false;
    in_addr a{};
    ::inet_pton(AF_INET, address.c_str(), &a);
    uint32_t host = ntohl(a.s_addr);
    // Shifting a 32-bit value by 32 is undefined in C++, so /32 takes the full mask directly;
    // other prefixes get their top bits set by the shift.
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    return (host & ~mask) == 0;
}

// At most ten digits keep stoull from overflowing; the comparison then refuses 4294967295, which
// also has ten digits.
bool IsUserId(const std::string& text) {
    if (!IsDigits(text) || text.size() > 10) return false;
    return std::stoull(text) < 0xFFFFFFFFull;
}

bool IsInterfaceName(const std::string& text) {
    if (text.empty() || text.size() > 15 || text == "." || text == ".." || text[0] == '-') return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-' || c == '@';
        if (!ok) return false;
    }
    return true;
}

bool IsIpv4Address(const std::string& text) {
    in_addr a{};
    return text.size() <= 15 && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsIpv6Address(const std::string& text) {
    in6_addr a{};
    // A zone suffix such as "%eth0" is refused outright, and the length stays below
    // INET6_ADDRSTRLEN, the longest textual IPv6 address plus its NUL.
    return text.size() < INET6_ADDRSTRLEN && text.find('%') == std::string::npos &&
           ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

namespace {

// Handles tun-add, tun-up and tun-down. args[0] is one of them here, and the device name is
// checked before the operation is chosen.
bool ParseTunRequest(const std::vector<std::string>& args, Request& request, std::string& error) {
    Request r;
    const std::string& name = args[0];
    // tun-up counts its name, device, DNS server and one to eight networks, so 4 to 11 words;
    // tun-add and tun-down take exactly 2.
    if (name == "tun-up" ? args.size() < 4 || args.size() > 11 : args.size() != 2) {
        error = name + (name == "tun-up" ? " takes a device, a DNS server and one to eight networks" : " takes a device");
        return false;
    }
    if (!IsTunDeviceName(args[1])) {
        error = "bad device name";
        return false;
    }
    r.interfaceName = args[1];
    if (name == "tun-add") {
        r.operation = Operation::AddTunDevice;
    } else if (name == "tun-down") {
        r.operation = Operation::TunDown;
    } else {
        r.operation = Operation::TunUp;
        if (!IsIpv4Address(args[2])) {
            error = "bad server address";
            return false;
        }
        r.servers.push_back(args[2]);
        for (size_t i = 3; i < args.size(); ++i) {
            if (!IsIpv4Network(args[i])) {
                error = "bad network";
                return false;
            }
            r.networks.push_back(args[i]);
        }
    }
    // The request is built in a local copy and moved out only on success, so a failure leaves the
    // caller's request untouched.
    request = std::move(r);
    return true;
}

}  // namespace

bool ParseRequest(const std::vector<std::string>& args, Request& request, std::string& error) {
    Request r;
    if (args.empty()) {
        error = "no operation";
        return false;
    }
    // Set in every branch that reaches the server loop below; the branches that return early never
    // read it.
    size_t next;
    if (args[0] == "dns-static") {
        if (args.size() < 4 || args.size() > 5) {
            error = "dns-static takes a family, an interface and one or two servers";
            return false;
        }
        r.operation = Operation::SetStaticDns;
        if (args[1] == "ipv6") r.ipv6 = true;
        else if (args[1] != "ipv4") {
            error = "unknown address family";
            return false;
        }
        r.interfaceName = args[2];
        next = 3;
    } else if (args[0] == "dns-dhcp") {
        if (args.size() != 2) {
            error = "dns-dhcp takes an interface";
            return false;
        }
        r.operation = Operation::SetDhcpDns;
        r.interfaceName = args[1];
        next = 2;
    } else if (args[0] == "tun-add" || args[0] == "tun-up" || args[0] == "tun-down") {
        return ParseTunRequest(args, request, error);
    } else if (args[0] == "reinstall") {
        if (args.size() != 2 || !IsRepairablePackage(args[1])) {
            error = "reinstall takes one of the client's engine packages";
            return false;
        }
        r.operation = Operation::ReinstallPackage;
        r.package = args[1];
        request = std::move(r);
        return true;
    } else {
        error = "unknown operation";
        return false;
    }
    // Shared by dns-static and dns-dhcp: their interface is any name that passes IsInterfaceName,
    // unlike the tun operations' own devices.
    if (!IsInterfaceName(r.interfaceName)) {
        error = "bad interface name";
        return false;
    }
    for (size_t i = next; i < args.size(); ++i) {
        if (r.ipv6 ? !IsIpv6Address(args[i]) : !IsIpv4Address(args[i])) {
            error = "bad server address";
            return false;
        }
        r.servers.push_back(args[i]);
    }
    request = std::move(r);
    return true;
}

// Each case writes the words ParseRequest expects; ownerUid has no word of its own, so it is not
// carried.
std::vector<std::string> RequestArguments(const Request& request) {
    std::vector<std::string> args;
    switch (request.operation) {
    case Operation::SetStaticDns:
        args = {"dns-static", request.ipv6 ? "ipv6" : "ipv4", request.interfaceName};
        args.insert(args.end(), request.servers.begin(), request.servers.end());
        break;
    case Operation::SetDhcpDns:
        // dns-dhcp carries no servers, so a request holding some has no argument form and yields
        // an empty list.
        if (!request.servers.empty()) return {};
        args = {"dns-dhcp", request.interfaceName};
        break;
    case Operation::AddTunDevice:
        args = {"tun-add", request.interfaceName};
        break;
    case Operation::TunUp:
        if (request.servers.size() != 1) return {};
        args = {"tun-up", request.interfaceName, request.servers[0]};
        args.insert(args.end(), request.networks.begin(), request.networks.end());
        break;
    case Operation::TunDown:
        args = {"tun-down", request.interfaceName};
        break;
    case Operation::ReinstallPackage:
        args = {"reinstall", request.package};
        break;
    }
    // Round trip: the list is returned only if ParseRequest accepts it, so bad names, addresses,
    // networks or packages give an empty list. Example: a dns-dhcp request with interfaceName "-x"
    // fails IsInterfaceName.
    Request check;
    std::string error;
    if (!ParseRequest(args, check, error)) return {};
    return args;
}

std::vector<std::vector<std::string>> SystemCommands(const Request& request) {
    const std::string& dev = request.interfaceName;
    switch (request.operation) {
    case Operation::SetStaticDns: {
        std::vector<std::string> argv = {kResolvectl, "dns", dev};
        argv.insert(argv.end(), request.servers.begin(), request.servers.end());
        return {argv};
    }
    case Operation::SetDhcpDns:
        // Dropping the link's own settings hands DNS back to what the network
        // (DHCP) supplies.
        return {{kResolvectl, "revert", dev}};
    case Operation::AddTunDevice:
        // ownerUid never passes through ParseRequest, so it is checked here before it becomes the
        // owner given to ip tuntap.
        if (!IsUserId(request.ownerUid)) return {};
        return {{kIp, "tuntap", "add", "dev", dev, "mode", "tun", "user", request.ownerUid},
                {kIp, "link", "set", "dev", dev, "up"}};
    case Operation::TunUp: {
        std::vector<std::vector<std::string>> commands = {{kIp, "link", "set", "dev", dev, "up"}};
        for (const std::string& network : request.networks)
            commands.push_back({kIp, "route", "replace", network, "dev", dev});
        // The catch-all domain sends every query to the device's server.
        commands.push_back({kResolvectl, "dns", dev, request.servers.at(0)});
        commands.push_back({kResolvectl, "domain", dev, "~."});
        return commands;
    }
    case Operation::TunDown:
        // The device is the client's own: every route through it is too.
        return {{kIp, "route", "flush", "dev", dev}, {kResolvectl, "revert", dev}};
    case Operation::ReinstallPackage:
        if (!IsRepairablePackage(request.package)) return {};
        // Changed configuration files are kept as the user left them.
        return {{kAptGet, "install", "--reinstall", "--yes", "--quiet", "-o", "Dpkg::Options::=--force-confdef", "-o",
                 "Dpkg::Options::=--force-confold", request.package}};
    }
    return {};
}

std::vector<std::string> SystemCommand(const Request& request) {
    std::vector<std::vector<std::string>> commands = SystemCommands(request);
    return commands.empty() ? std::vector<std::string>() : commands.front();
}

bool NeedsExistingInterface(Operation operation) {
    // Taking the tunnel down also lifts the IPv6 block of a device that is gone.
    return operation != Operation::AddTunDevice && operation != Operation::TunDown &&
           operation != Operation::ReinstallPackage;
}

bool IsRepairablePackage(const std::string& text) {
    return text == "shadowsocks-libev" || text == "simple-obfs" || text == "privoxy";
}

namespace {

// Splits on any whitespace, tabs included, so the tab after "0:" in a rule line separates words
// just as a space does.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A bare address counts as a network. A prefix runs 0 to 128 without leading zeros: "fe80::/64"
// passes and "fe80::/129" fails.
bool IsIpv6Network(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return IsIpv6Address(text);
    std::string prefix = text.substr(slash + 1);
    return IsIpv6Address(text.substr(0, slash)) && IsDigits(prefix) && prefix.size() <= 3 && std::stoi(prefix) <= 128;
}

}  // namespace

// Example: "fe80::/64 dev eth0 proto kernel metric 256" gives {fe80::/64, eth0}. "2001:db8::/64
// via fe80::1 dev eth0 proto ra" is dropped for its router. A line without "dev" leaves an empty
// device, which IsInterfaceName refuses.
std::vector<OnLinkRoute> OnLinkIpv6Routes(const std::string& routeList) {
    std::vector<OnLinkRoute> routes;
    for (const std::string& line : Lines(routeList)) {
        std::vector<std::string> words = Words(line);
        // A route of another type starts with its type ("unreachable ...").
        if (words.size() < 3 || !IsIpv6Network(words[0])) continue;
        OnLinkRoute route{words[0], std::string()};
        bool router = false, local = false;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "via" || words[i] == "nexthop") router = true;
            if (words[i] == "dev" && i + 1 < words.size()) route.device = words[i + 1];
            // The networks of the interfaces' own addresses, and those the
            // network's routers announce as on the link; a route set by hand
            // (2000::/3 through a device) is none of them.
            if (words[i] == "proto" && i + 1 < words.size()) local = words[i + 1] == "kernel" || words[i + 1] == "ra";
        }
        if (!router && local && route.device != "lo" && IsInterfaceName(route.device)) routes.push_back(route);
    }
    return routes;
}

// Example: one copied route, no rule and a filled table give four commands: the flush, the
// unreachable default, the append and the rule.
std::vector<std::vector<std::string>> Ipv6BlockCommands(const std::vector<OnLinkRoute>& onLink, bool rulePresent,
                                                        bool tableFilled) {
    std::vector<std::vector<std::string>> commands;
    if (tableFilled) commands.push_back({kIp, "-6", "route", "flush", "table", kIpv6BlockTable});
    commands.push_back({kIp, "-6", "route", "add", "unreachable", "default", "table", kIpv6BlockTable});
    for (const OnLinkRoute& route : onLink)
        // Appended: a network on two links (fe80::/64) is two routes.
        commands.push_back({kIp, "-6", "route", "append", route.network, "dev", route.device, "table", kIpv6BlockTable});
    // Priority 0 comes after the local table's own rule of that priority and
    // before every other rule.
    if (!rulePresent)
        commands.push_back(
            {kIp, "-6", "rule", "add", "priority", "0", "lookup", kIpv6BlockTable, "protocol", kIpv6BlockProtocol});
    return commands;
}

// The rule goes before the table is emptied; each step is left out when its flag says there is
// nothing to undo.
std::vector<std::vector<std::string>> Ipv6UnblockCommands(bool rulePresent, bool tableFilled) {
    std::vector<std::vector<std::string>> commands;
    if (rulePresent)
        commands.push_back(
            {kIp, "-6", "rule", "del", "priority", "0", "lookup", kIpv6BlockTable, "protocol", kIpv6BlockProtocol});
    if (tableFilled) commands.push_back({kIp, "-6", "route", "flush", "table", kIpv6BlockTable});
    return commands;
}

// The whole line must be exactly these seven words; a rule with any further word, or with another
// priority, does not count.
bool HasIpv6BlockRule(const std::string& ruleList) {
    // "0:<TAB>from all lookup 5260620 proto 213"
    const std::vector<std::string> rule = {"0:", "from", "all", "lookup", kIpv6BlockTable, "proto", kIpv6BlockProtocol};
    for (const std::string& line : Lines(ruleList))
        if (Words(line) == rule) return true;
    return false;
}

std::vector<std::string> LegacyIpv6UnblockCommand() {
    return {kIp, "-6", "route", "del", "unreachable", "default", "metric", "1"};
}

// A match has a destination of 32 zeros with prefix length 00 (the default route ::/0) and metric
// 00000001. Its flags must have 0x0200 set, the kernel's RTF_REJECT bit for an unreachable route.
bool HasIpv6Block(const std::string& table) {
    // Per line: destination, its prefix length, source, its prefix length,
    // next hop (hexadecimal), metric, reference count, use count, flags
    // (hexadecimal), device.
    const std::string any(32, '0');
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        for (size_t at = 0; at < line.size();) {
            size_t from = line.find_first_not_of(' ', at);
            if (from == std::string::npos) break;
            size_t to = line.find(' ', from);
            if (to == std::string::npos) to = line.size();
            fields.push_back(line.substr(from, to - from));
            at = to;
        }
        if (fields.size() != 10 || fields[0] != any || fields[1] != "00" || fields[5] != "00000001") continue;
        constexpr unsigned long kRejectFlag = 0x0200;
        char* rest = nullptr;
        unsigned long flags = std::strtoul(fields[8].c_str(), &rest, 16);
        // The whole flags field must be hexadecimal: rest pointing at the terminator shows that
        // strtoul consumed all of it.
        if (rest && *rest == '\0' && (flags & kRejectFlag) != 0) return true;
    }
    return false;
}

// Only tun-down goes on past a failed command.
bool RunsEveryCommand(Operation operation) { return operation == Operation::TunDown; }

}  // namespace nethelper
