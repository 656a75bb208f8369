/*
 * Runs the test service as a child process and provides the setup that the service tests build on.
 * RunProgram starts a tool such as openssl and waits for it; Certificates::Make uses it to create
 * two self-signed authorities and two leaf certificates signed by the first. ServiceProcess::Start
 * spawns the service and reads its ports from the first line it prints. Control, Held and Last
 * then talk to it over HTTP, and Stop ends it. ServiceTest::SetUp points the client's settings at
 * a temporary folder before each test, and Certs makes the certificates on its first call and sets
 * them as the client's CA bundle.
 */
#include "service_fixture.h"

#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/api/HttpTransfer.h"
#include "services/api/ServerLists.h"
#include "velourui/XMLNode.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora_test {

// Finds argv[0] on PATH and sends its output and errors to /dev/null; returns true only if the
// spawn worked and the program exited with status 0, so a program ended by a signal counts as a
// failure.
bool RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Retries waitpid when a signal interrupts it, so the status read is that of the finished
    // child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool MakeAuthority(const std::string& folder, const std::string& name, const std::string& cn) {
    // Makes a self-signed P-256 authority valid for two days; -nodes leaves the key unencrypted,
    // so later openssl runs need no passphrase.
    return RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem",
                       "-days", "2", "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// Makes a key and a signing request, then signs them with ca.pem and ca.key from the same folder,
// so the "ca" authority must exist before this runs. The .ext file marks the certificate for
// server use and gives it its subjectAltName.
bool MakeLeaf(const std::string& folder, const std::string& name, const std::string& cn, const std::string& san,
              int serial) {
    std::string ext = folder + "/" + name + ".ext";
    WriteAll(ext, "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=" + san + "\n");
    return RunProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".csr", "-subj",
                       "/CN=" + cn}) &&
           RunProgram({"openssl", "x509", "-req", "-in", folder + "/" + name + ".csr", "-CA", folder + "/ca.pem",
                       "-CAkey", folder + "/ca.key", "-set_serial", std::to_string(serial), "-days", "2",
                       "-extfile", ext, "-out", folder + "/" + name + ".pem"});
}

}  // namespace

bool Certificates::Make(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    if (!MakeAuthority(folder, "ca", "Pelmora Test CA") || !MakeAuthority(folder, "otherca", "Other Test CA") ||
        !MakeLeaf(folder, "server", "localhost", "IP:127.0.0.1,DNS:localhost", 2) ||
        !MakeLeaf(folder, "wrong", "wrong.example", "DNS:wrong.example", 3))
        return false;
    caCert = folder + "/ca.pem";
    caKey = folder + "/ca.key";
    serverCert = folder + "/server.pem";
    serverKey = folder + "/server.key";
    wrongCert = folder + "/wrong.pem";
    wrongKey = folder + "/wrong.key";
    otherCaCert = folder + "/otherca.pem";
    return true;
}

bool ServiceProcess::Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    // O_CLOEXEC keeps these pipe ends out of other programs; the dup2 actions give the service
    // plain copies as its stdin and stdout.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // Stop closes the write end of the service's stdin before it sends SIGTERM.
    std::vector<std::string> argv{PELMORA_TEST_SERVICE, "--exit-on-stdin-eof"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Holding the write end open keeps the service's stdin open until Stop closes it.
    stdinFd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        return false;
    }
    // The first line names the ports.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // Reads until a newline arrives or until 20 s pass with no data; end of file or a read error
    // stops it sooner, and anything after the first line is discarded.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
        char buffer[256];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Expects a line such as "PelmoraTestService http=40123 https=40124"; anything else stops the
    // child and fails the start.
    if (std::sscanf(line.c_str(), "PelmoraTestService http=%d https=%d", &httpPort_, &httpsPort_) != 2) {
        Stop();
        return false;
    }
    return true;
}

void ServiceProcess::Stop() {
    if (stdinFd_ >= 0) ::close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Bounded: a service that does not end within 10 s is killed.
        int status = 0;
        bool ended = false;
        // Checks every 10 ms, up to 1000 times, which is about 10 s; a waitpid error other than
        // EINTR also counts as ended.
        for (int i = 0; i < 1000 && !ended; ++i) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            ended = r == pid_ || (r < 0 && errno != EINTR);
            if (!ended) ::usleep(10000);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;
}

bool ServiceProcess::Control(const std::string& query) const {
    std::string body;
    // Returns true only when the service answers 200.
    return HttpRequest(HttpBase() + "/_test/mode?" + query, body, HTTP_MODE_POST_QUERY, 10) == 200;
}

int ServiceProcess::Held(const std::string& name) const {
    std::string body;
    if (HttpRequest(HttpBase() + "/_test/held?name=" + name, body, HTTP_MODE_GET, 10) != 200) return -1;
    // Returns -1 when the request fails; a body that is not a number gives 0 through atoi.
    return std::atoi(body.c_str());
}

bool ServiceProcess::Last(const std::string& name, UI::CXMLNode& request) const {
    std::string body;
    if (HttpRequest(HttpBase() + "/_test/last?name=" + name, body, HTTP_MODE_GET, 10) != 200) return false;
    // Parses the body as a reply root node.
    return ParseReplyRoot(body, request);
}

void ServiceTest::SetUp() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_CONFIG_HOME", temp.File("xdg").c_str(), 1);
    ::mkdir(temp.File("config").c_str(), 0700);
    g_strConfigDbPath = temp.WFile("config/config.db");
    g_strLanguage = L"en";
    // Short timeouts make a test against a silent or stalled service fail within seconds.
    SetKeyValue(ConfigKey::HttpConnectTimeout, L"5");
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"2");
    // Clears the server and domain lists so a test does not start with entries left by an earlier
    // one.
    ServerDirectory::SetServers({});
    ServerDirectory::SetDomains({});
}

void ServiceTest::TearDown() {
    ServerDirectory::SetServers({});
    g_strConfigDbPath.clear();
}

const Certificates& ServiceTest::Certs() {
    // Only tests that call Certs run openssl; if Make fails, certsMade_ stays false and the next
    // call tries again.
    if (!certsMade_) {
        certsMade_ = certs_.Make(temp.File("certs"));
        EXPECT_TRUE(certsMade_) << "openssl could not make the test certificates";
        // Widens each byte into one wide character, which keeps the path unchanged when it is
        // ASCII.
        std::wstring ca(certs_.caCert.begin(), certs_.caCert.end());
        SetKeyValue(ConfigKey::HttpCaBundle, ca);
    }
    return certs_;
}

}  // namespace pelmora_test
