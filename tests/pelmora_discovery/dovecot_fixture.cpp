#include "dovecot_fixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tied_child.h"

extern char** environ;

namespace pelmora_test {
namespace {

const char kDovecot[] = "/usr/sbin/dovecot";
// The unprivileged user that owns the test mailbox: dovecot refuses mail
// access as root.
constexpr uid_t kMailUid = 65534;
constexpr gid_t kMailGid = 65534;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// A loopback port that was free a moment ago. dovecot cannot report the
// port it bound, so the fixture picks one and retries when it was taken.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether a connection to the port gets the server's first bytes (a TLS
// listener stays silent, so an accepted connection is enough).
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string DovecotFixture::Unavailable() {
    if (::access(kDovecot, X_OK) != 0) return "dovecot is not installed (packages dovecot-imapd, dovecot-pop3d)";
    if (::geteuid() != 0) return "dovecot starts its login and mail processes as their own users: needs root";
    return {};
}

DovecotFixture::DovecotFixture(Options options) : options_(std::move(options)) {}

DovecotFixture::~DovecotFixture() { Stop(); }

bool DovecotFixture::WriteFiles() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelmora-dovecot-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    // The mail process (an unprivileged user) must pass through to its home.
    ::chmod(folder_.c_str(), 0711);
    const std::string home = folder_ + "/home/" + options_.user;
    std::error_code ec;
    for (const char* sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
        std::filesystem::create_directories(home + sub, ec);
    // Delivery order is the order of the maildir names.
    long stamp = 1000000000;
    for (size_t i = 0; i < options_.messages.size(); ++i) {
        std::string name = home + "/Maildir/new/" + std::to_string(stamp + static_cast<long>(i)) + ".M" +
                           std::to_string(i + 1) + "P1.pelmora-test";
        if (!WriteFile(name, options_.messages[i])) return false;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ + "/home", ec))
        if (::chown(entry.path().c_str(), kMailUid, kMailGid) != 0) return false;
    if (::chown((folder_ + "/home").c_str(), kMailUid, kMailGid) != 0) return false;

    if (!WriteFile(folder_ + "/passwd", options_.user + ":{PLAIN}" + options_.password + "\n")) return false;
    // Read by dovecot's auth process, which runs as dovecot's own user.
    const struct passwd* internal = ::getpwnam("dovecot");
    if (!internal || ::chown((folder_ + "/passwd").c_str(), internal->pw_uid, internal->pw_gid) != 0 ||
        ::chmod((folder_ + "/passwd").c_str(), 0600) != 0)
        return false;
    const std::string conf =
        "protocols = imap pop3\n"
        "listen = 127.0.0.1\n"
        "base_dir = " + folder_ + "/run\n"
        "state_dir = " + folder_ + "/state\n"
        "log_path = " + folder_ + "/dovecot.log\n"
        "ssl = required\n"
        "ssl_cert = <" + options_.certFile + "\n"
        "ssl_key = <" + options_.keyFile + "\n"
        "auth_mechanisms = plain\n"
        "auth_failure_delay = 0\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + folder_ + "/passwd\n}\n"
        "userdb {\n  driver = static\n  args = uid=" + std::to_string(kMailUid) + " gid=" + std::to_string(kMailGid) +
        " home=" + folder_ + "/home/%u\n}\n"
        "mail_location = maildir:~/Maildir\n"
        // TLS from the first byte only: the plain listeners are off.
        "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
        "  inet_listener imaps {\n    port = " + std::to_string(imapsPort_) + "\n    ssl = yes\n  }\n}\n"
        "service pop3-login {\n  inet_listener pop3 {\n    port = 0\n  }\n"
        "  inet_listener pop3s {\n    port = " + std::to_string(pop3sPort_) + "\n    ssl = yes\n  }\n}\n";
    return WriteFile(folder_ + "/dovecot.conf", conf);
}

bool DovecotFixture::Start() {
    if (!Unavailable().empty()) return false;
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        Stop();
        imapsPort_ = FreePort();
        pop3sPort_ = FreePort();
        if (!imapsPort_ || !pop3sPort_ || imapsPort_ == pop3sPort_ || !WriteFiles()) continue;
        std::string conf = folder_ + "/dovecot.conf";
        std::vector<std::string> argv{VELOUR_TIED_TO_TEST, kDovecot, "-F", "-c", conf};
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) continue;
        pid_ = pid;
        // Up when both listeners accept; a master that exits (a port taken
        // meanwhile, a bad configuration) ends the wait at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool up = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (Accepts(imapsPort_) && Accepts(pop3sPort_)) {
                up = true;
                break;
            }
            ::poll(nullptr, 0, 20);
        }
        if (up) return true;
        if (pid_ > 0) return false;  // running but never listening: a real failure
    }
    return false;
}

void DovecotFixture::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // The master ends its own children before it exits.
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

std::string DovecotFixture::Log() const { return folder_.empty() ? std::string() : ReadFile(folder_ + "/dovecot.log"); }

}  // namespace pelmora_test
