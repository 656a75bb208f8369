#include "services/engine/PacServer.h"

#include "services/settings/Globals.h"
#include "services/system/Utility.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

int32_t g_nPacPort = 0;

const char* const CPacServer::kStatusTexts[STATUS_COUNT] = {
    "200 OK",          "201 Created",           "202 Accepted",          "204 No Content",
    "301 Moved Permanently", "302 Moved Temporarily", "304 Not Modified", "400 Bad Request",
    "401 Unauthorized", "403 Forbidden",        "404 Not Found",         "500 Internal Server Error",
    "501 Not Implemented", "502 Bad Gateway",  "503 Service Unavailable",
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveSize = 1024;
constexpr size_t kFileBlockSize = 1024;
constexpr int kLingerMs = 500;
constexpr size_t kLingerBytes = 65536;

std::string ProgramFolder() {
    std::string folder = WideToMultiByte(g_strModuleDir);
    if (folder.empty()) {
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n > 0) {
            folder.assign(exe, static_cast<size_t>(n));
            folder.erase(folder.rfind('/') + 1);
        }
    }
    return folder;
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

// Closes after the reply: the write side first, then whatever the peer still
// sends is read for a short while, so the reply is not cut off by a reset.
void CloseGracefully(int socket) {
    ::shutdown(socket, SHUT_WR);
    auto deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    size_t drained = 0;
    char buffer[1024];
    while (drained < kLingerBytes) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
    ::close(socket);
}

}  // namespace

CPacServer::CPacServer() : CPacServer(ProgramFolder()) {}

CPacServer::CPacServer(std::string folder) : m_folder(std::move(folder)) {
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

CPacServer::~CPacServer() { Stop(); }

size_t CPacServer::GetActiveClients() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

bool CPacServer::Start() {
    if (g_nPacPort <= 0 || g_nPacPort > 65535) return false;
    return StartOnPort(static_cast<uint16_t>(g_nPacPort));
}

bool CPacServer::StartOnPort(uint16_t port) {
    Stop();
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
            m_acceptThread = std::thread(&CPacServer::AcceptThread, this);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        ::close(s);
        ::close(m_stopEvent);
        m_listenSocket = m_stopEvent = -1;
        m_port = 0;
    }
    return ok;
}

void CPacServer::Stop() {
    if (m_stopEvent < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_clientEnded.notify_all();
    ::eventfd_write(m_stopEvent, 1);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    ReapClients(true);
    if (m_listenSocket >= 0) ::close(m_listenSocket);
    ::close(m_stopEvent);
    m_listenSocket = m_stopEvent = -1;
    m_port = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
}

void CPacServer::ReapClients(bool all) {
    std::list<Client> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto next = std::next(it);
            if (all || it->done) ended.splice(ended.end(), m_clients, it);
            it = next;
        }
    }
    for (Client& c : ended)
        if (c.thread.joinable()) c.thread.join();
}

void CPacServer::AcceptThread() {
    pollfd fds[2] = {{m_listenSocket, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_clientEnded.wait(lock, [this] { return m_stopping || m_active < kMaxClients; });
            if (m_stopping) return;
        }
        ReapClients(false);
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int s = ::accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (s < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: try again a little later.
                pollfd stop{m_stopEvent, POLLIN, 0};
                if (::poll(&stop, 1, 100) > 0) return;
                continue;
            }
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.emplace_back();
        Client* client = &m_clients.back();
        try {
            client->thread = std::thread(&CPacServer::ClientThread, this, s, client);
            ++m_active;
        } catch (...) {
            m_clients.pop_back();
            ::close(s);
        }
    }
}

void CPacServer::ClientThread(int socket, Client* self) {
    PacRequest request;
    request.socket = socket;
    ServeConnection(request);
    std::lock_guard<std::mutex> lock(m_mutex);
    self->done = true;
    --m_active;
    m_clientEnded.notify_all();
}

void CPacServer::ServeConnection(PacRequest& request) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_requestTimeoutMs);
    pollfd fds[2] = {{request.socket, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    char buffer[kReceiveSize];
    request.remaining = -1;
    bool complete = false;
    while (!complete) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int wait = static_cast<int>(std::min<long long>(left, m_idleTimeoutMs));
        if (wait <= 0) break;
        fds[0].revents = fds[1].revents = 0;
        int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents) break;  // idle, failed or stopping: no reply
        ssize_t n = ::recv(request.socket, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        request.received.append(buffer, static_cast<size_t>(n));
        if (request.remaining > 0) {
            request.remaining -= static_cast<int32_t>(n);
            if (request.remaining == 0) complete = true;
        }
        if (request.remaining < 0) {
            int result = ParseRequest(request);
            if (result == STATUS_OK) {
                complete = true;
            } else if (result == STATUS_NOT_IMPLEMENTED) {
                SendStatus(request, STATUS_NOT_IMPLEMENTED);
                CloseGracefully(request.socket);
                return;
            } else if (request.malformed || (request.remaining < 0 && request.received.size() >= kMaxHeaderBytes)) {
                SendStatus(request, STATUS_BAD_REQUEST);
                CloseGracefully(request.socket);
                return;
            }
        }
    }
    if (!complete) {
        ::close(request.socket);
        return;
    }
    if (request.isPost) {
        request.body = request.received.substr(request.headerSize, request.contentLength);
        // Nothing is ever posted to this server.
        SendStatus(request, STATUS_NOT_IMPLEMENTED);
    } else {
        SendFile(request);
    }
    CloseGracefully(request.socket);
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

void CPacServer::SendFile(PacRequest& request) {
    // Only this one name is served; the path never reaches the file system.
    int fd = request.path == "/proxy.pac" ? ::open((m_folder + "proxy.pac").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        SendStatus(request, STATUS_NOT_FOUND);
        return;
    }
    char header[256];
    int length = std::snprintf(header, sizeof(header),
                               "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\nContent-Type: "
                               "application/x-ns-proxy-autoconfig\r\nConnection: Close\r\n\r\n",
                               static_cast<long long>(st.st_size));
    if (SendAll(request, header, static_cast<size_t>(length))) {
        char block[kFileBlockSize];
        long long left = st.st_size;
        while (left > 0) {
            ssize_t n = ::read(fd, block, static_cast<size_t>(std::min<long long>(left, sizeof(block))));
            if (n <= 0 || !SendAll(request, block, static_cast<size_t>(n))) break;
            left -= n;
        }
    }
    ::close(fd);
}

void CPacServer::SendStatus(PacRequest& request, int status) {
    if (status < 0 || status >= STATUS_COUNT) return;
    char reply[128];
    int length = std::snprintf(reply, sizeof(reply), "HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n", kStatusTexts[status]);
    SendAll(request, reply, static_cast<size_t>(length));
}

bool CPacServer::SendAll(PacRequest& request, const char* bytes, size_t length) {
    pollfd fds[2] = {{request.socket, POLLOUT, 0}, {m_stopEvent, POLLIN, 0}};
    while (length > 0) {
        ssize_t n = ::send(request.socket, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            fds[0].revents = fds[1].revents = 0;
            int ready = ::poll(fds, 2, m_idleTimeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || fds[1].revents) return false;
            continue;
        }
        return false;
    }
    return true;
}
