// The tunnel: packets read from the TUN device are handed to lwIP, which
// ends every TCP connection here; each one is carried on through the SOCKS5
// proxy. lwIP only takes packets addressed to itself, so each new connection
// gets a port of lwIP's own address: incoming packets are rewritten to that
// address and port, and lwIP's packets back to the address and port the
// program asked for. DNS queries to the device's DNS server are answered here.
#pragma once

#include "Config.h"

#include <string>

namespace t2s {

// Opens the TUN device (an existing persistent one, or a new one when the
// caller may make it); -1 with error set otherwise.
int OpenTunDevice(const std::string& name, std::string& error);

// Sets up lwIP on the device's file and starts reading it. False with error
// set when lwIP cannot be brought up.
bool StartTunnel(const Config& config, int tunFd, std::string& error);

// Ends every thread of the tunnel (its reader, connections, DNS questions
// and UDP flows) and joins them; their sockets to the proxy are closed. The
// device's file stays open, the caller's. Another StartTunnel may follow.
void StopTunnel();

// The addresses the tunnel takes from the routed network.
uint32_t TunnelOwnAddress(const Config& config);
uint32_t TunnelDnsAddress(const Config& config);

}  // namespace t2s
