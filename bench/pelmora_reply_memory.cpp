// Memory of one large API reply: a node list of several megabytes, served
// over loopback, received, deciphered and parsed, every value read as the
// client keeps it: the server-list thread's whole path, up to its node
// records (wide text, kept for the session), the ping targets it makes of
// them and their hand-over to the pinger's queue, whose workers (started
// before, as in the client) ping them all, as the thread does. Each measurement runs in a child
// process of its own whose peak resident size is reset before it starts; the
// figure is the growth of that peak per byte of reply. Measured the same way
// for information: the earlier path (wide body, wide element tree), the reply
// handling alone (every value read as the parsers read it, no records kept)
// and the records without the targets. Prints the ratio of the whole path
// last; the goal is at most 4.
#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "services/api/NodePing.h"
#include "services/api/NodeRequests.h"
#include "services/api/ReplyDocument.h"
#include "velourui/XMLNode.h"

#include "ratio_reporter.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <curl/curl.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kKey = "0123456789abcdefghijklmn";

// A node list of about the given plain size: groups of 50 nodes.
std::string NodeList(size_t plainBytes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root isocode=\"US\" route=\"1\"><list>";
    char line[512];
    for (int n = 0; xml.size() < plainBytes; ++n) {
        if (n % 50 == 0) {
            if (n) xml += "</server>";
            std::snprintf(line, sizeof line, "<server type=\"foreign\" name=\"Region %d\" code=\"C%d\">", n / 50,
                          n / 50);
            xml += line;
        }
        std::snprintf(line, sizeof line,
                      "<node ip=\"10.%d.%d.%d\" name=\"Node %d\" comment=\"Line %d\" code=\"JP\" load=\"%d\" "
                      "bridgeable=\"1\" pingPort=\"443\" pingHost=\"n%d.example.net\"/>",
                      (n >> 16) & 255, (n >> 8) & 255, n & 255, n, n % 7, n % 100, n);
        xml += line;
    }
    xml += "</server></list></root>";
    return xml;
}

std::string Encipher(const std::string& plain) {
    CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Encryption e(reinterpret_cast<const CryptoPP::byte*>(kKey.data()),
                                                        kKey.size());
    std::string out;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(
                               e, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true, 76),
                               CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    return out;
}

// Answers every connection with the reply.
class Server {
public:
    explicit Server(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~Server() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }

private:
    void Loop() {
        while (!stop_) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            size_t end = std::string::npos;
            while (end == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
                end = request.find("\r\n\r\n");
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(reply_.size()) + "\r\n\r\n";
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            for (size_t at = 0; at < reply_.size();) {
                ssize_t n = send(c, reply_.data() + at, reply_.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(c);
        }
    }
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

enum class Path { Earlier, Reply, Records, Thread };

// In a child process: the peak growth in bytes while the path runs, or -1
// when the reply did not come through whole.
long long Measure(Path path, const std::string& url, size_t expectNodes) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // The client's pinger stands before any list comes.
        std::unique_ptr<NodePinger> pinger;
        if (path == Path::Thread) pinger = std::make_unique<NodePinger>();
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts from here
        const long before = StatusKb("VmRSS:");
        size_t nodes = 0;
        if (path == Path::Earlier) {
            std::wstring body;
            int status = HttpRequestW(std::wstring(url.begin(), url.end()), body, HTTP_MODE_POST_QUERY, 0);
            std::string text;
            UI::CXMLNode root;
            if (status == 200 && DecipherReply(body, text, kKey) && ParseReplyRoot(text, root)) {
                for (const auto& list : root.GetChildren())
                    for (const auto& server : list.GetChildren()) nodes += server.GetChildren().size();
            }
        } else {
            ApiResponse response;
            response.status = HttpRequest(url, response.body, HTTP_MODE_POST_QUERY, 0);
            std::string text;
            if (response.status == 200 && DecipherReply(std::move(response.body), text, kKey)) {
                if (path == Path::Records || path == Path::Thread) {
                    ServerListInfo info;
                    if (ParseServerListReply(info, std::move(text))) nodes = info.nodesByIp.size();
                    if (path == Path::Thread) {
                        // The server-list thread's copies for the pinger,
                        // handed over while the records stand, and pinged
                        // to the last (these hosts fail at once).
                        std::vector<PingTarget> targets = PingTargetsOf(info.nodesByIp);
                        if (targets.size() != nodes) nodes = 0;
                        std::atomic<size_t> results{0};
                        auto batch = pinger->PingTargets(
                            std::move(targets), [&](const std::wstring&, const std::wstring&, int32_t) { ++results; },
                            1000);
                        batch->Wait(-1);
                        if (results.load() != nodes) nodes = 0;
                    }
                } else {
                    // What every parser does with the reply: each value read
                    // as wide text, the records left aside.
                    ReplyDocument document;
                    if (document.Parse(text)) {
                        std::wstring value;
                        for (const ReplyNode& list : document.Root().GetChildren())
                            for (const ReplyNode& server : list.GetChildren())
                                for (const ReplyNode& node : server.GetChildren()) {
                                    for (const wchar_t* name : {L"ip", L"name", L"comment", L"code", L"load",
                                                                L"bridgeable", L"pingPort", L"pingHost"})
                                        node.GetAttribute(name, value);
                                    ++nodes;
                                }
                    }
                }
            }
        }
        const long peak = StatusKb("VmHWM:");
        long long grown = nodes == expectNodes ? (peak - before) * 1024LL : -1;
        (void)!write(pipeFds[1], &grown, sizeof grown);
        _exit(0);
    }
    close(pipeFds[1]);
    long long grown = -1;
    if (read(pipeFds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return grown;
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_ALL);
    double worst = 0;
    double worstRecords = 0;
    double worstThread = 0;
    int failures = 0;
    for (size_t plainMiB : {8, 32}) {
        const std::string plain = NodeList(plainMiB << 20);
        size_t nodes = 0;
        for (size_t at = plain.find("<node "); at != std::string::npos; at = plain.find("<node ", at + 1)) ++nodes;
        const std::string reply = Encipher(plain);
        Server server(reply);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/Win/1.0/ServerList?a=1";
        const double replyMiB = static_cast<double>(reply.size()) / (1 << 20);
        static const char* const names[] = {"earlier reply path", "reply path", "reply path and node records",
                                            "server-list thread's path"};
        for (Path path : {Path::Earlier, Path::Reply, Path::Records, Path::Thread}) {
            long long most = 0;
            for (int run = 0; run < 3; ++run) {
                long long grown = Measure(path, url, nodes);
                if (grown < 0) ++failures;
                most = std::max(most, grown);
            }
            const double ratio = static_cast<double>(most) / static_cast<double>(reply.size());
            std::printf("%-30s reply %5.1f MiB (%zu nodes): peak growth %7.1f MiB, %5.2f x the reply\n",
                        names[static_cast<int>(path)], replyMiB, nodes, static_cast<double>(most) / (1 << 20),
                        ratio);
            if (path == Path::Reply) worst = std::max(worst, ratio);
            if (path == Path::Records) worstRecords = std::max(worstRecords, ratio);
            if (path == Path::Thread) worstThread = std::max(worstThread, ratio);
        }
    }
    if (failures) std::printf("failures: %d (a reply that did not come through whole)\n", failures);
    std::printf("the reply handling alone, without the node records: %.2f x the reply\n", worst);
    std::printf("with the node records, without the ping targets: %.2f x the reply\n", worstRecords);
    velour_bench::PrintGoal("pelmora_reply_memory server-list thread's path (records, ping targets and their pings), "
                            "peak growth / reply size",
                            worstThread, "x", true, 4,
                            failures ? std::to_string(failures) + " replies did not come through whole" : "");
    curl_global_cleanup();
    return failures ? 1 : 0;
}
