// A small mail server for the tests: POP3 or IMAP on a loopback port (port 0),
// with TLS from the first byte or through STLS/STARTTLS, one account and a
// list of raw messages. It speaks just what the client's transfers use.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace pelmora_test {

class MailFixture {
public:
    enum class Protocol { Pop3, Imap };

    struct Options {
        Protocol protocol = Protocol::Pop3;
        bool implicitTls = true;   // else plain, offering STLS/STARTTLS when offerStartTls
        bool offerStartTls = true;
        std::string certFile, keyFile;
        std::string user = "lists", password = "mail-secret";
        std::vector<std::string> messages;  // raw, CRLF line ends
        std::string listing;                // POP3 LIST body instead of the real one
    };

    explicit MailFixture(Options options);
    ~MailFixture();
    MailFixture(const MailFixture&) = delete;
    MailFixture& operator=(const MailFixture&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }
    // Whether a user name or password ever arrived over a connection without TLS.
    bool CredentialsSeenInClear() const { return clearCredentials_; }
    int Logins() const { return logins_; }

private:
    struct Connection;
    void Accept();
    void Serve(int fd);
    void ServePop3(Connection& c);
    void ServeImap(Connection& c);

    Options options_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> sessions_;
    std::atomic<bool> clearCredentials_{false};
    std::atomic<int> logins_{0};
};

// A raw message of the service: the given subject, content type and body.
std::string MailText(const std::string& subject, const std::string& contentType, const std::string& body,
                     const std::string& extraHeaders = "");

}  // namespace pelmora_test
