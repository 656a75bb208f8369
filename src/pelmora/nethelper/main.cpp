// pelmora-net-helper: run by pkexec for the client's steps that need root.
// It carries out exactly one operation of its fixed set (see
// NetHelperCommand.h) after checking every argument, runs the system command
// from an absolute path with a clean environment, and prints "ok" last when
// the command succeeded.
#include "../services/NetHelperCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Fail(const std::string& reason, int code) {
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    nethelper::Request request;
    std::string error;
    if (!nethelper::ParseRequest(args, request, error)) return Fail(error, 2);
    if (::if_nametoindex(request.interfaceName.c_str()) == 0) return Fail("no such interface", 2);

    std::vector<std::string> command = nethelper::SystemCommand(request);
    if (::access(command[0].c_str(), X_OK) != 0) return Fail(command[0] + " is not available", 1);
    std::vector<char*> cargs;
    for (std::string& a : command) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LC_ALL=C";
    char* env[] = {path, lang, nullptr};

    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return Fail(std::strerror(errno), 1);
    if (pid == 0) {
        ::execve(cargs[0], cargs.data(), env);
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return Fail(std::strerror(errno), 1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(command[0] + " failed", 1);
    std::printf("%s\n", nethelper::kSuccessLine);
    return 0;
}
