// The tun2socks program on a real TUN device, in a network namespace this
// test process makes for itself: programs in the namespace reach addresses
// of the routed network and names through it, and a SOCKS5 server of the
// test's on 127.0.0.1 sees what they asked for. Nothing leaves the namespace.
#include "services/engine/EngineCodes.h"
#include "services/engine/Tun2SocksConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Shared time limit in milliseconds for waiting on the tunnel, the proxy and DNS answers;
// ConnectTo also turns it into a 10 s send timeout.
constexpr int kWaitMs = 10000;

// Milliseconds left until deadline, clamped at 0, so a past deadline makes poll return at once and
// the caller reads that as a timeout rather than waiting forever on a negative value.
int Remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Runs the ip tool with args and returns true only when it exits with status 0, so SetUp can skip
// the test instead of failing when the namespace cannot be set up.
bool RunIp(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/sbin/ip");
    // Uses /sbin/ip when /usr/sbin/ip is not executable.
    if (::access(args[0].c_str(), X_OK) != 0) args[0] = "/sbin/ip";
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    // The child's stdout and stderr go to /dev/null, so the tool's messages stay out of the test
    // output.
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        // If execv fails, exit status 127 makes the parent's check return false.
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads exactly size bytes. It returns false on timeout, on error, or when the peer closes first
// (recv returns 0). The deadline is absolute, so several calls can share one budget, as in Serve.
bool ReadExactly(int fd, void* data, size_t size, Clock::time_point deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        pollfd w{fd, POLLIN, 0};
        // One poll per partial read, each bounded by what is left of the deadline.
        if (::poll(&w, 1, Remaining(deadline)) <= 0) return false;
        ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Sends all bytes and blocks with no deadline. It returns false as soon as send reports an error
// or sends nothing.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that
        // would end the test process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The name a DNS query asks about, lower case; "" when it is not plain.
std::string QueryName(const std::vector<uint8_t>& query, uint16_t& type) {
    std::string name;
    // Offset 12 skips the fixed DNS header. For example, labels 3 "web", 7 "example", 4 "test", 0
    // become "web.example.test".
    size_t at = 12;
    // Stops at the terminating zero, at the end of the buffer, or at a length byte of 64 or more,
    // so a name using a pointer is cut short. The inner bound keeps a truncated label from reading
    // past the end.
    while (at < query.size() && query[at] != 0 && query[at] < 64) {
        if (!name.empty()) name += '.';
        for (size_t i = 1; i <= query[at] && at + i < query.size(); ++i) name += char(std::tolower(query[at + i]));
        at += query[at] + 1u;
    }
    // The type is the two bytes after the terminator, in network order, or 0 when the query ends
    // too soon.
    type = at + 2 < query.size() ? uint16_t(query[at + 1] << 8 | query[at + 2]) : 0;
    return name;
}

// A SOCKS5 server: port 9 refuses, port 53 answers DNS over TCP (the
// addresses set for a name asked for A records, else a fixed TXT answer),
// every other port echoes until the client ends its side.
class SocksServer {
public:
    // Keys must be lower case, since QueryName lowercases the asked name before the lookup. An
    // empty list still counts as known and gives an answer with no records.
    void SetAddresses(const std::string& name, std::vector<std::array<uint8_t, 4>> addresses) {
        std::lock_guard<std::mutex> lock(mutex_);
        addresses_[name] = std::move(addresses);
    }
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname then reads
    // back. The accept thread starts last, after port_ is set.
    SocksServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    // shutdown on the listener makes the blocked accept4 return an error, so Accept ends. thread_
    // is joined before workers_ is walked, because only Accept adds to workers_.
    ~SocksServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        // Each worker ends only when its client closes or its 60 s deadline passes, so the
        // program's connections should be gone before this runs.
        for (auto& t : workers_) t.join();
    }
    uint16_t port() const { return port_; }
    // Returns a copy taken under the lock, so callers can sort or edit it while workers keep
    // appending.
    std::vector<std::string> Targets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }
    // Returns false if fewer than count targets arrive within kWaitMs. Serve and Relay notify on
    // each append.
    bool WaitForTargets(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return targets_.size() >= count; });
    }

private:
    // One thread per accepted connection. The loop ends when accept4 fails, which the destructor
    // causes.
    void Accept() {
        while (!stop_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Serve reads the greeting as exactly 3 bytes, so the client must offer a single method. It
    // then reads the 4-byte request head: version, command, reserved byte, address type.
    void Serve(int fd) {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        uint8_t head[4];
        std::string target;
        bool ok = ReadExactly(fd, head, 3, deadline) && head[0] == 5;
        // The reply selects no authentication. ReadExactly then gets the request head.
        ok = ok && WriteAll(fd, "\x05\x00", 2) && ReadExactly(fd, head, 4, deadline);
        // UDP ASSOCIATE takes only an IPv4 address (4 address bytes plus 2 port bytes) and ignores
        // its value. The control connection closes when the relay ends.
        if (ok && head[1] == 3) {
            uint8_t rest[6];
            if (head[3] == 1 && ReadExactly(fd, rest, 6, deadline)) Relay(fd, deadline);
            ::close(fd);
            return;
        }
        // Anything other than CONNECT ends the connection with no reply.
        ok = ok && head[1] == 1;
        if (ok && head[3] == 1) {
            uint8_t a[4];
            ok = ReadExactly(fd, a, 4, deadline);
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
            target = text;
        } else if (ok && head[3] == 3) {
            uint8_t length = 0;
            ok = ReadExactly(fd, &length, 1, deadline);
            target.resize(length);
            ok = ok && ReadExactly(fd, target.data(), length, deadline);
        } else {
            ok = false;
        }
        uint8_t portBytes[2];
        ok = ok && ReadExactly(fd, portBytes, 2, deadline);
        uint16_t port = uint16_t(portBytes[0] << 8 | portBytes[1]);
        // The target is recorded before the reply, so a refused port-9 request still shows up in
        // Targets.
        if (ok) {
            std::lock_guard<std::mutex> lock(mutex_);
            targets_.push_back(target + ":" + std::to_string(port));
            changed_.notify_all();
        }
        // A refusal reply, then ok is cleared so neither the success reply nor any serving
        // follows.
        if (ok && port == 9) {
            WriteAll(fd, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
            ok = false;
        }
        ok = ok && WriteAll(fd, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        // DNS over TCP: a 2-byte length in network order, then the query. Queries shorter than the
        // 12-byte header are dropped.
        if (ok && port == 53) {
            uint8_t length[2];
            std::vector<uint8_t> query;
            if (ReadExactly(fd, length, 2, deadline)) {
                query.resize(size_t(length[0] << 8 | length[1]));
                if (query.size() >= 12 && ReadExactly(fd, query.data(), query.size(), deadline)) {
                    // The answer starts as a copy of the query, header and question included, so
                    // answer records begin where the question ends, which is what Resolve relies
                    // on.
                    std::vector<uint8_t> answer = query;
                    answer[2] = 0x81;
                    answer[3] = 0x80;
                    answer[7] = 1;
                    uint16_t type = 0;
                    std::string name = QueryName(query, type);
                    // silent.test gets no reply and holds the connection until the client closes
                    // it or the deadline passes, so the program must answer its own client without
                    // this server.
                    if (name == "silent.test") {
                        // Never answers: holds the connection until the client lets go.
                        pollfd w{fd, POLLIN, 0};
                        ::poll(&w, 1, Remaining(deadline));
                        ::close(fd);
                        return;
                    }
                    std::vector<std::array<uint8_t, 4>> addresses;
                    bool known;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // Only an A question for a name set with SetAddresses counts as known. Any
                        // other name or type gets the TXT record.
                        known = type == 1 && addresses_.count(name);
                        if (known) addresses = addresses_[name];
                    }
                    if (known) {
                        // The answer count is written only in its low header byte, which is enough
                        // for the few addresses tests set.
                        answer[7] = uint8_t(addresses.size());
                        for (const auto& a : addresses) {
                            const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 1, 0, 0, 4, a[0], a[1], a[2], a[3]};
                            answer.insert(answer.end(), record, record + sizeof record);
                        }
                    } else {
                        const uint8_t record[] = {0xC0, 0x0C, 0, 16, 0, 1, 0, 0, 0, 60, 0, 3, 2, 'o', 'k'};
                        answer.insert(answer.end(), record, record + sizeof record);
                    }
                    // The answer goes out with its own 2-byte length prefix, as TCP DNS requires.
                    uint8_t out[2] = {uint8_t(answer.size() >> 8), uint8_t(answer.size())};
                    WriteAll(fd, out, 2);
                    WriteAll(fd, answer.data(), answer.size());
                }
            }
        } else if (ok) {
            // Echo: each chunk of up to 64 KiB is sent back. The loop ends when the client shuts
            // its side (recv returns 0), on error, or at the deadline.
            std::vector<char> buffer(65536);
            while (true) {
                pollfd w{fd, POLLIN, 0};
                if (::poll(&w, 1, Remaining(deadline)) <= 0) break;
                ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0 || !WriteAll(fd, buffer.data(), size_t(n))) break;
            }
        }
        ::close(fd);
    }

    // UDP ASSOCIATE: a relay on loopback that echoes every datagram back
    // as from its target, while the control connection stays open.
    void Relay(int control, Clock::time_point deadline) {
        int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &length);
        uint8_t reply[10] = {5, 0, 0, 1, 127, 0, 0, 1, uint8_t(ntohs(a.sin_port) >> 8), uint8_t(ntohs(a.sin_port))};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // One "udp relay" entry per association, so tests can count how many flows opened a
            // relay.
            targets_.push_back("udp relay");
            changed_.notify_all();
        }
        if (WriteAll(control, reply, sizeof reply)) {
            while (true) {
                pollfd p[2] = {{udp, POLLIN, 0}, {control, POLLIN, 0}};
                // Any event on the control connection (data, close or error) ends the relay, as
                // does the deadline.
                if (::poll(p, 2, Remaining(deadline)) <= 0 || p[1].revents) break;
                uint8_t data[2048];
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                ssize_t n = ::recvfrom(udp, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                // Anything under 10 bytes cannot hold an IPv4 header. A nonzero fragment byte is
                // dropped.
                if (n < 10 || data[2] != 0) continue;
                std::string target;
                size_t at;
                if (data[3] == 1) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%u.%u.%u.%u", data[4], data[5], data[6], data[7]);
                    target = text;
                    at = 8;
                } else if (data[3] == 3 && size_t(n) >= 7u + data[4]) {
                    target.assign(reinterpret_cast<char*>(data + 5), data[4]);
                    at = 5 + data[4];
                } else {
                    continue;
                }
                uint16_t port = uint16_t(data[at] << 8 | data[at + 1]);
                at += 2;
                // The payload is everything after the port. It is logged as "udp host:port
                // payload".
                std::string payload(reinterpret_cast<char*>(data + at), size_t(n) - at);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    targets_.push_back("udp " + target + ":" + std::to_string(port) + " " + payload);
                    changed_.notify_all();
                }
                // Back as from the target's (resolved) address.
                std::vector<uint8_t> back = {0, 0, 0, 1, 127, 0, 0, 1, uint8_t(port >> 8), uint8_t(port)};
                back.insert(back.end(), payload.begin(), payload.end());
                // The appended '!' lets tests tell an echoed reply from the datagram they sent.
                back.insert(back.end(), {'!'});
                ::sendto(udp, back.data(), back.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        }
        ::close(udp);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    // Set by the destructor, read by the accept thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Filled only by the accept thread, and joined only after that thread ends.
    std::vector<std::thread> workers_;
    // Guards targets_ and addresses_, which worker threads and the test thread all touch.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> targets_;
    std::map<std::string, std::vector<std::array<uint8_t, 4>>> addresses_;
};

// Returns the address in network byte order, ready for sin_addr.
uint32_t Addr(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Returns a connected socket, or -1 with errno from connect. errno is saved across close so
// callers can test for ECONNRESET.
int ConnectTo(uint32_t address, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // On Linux, SO_SNDTIMEO also bounds a blocking connect, so a silent tunnel fails after 10 s
    // instead of hanging.
    timeval limit{kWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Builds one question with the name split on dots into labels, case kept. For example,
// "web.example.test" gives 12 header bytes, label bytes 4+8+5, and a 5-byte tail: 34 bytes.
std::vector<uint8_t> DnsQuery(const std::string& name, uint16_t type, uint16_t id) {
    std::vector<uint8_t> q = {uint8_t(id >> 8), uint8_t(id), 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    // Using <= lets the last label, after the final dot, be written too.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        q.push_back(uint8_t(dot - start));
        q.insert(q.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    // The zero terminator, the type in network order, then class 1.
    const uint8_t tail[] = {0, uint8_t(type >> 8), uint8_t(type), 0, 1};
    q.insert(q.end(), tail, tail + sizeof tail);
    return q;
}

// Sends the query to the device's DNS server, again every second as
// resolvers do (UDP may drop one); the answer, or empty.
std::vector<uint8_t> AskDns(const std::vector<uint8_t>& query) {
    // Resends the query each second until a reply arrives or kWaitMs ends. A failed recv keeps the
    // loop going.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = Addr("198.18.0.2");
    std::vector<uint8_t> answer(4096);
    ssize_t n = -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (n < 0 && Remaining(deadline) > 0) {
        ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd w{fd, POLLIN, 0};
        if (::poll(&w, 1, std::min(1000, Remaining(deadline))) == 1) n = ::recv(fd, answer.data(), answer.size(), 0);
    }
    ::close(fd);
    // Empty on timeout, which tests read as no answer.
    answer.resize(n > 0 ? size_t(n) : 0);
    return answer;
}

// Every SetUp unshares a new network namespace, so each test gets its own lo, TUN device and
// route, plus a fresh program and SOCKS server.
class Tun2SocksTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing privileges or kernel features skip the test rather than fail it.
        if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace and a TUN device needs root";
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/net/tun";
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "this machine forbids new network namespaces: " << std::strerror(errno);
        // What the client's helper does: a device of its own, the routed
        // network through it. The host's address lives on lo here.
        bool ready = RunIp({"link", "set", "lo", "up"}) && RunIp({"addr", "add", "10.77.0.1/32", "dev", "lo"}) &&
                     RunIp({"tuntap", "add", "dev", "pelmora0", "mode", "tun"}) &&
                     RunIp({"link", "set", "dev", "pelmora0", "up"}) &&
                     RunIp({"route", "add", "198.18.0.0/15", "dev", "pelmora0"});
        if (!ready) GTEST_SKIP() << "ip could not set up the namespace's TUN device";
        // Prepare may skip or fail an assertion. Either way, nothing is started.
        Prepare();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server is made after unshare, so its loopback listener lives on this namespace's lo,
        // where the program is configured to find it.
        socks_ = std::make_unique<SocksServer>();
        // The pid in the file name keeps runs that happen at the same time apart.
        configPath_ = ::testing::TempDir() + "tun2socks-" + std::to_string(::getpid()) + ".ini";
        std::ofstream(configPath_, std::ios::binary) << BuildTun2SocksConfig(L"lo", socks_->port(), ruleMode_, country_);
        ASSERT_TRUE(Launch({"--config=" + configPath_}));
        // " success" in the program's output marks it as ready. output_ keeps all start-up output
        // for later checks.
        ASSERT_TRUE(WaitForLine(" success")) << output_;
    }
    // What a test needs in the namespace before the program starts.
    virtual void Prepare() {}

    // The program is stopped first, so its proxy connections close and the SOCKS workers that
    // socks_.reset() joins can end without waiting out their deadlines.
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        socks_.reset();
        if (!configPath_.empty()) ::unlink(configPath_.c_str());
    }

    // Starts the program with stdout and stderr on one pipe. pid_ and out_ are set for WaitForLine
    // and TearDown.
    bool Launch(std::vector<std::string> args) {
        args.insert(args.begin(), TUN2SOCKS_PROGRAM);
        int pipeFds[2];
        // O_CLOEXEC closes the original pipe ends at exec. The dup2 copies on 1 and 2 stay open in
        // the child.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(pipeFds[1]);
        // The parent closes the write end first, so read sees end of file once the program exits.
        out_ = pipeFds[0];
        return pid_ > 0;
    }

    // Appends output to output_ until text appears. It returns false on timeout or when the
    // program closes its output.
    bool WaitForLine(const std::string& text) {
        auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (output_.find(text) == std::string::npos) {
            pollfd w{out_, POLLIN, 0};
            if (::poll(&w, 1, Remaining(deadline)) <= 0) return false;
            char buffer[512];
            ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, size_t(n));
        }
        return true;
    }

    // The A answer the device gives for a name: its addresses, dotted.
    std::vector<std::string> Resolve(const std::string& name, uint16_t id) {
        std::vector<std::string> addresses;
        auto answer = AskDns(DnsQuery(name, 1, id));
        // The question's length tells where the answer records start.
        size_t questionSize = DnsQuery(name, 1, id).size();
        // {"?"} marks a missing, short or mismatched answer. It fails both Routed and any list
        // compare, and it shows in the message.
        if (answer.size() < questionSize || answer[0] != uint8_t(id >> 8) || answer[1] != uint8_t(id)) return {"?"};
        // The records this program and the test's server write: a pointer
        // to the question's name, then a 4-byte A record.
        for (size_t at = questionSize; at + 16 <= answer.size(); at += 16) {
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", answer[at + 12], answer[at + 13], answer[at + 14],
                          answer[at + 15]);
            addresses.push_back(text);
        }
        return addresses;
    }
    static bool Routed(const std::vector<std::string>& addresses) {
        return addresses.size() == 1 && (addresses[0].rfind("198.18.", 0) == 0 || addresses[0].rfind("198.19.", 0) == 0);
    }

    // Set by a Prepare override before SetUp writes the config.
    bool ruleMode_ = false;
    std::wstring country_;
    std::unique_ptr<SocksServer> socks_;
    std::string configPath_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// Checks the states, in order, that Tun2SocksOutputStates reads from the start-up output, one line
// at a time.
TEST_F(Tun2SocksTunnelTest, PrintsWhatTheEngineWaitsFor) {
    std::vector<int32_t> states;
    size_t start = 0;
    while (start < output_.size()) {
        size_t end = output_.find('\n', start);
        if (end == std::string::npos) end = output_.size();
        // Each byte becomes one wide character, which is enough for the ASCII the program prints.
        std::wstring line(output_.begin() + long(start), output_.begin() + long(end));
        for (auto [state, reason] : Tun2SocksOutputStates(line)) states.push_back(state);
        start = end + 1;
    }
    EXPECT_EQ(states, (std::vector<int32_t>{ENGINE_STARTING, ENGINE_CONFIGURED, ENGINE_CONNECTED})) << output_;
}

// Both addresses are in the routed /15 and have no name, so the proxy sees them as dotted
// addresses.
TEST_F(Tun2SocksTunnelTest, ConnectionsToAnyAddressGoThroughTheProxy) {
    int a = ConnectTo(Addr("198.19.3.4"), 7);
    int b = ConnectTo(Addr("198.18.200.9"), 8080);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    char reply[5];
    ASSERT_TRUE(WriteAll(a, "hello", 5));
    ASSERT_TRUE(WriteAll(b, "other", 5));
    ASSERT_TRUE(ReadExactly(a, reply, 5, deadline));
    EXPECT_EQ(std::string(reply, 5), "hello");
    ASSERT_TRUE(ReadExactly(b, reply, 5, deadline));
    EXPECT_EQ(std::string(reply, 5), "other");
    // The program's end closes its side; the echo ends, and so does the
    // connection the program sees.
    ::shutdown(a, SHUT_WR);
    // After SHUT_WR the server's echo loop sees end of file and closes. That close travels back
    // through the tunnel, so the read fails instead of timing out.
    EXPECT_FALSE(ReadExactly(a, reply, 1, deadline));
    ::close(a);
    ::close(b);
    auto targets = socks_->Targets();
    // Sorted, since the two connections may reach the proxy in either order.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"198.18.200.9:8080", "198.19.3.4:7"}));
}

// Eight connections, each carrying 1 MiB both ways at the same time through the proxy's echo.
TEST_F(Tun2SocksTunnelTest, LargeTransfersArriveIntactBothWays) {
    constexpr int kConnections = 8;
    constexpr size_t kSize = 1 << 20;
    std::vector<std::thread> threads;
    std::atomic<int> intact{0};
    for (int i = 0; i < kConnections; ++i) {
        threads.emplace_back([&, i] {
            int fd = ConnectTo(Addr("198.19.0.1") + htonl(uint32_t(i)), 7);
            if (fd < 0) return;
            std::vector<char> sent(kSize), received(kSize);
            // The pattern depends on i, so data crossed between connections would not compare
            // equal.
            for (size_t k = 0; k < kSize; ++k) sent[k] = char((k * 31 + size_t(i)) >> 3);
            // Writing on its own thread lets reading go on at the same time. Writing all 1 MiB
            // first could stall once the echoed data fills the buffers.
            std::thread writer([&] { WriteAll(fd, sent.data(), sent.size()); });
            bool ok = ReadExactly(fd, received.data(), kSize, Clock::now() + std::chrono::seconds(60));
            writer.join();
            if (ok && received == sent) ++intact;
            ::close(fd);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(intact, kConnections);
}

TEST_F(Tun2SocksTunnelTest, NamesGetAddressesOfTheRoutedNetworkAndTheProxyGetsTheName) {
    auto answer = AskDns(DnsQuery("Web.Example.test", 1, 0x4242));
    // Exactly one 16-byte record after the copied question.
    ASSERT_EQ(answer.size(), DnsQuery("Web.Example.test", 1, 0).size() + 16);
    EXPECT_EQ(answer[0], 0x42);
    // A zero response code in the low four bits of byte 3. Byte 7 is the low byte of the answer
    // count.
    EXPECT_EQ(answer[3] & 0x0F, 0);
    EXPECT_EQ(answer[7], 1);
    uint32_t address;
    std::memcpy(&address, answer.data() + answer.size() - 4, 4);
    uint32_t host = ntohl(address);
    EXPECT_EQ(host >> 17, 0xC612u >> 1) << "198.18.0.0/15";
    EXPECT_GE(host & 0x1FFFF, 256u) << "not one of the device's own addresses";
    // The same name keeps its address; another name gets another.
    auto again = AskDns(DnsQuery("web.example.test", 1, 7));
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(std::memcmp(again.data() + again.size() - 4, &address, 4), 0);
    auto other = AskDns(DnsQuery("other.test", 1, 8));
    ASSERT_FALSE(other.empty());
    EXPECT_NE(std::memcmp(other.data() + other.size() - 4, &address, 4), 0);
    // No IPv6 addresses: an empty answer, not an error.
    auto v6 = AskDns(DnsQuery("web.example.test", 28, 9));
    // Type 28 (AAAA) must get an answer with a zero response code and a zero answer count.
    ASSERT_FALSE(v6.empty());
    EXPECT_EQ(v6[3] & 0x0F, 0);
    EXPECT_EQ(v6[7], 0);

    int fd = ConnectTo(address, 80);
    ASSERT_GE(fd, 0);
    char reply[4];
    ASSERT_TRUE(WriteAll(fd, "GET ", 4));
    ASSERT_TRUE(ReadExactly(fd, reply, 4, Clock::now() + std::chrono::milliseconds(kWaitMs)));
    ::close(fd);
    // The names' real addresses were asked of the DNS server (for the
    // rules); the connection went to the proxy by name.
    auto targets = socks_->Targets();
    // One real lookup for each of the two distinct names. The repeated A question and the AAAA
    // question must add none.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "8.8.8.8:53"), 2) << ::testing::PrintToString(targets);
    targets.erase(std::remove(targets.begin(), targets.end(), "8.8.8.8:53"), targets.end());
    // The connection reached the proxy by the lowercased name, not by the routed address.
    EXPECT_EQ(targets, std::vector<std::string>{"web.example.test:80"});
}

TEST_F(Tun2SocksTunnelTest, NamesOfInternalAddressesAreAnsweredWithThemAndGoDirect) {
    socks_->SetAddresses("intranet.test", {{10, 1, 2, 3}});
    socks_->SetAddresses("two.test", {{192, 168, 4, 5}, {172, 20, 0, 1}});
    socks_->SetAddresses("mixed.test", {{192, 168, 4, 5}, {203, 0, 113, 7}});
    socks_->SetAddresses("outside.test", {{203, 0, 113, 8}});
    socks_->SetAddresses("edge.test", {{172, 32, 0, 1}});
    // An empty address list gives an answer with no records, which must also be routed.
    socks_->SetAddresses("nothing.test", {});
    struct {
        const char* name;
        std::vector<std::string> direct;  // empty: an address of the routed network
    } cases[] = {
        {"intranet.test", {"10.1.2.3"}},
        {"two.test", {"192.168.4.5", "172.20.0.1"}},
        {"mixed.test", {}},
        {"outside.test", {}},
        {"edge.test", {}},
        {"nothing.test", {}},
        {"unknown.test", {}},  // the server has no address for it
        {"silent.test", {}},   // the server does not answer in time
    };
    uint16_t id = 100;
    for (const auto& c : cases) {
        auto addresses = Resolve(c.name, id++);
        // Names whose addresses are all internal get those addresses back in order. Any public
        // address, no address, a non-A answer or no answer in time gives one routed address.
        if (c.direct.empty()) EXPECT_TRUE(Routed(addresses)) << c.name << " " << ::testing::PrintToString(addresses);
        else EXPECT_EQ(addresses, c.direct) << c.name;
    }
    // Asked again, the name is answered from what was decided, the same way.
    size_t asked = socks_->Targets().size();
    // Answered again the same way, and the equal target count below shows no new lookup reached
    // the proxy.
    EXPECT_EQ(Resolve("two.test", 1), (std::vector<std::string>{"192.168.4.5", "172.20.0.1"}));
    EXPECT_TRUE(Routed(Resolve("outside.test", 2)));
    EXPECT_EQ(socks_->Targets().size(), asked);
}

// A UDP socket of a program in the namespace.
class UdpClient {
public:
    // Unbound socket. The kernel picks its port on the first sendto, and replies come back to that
    // port.
    UdpClient() { fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~UdpClient() { ::close(fd_); }
    void Send(const std::string& address, uint16_t port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = Addr(address.c_str());
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram as "address:port text", "" when none comes.
    std::string Receive(int timeoutMs = kWaitMs) {
        pollfd p{fd_, POLLIN, 0};
        // An empty string on timeout or on a failed receive.
        if (::poll(&p, 1, timeoutMs) != 1) return std::string();
        char data[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::string();
        char address[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        return std::string(address) + ":" + std::to_string(ntohs(from.sin_port)) + " " + std::string(data, size_t(n));
    }

private:
    int fd_ = -1;
};

// UDP to a routed address goes through a relay. Replies must look as if they came from the address
// the program sent to.
TEST_F(Tun2SocksTunnelTest, UdpGoesThroughTheProxysRelayAndAnswersComeFromTheTarget) {
    auto named = Resolve("games.test", 11);
    ASSERT_TRUE(Routed(named));
    UdpClient client;
    // The first datagrams wait for the relay; none is lost.
    client.Send(named[0], 5000, "one");
    client.Send(named[0], 5000, "two");
    // A set, since the two replies may come back in either order.
    std::set<std::string> replies = {client.Receive(), client.Receive()};
    EXPECT_EQ(replies, (std::set<std::string>{named[0] + ":5000 one!", named[0] + ":5000 two!"}));
    // An address of the routed network that no name was given.
    client.Send("198.19.7.7", 6000, "three");
    // A routed address that no name was given reaches the proxy as a dotted address.
    EXPECT_EQ(client.Receive(), "198.19.7.7:6000 three!");
    client.Send(named[0], 5000, "four");
    EXPECT_EQ(client.Receive(), named[0] + ":5000 four!");

    auto targets = socks_->Targets();
    targets.erase(std::remove(targets.begin(), targets.end(), "8.8.8.8:53"), targets.end());
    std::multiset<std::string> seen(targets.begin(), targets.end());
    // One relay per flow; the proxy gets the name, or the address.
    EXPECT_EQ(seen, (std::multiset<std::string>{"udp relay", "udp relay", "udp games.test:5000 one",
                                                "udp games.test:5000 two", "udp 198.19.7.7:6000 three",
                                                "udp games.test:5000 four"}));
    // Datagrams to the device's own addresses are not carried.
    client.Send("198.18.0.1", 7000, "own");
    // The short 300 ms wait is enough, since nothing is expected.
    EXPECT_EQ(client.Receive(300), "");
}

// The country table lies over Debian's in a mount namespace of the test's.
class Tun2SocksCountryRuleTest : public Tun2SocksTunnelTest {
protected:
    // Needs the system country table, a private mount namespace and a bind mount. It then turns on
    // rule mode for country "CN".
    void Prepare() override {
        if (::access("/usr/share/GeoIP/GeoIP.dat", R_OK) != 0)
            GTEST_SKIP() << "no country table: install geoip-database (scripts/setup.sh)";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace for the country table: " << std::strerror(errno);
        // A private, recursive / keeps the bind mount inside this test's mount namespace.
        table_ = ::testing::TempDir() + "geoip-" + std::to_string(::getpid());
        // 203.0.113.0/24 in CN, 203.0.114.0/24 in US.
        std::ofstream(table_) << "# test table\n3405803776,3405804031,CN\n3405804032,3405804287,US\n";
        // The program opens the usual path but reads the test's table.
        ASSERT_EQ(::mount(table_.c_str(), "/usr/share/GeoIP/GeoIP.dat", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        mounted_ = true;
        ruleMode_ = true;
        country_ = L"CN";
    }
    void TearDown() override {
        Tun2SocksTunnelTest::TearDown();
        // The base TearDown runs first, so the program is gone before the table is unmounted
        // lazily and deleted.
        if (mounted_) ::umount2("/usr/share/GeoIP/GeoIP.dat", MNT_DETACH);
        if (!table_.empty()) ::unlink(table_.c_str());
    }
    std::string table_;
    bool mounted_ = false;
};

TEST_F(Tun2SocksCountryRuleTest, NamesInTheUsersCountryGoDirect) {
    // The program must have loaded one range for "CN" from the test's table.
    EXPECT_NE(output_.find("[rule] 1 address ranges"), std::string::npos) << output_;
    socks_->SetAddresses("home.test", {{203, 0, 113, 9}});
    socks_->SetAddresses("home-and-lan.test", {{203, 0, 113, 10}, {10, 0, 0, 2}});
    socks_->SetAddresses("abroad.test", {{203, 0, 114, 9}});
    socks_->SetAddresses("home-and-abroad.test", {{203, 0, 113, 11}, {203, 0, 114, 10}});
    EXPECT_EQ(Resolve("home.test", 1), std::vector<std::string>{"203.0.113.9"});
    EXPECT_EQ(Resolve("home-and-lan.test", 2), (std::vector<std::string>{"203.0.113.10", "10.0.0.2"}));
    // Any address outside the country or the internal ranges makes the name routed, even if it is
    // mixed with an address at home.
    EXPECT_TRUE(Routed(Resolve("abroad.test", 3)));
    EXPECT_TRUE(Routed(Resolve("home-and-abroad.test", 4)));
    // A name that goes through the proxy still reaches it by name.
    auto abroad = Resolve("abroad.test", 5);
    ASSERT_TRUE(Routed(abroad));
    int fd = ConnectTo(Addr(abroad[0].c_str()), 7);
    ASSERT_GE(fd, 0);
    char byte;
    ASSERT_TRUE(WriteAll(fd, "z", 1));
    EXPECT_TRUE(ReadExactly(fd, &byte, 1, Clock::now() + std::chrono::milliseconds(kWaitMs)));
    ::close(fd);
    auto targets = socks_->Targets();
    // The connection to the routed address still reaches the proxy by name.
    EXPECT_NE(std::find(targets.begin(), targets.end(), "abroad.test:7"), targets.end());
}

// A TXT question is not answered by the program. It must go to the name server, over TCP, through
// the proxy.
TEST_F(Tun2SocksTunnelTest, OtherQuestionsGoToTheNameServerThroughTheProxy) {
    auto answer = AskDns(DnsQuery("text.test", 16, 0x5151));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0x51);
    EXPECT_EQ(answer[7], 1);
    EXPECT_EQ(std::string(answer.end() - 2, answer.end()), "ok");
    // The name server is the only target, with no direct lookup.
    EXPECT_EQ(socks_->Targets(), std::vector<std::string>{"8.8.8.8:53"});
    // Malformed queries do not stop the server.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = Addr("198.18.0.2");
    auto truncated = DnsQuery("cut.test", 1, 4);
    // Drops the last 3 bytes, which cuts into the type and class.
    truncated.resize(truncated.size() - 3);
    for (const auto& junk : {std::vector<uint8_t>{1, 2, 3}, truncated})
        ::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    // The server still answers after the junk.
    EXPECT_FALSE(AskDns(DnsQuery("still.test", 1, 3)).empty());
}

// The proxy refuses port 9. The program must end its client's connection instead of leaving it
// open.
TEST_F(Tun2SocksTunnelTest, ARefusedTargetEndsTheProgramsConnection) {
    int fd = ConnectTo(Addr("198.19.9.9"), 9);
    char byte;
    // The reset may reach connect itself, or come after the handshake as a failed or empty read.
    if (fd < 0) {
        // Ended so quickly that connect() itself saw the reset.
        EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
    } else {
        WriteAll(fd, "x", 1);
        pollfd w{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&w, 1, kWaitMs), 1);
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    // The tunnel keeps working.
    int next = ConnectTo(Addr("198.19.9.9"), 7);
    // A refused connection must not harm later ones to the same address.
    ASSERT_GE(next, 0);
    ASSERT_TRUE(WriteAll(next, "y", 1));
    EXPECT_TRUE(ReadExactly(next, &byte, 1, Clock::now() + std::chrono::milliseconds(kWaitMs)));
    ::close(next);
}

// The end: every thread of the tunnel is stopped and joined before main
// returns, while the program's connection is open; no signal ends it.
TEST_F(Tun2SocksTunnelTest, SigtermEndsTheProgramCleanlyWithAConnectionOpen) {
    // The echo round trip shows the connection is open through the proxy before SIGTERM.
    int fd = ConnectTo(Addr("198.19.9.9"), 7);
    ASSERT_GE(fd, 0);
    char byte = 'z';
    ASSERT_TRUE(WriteAll(fd, &byte, 1));
    ASSERT_TRUE(ReadExactly(fd, &byte, 1, Clock::now() + std::chrono::milliseconds(kWaitMs)));
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    // The program's output closes as it ends.
    auto deadline = Clock::now() + std::chrono::seconds(3);
    char buffer[256];
    ssize_t n = 1;
    // Reads until end of file or until poll times out. n stays 0 only if end of file came, which
    // means the program closed its output.
    for (pollfd w{out_, POLLIN, 0}; n > 0 && ::poll(&w, 1, Remaining(deadline)) == 1;) n = ::read(out_, buffer, sizeof buffer);
    ASSERT_EQ(n, 0) << "still running 3 s after SIGTERM";
    int status = 0;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    // Cleared so TearDown neither signals nor waits for a process that has already been reaped.
    pid_ = -1;
    // A normal exit with status 0, not death by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(fd);
}

// Start-up faults need no device: the program ends with a line the engine
// turns into the right reason.
TEST(Tun2SocksProgramTest, StartUpFaultsEndWithTheLineTheEngineReads) {
    // A plain test with no namespace. Each case runs the program through popen with stderr merged
    // into stdout.
    std::string dir = ::testing::TempDir();
    std::string noProxy = dir + "t2s-noproxy.ini", garbled = dir + "t2s-garbled.ini";
    std::ofstream(noProxy) << "[route]\nv = 198.18.0.0/15\n";
    std::ofstream(garbled) << "[route]\nv = 198.18.0.0/15\nnonsense\n";
    struct Case {
        std::vector<std::string> args;
        int32_t reason;  // -1: no state at all
    } cases[] = {
        {{"--config=" + dir + "t2s-missing.ini"}, -1},
        {{}, -1},
        {{"--config=" + noProxy, "--extra"}, -1},
        {{"--config=" + noProxy}, REASON_DEFAULT_PROXY},
        {{"--config=" + garbled}, REASON_DEFAULT_PROXY},
    };
    // Missing config, no arguments, and an extra argument must print no state line. Configs
    // without a proxy, garbled ones included, must print one failed state with
    // REASON_DEFAULT_PROXY.
    for (auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), TUN2SOCKS_PROGRAM);
        std::string command;
        // Each argument is single-quoted for the shell that popen runs.
        for (auto& a : args) command += "'" + a + "' ";
        FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        int status = ::pclose(pipe);
        // Every case must exit with a nonzero status.
        EXPECT_NE(WEXITSTATUS(status), 0) << command;
        // Widens byte by byte, as the engine's parser takes wide text.
        std::wstring wide(output.begin(), output.end());
        auto states = Tun2SocksOutputStates(wide);
        if (c.reason < 0) {
            EXPECT_TRUE(states.empty()) << output;
        } else {
            ASSERT_EQ(states.size(), 1u) << output;
            EXPECT_EQ(states[0].first, ENGINE_FAILED);
            EXPECT_EQ(states[0].second, c.reason);
        }
    }
    ::unlink(noProxy.c_str());
    ::unlink(garbled.c_str());
}

}  // namespace
