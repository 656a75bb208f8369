// Stand-in for a chain program: listens on the local port that its arguments
// name, the way the real program reads it, and accepts until it is ended.
// Compiled, so that it is up within milliseconds even on a loaded machine
// (the engine gives each program a few seconds to listen).
//
//   -l N       the obfuscation client's local port
//   -c FILE    JSON "local_port" (the SOCKS client and the tunnel)
//   otherwise  the last argument is a privoxy configuration: "listen-address"
//
// STANDIN_ANSWER_ONCE: ends (status 0, silent) once it has taken its first
// connection, as a program that dies just after it listens.
// STANDIN_END_AFTER_MS: ends that long after its start, saying so on its
// output, with the status STANDIN_END_STATUS (default 1).
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_endStatus = 1;

int PortAfter(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    at += key.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return std::atoi(text.c_str() + at);
}

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int LocalPort(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-l") == 0) return std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-c") == 0) return PortAfter(ReadFile(argv[i + 1]), "\"local_port\":");
    }
    if (argc < 2) return -1;
    std::istringstream lines(ReadFile(argv[argc - 1]));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("listen-address", 0) != 0) continue;
        size_t colon = line.rfind(':');
        if (colon != std::string::npos) return std::atoi(line.c_str() + colon + 1);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = LocalPort(argc, argv);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "no local port in the arguments\n");
        return 2;
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // STANDIN_BIND_ONLY: holds the port without serving it, as a program
    // that took it for something else.
    const bool bindOnly = std::getenv("STANDIN_BIND_ONLY") != nullptr;
    int one = 1;
    if (!bindOnly) ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (!bindOnly && ::listen(server, 64) != 0)) {
        std::perror("listen");
        return 1;
    }
    // Tests that must know when the port is served name a file to make then.
    if (const char* ready = std::getenv("STANDIN_READY_FILE")) std::fclose(std::fopen(ready, "w"));
    if (bindOnly)
        for (;;) ::pause();
    const bool once = std::getenv("STANDIN_ANSWER_ONCE") != nullptr;
    if (const char* after = std::getenv("STANDIN_END_AFTER_MS")) {
        const char* status = std::getenv("STANDIN_END_STATUS");
        g_endStatus = status ? std::atoi(status) : 1;
        struct sigaction end {};
        end.sa_handler = [](int) {
            static const char line[] = "standin: ending on purpose\n";
            if (::write(1, line, sizeof line - 1) < 0) {}
            ::_exit(g_endStatus);
        };
        ::sigaction(SIGALRM, &end, nullptr);
        const long ms = std::max(1L, std::atol(after));
        itimerval timer{};
        timer.it_value.tv_sec = ms / 1000;
        timer.it_value.tv_usec = (ms % 1000) * 1000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    for (;;) {
        int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) ::close(connection);
        if (connection >= 0 && once) return 0;
    }
}
