// The mailbox reader and server discovery against Debian's dovecot on
// loopback (IMAP and POP3 over TLS, verified against the test authority).
#include "dovecot_fixture.h"
#include "mail_fixture.h"
#include "service_fixture.h"

#include "plat/text.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/settings/ConfigDb.h"

#include <memory>

using pelmora_test::DovecotFixture;
using pelmora_test::MailText;
using pelmora_test::ServiceProcess;

namespace {

std::wstring Wide(const std::string& s) { return plat::Utf8ToWide(s); }

// A profile naming one mailbox, one API server and one domain.
std::string Profile(const std::string& mailProtocol, int mailPort, int apiPort) {
    std::string p = std::to_string(apiPort);
    return "<root><mail protocal=\"" + mailProtocol + "\" host=\"127.0.0.1\" port=\"" + std::to_string(mailPort) +
           "\" useSSL=\"1\" account=\"lists\" password=\"mail-secret\"/>"
           "<server server=\"127.0.0.1\" useSSL=\"0\" httpPort=\"" + p + "\" httpsPort=\"443\" context=\"\"/>"
           "<domain url=\"http://127.0.0.1:" + p + "\"/></root>";
}

class DovecotTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        std::string why = DovecotFixture::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        ServerDirectory::SetDomains({});
        ServerDirectory::SetServers({});
        ServiceTest::TearDown();
    }
    std::unique_ptr<DovecotFixture> StartDovecot(std::vector<std::string> messages, std::string password = "mail-secret") {
        DovecotFixture::Options options;
        options.certFile = Certs().serverCert;
        options.keyFile = Certs().serverKey;
        options.password = std::move(password);
        options.messages = std::move(messages);
        auto dovecot = std::make_unique<DovecotFixture>(std::move(options));
        bool started = dovecot->Start();
        EXPECT_TRUE(started) << dovecot->Log();
        return started ? std::move(dovecot) : nullptr;
    }
    ServiceProcess& StartService(std::vector<std::string> args = {}) {
        services.push_back(std::make_unique<ServiceProcess>());
        EXPECT_TRUE(services.back()->Start(args));
        return *services.back();
    }
    std::vector<std::unique_ptr<ServiceProcess>> services;
};

// Everything else fails, so discovery reads the mailbox: the one complete
// message of the service among others gives the lists, which are saved.
TEST_F(DovecotTest, BothProtocolsDeliverTheServerListsAndDiscoverySavesThem) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& named = StartService();
    for (const std::string protocol : {"pop3", "imap"}) {
        SCOPED_TRACE(protocol);
        // The mailbox the message names is this one; its port is known only
        // once dovecot runs, so the message names the API server and a
        // placeholder mailbox, checked below.
        const std::string complete = Profile(protocol, 993, named.HttpPort());
        std::string qp = complete;  // quoted-printable as mail programs write it
        for (size_t at = qp.find("=\""); at != std::string::npos; at = qp.find("=\"", at + 4)) qp.replace(at, 1, "=3D");
        qp.insert(40, "=\r\n");
        auto dovecot = StartDovecot({
            MailText("Other", "text/plain", complete),                        // not the service's subject
            MailText("Pelmora", "text/html", complete),                       // not plain text
            MailText("Pelmora", "text/plain", "<root><domain url=\"x\"/></root>"),  // incomplete
            MailText("Pelmora", "text/plain", qp, "Content-Transfer-Encoding: quoted-printable\r\n"),
        });
        ASSERT_TRUE(dovecot);
        const int port = protocol == "pop3" ? dovecot->Pop3sPort() : dovecot->ImapsPort();

        ServerLists lists;
        ASSERT_TRUE(ReadMailboxServerLists({Wide(protocol), L"127.0.0.1", port, true, L"lists", L"mail-secret"}, lists));
        ASSERT_EQ(lists.servers.size(), 1u);
        EXPECT_EQ(lists.servers[0].httpPort, named.HttpPort());

        ASSERT_TRUE(SaveServerLists({{Wide(protocol), L"127.0.0.1", port, true, L"lists", L"mail-secret"}}, {}, {}));
        ServerDirectory::SetServers({WebServer{L"127.0.0.1", false, failing.HttpPort(), 443, L"", INT32_MAX}});
        ServerDirectory::SetDomains({});
        ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl, Wide(failing.HttpBase() + "/files/resolver?url=x")));
        EXPECT_TRUE(RefreshWebServers(false));
        auto servers = ServerDirectory::GetServers();
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers[0].httpPort, named.HttpPort());
        // The message's mailbox replaced the table, its password stored and read back.
        std::vector<MailServer> mails;
        ASSERT_TRUE(LoadMailServers(mails));
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].protocal, Wide(protocol));
        EXPECT_EQ(mails[0].port, 993);
        EXPECT_EQ(mails[0].password, L"mail-secret");
    }
}

// A refused login or a mailbox without a complete message gives nothing and
// changes no table.
TEST_F(DovecotTest, RefusedLoginsAndIncompleteMailboxesGiveNothing) {
    auto wrongPassword = StartDovecot({MailText("Pelmora", "text/plain", Profile("pop3", 995, 8080))}, "other-secret");
    ASSERT_TRUE(wrongPassword);
    auto incomplete = StartDovecot({MailText("Pelmora", "text/plain", "<root><server server=\"a\"/></root>")});
    ASSERT_TRUE(incomplete);
    struct Case {
        const char* what;
        std::wstring protocol;
        int port;
    } cases[] = {
        {"pop3, wrong password", L"pop3", wrongPassword->Pop3sPort()},
        {"imap, wrong password", L"imap", wrongPassword->ImapsPort()},
        {"pop3, incomplete", L"pop3", incomplete->Pop3sPort()},
        {"imap, incomplete", L"imap", incomplete->ImapsPort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerLists lists;
        EXPECT_FALSE(ReadMailboxServerLists({c.protocol, L"127.0.0.1", c.port, true, L"lists", L"mail-secret"}, lists));
        EXPECT_TRUE(lists.servers.empty());
        EXPECT_TRUE(lists.mails.empty());
    }
}

}  // namespace
