// Debian's dovecot as a mail peer for the tests: its own configuration,
// folders and loopback ports, IMAP and POP3 over TLS only, one account with
// a maildir of raw messages. Nothing of the system's dovecot service is used.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelmora_test {

class DovecotFixture {
public:
    struct Options {
        std::string certFile, keyFile;
        std::string user = "lists", password = "mail-secret";
        std::vector<std::string> messages;  // raw, CRLF line ends, delivered in this order
    };

    // Why the fixture cannot run here (no dovecot, not root), or empty.
    static std::string Unavailable();

    explicit DovecotFixture(Options options);
    ~DovecotFixture();
    DovecotFixture(const DovecotFixture&) = delete;
    DovecotFixture& operator=(const DovecotFixture&) = delete;

    // Starts dovecot and waits until both listeners answer; false (with the
    // server's log in Log()) when it does not come up.
    bool Start();
    void Stop();
    int ImapsPort() const { return imapsPort_; }
    int Pop3sPort() const { return pop3sPort_; }
    std::string Log() const;

private:
    bool WriteFiles();

    Options options_;
    std::string folder_;
    pid_t pid_ = -1;
    int imapsPort_ = 0;
    int pop3sPort_ = 0;
};

}  // namespace pelmora_test
