/*
 * Gathers network facts on Linux from /proc text tables and from sockets: routes and the default
 * route, interfaces, TCP ports in use, which process owns a loopback listener, DNS servers, and
 * TCP connect and ICMP echo timings. The parsers are plain functions on text, and the readers only
 * fetch files and hand the text on. The second half reads and writes the system proxy through
 * GSettings. Each public proxy call posts its GIO work through RunOnSettingsThread, and a write is
 * checked by reading back from a fresh view of the store.
 */
#include "plat/net.h"

#include "plat/settings_thread.h"

#include <algorithm>
#include <charconv>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

// Reads the whole file as binary. Returns false only when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// Splits on any run of whitespace, so no field is ever empty.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// At most eight hex digits, so the value fits 32 bits. "0100007F" gives 0x0100007F. No sign and no
// 0x prefix are accepted.
bool ParseHex32(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

bool ParseDecimal(const std::string& text, int64_t limit, int64_t& value) {
    // Ten digits at most keeps v below 10^10, well within int64, before the limit test. "65536"
    // with a limit of 65535 fails.
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return false;
    value = v;
    return true;
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of an answer, at least 1: a delay of 0 means "not measured"
// to the callers, so a node answering within 1 ms must not read as one.
int32_t AnswerMs(std::chrono::steady_clock::time_point start) {
    return static_cast<int32_t>(std::max<int64_t>(1, ElapsedMs(start)));
}

// Waits for the socket to become ready for the events until the deadline.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The time left is recomputed after each EINTR, so interruptions do not stretch the deadline.
    // Any event poll reports counts as ready, including an error or a hangup, and callers check
    // the socket afterwards.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

uint16_t Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    // The internet checksum: big-endian 16-bit words are summed, an odd last byte is padded with
    // zero, carries are folded back in, and the sum is complemented.
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t& address) {
    in_addr a{};
    // inet_pton accepts only four dotted decimal parts. The address is kept in network order, as
    // it lies in memory.
    if (text.size() > 15 || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = a.s_addr;
    return true;
}

std::string FormatIpv4(uint32_t address) {
    char buffer[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return buffer;
}

bool IsIpv6Text(const std::string& text) {
    in6_addr a{};
    return text.size() < INET6_ADDRSTRLEN && ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool IsValidInterfaceName(const std::string& name) {
    // IFNAMSIZ counts the terminating NUL, so a name of IFNAMSIZ - 1 characters is the longest
    // accepted. Names like "." and "..", a leading '-' and any character outside the listed set
    // are refused.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." || name[0] == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-' || c == '@';
        if (!ok) return false;
    }
    return true;
}

// Parses a route table in the layout the kernel uses for /proc/net/route. Unreadable lines are
// skipped rather than failing the whole table.
std::vector<RouteEntry> ParseRouteTable(const std::string& text) {
    std::vector<RouteEntry> routes;
    std::istringstream in(text);
    std::string line;
    // Only the first line may be a header, so a table without one loses no route.
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
            header = false;
            if (line.rfind("Iface", 0) == 0) continue;
        }
        std::vector<std::string> f = Fields(line);
        // Fields used are 0 Iface, 1 Destination, 2 Gateway, 3 Flags, 6 Metric and 7 Mask. Any bad
        // number drops just that line.
        if (f.size() < 8 || !IsValidInterfaceName(f[0])) continue;
        RouteEntry r;
        uint32_t dest, gw, flags, mask;
        int64_t metric;
        if (!ParseHex32(f[1], dest) || !ParseHex32(f[2], gw) || !ParseHex32(f[3], flags) ||
            !ParseDecimal(f[6], UINT32_MAX, metric) || !ParseHex32(f[7], mask))
            continue;
        r.iface = f[0];
        // The kernel prints the network-order words as host integers, so
        // the value read back is the address as it lies in memory.
        r.destination = dest;
        r.gateway = gw;
        r.flags = flags;
        r.metric = static_cast<uint32_t>(metric);
        r.mask = mask;
        routes.push_back(r);
    }
    return routes;
}

bool ReadRouteTable(const std::string& path, std::vector<RouteEntry>& routes) {
    std::string text;
    if (!ReadFile(path, text)) return false;
    routes = ParseRouteTable(text);
    return true;
}

const RouteEntry* FindDefaultRoute(const std::vector<RouteEntry>& routes) {
    const RouteEntry* best = nullptr;
    for (const RouteEntry& r : routes) {
        // A default route has destination 0, mask 0 and the up flag set. The lowest metric wins,
        // and the first one listed wins a tie.
        if (r.destination != 0 || r.mask != 0 || !(r.flags & kRouteUp)) continue;
        if (!best || r.metric < best->metric) best = &r;
    }
    // The pointer refers into routes, so it is valid only while that vector is unchanged. It is
    // null when no route qualifies.
    return best;
}

int32_t InterfaceIndex(const std::string& name) {
    if (!IsValidInterfaceName(name)) return -1;
    unsigned index = ::if_nametoindex(name.c_str());
    // if_nametoindex returns 0 for an unknown name, and that maps to -1, as does an index too
    // large for int32.
    return index == 0 || index > INT32_MAX ? -1 : static_cast<int32_t>(index);
}

std::vector<std::string> ListInterfaces() {
    std::vector<std::string> names;
    struct if_nameindex* list = ::if_nameindex();
    if (!list) return names;
    // The list ends with an entry whose index is 0.
    for (struct if_nameindex* i = list; i->if_index != 0 && i->if_name; ++i) {
        std::string name = i->if_name;
        // The loopback is not a network adapter.
        if (name == "lo") continue;
        names.push_back(name);
    }
    ::if_freenameindex(list);
    return names;
}

std::set<uint16_t> ParseTcpTablePorts(const std::string& text) {
    std::set<uint16_t> ports;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The header line starts with "sl" and has no trailing colon, so it is skipped. Data lines
        // start like "0:".
        std::vector<std::string> f = Fields(line);
        // "sl local_address rem_address st ...": local is ADDRESS:PORT in hex.
        if (f.size() < 4 || f[0].empty() || f[0].back() != ':') continue;
        size_t colon = f[1].rfind(':');
        uint32_t port;
        // The port is the hex after the last colon. IPv6 tables write the address as 32 hex digits
        // without colons, so the same split works for both.
        if (colon == std::string::npos || !ParseHex32(f[1].substr(colon + 1), port) || port > 0xFFFF) continue;
        ports.insert(static_cast<uint16_t>(port));
    }
    return ports;
}

// Ports are added to the caller's set without clearing it. Returns true if at least one table
// could be read.
bool ReadTcpPortsInUse(const std::vector<std::string>& paths, std::set<uint16_t>& ports) {
    bool any = false;
    for (const std::string& path : paths) {
        std::string text;
        if (!ReadFile(path, text)) continue;
        any = true;
        std::set<uint16_t> found = ParseTcpTablePorts(text);
        ports.insert(found.begin(), found.end());
    }
    return any;
}

// Returns the socket inodes of listeners on port that answer on the loopback, whether bound to
// loopback itself or to the any-address, in IPv4, IPv6 or IPv4-mapped form.
std::vector<uint64_t> ParseLoopbackListeners(const std::string& text, uint16_t port) {
    // Local addresses as the kernel prints them: 32-bit words in host order.
    static const char* const kAnswering[] = {
        "0100007F", "00000000",                                               // 127.0.0.1, 0.0.0.0
        "00000000000000000000000000000000",                                   // ::
        "0000000000000000FFFF00000100007F", "0000000000000000FFFF000000000000",  // ::ffff:127.0.0.1, ::ffff:0.0.0.0
    };
    std::vector<uint64_t> inodes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = Fields(line);
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
        if (f.size() < 10 || f[0].empty() || f[0].back() != ':' || f[3] != "0A") continue;
        const size_t colon = f[1].rfind(':');
        uint32_t local;
        if (colon == std::string::npos || !ParseHex32(f[1].substr(colon + 1), local) || local != port) continue;
        std::string address = f[1].substr(0, colon);
        // Upper-cased so that hex in either case matches the table above.
        std::transform(address.begin(), address.end(), address.begin(), ::toupper);
        if (std::find(std::begin(kAnswering), std::end(kAnswering), address) == std::end(kAnswering)) continue;
        uint64_t inode = 0;
        const auto [end, error] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode);
        // The whole field must parse as a nonzero number.
        if (error == std::errc() && end == f[9].data() + f[9].size() && inode != 0) inodes.push_back(inode);
    }
    return inodes;
}

// Process means the pid or one of its descendants holds every matching listener. Other means at
// least one listener is held outside that tree. Nobody means the tables were read but nothing
// listens. Unknown means the tables or the descriptors could not be read.
ListenerOwner LoopbackListenerOwner(uint16_t port, int pid, const std::vector<std::string>& tables) {
    std::vector<uint64_t> listeners;
    bool read = false;
    for (const std::string& path : tables) {
        std::string text;
        if (!ReadFile(path, text)) continue;
        read = true;
        for (uint64_t inode : ParseLoopbackListeners(text, port)) listeners.push_back(inode);
    }
    // Unknown when no table could be read or pid is not a process id.
    if (!read || pid <= 0) return ListenerOwner::Unknown;
    if (listeners.empty()) return ListenerOwner::Nobody;
    // The process and the processes it started (a program may leave its
    // listening to a child of its own).
    std::vector<int> tree = {pid};
    std::vector<std::pair<int, int>> parents;  // (process, its parent)
    std::error_code ec;
    // Collects (process, parent) pairs for every numeric /proc entry. Processes that vanish
    // mid-scan are simply skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        int process = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), process).ec != std::errc()) continue;
        std::string stat;
        if (!ReadFile(entry.path().string() + "/stat", stat)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        int parent = 0;
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const char* at = stat.data() + close + 4;
        if (std::from_chars(at, stat.data() + stat.size(), parent).ec == std::errc() && parent > 0)
            parents.emplace_back(process, parent);
    }
    // The tree grows breadth-first. Each added process is scanned in turn for its own children, so
    // grandchildren join too, and the find keeps entries unique.
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == tree[i] && std::find(tree.begin(), tree.end(), process) == tree.end())
                tree.push_back(process);
    std::set<uint64_t> held;
    bool readable = false;
    for (int process : tree) {
        // A process whose fd folder cannot be listed, such as another user's or one that has
        // exited, is skipped.
        std::filesystem::directory_iterator fds("/proc/" + std::to_string(process) + "/fd", ec);
        if (ec) continue;
        readable = true;
        for (const auto& fd : fds) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            // Socket links read "socket:[12345]". The digits start at offset 8 and must end
            // exactly at the closing bracket.
            if (ec || target.rfind("socket:[", 0) != 0 || target.back() != ']') continue;
            uint64_t inode = 0;
            const char* last = target.data() + target.size() - 1;
            const auto [end, error] = std::from_chars(target.data() + 8, last, inode);
            if (error == std::errc() && end == last) held.insert(inode);
        }
    }
    if (!readable) return ListenerOwner::Unknown;
    // One listener held elsewhere is enough to answer Other, for example when this tree holds the
    // IPv4 socket and another program holds the IPv6 one.
    for (uint64_t inode : listeners)
        if (!held.count(inode)) return ListenerOwner::Other;
    return ListenerOwner::Process;
}

std::vector<std::string> ParseResolvConf(const std::string& text) {
    std::vector<std::string> servers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = Fields(line);
        // Only nameserver lines that give a literal IPv4 or IPv6 address are kept, in file order.
        if (f.size() >= 2 && f[0] == "nameserver") {
            uint32_t a;
            if (ParseIpv4(f[1], a) || IsIpv6Text(f[1])) servers.push_back(f[1]);
        }
    }
    return servers;
}

std::vector<std::string> ParseResolvedLinkServers(const std::string& text) {
    std::vector<std::string> servers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SERVERS=", 0) != 0) continue;
        for (std::string item : Fields(line.substr(8))) {
            // Entries may carry a port, an interface or a server name:
            // "1.2.3.4:53%eth0#dns.example"; the address alone is kept.
            size_t cut = item.find_first_of("#%");
            if (cut != std::string::npos) item.resize(cut);
            uint32_t a;
            if (!ParseIpv4(item, a)) {
                size_t colon = item.rfind(':');
                if (colon != std::string::npos && ParseIpv4(item.substr(0, colon), a)) item.resize(colon);
                else if (item.size() > 2 && item.front() == '[' && item.find(']') != std::string::npos)
                    item = item.substr(1, item.find(']') - 1);
            }
            if (ParseIpv4(item, a) || IsIpv6Text(item)) servers.push_back(item);
        }
    }
    return servers;
}

// Returns the connect time in ms, at least 1, or -1 on a bad address, a failed connect or a
// timeout.
int32_t TcpConnectTime(const std::string& ipv4, uint16_t port, int timeoutMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (!ParseIpv4(ipv4, to.sin_addr.s_addr)) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    auto start = std::chrono::steady_clock::now();
    int32_t result = -1;
    // The socket is non-blocking. An immediate success is timed at once. EINPROGRESS waits until
    // the socket is writable, then SO_ERROR tells success from a refused or failed connect.
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r == 0) {
        result = AnswerMs(start);
    } else if (errno == EINPROGRESS &&
               WaitFor(fd, POLLOUT, start + std::chrono::milliseconds(timeoutMs))) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            result = AnswerMs(start);
    }
    ::close(fd);
    return result;
}

bool IcmpUnprivilegedAllowed() {
    std::string text;
    if (!ReadFile("/proc/sys/net/ipv4/ping_group_range", text)) return false;
    std::istringstream in(text);
    int64_t low = 1, high = 0;
    // The file holds the lowest and highest group ids allowed unprivileged ICMP sockets. A range
    // with low above high allows none.
    if (!(in >> low >> high) || low > high) return false;
    // The first getgroups call only counts the supplementary groups. The effective group is added
    // because that list may not include it.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    groups.push_back(::getegid());
    for (gid_t g : groups)
        if (static_cast<int64_t>(g) >= low && static_cast<int64_t>(g) <= high) return true;
    return false;
}

bool ReadEchoReply(const uint8_t* data, size_t size, IcmpSocketKind kind, uint16_t& identifier,
                   uint16_t& sequence) {
    const uint8_t* icmp = data;
    if (kind == IcmpSocketKind::Raw) {  // a raw socket hands over the IP header too
        if (size < 20) return false;
        // The low nibble of the first byte counts 32-bit words: 0x45 means 20 bytes, and IP
        // options make the header longer.
        size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
        if (header < 20 || size < header) return false;
        icmp += header;
        size -= header;
    }
    // An echo reply carries the identifier in bytes 4–5 and the sequence in bytes 6–7, both
    // big-endian.
    if (size < 8 || icmp[0] != ICMP_ECHOREPLY) return false;
    identifier = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
    sequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    return true;
}

// Returns the round trip in ms, at least 1, or -1. When error is given it receives the errno
// value, or ETIMEDOUT if no matching reply came back in time.
int32_t IcmpEcho(const std::string& ipv4, int timeoutMs, IcmpSocketKind kind, int* error) {
    if (error) *error = 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (!ParseIpv4(ipv4, to.sin_addr.s_addr)) {
        if (error) *error = EINVAL;
        return -1;
    }
    bool raw = kind == IcmpSocketKind::Raw;
    // Datagram ICMP is the unprivileged ping socket that ping_group_range governs. The raw kind
    // needs privilege.
    int fd = ::socket(AF_INET, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        if (error) *error = errno;
        return -1;
    }
    // A process-wide counter, so concurrent echoes use different sequence numbers. It starts at 1
    // and wraps after 65535.
    static std::atomic_uint16_t serial{0};
    uint16_t sequence = ++serial;
    // A ping socket chooses the identifier itself (its local "port"); a raw
    // socket sees every echo reply of the machine, so it uses its own.
    uint16_t identifier = static_cast<uint16_t>(::getpid() ^ 0x5a5a);
    // A 64-byte echo request: type, code 0, checksum, identifier, sequence, a fixed marker and
    // zero padding.
    uint8_t packet[64] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memcpy(packet + 8, "pelmora-echo", 12);
    // The checksum is computed while its own field is still zero, then stored big-endian.
    uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);

    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::milliseconds(timeoutMs);
    int32_t result = -1;
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != sizeof packet) {
        if (error) *error = errno;
        ::close(fd);
        return -1;
    }
    uint8_t reply[1500];
    // Reading continues until the deadline, and anything that is not this echo is dropped: replies
    // from other hosts, other sequences, and on a raw socket other identifiers.
    while (WaitFor(fd, POLLIN, deadline)) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        uint16_t id = 0;
        uint16_t seq = 0;
        if (!ReadEchoReply(reply, static_cast<size_t>(n), kind, id, seq) ||
            from.sin_addr.s_addr != to.sin_addr.s_addr)
            continue;
        if (seq != sequence || (raw && id != identifier)) continue;
        result = AnswerMs(start);
        break;
    }
    // When the loop ends without a match and no error was recorded, including after a receive
    // failure, the reason given is ETIMEDOUT.
    if (result < 0 && error && *error == 0) *error = ETIMEDOUT;
    ::close(fd);
    return result;
}

// ---- system proxy through GSettings ----

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";
constexpr const char* kHttpsSchema = "org.gnome.system.proxy.https";

bool HasSchema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    // TRUE also searches the parent schema sources.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

// Without a backend that stores settings (dconf, or the keyfile one) GIO
// falls back to keeping them in memory, where no other program sees them:
// writing there would only look like success.
bool BackendKeepsSettings() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return false;
    const char* type = G_OBJECT_TYPE_NAME(backend);
    // The two in-memory or discarding backends are told apart by their GObject type names.
    bool keeps = std::strcmp(type, "GMemorySettingsBackend") != 0 && std::strcmp(type, "GNullSettingsBackend") != 0;
    g_object_unref(backend);
    return keeps;
}

}  // namespace

namespace {

// The keyfile backend's file (GIO's own default when it names none), "" for
// any other backend.
std::string KeyfileOf(GSettingsBackend* backend) {
    // Only the keyfile backend has a file. Its filename property is read only when the class
    // exposes it as readable.
    if (std::strcmp(G_OBJECT_TYPE_NAME(backend), "GKeyfileSettingsBackend") != 0) return std::string();
    std::string file;
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(backend), "filename");
    if (spec && (spec->flags & G_PARAM_READABLE)) {
        gchar* name = nullptr;
        g_object_get(backend, "filename", &name, nullptr);
        if (name) file = name;
        g_free(name);
    }
    // When no filename is set, this is the path the keyfile backend uses by default.
    if (file.empty()) file = std::string(g_get_user_config_dir()) + "/glib-2.0/settings/keyfile";
    return file;
}

// Returns "keyfile:" followed by the resolved file path, or "desktop" for any other backend or
// none.
std::string SystemProxyStoreHere() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return "desktop";
    const std::string file = KeyfileOf(backend);
    g_object_unref(backend);
    if (file.empty()) return "desktop";
    std::error_code ec;
    // Resolves links and dot segments as far as the path exists, so two spellings of one file
    // compare equal. On error the path is kept as given.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
    return "keyfile:" + (ec ? file : canonical.string());
}

bool SystemProxyStoreBlankHere() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return false;
    const std::string file = KeyfileOf(backend);
    g_object_unref(backend);
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // An empty file, one that does not parse as a key file, or one with no groups counts as blank.
    // A missing file, a non-regular file and any other backend do not.
    if (st.st_size == 0) return true;
    GKeyFile* keys = g_key_file_new();
    bool blank = !g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr);
    if (!blank) {
        gsize groups = 0;
        g_strfreev(g_key_file_get_groups(keys, &groups));
        blank = groups == 0;
    }
    g_key_file_free(keys);
    return blank;
}

}  // namespace

bool SystemProxyStoreBlank() {
    bool blank = false;
    RunOnSettingsThread([&] { blank = SystemProxyStoreBlankHere(); });
    return blank;
}

std::string SystemProxyStore() {
    // Asked first at start, from the window thread: the store must still be
    // made on its own thread.
    std::string store;
    RunOnSettingsThread([&] { store = SystemProxyStoreHere(); });
    return store;
}

// Returns true once the keyfile has gone quietMs without a change, or right away for a backend
// without a file. Returns false at boundMs or when the watch cannot be set up.
bool WaitSystemProxyStoreQuiet(int quietMs, int boundMs) {
    std::string file;
    RunOnSettingsThread([&] {
        GSettingsBackend* backend = g_settings_backend_get_default();
        if (!backend) return;
        file = KeyfileOf(backend);
        g_object_unref(backend);
    });
    // A backend without a file has nothing to watch.
    if (file.empty()) return true;
    const std::filesystem::path path(file);
    const std::string name = path.filename().string();
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    // The folder is watched rather than the file, so a writer that replaces the file by rename is
    // still seen.
    if (::inotify_add_watch(watch, path.parent_path().c_str(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
        ::close(watch);
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto bound = Clock::now() + std::chrono::milliseconds(boundMs);
    // Example with quiet 200 and bound 1000: events at 100 ms and 250 ms move the quiet point to
    // 450 ms, and the wait succeeds there.
    auto quietAt = Clock::now() + std::chrono::milliseconds(quietMs);
    bool quiet = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= quietAt) {
            quiet = true;
            break;
        }
        if (now >= bound) break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(quietAt, bound) - now);
        pollfd p{watch, POLLIN, 0};
        // The +1 makes up for the duration_cast truncating, so poll cannot wake a moment before
        // quietAt and spin on a zero wait.
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()) + 1);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Only the file's own events restart the quiet time: the folder
        // holds other files too.
        alignas(inotify_event) char events[4096];
        // The descriptor is non-blocking, so read drains the queue until it returns -1.
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && name == event->name)
                    quietAt = Clock::now() + std::chrono::milliseconds(quietMs);
                // Each event is followed by len bytes of its name, which is padded with NULs.
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    ::close(watch);
    return quiet;
}

namespace {

// Takes ownership of a GLib string, frees it, and maps null to an empty string.
std::string TakeString(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Escapes the backslash and the tab, newline and carriage return that delimit the serialised form,
// so each value stays on one line after its tab.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone trailing backslash is kept as it is. Any other escaped character yields itself,
        // so "\q" gives "q" and "\\" gives one backslash.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

bool ReadSystemProxyHere(SystemProxySettings& settings);
bool WriteSystemProxyHere(const SystemProxySettings& settings);

}  // namespace

bool SystemProxyAvailable() {
    bool available = false;
    RunOnSettingsThread([&] {
        // All three schemas must be installed, and the backend must store the settings somewhere
        // other programs can see.
        available =
            HasSchema(kProxySchema) && HasSchema(kHttpSchema) && HasSchema(kHttpsSchema) && BackendKeepsSettings();
    });
    return available;
}

bool ReadSystemProxy(SystemProxySettings& settings) {
    bool read = false;
    RunOnSettingsThread([&] { read = ReadSystemProxyHere(settings); });
    return read;
}

bool WriteSystemProxy(const SystemProxySettings& settings) {
    bool written = false;
    RunOnSettingsThread([&] { written = WriteSystemProxyHere(settings); });
    return written;
}

namespace {

// The store as other programs see it now, or null when it cannot be read.
// The process's keyfile backend answers from its own copy, which keeps what
// it failed to write and misses another writer's change until it hears of
// it: a new backend loads the file itself. Other backends answer from their
// database once synced.
GSettingsBackend* StoredView() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return nullptr;
    std::string file = KeyfileOf(backend);
    // A non-keyfile backend is returned as the process's own, and the caller receives this
    // reference.
    if (file.empty()) return backend;
    g_object_unref(backend);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return nullptr;  // e.g. its folder is a plain file
        // No file yet: everything has its default, unless the folder is gone too.
        struct stat folder {};
        std::string dir = std::filesystem::path(file).parent_path().string();
        // Only a folder path that exists as something other than a folder is refused. A missing
        // folder still yields a view with every default.
        if (::stat(dir.c_str(), &folder) == 0 && !S_ISDIR(folder.st_mode)) return nullptr;
    } else if (!S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK) != 0) {
        return nullptr;
    }
    // A new keyfile backend reads the file as it is now, not the default backend's cached copy.
    // The caller owns it.
    return g_keyfile_settings_backend_new(file.c_str(), "/", nullptr);
}

// Field-by-field equality. The ignore-host lists must match in order.
bool SameSettings(const SystemProxySettings& a, const SystemProxySettings& b) {
    return a.mode == b.mode && a.autoconfigUrl == b.autoconfigUrl && a.ignoreHosts == b.ignoreHosts &&
           a.httpHost == b.httpHost && a.httpPort == b.httpPort && a.httpsHost == b.httpsHost &&
           a.httpsPort == b.httpsPort;
}

bool ReadSystemProxyHere(SystemProxySettings& settings) {
    // SystemProxyAvailable posts to the settings thread itself. Called from that thread, it runs
    // in place.
    if (!SystemProxyAvailable()) return false;
    GSettingsBackend* store = StoredView();
    if (!store) return false;
    GSettings* proxy = g_settings_new_with_backend(kProxySchema, store);
    GSettings* http = g_settings_new_with_backend(kHttpSchema, store);
    GSettings* https = g_settings_new_with_backend(kHttpsSchema, store);
    // Each GSettings takes its own reference to the backend, so this one can be dropped.
    g_object_unref(store);
    SystemProxySettings s;
    s.mode = TakeString(g_settings_get_string(proxy, "mode"));
    s.autoconfigUrl = TakeString(g_settings_get_string(proxy, "autoconfig-url"));
    gchar** hosts = g_settings_get_strv(proxy, "ignore-hosts");
    for (gchar** h = hosts; h && *h; ++h) s.ignoreHosts.emplace_back(*h);
    g_strfreev(hosts);
    s.httpHost = TakeString(g_settings_get_string(http, "host"));
    s.httpPort = g_settings_get_int(http, "port");
    s.httpsHost = TakeString(g_settings_get_string(https, "host"));
    s.httpsPort = g_settings_get_int(https, "port");
    g_object_unref(proxy);
    g_object_unref(http);
    g_object_unref(https);
    settings = std::move(s);
    return true;
}

// One key of a schema's, checked against its type and range, for a change
// set; false when the schema or key is missing or refuses the value.
bool AddKey(GTree* change, const char* schemaId, const char* name, GVariant* value) {
    // Sinking a floating value lets the refusal paths release it. When the value is added, the
    // tree holds a reference of its own.
    g_variant_ref_sink(value);
    bool added = false;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    const gchar* path = schema ? g_settings_schema_get_path(schema) : nullptr;
    if (path && g_settings_schema_has_key(schema, name)) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, name);
        if (g_variant_is_of_type(value, g_settings_schema_key_get_value_type(key)) &&
            g_settings_schema_key_range_check(key, value)) {
            // The tree key is the schema path followed by the key name, for example "/a/b/" and
            // "mode" give "/a/b/mode". The tree frees both key and value.
            g_tree_insert(change, g_strconcat(path, name, nullptr), g_variant_ref(value));
            added = true;
        }
        g_settings_schema_key_unref(key);
    }
    if (schema) g_settings_schema_unref(schema);
    g_variant_unref(value);
    return added;
}

// Every key in one change set, which the backend takes at once: the keyfile
// backend rewrites its file once, dconf applies one change. Another program
// of the keyfile store writes back the whole file as it read it, so no
// state between two settings may ever be there for it to read.
bool WriteOnce(const SystemProxySettings& s) {
    if (s.mode != "none" && s.mode != "manual" && s.mode != "auto") return false;
    if (s.httpPort < 0 || s.httpPort > 65535 || s.httpsPort < 0 || s.httpsPort > 65535) return false;
    GTree* change = g_tree_new_full(
        [](gconstpointer a, gconstpointer b, gpointer) {
            return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
        },
        nullptr, g_free, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    std::vector<const gchar*> hosts;
    for (const std::string& h : s.ignoreHosts) hosts.push_back(h.c_str());
    // && stops at the first refused key, so nothing is written unless all seven keys pass.
    bool ok = AddKey(change, kProxySchema, "mode", g_variant_new_string(s.mode.c_str())) &&
              AddKey(change, kProxySchema, "autoconfig-url", g_variant_new_string(s.autoconfigUrl.c_str())) &&
              AddKey(change, kProxySchema, "ignore-hosts",
                     g_variant_new_strv(hosts.data(), static_cast<gssize>(hosts.size()))) &&
              AddKey(change, kHttpSchema, "host", g_variant_new_string(s.httpHost.c_str())) &&
              AddKey(change, kHttpSchema, "port", g_variant_new_int32(s.httpPort)) &&
              AddKey(change, kHttpsSchema, "host", g_variant_new_string(s.httpsHost.c_str())) &&
              AddKey(change, kHttpsSchema, "port", g_variant_new_int32(s.httpsPort));
    GSettingsBackend* backend = ok ? g_settings_backend_get_default() : nullptr;
    if (backend) {
        // write_tree hands the whole tree to the backend as one change. g_settings_sync then
        // flushes pending writes before anything reads back.
        ok = G_SETTINGS_BACKEND_GET_CLASS(backend)->write_tree(backend, change, nullptr);
        g_settings_sync();
        g_object_unref(backend);
    } else {
        ok = false;
    }
    g_tree_unref(change);
    return ok;
}

// Writes s and confirms it through a fresh view of the store. Returns false on a refused value or
// a failed read, or when three rounds never read back equal.
bool WriteSystemProxyHere(const SystemProxySettings& s) {
    if (!SystemProxyAvailable()) return false;
    if (s.mode != "none" && s.mode != "manual" && s.mode != "auto") return false;
    if (s.httpPort < 0 || s.httpPort > 65535 || s.httpsPort < 0 || s.httpsPort > 65535) return false;
    // Read back from the store: a write that did not reach the file, or that
    // another writer of the same file replaced with what it had read before,
    // is no success. Such a writer rewrites the whole file, so a second try
    // usually holds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SystemProxySettings back;
        // A refused write or a failed read ends the attempt at once. Only a mismatch leads to
        // another round.
        if (!WriteOnce(s)) return false;
        if (!ReadSystemProxyHere(back)) return false;
        if (SameSettings(back, s)) return true;
    }
    return false;
}

}  // namespace

// One key per line, as name, tab and escaped value. Each ignore-host gets its own line, so the
// list keeps its order when ParseSystemProxy reads it back.
std::string SerializeSystemProxy(const SystemProxySettings& s) {
    std::string out;
    out += "mode\t" + Escape(s.mode) + "\n";
    out += "autoconfig-url\t" + Escape(s.autoconfigUrl) + "\n";
    for (const std::string& h : s.ignoreHosts) out += "ignore-host\t" + Escape(h) + "\n";
    out += "http-host\t" + Escape(s.httpHost) + "\n";
    out += "http-port\t" + std::to_string(s.httpPort) + "\n";
    out += "https-host\t" + Escape(s.httpsHost) + "\n";
    out += "https-port\t" + std::to_string(s.httpsPort) + "\n";
    return out;
}

// Builds into a local copy and assigns to settings only on success, so a failed parse leaves the
// caller's settings untouched.
bool ParseSystemProxy(const std::string& text, SystemProxySettings& settings) {
    SystemProxySettings s;
    std::istringstream in(text);
    std::string line;
    bool haveMode = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        size_t tab = line.find('\t');
        // A non-empty line without a tab fails the whole parse. Unknown keys are ignored, and a
        // repeated key takes its last value.
        if (tab == std::string::npos) return false;
        std::string key = line.substr(0, tab);
        std::string value = Unescape(line.substr(tab + 1));
        int64_t number = 0;
        if (key == "mode") {
            s.mode = value;
            haveMode = value == "none" || value == "manual" || value == "auto";
        } else if (key == "autoconfig-url") {
            s.autoconfigUrl = value;
        } else if (key == "ignore-host") {
            s.ignoreHosts.push_back(value);
        } else if (key == "http-host") {
            s.httpHost = value;
        } else if (key == "https-host") {
            s.httpsHost = value;
        } else if (key == "http-port" || key == "https-port") {
            // A port must be plain decimal from 0 to 65535, or the whole parse fails.
            if (!ParseDecimal(value, 65535, number)) return false;
            (key == "http-port" ? s.httpPort : s.httpsPort) = static_cast<int32_t>(number);
        }
    }
    // A valid mode must appear, and the last mode line decides.
    if (!haveMode) return false;
    settings = std::move(s);
    return true;
}

}  // namespace plat
