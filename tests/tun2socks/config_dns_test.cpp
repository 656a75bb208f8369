// The pieces of tun2socks that read outside input: the ini file the client
// writes and the DNS queries programs send.
#include "Config.h"
#include "Dns.h"
#include "Packet.h"
#include "Rules.h"
#include "services/engine/Tun2SocksConfig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace t2s;

TEST(Tun2SocksConfigTest, ReadsTheFileTheEngineWrites) {
    for (bool ruleMode : {false, true}) {
        std::string text = BuildTun2SocksConfig(L"eth0", 18010, ruleMode, L"CN");
        ASSERT_FALSE(text.empty());
        Config config;
        std::string error;
        // Starts true, so the later EXPECT_FALSE shows ParseConfig clears the flag on success
        // rather than leaving it as it found it.
        bool proxyError = true;
        ASSERT_TRUE(ParseConfig(text, config, error, proxyError)) << error;
        EXPECT_FALSE(proxyError);
        EXPECT_EQ(config.interfaceName, "eth0");
        EXPECT_EQ(config.proxyUrl, "socks5://127.0.0.1:18010");
        EXPECT_EQ(config.proxy.address, 0x7F000001u);
        EXPECT_EQ(config.proxy.port, 18010);
        ASSERT_EQ(config.nameservers.size(), 2u);
        EXPECT_EQ(FormatIpv4(config.nameservers[0].address), "8.8.8.8");
        EXPECT_EQ(config.nameservers[1].port, 53);
        EXPECT_EQ(FormatIpv4(config.network), "198.18.0.0");
        EXPECT_EQ(config.prefix, 15);
        EXPECT_TRUE(config.udpThroughProxy);
    }
}

TEST(Tun2SocksConfigTest, RefusesBrokenFilesAndNamesAProxyFault) {
    // Each of these is a valid section on its own. Every case pairs one with a missing or broken
    // other part, so each refusal has a single cause.
    const std::string route = "[route]\nv = 198.18.0.0/15\n";
    const std::string proxy = "[proxy \"default\"]\nurl = socks5://127.0.0.1:1080\ndefault = yes\n";
    struct Case {
        std::string text;
        // The value proxyError must hold after the refusal. In the table it is true only when the
        // [route] is sound and the fault lies in the proxy: none, none marked default, a scheme
        // other than socks5, port 0, a port past 65535 (99999), or a host name instead of an IPv4
        // literal.
        bool proxyFault;
    } cases[] = {
        {proxy, false},                                                     // no route
        {route, true},                                                      // no proxy
        {route + "[proxy \"default\"]\nurl = socks5://127.0.0.1:1080\n", true},  // none is the default
        {route + "[proxy \"p\"]\nurl = http://127.0.0.1:1080\ndefault = yes\n", true},
        {route + "[proxy \"p\"]\nurl = socks5://127.0.0.1:0\ndefault = yes\n", true},
        {route + "[proxy \"p\"]\nurl = socks5://127.0.0.1:99999\ndefault = yes\n", true},
        {route + "[proxy \"p\"]\nurl = socks5://proxy.test:1080\ndefault = yes\n", true},
        {"[route]\nv = 198.18.0.1/15\n" + proxy, false},   // not a network address
        {"[route]\nv = 198.18.0.0/30\n" + proxy, false},   // too small for names
        {"[route]\nv = 198.18.0.0\n" + proxy, false},
        {route + proxy + "[dns]\nnameserver = 8.8.8.8:0\n", false},
        {route + proxy + "[dns]\nnameserver = dns.test\n", false},
        {route + proxy + "[general\n", false},
        {route + proxy + "just words\n", false},
    };
    for (const Case& c : cases) {
        Config config;
        std::string error;
        // Starts false, so a true result can only have been set by ParseConfig.
        bool proxyError = false;
        EXPECT_FALSE(ParseConfig(c.text, config, error, proxyError)) << c.text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(proxyError, c.proxyFault) << c.text;
    }
}

// With rule mode the built file yields two patterns, the country one first and the internal CIDR
// list second. The lower-case code "cn" passed in comes back as "CN".
TEST(Tun2SocksConfigTest, ReadsTheRulesInTheirOrder) {
    Config config;
    std::string error;
    bool proxyError = false;
    ASSERT_TRUE(ParseConfig(BuildTun2SocksConfig(L"eth0", 18010, true, L"cn"), config, error, proxyError)) << error;
    ASSERT_EQ(config.rules.patterns.size(), 2u);
    const Pattern& country = config.rules.patterns[0];
    EXPECT_EQ(country.name, "direct-country");
    EXPECT_EQ(country.scheme, Pattern::Scheme::IpCountry);
    EXPECT_EQ(country.countries, std::set<std::string>{"CN"});
    const Pattern& internal = config.rules.patterns[1];
    EXPECT_EQ(internal.scheme, Pattern::Scheme::IpCidr);
    ASSERT_EQ(internal.networks.size(), 3u);
    EXPECT_EQ(FormatIpv4(internal.networks[1].address), "172.16.0.0");
    EXPECT_EQ(internal.networks[1].prefix, 12);
    EXPECT_EQ(config.rules.Countries(), std::set<std::string>{"CN"});

    // Without rule mode the country pattern names no country.
    ASSERT_TRUE(ParseConfig(BuildTun2SocksConfig(L"eth0", 18010, false, L"CN"), config, error, proxyError));
    // The same Config is parsed a second time and still holds two patterns, so parsing replaces
    // the earlier rules rather than appending to them.
    ASSERT_EQ(config.rules.patterns.size(), 2u);
    EXPECT_TRUE(config.rules.patterns[0].countries.empty());
    EXPECT_TRUE(config.rules.Countries().empty());
}

// Each case is appended to a valid base, so only the pattern or rule section can be at fault. Only
// references to a proxy the file does not define ([rule] final, [udp] proxy) count as proxy
// faults; bad patterns and a rule naming an unknown pattern do not.
TEST(Tun2SocksConfigTest, RefusesRulesThatDoNotHoldTogether) {
    const std::string base = "[route]\nv = 198.18.0.0/15\n[proxy \"default\"]\nurl = socks5://127.0.0.1:1080\ndefault = yes\n";
    struct Case {
        std::string text;
        bool proxyFault;
    } cases[] = {
        {"[pattern \"p\"]\nscheme = DOMAIN-SUFFIX\nv = test\n", false},
        {"[pattern \"p\"]\nscheme = IP-CIDR\nv = 10.0.0.1/8\n", false},  // host bits set
        {"[pattern \"p\"]\nscheme = IP-CIDR\nv = 10.0.0.0/33\n", false},
        {"[pattern \"p\"]\nscheme = IP-CIDR\nv = 10.0.0.0\n", false},
        {"[pattern \"p\"]\nscheme = IP-COUNTRY\nv = CHN\n", false},
        {"[pattern \"p\"]\nscheme = IP-COUNTRY\nv = C1\n", false},
        {"[pattern \"p\"]\nv = 10.0.0.0/8\nscheme = IP-COUNTRY\n", false},
        {"[rule]\npattern = missing\n", false},
        {"[rule]\nfinal = other\n", true},
        {"[udp]\nproxy = other\n", true},
    };
    for (const Case& c : cases) {
        Config config;
        std::string error;
        bool proxyError = false;
        EXPECT_FALSE(ParseConfig(base + c.text, config, error, proxyError)) << c.text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(proxyError, c.proxyFault) << c.text;
    }
}

// Fails the current test on unreadable text but still returns 0, so the caller's loop goes on and
// reports the other cases.
uint32_t Ip(const char* text) {
    uint32_t address = 0;
    EXPECT_TRUE(ParseIpv4(text, address)) << text;
    return address;
}

// 203.0.113.0/24 in one country, 203.0.114.0/24 in another.
const char* const kCountryTable =
    "# a comment\n"
    "3405803776,3405804031,CN\n"
    "3405804032,3405804287,us\r\n"
    "1,2\n"                          // too few fields
    "9,8,CN\n"                       // last before first
    "x,20,CN\n"
    "3405803800,3405803900,US\n"     // overlaps the first
    "99999999999,99999999999,CN\n";  // beyond IPv4

// For each network the inside address is its last, and the outside address sits just beyond the
// range. The exception is /0, where every address is inside.
TEST(Tun2SocksRulesTest, NetworksOfEveryPrefixLengthHoldTheirAddresses) {
    // Both ends of the prefix range: a /0 holds every address (its mask
    // must not come from a shift by 32 bits), a /32 exactly one.
    struct Case {
        const char* text;
        uint32_t inside, outside;
    } const cases[] = {
        {"0.0.0.0/0", 0xFFFFFFFFu, 0},  // no address outside: checked as inside too
        {"128.0.0.0/1", 0xFFFFFFFFu, 0x7FFFFFFFu},
        {"10.0.0.0/8", 0x0AFFFFFFu, 0x0B000000u},
        {"198.18.0.0/22", 0xC61203FFu, 0xC6120400u},
        {"192.168.1.7/32", 0xC0A80107u, 0xC0A80106u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Network n;
        ASSERT_TRUE(ParseNetwork(c.text, n));
        EXPECT_TRUE(n.Contains(c.inside));
        EXPECT_TRUE(n.Contains(n.address));
        // The outside address may be contained only when the prefix is 0, where 0 is inside the
        // range.
        EXPECT_EQ(n.Contains(c.outside), n.prefix == 0);
        // Each case's inside address is its network's last, as the tunnel
        // reckons the end of its range.
        EXPECT_EQ(n.address | ~PrefixMask(n.prefix), c.inside);
    }
    EXPECT_EQ(PrefixMask(0), 0u);
    EXPECT_EQ(PrefixMask(32), 0xFFFFFFFFu);
    Network n;
    EXPECT_FALSE(ParseNetwork("10.0.0.1/8", n));  // host bits set
    EXPECT_FALSE(ParseNetwork("10.0.0.0/33", n));
}

// Of the seven data rows only two survive, giving RangeCount 2. The others are skipped: too few
// fields, last before first, a non-number, past IPv4, and the overlapping US row. The lower-case
// "us" row with its CRLF ending still counts as US.
TEST(Tun2SocksRulesTest, CountryTableKeepsTheAskedCountriesRanges) {
    CountryTable table;
    std::string error;
    std::istringstream in(kCountryTable);
    ASSERT_TRUE(table.Load(in, {"CN", "US"}, error)) << error;
    EXPECT_EQ(table.RangeCount(), 2u);
    struct {
        const char* address;
        const char* country;
    } cases[] = {
        {"203.0.112.255", ""}, {"203.0.113.0", "CN"}, {"203.0.113.50", "CN"}, {"203.0.113.255", "CN"},
        {"203.0.114.0", "US"}, {"203.0.114.255", "US"}, {"203.0.115.0", ""}, {"0.0.0.9", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(table.CountryOf(Ip(c.address)), c.country) << c.address;

    // Loading again with only CN asked for drops the US range, so Load replaces the table rather
    // than adding to it.
    std::istringstream again(kCountryTable);
    ASSERT_TRUE(table.Load(again, {"CN"}, error));
    EXPECT_EQ(table.CountryOf(Ip("203.0.114.1")), "");
    // A file that cannot be opened fails, puts the path in the error and leaves the table empty.
    EXPECT_FALSE(table.LoadFile("/nonexistent/geoip", {"CN"}, error));
    EXPECT_NE(error.find("/nonexistent/geoip"), std::string::npos);
    EXPECT_EQ(table.RangeCount(), 0u);
}

// The table of Debian's geoip-database (data only: no daemon comes with it),
// read with libgeoip; a text table at the same place still reads as text.
TEST(Tun2SocksRulesTest, CountryTableReadsDebiansGeoIPDatabase) {
    // The test reads a system file, so it is skipped rather than failed where the file is not
    // readable.
    if (::access(CountryTable::kDefaultPath, R_OK) != 0) GTEST_SKIP() << "install geoip-database (scripts/setup.sh)";
    CountryTable table;
    std::string error;
    ASSERT_TRUE(table.LoadFile(CountryTable::kDefaultPath, {"CN", "US"}, error)) << error;
    // A real database holds far more ranges than the two-row text table. More than 1000 only
    // confirms it was read as a database.
    EXPECT_GT(table.RangeCount(), 1000u);
    struct {
        const char* address;
        const char* country;
    } cases[] = {{"114.114.114.114", "CN"}, {"8.8.8.8", "US"}, {"193.0.14.129", ""}, {"127.0.0.1", ""}, {"10.1.2.3", ""}};
    for (const auto& c : cases) EXPECT_EQ(table.CountryOf(Ip(c.address)), c.country) << c.address;
    // A GeoIP database of another kind is no country table.
    if (::access("/usr/share/GeoIP/GeoIPv6.dat", R_OK) == 0) {
        // A failed load of the IPv6 database also empties the table that the earlier load had
        // filled.
        EXPECT_FALSE(table.LoadFile("/usr/share/GeoIP/GeoIPv6.dat", {"CN"}, error));
        EXPECT_EQ(table.RangeCount(), 0u);
    }
}

// Direct is true only when every address is matched by some rule. An empty list is false, so the
// name goes to the proxy.
TEST(Tun2SocksRulesTest, ANameGoesDirectOnlyWhenEveryAddressIsTaken) {
    Config config;
    std::string error;
    bool proxyError = false;
    ASSERT_TRUE(ParseConfig(BuildTun2SocksConfig(L"eth0", 18010, true, L"CN"), config, error, proxyError));
    CountryTable table;
    std::istringstream in(kCountryTable);
    // Only the countries the parsed rules name are loaded, tying the table to the config.
    ASSERT_TRUE(table.Load(in, config.rules.Countries(), error));
    struct {
        std::vector<const char*> addresses;
        bool direct;
    } cases[] = {
        {{"10.0.0.1"}, true},
        {{"10.255.255.255"}, true},
        {{"172.16.0.1"}, true},
        {{"172.31.255.255"}, true},
        {{"172.32.0.0"}, false},
        {{"172.15.255.255"}, false},
        {{"192.168.7.7"}, true},
        {{"192.169.0.1"}, false},
        {{"11.0.0.1"}, false},
        {{"127.0.0.1"}, false},
        {{"203.0.113.9"}, true},                   // the country's
        {{"203.0.114.9"}, false},                  // another country's
        {{"203.0.113.9", "192.168.1.1"}, true},    // each taken by one rule
        {{"10.0.0.1", "203.0.114.9"}, false},      // one would go to the proxy
        {{}, false},                               // no address: the proxy resolves it
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> addresses;
        for (const char* a : c.addresses) addresses.push_back(Ip(a));
        EXPECT_EQ(config.rules.Direct(addresses, table), c.direct) << ::testing::PrintToString(c.addresses);
    }
    // Outside rule mode the country's addresses go to the proxy.
    ASSERT_TRUE(ParseConfig(BuildTun2SocksConfig(L"eth0", 18010, false, L"CN"), config, error, proxyError));
    // Outside rule mode the country pattern names no country, so a CN address goes to the proxy
    // while the internal networks still go direct.
    EXPECT_FALSE(config.rules.Direct({Ip("203.0.113.9")}, table));
    EXPECT_TRUE(config.rules.Direct({Ip("10.1.2.3")}, table));
}

// Builds a DNS query: id 0x1234, the given flags (0x0100 by default, a standard query with
// recursion desired), one question and no other records. Each dot-separated part becomes a
// length-prefixed label. "a.test" gives 1 'a' 4 't' 'e' 's' 't' 0, then the type and class 1, 24
// bytes in all.
std::vector<uint8_t> Query(const std::string& name, uint16_t type, uint16_t flags = 0x0100) {
    std::vector<uint8_t> q = {0x12, 0x34, uint8_t(flags >> 8), uint8_t(flags), 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    // Uses <= so the part after the last dot is also written. The loop ends once start passes the
    // name's end.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        q.push_back(uint8_t(dot - start));
        q.insert(q.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    q.push_back(0);
    q.push_back(uint8_t(type >> 8));
    q.push_back(uint8_t(type));
    q.push_back(0);
    q.push_back(1);
    return q;
}

TEST(Tun2SocksDnsTest, ReadsStandardQueriesOnly) {
    DnsQuestion question;
    // Mixed case in the name is read back lower-case, and questionEnd points just past the class,
    // at the end of the buffer.
    auto good = Query("Www.Example.TEST", kDnsTypeA);
    ASSERT_TRUE(ParseDnsQuery(good.data(), good.size(), question));
    EXPECT_EQ(question.name, "www.example.test");
    EXPECT_EQ(question.id, 0x1234);
    EXPECT_EQ(question.type, kDnsTypeA);
    EXPECT_EQ(question.questionEnd, good.size());

    std::vector<std::vector<uint8_t>> bad;
    // 0x8180 sets the response bit; 0x2800 carries opcode 5 (UPDATE) in bits 11 to 14.
    bad.push_back(Query("a.test", kDnsTypeA, 0x8180));  // an answer
    bad.push_back(Query("a.test", kDnsTypeA, 0x2800));  // an update
    auto two = good;
    // Byte 5 is the low byte of the question count.
    two[5] = 2;  // two questions
    bad.push_back(two);
    auto compressed = good;
    // Byte 12 is the first label's length. 0xC0 there makes it a compression pointer, which a
    // query may not use.
    compressed[12] = 0xC0;
    bad.push_back(compressed);
    // Cutting 3 bytes leaves the type and class incomplete; 11 bytes is shorter than the 12-byte
    // header.
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 3));  // cut short
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 11));
    bad.push_back(Query("a b.test", kDnsTypeA));   // not a host name
    bad.push_back(Query("a\nb.test", kDnsTypeA));
    auto runaway = good;
    // A first label of 60 bytes claims more than the buffer holds.
    runaway[12] = 60;  // a label that runs past the end
    bad.push_back(runaway);
    for (const auto& q : bad) EXPECT_FALSE(ParseDnsQuery(q.data(), q.size(), question));
}

TEST(Tun2SocksDnsTest, AnswersCarryTheQuestionAndOneAddress) {
    auto q = Query("a.test", kDnsTypeA);
    DnsQuestion question;
    ASSERT_TRUE(ParseDnsQuery(q.data(), q.size(), question));
    auto answer = BuildDnsAnswer(q.data(), question, 0xC6120105u, 60);
    // One answer record adds 16 bytes: a 2-byte pointer to the question name, type, class, a
    // 4-byte TTL, the data length and 4 address bytes.
    ASSERT_EQ(answer.size(), q.size() + 16);
    EXPECT_EQ(Load16(answer.data()), 0x1234);
    // The mask keeps the response bit and the 4-bit response code, which must be 0.
    EXPECT_EQ(Load16(answer.data() + 2) & 0x800F, 0x8000);  // an answer, no error
    EXPECT_EQ(Load16(answer.data() + 6), 1);
    EXPECT_EQ(Load32(answer.data() + answer.size() - 4), 0xC6120105u);
    // Address 0 yields the question alone with an answer count of 0.
    auto empty = BuildDnsAnswer(q.data(), question, 0, 60);
    EXPECT_EQ(empty.size(), q.size());
    EXPECT_EQ(Load16(empty.data() + 6), 0);
}

// A server's answer to Query(name, A): the records follow the question.
std::vector<uint8_t> ServerAnswer(const std::string& name, const std::vector<std::vector<uint8_t>>& records,
                                  uint16_t flags = 0x8180) {
    auto answer = Query(name, kDnsTypeA);
    answer[2] = uint8_t(flags >> 8);
    answer[3] = uint8_t(flags);
    // Only the low byte of the answer count is set, so fewer than 256 records can be claimed this
    // way.
    answer[7] = uint8_t(records.size());
    for (const auto& r : records) answer.insert(answer.end(), r.begin(), r.end());
    return answer;
}

// The record always carries 4 data bytes whatever length it claims. A length of 5 then runs past
// the end, and a length of 3 makes a malformed A record.
std::vector<uint8_t> ARecord(std::vector<uint8_t> owner, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                             uint16_t length = 4) {
    std::vector<uint8_t> r = owner;
    const uint8_t rest[] = {0, 1, 0, 1, 0, 0, 0, 60, uint8_t(length >> 8), uint8_t(length)};
    r.insert(r.end(), rest, rest + sizeof rest);
    const uint8_t data[] = {a, b, c, d};
    r.insert(r.end(), data, data + 4);
    return r;
}

TEST(Tun2SocksDnsTest, ReadsTheAddressesOfAServersAnswer) {
    // Points to offset 12, where the question's name starts.
    const std::vector<uint8_t> pointer = {0xC0, 0x0C};
    // A CNAME to "b.test", then the A records of that name (written out).
    std::vector<uint8_t> cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 8, 1, 'b', 4, 't', 'e', 's', 't', 0};
    std::vector<uint8_t> full = {1, 'b', 4, 't', 'e', 's', 't', 0};
    std::vector<uint32_t> addresses;
    auto good = ServerAnswer("a.test", {cname, ARecord(full, 10, 0, 0, 1), ARecord(pointer, 192, 168, 1, 2)});
    // The CNAME is passed over, and both A records are taken, whether their owner is written out
    // or given as a pointer.
    ASSERT_TRUE(ParseDnsAnswerAddresses(good.data(), good.size(), 0x1234, addresses));
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x0A000001u, 0xC0A80102u}));
    auto none = ServerAnswer("a.test", {});
    EXPECT_TRUE(ParseDnsAnswerAddresses(none.data(), none.size(), 0x1234, addresses));
    EXPECT_TRUE(addresses.empty());

    // 0x8183 carries response code 3 (no such name). 0x8380 sets the truncation bit 0x0200. A
    // label byte starting with bits 10 is a reserved kind.
    std::vector<std::vector<uint8_t>> bad = {
        ServerAnswer("a.test", {ARecord(pointer, 1, 2, 3, 4)}, 0x0100),  // a query
        ServerAnswer("a.test", {ARecord(pointer, 1, 2, 3, 4)}, 0x8183),  // no such name
        ServerAnswer("a.test", {ARecord(pointer, 1, 2, 3, 4)}, 0x8380),  // truncated
        ServerAnswer("a.test", {ARecord(pointer, 1, 2, 3, 4, 5)}),       // record length past the end
        ServerAnswer("a.test", {ARecord(pointer, 1, 2, 3, 4, 3)}),       // an A record of 3 bytes
        ServerAnswer("a.test", {ARecord({0x80, 0}, 1, 2, 3, 4)}),        // a reserved label kind
    };
    auto cut = good;
    cut.resize(cut.size() - 2);
    bad.push_back(cut);
    auto more = good;
    // Byte 7 is the low byte of the answer count. Nine records are claimed where three follow.
    more[7] = 9;  // more records than there are
    bad.push_back(more);
    for (const auto& answer : bad)
        EXPECT_FALSE(ParseDnsAnswerAddresses(answer.data(), answer.size(), 0x1234, addresses))
            << ::testing::PrintToString(answer);
    // The same well-formed answer is refused when the id expected differs.
    EXPECT_FALSE(ParseDnsAnswerAddresses(good.data(), good.size(), 0x4321, addresses));  // another query's

    // What the device answers for a name that goes direct.
    auto q = Query("a.test", kDnsTypeA);
    DnsQuestion question;
    ASSERT_TRUE(ParseDnsQuery(q.data(), q.size(), question));
    // The answer built with several addresses parses back to the same list and order.
    auto built = BuildDnsAnswer(q.data(), question, std::vector<uint32_t>{0x0A000001u, 0xC0A80102u}, 60);
    ASSERT_TRUE(ParseDnsAnswerAddresses(built.data(), built.size(), 0x1234, addresses));
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x0A000001u, 0xC0A80102u}));
}

TEST(Tun2SocksDnsTest, PoolGivesEachNameItsAddressAndReusesTheOldestWhenFull) {
    // Hands out addresses 100 to 102, three in all.
    FakeAddressPool pool(100, 102);
    uint32_t a = pool.AddressFor("a.test");
    EXPECT_EQ(pool.AddressFor("a.test"), a);
    uint32_t b = pool.AddressFor("b.test");
    uint32_t c = pool.AddressFor("c.test");
    EXPECT_EQ(std::set<uint32_t>({a, b, c}).size(), 3u);
    EXPECT_EQ(pool.NameOf(b), "b.test");
    // The fourth name takes back the oldest address, a's. The name it had is forgotten, so asking
    // for it again yields a different address.
    uint32_t d = pool.AddressFor("d.test");
    EXPECT_EQ(d, a);
    EXPECT_EQ(pool.NameOf(a), "d.test");
    EXPECT_NE(pool.AddressFor("a.test"), a);
    // Addresses outside the range have no name and are not contained.
    EXPECT_EQ(pool.NameOf(99), "");
    EXPECT_FALSE(pool.Contains(103));
}

TEST(Tun2SocksPacketTest, ChecksumsMatchTheKernelsFormula) {
    // A UDP packet with a known checksum (computed by hand over the pseudo
    // header), rebuilt by the builder.
    const uint8_t payload[] = {'h', 'i'};
    // 30 bytes: a 20-byte IPv4 header, an 8-byte UDP header and the 2-byte payload.
    uint8_t packet[30];
    size_t size = BuildUdpPacket(packet, 0x0A000001, 53, 0x0A000002, 40000, payload, 2);
    ASSERT_EQ(size, 30u);
    // Summing a packet with a correct checksum gives 0xFFFF.
    auto sum = [](const uint8_t* p, size_t n, uint32_t s) {
        for (; n > 1; p += 2, n -= 2) s += Load16(p);
        if (n) s += uint32_t(p[0]) << 8;
        while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
        return s;
    };
    EXPECT_EQ(sum(packet, 20, 0), 0xFFFFu);
    uint32_t pseudo = 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 17 + 10;
    EXPECT_EQ(sum(packet + 20, 10, pseudo), 0xFFFFu);
    Ipv4View view;
    EXPECT_TRUE(ReadIpv4(packet, size, view));
    // 0x20 in byte 6 sets the more-fragments bit, and ReadIpv4 refuses such a packet.
    packet[6] = 0x20;  // a fragment
    EXPECT_FALSE(ReadIpv4(packet, size, view));
}

}  // namespace
