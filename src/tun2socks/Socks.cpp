/*
 * Speaks SOCKS5 without authentication over non-blocking sockets, with every step bounded by a
 * deadline. SocksRequest connects to the proxy, sends the greeting and one request, and reads the
 * reply in pieces whose length ParseSocksReply works out from the bytes already read; SocksConnect
 * and SocksUdpAssociate only choose the command. SocksUdpHeader and SocksUdpPayloadOffset add and
 * strip the header of relayed datagrams. Every wait goes through WaitFor, which also watches the
 * descriptor given to SetSocksStopFd, so a stop makes every pending exchange with the proxy fail.
 */
#include "Socks.h"

#include "Packet.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace t2s {

namespace {

using Clock = std::chrono::steady_clock;

// Readable once the tunnel stops: every wait of a connection ends then.
std::atomic<int> stopFd{-1};

// Milliseconds left, never negative: poll takes a negative timeout as no limit, so a deadline that
// has passed must become 0, which returns at once.
int Remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// True only when fd shows one of the events. It is false on timeout, once the stop descriptor is
// readable, or on a poll error other than EINTR. With no stop descriptor (-1), poll ignores the
// second entry.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p[2] = {{fd, events, 0}, {stopFd.load(), POLLIN, 0}};
        int n = ::poll(p, 2, Remaining(deadline));
        // The stop is checked before fd, so it wins even when both are ready.
        if (n > 0 && p[1].revents != 0) return false;
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

void SetSocksStopFd(int fd) { stopFd = fd; }

// One deadline covers the whole transfer, not each send. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. A send of 0 bytes, or any error other than EINTR and EAGAIN, fails.
bool SendAll(int fd, const void* data, size_t size, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

// A recv that returns 0 (the peer closed) while bytes are still owed is a failure.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline)) continue;
        return false;
    }
    return true;
}

namespace {

// One request (CONNECT 1, UDP ASSOCIATE 3) on a new connection to the proxy;
// the connection, with the address the proxy reports in bound (an IPv4
// address, else zero), or -1.
int SocksRequest(const Endpoint& proxy, uint8_t command, const std::string& host, uint32_t address, uint16_t port,
                 int timeoutMs, Endpoint& bound) {
    if (host.size() > 255) return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(proxy.port);
    to.sin_addr.s_addr = htonl(proxy.address);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    // A non-blocking connect finishes later: writability means it has ended, and SO_ERROR tells
    // whether it succeeded.
    if (!ok && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t length = sizeof error;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t reply[2];
    // Version 5, one method, method 0 (none); the proxy must answer 5, 0 to accept it.
    const uint8_t greeting[] = {5, 1, 0};
    ok = ok && SendAll(fd, greeting, sizeof greeting, Remaining(deadline)) &&
         ReadAll(fd, reply, 2, Remaining(deadline)) && reply[0] == 5 && reply[1] == 0;
    if (ok) {
        // Version, command and a reserved byte come first. Then address type 3 (a name with a
        // length byte) or 1 (four bytes, most significant first). The port follows high byte
        // first: port 443 gives 0x01, 0xBB.
        std::vector<uint8_t> request = {5, command, 0};
        if (!host.empty()) {
            request.push_back(3);
            request.push_back(uint8_t(host.size()));
            request.insert(request.end(), host.begin(), host.end());
        } else {
            request.push_back(1);
            for (int shift = 24; shift >= 0; shift -= 8) request.push_back(uint8_t(address >> shift));
        }
        request.push_back(uint8_t(port >> 8));
        request.push_back(uint8_t(port));
        ok = SendAll(fd, request.data(), request.size(), Remaining(deadline));
    }
    if (ok) {
        // The reply, read as far as its own fields say it goes.
        std::vector<uint8_t> answer;
        // Each round reads only the bytes still missing, so nothing past the reply is taken from
        // the stream. For example, a reply holding a 10-byte name raises need from 4 to 5 and then
        // to 17.
        size_t need = 4;
        SocksReplyState state = SocksReplyState::NeedMore;
        while (ok && state == SocksReplyState::NeedMore) {
            size_t have = answer.size();
            answer.resize(need);
            ok = ReadAll(fd, answer.data() + have, need - have, Remaining(deadline));
            if (ok) state = ParseSocksReply(answer.data(), answer.size(), need, bound);
        }
        ok = ok && state == SocksReplyState::Done;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// bound is cleared first, so it stays zero unless a whole IPv4 reply is there. The total length
// follows the address type: IPv4 gives 4+4+2 = 10 bytes, IPv6 gives 22, and a name gives 5 + its
// length + 2. A nonzero reply code or any other address type is Refused.
SocksReplyState ParseSocksReply(const uint8_t* data, size_t size, size_t& need, Endpoint& bound) {
    bound = Endpoint();
    if (size < 4) {
        need = 4;
        return SocksReplyState::NeedMore;
    }
    if (data[0] != 5 || data[1] != 0) return SocksReplyState::Refused;
    // The bound address the proxy reports: read past it.
    size_t total;
    if (data[3] == 1) total = 4 + 4 + 2;
    else if (data[3] == 4) total = 4 + 16 + 2;
    else if (data[3] == 3) {
        if (size < 5) {
            need = 5;
            return SocksReplyState::NeedMore;
        }
        total = 5 + size_t(data[4]) + 2;
    } else {
        return SocksReplyState::Refused;
    }
    if (size < total) {
        need = total;
        return SocksReplyState::NeedMore;
    }
    // Only an IPv4 bound address is kept; an IPv6 one or a name leaves zero.
    if (data[3] == 1) {
        bound.address = Load32(data + 4);
        bound.port = Load16(data + 8);
    }
    return SocksReplyState::Done;
}

int SocksConnect(const Endpoint& proxy, const std::string& host, uint32_t address, uint16_t port, int timeoutMs) {
    Endpoint bound;
    return SocksRequest(proxy, 1, host, address, port, timeoutMs, bound);
}

int SocksUdpAssociate(const Endpoint& proxy, int timeoutMs, Endpoint& relay) {
    // The program's own address is not known to the proxy's side: 0.0.0.0:0.
    int fd = SocksRequest(proxy, 3, std::string(), 0, 0, timeoutMs, relay);
    if (fd < 0) return -1;
    // A relay on "any address" is on the proxy's host.
    if (relay.address == 0) relay.address = proxy.address;
    // Port 0 leaves nowhere to send datagrams, so the association is given up.
    if (relay.port == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint8_t> SocksUdpHeader(const std::string& host, uint32_t address, uint16_t port) {
    std::vector<uint8_t> header = {0, 0, 0};
    if (!host.empty() && host.size() <= 255) {
        header.push_back(3);
        header.push_back(uint8_t(host.size()));
        header.insert(header.end(), host.begin(), host.end());
    } else {
        header.push_back(1);
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(address >> shift));
    }
    header.push_back(uint8_t(port >> 8));
    header.push_back(uint8_t(port));
    return header;
}

// 0 marks anything unusable, since a real header is at least 10 bytes long. Offsets are 4+4+2 = 10
// for IPv4, 22 for IPv6, and 5 + the name's length + 2 for a name, whose length byte is read only
// when byte 4 exists.
size_t SocksUdpPayloadOffset(const uint8_t* data, size_t size) {
    // Fragments are not reassembled: a fragmented datagram is dropped.
    if (size < 4 || data[2] != 0) return 0;
    size_t at;
    if (data[3] == 1) at = 4 + 4;
    else if (data[3] == 4) at = 4 + 16;
    else if (data[3] == 3 && size > 4) at = 5 + size_t(data[4]);
    else return 0;
    at += 2;
    return at <= size ? at : 0;
}

}  // namespace t2s
