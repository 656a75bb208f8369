// The device's DNS server: names asked for an IPv4 address get an address of
// the routed network, remembered so that a connection to it can be handed to
// the proxy by name (the proxy's side resolves it). Other questions go on to
// a real DNS server through the proxy.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace t2s {

struct DnsQuestion {
    uint16_t id = 0;
    std::string name;  // lower case, no final dot
    uint16_t type = 0;
    uint16_t klass = 0;
    size_t questionEnd = 0;  // offset just past the question
};

constexpr uint16_t kDnsTypeA = 1;
constexpr uint16_t kDnsTypeAAAA = 28;

// A standard query with one question; false for anything else (answers,
// truncated or compressed questions, bad labels).
bool ParseDnsQuery(const uint8_t* data, size_t size, DnsQuestion& question);

// The answer to a query: one A record when address is non-zero, else no
// records (the name exists but has no address of that kind).
std::vector<uint8_t> BuildDnsAnswer(const uint8_t* query, const DnsQuestion& question, uint32_t address,
                                    uint32_t ttl);
// The same with an A record for each address.
std::vector<uint8_t> BuildDnsAnswer(const uint8_t* query, const DnsQuestion& question,
                                    const std::vector<uint32_t>& addresses, uint32_t ttl);

// The IPv4 addresses (class IN A records, host order) of a DNS server's
// answer to the query with this id. False when it is not a successful
// answer to it or does not hold together.
bool ParseDnsAnswerAddresses(const uint8_t* data, size_t size, uint16_t id, std::vector<uint32_t>& addresses);

// Addresses handed out for names, from a range; the oldest is taken again
// once the range is used up.
class FakeAddressPool {
public:
    FakeAddressPool(uint32_t first, uint32_t last) : first_(first), last_(last), next_(first) {}
    uint32_t AddressFor(const std::string& name);
    // The name an address was given to; "" when none.
    std::string NameOf(uint32_t address) const;
    bool Contains(uint32_t address) const { return address >= first_ && address <= last_; }

private:
    uint32_t first_, last_, next_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, uint32_t> byName_;
    std::unordered_map<uint32_t, std::string> byAddress_;
};

}  // namespace t2s
