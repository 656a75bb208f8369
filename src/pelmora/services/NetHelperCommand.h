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
};

struct Request {
    Operation operation = Operation::SetDhcpDns;
    bool ipv6 = false;  // FAMILY "ipv4" or "ipv6"
    std::string interfaceName;
    std::vector<std::string> servers;  // one or two, of the family
};

// 1-15 characters of letters, digits, '.', '_', '-', '@'; not starting with
// '-' (never taken for an option) and not "." or "..".
bool IsInterfaceName(const std::string& text);
// Exactly four dotted decimal parts.
bool IsIpv4Address(const std::string& text);
bool IsIpv6Address(const std::string& text);

// Parses the helper's arguments (without the program name). False with a
// short reason for anything outside the fixed set.
bool ParseRequest(const std::vector<std::string>& arguments, Request& request, std::string& error);

// The arguments that stand for the request (the inverse of ParseRequest);
// empty when the request would not parse.
std::vector<std::string> RequestArguments(const Request& request);

// The system command that carries the request out, as an argument vector
// with an absolute program path.
std::vector<std::string> SystemCommand(const Request& request);

// What the helper prints as its last line when the operation succeeded.
inline constexpr const char* kSuccessLine = "ok";

}  // namespace nethelper
