// A SOCKS5 client connection (no authentication, CONNECT only).
#pragma once

#include "Config.h"

#include <cstdint>
#include <string>

namespace t2s {

// Connects to the proxy and asks it for host:port (a name, or an IPv4
// address when host is empty and address is set). Returns the connected
// socket, or -1. Every step is bounded by timeoutMs.
int SocksConnect(const Endpoint& proxy, const std::string& host, uint32_t address, uint16_t port, int timeoutMs);

// Sends or reads exactly size bytes within timeoutMs; false otherwise.
bool SendAll(int fd, const void* data, size_t size, int timeoutMs);
bool ReadAll(int fd, void* data, size_t size, int timeoutMs);

}  // namespace t2s
