// The node, connection, app box and page requests against the local test
// service: what they send, where, and what their replies give.
#include "service_fixture.h"

#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"
#include "services/api/NodeRequests.h"
#include "services/api/ProfileRequests.h"
#include "services/api/ServerLists.h"
#include "plat/text.h"
#include "velourui/XMLNode.h"

#include <chrono>
#include <fstream>
#include <map>
#include <vector>

using pelmora_test::ServiceProcess;

namespace {

using Fields = std::vector<std::pair<std::wstring, std::wstring>>;

// Fixture that starts a local test service before each test and makes it the only entry in the
// global server directory, so every Api call in these tests reaches that service. The helpers then
// read back the service's record of the last request by name.
class NodeRequestTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        // The base set-up runs first; the service is started after it with no extra arguments.
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        // Replacing the whole list means no server from an earlier test can receive these
        // requests.
        ServerDirectory::SetServers({Server(service)});
    }
    // Only the address and HTTP port are filled. Callers that need an order among servers set the
    // delay afterwards, as the FreeConnect test does.
    static WebServer Server(const ServiceProcess& process) {
        WebServer s;
        s.server = L"127.0.0.1";
        s.httpPort = process.HttpPort();
        return s;
    }
    // Returns -1 when the count endpoint does not answer 200. Tests take the count before and
    // after a rejected call, so an equal count shows that nothing was sent.
    int Count() {
        std::string body;
        if (HttpRequest(service.HttpBase() + "/_test/count", body, HTTP_MODE_GET, 10) != 200) return -1;
        return std::stoi(body);
    }
    // The form fields, in order, that the service last received on the path
    // ending in name.
    Fields Received(const std::string& name, UI::CXMLNode* request = nullptr) {
        Fields fields;
        UI::CXMLNode last;
        // When the service has no record for this name, the result is empty and the caller's
        // request node is left unchanged.
        if (!service.Last(name, last)) return fields;
        // Each child of the record becomes one pair from its name and value attributes, in child
        // order.
        for (const auto& p : last.GetChildren()) fields.emplace_back(p.GetAttribute(L"name"), p.GetAttribute(L"value"));
        // The whole record is copied out so tests can check attributes such as body, path and
        // method.
        if (request) *request = last;
        return fields;
    }
    // The first match wins. The sentinel lets a test tell a missing field apart from one sent with
    // an empty value.
    static std::wstring Field(const Fields& fields, const std::wstring& name) {
        for (const auto& [k, v] : fields)
            if (k == name) return v;
        return L"<absent>";
    }
    // Percent-decodes a form value and turns '+' into a space. For example, "a%2Bb+c" gives "a+b
    // c".
    static std::wstring Decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A '%' without two characters after it is copied as it is.
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        // Bytes are gathered before the UTF-8 conversion, so a multi-byte escape such as %C3%A9
        // becomes a single wide character.
        return plat::Utf8ToWide(out);
    }
    // The request's own fields in the order of the posted body, without the
    // common ones and rand.
    Fields Own(const std::string& name) {
        UI::CXMLNode last;
        Fields own;
        if (!service.Last(name, last)) return own;
        // Unlike Received, this parses the raw posted body itself, so it shows exactly what went
        // over the wire, including how values were encoded.
        std::string body = plat::WideToUtf8(last.GetAttribute(L"body"));
        size_t start = 0;
        // Because the condition is <=, an empty body or a trailing '&' still yields one pair, with
        // an empty key and an empty value.
        while (start <= body.size()) {
            size_t end = body.find('&', start);
            // The last pair has no '&' after it, so it ends at the end of the body. Setting start
            // to end + 1 then ends the loop.
            if (end == std::string::npos) end = body.size();
            std::string pair = body.substr(start, end - start);
            size_t eq = pair.find('=');
            std::string key = pair.substr(0, eq);
            // These keys are skipped because they are added to every request or change on every
            // call. For example, "account=t&rand=7&comment=1" gives {account,t},{comment,1}.
            if (key != "domain" && key != "platform" && key != "version" && key != "language" && key != "rand")
                own.emplace_back(Decode(key), eq == std::string::npos ? L"" : Decode(pair.substr(eq + 1)));
            start = end + 1;
        }
        return own;
    }
    // Each test gets its own service process, started in SetUp.
    ServiceProcess service;
};

TEST_F(NodeRequestTest, ServerListSendsTheAccountAndFillsTheRecord) {
    ApiResponse response;
    ASSERT_TRUE(ApiServerList(L"", response));
    // An empty account is still sent, as a field with an empty value.
    EXPECT_EQ(Own("ServerList"), (Fields{{L"account", L""}, {L"comment", L"1"}}));
    std::string text;
    // The reply body must be deciphered before it can be parsed.
    ASSERT_TRUE(DecipherReply(response.body, text));
    ServerListInfo info;
    ASSERT_TRUE(ParseServerListReply(info, text));
    EXPECT_EQ(info.isocode, L"CN");
    ASSERT_EQ(info.privateNodes.size(), 1u);
    EXPECT_EQ(info.privateNodes[0]->ip, L"127.0.0.2");
    ASSERT_EQ(info.groups.size(), 1u);
    ASSERT_EQ(info.nodesByIp.count(L"127.0.0.1"), 1u);
    EXPECT_EQ(info.nodesByIp[L"127.0.0.1"]->pingPort, service.HttpPort());

    // The second call reuses the response object. Received reads the most recent record, so it
    // sees the "tester" call.
    ASSERT_TRUE(ApiServerList(L"tester", response));
    EXPECT_EQ(Field(Received("ServerList"), L"account"), L"tester");
}

TEST_F(NodeRequestTest, ServerPingCarriesOnlyRemoteAndHosts) {
    int before = Count();
    ApiResponse response;
    EXPECT_FALSE(ApiServerPing(L"", {L"1.1.1.1"}, response));
    EXPECT_FALSE(ApiServerPing(L"9.9.9.9", {}, response));
    EXPECT_EQ(Count(), before);

    ASSERT_TRUE(ApiServerPing(L"9.9.9.9", {L"1.1.1.1", L"2.2.2.2"}, response));
    UI::CXMLNode request;
    Received("ServerPing", &request);
    // The body holds only these two fields, with no common ones. Each host is followed by an
    // encoded space, so two hosts end with a trailing %20.
    EXPECT_EQ(request.GetAttribute(L"body"), L"remote=9.9.9.9&hosts=1.1.1.1%202.2.2.2%20");
    EXPECT_EQ(request.GetAttribute(L"path"), L"/Win/1.0/ServerPing");
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    ServerPingInfo info;
    ASSERT_TRUE(ParseServerPingReply(info, text));
    EXPECT_EQ(info.delays, (std::map<std::wstring, int32_t>{{L"1.1.1.1", 10}, {L"2.2.2.2", 11}}));
}

TEST_F(NodeRequestTest, BillingAndMakeConnectSendTheirFieldsInOrder) {
    int before = Count();
    ApiResponse response;
    // Both calls fail with an empty account and send nothing.
    EXPECT_FALSE(ApiGetBilling(L"", L"p", L"s", L"", L"", L"", L"", 0, 2, response));
    EXPECT_FALSE(ApiMakeConnect(L"", L"p", L"", 2, L"s", L"", L"", L"", L"", 0, response));
    EXPECT_EQ(Count(), before);

    // The password contains '&' and '='. Own splits the body on those characters, so getting it
    // back as a single value shows it was percent-encoded.
    ASSERT_TRUE(ApiGetBilling(L"tester", L"pa&ss=word", L"sess", L"", L"10.0.0.9", L"1.1.1.1", L"", 1, 2, response));
    EXPECT_EQ(Own("GetBilling"), (Fields{{L"account", L"tester"},
                                                   {L"password", L"pa&ss=word"},
                                                   {L"session", L"sess"},
                                                   {L"deviceId", L""},
                                                   {L"clientIp", L"10.0.0.9"},
                                                   {L"remoteIp", L"1.1.1.1"},
                                                   {L"bridgeIp", L""},
                                                   {L"connected", L"1"},
                                                   {L"protocol", L"2"}}));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    BillingInfo billing;
    ASSERT_TRUE(ParseGetBillingReply(billing, text));
    EXPECT_EQ(billing.result, 0);
    EXPECT_DOUBLE_EQ(billing.traffic, 1536.5);
    EXPECT_EQ(billing.duration, 3600);

    ASSERT_TRUE(ApiMakeConnect(L"tester", L"pw", L"app1", 2, L"sess", L"", L"10.0.0.9", L"1.1.1.1", L"2.2.2.2", 0,
                               response));
    // The expected field order matches the argument order of the call above; the trailing 0
    // becomes obscure.
    EXPECT_EQ(Own("MakeConnect"), (Fields{{L"account", L"tester"},
                                                    {L"password", L"pw"},
                                                    {L"appid", L"app1"},
                                                    {L"protocol", L"2"},
                                                    {L"session", L"sess"},
                                                    {L"deviceId", L""},
                                                    {L"clientIp", L"10.0.0.9"},
                                                    {L"remoteIp", L"1.1.1.1"},
                                                    {L"bridgeIp", L"2.2.2.2"},
                                                    {L"obscure", L"0"}}));
    ASSERT_TRUE(DecipherReply(response.body, text));
    ConnectConfig config;
    ASSERT_TRUE(ParseMakeConnectReply(config, text));
    EXPECT_EQ(config.result, 0);
    ASSERT_EQ(config.bridges.size(), 1u);
    EXPECT_EQ(config.bridges[0].method, L"chacha20-ietf");
    EXPECT_EQ(config.bridges[0].timeout, 60);
    ASSERT_EQ(config.confuses.size(), 1u);
    EXPECT_EQ(config.confuses[0].obfProt, 8388);
    EXPECT_EQ(config.confuses[0].obfs, L"tls");
    EXPECT_TRUE(config.confuses[0].UsesObfuscation());
    EXPECT_EQ(config.openvpns.size(), 1u);
    EXPECT_EQ(config.shadowvpns.size(), 1u);
}

TEST_F(NodeRequestTest, AReplyChosenByTheServiceIsCheckedBeforeTheEnginesSeeIt) {
    std::string body;
    std::string xml = "<root result=\"0\"><confuse obfProt=\"8388\" method=\"aes-256-cfb\" "
                      "obfSecret=\"x&#10;--plugin=/bin/sh\"/></root>";
    std::string query = "name=MakeConnect&xml=";
    // Every byte is encoded, letters included, so nothing in the reply can be read as query
    // syntax. For example, '<' becomes "%3C"; the four-byte buffer holds '%', two hex digits and
    // the terminator.
    for (unsigned char c : xml) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        query += hex;
    }
    // The service accepts this reply and sends it for the next MakeConnect request.
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?" + query, body, HTTP_MODE_POST_QUERY, 10), 200);
    ApiResponse response;
    // The request itself succeeds; the reply is rejected only when it is parsed.
    ASSERT_TRUE(ApiMakeConnect(L"tester", L"pw", L"", 2, L"s", L"", L"", L"1.1.1.1", L"", 1, response));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    ConnectConfig config;
    EXPECT_FALSE(ParseMakeConnectReply(config, text));
    // A rejected reply leaves no partly filled confuse entries behind.
    EXPECT_TRUE(config.confuses.empty());
}

TEST_F(NodeRequestTest, FreeConnectGivesUpOnASilentServerAfterTenSeconds) {
    // Only the request's own time-out may end the wait.
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"120");
    // A second service that accepts connections but never answers.
    ServiceProcess silent;
    ASSERT_TRUE(silent.Start({"--behaviour", "silent"}));
    WebServer first = Server(silent);
    // The silent server gets the smaller delay. The timing checks below expect the call to wait on
    // it before the working service answers.
    first.delay = 1;
    WebServer second = Server(service);
    second.delay = 2;
    ServerDirectory::SetServers({first, second});

    int before = Count();
    ApiResponse response;
    // The empty-account rejection is checked only against the working service's count.
    EXPECT_FALSE(ApiFreeConnect(L"", L"s", response));
    EXPECT_EQ(Count(), before);

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ApiFreeConnect(L"tester", L"sess", response));
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // duration_cast truncates, so a ten-second wait can show as 9. The upper bound of 60 is well
    // below the 120-second low-speed limit set above, so passing shows that the request's own
    // time-out ended the wait.
    EXPECT_GE(seconds, 9);
    EXPECT_LT(seconds, 60);
    EXPECT_EQ(Own("FreeConnect"), (Fields{{L"account", L"tester"}, {L"session", L"sess"}}));
}

TEST_F(NodeRequestTest, CheckAppsSendsTheJsonAndReadsStatuses) {
    AppBoxRecord a, b;
    a.id = L"0123456789abcdef0123456789abcdef";
    a.productName = L"Editor \"pro\"";
    b.id = L"fedcba9876543210fedcba9876543210";
    b.fileName = L"b";
    b.companyName = L"c & d";
    ApiResponse response;
    ASSERT_TRUE(ApiCheckApps({a, b}, response));
    Fields sent = Own("CheckApps");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, L"appjson");
    // Empty record fields are left out of the JSON. The quote is escaped as \", and the '&' is
    // kept literally inside the JSON and survives the form encoding.
    EXPECT_EQ(sent[0].second,
              L"{\"app\": [{\"id\":\"0123456789abcdef0123456789abcdef\",\"productName\":\"Editor \\\"pro\\\"\"},"
              L"{\"id\":\"fedcba9876543210fedcba9876543210\",\"fileName\":\"b\",\"companyName\":\"c & d\"}]}");
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    CheckAppsInfo info;
    ASSERT_TRUE(ParseCheckAppsReply(info, text));
    EXPECT_EQ(info.statuses, (std::map<std::wstring, int32_t>{{a.id, 1}, {b.id, 2}}));
}

TEST_F(NodeRequestTest, UploadIconSendsTheFileAsAMultipartPart) {
    std::string icon = temp.File("icon.png");
    {
        std::ofstream out(icon, std::ios::binary);
        out << "icon-bytes";
    }
    int before = Count();
    ApiResponse response;
    EXPECT_FALSE(ApiUploadIcon(L"", temp.WFile("icon.png"), response));
    EXPECT_FALSE(ApiUploadIcon(L"abc", L"", response));
    EXPECT_EQ(Count(), before);

    ASSERT_TRUE(ApiUploadIcon(L"0123456789abcdef0123456789abcdef", temp.WFile("icon.png"), response));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.delay, -1);  // not measured
    UI::CXMLNode request;
    // For this multipart request, the service records domain and part as named entries, and the
    // body attribute is only the file's bytes.
    Fields sent = Received("UploadIcon", &request);
    EXPECT_EQ(Field(sent, L"appid"), L"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Field(sent, L"domain"), L"Pelmora");
    EXPECT_EQ(Field(sent, L"part"), L"file");
    EXPECT_EQ(request.GetAttribute(L"method"), L"POST");
    EXPECT_EQ(request.GetAttribute(L"body"), L"icon-bytes");

    // A missing file fails on every server.
    EXPECT_FALSE(ApiUploadIcon(L"abc", temp.WFile("missing.png"), response));
    // A status of 0 means no HTTP reply was received.
    EXPECT_EQ(response.status, 0);
}

TEST(PageUrl, QueryValuesEncodedAndHomeWithoutRand) {
    // Domains are global state, so they are cleared first. With none set, no page address can be
    // built.
    ServerDirectory::SetDomains({});
    EXPECT_EQ(MakePageUrl(L"Home", L"a", L"b"), L"");

    WebDomain domain;
    domain.url = L"https://www.example.com";
    ServerDirectory::SetDomains({domain});
    // The account and password are percent-encoded: '@' becomes %40, '&' %26, space %20, '=' %3D
    // and '?' %3F.
    std::wstring home = MakePageUrl(L"Home", L"user@example.com", L"p&w d=?");
    // rfind with start position 0 tests for a prefix.
    EXPECT_EQ(home.rfind(L"https://www.example.com/Win/1.0/Redirect?GoTo=Home&domain=", 0), 0u) << home;
    EXPECT_NE(home.find(L"&account=user%40example.com&password=p%26w%20d%3D%3F&rand=0"), std::wstring::npos) << home;
    // Home always ends with a fixed rand of 0.
    EXPECT_EQ(home.substr(home.size() - 7), L"&rand=0");

    std::wstring help = MakePageUrl(L"Help", L"", L"");
    size_t rand = help.rfind(L"&rand=");
    ASSERT_NE(rand, std::wstring::npos);
    EXPECT_NE(help.find(L"GoTo=Help&domain="), std::wstring::npos);
    EXPECT_NE(help.find(L"&account=&password=&rand="), std::wstring::npos);
    // Adding 6 skips past "&rand=", the separator before the value.
    int value = std::stoi(help.substr(rand + 6));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 32767);

    // Only web addresses are handed to a browser.
    for (const wchar_t* url : {L"javascript:alert(1)", L"file:///etc/passwd", L"http://a b", L"ftp://x"}) {
        domain.url = url;
        ServerDirectory::SetDomains({domain});
        // Each of these is rejected: the non-web schemes and the address with a space in its host.
        EXPECT_EQ(MakePageUrl(L"Package", L"a", L"b"), L"") << url;
    }
    // Cleared so that later tests do not inherit the last rejected domain.
    ServerDirectory::SetDomains({});
}

}  // namespace
