// pelmora-net-helper: run by pkexec for the client's steps that need root.
// It carries out exactly one operation of its fixed set (see
// NetHelperCommand.h) after checking every argument, runs its system commands
// from absolute paths with a clean environment, and prints "ok" last when
// they all succeeded.
#include "../services/system/NetHelperCommand.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Fail(const std::string& reason, int code) {
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return code;
}

// Runs one command with a clean environment; true when it exited with 0.
// output: where its output goes (else the helper's own).
bool Run(std::vector<std::string> command, std::string& error, std::string* output = nullptr) {
    if (::access(command[0].c_str(), X_OK) != 0) {
        error = command[0] + " is not available";
        return false;
    }
    std::vector<char*> cargs;
    for (std::string& a : command) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LC_ALL=C";
    // apt-get (reinstall) asks nothing: nobody could answer.
    char frontend[] = "DEBIAN_FRONTEND=noninteractive";
    char* env[] = {path, lang, frontend, nullptr};

    int pipe[2] = {-1, -1};
    if (output && ::pipe2(pipe, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        error = std::strerror(errno);
        if (output) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        return false;
    }
    if (pid == 0) {
        // The tool starts with the signals a program expects, whatever
        // pkexec left to this one.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;
            ::signal(sig, SIG_DFL);
        }
        if (output) {
            ::dup2(pipe[1], 1);
            ::dup2(pipe[1], 2);
        }
        ::execve(cargs[0], cargs.data(), env);
        _exit(127);
    }
    if (output) {
        ::close(pipe[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && output->size() < (1u << 20)) output->append(buffer, size_t(n));
        ::close(pipe[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = command[0] + " failed";
        return false;
    }
    return true;
}

// The IPv6 route table, "" without IPv6.
bool ReadIpv6Routes(std::string& table) {
    std::ifstream in(nethelper::kIpv6RouteTable);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    table = text.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    nethelper::Request request;
    std::string error;
    if (!nethelper::ParseRequest(args, request, error)) return Fail(error, 2);
    if (nethelper::NeedsExistingInterface(request.operation) && ::if_nametoindex(request.interfaceName.c_str()) == 0)
        return Fail("no such interface", 2);
    if (request.operation == nethelper::Operation::AddTunDevice) {
        // The device goes to the user who asked pkexec for it, never to an
        // owner named on the command line.
        const char* caller = std::getenv("PKEXEC_UID");
        if (!caller || !nethelper::IsUserId(caller)) return Fail("not started through pkexec", 2);
        request.ownerUid = caller;
    }

    std::vector<std::vector<std::string>> commands = nethelper::SystemCommands(request);
    if (commands.empty()) return Fail("nothing to run", 2);
    std::string ipv6Routes;
    bool ipv6 = ReadIpv6Routes(ipv6Routes);
    bool failed = false;
    bool rulePresent = false, tableFilled = false;
    std::vector<nethelper::OnLinkRoute> onLink;
    if (ipv6 && (request.operation == nethelper::Operation::TunUp || request.operation == nethelper::Operation::TunDown)) {
        std::string rules, table, main;
        bool read = Run({nethelper::kIp, "-6", "rule", "show"}, error, &rules) &&
                    (request.operation == nethelper::Operation::TunDown ||
                     Run({nethelper::kIp, "-6", "route", "show", "table", "main"}, error, &main));
        if (read) {
            rulePresent = nethelper::HasIpv6BlockRule(rules);
            onLink = nethelper::OnLinkIpv6Routes(main);
            // A table that does not exist (yet) is not listed: empty.
            std::string ignored;
            tableFilled = Run({nethelper::kIp, "-6", "route", "show", "table", nethelper::kIpv6BlockTable}, ignored,
                              &table) &&
                          !table.empty();
        } else {
            // Going up, IPv6 would leak; going down, the rest still goes back.
            if (request.operation == nethelper::Operation::TunUp) return Fail(error, 1);
            std::fprintf(stderr, "error: %s\n", error.c_str());
            failed = true;
        }
    }
    if (request.operation == nethelper::Operation::TunDown) {
        // A device that is gone took its routes and DNS settings with it.
        if (::if_nametoindex(request.interfaceName.c_str()) == 0) commands.clear();
        for (const std::vector<std::string>& command : nethelper::Ipv6UnblockCommands(rulePresent, tableFilled))
            commands.push_back(command);
        if (ipv6 && nethelper::HasIpv6Block(ipv6Routes)) commands.push_back(nethelper::LegacyIpv6UnblockCommand());
    } else if (request.operation == nethelper::Operation::TunUp && ipv6) {
        // Blocked before anything goes through the device.
        std::vector<std::vector<std::string>> block = nethelper::Ipv6BlockCommands(onLink, rulePresent, tableFilled);
        commands.insert(commands.begin() + 1, block.begin(), block.end());
    }
    for (std::vector<std::string>& command : commands) {
        if (Run(command, error)) continue;
        if (!nethelper::RunsEveryCommand(request.operation)) return Fail(error, 1);
        std::fprintf(stderr, "error: %s\n", error.c_str());
        failed = true;
    }
    if (failed) return 1;
    std::printf("%s\n", nethelper::kSuccessLine);
    return 0;
}
