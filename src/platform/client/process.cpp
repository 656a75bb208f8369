#include "plat/process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {
namespace {

struct Record {
    std::string program;
    unsigned long long startTime = 0;  // clock ticks after boot: with the id, names one process
};

struct ChildTable {
    // Children are collected only under this lock, and signalled only under it
    // while still recorded, so a recorded id always belongs to our child.
    std::mutex mutex;
    std::map<pid_t, Record> children;
    // Children of an earlier run of the client (read from the record file) that
    // still run; they are no longer our children, so they are recognised by id
    // and start time.
    std::map<pid_t, Record> leftovers;
    std::string recordFile;
};

// Never destroyed: a detached reader thread may still collect its child while
// the process exits.
ChildTable& Table() {
    static ChildTable* table = new ChildTable;
    return *table;
}

// Start time and process group of a process from /proc; false when it is gone.
bool ReadProcessStat(pid_t pid, unsigned long long& startTime, pid_t& group) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    if (paren == std::string::npos) return false;
    std::istringstream fields(text.substr(paren + 1));
    std::string field;
    // Fields after the name start with the state (field 3); the group is
    // field 5 and the start time field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 5) group = static_cast<pid_t>(std::stol(field));
        if (index == 22) {
            startTime = std::stoull(field);
            return true;
        }
    }
    return false;
}

bool SameProcess(pid_t pid, const Record& record) {
    unsigned long long startTime = 0;
    pid_t group = 0;
    return ReadProcessStat(pid, startTime, group) && startTime == record.startTime;
}

// Writes the children and leftovers to the record file; the caller holds the lock.
void SaveRecordsLocked() {
    if (Table().recordFile.empty()) return;
    std::string temp = Table().recordFile + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string text;
    for (const auto* list : {&Table().children, &Table().leftovers})
        for (const auto& [pid, record] : *list)
            text += std::to_string(pid) + " " + std::to_string(record.startTime) + " " + record.program + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), Table().recordFile.c_str()) != 0) ::unlink(temp.c_str());
}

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
        Table().children.erase(pid);
        SaveRecordsLocked();
        if (exitCode) *exitCode = ExitCodeOf(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {  // collected elsewhere: nothing left to signal
        Table().children.erase(pid);
        SaveRecordsLocked();
        if (exitCode) *exitCode = -1;
        return true;
    }
    return false;
}

void CollectEndedLocked() {
    for (auto it = Table().children.begin(); it != Table().children.end();) {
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

    std::lock_guard<std::mutex> lock(Table().mutex);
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
    Record record;
    record.program = FileName(argv[0]);
    pid_t group = 0;
    ReadProcessStat(child, record.startTime, group);  // the child cannot go away before it is collected
    Table().children[child] = record;
    SaveRecordsLocked();
    pid = child;
    outputFd = pipeFds[0];
    return true;
}

bool WaitProcess(pid_t pid, bool wait, int* exitCode) {
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (!Table().children.count(pid)) return false;
        if (CollectLocked(pid, exitCode)) return true;
        if (!wait) return false;
    }
    // Wait for the end without collecting it, then collect under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(Table().mutex);
    if (!Table().children.count(pid)) {  // another caller collected it meanwhile
        if (exitCode) *exitCode = -1;
        return true;
    }
    return CollectLocked(pid, exitCode);
}

bool EndProcess(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (pid <= 0) return false;
        auto leftover = Table().leftovers.find(pid);
        if (leftover != Table().leftovers.end()) {
            unsigned long long startTime = 0;
            pid_t group = 0;
            bool same = ReadProcessStat(pid, startTime, group) && startTime == leftover->second.startTime;
            Table().leftovers.erase(leftover);
            SaveRecordsLocked();
            if (!same) return false;
            if (group == pid) ::kill(-pid, SIGKILL);
            return ::kill(pid, SIGKILL) == 0;
        }
        if (!Table().children.count(pid) || CollectLocked(pid, nullptr)) return false;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    return WaitProcess(pid, true);
}

std::vector<ChildProcessInfo> ListChildProcesses() {
    std::lock_guard<std::mutex> lock(Table().mutex);
    CollectEndedLocked();
    std::vector<ChildProcessInfo> list;
    for (auto it = Table().leftovers.begin(); it != Table().leftovers.end();) {
        if (SameProcess(it->first, it->second)) {
            list.push_back({it->first, it->second.program, true});
            ++it;
        } else {
            it = Table().leftovers.erase(it);
        }
    }
    for (const auto& [pid, record] : Table().children) list.push_back({pid, record.program, false});
    return list;
}

void SetChildRecordFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().recordFile = path;
    if (path.empty()) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long pid = 0;
        Record record;
        if (!(fields >> pid >> record.startTime) || pid <= 0 || pid > INT32_MAX) continue;
        std::getline(fields >> std::ws, record.program);
        pid_t id = static_cast<pid_t>(pid);
        if (!Table().children.count(id) && id != ::getpid() && SameProcess(id, record)) Table().leftovers[id] = record;
    }
    SaveRecordsLocked();
}

}  // namespace plat
