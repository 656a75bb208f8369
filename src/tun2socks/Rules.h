// The rules of the ini file: patterns of addresses ([pattern "x"] with an
// IP-CIDR or IP-COUNTRY scheme) that [rule] names. A name whose addresses
// each match one of them goes direct (the program gets
// its real addresses and the system's own routes carry it); everything else
// goes to the final proxy.
#pragma once

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace t2s {

// The mask of a prefix length (0 to 32): a shift by the full 32 bits that
// a /0 would need is undefined, so both ends are spelt out.
inline uint32_t PrefixMask(int prefix) {
    return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - prefix);
}

struct Network {
    uint32_t address = 0;  // host order, the network's first address
    int prefix = 0;
    bool Contains(uint32_t other) const { return (other & PrefixMask(prefix)) == address; }
};

// "a.b.c.d/n" with no host bits set; false otherwise.
bool ParseNetwork(const std::string& text, Network& network);

struct Pattern {
    enum class Scheme { IpCidr, IpCountry };
    std::string name;
    Scheme scheme = Scheme::IpCidr;
    std::vector<Network> networks;      // IP-CIDR
    std::set<std::string> countries;    // IP-COUNTRY, upper case
};

// Which country an IPv4 address belongs to, from Debian's geoip-database
// (the GeoIP country database, read with libgeoip) or from a text table of
// lines "FIRST,LAST,CC" with the range's first and last address as decimal
// numbers, '#' comments. Only the ranges of the countries asked for are
// kept.
class CountryTable {
public:
    // The table's usual place.
    static const char* const kDefaultPath;

    // Reads the table; false with error set when it cannot be read at all.
    // Lines that do not hold together are skipped.
    bool Load(std::istream& in, const std::set<std::string>& countries, std::string& error);
    // The file is either form.
    bool LoadFile(const std::string& path, const std::set<std::string>& countries, std::string& error);
    // The country code of the address; "" when the table has none.
    std::string CountryOf(uint32_t address) const;
    size_t RangeCount() const { return ranges_.size(); }

private:
    bool LoadGeoIP(const std::string& path, const std::set<std::string>& countries, std::string& error);
    struct Range {
        uint32_t first, last;
        char code[2];
    };
    std::vector<Range> ranges_;  // sorted, not overlapping
};

struct Rules {
    std::vector<Pattern> patterns;  // in the order of [rule]
    // The countries any IP-COUNTRY pattern names (the table need not be read
    // when there are none).
    std::set<std::string> Countries() const;
    // Every one of the addresses matches one of the patterns (no addresses:
    // false).
    bool Direct(const std::vector<uint32_t>& addresses, const CountryTable& table) const;
};

}  // namespace t2s
