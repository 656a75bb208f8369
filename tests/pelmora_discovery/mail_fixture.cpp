/*
 * Serves POP3 or IMAP on a loopback port for tests, using OpenSSL and plain sockets. Start loads
 * the certificate and key, binds a system-chosen port and starts an accept thread. Each accepted
 * socket gets a session thread that runs Serve, which can begin TLS first and then hands a
 * Connection to the POP3 or IMAP loop. Those loops read CRLF lines, answer from Options, and
 * record in shared atomics whether credentials arrived without TLS and how many logins succeeded.
 * Stop wakes the accept thread through a pipe, joins every thread and then releases the
 * descriptors and the TLS context.
 */
#include "mail_fixture.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace pelmora_test {

// Builds a whole CRLF message with a fixed sender, recipient and date. extraHeaders must end in
// CRLF itself, because it goes straight before the blank line that separates the headers from the
// body.
std::string MailText(const std::string& subject, const std::string& contentType, const std::string& body,
                     const std::string& extraHeaders) {
    return "From: lists@service.example\r\nTo: client@service.example\r\nSubject: " + subject +
           "\r\nDate: Tue, 13 Oct 2015 08:52:01 +0800\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType + "\r\n" +
           extraHeaders + "\r\n" + body + "\r\n";
}

// One client socket, wrapped in TLS once StartTls succeeds. buffer holds the bytes read past the
// last line returned.
struct MailFixture::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string buffer;

    // Sends the TLS close notice before freeing, then closes the socket. This runs on every path
    // by which Serve returns.
    ~Connection() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (fd >= 0) ::close(fd);
    }
    // Makes this socket the server side of a TLS session on the fixture's context. Clearing buffer
    // drops any bytes already read in clear, so none of them are handed out as lines read under
    // TLS.
    bool StartTls(SSL_CTX* ctx) {
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        buffer.clear();
        return SSL_accept(ssl) == 1;
    }
    // Loops because SSL_write and send may take fewer bytes than asked. MSG_NOSIGNAL keeps a
    // closed peer from raising SIGPIPE in the test process.
    bool Write(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            int n = ssl ? SSL_write(ssl, text.data() + done, static_cast<int>(text.size() - done))
                        : static_cast<int>(::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Returns the next line without its CRLF, reading more in 4096-byte chunks as needed. More
    // than 65536 buffered bytes without a line end, a closed peer, or a read error gives false and
    // ends the session. A read error includes the 10-second timeout set in Accept.
    bool ReadLine(std::string& line) {
        for (;;) {
            size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            if (buffer.size() > 65536) return false;
            char chunk[4096];
            int n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }
};

MailFixture::MailFixture(Options options) : options_(std::move(options)) {}

MailFixture::~MailFixture() { Stop(); }

// On any failure this returns false and leaves what it created for Stop to release. Binding port 0
// lets the system choose the port, which getsockname then reads back.
bool MailFixture::Start() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, options_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The pipe is polled next to the listening socket, so that Stop can end the accept thread's
    // blocking poll.
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) return false;
    // The thread starts only once every descriptor it polls exists.
    acceptor_ = std::thread([this] { Accept(); });
    return true;
}

// The accept thread is woken and joined first, so no session can be added while the list is taken
// below. Stop can wait up to each session's 10-second socket timeout for an idle client.
void MailFixture::Stop() {
    if (wakeFd_[1] >= 0) {
        (void)!::write(wakeFd_[1], "x", 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    // Swapped out under the lock and then joined outside it.
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sessions.swap(sessions_);
    }
    for (auto& s : sessions) s.join();
    // Each descriptor is set to -1 after closing, so a second Stop, such as the destructor's after
    // an explicit one, closes nothing.
    for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
}

// Any event on the wake pipe ends the thread, even when a connection is waiting at the same time.
void MailFixture::Accept() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply tried again.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Receive and send timeouts of 10 s keep a silent client from holding its session thread,
        // and with it Stop, forever.
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard<std::mutex> guard(lock_);
        // Session threads are joined only in Stop. The lock keeps this push from racing Stop's
        // swap of the list.
        sessions_.emplace_back([this, fd] { Serve(fd); });
    }
}

// With implicitTls the handshake comes before any greeting. A failed handshake ends the session,
// and Connection's destructor closes the socket.
void MailFixture::Serve(int fd) {
    Connection c;
    c.fd = fd;
    if (options_.implicitTls && !c.StartTls(ctx_)) return;
    if (options_.protocol == Protocol::Pop3) ServePop3(c);
    else ServeImap(c);
}

namespace {

std::string Upper(std::string text) {
    for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Dot-stuffing of a POP3 multi-line body.
std::string DotStuff(const std::string& message) {
    // Doubles a leading dot on each line, so a body line of '.' cannot end the reply early. Every
    // line leaves with CRLF, a last line without one included, so '.x\r\nend' becomes
    // '..x\r\nend\r\n'. An empty message gives an empty result.
    std::string out;
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find("\r\n", start);
        std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line[0] == '.') out += '.';
        out += line + "\r\n";
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

// The next IMAP argument: an atom or a quoted string.
std::string NextArgument(const std::string& text, size_t& at) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::string out;
    // A quoted string: a backslash takes the next byte as it is, so "a\"b" gives a"b. The closing
    // quote is stepped over; if it is missing, at ends one past the text's end.
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            out += text[at];
        }
        ++at;
        return out;
    }
    while (at < text.size() && text[at] != ' ') out += text[at++];
    return out;
}

}  // namespace

// The state lasts one connection. authed gates LIST and RETR, and user holds the USER argument
// until PASS checks both of them.
void MailFixture::ServePop3(Connection& c) {
    if (!c.Write("+OK test mail ready\r\n")) return;
    bool authed = false;
    std::string user, line;
    while (c.ReadLine(line)) {
        // The command is the text before the first space, upper-cased so that its case does not
        // matter. The argument is everything after that space, spaces included.
        std::string command = Upper(line.substr(0, line.find(' ')));
        std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        std::string reply;
        if (command == "CAPA") {
            reply = "+OK\r\nUSER\r\n";
            // STLS is offered only on a plain connection, so after the upgrade it is neither
            // advertised nor accepted again.
            if (!c.ssl && options_.offerStartTls) reply += "STLS\r\n";
            reply += ".\r\n";
        } else if (command == "STLS" && !c.ssl && options_.offerStartTls) {
            // The OK goes out in clear before the handshake. continue skips the reply write, since
            // nothing else is due.
            if (!c.Write("+OK begin TLS\r\n") || !c.StartTls(ctx_)) return;
            continue;
        } else if (command == "USER") {
            // Set for any USER or PASS received before TLS, whatever the values. The tests read it
            // through CredentialsSeenInClear.
            if (!c.ssl) clearCredentials_ = true;
            user = argument;
            reply = "+OK\r\n";
        } else if (command == "PASS") {
            if (!c.ssl) clearCredentials_ = true;
            // A failed PASS also clears authed, so a wrong attempt after a good one ends the
            // access.
            authed = user == options_.user && argument == options_.password;
            if (authed) ++logins_;
            reply = authed ? "+OK\r\n" : "-ERR authentication failed\r\n";
        } else if (command == "LIST" && authed) {
            reply = "+OK\r\n";
            // A non-empty listing replaces the generated lines verbatim, which lets tests send
            // malformed listings. Otherwise each line is the index and the byte size, so a first
            // message of 120 bytes gives '1 120'.
            if (!options_.listing.empty()) {
                reply += options_.listing;
            } else {
                for (size_t i = 0; i < options_.messages.size(); ++i)
                    reply += std::to_string(i + 1) + " " + std::to_string(options_.messages[i].size()) + "\r\n";
            }
            reply += ".\r\n";
        } else if (command == "RETR" && authed) {
            // strtoul gives 0 for text without digits, which the range check refuses. Message
            // numbers count from 1.
            size_t n = std::strtoul(argument.c_str(), nullptr, 10);
            if (n >= 1 && n <= options_.messages.size()) reply = "+OK\r\n" + DotStuff(options_.messages[n - 1]) + ".\r\n";
            else reply = "-ERR no such message\r\n";
        } else if (command == "QUIT") {
            // The write's result does not matter, since the session ends either way.
            c.Write("+OK bye\r\n");
            return;
        } else {
            reply = "-ERR\r\n";
        }
        if (!c.Write(reply)) return;
    }
}

void MailFixture::ServeImap(Connection& c) {
    if (!c.Write("* OK test mail ready\r\n")) return;
    bool authed = false;
    std::string line;
    while (c.ReadLine(line)) {
        size_t at = 0;
        // Every IMAP line starts with a client tag, which each tagged reply echoes.
        std::string tag = NextArgument(line, at);
        std::string command = Upper(NextArgument(line, at));
        std::string reply;
        if (command == "CAPABILITY") {
            reply = std::string("* CAPABILITY IMAP4rev1") + (!c.ssl && options_.offerStartTls ? " STARTTLS" : "") +
                    "\r\n" + tag + " OK done\r\n";
        } else if (command == "STARTTLS" && !c.ssl && options_.offerStartTls) {
            if (!c.Write(tag + " OK begin TLS\r\n") || !c.StartTls(ctx_)) return;
            continue;
        } else if (command == "LOGIN") {
            if (!c.ssl) clearCredentials_ = true;
            std::string user = NextArgument(line, at);
            std::string password = NextArgument(line, at);
            authed = user == options_.user && password == options_.password;
            if (authed) ++logins_;
            reply = tag + (authed ? " OK logged in\r\n" : " NO authentication failed\r\n");
        } else if (command == "SELECT" && authed) {
            // Reports the message count and a fixed UIDVALIDITY. SEARCH below returns every
            // sequence number whatever its criteria are.
            reply = "* " + std::to_string(options_.messages.size()) + " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag +
                    " OK [READ-WRITE] selected\r\n";
        } else if (command == "SEARCH" && authed) {
            reply = "* SEARCH";
            for (size_t i = 0; i < options_.messages.size(); ++i) reply += " " + std::to_string(i + 1);
            reply += "\r\n" + tag + " OK done\r\n";
        } else if (command == "FETCH" && authed) {
            // Only the sequence number after FETCH is read. The item list is ignored, and the
            // whole message is always sent.
            size_t n = std::strtoul(NextArgument(line, at).c_str(), nullptr, 10);
            if (n >= 1 && n <= options_.messages.size()) {
                const std::string& message = options_.messages[n - 1];
                // The literal's {size} is the message's byte count, so the client reads exactly
                // that many bytes before the closing parenthesis.
                reply = "* " + std::to_string(n) + " FETCH (BODY[] {" + std::to_string(message.size()) + "}\r\n" +
                        message + ")\r\n" + tag + " OK done\r\n";
            } else {
                reply = tag + " NO no such message\r\n";
            }
        } else if (command == "LOGOUT") {
            c.Write("* BYE\r\n" + tag + " OK bye\r\n");
            return;
        } else {
            reply = tag + " BAD unknown\r\n";
        }
        if (!c.Write(reply)) return;
    }
}

}  // namespace pelmora_test
