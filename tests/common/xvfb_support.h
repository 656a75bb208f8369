// A private X server for tests of the gtk backend: Xvfb on a display number
// it picks itself (-displayfd), so that tests can run side by side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tied_child.h"

extern char** environ;

namespace velour_test {

class Xvfb {
public:
    // Starts the server and points DISPLAY at it. On failure, Error() says why
    // (empty when it runs); Missing() is true when there is no Xvfb at all.
    // screen: the screen's width x height x depth.
    explicit Xvfb(const char* screen = "800x600x24") {
        const std::string exe = FindInPath("Xvfb");
        if (exe.empty()) {
            missing_ = true;
            error_ = "Xvfb is not installed (package xvfb)";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "pipe failed";
            return;
        }
        constexpr int kChildFd = 57;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], kChildFd);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(kChildFd);
        // -noreset: by default the server resets when its last client leaves,
        // and a client that connects during that reset (a program starting
        // while a test's probe such as xwininfo just ended) is hung up on.
        const char* argv[] = {VELOUR_TIED_TO_TEST, exe.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                              screen, nullptr};
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = 0;
            error_ = "Xvfb could not be started";
            return;
        }
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not report its display";
            return;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bridge: with no session bus it forks dbus-launch
        // from a process that already runs threads, and under the sanitizers
        // that child can stall before its exec, leaving gtk_init waiting.
        setenv("NO_AT_BRIDGE", "1", 1);
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool Missing() const { return missing_; }
    // Whether the server still runs, else how it ended: for the report of
    // a test that lost its display.
    std::string State() {
        if (pid_ <= 0) return "not started";
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == 0) return "running";
        if (done == pid_) {
            pid_ = 0;
            ended_ = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                         : "exited with status " + std::to_string(WEXITSTATUS(status));
        }
        return ended_;
    }
    const std::string& Error() const { return error_; }
    const std::string& Display() const { return display_; }

    // Full path of a program on PATH; empty when there is none.
    static std::string FindInPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

private:
    pid_t pid_ = 0;
    bool missing_ = false;
    std::string error_;
    std::string display_;
    std::string ended_;
};

}  // namespace velour_test
