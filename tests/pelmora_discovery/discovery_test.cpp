// Server discovery against the local test service (API servers, web domains,
// the resolver list) and the small mail server (mailboxes).
#include "mail_fixture.h"
#include "service_fixture.h"

#include "plat/db.h"
#include "plat/text.h"
#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/api/ProfileRequests.h"
#include "services/discovery/ServerDiscovery.h"
#include "velourui/XMLNode.h"

#include <ctime>
#include <memory>

using pelmora_test::MailFixture;
using pelmora_test::ServiceProcess;

namespace {

// Turns UTF-8 into the wide strings the discovery API takes, so the test services' narrow URLs can
// be passed to it.
std::wstring W(const std::string& s) { return plat::Utf8ToWide(s); }

// Aggregate-initialises a WebServer, so the arguments must follow the field order of WebServer's
// declaration. The defaults give plain HTTP on 80, HTTPS on 443 and no context. A delay of
// INT32_MAX is the value these tests treat as not yet measured.
WebServer Server(const std::wstring& host, bool useSSL = false, int32_t httpPort = 80, int32_t httpsPort = 443,
                 const std::wstring& context = L"", int32_t delay = INT32_MAX) {
    return WebServer{host, useSSL, httpPort, httpsPort, context, delay};
}

// Builds a MailServer in field order; port 0 and an empty account and password unless given.
MailServer Mail(const std::wstring& protocol, const std::wstring& host, int32_t port = 0, bool useSSL = false,
                const std::wstring& account = L"", const std::wstring& password = L"") {
    return MailServer{protocol, host, port, useSSL, account, password};
}

// Reads how many requests the test service has answered so far, from its /_test/count endpoint.
// The tests use it to prove whether discovery contacted a service at all. Any status but 200 gives
// -1; a non-numeric body makes std::stoi throw.
int RequestCount(const ServiceProcess& service) {
    std::string body;
    if (HttpRequest(service.HttpBase() + "/_test/count", body, HTTP_MODE_GET, 10) != 200) return -1;
    return std::stoi(body);
}

// Sets the XML the service answers GetProfile with. The XML is URL-encoded into a single query
// value and sent as a POST query. True only on a 200 reply.
bool SetProfile(const ServiceProcess& service, const std::string& xml) {
    std::string body;
    std::string query = plat::WideToUtf8(EncodeQueryValue(W(xml)));
    return HttpRequest(service.HttpBase() + "/_test/profile?xml=" + query, body, HTTP_MODE_POST_QUERY, 10) == 200;
}

WebServer ServerOf(const ServiceProcess& service, int32_t delay = INT32_MAX) {
    WebServer s;
    s.server = L"127.0.0.1";
    s.httpPort = service.HttpPort();
    s.delay = delay;
    return s;
}

// The service's base URL as a web domain, so domain probes and fallbacks reach the same process.
WebDomain DomainOf(const ServiceProcess& service, int32_t delay = INT32_MAX) {
    return WebDomain{W(service.HttpBase()), delay};
}

// A profile naming one server, one domain and one mailbox, all on the given port.
std::string ProfileXml(int port, bool withMail = true, bool withServer = true, bool withDomain = true) {
    // Everything the profile names sits on that one port. A refresh that reads this profile
    // therefore ends up pointing at the service whose port was given, and the tests compare ports
    // to tell which service was used.
    std::string p = std::to_string(port);
    std::string xml = "<root>";
    // The attribute is spelled "protocal", the same spelling as the MailServer field the tests
    // read back.
    if (withMail)
        xml += "<mail protocal=\"pop3\" host=\"127.0.0.1\" port=\"" + p +
               "\" useSSL=\"1\" account=\"lists\" password=\"mail-secret\"/>";
    if (withServer)
        xml += "<server server=\"127.0.0.1\" useSSL=\"0\" httpPort=\"" + p + "\" httpsPort=\"443\" context=\"\"/>";
    if (withDomain) xml += "<domain url=\"http://127.0.0.1:" + p + "\"/>";
    return xml + "</root>";
}

// Each test starts from the base fixture's configuration database and adds its own services and
// mail fixtures.
class DiscoveryTest : public pelmora_test::ServiceTest {
protected:
    // ServerDirectory is reached through static calls, so its lists outlive a test. The domains
    // are emptied here so the next test does not start with this one's.
    void TearDown() override {
        ServerDirectory::SetDomains({});
        ServiceTest::TearDown();
    }
    // Each service lives behind a unique_ptr, so the returned reference stays valid while later
    // calls grow the vector. A failed start is only an EXPECT, so the test goes on with a service
    // that may not answer.
    ServiceProcess& StartService(std::vector<std::string> args = {}) {
        services.push_back(std::make_unique<ServiceProcess>());
        EXPECT_TRUE(services.back()->Start(args));
        return *services.back();
    }
    // Fills in the shared certificate and key, so the mail fixture speaks TLS. The options are
    // taken by value, so a caller can reuse its Options for a second fixture.
    std::unique_ptr<MailFixture> StartMail(MailFixture::Options options) {
        const auto& certs = Certs();
        options.certFile = certs.serverCert;
        options.keyFile = certs.serverKey;
        auto fixture = std::make_unique<MailFixture>(std::move(options));
        EXPECT_TRUE(fixture->Start());
        return fixture;
    }
    // Wall-clock seconds, the unit compared against the UpdateWebServerTime stamp.
    static int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }
    // Counts a table's rows straight from the configuration database, apart from any cache in the
    // loaders. The count is aliased "n" and read back by that name.
    int Rows(const char* table) {
        plat::Database db(plat::WideToUtf8(g_strConfigDbPath));
        plat::Statement s(db);
        s.Prepare(std::string("SELECT COUNT(*) AS n FROM ") + table);
        s.FetchRow();
        return s.GetColumnInt("n");
    }
    // Services started by the test; they end when the fixture is destroyed.
    std::vector<std::unique_ptr<ServiceProcess>> services;
};

// --- the tables ----------------------------------------------------------------------------

TEST_F(DiscoveryTest, SavedListsLoadBackInDelayOrderAndEmptyListsKeepTheirRows) {
    // Delays 300, 120, 120: after loading, b and c (120, in save order) must come before a (300).
    // Server c holds a whole URL, which must survive unchanged.
    WebServer a{L"a.example", true, 80, 443, L"api", 300};
    WebServer b{L"b.example", false, 8080, 8443, L"", 120};
    WebServer c{L"https://c.example:9443/x", false, 80, 443, L"", 120};
    // The password holds both quote characters, so a round trip that broke quoting in SQL or in
    // protection would show.
    MailServer mail{L"imap", L"mail.example", 993, true, L"lists", L"p@ss'w\"ord"};
    ASSERT_TRUE(SaveServerLists({mail}, {a, b, c}, {{L"https://d.example", 50}, {L"https://e.example", 10}}));
    // Emptied so the servers checked next can only have come from the table.
    ServerDirectory::SetServers({});
    ASSERT_TRUE(LoadWebServers());
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].server, L"b.example");
    EXPECT_EQ(servers[1].server, L"https://c.example:9443/x");
    EXPECT_EQ(servers[2].server, L"a.example");
    EXPECT_TRUE(servers[2].useSSL);
    EXPECT_EQ(servers[2].context, L"api");
    EXPECT_EQ(servers[0].httpPort, 8080);
    EXPECT_EQ(servers[0].httpsPort, 8443);
    ASSERT_TRUE(LoadWebDomains());
    auto domains = ServerDirectory::GetDomains(false);
    ASSERT_EQ(domains.size(), 2u);
    // Domains come back by delay as well: e (10) before d (50).
    EXPECT_EQ(domains[0].url, L"https://e.example");
    EXPECT_EQ(domains[0].delay, 10);
    std::vector<MailServer> mails;
    ASSERT_TRUE(LoadMailServers(mails));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].protocal, L"imap");
    EXPECT_EQ(mails[0].port, 993);
    EXPECT_TRUE(mails[0].useSSL);
    EXPECT_EQ(mails[0].password, L"p@ss'w\"ord");

    // Empty lists leave their tables alone.
    ASSERT_TRUE(SaveServerLists({}, {}, {{L"https://f.example", 1}}));
    // The web_server and mail_server tables keep their earlier counts. The one domain given
    // replaced both earlier domain rows rather than being added to them.
    EXPECT_EQ(Rows("web_server"), 3);
    EXPECT_EQ(Rows("mail_server"), 1);
    EXPECT_EQ(Rows("web_domain"), 1);
}

TEST_F(DiscoveryTest, MailboxPasswordsAreStoredProtected) {
    // The password is stored in some protected form, never as the plain text.
    ASSERT_TRUE(SaveServerLists({{L"pop3", L"mail.example", 995, true, L"lists", L"mail-secret"}}, {}, {}));
    plat::Database db(plat::WideToUtf8(g_strConfigDbPath));
    plat::Statement s(db);
    s.Prepare(std::string("SELECT password FROM mail_server"));
    ASSERT_TRUE(s.FetchRow());
    std::string stored = s.GetColumnString("password");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("mail-secret"), std::string::npos);
    // A value this user cannot open reads as no password.
    db.Exec("UPDATE mail_server SET password = 'v1:AAAA'");
    std::vector<MailServer> mails;
    ASSERT_TRUE(LoadMailServers(mails));
    // The load still succeeds; only the entry's password is empty.
    EXPECT_EQ(mails[0].password, L"");
}

// The trigger makes every insert into web_domain abort. The mail and server tables still holding
// the old entries shows that the three tables change together or not at all.
TEST_F(DiscoveryTest, AFailedSaveChangesNoTable) {
    ASSERT_TRUE(SaveServerLists({{L"pop3", L"old.example", 995, true, L"a", L"b"}}, {Server(L"old.example")},
                                {{L"https://old.example", 5}}));
    {
        // The block closes this connection before SaveServerLists opens its own.
        plat::Database db(plat::WideToUtf8(g_strConfigDbPath));
        db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON web_domain BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_FALSE(SaveServerLists({{L"pop3", L"new.example", 995, true, L"a", L"b"}}, {Server(L"new.example")},
                                 {{L"https://new.example", 5}}));
    std::vector<MailServer> mails;
    ASSERT_TRUE(LoadMailServers(mails));
    EXPECT_EQ(mails[0].host, L"old.example");
    ASSERT_TRUE(LoadWebServers());
    EXPECT_EQ(ServerDirectory::GetServers()[0].server, L"old.example");
    EXPECT_EQ(Rows("web_domain"), 1);
}

// With nothing stored, three built-in pop3 mailboxes on port 995 with TLS are returned.
TEST_F(DiscoveryTest, AnEmptyMailTableGetsTheDefaultMailboxes) {
    std::vector<MailServer> mails;
    ASSERT_TRUE(LoadMailServers(mails));
    ASSERT_EQ(mails.size(), 3u);
    for (const auto& m : mails) {
        EXPECT_EQ(m.protocal, L"pop3");
        EXPECT_EQ(m.port, 995);
        EXPECT_TRUE(m.useSSL);
    }
    // The setting replaces the built-in ones.
    {
        plat::Database db(plat::WideToUtf8(g_strConfigDbPath));
        db.Exec("DELETE FROM mail_server");
    }
    // One mailbox per line, as host, account and password split by tabs. The "bad host" line has a
    // space in its host and is dropped, so two remain.
    ASSERT_TRUE(SetKeyValueProtected(DiscoveryKey::DefaultMailServers,
                                     L"pop.one.example\tlists\tpw1\npop.two.example\tlists2\tpw2\nbad host\tx\ty"));
    // The same vector, which held three before, now holds two: the loader replaces its contents
    // rather than appending.
    ASSERT_TRUE(LoadMailServers(mails));
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].host, L"pop.two.example");
    EXPECT_EQ(mails[1].password, L"pw2");
}

// Empty tables with lists already in the directory: both loaders succeed and leave those lists.
TEST_F(DiscoveryTest, LoadersKeepTheCurrentListWhenTheTableIsEmpty) {
    ServerDirectory::SetServers({Server(L"default.example", true)});
    ServerDirectory::SetDomains({WebDomain{L"https://default.example", INT32_MAX}});
    EXPECT_TRUE(LoadWebServers());
    EXPECT_TRUE(LoadWebDomains());
    EXPECT_EQ(ServerDirectory::GetServers()[0].server, L"default.example");
    ServerDirectory::SetServers({});
    // With neither a table row nor a current list, loading servers fails.
    EXPECT_FALSE(LoadWebServers());
}

// --- refresh ------------------------------------------------------------------------------

TEST_F(DiscoveryTest, FreshTablesAreUsedWithoutARequest) {
    auto& service = StartService();
    ASSERT_TRUE(SaveServerLists({}, {ServerOf(service, 40), WebServer{L"other.example", true, 80, 443, L"", 20}},
                                {DomainOf(service, 7)}));
    // A stamp three days old still counts as fresh when true is passed: no request reaches the
    // service.
    ASSERT_TRUE(SetKeyValueInt(ConfigKey::UpdateWebServerTime, Now() - 3 * 86400));
    EXPECT_TRUE(RefreshWebServers(true));
    EXPECT_EQ(RequestCount(service), 0);
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 2u);
    // Sorted by delay: other.example (20) first, then the service's entry with its stored 40.
    EXPECT_EQ(servers[0].server, L"other.example");
    EXPECT_EQ(servers[1].delay, 40);
}

TEST_F(DiscoveryTest, EmptyTablesWithTheDefaultEntryAndAFreshStampTakeTheCache) {
    auto& service = StartService();
    ServerDirectory::SetServers({ServerOf(service)});
    ServerDirectory::SetDomains({DomainOf(service)});
    // A stamp of now, with empty tables but lists already in the directory: the cached lists are
    // used and nothing is requested.
    ASSERT_TRUE(SetKeyValueInt(ConfigKey::UpdateWebServerTime, Now()));
    EXPECT_TRUE(RefreshWebServers(true));
    EXPECT_EQ(RequestCount(service), 0);
    EXPECT_EQ(ServerDirectory::GetServers().size(), 1u);
}

// Without a stamp the refresh sends GetProfile to the known server. The reply names the second
// service, and that is what the directory and all three tables end up holding.
TEST_F(DiscoveryTest, WithoutAStampDiscoveryAsksTheServersAndSavesWhatItFound) {
    auto& service = StartService();
    auto& named = StartService();
    ASSERT_TRUE(SetProfile(service, ProfileXml(named.HttpPort())));
    ServerDirectory::SetServers({ServerOf(service)});
    int64_t before = Now();
    EXPECT_TRUE(RefreshWebServers(true));
    UI::CXMLNode request;
    EXPECT_TRUE(service.Last("GetProfile", request));
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].httpPort, named.HttpPort());
    EXPECT_EQ(ServerDirectory::GetDomains(false)[0].url, W(named.HttpBase()));
    // The refresh writes a stamp no earlier than the moment the test began.
    EXPECT_GE(GetKeyValueInt64(ConfigKey::UpdateWebServerTime), before);
    EXPECT_EQ(Rows("web_server"), 1);
    EXPECT_EQ(Rows("web_domain"), 1);
    EXPECT_EQ(Rows("mail_server"), 1);
}

TEST_F(DiscoveryTest, AReplyWithoutDomainsKeepsTheDomainsOrDerivesThemWhenThereAreNone) {
    auto& service = StartService();
    ASSERT_TRUE(SetProfile(service, ProfileXml(service.HttpPort(), false, true, false)));
    ServerDirectory::SetServers({ServerOf(service)});
    ServerDirectory::SetDomains({WebDomain{L"https://kept.example", INT32_MAX}});
    // The reply holds a server but no domain, so the domains already in the directory are kept.
    EXPECT_TRUE(RefreshWebServers(false));
    ASSERT_EQ(ServerDirectory::GetDomains(false).size(), 1u);
    EXPECT_EQ(ServerDirectory::GetDomains(false)[0].url, L"https://kept.example");

    ServerDirectory::SetDomains({});
    // No domains are left, and the reply's server uses TLS on port 8443. The one domain is then
    // derived from that server.
    ASSERT_TRUE(SetProfile(service, "<root><server server=\"127.0.0.1\" useSSL=\"1\" httpPort=\"" +
                                        std::to_string(service.HttpPort()) + "\" httpsPort=\"8443\"/></root>"));
    EXPECT_TRUE(RefreshWebServers(false));
    auto domains = ServerDirectory::GetDomains(false);
    ASSERT_EQ(domains.size(), 1u);
    // Derived from the base URL: a server reached over TLS keeps TLS for the pages.
    EXPECT_EQ(domains[0].url, L"https://127.0.0.1:8443");
    EXPECT_EQ(domains[0].delay, INT32_MAX);
}

// A reply with only domains gives one server per domain, taken from each URL's host. TLS follows
// from the https scheme, and the reply's order is kept.
TEST_F(DiscoveryTest, OnlyDomainsFoundGiveServersFromTheirUrls) {
    auto& service = StartService();
    ASSERT_TRUE(SetProfile(service, "<root><domain url=\"https://one.example:8443/p\"/>"
                                    "<domain url=\"http://two.example\"/></root>"));
    ServerDirectory::SetDomains({DomainOf(service)});
    EXPECT_TRUE(RefreshWebServers(false));
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].server, L"one.example");
    EXPECT_TRUE(servers[0].useSSL);
    EXPECT_EQ(servers[1].server, L"two.example");
}

TEST_F(DiscoveryTest, ServersThatFailFallBackToTheDomainsWithDelaysMeasured) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& good = StartService();
    ServerDirectory::SetServers({ServerOf(failing)});
    ServerDirectory::SetDomains({DomainOf(good)});
    EXPECT_TRUE(RefreshWebServers(false));
    // The failing server is asked exactly once before the refresh turns to the domains.
    EXPECT_EQ(RequestCount(failing), 1);
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].httpPort, good.HttpPort());  // the good service names itself
}

TEST_F(DiscoveryTest, TheResolverListNamesTheEntryPoint) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& good = StartService();
    ServerDirectory::SetServers({ServerOf(failing)});
    ServerDirectory::SetDomains({DomainOf(failing)});
    // Both servers and domains fail. The resolver list, served by the good service, names the good
    // service's base, and discovery then asks that service for the profile.
    ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl,
                            W(good.HttpBase() + "/files/resolver?url=" + good.HttpBase())));
    EXPECT_TRUE(RefreshWebServers(false));
    EXPECT_EQ(ServerDirectory::GetServers()[0].httpPort, good.HttpPort());
    UI::CXMLNode request;
    EXPECT_TRUE(good.Last("GetProfile", request));
}

TEST_F(DiscoveryTest, ResolverListsThatAreBadOrNameNoWebAddressAreRefused) {
    auto& service = StartService();
    ASSERT_TRUE(SetProfile(service, ProfileXml(service.HttpPort())));
    const std::string base = service.HttpBase() + "/files/resolver?";
    // Each address yields a resolver reply that must be refused: a raw text body, a file: URL, an
    // address containing a space, a 404 status, and a reply padded far past one address.
    const std::string refused[] = {
        base + "raw=not%20enciphered",
        base + "url=file:///etc/passwd",
        base + "url=" + plat::WideToUtf8(EncodeQueryValue(W(service.HttpBase() + "/x y"))),
        service.HttpBase() + "/files/status?code=404",
        base + "pad=9000&url=" + service.HttpBase(),  // far longer than one address
    };
    for (const auto& address : refused) {
        ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl, W(address)));
        ServerLists lists;
        EXPECT_FALSE(FetchProfileViaResolver(lists)) << address;
    }
    // The same resolver path naming a plain web address is accepted, so the refusals above come
    // from the contents and not from the route.
    ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl, W(base + "url=" + service.HttpBase())));
    ServerLists lists;
    EXPECT_TRUE(FetchProfileViaResolver(lists));
}

TEST_F(DiscoveryTest, EntriesThatFailTheirChecksAreDropped) {
    auto& service = StartService();
    std::string p = std::to_string(service.HttpPort());
    // Only three entries pass: the IMAP mailbox, the server with context api/v1, and the bracketed
    // IPv6 domain. The rest fail on protocol (smtp), a host with / or ?, CR LF in the account, a
    // space in the host, port 70000 or 0, a context with "..", a javascript: scheme, or an ftp:
    // domain.
    ASSERT_TRUE(SetProfile(
        service,
        "<root>"
        "<mail protocal=\"smtp\" host=\"mail.example\" port=\"25\"/>"
        "<mail protocal=\"pop3\" host=\"mail.example/x?\" port=\"995\"/>"
        "<mail protocal=\"pop3\" host=\"mail.example\" port=\"995\" account=\"a&#13;&#10;DELE 1\"/>"
        "<mail protocal=\"imap\" host=\"imap.example\" port=\"993\" useSSL=\"1\" account=\"ok\"/>"
        "<server server=\"evil host\" httpPort=\"80\"/>"
        "<server server=\"127.0.0.1\" httpPort=\"70000\"/>"
        "<server server=\"127.0.0.1\" httpPort=\"" + p + "\" context=\"../admin\"/>"
        "<server server=\"javascript:alert(1)\"/>"
        "<server server=\"127.0.0.1\" httpPort=\"" + p + "\" context=\"api/v1\"/>"
        "<domain url=\"ftp://files.example\"/>"
        "<domain url=\"http://a.example:0\"/>"
        "<domain url=\"http://[::1]:8080/path\"/>"
        "</root>"));
    ServerDirectory::SetServers({ServerOf(service)});
    ServerLists lists;
    ASSERT_TRUE(FetchProfileViaServers(lists));
    ASSERT_EQ(lists.mails.size(), 1u);
    EXPECT_EQ(lists.mails[0].host, L"imap.example");
    ASSERT_EQ(lists.servers.size(), 1u);
    EXPECT_EQ(lists.servers[0].context, L"api/v1");
    ASSERT_EQ(lists.domains.size(), 1u);
    EXPECT_EQ(lists.domains[0].url, L"http://[::1]:8080/path");
    // The measured delay went back to the server that was asked.
    EXPECT_NE(ServerDirectory::GetServers()[0].delay, INT32_MAX);
}

// 300 of each kind are cut to DiscoveryDefault::MaxListEntries. The check on h255 holds only if
// the leading entries are kept in order, which puts the last kept index at 255 and the limit at
// 256.
TEST(DiscoveryChecks, FetchedListsAreCutToTheirLimit) {
    ServerLists lists;
    for (int i = 0; i < 300; ++i) {
        std::wstring host = L"h" + std::to_wstring(i) + L".example";
        lists.mails.push_back(Mail(L"pop3", host, 995, true));
        lists.servers.push_back(Server(host));
        lists.domains.push_back(WebDomain{L"https://" + host, INT32_MAX});
    }
    SanitizeServerLists(lists);
    EXPECT_EQ(lists.mails.size(), DiscoveryDefault::MaxListEntries);
    EXPECT_EQ(lists.servers.size(), DiscoveryDefault::MaxListEntries);
    ASSERT_EQ(lists.domains.size(), DiscoveryDefault::MaxListEntries);
    EXPECT_EQ(lists.domains.back().url, L"https://h255.example");
}

TEST_F(DiscoveryTest, EverySourceFailingKeepsTheListsAndStillStampsTheTime) {
    auto& failing = StartService({"--behaviour", "fail"});
    ServerDirectory::SetServers({ServerOf(failing)});
    ServerDirectory::SetDomains({DomainOf(failing)});
    // The resolver list names an address that is not a web address, so this source fails too.
    ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl, W(failing.HttpBase() + "/files/resolver?url=x")));
    // Mailboxes that nothing answers on.
    auto mail = StartMail({});
    int port = mail->Port();
    mail->Stop();
    ASSERT_TRUE(SaveServerLists({{L"pop3", L"127.0.0.1", port, true, L"lists", L"mail-secret"}}, {}, {}));
    // The refresh reports success even though every source failed. It keeps the one server, writes
    // the stamp, and saves nothing to web_server.
    EXPECT_TRUE(RefreshWebServers(false));
    EXPECT_EQ(ServerDirectory::GetServers().size(), 1u);
    EXPECT_GT(GetKeyValueInt64(ConfigKey::UpdateWebServerTime), 0);
    EXPECT_EQ(Rows("web_server"), 0);
}

// --- mailboxes ----------------------------------------------------------------------------

TEST_F(DiscoveryTest, MailboxesDeliverTheListsWhenEverythingElseFails) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& named = StartService();
    MailFixture::Options options;
    const std::string complete = ProfileXml(named.HttpPort());
    // Quoted-printable as mail programs write it: soft breaks and "=3D".
    std::string qp = complete;
    // Each '=' before a quote becomes "=3D". Replacing one character with three leaves "=3D\"" at
    // that spot, so the search restarts four characters on, past the quote. The insert then adds a
    // soft line break at offset 40.
    for (size_t at = qp.find("=\""); at != std::string::npos; at = qp.find("=\"", at + 4)) qp.replace(at, 1, "=3D");
    qp.insert(40, "=\r\n");
    // The messages vary the subject's letter case, the content type, whether a mailbox is named,
    // and the transfer encoding.
    options.messages = {
        pelmora_test::MailText("pelmora", "text/plain", complete),                                     // letter case
        pelmora_test::MailText("Pelmora", "text/html", complete),                                      // HTML
        pelmora_test::MailText("Pelmora", "text/plain", ProfileXml(named.HttpPort(), false, true, true)),  // no mail
        pelmora_test::MailText("Pelmora", "text/plain", qp, "Content-Transfer-Encoding: quoted-printable\r\n"),
    };
    auto mail = StartMail(options);
    auto dead = StartMail({});
    int deadPort = dead->Port();
    dead->Stop();
    // The dead mailbox comes first, so the read has to get past a connection failure to reach the
    // live one.
    ASSERT_TRUE(SaveServerLists({{L"pop3", L"127.0.0.1", deadPort, true, L"lists", L"mail-secret"},
                                 {L"pop3", L"127.0.0.1", mail->Port(), true, L"lists", L"mail-secret"}},
                                {}, {}));
    ServerDirectory::SetServers({ServerOf(failing)});
    ServerDirectory::SetDomains({});
    ASSERT_TRUE(SetKeyValue(DiscoveryKey::ResolverListUrl, W(failing.HttpBase() + "/files/resolver?url=x")));
    EXPECT_TRUE(RefreshWebServers(false));
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].httpPort, named.HttpPort());
    // The mailbox the mail named replaced the table.
    std::vector<MailServer> mails;
    ASSERT_TRUE(LoadMailServers(mails));
    ASSERT_EQ(mails.size(), 1u);
    // The mail table now holds only the mailbox the profile names, on the named service's port as
    // ProfileXml puts it, with the profile's password.
    EXPECT_EQ(mails[0].port, named.HttpPort());
    EXPECT_EQ(mails[0].password, L"mail-secret");
}

TEST_F(DiscoveryTest, AMailboxWithoutACompleteMessageGivesNothing) {
    MailFixture::Options options;
    options.protocol = MailFixture::Protocol::Imap;
    // One message names a mailbox and a server but no domain, the other is an empty root. Neither
    // is taken, so the read fails and leaves the lists empty.
    options.messages = {pelmora_test::MailText("Pelmora", "text/plain", ProfileXml(1234, true, true, false)),
                        pelmora_test::MailText("Pelmora", "text/plain", "<root/>")};
    auto mail = StartMail(options);
    ServerLists lists;
    EXPECT_FALSE(ReadMailboxServerLists({L"imap", L"127.0.0.1", mail->Port(), true, L"lists", L"mail-secret"}, lists));
    EXPECT_TRUE(lists.servers.empty());
    // A message with all three kinds, served by a second fixture built from the same options,
    // makes the read succeed.
    options.messages.push_back(pelmora_test::MailText("Pelmora", "text/plain", ProfileXml(1234)));
    auto complete = StartMail(options);
    EXPECT_TRUE(
        ReadMailboxServerLists({L"imap", L"127.0.0.1", complete->Port(), true, L"lists", L"mail-secret"}, lists));
    EXPECT_EQ(lists.servers.size(), 1u);
}

// --- probes -------------------------------------------------------------------------------

TEST_F(DiscoveryTest, ParallelProbeWithOnlyDomainsAnsweringRebuildsTheServers) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& slow = StartService({"--behaviour", "slow", "--slow-ms", "400"});
    auto& fast = StartService();
    ServerDirectory::SetServers({ServerOf(failing)});
    // The only server fails. Both domains answer, one 400 ms slower, so the servers are rebuilt
    // from the domains' hosts, fastest first.
    ServerDirectory::SetDomains({WebDomain{W("http://localhost:" + std::to_string(slow.HttpPort())), INT32_MAX},
                                 WebDomain{W(fast.HttpBase()), INT32_MAX}});
    EXPECT_TRUE(ProbeWebServers(nullptr, false));
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].server, L"127.0.0.1");  // the fast domain first
    EXPECT_EQ(servers[1].server, L"localhost");
    auto domains = ServerDirectory::GetDomains(false);
    EXPECT_EQ(domains[0].url, W(fast.HttpBase()));
    // The slow domain's delay is at least the service's 400 ms, so delays are in milliseconds.
    EXPECT_GE(domains[1].delay, 400);
}

TEST_F(DiscoveryTest, ParallelProbeWithOnlyServersAnsweringRebuildsTheDomains) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& good = StartService();
    // The only domain fails and both servers are probed. The domains are rebuilt, two of them,
    // each left at the unmeasured INT32_MAX.
    ServerDirectory::SetServers({ServerOf(failing, 1), ServerOf(good, 2)});
    ServerDirectory::SetDomains({DomainOf(failing)});
    EXPECT_TRUE(ProbeWebServers(nullptr, false));
    auto domains = ServerDirectory::GetDomains(false);
    ASSERT_EQ(domains.size(), 2u);
    for (const auto& d : domains) EXPECT_EQ(d.delay, INT32_MAX);
}

TEST_F(DiscoveryTest, ParallelProbeWithNothingToProbeOrNothingAnsweringFails) {
    // Empty lists give nothing to probe, so the probe fails.
    EXPECT_FALSE(ProbeWebServers(nullptr, false));
    auto& silent = StartService({"--behaviour", "silent"});
    ServerDirectory::SetServers({ServerOf(silent)});
    ServerDirectory::SetDomains({DomainOf(silent)});
    // The low-speed limit of the test settings ends the silent attempts.
    EXPECT_FALSE(ProbeWebServers(nullptr, false));
    EXPECT_EQ(ServerDirectory::GetServers().size(), 1u);
    EXPECT_NE(ServerDirectory::GetServers()[0].delay, INT32_MAX);
}

TEST_F(DiscoveryTest, ProbesWithAnUpgradeRecordFillItWithOneWholeReply) {
    auto& a = StartService();
    auto& b = StartService();
    ServerDirectory::SetServers({ServerOf(a), ServerOf(b)});
    ServerDirectory::SetDomains({DomainOf(a), DomainOf(b)});
    UpgradeInfo upgrade;
    EXPECT_TRUE(ProbeWebServers(&upgrade, false));
    // Both services answer with the same default upgrade reply: version 2.1, not forced, a
    // download URL. The record holds that one reply whole.
    EXPECT_EQ(upgrade.result, 0);
    EXPECT_FLOAT_EQ(upgrade.version, 2.1f);
    EXPECT_FALSE(upgrade.force);
    EXPECT_NE(upgrade.url.find(L"/download/blob"), std::wstring::npos);

    UpgradeInfo sequential;
    // The sequential probe fills an upgrade record in the same way.
    EXPECT_TRUE(ProbeWebServers(&sequential, true));
    EXPECT_EQ(sequential.result, 0);
}

TEST_F(DiscoveryTest, SequentialProbeStopsAtTheFirstAnswerAndMeasuresEveryAttempt) {
    auto& failing = StartService({"--behaviour", "fail"});
    auto& good = StartService();
    auto& unused = StartService();
    // Stored delays 900000, 800000 and 1 order the attempts: the failing server first, then the
    // good one. The probe stops there, so the unused service is never asked and keeps its 900000.
    ServerDirectory::SetServers({ServerOf(unused, 900000), ServerOf(good, 800000), ServerOf(failing, 1)});
    ServerDirectory::SetDomains({WebDomain{L"https://untouched.example", 5}});
    EXPECT_TRUE(ProbeWebServers(nullptr, true));
    EXPECT_EQ(RequestCount(failing), 1);
    EXPECT_EQ(RequestCount(good), 1);
    EXPECT_EQ(RequestCount(unused), 0);
    for (const auto& s : ServerDirectory::GetServers()) {
        if (s.httpPort == unused.HttpPort()) EXPECT_EQ(s.delay, 900000);
        else EXPECT_LT(s.delay, 800000);
    }
    // Once a server answered, the domains were not probed: the domain keeps its delay of 5.
    EXPECT_EQ(ServerDirectory::GetDomains(false)[0].delay, 5);

    ServerDirectory::SetServers({ServerOf(failing)});
    // With only the failing server, the sequential probe fails.
    EXPECT_FALSE(ProbeWebServers(nullptr, true));
}

// --- the profile and upgrade replies ----------------------------------------------------------

TEST_F(DiscoveryTest, ProfileRepliesReplaceOnlyTheKindsTheyHold) {
    ServerLists lists;
    lists.mails = {Mail(L"pop3", L"keep.example")};
    lists.servers = {Server(L"keep.example")};
    ASSERT_TRUE(ParseGetProfileReply(lists, "<root><domain url=\"https://a.example\"/><domain url=\"https://b\"/></root>"));
    EXPECT_EQ(lists.mails.size(), 1u);
    EXPECT_EQ(lists.servers[0].server, L"keep.example");
    ASSERT_EQ(lists.domains.size(), 2u);
    EXPECT_EQ(lists.domains[1].delay, INT32_MAX);
    // A reply holding none of the known kinds is refused and leaves the lists as they were.
    EXPECT_FALSE(ParseGetProfileReply(lists, "<root result=\"0\"><other/></root>"));
    EXPECT_EQ(lists.domains.size(), 2u);
    // useSSL="on" reads as true; a missing context is empty, and the delay is unmeasured.
    ASSERT_TRUE(ParseGetProfileReply(lists, "<root><server server=\"s.example\" useSSL=\"on\"/></root>"));
    EXPECT_EQ(lists.servers[0].context, L"");
    EXPECT_TRUE(lists.servers[0].useSSL);
    EXPECT_EQ(lists.servers[0].delay, INT32_MAX);

    UpgradeInfo info;
    // With force set the parsed result is 16, where the probes' unforced reply gave 0.
    ASSERT_TRUE(ParseUpgradeReply(info, "<root version=\"2.2\" force=\"1\"/>"));
    EXPECT_EQ(info.version, 2.2f);
    EXPECT_TRUE(info.force);
    EXPECT_EQ(info.result, 16);
}

}  // namespace
