// The user's key kept in the keyring, with Debian's gnome-keyring on a
// session bus of the test's own. Each seal or open is a new start of a small
// program, as each start of the client is: a process keeps the key it found.
#include "pelmora_test_support.h"
#include "plat/secret.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using pelmora_test::TempFolder;

namespace {

struct Ran {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out;
};

// Starts a program with exactly this environment; input is written to its
// standard input, which is then closed; its output is read from *out. It
// ends with the test program, even when that crashes.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& input, int* out) {
    int in[2], to[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(to, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(in[0], 0);
        ::dup2(to[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(to[1]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
    *out = to[0];
    return pid;
}

// Runs a program to its end.
Ran RunProgram(std::vector<std::string> args, std::vector<std::string> env) {
    int out = -1;
    const pid_t pid = Spawn(std::move(args), std::move(env), "", &out);
    if (pid < 0) return {};
    Ran ran;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out, buffer, sizeof buffer)) > 0) ran.out.append(buffer, size_t(n));
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    while (!ran.out.empty() && ran.out.back() == '\n') ran.out.pop_back();
    return ran;
}

// A program that runs until the test ends it.
class Daemon {
public:
    // Its output is read from *out, or thrown away.
    bool Start(std::vector<std::string> args, std::vector<std::string> env, const std::string& input, int* out) {
        int fd = -1;
        pid_ = Spawn(std::move(args), std::move(env), input, &fd);
        if (out)
            *out = fd;
        else if (fd >= 0)
            ::close(fd);
        return pid_ > 0;
    }
    ~Daemon() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Reads one line, bounded only to catch a program that never says it.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

class KeyringKey : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is missing (scripts/setup.sh installs it)";
        for (const char* folder : {"home", "xdg", "data", "run"}) ::mkdir(temp.File(folder).c_str(), 0700);
        base_ = {"HOME=" + temp.File("home"), "XDG_CONFIG_HOME=" + temp.File("xdg"), "XDG_DATA_HOME=" + temp.File("data"),
                 "XDG_RUNTIME_DIR=" + temp.File("run"), "PATH=/usr/bin:/bin", "LANG=C"};
        // A bus that activates nothing: only the keyring started below answers.
        pelmora_test::WriteAll(temp.File("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" + temp.File("run") + "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int out = -1;
        ASSERT_TRUE(bus_.Start({"/usr/bin/dbus-daemon", "--config-file=" + temp.File("bus.conf"), "--nofork",
                                "--print-address=1"}, base_, "", &out));
        address_ = ReadLine(out);
        ::close(out);
        ASSERT_FALSE(address_.empty()) << "the bus did not start";
        StartKeyring();
    }

    void StartKeyring() {
        // Unlocked with the login password read from its input, as a
        // desktop's login does.
        ASSERT_TRUE(keyring_.Start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                                   WithBus(), "login password", nullptr));
        Ran waited = RunProgram({"/usr/bin/gdbus", "wait", "--address", address_, "--timeout", "20", "org.freedesktop.secrets"},
                         WithBus());
        ASSERT_EQ(waited.status, 0) << "the keyring did not come on the bus";
    }

    std::vector<std::string> WithBus() const {
        std::vector<std::string> env = base_;
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
        return env;
    }
    std::vector<std::string> WithoutBus() const { return base_; }

    Ran Probe(const std::string& what, const std::string& text, const std::vector<std::string>& env) {
        return RunProgram({SECRET_PROBE, what, text}, env);
    }
    bool KeyFile() const { return std::filesystem::exists(temp.File("xdg/Pelmora/user.key")); }
    static std::string Problem(plat::SecretProblem p) { return "problem " + std::to_string(static_cast<int>(p)); }

    TempFolder temp;
    std::vector<std::string> base_;
    std::string address_;
    Daemon bus_, keyring_;
};

// The key lives in the keyring; a start without it (no bus) says why and
// makes no key file, which would hide the keyring's key from every later
// start; with the keyring back, the stored password opens again.
TEST_F(KeyringKey, AStartWithoutTheKeyringMakesNoOtherKeyAndTheKeyringOpensAgain) {
    Ran sealed = Probe("seal", "the password", WithBus());
    ASSERT_EQ(sealed.status, 0) << sealed.out;
    EXPECT_FALSE(KeyFile()) << "the key went to a file although the keyring runs";
    EXPECT_TRUE(std::filesystem::exists(temp.File("xdg/Pelmora/user.key.keyring")));

    for (const char* what : {"open", "seal"}) {
        SCOPED_TRACE(what);
        Ran without = Probe(what, what == std::string("open") ? sealed.out : "another", WithoutBus());
        EXPECT_EQ(without.status, 1) << without.out;
        EXPECT_EQ(without.out, Problem(plat::SecretProblem::KeyringUnreachable));
        EXPECT_FALSE(KeyFile()) << "a start without the keyring made a key of its own";
    }

    Ran opened = Probe("open", sealed.out, WithBus());
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_EQ(opened.out, "the password");
}

// A locked keyring whose unlock prompt cannot be answered does not hold the
// start: the answer is that the keyring is unreachable, and no key is made.
TEST_F(KeyringKey, ALockedKeyringSaysSoAndMakesNoOtherKey) {
    Ran sealed = Probe("seal", "the password", WithBus());
    ASSERT_EQ(sealed.status, 0) << sealed.out;
    Ran locked = RunProgram({"/usr/bin/gdbus", "call", "--address", address_, "--dest", "org.freedesktop.secrets",
                      "--object-path", "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                      "['/org/freedesktop/secrets/aliases/default']"},
                     WithBus());
    ASSERT_EQ(locked.status, 0) << locked.out;
    Ran opened = Probe("open", sealed.out, WithBus());
    EXPECT_EQ(opened.status, 1) << opened.out;
    EXPECT_EQ(opened.out, Problem(plat::SecretProblem::KeyringUnreachable));
    EXPECT_FALSE(KeyFile());
}

}  // namespace
