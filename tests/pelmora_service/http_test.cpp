/*
 * Tests the HTTP transfer layer directly against the local test service and a small hand-written
 * socket server. It covers request modes, certificate and host-name checks against a CA bundle
 * from configuration, status and body handling, redirects, low-speed and deadline limits, fresh
 * and resumed downloads with their error codes, progress callbacks and multipart upload. Most
 * tests start the fixture's one ServiceProcess and call HttpRequest, HttpDownload or HttpUpload,
 * or their wide forms. They then read back what the service recorded through Last, with ParamOf
 * picking out one decoded parameter. Keys set through SetKeyValue, such as HttpCaBundle and
 * HttpLowSpeedTime, change the transfers that follow them, and a TransferDeadline bounds transfers
 * on its thread only while it is alive.
 */
#include "service_fixture.h"

#include "services/settings/ConfigDb.h"
#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "velourui/XMLNode.h"

#include "plat/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using pelmora_test::ReadAll;
using pelmora_test::ServiceProcess;
using pelmora_test::WriteAll;

namespace {

// Deterministic bytes that the downloads from /files/blob are compared against byte for byte. The
// pattern repeats only every 251 bytes, so a misplaced chunk changes the result. Content(n) is a
// prefix of Content(m) for n < m, which the resume checks rely on.
std::string Content(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

// Returns the named recorded parameter as UTF-8, or the marker "<absent>" so that a missing
// parameter never equals an expected value, not even an empty one.
std::string ParamOf(const UI::CXMLNode& request, const std::wstring& name) {
    for (const auto& child : request.GetChildren())
        if (child.GetAttribute(L"name") == name) return plat::WideToUtf8(child.GetAttribute(L"value"));
    return "<absent>";
}

class HttpTest : public pelmora_test::ServiceTest {
protected:
    bool StartHttps(const std::string& cert, const std::string& key) {
        return service.Start({"--cert", cert, "--cert-key", key});
    }
    ServiceProcess service;
};

TEST_F(HttpTest, ModesOverVerifiedHttps) {
    const auto& certs = Certs();
    ASSERT_TRUE(StartHttps(certs.serverCert, certs.serverKey));
    std::string url = service.HttpsBase() + "/ctx/Win/1.0/SendActive?domain=Pelmora&platform=1&version=2.100000"
                                            "&language=en&account=a%26b&rand=5";
    std::string body;
    // Mode 1: the text after '?' is the POST body of the URL before it.
    EXPECT_EQ(HttpRequest(url, body, HTTP_MODE_POST_QUERY, 10), 200);
    EXPECT_FALSE(body.empty());
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("SendActive", request));
    EXPECT_EQ(request.GetAttribute(L"method"), L"POST");
    EXPECT_EQ(request.GetAttribute(L"path"), L"/ctx/Win/1.0/SendActive");
    // The body is the query text exactly as sent, still percent-encoded, while the service's
    // decoded account parameter is a&b.
    EXPECT_EQ(request.GetAttribute(L"body"), L"domain=Pelmora&platform=1&version=2.100000&language=en&account=a%26b&rand=5");
    EXPECT_EQ(ParamOf(request, L"account"), "a&b");

    // Mode 0: GET of the whole URL, query included (the API answers 405).
    EXPECT_EQ(HttpRequest(url, body, HTTP_MODE_GET, 10), 405);
    ASSERT_TRUE(service.Last("SendActive", request));
    EXPECT_EQ(request.GetAttribute(L"method"), L"GET");
    // The same query carried in the URL decodes to the same account.
    EXPECT_EQ(ParamOf(request, L"account"), "a&b");

    // Mode 2: HEAD, no body; an upper-case scheme is still HTTPS.
    std::string ping = service.HttpsBase() + "/Ping";
    // Upper-cases the first five characters, the "https" scheme at the start of HttpsBase.
    ping.replace(0, 5, "HTTPS");
    // A stale value shows that a HEAD request clears the output instead of leaving the earlier
    // contents.
    body = "stale";
    EXPECT_EQ(HttpRequest(ping, body, HTTP_MODE_HEAD, 10), 200);
    EXPECT_EQ(body, "");
    ASSERT_TRUE(service.Last("Ping", request));
    EXPECT_EQ(request.GetAttribute(L"method"), L"HEAD");

    // The host name form matches the certificate too.
    EXPECT_EQ(HttpRequest(service.HttpsBase("localhost") + "/Ping", body, HTTP_MODE_HEAD, 10), 200);
}

TEST_F(HttpTest, UntrustedAuthorityFails) {
    const auto& certs = Certs();
    ASSERT_TRUE(StartHttps(certs.serverCert, certs.serverKey));
    std::string body;
    // The bundle holds a different authority's certificate, so the server's chain does not verify
    // and HttpRequest returns 0, its value for a failed transfer.
    SetKeyValue(ConfigKey::HttpCaBundle, std::wstring(certs.otherCaCert.begin(), certs.otherCaCert.end()));
    EXPECT_EQ(HttpRequest(service.HttpsBase() + "/Ping", body, HTTP_MODE_HEAD, 10), 0);
    // The system's authorities do not know the test authority either.
    SetKeyValue(ConfigKey::HttpCaBundle, L"");
    EXPECT_EQ(HttpRequest(service.HttpsBase() + "/Ping", body, HTTP_MODE_HEAD, 10), 0);
    // Downloads go through the same verification and also return 0.
    EXPECT_EQ(HttpDownload(temp.File("d"), nullptr, false, HTTP_MODE_GET, service.HttpsBase() + "/files/blob?size=10"), 0);
}

TEST_F(HttpTest, WrongHostNameFails) {
    const auto& certs = Certs();
    ASSERT_TRUE(StartHttps(certs.wrongCert, certs.wrongKey));
    std::string body;
    EXPECT_EQ(HttpRequest(service.HttpsBase() + "/Ping", body, HTTP_MODE_HEAD, 10), 0);
    EXPECT_EQ(HttpRequest(service.HttpsBase("localhost") + "/Ping", body, HTTP_MODE_HEAD, 10), 0);
}

TEST_F(HttpTest, StatusAndBodyKept) {
    ASSERT_TRUE(service.Start({}));
    std::string body;
    EXPECT_EQ(HttpRequest(service.HttpBase() + "/files/status?code=404", body, HTTP_MODE_GET, 10), 404);
    // A non-2xx status is returned as-is with its body, not turned into 0.
    EXPECT_EQ(body, "status 404");
    std::wstring wide;
    // The wide form converts the URL and the body and returns the same status.
    EXPECT_EQ(HttpRequestW(plat::Utf8ToWide(service.HttpBase() + "/files/status?code=503"), wide, HTTP_MODE_GET, 10), 503);
    EXPECT_EQ(wide, L"status 503");
    // Nothing listens on a stopped service's port.
    std::string base = service.HttpBase();
    service.Stop();
    // 0 here means no connection at all, which no HTTP status can be confused with.
    EXPECT_EQ(HttpRequest(base + "/Ping", body, HTTP_MODE_GET, 10), 0);
}

TEST_F(HttpTest, RedirectsFollowedButNeverFromHttpsToHttp) {
    const auto& certs = Certs();
    ASSERT_TRUE(StartHttps(certs.serverCert, certs.serverKey));
    std::string body;
    // to percent-encodes a whole URL so it survives as a single query value of /redirect.
    auto to = [](const std::string& url) { return plat::WideToUtf8(EncodeQueryValue(plat::Utf8ToWide(url))); };
    std::string toHttp = to(service.HttpBase() + "/files/status?code=200");
    EXPECT_EQ(HttpRequest(service.HttpBase() + "/redirect?to=" + toHttp, body, HTTP_MODE_GET, 10), 200);
    EXPECT_EQ(body, "status 200");
    // A redirect from HTTPS down to HTTP is refused, giving 0 instead of being followed.
    EXPECT_EQ(HttpRequest(service.HttpsBase() + "/redirect?to=" + toHttp, body, HTTP_MODE_GET, 10), 0);
    std::string toHttps = to(service.HttpsBase() + "/files/status?code=200");
    EXPECT_EQ(HttpRequest(service.HttpsBase() + "/redirect?to=" + toHttps, body, HTTP_MODE_GET, 10), 200);
    // Other schemes are never followed.
    EXPECT_EQ(HttpRequest(service.HttpBase() + "/redirect?to=" + to("file:///etc/passwd"), body, HTTP_MODE_GET, 10), 0);
    EXPECT_EQ(body.find("root:"), std::string::npos);
}

TEST_F(HttpTest, SilentServerEndsByTheLowSpeedTimeOut) {
    ASSERT_TRUE(service.Start({"--behaviour", "silent"}));
    std::string body;
    auto start = std::chrono::steady_clock::now();
    // With a timeout argument of 0, the low-speed window is what ends this request to a service
    // that never answers.
    EXPECT_EQ(HttpRequest(service.HttpBase() + "/Ping", body, HTTP_MODE_GET, 0), 0);
    EXPECT_EQ(HttpDownload(temp.File("d"), nullptr, false, HTTP_MODE_GET, service.HttpBase() + "/files/blob?size=9"), 0);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60);  // two low-speed windows of 2 s, never the server's two minutes
}

TEST_F(HttpTest, ADeadlineBoundsEveryTransferOfItsThread) {
    ASSERT_TRUE(service.Start({"--behaviour", "silent"}));
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"30");  // as shipped
    std::string body;
    using Clock = std::chrono::steady_clock;
    {
        // The per-attempt cap ends a silent attempt before the low-speed limit.
        const TransferDeadline bound(Clock::now() + std::chrono::seconds(60), 1500);
        auto start = Clock::now();
        // With HttpLowSpeedTime at 30 s, ending within 10 s shows that the bound's 1500 ms
        // per-attempt cap stopped the attempt.
        EXPECT_EQ(HttpRequest(service.HttpBase() + "/Ping", body, HTTP_MODE_GET, 0), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    {
        // The time left ends it too; once it is up, nothing is sent at all.
        const TransferDeadline bound(Clock::now() + std::chrono::milliseconds(1500), 0);
        auto start = Clock::now();
        EXPECT_EQ(HttpRequest(service.HttpBase() + "/Ping", body, HTTP_MODE_GET, 0), 0);
        // The first request used up the 1500 ms, so the download sends nothing and creates no
        // file.
        EXPECT_EQ(HttpDownload(temp.File("d"), nullptr, false, HTTP_MODE_GET, service.HttpBase() + "/files/blob"), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(std::filesystem::exists(temp.File("d")));
        // An inner bound cannot lengthen the outer one.
        const TransferDeadline longer(Clock::now() + std::chrono::seconds(60), 0);
        // Current() gives the bound in force on this thread; with the 60 s inner bound alive, it
        // still reports the outer deadline or an earlier one.
        EXPECT_LE(TransferDeadline::Current().deadline, start + std::chrono::milliseconds(1500));
    }
    // Once both bounds leave scope the thread has no deadline, reported as the clock's maximum
    // time point.
    EXPECT_EQ(TransferDeadline::Current().deadline, Clock::time_point::max());
}

TEST_F(HttpTest, DownloadFreshAndResumed) {
    ASSERT_TRUE(service.Start({}));
    const std::string url = service.HttpBase() + "/files/blob?size=5000";
    const std::string file = temp.File("blob");

    // Resume with a missing file starts from the beginning.
    EXPECT_EQ(HttpDownload(file, nullptr, true, HTTP_MODE_GET, url), 200);
    EXPECT_EQ(ReadAll(file), Content(5000));

    // Resume from byte 1000 asks for the rest and appends it.
    WriteAll(file, Content(1000));
    // 206 is the partial-content status: the service sent bytes 1000 onward, and they were
    // appended to the first 1000.
    EXPECT_EQ(HttpDownload(file, nullptr, true, HTTP_MODE_GET, url), 206);
    EXPECT_EQ(ReadAll(file), Content(5000));

    // Resume with an empty file truncates and starts over; without resume
    // the file is replaced.
    WriteAll(file, "");
    EXPECT_EQ(HttpDownload(file, nullptr, true, HTTP_MODE_GET, url), 200);
    EXPECT_EQ(ReadAll(file), Content(5000));
    WriteAll(file, std::string(9000, 'z'));
    // The 9000-byte file is longer than the download, so matching Content(5000) shows the file was
    // truncated and not just overwritten from its start.
    EXPECT_EQ(HttpDownloadW(plat::Utf8ToWide(file), nullptr, false, HTTP_MODE_GET, plat::Utf8ToWide(url)), 200);
    EXPECT_EQ(ReadAll(file), Content(5000));

    // A file that cannot be opened: no transfer, and why.
    int error = 0;
    // The optional error argument receives the errno from opening the target file.
    EXPECT_EQ(HttpDownload(temp.File("no/such/dir"), nullptr, false, HTTP_MODE_GET, url, &error), 0);
    EXPECT_EQ(error, ENOENT);
    // A file that cannot take the bytes, as on a full disk: no download,
    // whether the write fails during the transfer or only when the last
    // buffered bytes go out at its end.
    for (const char* size : {"100", "200000"}) {
        SCOPED_TRACE(size);
        // Reset each round so a value left from the earlier size cannot make the check pass.
        error = 0;
        EXPECT_EQ(HttpDownload("/dev/full", nullptr, false, HTTP_MODE_GET,
                               service.HttpBase() + "/files/blob?size=" + size, &error),
                  0);
        EXPECT_EQ(error, ENOSPC);
    }
    EXPECT_EQ(HttpDownload(file, nullptr, false, HTTP_MODE_GET, url, &error), 200);
    // A successful download writes 0 into error, clearing the earlier ENOSPC.
    EXPECT_EQ(error, 0);
}

// A server that ignores ranges: one connection, answered with the whole
// body and 200 whatever was asked.
class WholeFileServer {
public:
    // Binds to port 0 on loopback so the system picks a free port, which getsockname reads back.
    // If any step fails, port_ stays 0 and no thread starts, which the test checks through Port().
    explicit WholeFileServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            pollfd p{fd_, POLLIN, 0};
            // Waits at most 20 s for the single connection, so a client that never connects cannot
            // hang the join in the destructor.
            if (::poll(&p, 1, 20000) <= 0) return;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // Reads until the end of the headers; 10 s of silence or a closed connection ends the
            // read with whatever arrived.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 10000) <= 0) break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Only records whether the client asked to resume at byte 1000; the reply ignores it
            // and always sends 200 with the full body.
            sawRange_ = request.find("Range: bytes=1000-") != std::string::npos;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                "\r\nConnection: close\r\n\r\n" + body_;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        });
    }
    // Joins before closing fd_, because the thread polls and accepts on it.
    ~WholeFileServer() {
        Join();
        ::close(fd_);
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return port_; }
    // Read only after Join, since the server thread writes sawRange_.
    bool SawRange() const { return sawRange_; }

private:
    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    bool sawRange_ = false;
    std::thread thread_;
};

TEST_F(HttpTest, ResumeNeverAppendsAWholeFileAgain) {
    const std::string file = temp.File("blob");
    WriteAll(file, Content(1000));
    WholeFileServer server(Content(5000));
    ASSERT_GT(server.Port(), 0);
    int status =
        HttpDownload(file, nullptr, true, HTTP_MODE_GET, "http://127.0.0.1:" + std::to_string(server.Port()) + "/f");
    server.Join();
    EXPECT_TRUE(server.SawRange());
    std::string content = ReadAll(file);
    // Either refused as a failed resume (file as it was) or replaced whole;
    // never the whole file appended to its first part.
    if (status == 0) {
        // Refused resume: the first 1000 bytes must be left exactly as they were.
        EXPECT_EQ(content, Content(1000));
    } else {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(content, Content(5000));
    }
}

// Keeps the latest callback values. abortAfter below 0 means never abort; otherwise the callback
// asks to stop once more than that many bytes have arrived.
struct ProgressLog {
    int calls = 0;
    double lastTotal = 0, lastNow = 0;
    double abortAfter = -1;
};

// Progress callback in the shape DownloadProgress holds, with context first; the last two
// arguments are ignored here. A non-zero return asks the download to stop.
int OnProgress(void* context, double total, double now, double, double) {
    auto* log = static_cast<ProgressLog*>(context);
    ++log->calls;
    log->lastTotal = total;
    log->lastNow = now;
    return log->abortAfter >= 0 && now > log->abortAfter ? 1 : 0;
}

TEST_F(HttpTest, DownloadProgressAndAbort) {
    ASSERT_TRUE(service.Start({}));
    const std::string url = service.HttpBase() + "/files/blob?size=3000000";
    ProgressLog log;
    DownloadProgress progress{&OnProgress, &log};
    EXPECT_EQ(HttpDownload(temp.File("big"), &progress, false, HTTP_MODE_GET, url), 200);
    EXPECT_GT(log.calls, 0);
    // The last callback reports all 3000000 bytes, both as received and as the total.
    EXPECT_EQ(log.lastNow, 3000000.0);
    EXPECT_EQ(log.lastTotal, 3000000.0);

    ProgressLog aborting;
    // 0 aborts at the first callback that reports any bytes received.
    aborting.abortAfter = 0;
    DownloadProgress stop{&OnProgress, &aborting};
    // An aborted download returns 0 and leaves a file shorter than the full body.
    EXPECT_EQ(HttpDownload(temp.File("big2"), &stop, false, HTTP_MODE_GET, url), 0);
    EXPECT_LT(ReadAll(temp.File("big2")).size(), 3000000u);
}

TEST_F(HttpTest, MultipartUpload) {
    const auto& certs = Certs();
    ASSERT_TRUE(StartHttps(certs.serverCert, certs.serverKey));
    // The content ends in non-ASCII bytes, so the recorded body shows whether the bytes arrived
    // unchanged.
    WriteAll(temp.File("icon.png"), "PNG-ish bytes \xE4\xB8\xAD");
    std::string body = "stale";
    std::string url = service.HttpsBase() + "/Win/1.0/UploadIcon?domain=Pelmora&platform=1&version=2.100000"
                                            "&language=en&appid=0123&rand=1";
    EXPECT_EQ(HttpUpload(temp.File("icon.png"), body, 10, url), 200);
    EXPECT_FALSE(body.empty());
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("UploadIcon", request));
    EXPECT_EQ(request.GetAttribute(L"method"), L"POST");
    EXPECT_EQ(ParamOf(request, L"appid"), "0123");  // the query stays in the URL
    // The file goes out as a part named file, carrying only its base name.
    EXPECT_EQ(ParamOf(request, L"part"), "file");
    EXPECT_EQ(ParamOf(request, L"filename"), "icon.png");
    EXPECT_EQ(plat::WideToUtf8(request.GetAttribute(L"body")), "PNG-ish bytes \xE4\xB8\xAD");

    std::wstring wide;
    // A file that does not exist makes the upload return 0.
    EXPECT_EQ(HttpUploadW(plat::Utf8ToWide(temp.File("missing.png")), wide, 10, plat::Utf8ToWide(url)), 0);
    ::chmod(temp.File("icon.png").c_str(), 0);
    if (::access(temp.File("icon.png").c_str(), R_OK) != 0) {  // root reads anything
        EXPECT_EQ(HttpUpload(temp.File("icon.png"), body, 10, url), 0);
    }
}

}  // namespace
