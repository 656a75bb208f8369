// tun2socks: carries every TCP connection and DNS query that reaches the
// client's TUN device through the SOCKS5 proxy named in its configuration.
//   tun2socks --config=<file>
// The device is the client's own (made and routed by its privileged helper);
// this program needs no privileges beyond using it. The lines it prints are
// what the client follows to show the connection's progress.
#include "Config.h"
#include "Tunnel.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const kDeviceName = "pelmora0";

// The kernel starts passing packets to an attached device a moment after
// the attach, once it has marked the link running; until then they are
// dropped.
void WaitUntilLinkRuns(const std::string& device) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    for (int i = 0; i < 300; ++i) {
        ifreq request{};
        std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_RUNNING)) break;
        ::usleep(10000);
    }
    ::close(fd);
}

int Fail(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pid_t client = ::getppid();
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--config=", 0) == 0) path = arg.substr(9);
        else return Fail("[app] unknown argument " + arg);
    }
    if (path.empty()) return Fail("[app] usage: tun2socks --config=<file>");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("[app] cannot read config file " + path);
    std::ostringstream text;
    text << in.rdbuf();

    t2s::Config config;
    std::string error;
    bool proxyError = false;
    if (!t2s::ParseConfig(text.str(), config, error, proxyError))
        return Fail(proxyError ? "[proxies] Get default proxy failed: " + error : "[app] config: " + error);
    std::printf("[proxies] default proxy: %s\n", config.proxyUrl.c_str());
    std::printf("[app] config file path is %s\n", path.c_str());

    // Only the waiting thread below takes the ending signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int fd = t2s::OpenTunDevice(kDeviceName, error);
    if (fd < 0) return Fail("[tun] Create tun interface failed: " + error);
    if (!t2s::StartTunnel(config, fd, error)) return Fail("[tun] " + error);
    WaitUntilLinkRuns(kDeviceName);
    std::printf("[dns] listen on %s:53 success\n", t2s::FormatIpv4(t2s::TunnelDnsAddress(config)).c_str());
    std::fflush(stdout);

    // Ends with the client too: one that was killed would otherwise leave
    // the device held, and the next connection could not attach to it.
    while (true) {
        timespec second{1, 0};
        if (sigtimedwait(&signals, nullptr, &second) > 0) break;
        if (client != 1 && ::getppid() != client) break;
    }
    // Every thread of the tunnel ends before main does.
    t2s::StopTunnel();
    ::close(fd);
    std::fflush(stdout);
    return 0;
}
