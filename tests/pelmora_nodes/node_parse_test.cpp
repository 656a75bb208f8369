// The reply parsers of the node and app box requests, the checks on values
// that reach the engines, and the programs' JSON description.
#include "services/api/NodeRequests.h"
#include "services/api/ProfileRequests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The fixture mixes values that are kept with values that are dropped: a private node whose ip
// fails the address check, an "other" section and an "ignored" element the parser skips, a node
// whose ping port and ping host are out of bounds, an address repeated across both groups, and a
// node with an empty ip.
const char* kTwoGroups =
    "<root isocode=\"CN\" route=\"3\">"
    "<private><node ip=\"10.0.0.1\" name=\"Mine\" type=\"Domestic\" comment=\"c\" code=\"CN\" expire=\"30\"/>"
    "<node ip=\"bad host;rm\" name=\"Dropped\"/></private>"
    "<other><node ip=\"10.9.9.9\"/></other>"
    "<list>"
    "<server type=\"foreign\" name=\"America\" code=\"US\">"
    "<node ip=\"1.1.1.1\" name=\"a\" load=\"10\" bridgeable=\"1\" pingPort=\"443\" pingHost=\"ping.example.com\"/>"
    "<node ip=\"1.1.1.2\" name=\"b\" code=\"CA\" pingPort=\"70000\" pingHost=\"-x y\"/>"
    "</server>"
    "<server type=\"DOMESTIC\" name=\"Japan\" code=\"JP\">"
    "<node ip=\"2.2.2.1\" name=\"c\"/>"
    "<node ip=\"1.1.1.1\" name=\"d\"/>"
    "<node ip=\"\" name=\"no address\"/>"
    "</server>"
    "<ignored code=\"XX\"/>"
    "</list>"
    "</root>";

// Node indices run across the whole list in document order, not per group: a, b, c and d get 0 to
// 3 although c and d sit in the second group.
TEST(ServerListParse, GroupsNodesAndMapsFollowTheDocument) {
    ServerListInfo info;
    ASSERT_TRUE(ParseServerListReply(info, kTwoGroups));
    EXPECT_EQ(info.isocode, L"CN");
    EXPECT_EQ(info.route, 3);

    ASSERT_EQ(info.privateNodes.size(), 1u);
    const PrivateNode& own = *info.privateNodes[0];
    EXPECT_TRUE(own.isPrivate);
    EXPECT_FALSE(own.foreign);
    EXPECT_EQ(own.ip, L"10.0.0.1");
    EXPECT_EQ(own.expire, 30);
    // The private node's delay comes out as 65536 though the reply carries no delay attribute for
    // it.
    EXPECT_EQ(own.delay, 65536);

    ASSERT_EQ(info.groups.size(), 2u);
    EXPECT_TRUE(info.groups[0]->foreign);
    EXPECT_FALSE(info.groups[1]->foreign);
    // The code map holds raw pointers into the groups vector, so its entries are valid only while
    // that vector keeps its elements.
    EXPECT_EQ(info.groupsByCode.at(L"US"), info.groups[0].get());
    EXPECT_EQ(info.groupsByCode.at(L"JP"), info.groups[1].get());
    EXPECT_EQ(info.groupsByCode.count(L"XX"), 0u);

    const ServerNode& a = *info.groups[0]->nodes.at(L"1.1.1.1");
    const ServerNode& b = *info.groups[0]->nodes.at(L"1.1.1.2");
    const ServerNode& c = *info.groups[1]->nodes.at(L"2.2.2.1");
    const ServerNode& d = *info.groups[1]->nodes.at(L"1.1.1.1");
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(d.index, 3);
    EXPECT_FALSE(a.isPrivate);
    EXPECT_TRUE(a.foreign);
    EXPECT_FALSE(c.foreign);
    EXPECT_EQ(a.code, L"US");
    EXPECT_EQ(b.code, L"CA");  // its own code beats the group's
    EXPECT_EQ(c.code, L"JP");
    EXPECT_EQ(a.load, 10);
    EXPECT_TRUE(a.bridgeable);
    EXPECT_FALSE(b.bridgeable);
    EXPECT_EQ(a.pingPort, 443);
    EXPECT_EQ(a.pingHost, "ping.example.com");
    // Out-of-range port and a ping host that is no host name fall back.
    EXPECT_EQ(b.pingPort, 0);
    // A ping host starting with a dash and holding a space is refused as a host name, so it falls
    // back to empty.
    EXPECT_EQ(b.pingHost, "");
    // The later node of the same address wins the address map; the node
    // without an address is left out.
    EXPECT_EQ(info.nodesByIp.size(), 3u);
    EXPECT_EQ(info.nodesByIp.at(L"1.1.1.1"), &d);
    // Japan lists three nodes but keeps two, since the node with an empty ip is dropped from the
    // group as well as from the address map.
    EXPECT_EQ(info.groups[1]->nodes.size(), 2u);
}

// Every parse starts from an empty record. A valid reply without a list still wipes the earlier
// groups and nodes, and a reply that fails to parse leaves the record empty rather than keeping
// the previous result.
TEST(ServerListParse, EachParseReplacesTheRecord) {
    ServerListInfo info;
    ASSERT_TRUE(ParseServerListReply(info, kTwoGroups));
    ASSERT_TRUE(ParseServerListReply(info, "<root route=\"1\"><unknown/></root>"));
    EXPECT_TRUE(info.privateNodes.empty());
    EXPECT_TRUE(info.groups.empty());
    EXPECT_TRUE(info.groupsByCode.empty());
    EXPECT_TRUE(info.nodesByIp.empty());
    // With no isocode attribute in the new reply, the old "CN" does not survive.
    EXPECT_EQ(info.isocode, L"");
    EXPECT_EQ(info.route, 1);

    ASSERT_TRUE(ParseServerListReply(info, kTwoGroups));
    EXPECT_FALSE(ParseServerListReply(info, "<root><list>"));
    EXPECT_TRUE(info.groups.empty());
    EXPECT_TRUE(info.nodesByIp.empty());
}

// A list of several megabytes: read piece by piece, whichever form the
// text comes in, with elements cut across the pieces' edges.
std::string LongList(int nodes) {
    // Node n gets the address 10.(n>>16).((n>>8)&255).(n&255). For example, n = 39999 gives 0, 156
    // and 63, so its address is 10.0.156.63. Its comment holds n % 97 copies of 'c', so the
    // elements differ in length.
    std::string xml = "<?xml version=\"1.0\"?><root isocode=\"US\" route=\"2\"><list><server code=\"G\" name=\"All\">";
    for (int n = 0; n < nodes; ++n)
        xml += "<node ip=\"10." + std::to_string(n >> 16) + "." + std::to_string((n >> 8) & 255) + "." +
               std::to_string(n & 255) + "\" name=\"Node " + std::to_string(n) + "\" comment=\"" +
               std::string(n % 97, 'c') + "\" load=\"" + std::to_string(n % 100) + "\"/>";
    // The same address again in the group: the later node replaces the
    // earlier one in the group and in the address table.
    xml += "<node ip=\"10.0.0.7\" name=\"Again\"/>";
    return xml + "</server></list></root>";
}

TEST(ServerListParse, ALongListIsReadWholeInEitherForm) {
    const int kNodes = 40000;
    const std::string text = LongList(kNodes) + "\x04\x04\x04\x04";  // cipher padding after the root
    // size_t(3) << 20 is 3 MiB, so this checks that the generated text really is that large before
    // the parse is timed against it.
    ASSERT_GT(text.size(), size_t(3) << 20);
    ServerListInfo kept, handed;
    ASSERT_TRUE(ParseServerListReply(kept, text));
    // The first call passes the named string and the second a temporary copy; the loop below
    // requires both forms to produce the same record.
    ASSERT_TRUE(ParseServerListReply(handed, std::string(text)));
    for (const ServerListInfo* info : {&kept, &handed}) {
        EXPECT_EQ(info->route, 2);
        ASSERT_EQ(info->groups.size(), 1u);
        const ServerGroup& group = *info->groups[0];
        // The count is kNodes, not kNodes + 1, because "Again" replaced node 7 rather than adding
        // a new entry.
        ASSERT_EQ(group.nodes.size(), size_t(kNodes));
        ASSERT_EQ(info->nodesByIp.size(), size_t(kNodes));
        const ServerNode& again = *group.nodes.at(L"10.0.0.7");
        EXPECT_EQ(again.name, L"Again");
        // The 40000 numbered nodes took indices 0 to 39999, so the repeat gets 40000. The index
        // counts node elements, not distinct addresses.
        EXPECT_EQ(again.index, kNodes);
        EXPECT_EQ(info->nodesByIp.at(L"10.0.0.7"), &again);
        // Every key names the node it is the address of.
        for (const auto& [ip, node] : group.nodes) ASSERT_EQ(ip, node->ip);
        for (const auto& [ip, node] : info->nodesByIp) ASSERT_EQ(ip, node->ip);
        const ServerNode& last = *info->nodesByIp.at(L"10.0.156.63");
        EXPECT_EQ(last.name, L"Node 39999");
        EXPECT_EQ(last.comment, std::wstring(39999 % 97, L'c'));
        // 39999 % 100 is 99, and 39999 % 97 is 35 copies of 'c'. The code "G" comes from the
        // server element because the node has none of its own.
        EXPECT_EQ(last.load, 99);
        EXPECT_EQ(last.code, L"G");
    }
}

// Each case starts from a filled record, so an empty record afterwards shows that the failed parse
// cleared it. The cases are empty text, plain text, a long list cut 100 characters short, a
// document type declaration, and a node left unclosed inside its server.
TEST(ServerListParse, ABrokenOrRefusedReplyLeavesTheRecordEmpty) {
    std::string cut = LongList(40000);
    cut.resize(cut.size() - 100);
    const std::string cases[] = {
        "",
        "no markup",
        cut,
        "<!DOCTYPE root><root route=\"1\"/>",
        "<root><list><server code=\"A\"><node ip=\"1.1.1.1\"></server></list></root>",
    };
    for (const std::string& text : cases) {
        for (bool handOver : {false, true}) {
            ServerListInfo info;
            ASSERT_TRUE(ParseServerListReply(info, kTwoGroups));
            const bool parsed =
                handOver ? ParseServerListReply(info, std::string(text)) : ParseServerListReply(info, text);
            EXPECT_FALSE(parsed) << text.substr(0, 60);
            EXPECT_TRUE(info.groups.empty());
            EXPECT_TRUE(info.nodesByIp.empty());
            EXPECT_TRUE(info.groupsByCode.empty());
            EXPECT_TRUE(info.privateNodes.empty());
        }
    }
}

TEST(ServerListParse, OnlyTwoLetterCountryCodesAreKept) {
    // The parser refuses three letters, one letter, a non-ASCII second character, path characters
    // and a leading digit, and it clears the isocode rather than keeping the bad value.
    for (const char* code : {"CHN", "C", "C\xC3\xA9", "../", "1A"}) {
        ServerListInfo info;
        ASSERT_TRUE(ParseServerListReply(info, std::string("<root isocode=\"") + code + "\"/>")) << code;
        EXPECT_EQ(info.isocode, L"") << code;
    }
    ServerListInfo info;
    // Lower case passes and is kept as written, not upper-cased.
    ASSERT_TRUE(ParseServerListReply(info, "<root isocode=\"jp\"/>"));
    EXPECT_EQ(info.isocode, L"jp");
}

TEST(NodeValues, AddressesPortsCiphersAndSecrets) {
    struct Case {
        const wchar_t* address;
        bool valid;
    } addresses[] = {
        {L"1.2.3.4", true},           {L"::1", true},
        {L"2001:db8::2", true},       {L"node-1.example.com", true},
        {L"localhost", true},         {L"", false},
        {L"-oProxyCommand=x", false}, {L"a b", false},
        {L"host;rm -rf", false},      {L"a..b", false},
        {L"host-.example", false},    {L"1.2.3.4:80", false},
        {L"h\xe9t.example", false},   {L"line\nbreak", false},
    };
    for (const Case& c : addresses) EXPECT_EQ(IsValidNodeAddress(c.address), c.valid) << c.address;
    // A 64-character label is refused and a 63-character one is accepted, so the length check
    // applies per dot-separated label.
    EXPECT_FALSE(IsValidNodeAddress(std::wstring(64, L'a') + L".com"));
    EXPECT_TRUE(IsValidNodeAddress(std::wstring(63, L'a') + L".com"));

    // Valid ports are exactly 1 to 65535; zero, negatives and 65536 fail.
    EXPECT_FALSE(IsValidPort(0));
    EXPECT_TRUE(IsValidPort(1));
    EXPECT_TRUE(IsValidPort(65535));
    EXPECT_FALSE(IsValidPort(65536));
    EXPECT_FALSE(IsValidPort(-1));

    // Lower-case names with digits and dashes pass. Upper case, a leading dash or digit, spaces
    // and punctuation fail.
    for (const wchar_t* ok : {L"aes-256-cfb", L"chacha20-ietf-poly1305", L"rc4-md5", L"table"})
        EXPECT_TRUE(IsValidCipherName(ok)) << ok;
    for (const wchar_t* bad : {L"", L"-k", L"AES-256-CFB", L"aes 256", L"aes;x", L"1cipher", L"a\"b"})
        EXPECT_FALSE(IsValidCipherName(bad)) << bad;

    // Non-ASCII letters, spaces and dashes are allowed. Only control characters fail: a newline,
    // DEL (0x7f) and an embedded NUL, which the length-3 wstring keeps where a plain literal would
    // end at it.
    EXPECT_TRUE(HasNoControlCharacters(L"p@ss w\xf6rd --plugin"));
    EXPECT_FALSE(HasNoControlCharacters(L"a\nb"));
    EXPECT_FALSE(HasNoControlCharacters(L"a\x7f"));
    EXPECT_FALSE(HasNoControlCharacters(std::wstring(L"a\0b", 3)));
}

// The lists are pre-filled (bridges with three entries) to show that the parse replaces them. Only
// the first element of each kind is kept, the second bridge and second openvpn are ignored, and
// the node pointers are left as they were.
TEST(MakeConnectParse, FirstEndpointOfEachKindWithDefaults) {
    ConnectConfig config;
    PrivateNode node, bridge;
    config.node = &node;
    config.bridgeNode = &bridge;
    config.bridges.resize(3);
    ASSERT_TRUE(ParseMakeConnectReply(
        config,
        "<root result=\"0\">"
        "<bridge obfProt=\"9000\" obfSecret=\"first\"/>"
        "<bridge obfProt=\"9001\" obfSecret=\"second\"/>"
        "<confuse obfProt=\"8388\" timeout=\"30\" method=\"rc4-md5\" obfSecret=\"s\" protocol=\"auth_aes128_md5\""
        " proParam=\"pp\" obfs=\"aHR0cF9zaW1wbGU=\" obfsParam=\"op\" redirect=\"r\" dnsIpV6=\"1\" direct=\"true\"/>"
        "<openvpn port=\"1194\" cipher=\"AES-256-CBC\"/><openvpn port=\"1\"/>"
        "<shadowvpn port=\"1123\" secret=\"sv\" forward=\"f\"/>"
        "</root>"));
    EXPECT_EQ(config.result, 0);
    EXPECT_EQ(config.node, &node);
    EXPECT_EQ(config.bridgeNode, &bridge);

    ASSERT_EQ(config.bridges.size(), 1u);
    const ObfsConfig& b = config.bridges[0];
    EXPECT_EQ(b.obfProt, 9000);
    EXPECT_EQ(b.obfSecret, L"first");
    // A bridge with only a port and a secret takes the defaults: a timeout of 120, aes-256-cfb,
    // origin, plain, and both flags false.
    EXPECT_EQ(b.timeout, 120);
    EXPECT_EQ(b.method, L"aes-256-cfb");
    EXPECT_EQ(b.protocol, L"origin");
    EXPECT_EQ(b.obfs, L"plain");
    EXPECT_FALSE(b.dnsIpV6);
    EXPECT_FALSE(b.direct);
    EXPECT_FALSE(b.UsesObfuscation());

    ASSERT_EQ(config.confuses.size(), 1u);
    const ObfsConfig& c = config.confuses[0];
    EXPECT_EQ(c.timeout, 30);
    EXPECT_EQ(c.method, L"rc4-md5");
    EXPECT_EQ(c.protocol, L"auth_aes128_md5");
    EXPECT_EQ(c.proParam, L"pp");
    EXPECT_EQ(c.obfs, L"http_simple");  // Base64 decoded
    EXPECT_EQ(c.obfsParam, L"op");
    EXPECT_EQ(c.redirect, L"r");
    EXPECT_TRUE(c.dnsIpV6);
    EXPECT_TRUE(c.direct);
    EXPECT_TRUE(c.UsesObfuscation());

    ASSERT_EQ(config.openvpns.size(), 1u);
    EXPECT_EQ(config.openvpns[0].port, 1194);
    EXPECT_EQ(config.openvpns[0].cipher, L"AES-256-CBC");
    // An openvpn element without a connect attribute leaves connect empty.
    EXPECT_EQ(config.openvpns[0].connect, L"");
    ASSERT_EQ(config.shadowvpns.size(), 1u);
    EXPECT_EQ(config.shadowvpns[0].secret, L"sv");

    // "plain" stays as it is; an empty obfs keeps the default.
    ASSERT_TRUE(ParseMakeConnectReply(config, "<root><confuse obfProt=\"1\" obfs=\"plain\"/></root>"));
    // Bridges and openvpns from the first parse are gone: each reply replaces every list, even for
    // kinds it does not mention.
    EXPECT_EQ(config.confuses.at(0).obfs, L"plain");
    EXPECT_TRUE(config.bridges.empty());
    EXPECT_TRUE(config.openvpns.empty());
    ASSERT_TRUE(ParseMakeConnectReply(config, "<root><confuse obfProt=\"1\" obfs=\"\"/></root>"));
    EXPECT_EQ(config.confuses.at(0).obfs, L"plain");
}

// One unfit endpoint fails the whole reply, and every list comes back empty, including the valid
// bridge and openvpn around it. The endpoints include an unquoted method, an empty method, and an
// obfs whose Base64 holds a line break.
TEST(MakeConnectParse, EndpointsUnfitForTheEnginesFailTheReply) {
    const char* endpoints[] = {
        "<confuse obfSecret=\"s\"/>",                               // no port
        "<confuse obfProt=\"70000\" obfSecret=\"s\"/>",             // port out of range
        "<confuse obfProt=\"-5\"/>",                                // negative port
        "<confuse obfProt=\"8388\" method=\"aes-256-cfb --plugin x\"/>",
        "<confuse obfProt=\"8388\" method=\"\"/>",
        "<confuse obfProt=\"8388\" obfSecret=\"a&#10;b\"/>",        // line break in the secret
        "<confuse obfProt=\"8388\" obfs=\"dGxzCnBsdWdpbg==\"/>",    // "tls\nplugin"
    };
    for (const char* endpoint : endpoints) {
        ConnectConfig config;
        EXPECT_FALSE(ParseMakeConnectReply(
            config, std::string("<root result=\"0\"><bridge obfProt=\"1\"/>") + endpoint + "<openvpn port=\"1\"/></root>"))
            << endpoint;
        EXPECT_TRUE(config.bridges.empty()) << endpoint;
        EXPECT_TRUE(config.confuses.empty()) << endpoint;
        EXPECT_TRUE(config.openvpns.empty()) << endpoint;
    }
    ConnectConfig config;
    EXPECT_FALSE(ParseMakeConnectReply(config, "not xml"));
}

// Clear only resets the pointers to null; the node they pointed at is untouched.
TEST(ConnectConfigClear, EmptiesListsAndForgetsNodes) {
    ConnectConfig config;
    PrivateNode node;
    config.node = &node;
    config.bridgeNode = &node;
    config.bridges.resize(1);
    config.confuses.resize(1);
    config.openvpns.resize(1);
    config.shadowvpns.resize(1);
    config.Clear();
    EXPECT_TRUE(config.bridges.empty() && config.confuses.empty() && config.openvpns.empty() &&
                config.shadowvpns.empty());
    EXPECT_EQ(config.node, nullptr);
    EXPECT_EQ(config.bridgeNode, nullptr);
}

// Attributes absent from a reply keep the record's current values: a traffic of 0.0 and a
// billingType of 1 on a fresh record. A fresh record's result stays -1 when the parse fails.
TEST(BillingParse, TrafficIsADoubleAndAbsentValuesStay) {
    BillingInfo info;
    ASSERT_TRUE(ParseGetBillingReply(info, "<root result=\"0\" duration=\"60\"/>"));
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.traffic, 0.0);
    EXPECT_EQ(info.duration, 60);
    EXPECT_EQ(info.billingType, 1);
    ASSERT_TRUE(ParseGetBillingReply(info, "<root traffic=\"1.5e9\" billingType=\"2\"/>"));
    EXPECT_DOUBLE_EQ(info.traffic, 1.5e9);
    EXPECT_EQ(info.billingType, 2);
    BillingInfo fresh;
    EXPECT_FALSE(ParseGetBillingReply(fresh, ""));
    EXPECT_EQ(fresh.result, -1);
}

// Only elements named exactly "ping", compared case-sensitively, with both host and delay reach
// the map; the "Ping" element and the two incomplete ones are skipped.
TEST(ServerPingParse, PingsNeedHostAndDelay) {
    ServerPingInfo info;
    ASSERT_TRUE(ParseServerPingReply(info,
                                     "<root result=\"0\"><ping host=\"1.1.1.1\" delay=\"25\"/>"
                                     "<ping host=\"2.2.2.2\"/><Ping host=\"3.3.3.3\" delay=\"1\"/>"
                                     "<ping delay=\"4\"/><ping host=\"4.4.4.4\" delay=\"40\"/></root>"));
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.delays, (std::map<std::wstring, int32_t>{{L"1.1.1.1", 25}, {L"4.4.4.4", 40}}));
}

TEST(CheckAppsParse, StatusPerIdDefaultsToZero) {
    CheckAppsInfo info;
    ASSERT_TRUE(ParseCheckAppsReply(info,
                                    "<root result=\"0\"><app id=\"aa\" status=\"2\"/><app id=\"bb\"/>"
                                    "<other id=\"cc\" status=\"1\"/><app status=\"5\"/></root>"));
    EXPECT_EQ(info.result, 0);
    // Unlike pings, an app without status gets 0 and an app without id is kept under the empty
    // key.
    EXPECT_EQ(info.statuses, (std::map<std::wstring, int32_t>{{L"aa", 2}, {L"bb", 0}, {L"", 5}}));
    // An unclosed root makes the whole parse fail.
    EXPECT_FALSE(ParseCheckAppsReply(info, "<root"));
}

TEST(AppJson, CompactWithOnlyTheFilledMembers) {
    // An empty list still yields the wrapper object, with a space after the colon.
    EXPECT_EQ(BuildAppJson({}), "{\"app\": []}");

    AppBoxRecord one;
    one.id = L"0123456789abcdef0123456789abcdef";
    one.productName = L"Browser";
    one.filePath = L"/usr/bin/browser";  // never sent
    one.createdTime = 5;
    // Only non-empty string members are written, in a fixed order starting with id. filePath and
    // createdTime never appear.
    EXPECT_EQ(BuildAppJson({one}),
              "{\"app\": [{\"id\":\"0123456789abcdef0123456789abcdef\",\"productName\":\"Browser\"}]}");

    AppBoxRecord all;
    all.id = L"ff";
    all.fileName = L"a";
    all.fileVersion = L"b";
    all.fileDescription = L"say \"hi\" \\ now\n\t\x01";
    all.internalName = L"d";
    all.legalTradeMarks = L"e";
    all.originalFileName = L"f";
    all.productName = L"g";
    all.productVersion = L"h";
    all.companyName = L"\x00e9t\x00e9";
    all.comments = L"j";
    EXPECT_EQ(BuildAppJson({one, all}),
              "{\"app\": [{\"id\":\"0123456789abcdef0123456789abcdef\",\"productName\":\"Browser\"},"
              "{\"id\":\"ff\",\"fileName\":\"a\",\"fileVersion\":\"b\","
              "\"fileDescription\":\"say \\\"hi\\\" \\\\ now\\n\\t\\u0001\",\"internalName\":\"d\","
              "\"legalTradeMarks\":\"e\",\"originalFileName\":\"f\",\"productName\":\"g\","
              "\"productVersion\":\"h\",\"companyName\":\"\xC3\xA9t\xC3\xA9\",\"comments\":\"j\"}]}");
}

}  // namespace
