// What tun2socks reads from outside: programs' DNS queries on the device, the
// name server's answers through the proxy, its configuration and networks.
// The first byte picks which.
#include "FuzzInput.h"

#include "Config.h"
#include "Dns.h"
#include "Rules.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t kind = in.Byte() % 4;
    const std::string bytes = in.Rest();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (kind) {
    case 0: {
        t2s::DnsQuestion question;
        if (!t2s::ParseDnsQuery(p, bytes.size(), question)) break;
        if (question.questionEnd > bytes.size() || question.questionEnd < 12) abort();
        // Answers are built from the query's own bytes: both forms must stay in bounds.
        (void)t2s::BuildDnsAnswer(p, question, 0xC6120002u, 60);
        (void)t2s::BuildDnsAnswer(p, question, std::vector<uint32_t>{0x0A000001u, 0xC0A84D0Au}, 60);
        (void)t2s::BuildDnsAnswer(p, question, 0u, 60);
        break;
    }
    case 1: {
        // An answer to the query with the id it carries.
        const uint16_t id = bytes.size() >= 2 ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
        std::vector<uint32_t> addresses;
        (void)t2s::ParseDnsAnswerAddresses(p, bytes.size(), id, addresses);
        // Each record takes more than its four bytes of address.
        if (addresses.size() > bytes.size() / 4) abort();
        break;
    }
    case 2: {
        t2s::Config config;
        std::string error;
        bool proxyError = false;
        (void)t2s::ParseConfig(bytes, config, error, proxyError);
        break;
    }
    default: {
        t2s::Network network;
        if (t2s::ParseNetwork(bytes, network) && (network.prefix < 0 || network.prefix > 32)) abort();
        break;
    }
    }
    return 0;
}
