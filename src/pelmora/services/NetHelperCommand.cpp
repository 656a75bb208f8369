/*
 * Checks and converts the argument lists of the privileged network helper. ParseRequest accepts
 * only the two fixed operations, with a checked interface name and one or two servers of the named
 * family. RequestArguments builds the argument list for a Request and runs it back through
 * ParseRequest, so the client never sends a list the helper would refuse. SystemCommand turns a
 * parsed request into a resolvectl argument vector. Both sides share the name and address checks
 * below.
 */
#include "NetHelperCommand.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace nethelper {

namespace {
// An absolute path, so running the command never depends on a PATH lookup.
constexpr const char* kResolvectl = "/usr/bin/resolvectl";
}

bool IsInterfaceName(const std::string& text) {
    // Fifteen characters plus the terminating NUL fill the kernel's 16-byte interface name. A
    // leading '-' is refused so that resolvectl can never read the name as an option.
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
    // The length must stay below INET6_ADDRSTRLEN (46), and any '%' is refused, so an address with
    // a zone suffix such as "fe80::1%eth0" never passes.
    return text.size() < INET6_ADDRSTRLEN && text.find('%') == std::string::npos &&
           ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool ParseRequest(const std::vector<std::string>& args, Request& request, std::string& error) {
    // The request is built in a local and moved out only at the end, so the caller's request is
    // left unchanged on every failure.
    Request r;
    if (args.empty()) {
        error = "no operation";
        return false;
    }
    size_t next;
    if (args[0] == "dns-static") {
        // Four or five arguments means the operation, the family, the interface and then one or
        // two servers.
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
    } else {
        error = "unknown operation";
        return false;
    }
    if (!IsInterfaceName(r.interfaceName)) {
        error = "bad interface name";
        return false;
    }
    // For dns-dhcp, next equals args.size() (2), so this loop never runs and servers stays empty.
    // For ["dns-static","ipv6","eth0","2001:db8::1"], it checks args[3] as an IPv6 address.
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

std::vector<std::string> RequestArguments(const Request& request) {
    std::vector<std::string> args;
    if (request.operation == Operation::SetStaticDns) {
        args = {"dns-static", request.ipv6 ? "ipv6" : "ipv4", request.interfaceName};
        args.insert(args.end(), request.servers.begin(), request.servers.end());
    } else {
        args = {"dns-dhcp", request.interfaceName};
        // A DHCP request that carries servers has no argument form, so it gives an empty list.
        if (!request.servers.empty()) return {};
    }
    Request check;
    std::string error;
    // Re-parsing the list enforces the header's promise: a bad interface name, wrong-family server
    // or wrong server count yields an empty list instead of arguments the helper would refuse.
    if (!ParseRequest(args, check, error)) return {};
    return args;
}

std::vector<std::string> SystemCommand(const Request& request) {
    if (request.operation == Operation::SetStaticDns) {
        std::vector<std::string> argv = {kResolvectl, "dns", request.interfaceName};
        argv.insert(argv.end(), request.servers.begin(), request.servers.end());
        return argv;
    }
    // Dropping the link's own settings hands DNS back to what the network
    // (DHCP) supplies.
    return {kResolvectl, "revert", request.interfaceName};
}

}  // namespace nethelper
