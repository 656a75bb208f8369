// The installed client's command line as a terminal user meets it: the
// options answer and exit without a display, and without a display (and
// without the headless backend asked for) the client says so and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string kClient = std::string(VELOUR_BINARY_DIR) + "/bin/Pelmora";

struct Ended {
    bool exited = false;  // false: still running at the bound, then killed
    int code = -1;
    std::string out;
    std::string err;
};

std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

// Runs the client with exactly this environment; the bound only catches a
// client that never ends.
Ended Run(const std::vector<std::string>& args, std::vector<std::string> env) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> argvText = {kClient};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ended ended;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(out[0]);
            ::close(err[0]);
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended.exited = WIFEXITED(status);
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.out = Drain(out[0]);
    ended.err = Drain(err[0]);
    return ended;
}

std::vector<std::string> NoDisplay() {
    const char* home = std::getenv("HOME");
    return {"PATH=/usr/bin:/bin", "LANG=C", std::string("HOME=") + (home ? home : "/tmp")};
}

TEST(ClientCommandLine, VersionAndHelpPrintAndExitWithoutADisplay) {
    struct Case {
        std::string option;
        std::string expected;
    };
    for (const Case& c : {Case{"--version", "Pelmora "},
                          Case{"--help", "Usage: Pelmora"}, Case{"-h", "Usage: Pelmora"}}) {
        SCOPED_TRACE(c.option);
        const Ended ended = Run({c.option}, NoDisplay());
        ASSERT_TRUE(ended.exited) << "still running after 30 s";
        EXPECT_EQ(ended.code, 0) << ended.err;
        EXPECT_EQ(ended.out.rfind(c.expected, 0), 0u) << ended.out;
        EXPECT_EQ(ended.err, "");
    }
}

TEST(ClientCommandLine, WithoutADisplaySaysSoAndFails) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"DISPLAY="}, {"VELOUR_BACKEND=gtk"}}) {
        std::vector<std::string> env = NoDisplay();
        env.insert(env.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra.empty() ? "nothing set" : extra.front());
        const Ended ended = Run({}, env);
        ASSERT_TRUE(ended.exited) << "still running after 30 s";
        EXPECT_EQ(ended.code, 1);
        EXPECT_NE(ended.err.find("no display"), std::string::npos) << ended.err;
    }
}

// Every option the help names is in the manual page.
TEST(ClientCommandLine, ManualPageListsTheOptions) {
    const Ended help = Run({"--help"}, NoDisplay());
    ASSERT_EQ(help.code, 0);
    std::ifstream page(VELOUR_SOURCE_DIR "/cmake/debian/Pelmora.1");
    std::stringstream text;
    text << page.rdbuf();
    // In roff a dash of an option is written "\-".
    std::string manual = std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
    const std::regex option(R"(^\s+(--?[a-z]+))");
    int found = 0;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, option)) continue;
        ++found;
        EXPECT_NE(manual.find(match[1].str()), std::string::npos) << match[1] << " is not in the manual page";
    }
    EXPECT_GT(found, 0) << help.out;
}

}  // namespace
