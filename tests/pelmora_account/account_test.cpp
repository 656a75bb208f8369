// The account requests against the local test service, and their reply parsers.
#include "service_fixture.h"

#include "services/api/AccountRequests.h"
#include "services/api/ApiFrame.h"
#include "services/api/ServerLists.h"
#include "services/system/Utility.h"
#include "velourui/XMLNode.h"

#include <functional>
#include <map>

using pelmora_test::ServiceProcess;

namespace {

// Fixture that starts the local test service for each test and makes it the only web server in
// ServerDirectory, so every Api* call in these tests reaches it.
class AccountTest : public pelmora_test::ServiceTest {
protected:
    // Order matters: the service must be running before its HTTP port is read. A failed start is
    // fatal in SetUp, so the test body never runs and no request is sent.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        WebServer s;
        s.server = L"127.0.0.1";
        s.httpPort = service.HttpPort();
        ServerDirectory::SetServers({s});
    }
    // Asks the service's test endpoint for its count. Any status but 200 gives -1, so a dead
    // service can never pass as the zero that the refusal test expects. std::stoi throws on a body
    // that is not a number.
    int Count() {
        std::string body;
        if (HttpRequest(service.HttpBase() + "/_test/count", body, HTTP_MODE_GET, 10) != 200) return -1;
        return std::stoi(body);
    }
    // The form fields the service last received on the path ending in name.
    std::map<std::wstring, std::wstring> Received(const std::string& name, std::wstring* path = nullptr) {
        std::map<std::wstring, std::wstring> fields;
        UI::CXMLNode request;
        // With no request on record the map stays empty, so lookups such as fields[L"account"]
        // read empty strings rather than failing.
        if (!service.Last(name, request)) return fields;
        if (path) *path = request.GetAttribute(L"path");
        // Each child is one form field; a repeated name keeps the last value.
        for (const auto& p : request.GetChildren()) fields[p.GetAttribute(L"name")] = p.GetAttribute(L"value");
        return fields;
    }
    ServiceProcess service;
};

TEST_F(AccountTest, AccountLoginFillsTheTunnelCredentialsNotTheAccount) {
    ApiResponse response;
    ASSERT_TRUE(ApiUserLogin(L"tester", L"secret", response));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    LoginInfo record;
    // The record starts with typed credentials. This shows that the user-login parser puts the
    // reply's username and password into the Vpn fields and leaves Account and Password as typed.
    record.Account = L"typed";
    record.Password = L"typed-password";
    ASSERT_TRUE(ParseUserLoginReply(text, record));
    EXPECT_EQ(record.LoginResult, 0);
    EXPECT_EQ(record.Session, L"session-tester");
    EXPECT_EQ(record.VpnAccount, L"vpn-tester");
    EXPECT_EQ(record.VpnPassword, L"vpn-secret");
    EXPECT_EQ(record.Account, L"typed");
    EXPECT_EQ(record.Password, L"typed-password");
    EXPECT_EQ(record.LastLoginIP, L"127.0.0.1");
    EXPECT_EQ(record.IsoCode, L"CN");
    EXPECT_EQ(record.TelCode, L"86");
    EXPECT_EQ(record.LastLoginTime, L"2026-01-01 00:00:00");
    EXPECT_FALSE(record.ManagedWeb);
    // These are the fields as the service decoded them from the form, so they show what actually
    // went over the wire.
    auto fields = Received("UserLogin");
    EXPECT_EQ(fields[L"account"], L"tester");
    EXPECT_EQ(fields[L"password"], L"secret");

    // The same record is parsed again. A password holding &, = and ? must reach the service
    // unchanged, so the frame has to encode each value; the wrong password comes back as result 1.
    ASSERT_TRUE(ApiUserLogin(L"tester", L"wrong & = ?", response));
    ASSERT_TRUE(DecipherReply(response.body, text));
    ASSERT_TRUE(ParseUserLoginReply(text, record));
    EXPECT_EQ(record.LoginResult, 1);
    EXPECT_EQ(Received("UserLogin")[L"password"], L"wrong & = ?");
}

TEST_F(AccountTest, PhoneLoginGoesToThePhoneFamilyAndFillsTheAccount) {
    ApiResponse response;
    ASSERT_TRUE(ApiPhoneLogin(L"13800000000", L"secret", response));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    LoginInfo record;
    // Preset so the check below can tell whether the phone parser writes the country fields.
    record.IsoCode = L"US";
    record.TelCode = L"1";
    // Unlike the user-login parser, this one fills Account, Password and PhoneNum from the reply.
    ASSERT_TRUE(ParsePhoneLoginReply(text, record));
    EXPECT_EQ(record.LoginResult, 0);
    EXPECT_EQ(record.Account, L"tester");
    EXPECT_EQ(record.Password, L"secret");
    EXPECT_EQ(record.VpnAccount, L"vpn-tester");
    EXPECT_EQ(record.PhoneNum, L"13800000000");
    EXPECT_EQ(record.IsoCode, L"US");  // the phone reply has no country
    EXPECT_EQ(record.TelCode, L"1");
    std::wstring path;
    // Only the path is wanted here; the returned fields are dropped.
    Received("PhoneLogin", &path);
    EXPECT_NE(path.find(L"/AOS/1.0/PhoneLogin"), std::wstring::npos);
}

TEST_F(AccountTest, RequestsWithoutTheirRequiredFieldsSendNothing) {
    ApiResponse r;
    // Each call lacks a field its request requires. Registration with an empty password and
    // recovery with an empty account but a phone number are accepted, as the next test shows, so
    // only these combinations are refused.
    const std::function<bool()> refused[] = {
        [&] { return ApiUserLogin(L"tester", L"", r); },
        [&] { return ApiUserLogin(L"", L"secret", r); },
        [&] { return ApiPhoneLogin(L"", L"secret", r); },
        [&] { return ApiPhoneLogin(L"13800000000", L"", r); },
        [&] { return ApiUserRegist(L"", L"pw", r); },
        [&] { return ApiSendActive(L"", r); },
        [&] { return ApiGetPassword(L"", L"", r); },
        [&] { return ApiSetPassword(L"", L"a", L"b", r); },
        [&] { return ApiGetAuthCode(L"CN", L"86", L"", 1, r); },
        [&] { return ApiBindPhone(L"", L"1234", L"13800000000", r); },
        [&] { return ApiBindPhone(L"tester", L"", L"13800000000", r); },
        [&] { return ApiBindPhone(L"tester", L"1234", L"", r); },
    };
    // The index is streamed so that a failure names the case that sent anyway.
    for (size_t i = 0; i < std::size(refused); ++i) EXPECT_FALSE(refused[i]()) << i;
    // Zero at the service proves the refusals happened before sending, not as a reply.
    EXPECT_EQ(Count(), 0);
    // With the server list emptied, even a request with no required fields fails.
    ServerDirectory::SetServers({});
    EXPECT_FALSE(ApiGetLocation(r));
}

TEST_F(AccountTest, RequestsCarryTheirFieldsInOrderOnTheirPaths) {
    struct Case {
        std::function<bool(ApiResponse&)> call;
        std::string name;
        std::vector<std::pair<std::wstring, std::wstring>> fields;  // after the common ones, before rand
        // Selects the path family checked below: /AOS/1.0/ when true, /Win/1.0/ otherwise.
        bool aos;
    };
    // The cases run in this order against one service. SetPassword changes tester's password to
    // next, and the sign-in after the loop relies on that.
    const Case cases[] = {
        {[](ApiResponse& r) { return ApiUserRegist(L"new@example.com", L"", r); }, "UserRegist",
         {{L"account", L"new@example.com"}, {L"password", L""}}, false},
        {[](ApiResponse& r) { return ApiSendActive(L"new@example.com", r); }, "SendActive",
         {{L"account", L"new@example.com"}}, false},
        {[](ApiResponse& r) { return ApiGetPassword(L"", L"13800000000", r); }, "GetPassword",
         {{L"account", L""}, {L"phoneNum", L"13800000000"}}, false},
        {[](ApiResponse& r) { return ApiSetPassword(L"tester", L"secret", L"next", r); }, "SetPassword",
         {{L"account", L"tester"}, {L"oldpwd", L"secret"}, {L"newpwd", L"next"}}, false},
        {[](ApiResponse& r) { return ApiGetAuthCode(L"CN", L"86", L"13800000000", 1, r); }, "GetAuthCode",
         {{L"isoCode", L"CN"}, {L"telCode", L"86"}, {L"phoneNum", L"13800000000"}, {L"service", L"1"}}, true},
        {[](ApiResponse& r) { return ApiBindPhone(L"tester", L"1234", L"13800000000", r); }, "BindPhone",
         {{L"account", L"tester"}, {L"authcode", L"1234"}, {L"phoneNum", L"13800000000"}}, true},
        {[](ApiResponse& r) { return ApiGetLocation(r); }, "GetLocation", {}, false},
    };
    for (const auto& c : cases) {
        ApiResponse response;
        ASSERT_TRUE(c.call(response)) << c.name;
        std::string text;
        ASSERT_TRUE(DecipherReply(response.body, text)) << c.name;
        int result = -1;
        // ParseResultReply takes the result first and the text second, unlike the login parsers.
        EXPECT_TRUE(ParseResultReply(result, text)) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        UI::CXMLNode request;
        ASSERT_TRUE(service.Last(c.name, request)) << c.name;
        EXPECT_NE(request.GetAttribute(L"path").find(c.aos ? L"/AOS/1.0/" : L"/Win/1.0/"), std::wstring::npos)
            << c.name;
        // The order as sent: the raw form body, values encoded as the frame does.
        std::vector<std::wstring> sent;
        SplitString(request.GetAttribute(L"body"), L"&", sent);
        // Every body has four common fields in front and rand at the end. SendActive with one
        // field therefore splits into 6 parts, and GetLocation with none into 5. Splitting on &
        // works because an & inside a value is encoded, as the login test shows.
        ASSERT_EQ(sent.size(), c.fields.size() + 5) << c.name;
        EXPECT_EQ(sent[0].substr(0, 7), L"domain=");
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(sent[4 + i], c.fields[i].first + L"=" + EncodeQueryValue(c.fields[i].second)) << c.name;
        EXPECT_EQ(sent.back().substr(0, 5), L"rand=");
    }
    // The password change took effect at the service.
    ApiResponse response;
    // Signing in with next proves that SetPassword in the loop changed the service's state.
    ASSERT_TRUE(ApiUserLogin(L"tester", L"next", response));
    std::string text;
    ASSERT_TRUE(DecipherReply(response.body, text));
    LoginInfo record;
    ASSERT_TRUE(ParseUserLoginReply(text, record));
    EXPECT_EQ(record.LoginResult, 0);
}

// Parser checks on literal XML with no service; each one shows that an absent attribute leaves its
// field untouched.
TEST(AccountReplies, ParsersReadOnlyWhatTheReplyCarries) {
    LoginInfo record;
    record.LoginResult = 7;
    record.Session = L"old";
    // managedWeb TRUE sets the flag and the missing result leaves 7. username goes to VpnAccount,
    // decoded from UTF-8 into the single wide character expected below.
    ASSERT_TRUE(ParseUserLoginReply("<root managedWeb=\"TRUE\" username=\"\xE5\x90\x8D\"/>", record));
    EXPECT_TRUE(record.ManagedWeb);
    EXPECT_EQ(record.LoginResult, 7);  // no result: unchanged
    EXPECT_EQ(record.Session, L"old");
    EXPECT_EQ(record.VpnAccount, L"\u540D");
    // The phone parser reads managedWeb too: yes does not count as set and clears the flag left by
    // the previous parse.
    ASSERT_TRUE(ParsePhoneLoginReply("<root managedWeb=\"yes\"/>", record));
    EXPECT_FALSE(record.ManagedWeb);
    LoginInfo before = record;
    // Text that is not XML fails and leaves the record as it was.
    EXPECT_FALSE(ParseUserLoginReply("not a reply", record));
    EXPECT_EQ(record.ManagedWeb, before.ManagedWeb);

    BindPhoneInfo bind;
    bind.phoneNum = L"keep";
    // Here the info argument comes first. A reply carrying only a result keeps the phone number
    // already in the record.
    ASSERT_TRUE(ParseBindPhoneReply(bind, "<root result=\"5\"/>"));
    EXPECT_EQ(bind.result, 5);
    EXPECT_EQ(bind.phoneNum, L"keep");
    ASSERT_TRUE(ParseBindPhoneReply(bind, "<root result=\"0\" phoneNum=\"13800000000\"/>"));
    EXPECT_EQ(bind.phoneNum, L"13800000000");

    LocationInfo location;
    ASSERT_TRUE(ParseGetLocationReply(location, "<root result=\"0\" yourip=\"1.2.3.4\" isocode=\"DE\" telcode=\"49\"/>"));
    EXPECT_EQ(location.yourip, L"1.2.3.4");
    EXPECT_EQ(location.isocode, L"DE");
    EXPECT_EQ(location.telcode, L"49");
    // Empty text fails too.
    EXPECT_FALSE(ParseGetLocationReply(location, ""));
}

}  // namespace
