// Programs run from the namespace tests with exactly the environment given:
// the network helper itself and ip to read what it changed.
#pragma once

#include "services/system/NetHelperCommand.h"

#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tun_test {

struct Result {
    int status = -1;
    std::string output;
    // The helper's own verdict: a zero status and its success line last.
    bool Succeeded() const {
        std::string text = output;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        size_t start = text.find_last_of('\n');
        return status == 0 && text.substr(start == std::string::npos ? 0 : start + 1) == nethelper::kSuccessLine;
    }
};

// Its output (standard output and error together) and exit status.
inline Result Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    int fds[2];
    Result result;
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline Result Ip(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/ip");
    return Run(args);
}

}  // namespace tun_test
