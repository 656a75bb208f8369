// The tun2socks configuration text and the states read from its output.
#include "services/engine/ProxyEngine.h"
#include "services/engine/Tun2SocksConfig.h"

#include <gtest/gtest.h>

namespace {

// Expected configuration text up to the country pattern, with CRLF line ends, for interface "eth0"
// and SOCKS port 8010.
const std::string kHead =
    "[general]\r\ninterface = \"eth0\"\r\n[pprof]\r\n[dns]\r\nnameserver = 8.8.8.8:53\r\nnameserver = 8.8.4.4:53\r\n"
    "dns-packet-size = 65535\r\ndns-read-timeout = 60\r\ndns-write-timeout = 60\r\n"
    "[route]\r\nv = 198.18.0.0/15\r\n[udp]\r\nproxy = default\r\n"
    "[proxy \"default\"]\r\nurl = socks5://127.0.0.1:8010\r\ndefault = yes\r\n"
    "[pattern \"direct-country\"]\r\nscheme = IP-COUNTRY\r\n";
// Follows the optional "v = CC" country line; the text ends at "final = default" with no trailing
// CRLF.
const std::string kTail =
    "[pattern \"internal-ip\"]\r\nscheme = IP-CIDR\r\nv = 10.0.0.0/8\r\nv = 172.16.0.0/12\r\nv = 192.168.0.0/16"
    "\r\n[rule]\r\npattern = direct-country\r\npattern = internal-ip\r\nfinal = default";

TEST(Tun2SocksConfig, RuleModeAddsTheCountryLine) {
    // Rule mode on puts "v = CN" between head and tail; off drops it even when a country is given.
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 8010, true, L"CN"), kHead + "v = CN\r\n" + kTail);
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 8010, false, L"CN"), kHead + kTail);
}

TEST(Tun2SocksConfig, HostileValuesNeverReachTheFile) {
    // A country that would add lines is left out.
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 8010, true, L"CN\r\n[proxy \"x\"]"), kHead + kTail);
    // A country with a bare line feed is dropped too, yet the rest of the file is still built.
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 8010, true, L"C\n"), kHead + kTail);
    // A bad interface name rejects the whole configuration: an empty string comes back.
    for (const wchar_t* name : {L"", L"eth0\"\r\n[x]", L"eth 0", L"averyveryverylongname", L"..", L"a/b"})
        EXPECT_EQ(BuildTun2SocksConfig(name, 8010, true, L"CN"), "");
    // Ports outside 1 to 65535 also yield an empty text, as 0 and 65536 show.
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 0, true, L"CN"), "");
    EXPECT_EQ(BuildTun2SocksConfig(L"eth0", 65536, true, L"CN"), "");
}

TEST(Tun2SocksConfig, CountryComesFromTheServerListWhenItHasTwoCharacters) {
    EXPECT_EQ(ChooseRuleCountry(L"US", L"CN"), L"US");
    EXPECT_EQ(ChooseRuleCountry(L"", L"CN"), L"CN");
    EXPECT_EQ(ChooseRuleCountry(L"USA", L"cn"), L"cn");
    // A two-character server-list value that is not letters gives an empty country rather than
    // falling back to the login value.
    EXPECT_EQ(ChooseRuleCountry(L"1A", L"CN"), L"");
    EXPECT_EQ(ChooseRuleCountry(L"", L"C\n"), L"");
}

// One output line can yield several states; "[dns] listen" alone, without "on", yields none.
TEST(Tun2SocksOutput, MarkersInTableOrder) {
    using States = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const wchar_t* line;
        States states;
    } cases[] = {
        {L"INFO [proxies] default proxy: socks5://127.0.0.1:8010", {{ENGINE_STARTING, 0}}},
        {L"[command] route add 0.0.0.0/1", {{ENGINE_ROUTING, 0}}},
        {L"[app] config file path is /run/x/tun2socks.ini", {{ENGINE_CONFIGURED, 0}}},
        {L"[dns] listen on 198.18.0.2:53", {{ENGINE_CONNECTED, 0}}},
        {L"setup tun success", {{ENGINE_CONNECTED, 0}}},
        {L"please setup your network interface", {{ENGINE_FAILED, REASON_SET_ROUTE}}},
        {L"Create tun interface failed: operation not permitted", {{ENGINE_FAILED, REASON_TUN_FAILED}}},
        {L"invalid config: illegal character U+0022", {{ENGINE_FAILED, REASON_DEFAULT_PROXY}}},
        {L"[dns] listen on :53 ... Get default proxy failed",
         {{ENGINE_CONNECTED, 0}, {ENGINE_FAILED, REASON_DEFAULT_PROXY}}},
        {L"[dns] listen", {}},
        {L"ss-local: Transport endpoint is not connected", {}},
    };
    // Streaming the expected count helps tell a missing state from a wrong one.
    for (const Case& c : cases) EXPECT_EQ(Tun2SocksOutputStates(c.line), c.states) << c.states.size();
}

}  // namespace
