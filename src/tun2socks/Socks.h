// A SOCKS5 client (no authentication): CONNECT, and UDP ASSOCIATE.
#pragma once

#include "Config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace t2s {

// Connects to the proxy and asks it for host:port (a name, or an IPv4
// address when host is empty and address is set). Returns the connected
// socket, or -1. Every step is bounded by timeoutMs.
int SocksConnect(const Endpoint& proxy, const std::string& host, uint32_t address, uint16_t port, int timeoutMs);

// Asks the proxy to relay UDP datagrams: the control connection (the
// relay works while it stays open) and the relay's address, or -1.
int SocksUdpAssociate(const Endpoint& proxy, int timeoutMs, Endpoint& relay);
// The header of a datagram sent through the relay to host:port (a name,
// or an IPv4 address when host is empty).
std::vector<uint8_t> SocksUdpHeader(const std::string& host, uint32_t address, uint16_t port);
// Where the payload of a datagram from the relay starts; 0 when the
// header does not hold together or the datagram is a fragment.
size_t SocksUdpPayloadOffset(const uint8_t* data, size_t size);

// The proxy's reply to a request (CONNECT or UDP ASSOCIATE), from the bytes
// received so far: Done with the bound address (an IPv4 address, else zero)
// once all of it is there; NeedMore with need set to the length known so
// far; Refused when the proxy refuses or the reply does not hold together.
enum class SocksReplyState { NeedMore, Done, Refused };
SocksReplyState ParseSocksReply(const uint8_t* data, size_t size, size_t& need, Endpoint& bound);

// Every wait below also ends, failing, once fd (an eventfd) is readable:
// how a stop reaches the threads that talk to the proxy. -1 for none.
void SetSocksStopFd(int fd);

// Sends or reads exactly size bytes within timeoutMs; false otherwise.
bool SendAll(int fd, const void* data, size_t size, int timeoutMs);
bool ReadAll(int fd, void* data, size_t size, int timeoutMs);

}  // namespace t2s
