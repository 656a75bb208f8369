// The account requests behind the registration, password and phone-binding
// dialogs: their input checks, and each request against the local service
// with its refusals, a damaged reply and a server that fails or stays silent.
#include "app/account/LoginDialog.h"
#include "app/flow/AccountFlows.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "client_state.h"
#include "service_fixture.h"

#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "services/settings/ConfigDb.h"
#include "velourui/XMLNode.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// Fixture for the flow functions without dialogs: the local service is started and added as the
// default API server.
class AccountTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
    }
    // The next replies to the request name carry this result.
    void Answer(const std::string& name, int result) {
        // For example, Answer("BindPhone", 21) posts <root result="21"/>.
        AnswerXml(name, L"<root result=\"" + std::to_wstring(result) + L"\"/>");
    }
    // The next replies to the request name are this XML.
    void AnswerXml(const std::string& name, const std::wstring& xml) {
        // The XML is query-encoded for the URL, then narrowed character by character, which holds
        // for ASCII XML. An ASSERT here ends only this helper, not the calling test.
        const std::wstring escaped = EncodeQueryValue(xml);
        std::string body;
        ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=" + name +
                                  "&xml=" + std::string(escaped.begin(), escaped.end()),
                              body, HTTP_MODE_POST_QUERY, 10),
                  200);
    }
    std::string Sent(const std::string& name, const char* field) {
        UI::CXMLNode request;
        if (!service.Last(name, request)) return "<none>";
        for (const UI::CXMLNode& param : request.GetChildren())
            if (param.GetAttribute(L"name") == std::wstring(field, field + std::char_traits<char>::length(field))) {
                const std::wstring value = param.GetAttribute(L"value");
                return std::string(value.begin(), value.end());
            }
        return "<absent>";
    }
    // Each broken server gives its own tip, whatever the request.
    template <class Call>
    void ExpectServerFailures(Call call) {
        const std::pair<const char*, const wchar_t*> cases[] = {
            {"behaviour=fail", L"IDS_ERROR_CONNECT_FAIL"},
            {"behaviour=normal&reply=notxml", L"IDS_ERROR_DATA_INVALID"},
            {"behaviour=normal&reply=badpadding", L"IDS_ERROR_DATA_INVALID"},
        };
        // After each case the service is set back to normal enciphered replies, so the next case
        // and any later request start from a working server.
        for (const auto& [control, tip] : cases) {
            ASSERT_TRUE(service.Control(control)) << control;
            const AccountOutcome outcome = call();
            EXPECT_EQ(outcome.tip, tip) << control;
            // Every failure kind yields result -1 alongside its tip.
            EXPECT_EQ(outcome.result, -1) << control;
            ASSERT_TRUE(service.Control("behaviour=normal&reply=enciphered"));
        }
    }

    pelmora_test::ServiceProcess service;
};

TEST(AccountChecks, RegistrationInputInItsOrder) {
    struct Case {
        // tip is the expected string id, empty for accepted input; trimmed is the account as it
        // stands after the check.
        const wchar_t *account, *password, *confirmation, *tip, *trimmed;
    };
    // The cases show the order of checks: account, then password, then confirmation. A
    // four-character password with a mismatched confirmation gets PASSWORD_NULL, not DIFFER, while
    // five characters reach the comparison, which is case-sensitive. A space inside the account
    // gets ACCOUNT_NULL, not ILLEGAL.
    const Case cases[] = {
        {L" a@b.c ", L"secret", L"secret", L"", L"a@b.c"},
        {L"a@b.", L"secret", L"secret", L"IDS_ALERT_ACCOUNT_ILLEGAL", L"a@b."},
        {L"a@bcd", L"secret", L"secret", L"IDS_ALERT_ACCOUNT_ILLEGAL", L"a@bcd"},
        {L"a b@c.d", L"secret", L"secret", L"IDS_ALERT_ACCOUNT_NULL", L"a b@c.d"},
        {L"   ", L"secret", L"secret", L"IDS_ALERT_ACCOUNT_NULL", L""},
        {L"a@b.cd", L"abcd", L"xyz", L"IDS_ALERT_PASSWORD_NULL", L"a@b.cd"},
        {L"a@b.cd", L"abc defg", L"abc defg", L"IDS_ALERT_PASSWORD_NULL", L"a@b.cd"},
        {L"a@b.cd", L"abcde", L"abcdE", L"IDS_ALERT_PASSWORD_DIFFER", L"a@b.cd"},
    };
    for (const Case& c : cases) {
        std::wstring account = c.account;
        // The account is passed by reference and trimmed in place, also when the input is refused.
        EXPECT_EQ(CheckRegistInput(account, c.password, c.confirmation), c.tip) << c.account << " " << c.password;
        EXPECT_EQ(account, c.trimmed);
    }
    // Empty text before the @ and between the @ and the dot is accepted, while the form one letter
    // shorter is not.
    EXPECT_TRUE(IsValidAccountName(L"@.xyz"));
    EXPECT_FALSE(IsValidAccountName(L"@.xy"));
}

TEST(AccountChecks, PasswordChangeAndPhoneInput) {
    // The last argument is the stored password. The old password must match it exactly, case
    // included, and an empty old password is refused even when the stored one is empty.
    EXPECT_EQ(CheckSetPwdInput(L"Secret", L"n", L"n", L"secret"), L"IDS_ALERT_OLD_PASS_ILLEGAL");
    EXPECT_EQ(CheckSetPwdInput(L"", L"n", L"n", L""), L"IDS_ALERT_OLD_PASS_ILLEGAL");
    // A one-character new password passes here, unlike in registration; only empty and mismatched
    // ones are refused.
    EXPECT_EQ(CheckSetPwdInput(L"secret", L"", L"", L"secret"), L"IDS_ALERT_PASSWORD_NULL");
    EXPECT_EQ(CheckSetPwdInput(L"secret", L"n", L"m", L"secret"), L"IDS_ALERT_PASSWORD_DIFFER");
    EXPECT_EQ(CheckSetPwdInput(L"secret", L"n", L"n", L"secret"), L"");

    // Five digits are refused and six accepted; an empty prefix is reported as no country chosen.
    EXPECT_EQ(CheckAuthCodeInput(L"0086", L"CN", L"12345"), L"IDS_ALERT_PHONE_INVALID");
    EXPECT_EQ(CheckAuthCodeInput(L"0086", L"CN", L"123456"), L"");
    EXPECT_EQ(CheckAuthCodeInput(L"", L"CN", L"123456"), L"IDS_COUNTRY_NOT_SELECTED");
    // The bind check reuses the account tip for an empty prefix and the password tip for an empty
    // phone number, and gives the verify-code tip for an empty code.
    EXPECT_EQ(CheckBindInput(L"", L"CN", L"123456", L"1"), L"IDS_ALERT_ACCOUNT_NULL");
    EXPECT_EQ(CheckBindInput(L"0086", L"CN", L"", L"1"), L"IDS_ALERT_PASSWORD_NULL");
    EXPECT_EQ(CheckBindInput(L"0086", L"CN", L"123456", L""), L"IDS_VERIFY_CODE_INVALID");
}

TEST_F(AccountTest, ARegisteredAccountCanSignIn) {
    // The sign-in with the same credentials shows that the registration took effect at the
    // service.
    const AccountOutcome outcome = SubmitRegist(L"new@example.org", L"hunter2");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.tip, L"IDS_INFO_REGIST_SUCCEED");
    EXPECT_EQ(SubmitLogin(true, L"new@example.org", L"hunter2", false).result, 0);
}

// A reply without a bound phone or a country: another account keeps nothing
// of the record's last one (its phone would let it reach what only a bound
// phone may), the same account keeps what the reply leaves out.
TEST_F(AccountTest, ASignInOfAnotherAccountKeepsNothingOfTheLastOnes) {
    const struct {
        const wchar_t* account;
        const wchar_t* phone;
        const wchar_t* isoCode;
    } cases[] = {
        {L"bob", L"", L""},
        {L"alice", L"13800000000", L"CN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account, c.account + std::wcslen(c.account)));
        {
            std::lock_guard<std::mutex> guard(LoginInfoLock());
            // Reset for each case, so bob and alice both start from alice's refused, phone-bound
            // record.
            g_loginInfo = LoginInfo();
            g_loginInfo.Account = L"alice";
            g_loginInfo.LoginResult = 1;  // its stored sign-in was refused
            g_loginInfo.PhoneNum = L"13800000000";
            g_loginInfo.IsoCode = L"CN";
            g_loginInfo.TelCode = L"86";
        }
        // The reply has no phone or country, so the two expectations depend only on what
        // SubmitLogin does with the old record.
        AnswerXml("UserLogin", L"<root result=\"0\" session=\"s\" username=\"vpn\" password=\"vpn-secret\"/>");
        ASSERT_EQ(SubmitLogin(true, c.account, L"pw", false).result, 0);
        const LoginInfo record = GetLoginInfoCopy();
        EXPECT_EQ(record.Account, c.account);
        // For bob the phone and country are cleared; for alice they are kept because the account
        // is the same.
        EXPECT_EQ(record.PhoneNum, c.phone);
        EXPECT_EQ(record.IsoCode, c.isoCode);
        EXPECT_EQ(record.VpnAccount, L"vpn");
    }
}

TEST_F(AccountTest, RegistrationRefusalsAndBrokenServers) {
    // Each pair is a result the service returns and the tip it must produce.
    const std::pair<int, const wchar_t*> cases[] = {
        {13, L"IDS_INFO_REGIST_VERIFY"},    {2, L"IDS_ALERT_ACCOUNT_EXISTS"}, {5, L"IDS_ALERT_ACCOUNT_ILLEGAL"},
        {12, L"IDS_PASS_FORMAT_ILLEGAL"},   {1, L"IDS_ALERT_REGIST_ACCT_FAIL"},
    };
    for (const auto& [result, tip] : cases) {
        Answer("UserRegist", result);
        const AccountOutcome outcome = SubmitRegist(L"x@y.zz", L"hunter2");
        EXPECT_EQ(outcome.result, result);
        EXPECT_EQ(outcome.tip, tip) << result;
    }
    ExpectServerFailures([] { return SubmitRegist(L"x@y.zz", L"hunter2"); });
    // Silent is set last, since nothing in this test restores it; without any answer the tip is
    // the connection failure.
    ASSERT_TRUE(service.Control("behaviour=silent"));
    EXPECT_EQ(SubmitRegist(L"x@y.zz", L"hunter2").tip, L"IDS_ERROR_CONNECT_FAIL");
}

TEST_F(AccountTest, ActivationIsConfirmedOnlyByResultZero) {
    // -5 is a sentinel that shows whether the call wrote the result.
    int result = -5;
    EXPECT_TRUE(SendActivation(L"tester", result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Sent("SendActive", "account"), "tester");
    Answer("SendActive", 7);
    // A nonzero result still comes back through result, but the call reports false.
    EXPECT_FALSE(SendActivation(L"tester", result));
    EXPECT_EQ(result, 7);
    ASSERT_TRUE(service.Control("behaviour=fail"));
    result = -5;
    EXPECT_FALSE(SendActivation(L"tester", result));
    // A connection failure writes nothing, so the sentinel stays.
    EXPECT_EQ(result, -5);
}

TEST_F(AccountTest, RecoverySendsTheAccountOrThePhoneNumber) {
    AccountOutcome outcome = SubmitFindPassword(true, L"tester");
    EXPECT_EQ(outcome.tip, L"IDS_INFO_FIND_PWD_SUCCEED");
    EXPECT_EQ(Sent("GetPassword", "account"), "tester");
    // In account mode the phone field is still sent, empty, rather than left out.
    EXPECT_EQ(Sent("GetPassword", "phoneNum"), "");

    // Phone mode with an empty edit still sends the prefix alone.
    outcome = SubmitFindPassword(false, L"0086");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.tip, L"IDS_INFO_FIND_PWD_BYPHONE");
    EXPECT_EQ(Sent("GetPassword", "phoneNum"), "0086");

    // 4 maps to not found; another refusal, such as 9, maps to the generic failure tip.
    Answer("GetPassword", 4);
    EXPECT_EQ(SubmitFindPassword(true, L"nobody").tip, L"IDS_ALERT_ACCOUNT_NOT_FOUND");
    Answer("GetPassword", 9);
    EXPECT_EQ(SubmitFindPassword(true, L"nobody").tip, L"IDS_ALERT_FIND_PWD_FAIL");
    ExpectServerFailures([] { return SubmitFindPassword(true, L"tester"); });
}

TEST_F(AccountTest, AChangedPasswordIsStoredAndSignsIn) {
    // The sign-in fills the record whose account and password the change then uses.
    ASSERT_EQ(SubmitLogin(true, L"tester", L"secret", false).result, 0);
    // A one-character password is the service's to judge.
    const AccountOutcome outcome = SubmitSetPassword(L"secret", L"n");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.tip, L"IDS_INFO_SETPWD_SUCCEED");
    // A successful change writes the new password into the record and keeps the session signed in.
    EXPECT_EQ(GetLoginInfoCopy().Password, L"n");
    EXPECT_TRUE(IsSignedIn());
    // Signing in again saved the record, with remember off too.
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::Password), L"n");
    // The plain key must not hold the new password; only the protected store does.
    EXPECT_NE(GetKeyValue(ConfigKey::Password, L""), L"n");
    EXPECT_EQ(Sent("SetPassword", "account"), "tester");
}

TEST_F(AccountTest, PasswordChangeRefusals) {
    ASSERT_EQ(SubmitLogin(true, L"tester", L"secret", false).result, 0);
    // No reply is preset, so the wrong old password is caught against the record before any
    // request.
    EXPECT_EQ(SubmitSetPassword(L"wrong", L"n").tip, L"IDS_ALERT_OLD_PASS_ILLEGAL");
    Answer("SetPassword", 4);
    EXPECT_EQ(SubmitSetPassword(L"secret", L"n").tip, L"IDS_ALERT_ACCOUNT_ILLEGAL");
    Answer("SetPassword", 8);
    EXPECT_EQ(SubmitSetPassword(L"secret", L"n").tip, L"IDS_ALERT_SETPASSWORD_FAIL");
    // Neither the refusals nor the server failures touch the stored password.
    EXPECT_EQ(GetLoginInfoCopy().Password, L"secret");
    ExpectServerFailures([] { return SubmitSetPassword(L"secret", L"n"); });
    EXPECT_EQ(GetLoginInfoCopy().Password, L"secret");
}

TEST_F(AccountTest, ACodeRequestSendsTheCountryAndTheFullNumber) {
    AccountOutcome outcome = RequestAuthCode(L"CA", L"001", L"5550100");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.tip, L"IDS_REQ_CODE_SUCCEED");
    EXPECT_EQ(Sent("GetAuthCode", "isoCode"), "CA");
    EXPECT_EQ(Sent("GetAuthCode", "telCode"), "001");
    // The number sent joins prefix and number, 001 + 5550100 = 0015550100, while telCode also goes
    // out on its own.
    EXPECT_EQ(Sent("GetAuthCode", "phoneNum"), "0015550100");
    EXPECT_EQ(Sent("GetAuthCode", "service"), "1");
    const std::pair<int, const wchar_t*> cases[] = {
        {1, L"IDS_ALERT_AUTH_FAILED"},    {4, L"IDS_ALERT_ACCOUNT_NOT_FOUND"}, {20, L"IDS_REQUEST_LIMITED"},
        {22, L"IDS_PHONE_EXISTS_BIND"},   {23, L"IDS_ALERT_PHONE_INVALID"},    {99, L"IDS_REQUEST_FAILED"},
    };
    // 99 has no tip of its own and falls to the generic request failure.
    for (const auto& [result, tip] : cases) {
        Answer("GetAuthCode", result);
        EXPECT_EQ(RequestAuthCode(L"CN", L"0086", L"13800000000").tip, tip) << result;
    }
    ExpectServerFailures([] { return RequestAuthCode(L"CN", L"0086", L"13800000000"); });
}

TEST_F(AccountTest, ABindingKeepsTheNumberSent) {
    const AccountOutcome outcome = SubmitBindPhone(L"tester", L"1234", L"0086", L"13800000000");
    EXPECT_EQ(outcome.result, 0);
    // As with the code request, 0086 + 13800000000 = 008613800000000 is sent. That joined number
    // is then stored in both the config and the record.
    EXPECT_EQ(Sent("BindPhone", "phoneNum"), "008613800000000");
    EXPECT_EQ(Sent("BindPhone", "authcode"), "1234");
    EXPECT_EQ(GetKeyValue(ConfigKey::PhoneNum, L""), L"008613800000000");
    EXPECT_EQ(GetLoginInfoCopy().PhoneNum, L"008613800000000");
}

TEST_F(AccountTest, BindingRefusalsKeepTheRecord) {
    // 17 and 30 both fall to the generic tip.
    const std::pair<int, const wchar_t*> cases[] = {
        {4, L"IDS_ALERT_ACCOUNT_NOT_FOUND"}, {17, L"IDS_REQUEST_FAILED"},  {21, L"IDS_VERIFY_CODE_INVALID"},
        {23, L"IDS_ALERT_PHONE_INVALID"},    {30, L"IDS_REQUEST_FAILED"},
    };
    for (const auto& [result, tip] : cases) {
        Answer("BindPhone", result);
        EXPECT_EQ(SubmitBindPhone(L"tester", L"1234", L"0086", L"13800000000").tip, tip) << result;
    }
    ExpectServerFailures([] { return SubmitBindPhone(L"tester", L"1234", L"0086", L"13800000000"); });
    // Nothing from the refused or failed bindings reaches the config or the record.
    EXPECT_EQ(GetKeyValue(ConfigKey::PhoneNum, L""), L"");
    EXPECT_EQ(GetLoginInfoCopy().PhoneNum, L"");
}

TEST_F(AccountTest, TheLocationPresetsOnlyFromACompleteAnswer) {
    // The service's default reply carries CN and 86, so tel goes from 0086 to 86: the outputs are
    // overwritten with the service's values.
    std::wstring iso = L"CN", tel = L"0086";
    EXPECT_TRUE(FetchLocation(iso, tel));
    EXPECT_EQ(iso, L"CN");
    EXPECT_EQ(tel, L"86");
    // A result of 0 without the two codes counts as a failure, and the inputs stay as they were,
    // as XX shows.
    Answer("GetLocation", 0);  // neither code
    iso = L"XX";
    EXPECT_FALSE(FetchLocation(iso, tel));
    EXPECT_EQ(iso, L"XX");
    ASSERT_TRUE(service.Control("behaviour=silent"));
    // No answer at all also fails.
    EXPECT_FALSE(FetchLocation(iso, tel));
}

}  // namespace
