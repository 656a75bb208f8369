// What tun2socks reads from the ini file the client writes: the SOCKS5 proxy
// every connection goes through, the DNS servers that answer the queries it
// cannot answer itself, and the network routed to the device, from which the
// device's own addresses and the addresses handed out for names are taken;
// and the rules that send some names direct.
#pragma once

#include "Rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace t2s {

struct Endpoint {
    uint32_t address = 0;  // IPv4, host order
    uint16_t port = 0;
};

struct Config {
    std::string interfaceName;       // [general] interface: the way out for direct traffic
    std::string proxyUrl;            // the default proxy's url, as written
    Endpoint proxy;                  // its address
    std::vector<Endpoint> nameservers;
    uint32_t network = 0;            // first [route] network (host order)
    int prefix = 0;
    Rules rules;                     // what goes direct; the rest goes to the proxy
    bool udpThroughProxy = false;    // [udp] proxy: other UDP than DNS is carried too
};

// "a.b.c.d" into host order; false for anything else.
bool ParseIpv4(const std::string& text, uint32_t& address);
std::string FormatIpv4(uint32_t address);

// Reads the ini text. An error names what is wrong. proxyError tells a
// missing or unusable default proxy apart from other faults.
bool ParseConfig(const std::string& text, Config& config, std::string& error, bool& proxyError);

}  // namespace t2s
