#include "services/engine/PacServer.h"

#include "services/settings/Globals.h"
#include "services/system/Utility.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

int32_t g_nPacPort = 0;

const char* const CPacServer::kStatusTexts[STATUS_COUNT] = {
    "200 OK",          "201 Created",           "202 Accepted",          "204 No Content",
    "301 Moved Permanently", "302 Moved Temporarily", "304 Not Modified", "400 Bad Request",
    "401 Unauthorized", "403 Forbidden",        "404 Not Found",         "500 Internal Server Error",
    "501 Not Implemented", "502 Bad Gateway",  "503 Service Unavailable",
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveSize = 16384;
constexpr int kLingerMs = 500;
constexpr size_t kLingerBytes = 65536;
constexpr int kAcceptBurst = 64;
constexpr int kAcceptPauseMs = 100;

// A few loops serve many requests at once; one is plenty on a small machine.
size_t LoopCountFor(unsigned cores) { return std::clamp<size_t>(cores / 2, 1, 4); }

std::string RuntimeFolder() {
    std::wstring folder = g_strTempDir.empty() ? GetTempDirectory() : g_strTempDir;
    return WideToMultiByte(folder);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view NextWord(std::string_view line, size_t& at) {
    while (at < line.size() && line[at] == ' ') ++at;
    size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return line.substr(start, at - start);
}

// Decimal value of a Content-Length header; false for anything but digits or
// a value above the body bound.
bool ParseLength(std::string_view text, uint32_t& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > CPacServer::kMaxBodyBytes) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

std::shared_ptr<const std::string> StatusReply(int status) {
    char reply[128];
    int length = std::snprintf(reply, sizeof(reply), "HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n",
                               CPacServer::kStatusTexts[status]);
    return std::make_shared<const std::string>(reply, static_cast<size_t>(length));
}

}  // namespace

// The file's reply, kept while the file stays the same. The loops share it,
// so the file is opened once when it changes, not once in every loop (which
// may have no descriptor to spare by then).
struct CPacServer::FileCache {
    std::mutex lock;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    std::shared_ptr<const std::string> reply;
};

// The event loop: every connection is a small state record; the loop reads
// requests, writes the prepared replies and ends connections on their
// deadlines.
class CPacServer::Loop {
public:
    explicit Loop(CPacServer& server) : m_server(server) {}
    ~Loop();
    bool Open();
    void Run();
    // Another loop is out of descriptors with a connection waiting.
    void AskToGive() { ::eventfd_write(m_give, 1); }

private:
    enum class Phase { Reading, Writing, Lingering };
    struct Connection {
        PacRequest request;
        Phase phase = Phase::Reading;
        Clock::time_point started;
        Clock::time_point lastActivity;
        Clock::time_point lingerUntil;
        std::shared_ptr<const std::string> reply;
        size_t sent = 0;
        size_t drained = 0;
        bool closed = false;
        bool whole = false;  // the request was read to its end before the answer
        uint32_t watched = EPOLLIN;
        std::list<Connection>::iterator self;
    };
    using List = std::list<Connection>;

    void Accept(bool mayAskOthers = true);
    void Add(int socket);
    bool EvictQuietest(const Connection* keep = nullptr);
    bool ConnectionWaiting() const;
    void OnEvent(Connection& c, uint32_t events);
    void Receive(Connection& c);
    void Answer(Connection& c, std::shared_ptr<const std::string> reply);
    void Write(Connection& c);
    void Linger(Connection& c);
    void Close(Connection& c);
    void Release(int socket);
    void Touch(Connection& c);
    void Watch(Connection& c, uint32_t events);
    void CheckDeadlines();
    void Sweep();
    Clock::time_point Deadline(const Connection& c) const;
    std::shared_ptr<const std::string> FileReply(const Connection& asking);

    bool WatchListener(bool on);

    CPacServer& m_server;
    int m_epoll = -1;
    int m_give = -1;  // eventfd: another loop asks for a descriptor
    List m_connections;  // longest quiet first
    List m_ended;        // closed in this round of events, freed after it
    Clock::time_point m_nextCheck = Clock::time_point::max();
    Clock::time_point m_acceptPausedUntil = Clock::time_point::min();
    bool m_acceptPaused = false;
    std::shared_ptr<const std::string> m_notFound = StatusReply(STATUS_NOT_FOUND);
    std::shared_ptr<const std::string> m_badRequest = StatusReply(STATUS_BAD_REQUEST);
    std::shared_ptr<const std::string> m_notImplemented = StatusReply(STATUS_NOT_IMPLEMENTED);
    std::shared_ptr<const std::string> m_internalError = StatusReply(STATUS_INTERNAL_ERROR);
};

CPacServer::Loop::~Loop() {
    for (Connection& c : m_connections) {
        Release(c.request.socket);
        --m_server.m_active;
    }
    m_connections.clear();
    m_ended.clear();
    if (m_epoll >= 0 && !m_acceptPaused) WatchListener(false);
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_give >= 0) ::close(m_give);
}

bool CPacServer::Loop::Open() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0 || !WatchListener(true)) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = &m_server;  // the stop event
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_server.m_stopEvent, &e) != 0) return false;
    m_give = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    e.data.ptr = &m_give;
    return m_give >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_give, &e) == 0;
}

void CPacServer::Loop::Run() {
    epoll_event events[256];
    for (;;) {
        int wait = -1;
        Clock::time_point wake = std::min(m_nextCheck, m_acceptPaused ? m_acceptPausedUntil : Clock::time_point::max());
        if (wake != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
            wait = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        int n = ::epoll_wait(m_epoll, events, 256, wait);
        if (n < 0 && errno != EINTR) return;
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &m_server) return;
            if (tag == nullptr) {
                Accept();
                continue;
            }
            if (tag == &m_give) {
                eventfd_t asked;
                ::eventfd_read(m_give, &asked);
                // Closes a quiet connection of this loop for the waiting one
                // and takes it; never asks back.
                Accept(false);
                continue;
            }
            Connection& c = *static_cast<Connection*>(tag);
            if (!c.closed) OnEvent(c, events[i].events);
        }
        Sweep();
        Clock::time_point now = Clock::now();
        if (m_acceptPaused && now >= m_acceptPausedUntil) {
            WatchListener(true);
            m_acceptPaused = false;
        }
        if (now >= m_nextCheck) {
            CheckDeadlines();
            Sweep();
        }
    }
}

void CPacServer::Loop::Accept(bool mayAskOthers) {
    for (int i = 0; i < kAcceptBurst; ++i) {
        int s = ::accept4(m_server.m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (s >= 0) {
            // The bound counts every loop's connections: a place is taken
            // before the connection is added, so loops accepting at the same
            // time cannot both take the last one.
            if (m_server.m_active.fetch_add(1) >= kMaxClients && !EvictQuietest()) {
                --m_server.m_active;
                ::close(s);
                continue;
            }
            Add(s);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        // Out of descriptors: the system reports that even with nobody
        // waiting (the descriptor is taken before the wait), so a quiet
        // connection is closed only for one that is waiting.
        const bool shortage = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
        const bool waiting = shortage && ConnectionWaiting();
        if (waiting && EvictQuietest()) continue;
        // Asked by another loop: this one had nothing to give either.
        if (!mayAskOthers) return;
        // The quiet ones may all be another loop's, and that loop would not
        // hear of the waiting connection again.
        if (waiting) m_server.AskOtherLoopsToGive(this);
        if (error != EAGAIN && error != EWOULDBLOCK) {
            // Out of descriptors or memory with nothing to give back: wait a
            // little instead of spinning on the listening socket.
            WatchListener(false);
            m_acceptPaused = true;
            m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
        }
        return;
    }
}

bool CPacServer::Loop::ConnectionWaiting() const {
    pollfd p{m_server.m_listenSocket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// The loops share the listening socket; each new connection wakes one of them.
bool CPacServer::Loop::WatchListener(bool on) {
    if (!on) return ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_server.m_listenSocket, nullptr) == 0;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.ptr = nullptr;  // the listening socket
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_server.m_listenSocket, &e) == 0;
}

// Takes a connection whose place in the bound is already counted.
void CPacServer::Loop::Add(int socket) {
    Connection& c = m_connections.emplace_back();
    c.self = std::prev(m_connections.end());
    c.request.socket = socket;
    c.started = c.lastActivity = Clock::now();
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = &c;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &e) != 0) {
        Release(socket);
        m_connections.pop_back();
        --m_server.m_active;
        return;
    }
    m_nextCheck = std::min(m_nextCheck, Deadline(c));
    // The request has often arrived with the connection: read it now rather
    // than after another wait.
    Receive(c);
}

// Closes the connection that has been quiet longest while its request is
// still coming, other than `keep`; false when there is none.
bool CPacServer::Loop::EvictQuietest(const Connection* keep) {
    for (Connection& c : m_connections) {
        if (c.phase == Phase::Reading && &c != keep) {
            Close(c);
            return true;
        }
    }
    return false;
}

void CPacServer::Loop::OnEvent(Connection& c, uint32_t events) {
    switch (c.phase) {
    case Phase::Reading:
        Receive(c);
        break;
    case Phase::Writing:
        if (events & (EPOLLERR | EPOLLHUP)) Close(c);
        else Write(c);
        break;
    case Phase::Lingering:
        Linger(c);
        break;
    }
}

void CPacServer::Loop::Receive(Connection& c) {
    PacRequest& request = c.request;
    char buffer[kReceiveSize];
    for (;;) {
        ssize_t n = ::recv(request.socket, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {  // the peer left or failed before its request was complete: no reply
            Close(c);
            return;
        }
        Touch(c);
        if (request.remaining > 0) {
            // The body is counted, not kept: nothing is ever posted to this server.
            request.remaining -= static_cast<int32_t>(std::min<ssize_t>(n, request.remaining));
        } else {
            request.received.append(buffer, static_cast<size_t>(n));
            int result = ParseRequest(request);
            if (result == STATUS_NOT_IMPLEMENTED) {
                Answer(c, m_notImplemented);
                return;
            }
            if (result != STATUS_OK && request.remaining < 0 &&
                (request.malformed || request.received.size() >= kMaxHeaderBytes)) {
                Answer(c, m_badRequest);
                return;
            }
            if (request.remaining > 0) request.received.resize(request.headerSize);
        }
        if (request.remaining == 0) {
            c.whole = true;
            if (request.isPost) Answer(c, m_notImplemented);
            else Answer(c, request.path == "/proxy.pac" ? FileReply(c) : m_notFound);
            return;
        }
    }
}

void CPacServer::Loop::Answer(Connection& c, std::shared_ptr<const std::string> reply) {
    if (c.closed) return;
    c.phase = Phase::Writing;
    c.reply = std::move(reply);
    c.sent = 0;
    std::string().swap(c.request.received);
    Write(c);
}

void CPacServer::Loop::Write(Connection& c) {
    const std::string& reply = *c.reply;
    while (c.sent < reply.size()) {
        ssize_t n = ::send(c.request.socket, reply.data() + c.sent, reply.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
            Touch(c);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Watch(c, EPOLLOUT);
            return;
        }
        Close(c);
        return;
    }
    // Sent. A request read to its end with nothing after it leaves nothing
    // that could reset the connection: it is closed at once. Otherwise the
    // write side closes first and whatever the peer still sends is read for
    // a short while, so the reply is not cut off by a reset.
    c.reply.reset();
    if (c.whole) {
        char probe;
        ssize_t n = ::recv(c.request.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Close(c);
            return;
        }
    }
    ::shutdown(c.request.socket, SHUT_WR);
    c.phase = Phase::Lingering;
    c.lingerUntil = Clock::now() + std::chrono::milliseconds(kLingerMs);
    m_nextCheck = std::min(m_nextCheck, c.lingerUntil);
    Watch(c, EPOLLIN);
    Linger(c);
}

void CPacServer::Loop::Linger(Connection& c) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(c.request.socket, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
        c.drained += static_cast<size_t>(n);
        if (c.drained >= kLingerBytes) break;
    }
    Close(c);
}

void CPacServer::Loop::Close(Connection& c) {
    if (c.closed) return;
    c.closed = true;
    // Its place is free before the peer can see the end and connect again.
    --m_server.m_active;
    Release(c.request.socket);
    // Kept until this round of events is done: a later event of the round may name it.
    m_ended.splice(m_ended.end(), m_connections, c.self);
}

// Epoll watches the open file, not the descriptor: while a child forked
// between its fork and exec holds a copy, a socket merely closed would stay
// watched and report its events under a connection already freed.
void CPacServer::Loop::Release(int socket) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
    ::close(socket);
}

void CPacServer::Loop::Touch(Connection& c) {
    if (c.closed) return;  // no longer in the list
    c.lastActivity = Clock::now();
    // The list stays ordered by the last activity, quietest first.
    m_connections.splice(m_connections.end(), m_connections, c.self);
}

void CPacServer::Loop::Watch(Connection& c, uint32_t events) {
    if (c.watched == events) return;
    c.watched = events;
    epoll_event e{};
    e.events = events;
    e.data.ptr = &c;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.request.socket, &e);
}

Clock::time_point CPacServer::Loop::Deadline(const Connection& c) const {
    switch (c.phase) {
    case Phase::Reading:
        return std::min(c.lastActivity + std::chrono::milliseconds(m_server.m_idleTimeoutMs.load()),
                        c.started + std::chrono::milliseconds(m_server.m_requestTimeoutMs.load()));
    case Phase::Writing:
        return c.lastActivity + std::chrono::milliseconds(m_server.m_idleTimeoutMs.load());
    case Phase::Lingering:
        break;
    }
    return c.lingerUntil;
}

void CPacServer::Loop::CheckDeadlines() {
    Clock::time_point now = Clock::now();
    m_nextCheck = Clock::time_point::max();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        Connection& c = *it++;
        Clock::time_point deadline = Deadline(c);
        if (deadline <= now) Close(c);  // quiet, slow or done lingering: ended without a reply
        else m_nextCheck = std::min(m_nextCheck, deadline);
    }
}

void CPacServer::Loop::Sweep() { m_ended.clear(); }

std::shared_ptr<const std::string> CPacServer::Loop::FileReply(const Connection& asking) {
    // Only this one name is served; the path never reaches the file system.
    const std::string path = m_server.m_folder + "proxy.pac";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return m_notFound;
    FileCache& cache = *m_server.m_file;
    auto same = [&cache](const struct stat& now) {
        return cache.reply && now.st_dev == cache.dev && now.st_ino == cache.ino && now.st_size == cache.size &&
               now.st_mtim.tv_sec == cache.mtime.tv_sec && now.st_mtim.tv_nsec == cache.mtime.tv_nsec;
    };
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (same(st)) return cache.reply;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Out of descriptors: a quiet connection gives its one back (never the
    // one being answered, whose descriptor another thread could get next).
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && EvictQuietest(&asking))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? m_notFound : m_internalError;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return m_notFound;
    }
    if (st.st_size > kMaxFileBytes) {
        ::close(fd);
        return m_internalError;
    }
    char header[256];
    int length = std::snprintf(header, sizeof(header),
                               "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\nContent-Type: "
                               "application/x-ns-proxy-autoconfig\r\nConnection: Close\r\n\r\n",
                               static_cast<long long>(st.st_size));
    std::string reply(header, static_cast<size_t>(length));
    reply.resize(reply.size() + static_cast<size_t>(st.st_size));
    size_t at = static_cast<size_t>(length);
    while (at < reply.size()) {
        ssize_t n = ::read(fd, reply.data() + at, reply.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that changed while it was read is not kept; the next request reads it again.
    if (at != reply.size()) return m_internalError;
    auto made = std::make_shared<const std::string>(std::move(reply));
    std::lock_guard<std::mutex> hold(cache.lock);
    // Another loop may have read the same file meanwhile.
    if (same(st)) return cache.reply;
    cache.dev = st.st_dev;
    cache.ino = st.st_ino;
    cache.size = st.st_size;
    cache.mtime = st.st_mtim;
    cache.reply = std::move(made);
    return cache.reply;
}

void CPacServer::AskOtherLoopsToGive(const Loop* asking) {
    for (const auto& loop : m_loops)
        if (loop.get() != asking) loop->AskToGive();
}

size_t CPacServer::LoopCount() { return LoopCountFor(std::thread::hardware_concurrency()); }

CPacServer::CPacServer() : CPacServer(RuntimeFolder()) {}

CPacServer::CPacServer(std::string folder) : m_folder(std::move(folder)), m_file(std::make_unique<FileCache>()) {
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

CPacServer::~CPacServer() { Stop(); }

bool CPacServer::Start() {
    if (g_nPacPort <= 0 || g_nPacPort > 65535) return false;
    return StartOnPort(static_cast<uint16_t>(g_nPacPort));
}

bool CPacServer::StartOnPort(uint16_t port) {
    Stop();
    // Without a folder the file's name would be relative to the working folder.
    if (m_folder.empty() || m_folder.front() != '/') return false;
    m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopEvent < 0) return false;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        ::close(m_stopEvent);
        m_stopEvent = -1;
        return false;
    }
    // A restart must not wait for connections of the previous run to leave
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(s, SOMAXCONN) == 0 &&
              ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) {
        m_listenSocket = s;
        m_port = ntohs(address.sin_port);
        try {
            const size_t count = LoopCount();
            for (size_t i = 0; ok && i < count; ++i) {
                m_loops.push_back(std::make_unique<Loop>(*this));
                ok = m_loops.back()->Open();
            }
            for (size_t i = 0; ok && i < count; ++i) {
                Loop* loop = m_loops[i].get();
                m_threads.emplace_back([loop] { loop->Run(); });
            }
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        ::eventfd_write(m_stopEvent, 1);
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
        m_loops.clear();
        ::close(s);
        ::close(m_stopEvent);
        m_listenSocket = m_stopEvent = -1;
        m_port = 0;
    }
    return ok;
}

void CPacServer::Stop() {
    if (m_stopEvent < 0) return;
    ::eventfd_write(m_stopEvent, 1);
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
    m_loops.clear();  // ends every connection
    if (m_listenSocket >= 0) ::close(m_listenSocket);
    ::close(m_stopEvent);
    m_listenSocket = m_stopEvent = -1;
    m_port = 0;
}

int CPacServer::ParseRequest(PacRequest& request) {
    std::string_view text(request.received.data(), std::min(request.received.size(), kMaxHeaderBytes));
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return STATUS_BAD_REQUEST;
    if (end == 0) {
        request.malformed = true;
        return STATUS_BAD_REQUEST;
    }
    std::string_view line = text.substr(0, end);
    if (line.back() == '\r') line.remove_suffix(1);
    size_t at = 0;
    std::string_view method = NextWord(line, at);
    if (method.empty()) {
        request.malformed = true;
        return STATUS_BAD_REQUEST;
    }
    if (EqualsNoCase(method, "GET")) {
        request.isPost = 0;
    } else if (EqualsNoCase(method, "POST")) {
        request.isPost = 1;
    } else {
        return STATUS_NOT_IMPLEMENTED;
    }
    std::string_view path = NextWord(line, at);
    if (path.empty()) {
        request.malformed = true;
        return STATUS_BAD_REQUEST;
    }
    request.path.assign(path);
    request.contentLength = 0;

    size_t start = end + 1;
    for (;;) {
        end = text.find('\n', start);
        if (end == std::string_view::npos) return STATUS_BAD_REQUEST;  // headers not complete yet
        line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), "Content-Length") && request.isPost) {
            if (!ParseLength(line.substr(colon + 1), request.contentLength)) {
                request.malformed = true;
                return STATUS_BAD_REQUEST;
            }
        }
    }
    request.headerSize = static_cast<uint32_t>(start);
    if (!request.isPost) request.contentLength = 0;
    size_t have = request.received.size() - request.headerSize;
    if (request.contentLength <= have) {
        request.remaining = 0;
        return STATUS_OK;
    }
    request.remaining = static_cast<int32_t>(request.contentLength - have);
    return STATUS_BAD_REQUEST;
}

