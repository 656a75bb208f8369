// The mailbox reader against the small POP3/IMAP server on loopback, with TLS
// verified against the test authority.
#include "mail_fixture.h"
#include "service_fixture.h"

#include "services/settings/ConfigDb.h"
#include "services/discovery/MailUtil.h"

#include <cstring>
#include <memory>

using pelmora_test::MailFixture;
using pelmora_test::MailText;

namespace {

// A profile as the service mails it. The tests use it as a payload and compare it back character
// for character.
const char kProfileBody[] =
    "<root><mail protocal=\"pop3\" host=\"127.0.0.1\" port=\"995\" useSSL=\"1\" account=\"a\" password=\"p\"/>"
    "<server server=\"127.0.0.1\" useSSL=\"0\" httpPort=\"8080\" httpsPort=\"8443\" context=\"\"/>"
    "<domain url=\"http://127.0.0.1:8080\"/></root>";

class MailTest : public pelmora_test::ServiceTest {
protected:
    // Each fixture gets the test authority's server certificate and key. If Start fails, that is
    // reported, but the fixture is still returned and the test fails later at the client step.
    std::unique_ptr<MailFixture> StartMail(MailFixture::Options options) {
        const auto& certs = Certs();
        options.certFile = certs.serverCert;
        options.keyFile = certs.serverKey;
        auto fixture = std::make_unique<MailFixture>(std::move(options));
        EXPECT_TRUE(fixture->Start());
        return fixture;
    }
    // Widens an ASCII scheme byte by byte and appends the loopback host. The port is passed to
    // CMailUtil separately.
    static std::wstring Url(const char* scheme) { return std::wstring(scheme, scheme + std::strlen(scheme)) + L"://127.0.0.1"; }
};

// POP3 listing keys are message numbers as text, and the values are the byte sizes the server
// sent. Only message 1 carries the service's subject.
TEST_F(MailTest, Pop3ListsAndFetchesTheServiceMessage) {
    MailFixture::Options options;
    options.messages = {MailText("Pelmora", "text/plain; charset=utf-8", kProfileBody),
                        MailText("Other", "text/plain", "hello")};
    auto mail = StartMail(options);
    CMailUtil util(mail->Port(), Url("pop3s"), L"lists", L"mail-secret");
    MailList list;
    ASSERT_TRUE(util.ListMessages(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list["1"], std::to_string(options.messages[0].size()));
    MailMessage message;
    ASSERT_TRUE(util.GetMessage(message, "1"));
    EXPECT_EQ(message.body, std::wstring(kProfileBody, kProfileBody + std::strlen(kProfileBody)));
    // 115 and 9 are 2015 and October from the fixture's Date header, counted from 1900 and from 0.
    EXPECT_EQ(message.date.tm_year, 115);
    EXPECT_EQ(message.date.tm_mon, 9);
    EXPECT_EQ(message.date.tm_mday, 13);
    EXPECT_EQ(message.date.tm_hour, 8);
    EXPECT_FALSE(util.GetMessage(message, "2"));  // not the service's subject
    EXPECT_FALSE(util.GetMessage(message, "9"));  // no such message
    EXPECT_FALSE(util.GetMessage(message, "1/../2"));  // numbers only reach the URL as digits
}

// IMAP listing also yields both sequence numbers. Message 1 has another subject, so only message 2
// is accepted.
TEST_F(MailTest, ImapSearchesAndFetchesByIndex) {
    MailFixture::Options options;
    options.protocol = MailFixture::Protocol::Imap;
    options.messages = {MailText("Other", "text/plain", "x"), MailText("Pelmora", "text/plain", kProfileBody)};
    auto mail = StartMail(options);
    CMailUtil util(mail->Port(), Url("imaps"), L"lists", L"mail-secret");
    MailList list;
    ASSERT_TRUE(util.ListMessages(list));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.count("1") && list.count("2"));
    MailMessage message;
    EXPECT_FALSE(util.GetMessage(message, "1"));
    ASSERT_TRUE(util.GetMessage(message, "2"));
    EXPECT_EQ(message.body.substr(0, 6), L"<root>");
}

// The plain schemes still never send the account without TLS.
TEST_F(MailTest, PlainSchemesUpgradeToTlsOrRefuse) {
    // For each protocol, a plain server that offers the upgrade must be listed after STARTTLS,
    // with no credential sent in clear. One that offers no upgrade must be refused before any
    // login.
    for (auto protocol : {MailFixture::Protocol::Pop3, MailFixture::Protocol::Imap}) {
        const char* scheme = protocol == MailFixture::Protocol::Pop3 ? "pop3" : "imap";
        MailFixture::Options options;
        options.protocol = protocol;
        options.implicitTls = false;
        options.messages = {MailText("Pelmora", "text/plain", kProfileBody)};
        auto upgrading = StartMail(options);
        MailList list;
        EXPECT_TRUE(CMailUtil(upgrading->Port(), Url(scheme), L"lists", L"mail-secret").ListMessages(list)) << scheme;
        EXPECT_FALSE(upgrading->CredentialsSeenInClear());

        // Same options without the upgrade offer. The first fixture keeps running until the loop
        // moves on.
        options.offerStartTls = false;
        auto plainOnly = StartMail(options);
        list.clear();
        EXPECT_FALSE(CMailUtil(plainOnly->Port(), Url(scheme), L"lists", L"mail-secret").ListMessages(list)) << scheme;
        EXPECT_FALSE(plainOnly->CredentialsSeenInClear()) << scheme;
        EXPECT_EQ(plainOnly->Logins(), 0);
    }
}

// The wrong password is refused by the server. Then a CA bundle of another authority makes the
// certificate check fail, so no login succeeds at all.
TEST_F(MailTest, UntrustedCertificateAndWrongPasswordFail) {
    MailFixture::Options options;
    options.messages = {MailText("Pelmora", "text/plain", kProfileBody)};
    auto mail = StartMail(options);
    MailList list;
    EXPECT_FALSE(CMailUtil(mail->Port(), Url("pop3s"), L"lists", L"wrong").ListMessages(list));
    // Points the client's CA bundle setting at another authority's certificate, so the fixture's
    // certificate no longer verifies.
    SetKeyValue(ConfigKey::HttpCaBundle, std::wstring(Certs().otherCaCert.begin(), Certs().otherCaCert.end()));
    EXPECT_FALSE(CMailUtil(mail->Port(), Url("pop3s"), L"lists", L"mail-secret").ListMessages(list));
    EXPECT_EQ(mail->Logins(), 0);
}

TEST_F(MailTest, ListingLinesWithoutSizeOrTooShortAreSkipped) {
    MailFixture::Options options;
    // '7' and '42' have no size and are dropped. The repeated '1 999' does not replace the first
    // entry for message 1.
    options.listing = "1 120\r\n2 4711\r\n7\r\n42\r\n1 999\r\n";
    auto mail = StartMail(options);
    MailList list;
    ASSERT_TRUE(CMailUtil(mail->Port(), Url("pop3s"), L"lists", L"mail-secret").ListMessages(list));
    EXPECT_EQ(list, (MailList{{"1", "120"}, {"2", "4711"}}));
}

TEST_F(MailTest, EmptyMailboxListsNothing) {
    // No messages: an empty listing counts as failure, not as success with an empty list.
    auto mail = StartMail({});
    MailList list;
    EXPECT_FALSE(CMailUtil(mail->Port(), Url("pop3s"), L"lists", L"mail-secret").ListMessages(list));
}

TEST_F(MailTest, OnlyPlainTextMessagesWithTheExactSubjectAreAccepted) {
    // This body holds a text/plain part with the profile. The message is still refused because its
    // top-level type is multipart.
    const std::string multipart =
        "--b1\r\nContent-Type: text/plain\r\n\r\n" + std::string(kProfileBody) + "\r\n--b1--\r\n";
    struct Case {
        std::string message;
        bool accepted;
        std::string body;
    } cases[] = {
        {MailText("Pelmora", "text/plain; charset=\"utf-8\"", "<root/>"), true, "<root/>"},
        {MailText("pelmora", "text/plain", "<root/>"), false, ""},
        {MailText("Pelmora ", "text/plain", "<root/>"), false, ""},  // the whole value must match
        {MailText("Pelmora", "text/html", "<root/>"), false, ""},
        {MailText("Pelmora", "multipart/mixed; boundary=b1", multipart), false, ""},
        {MailText("=?utf-8?Q?Pelmora?=", "text/plain", "<root/>"), false, ""},
        // Transfer encodings are undone.
        {MailText("Pelmora", "text/plain", "<root a=3D\"1\" b=3D\"=\r\n2\"/>",
                  "Content-Transfer-Encoding: quoted-printable\r\n"),
         true, "<root a=\"1\" b=\"2\"/>"},
        {MailText("Pelmora", "text/plain", "PHJvb3QgYT0iMSIvPg==", "Content-Transfer-Encoding: base64\r\n"), true,
         "<root a=\"1\"/>"},
        // Larger than any list: refused before it is parsed.
        {MailText("Pelmora", "text/plain", std::string(CMailUtil::kMaxReplyBytes + 10, 'x')), false, ""},
    };
    // All cases share one mailbox, case i being message i+1.
    MailFixture::Options options;
    for (const auto& c : cases) options.messages.push_back(c.message);
    auto mail = StartMail(options);
    CMailUtil util(mail->Port(), Url("pop3s"), L"lists", L"mail-secret");
    for (size_t i = 0; i < std::size(cases); ++i) {
        MailMessage message;
        bool accepted = util.GetMessage(message, std::to_string(i + 1));
        EXPECT_EQ(accepted, cases[i].accepted) << "case " << i;
        if (accepted) {
            EXPECT_EQ(message.body, std::wstring(cases[i].body.begin(), cases[i].body.end())) << "case " << i;
        }
    }
}

TEST_F(MailTest, UnreachableMailboxFails) {
    MailList list;
    // A port that nothing listens on: take one from a fixture and stop it.
    auto mail = StartMail({});
    // Once Stop has closed the listening socket, nothing listens on this port any more.
    int port = mail->Port();
    mail->Stop();
    EXPECT_FALSE(CMailUtil(port, Url("pop3s"), L"lists", L"mail-secret").ListMessages(list));
}

}  // namespace
