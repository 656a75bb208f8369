/*
 * Checks the process-wide server directory and the URL and transfer helpers of the API layer.
 * ServerDirectory keeps server and domain lists behind static calls, sorts them by delay and takes
 * delay results back by base URL, also while other threads read and write. WebServer and
 * WebServerFromUrl turn a server record into URLs and a URL into a record. The HTTP calls return 0
 * for URLs too short to name a host, and WriteToString appends reply data up to kMaxReplyBytes.
 * Because the directory is shared, each test first sets the lists it then reads.
 */
#include "services/api/HttpTransfer.h"
#include "services/api/ServerLists.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Only the host and the delay are set; every other field keeps its default.
WebServer Server(const wchar_t* host, int32_t delay) {
    WebServer s;
    s.server = host;
    s.delay = delay;
    return s;
}

std::vector<std::wstring> Hosts(const std::vector<WebServer>& servers) {
    std::vector<std::wstring> out;
    for (const auto& s : servers) out.push_back(s.server);
    return out;
}

TEST(ServerDirectory, SortsStablyBySignedDelay) {
    // b and c tie at 120 and keep their given order, which shows the sort is stable.
    ServerDirectory::SetServers({Server(L"a", 300), Server(L"b", 120), Server(L"c", 120)});
    EXPECT_EQ(Hosts(ServerDirectory::GetServers()), (std::vector<std::wstring>{L"b", L"c", L"a"}));

    ServerDirectory::SetServers(
        {Server(L"unmeasured", INT32_MAX), Server(L"almost", INT32_MAX - 1), Server(L"negative", -1)});
    EXPECT_EQ(Hosts(ServerDirectory::GetServers()), (std::vector<std::wstring>{L"negative", L"almost", L"unmeasured"}));

    std::vector<WebDomain> domains{{L"https://x", 50}, {L"https://y", 10}, {L"https://z", 10}};
    ServerDirectory::SetDomains(domains);
    // With false, GetDomains returns the order in which the domains were set.
    EXPECT_EQ(ServerDirectory::GetDomains(false)[0].url, L"https://x");  // unsorted when not asked
    auto sorted = ServerDirectory::GetDomains(true);
    EXPECT_EQ(sorted[0].url, L"https://y");
    EXPECT_EQ(sorted[1].url, L"https://z");
    EXPECT_EQ(sorted[2].url, L"https://x");
}

TEST(ServerDirectory, DelayWrittenBackByBaseUrl) {
    WebServer ssl = Server(L"10.0.0.1", 500);
    ssl.useSSL = true;
    ssl.httpsPort = 8443;
    WebServer plain = Server(L"10.0.0.1", 400);
    ServerDirectory::SetServers({ssl, plain});
    ServerDirectory::UpdateServerDelay(L"https://10.0.0.1:8443", 7);
    auto servers = ServerDirectory::GetServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].useSSL, true);
    EXPECT_EQ(servers[0].delay, 7);
    EXPECT_EQ(servers[1].delay, 400);

    // A server removed meanwhile: nothing changes.
    ServerDirectory::UpdateServerDelay(L"https://gone:1", 1);
    // The update for a base URL that no server has leaves every delay as it was.
    EXPECT_EQ(ServerDirectory::GetServers()[1].delay, 400);

    ServerDirectory::SetDomains({{L"https://d:1", INT32_MAX}});
    ServerDirectory::UpdateDomainDelay(L"https://d:1", 33);
    ServerDirectory::UpdateDomainDelay(L"https://other", 1);
    EXPECT_EQ(ServerDirectory::GetDomains(true)[0].delay, 33);
}

TEST(ServerDirectory, ConcurrentUseKeepsTheListWhole) {
    std::vector<WebServer> list;
    for (int i = 0; i < 20; ++i) list.push_back(Server((L"h" + std::to_wstring(i)).c_str(), i));
    ServerDirectory::SetServers(list);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                auto copy = ServerDirectory::GetServers();
                ASSERT_EQ(copy.size(), 20u);
                // Each thread writes delays from 0 to 99 into servers that exist, found by base
                // URL, while the other threads copy the list.
                ServerDirectory::UpdateServerDelay(copy[i % 20].GetBaseUrl(), (i * 7 + t) % 100);
            }
        });
    for (auto& th : threads) th.join();
    auto final = ServerDirectory::GetServers();
    ASSERT_EQ(final.size(), 20u);
    // The list is still sorted after all the updates, so each delay update keeps the order.
    for (size_t i = 1; i < final.size(); ++i) EXPECT_LE(final[i - 1].delay, final[i].delay);
}

TEST(WebServer, UrlForms) {
    WebServer s;
    s.server = L"192.0.2.1";
    s.httpPort = 80;
    s.httpsPort = 8443;
    EXPECT_EQ(s.GetHttpUrl(), L"http://192.0.2.1:80");
    // Without SSL the base URL is the HTTP one, and the port is written out even when it is 80.
    EXPECT_EQ(s.GetBaseUrl(), L"http://192.0.2.1:80");
    s.context = L"api";
    s.useSSL = true;
    // With SSL the base URL takes httpsPort, and the context is appended after a slash.
    EXPECT_EQ(s.GetBaseUrl(), L"https://192.0.2.1:8443/api");
    EXPECT_EQ(s.GetHttpUrl(), L"http://192.0.2.1:80/api");
    s.server = L"https://whole.example:9/x";
    // A server value that is already a whole URL comes back unchanged from both calls.
    EXPECT_EQ(s.GetBaseUrl(), L"https://whole.example:9/x");
    EXPECT_EQ(s.GetHttpUrl(), L"https://whole.example:9/x");
}

TEST(WebServerFromUrl, HostAsWrittenFixedPorts) {
    struct Case {
        const wchar_t* url;
        const wchar_t* host;
        bool ssl;
    };
    // The scheme is matched whatever its case, but the host keeps its case as written; the ports
    // are always 80 and 443 and the delay INT32_MAX, whatever port the URL names.
    const Case cases[] = {
        {L"HTTPS://Api.Example.COM:8443/path/x", L"Api.Example.COM", true},
        {L"http://web.example/path/page", L"web.example", false},
        {L"http://web.example", L"web.example", false},
        {L"https://h:1", L"h", true},
        // The host ends at the port, path, query or fragment, whatever follows.
        {L"https://a.test/x?u=http://b", L"a.test", true},
        {L"https://a.test?u=http://b:81", L"a.test", true},
        {L"http://a.test#top:1", L"a.test", false},
        {L"http://a.test/r?next=https://b.test", L"a.test", false},
    };
    for (const auto& c : cases) {
        WebServer s = WebServerFromUrl(c.url);
        EXPECT_EQ(s.server, c.host) << c.url;
        EXPECT_EQ(s.useSSL, c.ssl) << c.url;
        EXPECT_EQ(s.httpPort, 80);
        EXPECT_EQ(s.httpsPort, 443);
        EXPECT_EQ(s.context, L"");
        EXPECT_EQ(s.delay, INT32_MAX);
    }
}

TEST(HttpRequest, ShortUrlsAreNotAttempted) {
    std::string body = "old";
    EXPECT_EQ(HttpRequest("http://", body, HTTP_MODE_GET, 1), 0);
    EXPECT_EQ(body, "");
    EXPECT_EQ(HttpRequest("", body, HTTP_MODE_GET, 1), 0);
    std::string bodyUpload;
    EXPECT_EQ(HttpUpload("/etc/hostname", bodyUpload, 1, "http://"), 0);
    // The download is also given up on the URL, with 0.
    EXPECT_EQ(HttpDownload("/nonexistent/x", nullptr, false, HTTP_MODE_GET, "http://"), 0);
}

TEST(WriteToString, AppendsAndStopsAtTheCap) {
    std::string target = "ab";
    char data[] = "cdef";
    // Size 2 × count 2 gives 4 bytes appended, and the return is the number of bytes taken.
    EXPECT_EQ(WriteToString(data, 2, 2, &target), 4u);
    EXPECT_EQ(target, "abcdef");
    // A reply that would grow past the cap ends the transfer (0 written).
    std::string big(kMaxReplyBytes - 3, 'x');
    // Three bytes bring the string to exactly the cap; one byte more returns 0 and leaves the
    // string as it was, at the cap.
    EXPECT_EQ(WriteToString(data, 1, 3, &big), 3u);
    EXPECT_EQ(WriteToString(data, 1, 1, &big), 0u);
    EXPECT_EQ(big.size(), kMaxReplyBytes);
}

}  // namespace
