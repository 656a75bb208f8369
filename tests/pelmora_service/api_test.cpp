/*
 * Runs the API client end to end against local test service processes. Each test starts services
 * and installs them as the global server list through ServerDirectory::SetServers before its first
 * request. It then sends requests through ApiRequest, usually by way of the fixture's Call helper
 * on the Win path. It checks the response, each service's request counter, the delays written back
 * into the list, and the request the service recorded through Last. Reply bodies are checked by
 * deciphering them with DecipherReply and then parsing them with ParseReplyRoot or
 * ParseResultReply, so server choice, failover, query encoding, path choice, reply forms and the
 * reply key are all covered here.
 */
#include "service_fixture.h"

#include "plat/text.h"
#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"
#include "services/api/ServerLists.h"
#include "velourui/XMLNode.h"

#include <map>
#include <memory>

using pelmora_test::ServiceProcess;

namespace {

// Reads the service's count as plain text from its test route with a 10 s limit. Any status other
// than 200 gives -1, so a failed read never equals a real count, and a non-numeric body makes
// std::stoi throw, which fails the test.
int RequestCount(const ServiceProcess& service) {
    std::string body;
    if (HttpRequest(service.HttpBase() + "/_test/count", body, HTTP_MODE_GET, 10) != 200) return -1;
    return std::stoi(body);
}

// Builds a plain-HTTP loopback entry for a running service. The tests use the delay to set the
// order in which the client tries servers, and useSSL, httpsPort and context keep their defaults
// unless a test sets them afterwards.
WebServer Entry(const ServiceProcess& service, int32_t delay) {
    WebServer s;
    s.server = L"127.0.0.1";
    s.httpPort = service.HttpPort();
    s.delay = delay;
    return s;
}

class ApiTest : public pelmora_test::ServiceTest {
protected:
    // n services on their own ports, each answering normally.
    void StartServices(int n, std::vector<std::string> args = {}) {
        for (int i = 0; i < n; ++i) {
            // Each ServiceProcess sits behind a unique_ptr so its address stays fixed as the
            // vector grows; args go to every service started in this call.
            services.push_back(std::make_unique<ServiceProcess>());
            ASSERT_TRUE(services.back()->Start(args));
        }
    }
    // Each request's own counters exclude the count calls themselves.
    std::vector<int> Counts() {
        std::vector<int> out;
        // Counts come back in start order, so index i matches services[i] and the order each test
        // passes to SetServers.
        for (auto& s : services) out.push_back(RequestCount(*s));
        return out;
    }
    bool Call(const std::wstring& name, const ApiFields& fields, ApiResponse& response) {
        // BuildApiQuery with its default adds the common fields (version, domain and language show
        // up in QueryValuesArriveUnchanged), without which the service answers no request with
        // 200.
        return ApiRequest(kApiPathWin, name, BuildApiQuery(fields), response);
    }
    std::vector<std::unique_ptr<ServiceProcess>> services;
};

TEST_F(ApiTest, EqualDelaysKeepListOrderAndTheFastestAnswers) {
    StartServices(3);
    // Delays 300, 120, 120: the two 120 entries tie, and the expected counts {0, 1, 0} show the
    // tie keeps list order, so services[1] is tried first and answers while the slower services[0]
    // is never reached.
    ServerDirectory::SetServers({Entry(*services[0], 300), Entry(*services[1], 120), Entry(*services[2], 120)});
    ApiResponse response;
    ASSERT_TRUE(Call(L"GetLocation", {}, response));
    EXPECT_EQ(response.status, 200);
    // response.delay is the measured time of the answering attempt, compared below with the delay
    // stored for that server.
    EXPECT_GE(response.delay, 0);
    EXPECT_EQ(response.server, L"127.0.0.1");
    EXPECT_EQ(Counts(), (std::vector<int>{0, 1, 0}));  // only the first of the two 120s was asked
    // Its measured delay was written back into the list; the others kept theirs.
    for (const auto& s : ServerDirectory::GetServers()) {
        if (s.httpPort == services[1]->HttpPort()) {
            EXPECT_EQ(s.delay, response.delay);
        }
        if (s.httpPort == services[0]->HttpPort()) {
            EXPECT_EQ(s.delay, 300);
        }
        if (s.httpPort == services[2]->HttpPort()) {
            EXPECT_EQ(s.delay, 120);
        }
    }
}

TEST_F(ApiTest, FailingServersAreSkippedWithTheirDelaysMeasured) {
    StartServices(3);
    // Only services[0] can answer, and with delays 300000, 120000, 120000 it is tried last, after
    // both failing servers.
    ASSERT_TRUE(services[1]->Control("behaviour=fail"));
    ASSERT_TRUE(services[2]->Control("behaviour=fail"));
    // Delays far above any real attempt, so a measured one is told apart.
    ServerDirectory::SetServers(
        {Entry(*services[0], 300000), Entry(*services[1], 120000), Entry(*services[2], 120000)});
    ApiResponse response;
    ASSERT_TRUE(Call(L"GetLocation", {}, response));
    EXPECT_EQ(response.status, 200);
    // Each service was asked exactly once: the two failing ones first, then services[0], which
    // answered.
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1, 1}));
    // A value under 60000 shows every entry, the failed ones included, was overwritten with a
    // measured time.
    for (const auto& s : ServerDirectory::GetServers()) EXPECT_LT(s.delay, 60000);
    std::string text;
    // The body arrives enciphered; the deciphered GetLocation root reports the caller's address as
    // the service saw it, loopback here.
    ASSERT_TRUE(DecipherReply(response.body, text));
    UI::CXMLNode root;
    ASSERT_TRUE(ParseReplyRoot(text, root));
    EXPECT_EQ(root.GetAttribute(L"yourip"), L"127.0.0.1");
}

TEST_F(ApiTest, NoServerAnswersMeansFalseWithEmptyResponse) {
    StartServices(2);
    ASSERT_TRUE(services[0]->Control("behaviour=fail"));
    std::string closedBase = services[1]->HttpBase();
    // The entry is built while the service still runs so its port is known; stopping it afterwards
    // leaves a port that refuses connections.
    WebServer closed = Entry(*services[1], 5);
    services[1]->Stop();  // connection refused
    ServerDirectory::SetServers({Entry(*services[0], 1), closed});
    ApiResponse response;
    // With no server answering, the call returns false and the response keeps status 0, an empty
    // body and an empty server, while delay still holds a non-negative value.
    EXPECT_FALSE(Call(L"GetLocation", {}, response));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.server, L"");
    EXPECT_GE(response.delay, 0);
    for (const auto& s : ServerDirectory::GetServers()) EXPECT_LT(s.delay, 5000);
}

TEST_F(ApiTest, SilentServerIsLeftForTheNextOne) {
    StartServices(2);
    ASSERT_TRUE(services[0]->Control("behaviour=silent"));
    // The silent service has the lower delay, so it is tried first, and the call can only succeed
    // if the client gives up on it and moves on to services[1].
    ServerDirectory::SetServers({Entry(*services[0], 1), Entry(*services[1], 2)});
    ApiResponse response;
    ASSERT_TRUE(Call(L"GetLocation", {}, response));
    EXPECT_EQ(response.status, 200);
    // The silent one took at least the low-speed window and now sorts last.
    auto servers = ServerDirectory::GetServers();
    EXPECT_EQ(servers[0].httpPort, services[1]->HttpPort());
    EXPECT_GE(servers[1].delay, 1500);
    ASSERT_TRUE(services[0]->Control("behaviour=normal"));
}

TEST_F(ApiTest, QueryValuesArriveUnchanged) {
    StartServices(1);
    ServerDirectory::SetServers({Entry(*services[0], 0)});
    // The account mixes characters with meaning in a query (&, =, ?, +, %, space) with a non-ASCII
    // character, so a missing or doubled percent-encoding shows up as a changed value.
    const std::wstring account = L"a&b=c?d+e%f g\u4E2D";
    ApiResponse response;
    ASSERT_TRUE(Call(L"SendActive", {{L"account", account}}, response));
    UI::CXMLNode request;
    ASSERT_TRUE(services[0]->Last("SendActive", request));
    std::map<std::wstring, std::wstring> params;
    // The service records each parameter as a child node with name and value attributes; a map
    // lets each one be checked by name.
    for (const auto& child : request.GetChildren()) params[child.GetAttribute(L"name")] = child.GetAttribute(L"value");
    EXPECT_EQ(params[L"account"], account);
    // version, domain and language were not passed in fields, so they come from the common fields
    // BuildApiQuery adds.
    EXPECT_EQ(params[L"version"], L"2.100000");
    EXPECT_EQ(params[L"domain"], L"Pelmora");
    EXPECT_EQ(params[L"language"], L"en");
    // API calls go out as POST; the HTTP tests show that a GET of an API path gets 405.
    EXPECT_EQ(request.GetAttribute(L"method"), L"POST");
}

TEST_F(ApiTest, PhoneRequestsUseTheAosPathOverHttps) {
    const auto& certs = Certs();
    // With a certificate and key the service also listens for HTTPS, whose port is read below.
    StartServices(1, {"--cert", certs.serverCert, "--cert-key", certs.serverKey});
    WebServer s = Entry(*services[0], 0);
    s.useSSL = true;
    s.httpsPort = services[0]->HttpsPort();
    // context becomes the first segment of the request path, as the recorded
    // /api/AOS/1.0/GetAuthCode shows.
    s.context = L"api";
    ServerDirectory::SetServers({s});
    ApiResponse response;
    ASSERT_TRUE(ApiRequest(kApiPathAos, L"GetAuthCode", BuildApiQuery({{L"phoneNum", L"123"}}), response));
    UI::CXMLNode request;
    ASSERT_TRUE(services[0]->Last("GetAuthCode", request));
    EXPECT_EQ(request.GetAttribute(L"path"), L"/api/AOS/1.0/GetAuthCode");
    // The service refuses the phone requests on the other path.
    EXPECT_FALSE(ApiRequest(kApiPathWin, L"GetAuthCode", BuildApiQuery({}), response));
}

TEST_F(ApiTest, ReplyFormsDecipherOrFailCleanly) {
    StartServices(1);
    ServerDirectory::SetServers({Entry(*services[0], 0)});
    struct Case {
        const char* reply;
        bool deciphers;
        bool parses;
    };
    // Each reply form the service can produce, with the expected outcome: trailing data after a
    // valid cipher text still deciphers, a non-XML plaintext deciphers but does not parse, and
    // clear text, bad Base64 or bad padding fail at deciphering.
    const Case cases[] = {
        {"enciphered", true, true}, {"trailing", true, true},    {"clear", false, false},
        {"badbase64", false, false}, {"badpadding", false, false}, {"notxml", true, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(services[0]->Control(std::string("reply=") + c.reply));
        ApiResponse response;
        // A fresh account name per case, since registering the existing "tester" gets result 4
        // instead of 0.
        ASSERT_TRUE(Call(L"UserRegist", {{L"account", L"new-" + plat::Utf8ToWide(c.reply)}, {L"password", L"p"}},
                         response))
            << c.reply;
        std::string text;
        bool deciphered = DecipherReply(response.body, text);
        EXPECT_EQ(deciphered, c.deciphers) << c.reply;
        int result = -1;
        // The && keeps ParseResultReply from running on text that failed to decipher, so a parse
        // only counts after a successful decipher.
        EXPECT_EQ(deciphered && ParseResultReply(result, text), c.parses) << c.reply;
        if (c.parses) {
            EXPECT_EQ(result, 0) << c.reply;
        }
    }
}

TEST_F(ApiTest, ServiceKeyMustMatchTheClientSetting) {
    // The service enciphers with a 24-character key from its command line in place of its default
    // reply key.
    StartServices(1, {"--key", "ABCDEFGHIJKLMNOPQRSTUVWX"});
    ServerDirectory::SetServers({Entry(*services[0], 0)});
    ApiResponse response;
    ASSERT_TRUE(Call(L"UserLogin", {{L"account", L"tester"}, {L"password", L"secret"}}, response));
    std::string text;
    int result = -1;
    // While the client is still on its own key, the same body must not yield a successful result
    // at any stage.
    EXPECT_FALSE(DecipherReply(response.body, text) && ParseResultReply(result, text) && result == 0);
    // Setting ApiReplyKey changes the key DecipherReply uses on its next call, so the body already
    // received now deciphers.
    SetKeyValue(ConfigKey::ApiReplyKey, L"ABCDEFGHIJKLMNOPQRSTUVWX");
    ASSERT_TRUE(DecipherReply(response.body, text));
    ASSERT_TRUE(ParseResultReply(result, text));
    EXPECT_EQ(result, 0);
}

TEST_F(ApiTest, ServiceAnswersTheApiTable) {
    StartServices(1);
    ServerDirectory::SetServers({Entry(*services[0], 0)});
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        ApiFields fields;
        const wchar_t* attribute;  // a root attribute the reply must carry
        const wchar_t* value;
    };
    // Each case gives the path, request name and fields, and one root attribute that tells the
    // expected answer apart, such as the session for the right password and result 1 for a wrong
    // one.
    const Case cases[] = {
        {kApiPathWin, L"GetLocation", {}, L"isocode", L"CN"},
        {kApiPathWin, L"UserLogin", {{L"account", L"tester"}, {L"password", L"secret"}}, L"session", L"session-tester"},
        {kApiPathWin, L"UserLogin", {{L"account", L"tester"}, {L"password", L"wrong"}}, L"result", L"1"},
        {kApiPathAos, L"PhoneLogin", {{L"phoneNum", L"13800000000"}, {L"password", L"secret"}}, L"account", L"tester"},
        {kApiPathWin, L"UserRegist", {{L"account", L"tester"}, {L"password", L"x"}}, L"result", L"4"},
        {kApiPathWin, L"SetPassword", {{L"account", L"tester"}, {L"oldpwd", L"secret"}, {L"newpwd", L"n"}},
         L"result", L"0"},
        {kApiPathWin, L"GetBilling", {{L"account", L"tester"}}, L"billingType", L"1"},
        {kApiPathWin, L"ServerList", {{L"account", L""}, {L"comment", L"1"}}, L"route", L"1"},
        {kApiPathWin, L"Upgrade", {}, L"force", L"0"},
        {kApiPathWin, L"FreeConnect", {{L"account", L"tester"}, {L"session", L"s"}}, L"result", L"0"},
    };
    for (const auto& c : cases) {
        ApiResponse response;
        ASSERT_TRUE(ApiRequest(c.path, c.name, BuildApiQuery(c.fields), response)) << c.name;
        std::string text;
        ASSERT_TRUE(DecipherReply(response.body, text)) << c.name;
        UI::CXMLNode root;
        ASSERT_TRUE(ParseReplyRoot(text, root)) << c.name;
        EXPECT_EQ(root.GetAttribute(c.attribute), c.value) << c.name;
    }

    ApiResponse response;
    // false leaves out the common fields, which ServerPing still accepts; hosts is space-separated
    // with a trailing space, and exactly two children must come back, so the trailing space adds
    // no empty entry.
    std::wstring ping = BuildApiQuery({{L"remote", L"1.2.3.4"}, {L"hosts", L"5.6.7.8 9.9.9.9 "}}, false);
    ASSERT_TRUE(ApiRequest(kApiPathWin, L"ServerPing", ping, response));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    UI::CXMLNode root;
    ASSERT_TRUE(ParseReplyRoot(text, root));
    ASSERT_EQ(root.GetChildren().size(), 2u);
    EXPECT_EQ(root.GetChildren()[1].GetAttribute(L"host"), L"9.9.9.9");

    ASSERT_TRUE(ApiRequest(kApiPathWin, L"GetProfile", BuildApiQuery({}), response));
    ASSERT_TRUE(DecipherReply(response.body, text));
    ASSERT_TRUE(ParseReplyRoot(text, root));
    ASSERT_EQ(root.GetChildren().size(), 3u);
    // The second profile entry carries this running service's HTTP port, so the profile reflects
    // the live service.
    EXPECT_EQ(root.GetChildren()[1].GetAttribute(L"httpPort"), std::to_wstring(services[0]->HttpPort()));

    // Without the common fields, or under an unknown name, nothing answers 200.
    EXPECT_FALSE(ApiRequest(kApiPathWin, L"GetLocation", BuildApiQuery({}, false), response));
    EXPECT_FALSE(ApiRequest(kApiPathWin, L"NoSuchRequest", BuildApiQuery({}), response));
}

}  // namespace
