/*
 * Turns the client's ini text into a Config, one line at a time. Section headers set the current
 * section, and each key = value line is matched against that section. Unknown sections and keys
 * are skipped. Proxy names, pattern definitions and the rule's pattern list are first gathered in
 * local maps. They are only checked against one another after the last line, so a rule may name a
 * pattern or proxy defined further down. The address helpers work in host byte order, which is
 * what Endpoint and Config keep.
 */
#include "Config.h"

#include <arpa/inet.h>
#include <map>
#include <sstream>

namespace t2s {

namespace {

// Strips spaces, tabs and line ends from both ends, so "  a b \t" gives "a b"; a line that is all
// whitespace gives "".
std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Removes one pair of surrounding double quotes only when both ends carry one, so a lone '"' or
// "\"abc" is returned unchanged.
std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// At most five digits keeps value within unsigned range before the 1..65535 check; "0" and "65536"
// both fail.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseEndpoint(const std::string& text, uint16_t defaultPort, Endpoint& endpoint) {
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    endpoint.port = defaultPort;
    if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), endpoint.port)) return false;
    return ParseIpv4(host, endpoint.address) && endpoint.port != 0;
}

bool ParseRouteNetwork(const std::string& text, uint32_t& network, int& prefix) {
    Network parsed;
    // Room for the device, its DNS server and the addresses given to names.
    if (!ParseNetwork(text, parsed) || parsed.prefix < 8 || parsed.prefix > 22) return false;
    // Outputs are written only after the whole check passes, so a bad value leaves network and
    // prefix as they were.
    network = parsed.address;
    prefix = parsed.prefix;
    return true;
}

}  // namespace

// inet_pton turns the text into network order, and ntohl stores it in host order; an empty string
// is turned away before the call.
bool ParseIpv4(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

std::string FormatIpv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Every error message states a reason, and failures found while reading lines also give the line
// number. That number counts blank and comment lines too, since it is bumped before the line is
// skipped.
bool ParseConfig(const std::string& text, Config& config, std::string& error, bool& proxyError) {
    proxyError = false;
    // Resets config so fields from an earlier parse never carry over. After a failure, config may
    // hold whatever was filled in before the failing line.
    config = Config();
    std::istringstream in(text);
    std::string line, section;
    std::string defaultProxy;
    std::map<std::string, std::string> proxyUrls;  // by proxy name
    std::map<std::string, Pattern> patterns;       // by pattern name
    std::vector<std::string> rulePatterns;
    std::string finalProxy, udpProxy;
    bool haveRoute = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A header such as "[proxy main]" sets the section for every following line until the next
        // header; "[]" yields an empty section that matches nothing.
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = "line " + std::to_string(number) + ": illegal character in section header";
                return false;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": illegal character, expected key = value";
            return false;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Unquote(Trim(line.substr(eq + 1)));
        if (section == "general" && key == "interface") {
            config.interfaceName = value;
        } else if (section == "dns" && key == "nameserver") {
            Endpoint server;
            if (!ParseEndpoint(value, 53, server)) {
                error = "line " + std::to_string(number) + ": bad nameserver " + value;
                return false;
            }
            config.nameservers.push_back(server);
        } else if (section == "route" && key == "v") {
            // Only the first route value counts; later ones are skipped before parsing, so even a
            // malformed later value is not an error.
            if (haveRoute) continue;
            if (!ParseRouteNetwork(value, config.network, config.prefix)) {
                error = "line " + std::to_string(number) + ": bad route network " + value;
                return false;
            }
            haveRoute = true;
        } else if (section.rfind("pattern ", 0) == 0) {
            std::string name = Unquote(Trim(section.substr(8)));
            // Indexing creates the pattern on the first line of its section, whatever the key, so
            // a section with only unknown keys still defines a pattern a rule can name.
            Pattern& pattern = patterns[name];
            pattern.name = name;
            std::string at = "line " + std::to_string(number) + ": ";
            if (key == "scheme") {
                if (value == "IP-CIDR") pattern.scheme = Pattern::Scheme::IpCidr;
                else if (value == "IP-COUNTRY") pattern.scheme = Pattern::Scheme::IpCountry;
                else {
                    error = at + "unknown pattern scheme " + value;
                    return false;
                }
                // The scheme decides how later "v" values are read, so a scheme line after values
                // would have sent those values down the wrong branch.
                if (!pattern.networks.empty() || !pattern.countries.empty()) {
                    error = at + "the scheme of pattern " + name + " comes after its values";
                    return false;
                }
            } else if (key == "v" && pattern.scheme == Pattern::Scheme::IpCidr) {
                Network network;
                if (!ParseNetwork(value, network)) {
                    error = at + "bad network " + value + " in pattern " + name;
                    return false;
                }
                pattern.networks.push_back(network);
            } else if (key == "v") {
                // Upper-cases so "fr" and "FR" are the same; anything other than exactly two
                // letters after that is refused.
                std::string code = value;
                for (char& c : code)
                    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
                if (code.size() != 2 || code[0] < 'A' || code[0] > 'Z' || code[1] < 'A' || code[1] > 'Z') {
                    error = at + "bad country code " + value + " in pattern " + name;
                    return false;
                }
                pattern.countries.insert(code);
            }
        } else if (section == "udp" && key == "proxy") {
            udpProxy = value;
        } else if (section == "rule" && key == "pattern") {
            rulePatterns.push_back(value);
        } else if (section == "rule" && key == "final") {
            finalProxy = value;
        } else if (section.rfind("proxy ", 0) == 0) {
            std::string name = Unquote(Trim(section.substr(6)));
            // A later "default = yes" in another proxy section replaces the earlier choice.
            if (key == "url") proxyUrls[name] = value;
            if (key == "default" && value == "yes") defaultProxy = name;
        }
    }
    // The checks after the loop run in a fixed order, so with several faults only the first one
    // found is reported.
    if (!haveRoute) {
        error = "no route network";
        return false;
    }
    // A default proxy with no url line counts as missing.
    if (defaultProxy.empty() || !proxyUrls.count(defaultProxy)) {
        proxyError = true;
        error = "no default proxy";
        return false;
    }
    // Patterns are copied into the rules in the order the rule lists them, and a name listed twice
    // is copied twice.
    for (const std::string& name : rulePatterns) {
        auto found = patterns.find(name);
        if (found == patterns.end()) {
            error = "the rule names an unknown pattern " + name;
            return false;
        }
        config.rules.patterns.push_back(found->second);
    }
    // Only one proxy is carried: the rule's final one must be it.
    if (!finalProxy.empty() && finalProxy != defaultProxy) {
        proxyError = true;
        error = "the rule's final proxy " + finalProxy + " is not the default proxy";
        return false;
    }
    if (!udpProxy.empty() && udpProxy != defaultProxy) {
        proxyError = true;
        error = "the UDP proxy " + udpProxy + " is not the default proxy";
        return false;
    }
    config.udpThroughProxy = !udpProxy.empty();
    // The lookup cannot add an entry here, because defaultProxy was already checked to be in
    // proxyUrls.
    config.proxyUrl = proxyUrls[defaultProxy];
    const std::string scheme = "socks5://";
    if (config.proxyUrl.rfind(scheme, 0) != 0 ||
        !ParseEndpoint(config.proxyUrl.substr(scheme.size()), 0, config.proxy)) {
        proxyError = true;
        error = "unusable proxy url " + config.proxyUrl;
        return false;
    }
    return true;
}

}  // namespace t2s
