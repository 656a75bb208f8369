/*
 * Parses and builds IPv4 packets in place, through views that point into the caller's buffer.
 * ReadIpv4 checks the IP header and fills an Ipv4View, and ReadTcp and ReadUdp read the transport
 * header from that view's payload. After addresses or ports are changed, FixChecksums recomputes
 * both checksums with the ones'-complement helpers. BuildUdpPacket writes a fresh header and then
 * runs the same read and checksum path.
 */
#include "Packet.h"

#include <cstring>

namespace t2s {

namespace {

// Adds big-endian 16-bit words; an odd final byte counts as the high half of a word, as if padded
// with zero.
uint32_t Sum(const uint8_t* p, size_t size, uint32_t sum) {
    for (; size > 1; p += 2, size -= 2) sum += Load16(p);
    if (size) sum += uint32_t(p[0]) << 8;
    return sum;
}

uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

}  // namespace

bool ReadIpv4(uint8_t* data, size_t size, Ipv4View& view) {
    if (size < 20 || (data[0] >> 4) != 4) return false;
    size_t header = size_t(data[0] & 0xF) * 4;
    size_t total = Load16(data + 2);
    // The header length field counts 32-bit words; view.size takes the header's total length, so
    // bytes past it in the buffer are ignored.
    if (header < 20 || total < header || total > size) return false;
    // More fragments, or not the first one.
    if (Load16(data + 6) & 0x3FFF) return false;
    view.data = data;
    view.size = total;
    view.headerSize = header;
    view.protocol = data[9];
    view.source = Load32(data + 12);
    view.destination = Load32(data + 16);
    return true;
}

// Only checks that 20 header bytes exist; the data offset is not read. The flags sit in byte 13.
bool ReadTcp(const Ipv4View& v, TcpView& tcp) {
    if (v.payloadSize() < 20) return false;
    tcp.header = v.payload();
    tcp.sourcePort = Load16(tcp.header);
    tcp.destinationPort = Load16(tcp.header + 2);
    tcp.flags = tcp.header[13];
    return true;
}

bool ReadUdp(const Ipv4View& v, UdpView& udp) {
    if (v.payloadSize() < 8) return false;
    uint8_t* header = v.payload();
    size_t length = Load16(header + 4);
    // The UDP length bounds the datagram, so payloadSize excludes any bytes between it and the end
    // of the IP payload.
    if (length < 8 || length > v.payloadSize()) return false;
    udp.header = header;
    udp.sourcePort = Load16(header);
    udp.destinationPort = Load16(header + 2);
    udp.payload = header + 8;
    udp.payloadSize = length - 8;
    return true;
}

void FixChecksums(const Ipv4View& v) {
    // The checksum field is zeroed first so its old value is not part of the sum.
    Store16(v.data + 10, 0);
    Store16(v.data + 10, Fold(Sum(v.data, v.headerSize, 0)));
    size_t length = v.payloadSize();
    uint8_t* segment = v.payload();
    size_t at;
    if (v.protocol == kProtoTcp && length >= 20) at = 16;
    else if (v.protocol == kProtoUdp && length >= 8) at = 6;
    else return;
    Store16(segment + at, 0);
    // The pseudo-header adds the source and destination addresses (bytes 12..19), the protocol and
    // the segment length.
    uint32_t sum = Sum(v.data + 12, 8, 0) + v.protocol + uint32_t(length);
    uint16_t check = Fold(Sum(segment, length, sum));
    // A computed zero is sent as 0xFFFF, because a zero UDP checksum means none was computed.
    if (v.protocol == kProtoUdp && check == 0) check = 0xFFFF;
    Store16(segment + at, check);
}

size_t BuildUdpPacket(uint8_t* out, uint32_t source, uint16_t sourcePort, uint32_t destination,
                      uint16_t destinationPort, const uint8_t* payload, size_t size) {
    // 28 is 20 bytes of IP header plus 8 of UDP; a 100-byte payload gives a total of 128 and a UDP
    // length of 108.
    size_t total = 28 + size;
    // Zeroing leaves the identification, the checksums and the fragment offset at zero before they
    // are filled in.
    std::memset(out, 0, 28);
    // 0x45 means version 4 with a five-word (20-byte) header.
    out[0] = 0x45;
    Store16(out + 2, uint16_t(total));
    out[6] = 0x40;  // don't fragment
    out[8] = 64;
    out[9] = kProtoUdp;
    Store32(out + 12, source);
    Store32(out + 16, destination);
    Store16(out + 20, sourcePort);
    Store16(out + 22, destinationPort);
    Store16(out + 24, uint16_t(8 + size));
    std::memcpy(out + 28, payload, size);
    Ipv4View view;
    // The header just written has consistent lengths, so this only fills the view that
    // FixChecksums needs.
    ReadIpv4(out, total, view);
    FixChecksums(view);
    return total;
}

}  // namespace t2s
