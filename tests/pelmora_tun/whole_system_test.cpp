// Whole-system mode end to end, as root, in a network namespace of the test
// process: the engine has the real privileged helper (the test plays
// pkexec's part) make the TUN device, route through it and point DNS at it,
// starts the real chain (ss-local -> ss-server) and tun2socks, and this
// program fetches a page by name through the tunnel from an HTTP server the
// test made. Stop, and a client that was killed, put routes and DNS back.
// systemd-resolved does not run here: a stand-in for resolvectl, laid over
// /usr/bin in the test's own mount namespace, points /etc/resolv.conf (a
// private copy) at the link's server and back, as resolved would.
#include "services/engine/PacServer.h"
#include "services/engine/Tun2Socks.h"

#include "../pelmora_engine/engine_events.h"
#include "plat/process.h"
#include "plat/text.h"
#include "services/api/NodeRequests.h"
#include "services/settings/Globals.h"
#include "services/system/CrashRecovery.h"
#include "services/system/NetHelperCommand.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"
#include "pelmora_test_support.h"
#include "server_program.h"
#include "program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using engine_test::RecordingSink;
using pelmora_test::TempFolder;

namespace {

const std::string kProgramDir = std::string(VELOUR_BINARY_DIR) + "/bin/";
const std::string kPage = "a page from the web host\n";
const char* const kPassword = "tunnel test secret";
const char* const kMethod = "aes-256-gcm";

std::wstring W(const std::string& s) { return plat::Utf8ToWide(s); }

using tun_test::Ip;
using tun_test::Result;
using tun_test::Run;

// The IPv6 routes of the main table, but for the kernel's own route of the
// device's link-local network (there while the device exists).
std::string Routes6() {
    std::istringstream in(Ip({"-6", "route", "show", "table", "main"}).output);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find("dev pelmora0 proto kernel") == std::string::npos) kept += line + "\n";
    return kept;
}

// Every route and every routing-policy rule, and the routes of the IPv6
// block's table (none: a table never made is "not there").
std::string Routes() {
    std::string blockTable = Ip({"-6", "route", "show", "table", nethelper::kIpv6BlockTable}).output;
    if (blockTable.rfind("Error", 0) == 0) blockTable.clear();
    return Ip({"-4", "route", "show", "table", "all"}).output + Routes6() + Ip({"-4", "rule", "show"}).output +
           Ip({"-6", "rule", "show"}).output + blockTable;
}

// The client's IPv6 block: its rule ahead of the others.
bool Ipv6Blocked() { return nethelper::HasIpv6BlockRule(Ip({"-6", "rule", "show"}).output); }

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return ::chmod(path.c_str(), mode) == 0;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET with no proxy: the name is resolved as any program resolves it.
// address: the one the connection went to.
long Fetch(const std::string& url, std::string& body, std::string* address = nullptr) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* ip = nullptr;
        if (address && curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) *address = ip;
    }
    curl_easy_cleanup(curl);
    return status;
}

// A listener on address:port that serves each connection in turn from one
// thread, until destroyed.
class Listener {
public:
    bool Start(const char* address, uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1) continue;
                int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                timeval limit{5, 0};
                ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                Serve(client);
                ::close(client);
            }
        });
        return true;
    }
    virtual ~Listener() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    uint16_t GetPort() const { return port_; }

protected:
    virtual void Serve(int client) = 0;
    static bool ReadExactly(int fd, void* data, size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            ssize_t n = ::recv(fd, p, size, 0);
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A web host on every address of the machine: one page for any request.
class WebHost : public Listener {
protected:
    void Serve(int client) override {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
        }
        std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) + "\r\n\r\n" + kPage;
        (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
};

// The DNS server the tunnel's configuration names (8.8.8.8, made on the
// namespace's loopback), over TCP: the A records set for a name, else "no
// such name".
class DnsHost : public Listener {
public:
    std::map<std::string, std::vector<std::array<uint8_t, 4>>> names;

protected:
    void Serve(int client) override {
        uint8_t length[2];
        if (!ReadExactly(client, length, 2)) return;
        std::vector<uint8_t> query(size_t(length[0] << 8 | length[1]));
        if (query.size() < 17 || !ReadExactly(client, query.data(), query.size())) return;
        std::string name;
        size_t at = 12;
        while (at < query.size() && query[at] != 0 && query[at] < 64) {
            if (!name.empty()) name += '.';
            for (size_t i = 1; i <= query[at] && at + i < query.size(); ++i) name += char(std::tolower(query[at + i]));
            at += query[at] + 1u;
        }
        bool isA = at + 2 < query.size() && query[at + 1] == 0 && query[at + 2] == 1;
        auto found = names.find(name);
        std::vector<uint8_t> answer = query;
        answer[2] = 0x81;
        answer[3] = isA && found != names.end() ? 0x80 : 0x83;
        if (isA && found != names.end()) {
            answer[7] = uint8_t(found->second.size());
            for (const auto& a : found->second) {
                const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, a[0], a[1], a[2], a[3]};
                answer.insert(answer.end(), record, record + sizeof record);
            }
        }
        uint8_t out[2] = {uint8_t(answer.size() >> 8), uint8_t(answer.size())};
        (void)!::send(client, out, 2, MSG_NOSIGNAL);
        (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
};

// ss-server, the node, in a mount namespace of its own whose hosts file
// names the web host: the node's side resolves the names the client asks for.
bool StartNode(pelmora_test::ServerProgram& node, const std::string& hostsFile, uint16_t port) {
    return node.Start({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(port), "-k", kPassword, "-m",
                       kMethod, "-u"},
                      [&hostsFile] {
                          return ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                 ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
                      });
}

using pelmora_test::FreePort;

class WholeSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "whole-system mode in a network namespace needs root";
        for (const char* program : {"obscure/ss-local", "proxy/tun2socks", "pelmora-net-helper"})
            if (::access((kProgramDir + program).c_str(), X_OK) != 0)
                GTEST_SKIP() << kProgramDir << program << " is missing: run scripts/setup.sh and build";
        for (const char* program : {"/usr/bin/ss-server", "/usr/bin/ip"})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is missing: run scripts/setup.sh";
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/net/tun";
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            GTEST_SKIP() << "this machine forbids new network namespaces: " << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << std::strerror(errno);

        // The machine: loopback, and a way out that the tunnel must not disturb.
        ASSERT_EQ(Ip({"link", "set", "lo", "up"}).status, 0);
        ASSERT_EQ(Ip({"tuntap", "add", "dev", "uplink0", "mode", "tun"}).status, 0);
        ASSERT_EQ(Ip({"addr", "add", "10.77.0.1/24", "dev", "uplink0"}).status, 0);
        ASSERT_EQ(Ip({"link", "set", "uplink0", "up"}).status, 0);
        ASSERT_EQ(Ip({"route", "add", "default", "dev", "uplink0"}).status, 0);
        // And IPv6 on it: an address of the local network and a default route.
        ASSERT_EQ(Ip({"-6", "addr", "add", "2001:db8:77::1/64", "dev", "uplink0", "nodad"}).status, 0);
        ASSERT_EQ(Ip({"-6", "route", "add", "default", "dev", "uplink0"}).status, 0);

        // The resolver configuration, and resolvectl standing in for resolved.
        resolvConf_ = tmp_.File("resolv.conf");
        ASSERT_TRUE(WriteText(resolvConf_, "nameserver 127.0.0.1\n"));
        ASSERT_EQ(::mount(resolvConf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
        std::filesystem::create_directories(tmp_.File("bin/upper"));
        std::filesystem::create_directories(tmp_.File("bin/work"));
        std::string options = "lowerdir=/usr/bin,upperdir=" + tmp_.File("bin/upper") + ",workdir=" + tmp_.File("bin/work");
        if (::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) != 0)
            GTEST_SKIP() << "no overlay for the resolvectl stand-in: " << std::strerror(errno);
        saved_ = tmp_.File("resolv.saved");
        ASSERT_TRUE(WriteText("/usr/bin/resolvectl",
                              "#!/bin/sh\n"
                              "case \"$1\" in\n"
                              "dns) [ -f " + saved_ + " ] || cat /etc/resolv.conf > " + saved_ +
                                  "; echo \"nameserver $3\" > /etc/resolv.conf ;;\n"
                              "domain) [ \"$3\" = '~.' ] ;;\n"
                              "revert) if [ -f " + saved_ + " ]; then cat " + saved_ +
                                  " > /etc/resolv.conf && rm " + saved_ + "; fi ;;\n"
                              "*) exit 1 ;;\n"
                              "esac\n",
                              0755));

        // The web host and the node. The web host also answers on a LAN
        // address and on an address of the user's country, and the DNS
        // server knows both names.
        std::filesystem::create_directories(tmp_.File("web"));
        pelmora_test::WriteAll(tmp_.File("web/proxy.pac"), kPage);
        ASSERT_TRUE(web_.StartOnPort(0));
        for (const char* address : {"8.8.8.8/32", "192.168.77.10/32", "203.0.113.10/32"})
            ASSERT_EQ(Ip({"addr", "add", address, "dev", "lo"}).status, 0);
        dns_.names["intranet.test"] = {{192, 168, 77, 10}};
        dns_.names["home.test"] = {{203, 0, 113, 10}};
        ASSERT_TRUE(dns_.Start("8.8.8.8", 53));
        ASSERT_TRUE(otherWeb_.Start("0.0.0.0", 0));
        ASSERT_TRUE(WriteText(tmp_.File("node-hosts"),
                              "127.0.0.1 localhost\n127.0.0.1 web.test\n203.0.113.10 home.test\n"));
        nodePort_ = FreePort();
        ASSERT_TRUE(StartNode(node_, tmp_.File("node-hosts"), nodePort_)) << node_.Output();

        // The client.
        savedGlobals_ = {g_strModuleDir, g_strTempDir, g_strConfigDbPath, g_strGatewayInterface};
        g_strModuleDir = W(kProgramDir);
        std::filesystem::create_directories(tmp_.File("run"));
        ::chmod(tmp_.File("run").c_str(), 0700);
        g_strTempDir = W(tmp_.File("run/"));
        g_strConfigDbPath = W(tmp_.File("config/pelmora.db"));
        g_strGatewayInterface = L"uplink0";
        g_pEngineEventSink = &sink_;
        // pkexec's part: the helper as root, told who asked.
        SetNetCommandRunner([](const std::vector<std::wstring>& command) {
            std::vector<std::string> args;
            for (size_t i = 1; i < command.size(); ++i) args.push_back(plat::WideToUtf8(command[i]));
            if (command.empty() || command[0] != L"/usr/bin/pkexec" || args.empty()) return std::wstring();
            return W(::Run(args, {"PKEXEC_UID=" + std::to_string(::getuid())}).output);
        });
        // The device from an earlier connection.
        ASSERT_TRUE(AddTunDevice(kTunDeviceName));
        routesBefore_ = Routes();
        resolvBefore_ = ReadFileText("/etc/resolv.conf");

        node.ip = L"127.0.0.1";
        settings_.node = &node;
        ObfsConfig endpoint;
        endpoint.obfProt = nodePort_;
        endpoint.obfSecret = W(kPassword);
        endpoint.method = W(kMethod);
        settings_.confuses.push_back(endpoint);
    }

    void TearDown() override {
        // The namespace's mounts go with the test (the next one in this
        // process makes its own).
        for (const char* target : {"/usr/bin", "/etc/resolv.conf", "/sys", "/usr/share/GeoIP/GeoIP.dat"})
            ::umount2(target, MNT_DETACH);
        SetNetCommandRunner(nullptr);
        g_pEngineEventSink = nullptr;
        web_.Stop();
        otherWeb_.Stop();
        dns_.Stop();
        if (!savedGlobals_.empty()) {
            g_strModuleDir = savedGlobals_[0];
            g_strTempDir = savedGlobals_[1];
            g_strConfigDbPath = savedGlobals_[2];
            g_strGatewayInterface = savedGlobals_[3];
        }
    }

    void ExpectConnectedSystem() {
        std::string routes = Ip({"-4", "route", "show", "dev", "pelmora0"}).output;
        EXPECT_NE(routes.find("198.18.0.0/15"), std::string::npos) << routes;
        EXPECT_EQ(ReadFileText("/etc/resolv.conf"), "nameserver 198.18.0.2\n");
        std::string body;
        std::string url = "http://web.test:" + std::to_string(web_.GetPort()) + "/proxy.pac";
        EXPECT_EQ(Fetch(url, body), 200);
        EXPECT_EQ(body, kPage);
    }

    TempFolder tmp_;
    std::string resolvConf_, saved_;
    CPacServer web_{tmp_.File("web")};
    WebHost otherWeb_;
    DnsHost dns_;
    pelmora_test::ServerProgram node_;
    uint16_t nodePort_ = 0;
    std::vector<std::wstring> savedGlobals_;
    RecordingSink sink_;
    std::string routesBefore_, resolvBefore_;
    ServerNode node;
    ConnectConfig settings_;
};

TEST_F(WholeSystemTest, ConnectsFetchesByNameAndStopPutsRoutesAndDnsBack) {
    std::string body;
    // Before: the name is unknown to the machine's resolver.
    EXPECT_EQ(Fetch("http://web.test:" + std::to_string(web_.GetPort()) + "/proxy.pac", body), 0);

    CTun2Socks engine;
    engine.connectTimeoutMs = 10000;
    ASSERT_TRUE(engine.Start(false, &settings_)) << ::testing::PrintToString(sink_.Events());
    ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000)) << ::testing::PrintToString(sink_.Events());
    ExpectConnectedSystem();
    // Both ends of the chain live; the secret is not on any command line.
    EXPECT_GT(engine.GetSocksPid(), 0);
    EXPECT_GT(engine.GetTun2SocksPid(), 0);
    for (pid_t pid : {engine.GetSocksPid(), engine.GetTun2SocksPid()}) {
        std::string cmdline = ReadFileText("/proc/" + std::to_string(pid) + "/cmdline");
        EXPECT_EQ(cmdline.find(kPassword), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(::stat(tmp_.File("run/tun2socks.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pid_t tun2socks = engine.GetTun2SocksPid();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine_test::Alive(tun2socks));
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_EQ(ReadFileText("/etc/resolv.conf"), resolvBefore_);
    EXPECT_FALSE(std::filesystem::exists(GetTunNetworkRecordPath()));
}

// The address a name's page was fetched from, "" when it failed.
std::string FetchFrom(const std::string& name, uint16_t port) {
    std::string body, address;
    long status = Fetch("http://" + name + ":" + std::to_string(port) + "/", body, &address);
    return status == 200 && body == kPage ? address : std::string();
}

bool InRoutedNetwork(const std::string& address) {
    return address.rfind("198.18.", 0) == 0 || address.rfind("198.19.", 0) == 0;
}

TEST_F(WholeSystemTest, NamesOfTheLanAndOfTheUsersCountryGoDirectInRuleMode) {
    if (::access("/usr/share/GeoIP/GeoIP.dat", R_OK) != 0)
        GTEST_SKIP() << "no country table: install geoip-database (scripts/setup.sh)";
    // The country table: the test's address range belongs to the user's country.
    ASSERT_TRUE(WriteText(tmp_.File("geoip"), "# test table\n3405803776,3405804031,CN\n"));
    ASSERT_EQ(::mount(tmp_.File("geoip").c_str(), "/usr/share/GeoIP/GeoIP.dat", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    uint16_t port = otherWeb_.GetPort();
    for (bool ruleMode : {true, false}) {
        SCOPED_TRACE(ruleMode ? "rule mode" : "everything through the node");
        CTun2Socks engine;
        engine.connectTimeoutMs = 10000;
        engine.countryCodes = [](std::wstring& serverList, std::wstring& login) {
            serverList = L"CN";
            login = L"US";
        };
        sink_.Clear();
        ASSERT_TRUE(engine.Start(ruleMode, &settings_)) << ::testing::PrintToString(sink_.Events());
        ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000)) << ::testing::PrintToString(sink_.Events());
        // A LAN name always goes straight to its host, past the tunnel.
        EXPECT_EQ(FetchFrom("intranet.test", port), "192.168.77.10");
        // The country's name: direct in rule mode, else through the node.
        std::string home = FetchFrom("home.test", port);
        if (ruleMode) EXPECT_EQ(home, "203.0.113.10");
        else EXPECT_TRUE(InRoutedNetwork(home)) << home;
        // Every other name goes through the node.
        std::string web = FetchFrom("web.test", port);
        EXPECT_TRUE(InRoutedNetwork(web)) << web;
        EXPECT_TRUE(engine.Stop());
        EXPECT_EQ(Routes(), routesBefore_);
    }
}

// A UDP echo server on loopback: every datagram back with "!" added.
class UdpEcho {
public:
    bool Start() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1) continue;
                char data[2048];
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                ssize_t n = ::recvfrom(fd_, data, sizeof data - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n < 0) continue;
                data[n] = '!';
                ::sendto(fd_, data, size_t(n) + 1, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        });
        return true;
    }
    ~UdpEcho() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t GetPort() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(WholeSystemTest, UdpReachesAHostByNameThroughTheNode) {
    UdpEcho echo;
    ASSERT_TRUE(echo.Start());
    CTun2Socks engine;
    engine.connectTimeoutMs = 10000;
    ASSERT_TRUE(engine.Start(false, &settings_)) << ::testing::PrintToString(sink_.Events());
    ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000)) << ::testing::PrintToString(sink_.Events());

    // The name as any program resolves it: an address of the tunnel.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    ASSERT_EQ(::getaddrinfo("web.test", std::to_string(echo.GetPort()).c_str(), &hints, &found), 0);
    sockaddr_in target = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &target.sin_addr, text, sizeof text);
    ASSERT_TRUE(InRoutedNetwork(text)) << text;

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string reply;
    sockaddr_in from{};
    // UDP may drop a datagram while the relays start: sent again each second.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
        ::sendto(fd, "ping", 4, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) continue;
        char data[64];
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0) reply.assign(data, size_t(n));
    }
    ::close(fd);
    EXPECT_EQ(reply, "ping!");
    EXPECT_EQ(from.sin_addr.s_addr, target.sin_addr.s_addr);
    EXPECT_EQ(from.sin_port, target.sin_port);
    EXPECT_TRUE(engine.Stop());
}

TEST_F(WholeSystemTest, AKilledClientsRoutesAndDnsComeBackAndTheNextConnects) {
    // The killed client's programs come to this process, which ends them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t test = ::getpid();
    pid_t client = ::fork();
    if (client == 0) {
        // The client: starts as the client does, connects, says so, and
        // waits to be killed, by the test or with it (a failure, a crash,
        // ctest's time-out); its programs end with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) _exit(1);
        UndoEarlierRun();
        CTun2Socks engine;
        engine.connectTimeoutMs = 10000;
        bool ok = engine.Start(false, &settings_) && sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000);
        pid_t pids[2] = {ok ? engine.GetSocksPid() : -1, ok ? engine.GetTun2SocksPid() : -1};
        (void)!::write(ready[1], pids, sizeof pids);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    // An assertion that ends the test early ends the client too.
    struct Ending {
        pid_t& pid;
        ~Ending() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } ending{client};
    pid_t pids[2] = {-1, -1};
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    ASSERT_EQ(::read(ready[0], pids, sizeof pids), ssize_t(sizeof pids));
    ::close(ready[0]);
    ASSERT_GT(pids[1], 0) << "the client did not connect";
    ExpectConnectedSystem();
    // Another start while the client lives takes none of it down.
    const std::string connectedRoutes = Routes();
    EXPECT_FALSE(UndoEarlierRun());
    EXPECT_EQ(Routes(), connectedRoutes);
    EXPECT_TRUE(Ipv6Blocked());
    EXPECT_TRUE(engine_test::Alive(pids[0]));
    EXPECT_TRUE(engine_test::Alive(pids[1]));
    ExpectConnectedSystem();

    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    client = -1;
    // tun2socks ends with its client and lets go of the device.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pids[1], nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(engine_test::Alive(pids[1])) << "tun2socks outlived its client";
    ::kill(pids[0], SIGTERM);  // ss-local is Debian's: it stays until ended
    ::waitpid(pids[0], nullptr, 0);

    // IPv6 stays blocked while nobody has put the network back.
    EXPECT_TRUE(Ipv6Blocked());

    // What the next run does first: the record puts everything back.
    EXPECT_TRUE(UndoEarlierRun());
    plat::SetChildRecordFile("");
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_EQ(ReadFileText("/etc/resolv.conf"), resolvBefore_);
    EXPECT_FALSE(std::filesystem::exists(GetTunNetworkRecordPath()));

    // Then it connects again; its Stop leaves routes and DNS as
    // they were before the first.
    CTun2Socks engine;
    engine.connectTimeoutMs = 10000;
    sink_.Clear();
    ASSERT_TRUE(engine.Start(false, &settings_));
    ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000)) << ::testing::PrintToString(sink_.Events());
    ExpectConnectedSystem();
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_EQ(ReadFileText("/etc/resolv.conf"), resolvBefore_);
    EXPECT_FALSE(std::filesystem::exists(GetTunNetworkRecordPath()));
}

// The uplink as the network beyond the machine: what leaves by it arrives
// on this descriptor.
int AttachUplink() {
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "uplink0", IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a UDP datagram to the IPv6 address; 0, or the errno of the send.
int SendUdp6(const char* address) {
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(53);
    ::inet_pton(AF_INET6, address, &to.sin6_addr);
    int result = ::sendto(fd, "leak?", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 5 ? 0 : errno;
    ::close(fd);
    return result;
}

// Waits for an IPv6 packet to the address on the uplink; bounded only to
// catch a failure.
bool ArrivesOnUplink(int uplink, const char* address) {
    in6_addr wanted{};
    ::inet_pton(AF_INET6, address, &wanted);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{uplink, POLLIN, 0};
        if (::poll(&p, 1, 200) != 1) continue;
        uint8_t packet[2048];
        ssize_t n = ::read(uplink, packet, sizeof packet);
        if (n >= 40 && (packet[0] >> 4) == 6 && std::memcmp(packet + 24, &wanted, 16) == 0) return true;
    }
    return false;
}

TEST_F(WholeSystemTest, Ipv6CannotLeaveOutsideTheTunnelWhileConnectedAndIsBackAfterStop) {
    const char* const outside = "2001:4860:4860::8888";
    const char* const lan = "2001:db8:77::5";
    int uplink = AttachUplink();
    ASSERT_GE(uplink, 0) << std::strerror(errno);
    const std::string routes = Routes();
    // Before: IPv6 goes out by the uplink.
    ASSERT_EQ(SendUdp6(outside), 0);
    EXPECT_TRUE(ArrivesOnUplink(uplink, outside));

    CTun2Socks engine;
    engine.connectTimeoutMs = 10000;
    ASSERT_TRUE(engine.Start(false, &settings_)) << ::testing::PrintToString(sink_.Events());
    ASSERT_TRUE(sink_.WaitFor({false, ENGINE_CONNECTED, 0}, 10000)) << ::testing::PrintToString(sink_.Events());
    // Connected: IPv6 to the world fails at once, without a packet leaving;
    // UDP and TCP alike. IPv4 names still work through the tunnel.
    EXPECT_THAT(SendUdp6(outside), ::testing::AnyOf(ENETUNREACH, EHOSTUNREACH));
    int tcp = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(443);
    ::inet_pton(AF_INET6, outside, &to.sin6_addr);
    EXPECT_NE(::connect(tcp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_THAT(errno, ::testing::AnyOf(ENETUNREACH, EHOSTUNREACH));
    ::close(tcp);
    // The local network's own hosts stay reachable, as its IPv4 hosts do.
    EXPECT_EQ(SendUdp6(lan), 0);
    EXPECT_TRUE(ArrivesOnUplink(uplink, lan));
    ExpectConnectedSystem();

    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(Routes(), routes);
    ASSERT_EQ(SendUdp6(outside), 0);
    EXPECT_TRUE(ArrivesOnUplink(uplink, outside));
    ::close(uplink);
}

// Routing tables that send IPv6 out past a default route: the block holds
// whatever the table, the local network stays reachable, and the system's
// routes and rules are all there afterwards (a removal by destination and
// priority alone would have taken a default route of metric 1 of theirs).
TEST_F(WholeSystemTest, Ipv6IsBlockedWhateverTheRoutingTableAndTheTableIsKept) {
    const char* const outside = "2001:4860:4860::8888";
    const char* const lan = "2001:db8:77::5";
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> tables = {
        {"a default route of metric 1", {{"-6", "route", "add", "default", "dev", "uplink0", "metric", "1"}}},
        {"a wider route than the default", {{"-6", "route", "add", "2000::/3", "dev", "uplink0"}}},
        {"a policy rule to a table of its own",
         {{"-6", "route", "add", "default", "dev", "uplink0", "table", "100"},
          {"-6", "rule", "add", "priority", "100", "lookup", "100"}}},
        {"a host route through a router", {{"-6", "route", "add", "2001:4860:4860::8888/128", "via", "2001:db8:77::9"}}},
    };
    int uplink = AttachUplink();
    ASSERT_GE(uplink, 0) << std::strerror(errno);
    for (const auto& [name, commands] : tables) {
        SCOPED_TRACE(name);
        for (const auto& command : commands) ASSERT_EQ(Ip(command).status, 0) << Ip(command).output;
        const std::string routes = Routes();
        ASSERT_TRUE(ApplyTunNetwork(kTunDeviceName, TunRoutes(), kTunDnsAddress));
        EXPECT_THAT(SendUdp6(outside), ::testing::AnyOf(ENETUNREACH, EHOSTUNREACH));
        EXPECT_EQ(SendUdp6(lan), 0);
        EXPECT_TRUE(ArrivesOnUplink(uplink, lan));
        EXPECT_TRUE(RestoreTunNetwork());
        EXPECT_EQ(Routes(), routes);
        ASSERT_EQ(SendUdp6(outside), 0);
        EXPECT_TRUE(ArrivesOnUplink(uplink, outside));
        for (auto command : commands) {
            command[2] = "del";
            Ip(command);
        }
    }
    ::close(uplink);
}

// What a crash leaves: the next start puts IPv6 back even when the device is
// gone, and the next connection blocks it again.
TEST_F(WholeSystemTest, AnIpv6BlockLeftByACrashIsLiftedAtTheNextStart) {
    ASSERT_EQ(Ip({"-6", "route", "add", "2000::/3", "dev", "uplink0"}).status, 0);
    const std::string routes = Routes();
    ASSERT_TRUE(ApplyTunNetwork(kTunDeviceName, TunRoutes(), kTunDnsAddress));
    ASSERT_TRUE(Ipv6Blocked());
    ASSERT_EQ(Ip({"tuntap", "del", "dev", "pelmora0", "mode", "tun"}).status, 0);
    EXPECT_TRUE(Ipv6Blocked());
    EXPECT_TRUE(UndoEarlierRun());
    plat::SetChildRecordFile("");
    EXPECT_FALSE(Ipv6Blocked());
    EXPECT_EQ(Routes(), routes);
    EXPECT_FALSE(std::filesystem::exists(GetTunNetworkRecordPath()));
}

}  // namespace
