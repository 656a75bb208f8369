// The installed client's command line as a terminal user meets it: the
// options answer and exit without a display, and without a display (and
// without the headless backend asked for) the client says so and ends.
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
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
Ended RunClient(const std::vector<std::string>& args, std::vector<std::string> env) {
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
        const Ended ended = RunClient({c.option}, NoDisplay());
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
        const Ended ended = RunClient({}, env);
        ASSERT_TRUE(ended.exited) << "still running after 30 s";
        EXPECT_EQ(ended.code, 1);
        EXPECT_NE(ended.err.find("no display"), std::string::npos) << ended.err;
    }
}

// A display named but not reachable: said and ended, never a client that
// runs unseen (it would still sign in and set the system's proxy). Its
// folders are a throw-away's, so a regression cannot touch the user's.
TEST(ClientCommandLine, ADisplayThatCannotBeOpenedIsSaidAndFails) {
    const pelmora_test::TempFolder folder;
    // A display number with neither a server's lock nor its socket.
    int number = 4000;
    while (::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0 ||
           ::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
        ++number;
    struct Case {
        std::string variable;
        std::string expected;
    };
    for (const Case& c : {Case{"DISPLAY=:" + std::to_string(number), "cannot open the display \":" + std::to_string(number) + "\""},
                          Case{"WAYLAND_DISPLAY=wayland-none", "no X display"}}) {
        SCOPED_TRACE(c.variable);
        const std::string& home = folder.Path();
        const Ended ended = RunClient({}, {"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                           "XDG_RUNTIME_DIR=" + home, "GSETTINGS_BACKEND=keyfile", c.variable});
        ASSERT_TRUE(ended.exited) << "still running after 30 s";
        EXPECT_EQ(ended.code, 1);
        EXPECT_NE(ended.err.find("Pelmora: " + c.expected), std::string::npos) << ended.err;
        // The client ends: nothing says that it goes on without a window.
        EXPECT_EQ(ended.err.find("using the headless backend"), std::string::npos) << ended.err;
    }
}

std::string Capture(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// One version: what the client prints is what its package, the package's
// changelog and the manual page carry; the engines' programs are named with
// the versions of their installed packages.
TEST(ClientCommandLine, VersionIsThePackagesAndNamesTheEngines) {
    const std::string cpack = pelmora_test::ReadAll(VELOUR_BINARY_DIR "/CPackConfig.cmake");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(cpack, match, std::regex(R"re(set\(CPACK_PACKAGE_VERSION "([^"]+)"\))re")));
    const std::string package = match[1];
    EXPECT_NE(pelmora_test::ReadAll(VELOUR_BINARY_DIR "/debian/changelog").find("pelmora (" + package + ")"), std::string::npos);
    EXPECT_NE(pelmora_test::ReadAll(VELOUR_BINARY_DIR "/debian/Pelmora.1").find("\"pelmora " + package + "\""), std::string::npos);

    const Ended ended = RunClient({"--version"}, NoDisplay());
    ASSERT_EQ(ended.code, 0);
    std::istringstream lines(ended.out);
    std::string first;
    std::getline(lines, first);
    EXPECT_NE(first.find(", package " + package), std::string::npos) << first;
    // 2.1 Beta is 2.1~beta.
    ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(^Pelmora ([0-9.]+) ([A-Za-z]+) )")));
    std::string label = match[2];
    for (char& c : label) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(match[1].str() + "~" + label, package);

    struct Engine {
        const char* program;
        const char* package;
    };
    for (const Engine& engine : {Engine{"obscure/ss-local", "shadowsocks-libev"}, Engine{"obscure/obfs-local", "simple-obfs"},
                                 Engine{"proxy/privoxy", "privoxy"}}) {
        const std::string version = Capture(std::string("dpkg-query -W -f='${Version}' ") + engine.package);
        ASSERT_FALSE(version.empty()) << engine.package << " is not installed";
        EXPECT_NE(ended.out.find(std::string("  ") + engine.program + ": " + engine.package + " " + version + "\n"),
                  std::string::npos)
            << ended.out;
    }
}

// Every option the help names is in the manual page.
TEST(ClientCommandLine, ManualPageListsTheOptions) {
    const Ended help = RunClient({"--help"}, NoDisplay());
    ASSERT_EQ(help.code, 0);
    std::ifstream page(VELOUR_SOURCE_DIR "/cmake/debian/Pelmora.1.in");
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
