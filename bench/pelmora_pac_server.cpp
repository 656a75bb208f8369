// The auto-config server against nginx (Debian's nginx-light) serving the
// same 30 KB file on loopback: requests per second with 1, 16 and 256
// connections at a time, each request on a connection of its own (the
// server closes after every reply). nginx runs one worker process, as the
// server runs one loop thread (NGINX_WORKERS=auto or a number changes that);
// the load comes from the same client threads.
//
//   build/bench/bin/bench_pelmora_pac_server [--benchmark_filter=...]
//
// Prints, per connection count, server / nginx (goal: at least 0.5).
#include "services/engine/PacServer.h"

#include "ratio_reporter.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRequestsPerIteration = 3000;
const int kConnectionCounts[] = {1, 16, 256};

std::string g_folder;  // the file and nginx's prefix
uint16_t g_pacPort = 0;
uint16_t g_nginxPort = 0;
pid_t g_nginx = -1;
std::atomic<long> g_failures{0};

// A PAC file of about 30 KB: many host rules, as a real one would have.
std::string PacFile() {
    std::string text = "function FindProxyForURL(url, host) {\n";
    for (int i = 0; text.size() < 30 * 1024 - 64; ++i)
        text += "    if (dnsDomainIs(host, \".site" + std::to_string(i) + ".example\")) return \"PROXY 127.0.0.1:8118;DIRECT;\";\n";
    text += "    return \"DIRECT\";\n}\n";
    return text;
}

bool Accepts(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

uint16_t FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

bool StartNginx() {
    g_nginxPort = FreePort();
    std::string conf = g_folder + "/nginx.conf";
    std::ofstream out(conf);
    // As root the workers would run as nobody, who cannot read the private folder.
    if (::geteuid() == 0) out << "user root;\n";
    const char* workers = std::getenv("NGINX_WORKERS");
    out << "worker_processes " << (workers && *workers ? workers : "1") << ";\ndaemon off;\nmaster_process on;\npid " << g_folder << "/nginx.pid;\n"
        << "error_log stderr error;\nevents { worker_connections 4096; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n"
        << "  client_body_temp_path " << g_folder << "/tmp;\n  proxy_temp_path " << g_folder << "/tmp;\n"
        << "  fastcgi_temp_path " << g_folder << "/tmp;\n  uwsgi_temp_path " << g_folder << "/tmp;\n"
        << "  scgi_temp_path " << g_folder << "/tmp;\n"
        << "  server {\n    listen 127.0.0.1:" << g_nginxPort << ";\n"
        << "    location = /proxy.pac { root " << g_folder << "; default_type application/x-ns-proxy-autoconfig; }\n"
        << "  }\n}\n";
    out.close();
    ::mkdir((g_folder + "/tmp").c_str(), 0700);
    std::vector<std::string> args = {"/usr/sbin/nginx", "-e", "stderr", "-p", g_folder, "-c", conf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&g_nginx, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        g_nginx = -1;
        return false;
    }
    for (int i = 0; i < 500 && !Accepts(g_nginxPort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Accepts(g_nginxPort);
}

void StopNginx() {
    if (g_nginx <= 0) return;
    ::kill(g_nginx, SIGQUIT);  // the master ends its worker and itself
    ::waitpid(g_nginx, nullptr, 0);
    g_nginx = -1;
}

// One client thread: keeps `connections` requests under way, each on a new
// connection, until the shared count of started requests reaches `total`.
void ClientThread(uint16_t port, int connections, std::atomic<int>& started, int total) {
    static const char kRequest[] = "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    struct Conn {
        int fd = -1;
        bool sent = false;
        size_t received = 0;
        char head[12];
    };
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Conn> conns(static_cast<size_t>(connections));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int open = 0;
    auto begin = [&](Conn& c) {
        if (started.fetch_add(1) >= total) return;
        c = Conn{};
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno != EINPROGRESS) {
            ++g_failures;
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        epoll_event e{};
        e.events = EPOLLOUT;
        e.data.ptr = &c;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
        ++open;
    };
    auto end = [&](Conn& c, bool ok) {
        if (!ok) ++g_failures;
        ::close(c.fd);
        c.fd = -1;
        --open;
        begin(c);
    };
    for (Conn& c : conns) begin(c);
    epoll_event events[512];
    char buffer[65536];
    while (open > 0) {
        int n = ::epoll_wait(ep, events, 512, 10000);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            Conn& c = *static_cast<Conn*>(events[i].data.ptr);
            if (!c.sent) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0 || ::send(c.fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) != sizeof(kRequest) - 1) {
                    end(c, false);
                    continue;
                }
                c.sent = true;
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.ptr = &c;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
                continue;
            }
            for (;;) {
                ssize_t got = ::recv(c.fd, buffer, sizeof(buffer), 0);
                if (got > 0) {
                    for (ssize_t k = 0; k < got && c.received + static_cast<size_t>(k) < sizeof(c.head); ++k)
                        c.head[c.received + static_cast<size_t>(k)] = buffer[k];
                    c.received += static_cast<size_t>(got);
                    continue;
                }
                if (got < 0 && errno == EAGAIN) break;
                bool ok = got == 0 && c.received > 30 * 1024 && std::string(c.head, 12) == "HTTP/1.1 200";
                end(c, ok);
                break;
            }
        }
    }
    for (Conn& c : conns)
        if (c.fd >= 0) {
            ++g_failures;
            ::close(c.fd);
        }
    ::close(ep);
}

void Load(benchmark::State& state, const uint16_t* port) {
    const int connections = static_cast<int>(state.range(0));
    const int threads = connections < 3 ? connections : 3;
    g_failures = 0;
    for (auto _ : state) {
        std::atomic<int> started{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t) {
            int share = connections / threads + (t < connections % threads ? 1 : 0);
            clients.emplace_back(ClientThread, *port, share, std::ref(started), kRequestsPerIteration);
        }
        for (std::thread& t : clients) t.join();
    }
    if (long failed = g_failures.load(); failed != 0) {
        std::fprintf(stderr, "%ld of %lld requests failed\n", failed,
                     static_cast<long long>(state.iterations()) * kRequestsPerIteration);
        state.SkipWithError("requests failed");
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerIteration);
}

void Measure(benchmark::internal::Benchmark* b) {
    for (int c : kConnectionCounts) b->Arg(c);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ComputeStatistics(
        "min", velour_bench::Fastest);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/pelmora-pac-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    g_folder = pattern;
    std::ofstream(g_folder + "/proxy.pac") << PacFile();

    CPacServer server(g_folder);
    if (!server.StartOnPort(0)) {
        std::fprintf(stderr, "the auto-config server did not start\n");
        return 1;
    }
    g_pacPort = server.GetPort();
    if (::access("/usr/sbin/nginx", X_OK) != 0 || !StartNginx()) {
        std::fprintf(stderr, "nginx did not start (install nginx-light with scripts/setup.sh)\n");
        server.Stop();
        return 1;
    }
    Measure(benchmark::RegisterBenchmark("PacServer", Load, &g_pacPort));
    Measure(benchmark::RegisterBenchmark("Nginx", Load, &g_nginxPort));

    // Keyed by name and connection count; the fastest repetition counts.
    class Reporter : public benchmark::ConsoleReporter {
    public:
        std::map<std::string, double> fastest;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs)
                if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                    fastest[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    StopNginx();
    server.Stop();
    std::string rm = g_folder;
    for (const char* f : {"/proxy.pac", "/nginx.conf", "/nginx.pid"}) ::unlink((rm + f).c_str());
    ::rmdir((rm + "/tmp").c_str());
    ::rmdir(rm.c_str());

    for (int c : kConnectionCounts) {
        auto pac = reporter.fastest.find("PacServer/" + std::to_string(c));
        auto nginx = reporter.fastest.find("Nginx/" + std::to_string(c));
        if (pac == reporter.fastest.end() || nginx == reporter.fastest.end() || pac->second <= 0) continue;
        double pacRate = kRequestsPerIteration / (pac->second / 1000.0);
        double nginxRate = kRequestsPerIteration / (nginx->second / 1000.0);
        std::printf("%3d connections: server %.0f req/s, nginx %.0f req/s, server / nginx = %.2f\n", c, pacRate,
                    nginxRate, pacRate / nginxRate);
    }
    benchmark::Shutdown();
    return 0;
}
