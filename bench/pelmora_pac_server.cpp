// The auto-config server against nginx (Debian's nginx-light) serving the
// same 30 KB file on loopback: requests per second with 1, 16, 256 and 1,024
// connections at a time, each request on a connection of its own (both
// close after every reply). nginx runs as many worker processes as the
// server runs loops. The load comes from a client in a process of its own,
// the same for both; the two sides take turns round by round (each going
// first every other round) and the median of the rounds' ratios counts.
// Every request that fails (refused, cut off, not a whole 200 reply) is
// counted over all rounds and reported; a goal with failures is not met.
// nginx ends with this program however it ends (it is also told to end
// when its parent dies).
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

constexpr int kRequestsPerRound = 6000;
constexpr int kRepetitions = 9;
const int kConnectionCounts[] = {1, 16, 256, 1024};

std::string g_folder;  // the file and nginx's prefix
uint16_t g_pacPort = 0;
uint16_t g_nginxPort = 0;
volatile pid_t g_nginx = -1;
std::atomic<long> g_failures{0};  // the load client's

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

// The load client's side, in a process of its own: `requests` requests with
// `connections` under way at a time. Prints the seconds they took and how
// many failed.
int LoadClient(uint16_t port, int connections, int requests) {
    // Each connection is a descriptor here.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 8192) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const int threads = connections < 3 ? connections : 3;
    std::atomic<int> started{0};
    std::vector<std::thread> clients;
    const auto begin = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        int share = connections / threads + (t < connections % threads ? 1 : 0);
        clients.emplace_back(ClientThread, port, share, std::ref(started), requests);
    }
    for (std::thread& t : clients) t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::printf("%.6f %ld\n", took.count(), g_failures.load());
    return 0;
}

struct Round {
    double seconds = 0;  // 0: the load client itself failed
    long failed = 0;
};

// Runs the load client in a child process against the port.
Round RunLoad(uint16_t port, int connections) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> args = {"/proc/self/exe", "--load", std::to_string(port), std::to_string(connections),
                                     std::to_string(kRequestsPerRound)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; pid > 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    Round round;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %ld", &round.seconds, &round.failed) != 2)
        return Round{0, kRequestsPerRound};
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--load")
        return LoadClient(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, OnFatalSignal);
    // The server ends of 1,024 connections live in this process.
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

    // Per connection count and side: each round's requests per second, and
    // the failed and made requests of all rounds. The sides take turns round
    // by round, each going first every other time.
    struct Side {
        std::vector<double> rates;
        long failed = 0;
        long made = 0;
    };
    std::map<int, Side> pac, nginx;
    std::map<int, std::vector<double>> ratios;  // server / nginx, round by round
    for (int repetition = 0; repetition < kRepetitions; ++repetition)
        for (int c : kConnectionCounts) {
            double rate[2] = {0, 0};
            for (int turn = 0; turn < 2; ++turn) {
                const bool isPac = (turn == 0) == (repetition % 2 == 0);
                const Round round = RunLoad(isPac ? g_pacPort : g_nginxPort, c);
                Side& side = isPac ? pac[c] : nginx[c];
                side.failed += round.failed;
                side.made += kRequestsPerRound;
                const double r = round.seconds > 0 ? kRequestsPerRound / round.seconds : 0;
                if (r > 0) side.rates.push_back(r);
                rate[isPac ? 0 : 1] = r;
            }
            std::printf("round %d, %4d connections: server %.0f req/s, nginx %.0f req/s\n", repetition + 1, c,
                        rate[0], rate[1]);
            std::fflush(stdout);
            if (rate[0] > 0 && rate[1] > 0) ratios[c].push_back(rate[0] / rate[1]);
        }
    StopNginx();
    server.Stop();
    std::string rm = g_folder;
    for (const char* f : {"/proxy.pac", "/nginx.conf", "/nginx.pid"}) ::unlink((rm + f).c_str());
    ::rmdir((rm + "/tmp").c_str());
    ::rmdir(rm.c_str());

    std::printf("server loops and nginx workers: %zu; %d rounds of %d requests each side, load client in a process "
                "of its own\n",
                CPacServer::LoopCount(), kRepetitions, kRequestsPerRound);
    for (int c : kConnectionCounts)
        std::printf("%4d connections: server %.0f req/s (%ld of %ld failed), nginx %.0f req/s (%ld of %ld failed), "
                    "medians\n",
                    c, velour_bench::Median(pac[c].rates), pac[c].failed, pac[c].made,
                    velour_bench::Median(nginx[c].rates), nginx[c].failed, nginx[c].made);
    for (int c : kConnectionCounts) {
        std::string failure;
        if (pac[c].failed) failure = std::to_string(pac[c].failed) + " requests to the server failed";
        if (nginx[c].failed)
            failure += (failure.empty() ? "" : ", ") + std::to_string(nginx[c].failed) + " requests to nginx failed";
        velour_bench::PrintGoal("pelmora_pac_server " + std::to_string(c) +
                                    " connections, server / nginx (median of rounds)",
                                velour_bench::Median(ratios[c]), "x", false, 0.8, failure);
    }
    return 0;
}
