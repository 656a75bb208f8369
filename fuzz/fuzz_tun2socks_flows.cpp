// What tun2socks reads past the IPv4 header: programs' TCP segments and UDP
// datagrams on the device (read, rewritten to the tunnel's own address and
// port, checksummed again), the proxy's replies to CONNECT and UDP
// ASSOCIATE, and the datagrams its UDP relay sends back. The first byte
// picks which.
#include "FuzzInput.h"

#include "Packet.h"
#include "Socks.h"

#include <cstdlib>
#include <vector>

namespace {

void Flow(std::string& bytes) {
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    t2s::Ipv4View v;
    if (!t2s::ReadIpv4(p, bytes.size(), v)) return;
    if (v.size > bytes.size() || v.headerSize > v.size) abort();
    if (v.protocol == t2s::kProtoTcp) {
        t2s::TcpView tcp;
        if (!t2s::ReadTcp(v, tcp)) return;
        if (tcp.header + 20 > v.data + v.size) abort();
        // As the tunnel does both ways: new address and ports, new checksums.
        t2s::Store32(v.data + 16, 0x0A000001u);
        t2s::Store16(tcp.header, 10000);
        t2s::Store16(tcp.header + 2, 1);
        t2s::FixChecksums(v);
    } else if (v.protocol == t2s::kProtoUdp) {
        t2s::UdpView udp;
        if (!t2s::ReadUdp(v, udp)) return;
        if (udp.payload + udp.payloadSize > v.data + v.size) abort();
        t2s::FixChecksums(v);
        // A reply of the same payload, as the relay's answers are sent back.
        std::vector<uint8_t> out(28 + udp.payloadSize);
        const size_t length = t2s::BuildUdpPacket(out.data(), v.destination, udp.destinationPort, v.source,
                                                  udp.sourcePort, udp.payload, udp.payloadSize);
        t2s::Ipv4View back;
        if (length != out.size() || !t2s::ReadIpv4(out.data(), out.size(), back)) abort();
        t2s::UdpView again;
        if (!t2s::ReadUdp(back, again) || again.payloadSize != udp.payloadSize) abort();
    }
}

void SocksReply(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // Fed as the connection delivers it: the length asked for each time.
    size_t need = 4;
    size_t have = 0;
    for (int steps = 0; steps < 8; ++steps) {
        if (need > bytes.size()) return;
        if (need <= have) abort();  // no progress would hang the reader
        have = need;
        t2s::Endpoint bound;
        const t2s::SocksReplyState state = t2s::ParseSocksReply(p, have, need, bound);
        if (state != t2s::SocksReplyState::NeedMore) return;
    }
    abort();  // a reply is read in at most three steps
}

void RelayDatagram(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t at = t2s::SocksUdpPayloadOffset(p, bytes.size());
    if (at > bytes.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t kind = in.Byte() % 3;
    std::string bytes = in.Rest();
    switch (kind) {
    case 0: Flow(bytes); break;
    case 1: SocksReply(bytes); break;
    default: RelayDatagram(bytes); break;
    }
    return 0;
}
