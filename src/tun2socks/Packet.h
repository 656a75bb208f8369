// IPv4 packet pieces that the tunnel reads and rewrites.
#pragma once

#include <cstddef>
#include <cstdint>

namespace t2s {

constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;

inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Store32(uint8_t* p, uint32_t v) {
    Store16(p, uint16_t(v >> 16));
    Store16(p + 2, uint16_t(v));
}

struct Ipv4View {
    uint8_t* data = nullptr;
    size_t size = 0;        // the whole packet, as its header gives it
    size_t headerSize = 0;
    uint8_t protocol = 0;
    uint32_t source = 0, destination = 0;
    uint8_t* payload() const { return data + headerSize; }
    size_t payloadSize() const { return size - headerSize; }
};

// An unfragmented IPv4 packet whose lengths hold together.
bool ReadIpv4(uint8_t* data, size_t size, Ipv4View& view);

// The TCP header fields the tunnel reads; false when the segment is too
// short for a header.
struct TcpView {
    uint8_t* header = nullptr;
    uint16_t sourcePort = 0, destinationPort = 0;
    uint8_t flags = 0;
    bool Opening() const { return (flags & 0x02) && !(flags & 0x10); }  // SYN without ACK
};
bool ReadTcp(const Ipv4View& packet, TcpView& tcp);

// A UDP datagram as its own length field gives it, inside the packet; false
// when that length does not hold together.
struct UdpView {
    uint8_t* header = nullptr;
    uint16_t sourcePort = 0, destinationPort = 0;
    uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};
bool ReadUdp(const Ipv4View& packet, UdpView& udp);

// Recomputes the IPv4 header checksum and, for TCP and UDP, the transport
// checksum, after addresses or ports were changed.
void FixChecksums(const Ipv4View& view);

// Writes an IPv4/UDP packet into out (which must hold 28 + size bytes);
// returns its length.
size_t BuildUdpPacket(uint8_t* out, uint32_t source, uint16_t sourcePort, uint32_t destination,
                      uint16_t destinationPort, const uint8_t* payload, size_t size);

}  // namespace t2s
