// The auto-config server against nginx (Debian's nginx-light) serving the
// same 30 KB file on loopback: requests per second with 1, 16, 256 and 1,024
// connections at a time, each request on a connection of its own (both
// close after every reply). nginx runs as many worker processes as the
// server runs loops; the load comes from the same client threads. Every
// request that fails (refused, cut off, not a whole 200 reply) is counted
// over all repetitions and reported; a goal with failures is not met.
// nginx ends with this program however it ends (it is also told to end
// when its parent dies).
//
//   build/bench/bin/bench_pelmora_pac_server [--benchmark_filter=...]
//
// Prints, per connection count, server / nginx (goal: at least 0.8, no
// request lost).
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
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRequestsPerIteration = 3000;
const int kConnectionCounts[] = {1, 16, 256, 1024};

std::string g_folder;  // the file and nginx's prefix
uint16_t g_pacPort = 0;
uint16_t g_nginxPort = 0;
volatile pid_t g_nginx = -1;
std::atomic<long> g_failures{0};
// Failed and made requests per benchmark and connection count, over all repetitions.
std::map<std::string, std::pair<long, long>> g_tally;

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
    out << "worker_processes " << CPacServer::LoopCount() << ";\ndaemon off;\nmaster_process on;\npid " << g_folder
        << "/nginx.pid;\nworker_rlimit_nofile 8192;\n"
        << "error_log stderr error;\nevents { worker_connections 4096; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n"
        << "  client_body_temp_path " << g_folder << "/tmp;\n  proxy_temp_path " << g_folder << "/tmp;\n"
        << "  fastcgi_temp_path " << g_folder << "/tmp;\n  uwsgi_temp_path " << g_folder << "/tmp;\n"
        << "  scgi_temp_path " << g_folder << "/tmp;\n"
        << "  server {\n    listen 127.0.0.1:" << g_nginxPort << " backlog=" << SOMAXCONN << ";\n"
        << "    location = /proxy.pac { root " << g_folder << "; default_type application/x-ns-proxy-autoconfig; }\n"
        << "  }\n}\n";
    out.close();
    ::mkdir((g_folder + "/tmp").c_str(), 0700);
    std::vector<std::string> args = {"/usr/sbin/nginx", "-e", "stderr", "-p", g_folder, "-c", conf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The master ends its workers when it is told to end; it is told
        // when this program dies, crashed or killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (pid < 0) return false;
    g_nginx = pid;
    for (int i = 0; i < 500 && !Accepts(g_nginxPort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Accepts(g_nginxPort);
}

void StopNginx() {
    const pid_t pid = g_nginx;
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);  // the master ends its workers and itself
    ::waitpid(pid, nullptr, 0);
    g_nginx = -1;
}

// A crash or an interrupt still ends nginx; then the signal does what it would have.
void OnFatalSignal(int sig) {
    const pid_t pid = g_nginx;
    if (pid > 0) ::kill(pid, SIGTERM);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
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
    long made = 0;
    for (auto _ : state) {
        std::atomic<int> started{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t) {
            int share = connections / threads + (t < connections % threads ? 1 : 0);
            clients.emplace_back(ClientThread, *port, share, std::ref(started), kRequestsPerIteration);
        }
        for (std::thread& t : clients) t.join();
        made += kRequestsPerIteration;
    }
    // Counted, not skipped: a repetition with failures still reports its
    // time, and the failures decide the goal.
    const long failed = g_failures.load();
    auto& tally = g_tally[(port == &g_pacPort ? "PacServer/" : "Nginx/") + std::to_string(connections)];
    tally.first += failed;
    tally.second += made;
    state.counters["failed"] = static_cast<double>(failed);
    if (failed != 0) std::fprintf(stderr, "%ld of %ld requests failed\n", failed, made);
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, OnFatalSignal);
    // Both ends of 1,024 connections live in this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 8192) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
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

    std::printf("server loops and nginx workers: %zu\n", CPacServer::LoopCount());
    for (int c : kConnectionCounts) {
        const std::string key = std::to_string(c);
        const double pac = reporter.fastest["PacServer/" + key], nginx = reporter.fastest["Nginx/" + key];
        const auto pacTally = g_tally["PacServer/" + key], nginxTally = g_tally["Nginx/" + key];
        const double pacRate = pac > 0 ? kRequestsPerIteration / (pac / 1000.0) : 0;
        const double nginxRate = nginx > 0 ? kRequestsPerIteration / (nginx / 1000.0) : 0;
        std::printf("%4d connections: server %.0f req/s (%ld of %ld failed), nginx %.0f req/s (%ld of %ld failed)\n", c,
                    pacRate, pacTally.first, pacTally.second, nginxRate, nginxTally.first, nginxTally.second);
    }
    for (int c : kConnectionCounts) {
        const std::string key = std::to_string(c);
        const double pac = reporter.fastest["PacServer/" + key], nginx = reporter.fastest["Nginx/" + key];
        const auto pacTally = g_tally["PacServer/" + key], nginxTally = g_tally["Nginx/" + key];
        std::string failure;
        if (pacTally.first) failure = std::to_string(pacTally.first) + " requests to the server failed";
        if (nginxTally.first)
            failure += (failure.empty() ? "" : ", ") + std::to_string(nginxTally.first) + " requests to nginx failed";
        velour_bench::PrintGoal("pelmora_pac_server " + key + " connections, server / nginx", pac > 0 ? nginx / pac : 0,
                                "x", false, 0.8, failure);
    }
    benchmark::Shutdown();
    return 0;
}
