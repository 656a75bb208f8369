/*
 * Matches IPv4 addresses against the configured patterns. A pattern either lists CIDR networks or
 * lists country codes, which are looked up in a CountryTable. The table is loaded from a
 * comma-separated text file or from a GeoIP country database, keeping only the countries asked
 * for, and is stored as sorted, non-overlapping ranges. CountryOf relies on that order for a
 * binary search, and Rules::Direct uses it for country patterns.
 */
#include "Rules.h"

#include "Config.h"

#include <GeoIP.h>

#include <algorithm>
#include <fstream>

namespace t2s {

const char* const CountryTable::kDefaultPath = "/usr/share/GeoIP/GeoIP.dat";

bool ParseNetwork(const std::string& text, Network& network) {
    size_t slash = text.find('/');
    if (slash == std::string::npos || slash + 1 >= text.size() || text.size() - slash > 3) return false;
    int bits = 0;
    for (char c : text.substr(slash + 1)) {
        if (c < '0' || c > '9') return false;
        bits = bits * 10 + (c - '0');
    }
    uint32_t address;
    if (bits > 32 || !ParseIpv4(text.substr(0, slash), address)) return false;
    // The address must come through masking with PrefixMask(bits) unchanged.
    if ((address & PrefixMask(bits)) != address) return false;
    network.address = address;
    network.prefix = bits;
    return true;
}

namespace {

// Up to ten digits are summed in 64 bits, so anything over 4294967295 is refused instead of
// wrapping.
bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = uint32_t(v);
    return true;
}

}  // namespace

// Each line has the form "first,last,CC", with decimal host-order addresses. Lines with another
// code, bad numbers or last below first are skipped silently, and a table with no usable line
// still returns true.
bool CountryTable::Load(std::istream& in, const std::set<std::string>& countries, std::string& error) {
    ranges_.clear();
    if (!in) {
        error = "cannot read the country table";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t first = line.find(',');
        size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        // The code must be exactly the two characters after the second comma.
        if (second == std::string::npos || line.size() - second - 1 != 2) continue;
        std::string code = line.substr(second + 1);
        std::transform(code.begin(), code.end(), code.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        });
        if (!countries.count(code)) continue;
        Range range{};
        if (!ParseNumber(line.substr(0, first), range.first) ||
            !ParseNumber(line.substr(first + 1, second - first - 1), range.last) || range.last < range.first)
            continue;
        range.code[0] = code[0];
        range.code[1] = code[1];
        ranges_.push_back(range);
    }
    // Sorting by start gives CountryOf its binary search.
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    // Overlapping lines: the earlier range keeps its addresses.
    std::vector<Range> kept;
    for (const Range& r : ranges_) {
        // A range starting at or before the end of the last kept range is dropped whole, so
        // [10,20] then [15,30] keeps only [10,20].
        if (!kept.empty() && r.first <= kept.back().last) continue;
        kept.push_back(r);
    }
    ranges_.swap(kept);
    return true;
}

bool CountryTable::LoadFile(const std::string& path, const std::set<std::string>& countries, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the country table " + path;
        ranges_.clear();
        return false;
    }
    // A text table is digits, commas, letters and comments; anything else is
    // the GeoIP database.
    char head[256];
    // A short file sets eof and fail here, which is why the stream is cleared before seeking back
    // to the start. An empty file reads as text and loads no ranges.
    in.read(head, sizeof head);
    const std::streamsize got = in.gcount();
    const bool text = std::all_of(head, head + got, [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u == '\n' || u == '\r' || u == '\t' || (u >= 0x20 && u < 0x7F);
    });
    if (!text) return LoadGeoIP(path, countries, error);
    in.clear();
    in.seekg(0);
    return Load(in, countries, error);
}

bool CountryTable::LoadGeoIP(const std::string& path, const std::set<std::string>& countries, std::string& error) {
    ranges_.clear();
    // The database is held in memory and opened quietly; anything other than a country edition is
    // refused and closed.
    GeoIP* database = GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (database == nullptr || GeoIP_database_edition(database) != GEOIP_COUNTRY_EDITION) {
        if (database != nullptr) GeoIP_delete(database);
        error = "cannot read the country table " + path;
        return false;
    }
    // Walked block by block: each lookup gives the address's country and
    // the size of the block it lies in.
    uint64_t address = 0;
    // The address is 64-bit so that stepping past 0xFFFFFFFF ends the loop instead of wrapping to
    // zero.
    while (address <= 0xFFFFFFFFull) {
        GeoIPLookup lookup{};
        const int id = GeoIP_id_by_ipnum_gl(database, static_cast<unsigned long>(address), &lookup);
        // A netmask outside 1..32 falls back to 32, so each step moves forward by at least one
        // address.
        const int prefix = lookup.netmask >= 1 && lookup.netmask <= 32 ? lookup.netmask : 32;
        // Sets every bit below the prefix, so address 0 with netmask 8 gives 0x00FFFFFF, and the
        // next lookup starts at 0x01000000.
        const uint64_t last = address | ((uint64_t{1} << (32 - prefix)) - 1);
        const char* code = id > 0 ? GeoIP_code_by_id(id) : nullptr;
        // Takes only codes of exactly two characters that are among the wanted countries.
        if (code != nullptr && code[0] && code[1] && !code[2] && countries.count(code)) {
            // Adjacent blocks of the same country are merged. The walk goes upward, so ranges come
            // out sorted and non-overlapping without a sort.
            if (!ranges_.empty() && ranges_.back().last + 1 == address && ranges_.back().code[0] == code[0] &&
                ranges_.back().code[1] == code[1])
                ranges_.back().last = static_cast<uint32_t>(last);
            else
                ranges_.push_back(Range{static_cast<uint32_t>(address), static_cast<uint32_t>(last), {code[0], code[1]}});
        }
        address = last + 1;
    }
    GeoIP_delete(database);
    return true;
}

std::string CountryTable::CountryOf(uint32_t address) const {
    // Finds the first range starting after the address; only the range before it can hold it. With
    // [100,199 FR] and [300,399 DE], address 250 tries FR and fails, and address 50 has no earlier
    // range.
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                  [](uint32_t a, const Range& r) { return a < r.first; });
    if (after == ranges_.begin()) return std::string();
    const Range& r = *(after - 1);
    return address <= r.last ? std::string(r.code, 2) : std::string();
}

// Gathers the country codes named by every pattern into one set.
std::set<std::string> Rules::Countries() const {
    std::set<std::string> all;
    for (const Pattern& p : patterns) all.insert(p.countries.begin(), p.countries.end());
    return all;
}

bool Rules::Direct(const std::vector<uint32_t>& addresses, const CountryTable& table) const {
    // Patterns not of the IpCidr scheme are treated as country patterns; an address with no
    // country gives "", which no two-letter set holds.
    auto matches = [&](const Pattern& pattern, uint32_t address) {
        if (pattern.scheme == Pattern::Scheme::IpCidr)
            return std::any_of(pattern.networks.begin(), pattern.networks.end(),
                               [&](const Network& n) { return n.Contains(address); });
        return pattern.countries.count(table.CountryOf(address)) > 0;
    };
    // Any address that no pattern takes would reach the final proxy.
    return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [&](uint32_t address) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const Pattern& p) { return matches(p, address); });
    });
}

}  // namespace t2s
