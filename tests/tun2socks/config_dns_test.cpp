// The pieces of tun2socks that read outside input: the ini file the client
// writes and the DNS queries programs send.
#include "Config.h"
#include "Dns.h"
#include "Packet.h"
#include "services/engine/Tun2SocksConfig.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace t2s;

TEST(Tun2SocksConfigTest, ReadsTheFileTheEngineWrites) {
    for (bool ruleMode : {false, true}) {
        std::string text = BuildTun2SocksConfig(L"eth0", 18010, ruleMode, L"CN");
        ASSERT_FALSE(text.empty());
        Config config;
        std::string error;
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
    }
}

TEST(Tun2SocksConfigTest, RefusesBrokenFilesAndNamesAProxyFault) {
    const std::string route = "[route]\nv = 198.18.0.0/15\n";
    const std::string proxy = "[proxy \"default\"]\nurl = socks5://127.0.0.1:1080\ndefault = yes\n";
    struct Case {
        std::string text;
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
        bool proxyError = false;
        EXPECT_FALSE(ParseConfig(c.text, config, error, proxyError)) << c.text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(proxyError, c.proxyFault) << c.text;
    }
}

std::vector<uint8_t> Query(const std::string& name, uint16_t type, uint16_t flags = 0x0100) {
    std::vector<uint8_t> q = {0x12, 0x34, uint8_t(flags >> 8), uint8_t(flags), 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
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
    auto good = Query("Www.Example.TEST", kDnsTypeA);
    ASSERT_TRUE(ParseDnsQuery(good.data(), good.size(), question));
    EXPECT_EQ(question.name, "www.example.test");
    EXPECT_EQ(question.id, 0x1234);
    EXPECT_EQ(question.type, kDnsTypeA);
    EXPECT_EQ(question.questionEnd, good.size());

    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(Query("a.test", kDnsTypeA, 0x8180));  // an answer
    bad.push_back(Query("a.test", kDnsTypeA, 0x2800));  // an update
    auto two = good;
    two[5] = 2;  // two questions
    bad.push_back(two);
    auto compressed = good;
    compressed[12] = 0xC0;
    bad.push_back(compressed);
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 3));  // cut short
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 11));
    bad.push_back(Query("a b.test", kDnsTypeA));   // not a host name
    bad.push_back(Query("a\nb.test", kDnsTypeA));
    auto runaway = good;
    runaway[12] = 60;  // a label that runs past the end
    bad.push_back(runaway);
    for (const auto& q : bad) EXPECT_FALSE(ParseDnsQuery(q.data(), q.size(), question));
}

TEST(Tun2SocksDnsTest, AnswersCarryTheQuestionAndOneAddress) {
    auto q = Query("a.test", kDnsTypeA);
    DnsQuestion question;
    ASSERT_TRUE(ParseDnsQuery(q.data(), q.size(), question));
    auto answer = BuildDnsAnswer(q.data(), question, 0xC6120105u, 60);
    ASSERT_EQ(answer.size(), q.size() + 16);
    EXPECT_EQ(Load16(answer.data()), 0x1234);
    EXPECT_EQ(Load16(answer.data() + 2) & 0x800F, 0x8000);  // an answer, no error
    EXPECT_EQ(Load16(answer.data() + 6), 1);
    EXPECT_EQ(Load32(answer.data() + answer.size() - 4), 0xC6120105u);
    auto empty = BuildDnsAnswer(q.data(), question, 0, 60);
    EXPECT_EQ(empty.size(), q.size());
    EXPECT_EQ(Load16(empty.data() + 6), 0);
}

TEST(Tun2SocksDnsTest, PoolGivesEachNameItsAddressAndReusesTheOldestWhenFull) {
    FakeAddressPool pool(100, 102);
    uint32_t a = pool.AddressFor("a.test");
    EXPECT_EQ(pool.AddressFor("a.test"), a);
    uint32_t b = pool.AddressFor("b.test");
    uint32_t c = pool.AddressFor("c.test");
    EXPECT_EQ(std::set<uint32_t>({a, b, c}).size(), 3u);
    EXPECT_EQ(pool.NameOf(b), "b.test");
    uint32_t d = pool.AddressFor("d.test");
    EXPECT_EQ(d, a);
    EXPECT_EQ(pool.NameOf(a), "d.test");
    EXPECT_NE(pool.AddressFor("a.test"), a);
    EXPECT_EQ(pool.NameOf(99), "");
    EXPECT_FALSE(pool.Contains(103));
}

TEST(Tun2SocksPacketTest, ChecksumsMatchTheKernelsFormula) {
    // A UDP packet with a known checksum (computed by hand over the pseudo
    // header), rebuilt by the builder.
    const uint8_t payload[] = {'h', 'i'};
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
    packet[6] = 0x20;  // a fragment
    EXPECT_FALSE(ReadIpv4(packet, size, view));
}

}  // namespace
