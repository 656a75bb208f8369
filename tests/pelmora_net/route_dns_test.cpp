// Default route, interfaces and DNS servers read from fixture files in the
// kernel's formats, and once from the live machine.
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "plat/text.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// The kernel's route table header; Routes and the parse tests put it first, so parsers see text
// shaped like /proc/net/route.
const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Points every source at files of a private folder for the test's length.
class NetFixture : public ::testing::Test {
protected:
    // The DNS globals get sentinel values so a test can tell whether a call wrote them;
    // resolvedLinkDir names a folder never made, so no resolved link data exists unless a test
    // creates it.
    void SetUp() override {
        saved_ = GetNetSystemSources();
        GetNetSystemSources().routeTable = tmp_.File("route");
        GetNetSystemSources().resolvConfs = {tmp_.File("resolv.conf")};
        GetNetSystemSources().resolvedLinkDir = tmp_.File("netif-missing");
        g_strDefaultGateway.clear();
        g_strPrimaryDns = L"unchanged";
        g_strSecondDns = L"unchanged";
        g_bDhcpDns = false;
    }
    // Only the sources are restored; the globals keep what the test left, and the next SetUp
    // resets them.
    void TearDown() override { GetNetSystemSources() = saved_; }
    void Routes(const std::string& rows) { WriteAll(tmp_.File("route"), std::string(kHeader) + rows); }

    TempFolder tmp_;
    NetSystemSources saved_;
};

TEST(RouteTable, ParsesKernelRowsAndSkipsBrokenOnes) {
    std::string text = std::string(kHeader) +
                       "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                       "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                       "bad row\n"
                       "eth1\tZZZZZZZZ\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                       "eth1\t0000000A\t00000000\t0001\t0\t0\t-1\t000000FF\t0\t0\t0\n"
                       "eth2\t0000000A\t00000000\t0001\t0\t0\t4294967295\t000000FF\t0\t0\t0\n";
    // Three rows survive: the one without tabs, the non-hex destination and the metric -1 are
    // dropped, while 4294967295 is kept as a valid unsigned metric.
    std::vector<plat::RouteEntry> routes = plat::ParseRouteTable(text);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[2].metric, 4294967295u);  // the kernel prints metrics unsigned
    EXPECT_EQ(routes[0].iface, "eth0");
    // Addresses keep the kernel's byte order: 010200C0 read little-endian gives 192.0.2.1.
    EXPECT_EQ(plat::FormatIpv4(routes[0].gateway), "192.0.2.1");
    EXPECT_EQ(routes[0].metric, 100u);
    // Flags 0003 are the up and gateway bits together.
    EXPECT_EQ(routes[0].flags, plat::kRouteUp | plat::kRouteGateway);
    EXPECT_EQ(plat::FormatIpv4(routes[1].destination), "192.0.2.0");
    EXPECT_EQ(plat::FormatIpv4(routes[1].mask), "255.255.255.0");
}

TEST(RouteTable, DefaultRouteIsTheUpOneWithTheLowestMetric) {
    std::string text = std::string(kHeader) +
                       "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                       "eth9\t00000000\t0201A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"  // not up
                       "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                       "eth1\t00000000\t020200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                       "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000080\t0\t0\t0\n";  // 0/1, not default
    std::vector<plat::RouteEntry> routes = plat::ParseRouteTable(text);
    // A default route has destination and mask zero and the up flag. wlan0 loses on metric 600,
    // eth9 is not up, tun0 has a nonzero mask, and eth1 ties eth0 at 100, with the earlier row
    // winning.
    const plat::RouteEntry* d = plat::FindDefaultRoute(routes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->iface, "eth0");
    EXPECT_EQ(plat::FormatIpv4(d->gateway), "192.0.2.1");
}

TEST_F(NetFixture, DefaultGatewayFromTheRouteTable) {
    Routes("zz9\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
           "zz9\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    // The gateway comes from the table alone, while the index needs a real interface named zz9;
    // there is none, hence -1.
    EXPECT_EQ(GetDefaultGateway(), L"192.0.2.1");
    EXPECT_EQ(GetDefaultRouteIfIndex(), -1);  // no such interface on this machine
    g_strDefaultGateway = L"192.0.2.1";
    EXPECT_EQ(GetGatewayInterfaceName(), L"zz9");
    g_strDefaultGateway = L"192.0.2.7";
    EXPECT_EQ(GetGatewayInterfaceName(), L"");
}

TEST_F(NetFixture, NoDefaultRouteGivesNothing) {
    Routes("zz9\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    EXPECT_EQ(GetDefaultGateway(), L"");
    EXPECT_EQ(GetDefaultRouteIfIndex(), -1);
    // With no gateway known the tables are not read at all.
    GetNetSystemSources().routeTable = tmp_.File("no-such-file");
    EXPECT_EQ(GetGatewayInterfaceName(), L"");
    // The call fails, and the DNS sentinel stays.
    EXPECT_FALSE(LoadGatewayAdapterDns());
    EXPECT_EQ(g_strPrimaryDns, L"unchanged");
}

TEST_F(NetFixture, UnreadableRouteTableGivesNothing) {
    GetNetSystemSources().routeTable = tmp_.File("no-such-file");
    EXPECT_EQ(GetDefaultGateway(), L"");
    EXPECT_EQ(GetDefaultRouteIfIndex(), -1);
}

TEST_F(NetFixture, DefaultRouteIndexOfARealInterface) {
    // The loopback always exists; a default route through it names index 1.
    int32_t lo = plat::InterfaceIndex("lo");
    ASSERT_GT(lo, 0);
    Routes("lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    // The index is looked up from the route's interface name on this machine.
    EXPECT_EQ(GetDefaultRouteIfIndex(), lo);
}

TEST_F(NetFixture, AdaptersTakeTheirGatewayAndTheResolverServers) {
    Routes("zz8\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n"
           "zz8\t0000A8C0\t0100000A\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"  // via 10.0.0.1
           "zz9\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    WriteAll(tmp_.File("resolv.conf"),
             "# comment\nsearch example.org\nnameserver 2001:db8::1\nnameserver 9.9.9.9\n"
             "nameserver 149.112.112.112\nnameserver 1.1.1.1\nnameserver bogus\n");
    std::vector<AdapterInfo> adapters;
    int32_t count = GetAdapterList(adapters);
    EXPECT_EQ(count, static_cast<int32_t>(adapters.size()));
    const AdapterInfo* zz8 = nullptr;
    const AdapterInfo* zz9 = nullptr;
    for (const AdapterInfo& a : adapters) {
        if (a.adapterName == "zz8") zz8 = &a;
        if (a.adapterName == "zz9") zz9 = &a;
        // For every adapter listed, the loopback is left out.
        EXPECT_NE(a.adapterName, "lo");
    }
    ASSERT_TRUE(zz8 && zz9);
    EXPECT_EQ(zz8->gateway, "10.0.0.1");
    EXPECT_EQ(zz9->gateway, "192.0.2.1");
    EXPECT_EQ(zz9->primaryDns, "9.9.9.9");  // the IPv6 server does not fit the field
    EXPECT_EQ(zz9->secondaryDns, "149.112.112.112");

    g_strDefaultGateway = L"192.0.2.1";
    g_bDhcpDns = true;
    // Succeeds because the global gateway matches zz9's default route.
    ASSERT_TRUE(LoadGatewayAdapterDns());
    EXPECT_EQ(g_strPrimaryDns, L"9.9.9.9");
    EXPECT_EQ(g_strSecondDns, L"149.112.112.112");
    EXPECT_TRUE(g_bDhcpDns);  // nothing tells it without resolved

    WriteAll(tmp_.File("resolv.conf"), "nameserver 8.8.8.8\n");  // one server: the second is emptied
    ASSERT_TRUE(LoadGatewayAdapterDns());
    EXPECT_EQ(g_strPrimaryDns, L"8.8.8.8");
    EXPECT_EQ(g_strSecondDns, L"");

    g_strDefaultGateway = L"192.0.2.99";
    g_strPrimaryDns = L"kept";
    // A gateway on no route makes the call fail and leave the primary DNS as it was set.
    EXPECT_FALSE(LoadGatewayAdapterDns());
    EXPECT_EQ(g_strPrimaryDns, L"kept");
}

TEST_F(NetFixture, ResolvedLinkServersAreStaticAndWinOverTheGlobalList) {
    // The link file is named by interface index, so the interface must exist.
    std::vector<std::string> names = plat::ListInterfaces();
    if (names.empty()) GTEST_SKIP() << "this machine has no network interface besides the loopback";
    const std::string iface = names.front();
    int32_t index = plat::InterfaceIndex(iface);
    Routes(iface + "\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    WriteAll(tmp_.File("resolv.conf"), "nameserver 127.0.0.53\n");
    // With the folder missing, as in the earlier test, the DHCP flag stays as it was; here the
    // folder exists without a link file, and the call sets the flag to true.
    std::filesystem::create_directories(tmp_.File("netif"));
    GetNetSystemSources().resolvedLinkDir = tmp_.File("netif");
    g_strDefaultGateway = L"192.0.2.1";

    // resolved runs but the link has no servers of its own: DHCP.
    g_bDhcpDns = false;
    ASSERT_TRUE(LoadGatewayAdapterDns());
    EXPECT_TRUE(g_bDhcpDns);
    EXPECT_EQ(g_strPrimaryDns, L"127.0.0.53");

    WriteAll(tmp_.File("netif/" + std::to_string(index)),
             "# This is private data. Do not parse.\nLLMNR=yes\nSERVERS=127.0.0.1:53%lo#x 10.1.1.1 fe80::1\n");
    ASSERT_TRUE(LoadGatewayAdapterDns());
    EXPECT_FALSE(g_bDhcpDns);
    EXPECT_EQ(g_strPrimaryDns, L"127.0.0.1");
    EXPECT_EQ(g_strSecondDns, L"10.1.1.1");
}

TEST(LiveMachine, RouteAndInterfacesCanBeRead) {
    // Contents differ between machines; only the calls are exercised.
    std::vector<plat::RouteEntry> routes;
    // Only success is checked; the rows read feed the adapter checks below.
    EXPECT_TRUE(plat::ReadRouteTable("/proc/net/route", routes));
    std::wstring gateway = GetDefaultGateway();
    int32_t index = GetDefaultRouteIfIndex();
    if (gateway.empty()) {
        // Without a default gateway, there is no default route index.
        EXPECT_EQ(index, -1);
    }
    // The adapter list holds each interface once, every one that carries a
    // route but the loopback, and the default gateway on its own adapter.
    std::vector<AdapterInfo> adapters;
    int32_t count = GetAdapterList(adapters);
    EXPECT_EQ(count, static_cast<int32_t>(adapters.size()));
    std::set<std::string> names;
    for (const AdapterInfo& a : adapters) {
        // insert's second is false on a repeat, so a duplicate adapter name fails here.
        EXPECT_TRUE(names.insert(a.adapterName).second) << a.adapterName;
        EXPECT_NE(a.adapterName, "lo");
    }
    for (const plat::RouteEntry& r : routes) {
        if (r.iface == "lo") continue;
        EXPECT_TRUE(names.count(r.iface)) << r.iface;
    }
    if (!gateway.empty()) {
        bool found = false;
        for (const AdapterInfo& a : adapters) found = found || plat::Utf8ToWide(a.gateway) == gateway;
        EXPECT_TRUE(found);
    }
    std::set<uint16_t> ports;
    // Both live TCP tables must be readable; the ports themselves are not checked.
    EXPECT_TRUE(plat::ReadTcpPortsInUse({"/proc/net/tcp", "/proc/net/tcp6"}, ports));
}

TEST(Validation, AddressesAndInterfaceNames) {
    uint32_t a;
    // Exactly four decimal parts, each at most 255, with no surrounding space and no hex prefix.
    for (const char* good : {"0.0.0.0", "192.0.2.1", "255.255.255.255"}) EXPECT_TRUE(plat::ParseIpv4(good, a)) << good;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", " 1.2.3.4", "1.2.3.4 ", "0x7f.0.0.1", "a.b.c.d"})
        EXPECT_FALSE(plat::ParseIpv4(bad, a)) << bad;
    // Letters, digits, -, @, _ and . are accepted inside a name.
    for (const char* good : {"eth0", "wlp3s0", "br-1a2b", "veth@if3", "tun_0.1"})
        EXPECT_TRUE(plat::IsValidInterfaceName(good)) << good;
    // Rejected: an empty name, a leading -, . and .., space, slash, semicolon, newline, and the
    // 16-character name as too long.
    for (const char* bad : {"", "-eth0", ".", "..", "eth 0", "a/b", "abcdefghijklmnop", "eth0;rm", "eth0\n"})
        EXPECT_FALSE(plat::IsValidInterfaceName(bad)) << bad;
}

}  // namespace
