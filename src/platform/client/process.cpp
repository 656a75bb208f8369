#include "plat/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {
namespace {

// Children are collected only under this lock, and signalled only under it
// while still recorded, so a recorded id always belongs to our child.
std::mutex g_childMutex;
std::map<pid_t, std::string> g_children;

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Collects a recorded child that has ended; the caller holds the lock.
bool CollectLocked(pid_t pid, int* exitCode) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        g_children.erase(pid);
        if (exitCode) *exitCode = ExitCodeOf(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {  // collected elsewhere: nothing left to signal
        g_children.erase(pid);
        if (exitCode) *exitCode = -1;
        return true;
    }
    return false;
}

void CollectEndedLocked() {
    for (auto it = g_children.begin(); it != g_children.end();) {
        pid_t pid = (it++)->first;
        CollectLocked(pid, nullptr);
    }
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory, pid_t& pid,
                  int& outputFd, int& error) {
    pid = -1;
    outputFd = -1;
    error = 0;
    if (argv.empty() || argv[0].empty()) {
        error = EINVAL;
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // Own process group, no blocked signals and default handlers, whatever
    // the client's threads have set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::lock_guard<std::mutex> lock(g_childMutex);
    pid_t child = -1;
    int rc = ::posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        error = rc;
        return false;
    }
    g_children[child] = FileName(argv[0]);
    pid = child;
    outputFd = pipeFds[0];
    return true;
}

bool WaitProcess(pid_t pid, bool wait, int* exitCode) {
    {
        std::lock_guard<std::mutex> lock(g_childMutex);
        if (!g_children.count(pid)) return false;
        if (CollectLocked(pid, exitCode)) return true;
        if (!wait) return false;
    }
    // Wait for the end without collecting it, then collect under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(g_childMutex);
    if (!g_children.count(pid)) {  // another caller collected it meanwhile
        if (exitCode) *exitCode = -1;
        return true;
    }
    return CollectLocked(pid, exitCode);
}

bool EndProcess(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(g_childMutex);
        if (pid <= 0 || !g_children.count(pid) || CollectLocked(pid, nullptr)) return false;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    return WaitProcess(pid, true);
}

std::vector<ChildProcessInfo> ListChildProcesses() {
    std::lock_guard<std::mutex> lock(g_childMutex);
    CollectEndedLocked();
    std::vector<ChildProcessInfo> list;
    for (const auto& [pid, program] : g_children) list.push_back({pid, program});
    return list;
}

}  // namespace plat
