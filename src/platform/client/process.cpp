#include "plat/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat {
namespace {

struct Record {
    std::string program;
    unsigned long long startTime = 0;  // clock ticks after boot: with the id, names one process
    std::string exe;                   // the program file, as /proc/<pid>/exe names it
    bool kept = false;                 // written to the record file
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

}  // namespace

unsigned long long ProcessStartTime(pid_t pid) {
    unsigned long long startTime = 0;
    pid_t group = 0;
    return ReadProcessStat(pid, startTime, group) ? startTime : 0;
}

namespace {

std::string ProcessExe(pid_t pid) {
    char buffer[4096];
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The id still names the process recorded: same start time, same program
// file (an id the system gave to another program, or a process that has
// since run another program, is not it).
bool SameProcess(pid_t pid, const Record& record) {
    unsigned long long startTime = 0;
    pid_t group = 0;
    return !record.exe.empty() && ReadProcessStat(pid, startTime, group) && startTime == record.startTime &&
           ProcessExe(pid) == record.exe;
}

// Ends a leftover of an earlier run, and its process group, when the id
// still names it; the caller holds the lock.
bool EndLeftoverLocked(pid_t pid, const Record& record) {
    unsigned long long startTime = 0;
    pid_t group = 0;
    if (!SameProcess(pid, record) || !ReadProcessStat(pid, startTime, group)) return false;
    if (group == pid) ::kill(-pid, SIGKILL);
    return ::kill(pid, SIGKILL) == 0;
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
            if (record.kept)
                text += std::to_string(pid) + " " + std::to_string(record.startTime) + " " + record.program + "\t" +
                        record.exe + "\n";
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
    if (r == pid || (r < 0 && errno == ECHILD)) {  // ECHILD: collected elsewhere, nothing left to signal
        auto it = Table().children.find(pid);
        bool kept = it != Table().children.end() && it->second.kept;
        if (it != Table().children.end()) Table().children.erase(it);
        if (kept) SaveRecordsLocked();
        if (exitCode) *exitCode = r == pid ? ExitCodeOf(status) : -1;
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

namespace {

// argv[0] itself when it holds a '/', else the first executable of that name
// in PATH; "" when there is none.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0;;) {
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

// fork and exec from the calling thread, which the parent-death signal then
// follows. Between the two only async-signal-safe calls. 0 or an errno value.
int ForkExec(const std::string& path, char* const* args, const std::string& workingDirectory, int outputFd,
             pid_t& child) {
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return errno;
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        int e = errno;
        ::close(status[0]);
        ::close(status[1]);
        return e;
    }
    const char* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    const pid_t parent = ::getpid();
    // No handler of the client may run in the child before the defaults are back.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            ::sigaction(sig, &action, nullptr);
        }
        int e = 0;
        // Set, then checked: a client that died before the setting took
        // effect would never send the signal.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) e = errno;
        else if (::getppid() != parent) e = ESRCH;
        else if (::setpgid(0, 0) != 0 || ::dup2(input, 0) < 0 || ::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0)
            e = errno;
        else if (folder && ::chdir(folder) != 0) e = errno;
        if (e == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(path.c_str(), args, environ);
            e = errno;
        }
        ssize_t ignored = ::write(status[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(status[1]);
    ::close(input);
    if (pid < 0) {
        ::close(status[0]);
        return forkError;
    }
    // The status pipe closes at exec; a number on it is why exec failed.
    int childError = 0;
    ssize_t n;
    while ((n = ::read(status[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return childError != 0 ? childError : ECHILD;
    }
    child = pid;
    return 0;
}

// The network and mount namespaces of the calling thread.
std::string Namespaces() {
    std::string ids;
    for (const char* name : {"/proc/thread-self/ns/net", "/proc/thread-self/ns/mnt"}) {
        struct stat st {};
        if (::stat(name, &st) == 0) ids += std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " ";
    }
    return ids;
}

// The thread that starts the programs that end with the client: the
// parent-death signal follows the thread that forked, so that thread must
// live as long as the client. EndSpawnThreads ends and joins it at the
// client's end (the programs it started end with it).
class SpawnThread {
public:
    static SpawnThread& Get() {
        // A process forked from the client has none of its threads, and the
        // state they left is no use: it starts its own. So does a caller that
        // has moved to other namespaces (tests do), as children start in the
        // spawning thread's, and one after the end of the last.
        std::string current = Namespaces();
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.current || r.owner != ::getpid() || r.namespaces != current || r.current->Ended()) {
            r.current = new SpawnThread;  // never freed: Get's callers may still hold one
            r.made.push_back(r.current);
            r.owner = ::getpid();
            r.namespaces = current;
            r.all.push_back(r.current);
        }
        return *r.current;
    }

    // Ends every spawning thread of this process there is and joins it.
    static void EndAll() {
        Registry& r = TheRegistry();
        std::vector<SpawnThread*> all;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            all.swap(r.all);
        }
        for (SpawnThread* t : all) t->End();
    }

    // Runs work on the thread and waits for it; false when there is no thread.
    bool Run(const std::function<void()>& work) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                return false;
            }
            pid_ = ::getpid();
        }
        auto job = std::make_shared<Job>();
        job->work = &work;
        jobs_.push_back(job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return job->done; });
        return true;
    }

private:
    struct Registry {
        std::mutex mutex;
        SpawnThread* current = nullptr;
        pid_t owner = 0;
        std::string namespaces;
        std::vector<SpawnThread*> all;  // of this process, not ended yet
        std::vector<SpawnThread*> made;  // every one there was, kept (see Get)
    };
    static Registry& TheRegistry() {
        static Registry* registry = new Registry;
        return *registry;
    }
    struct Job {
        const std::function<void()>* work = nullptr;
        bool done = false;
    };

    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    // Jobs already handed over are done first.
    void End() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            // A forked child has no such thread.
            if (pid_ == ::getpid()) thread = std::move(thread_);
        }
        changed_.notify_all();
        if (thread.joinable()) thread.join();
    }

    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ended_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::shared_ptr<Job> job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            (*job->work)();
            lock.lock();
            job->done = true;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::thread thread_;
    pid_t pid_ = 0;
    bool ended_ = false;
};

}  // namespace

void EndSpawnThreads() { SpawnThread::EndAll(); }

bool SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory, pid_t& pid,
                  int& outputFd, int& error, bool endWithClient) {
    pid = -1;
    outputFd = -1;
    error = 0;
    if (argv.empty() || argv[0].empty()) {
        error = EINVAL;
        return false;
    }
    std::string path;
    if (endWithClient && (path = FindProgram(argv[0])).empty()) {
        error = ENOENT;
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

    Record record;
    record.program = FileName(argv[0]);
    pid_t child = -1;
    int rc = 0;
    if (endWithClient) {
        record.kept = true;
        bool ran = SpawnThread::Get().Run([&] {
            std::lock_guard<std::mutex> lock(Table().mutex);
            rc = ForkExec(path, args.data(), workingDirectory, pipeFds[1], child);
            if (rc != 0) return;
            pid_t group = 0;
            ReadProcessStat(child, record.startTime, group);  // the child cannot go away before it is collected
            record.exe = ProcessExe(child);
            Table().children[child] = record;
            SaveRecordsLocked();
        });
        if (!ran) rc = EAGAIN;
        ::close(pipeFds[1]);
        if (rc != 0) {
            ::close(pipeFds[0]);
            error = rc;
            return false;
        }
        pid = child;
        outputFd = pipeFds[0];
        return true;
    }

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
    rc = ::posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        error = rc;
        return false;
    }
    pid_t group = 0;
    ReadProcessStat(child, record.startTime, group);  // the child cannot go away before it is collected
    Table().children[child] = record;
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
            Record record = leftover->second;
            Table().leftovers.erase(leftover);
            SaveRecordsLocked();
            return EndLeftoverLocked(pid, record);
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
        // "program<TAB>exe"; a line without the program file cannot be checked.
        size_t tab = record.program.rfind('\t');
        if (tab == std::string::npos) continue;
        record.exe = record.program.substr(tab + 1);
        record.program.resize(tab);
        record.kept = true;
        pid_t id = static_cast<pid_t>(pid);
        if (!Table().children.count(id) && id != ::getpid() && SameProcess(id, record)) Table().leftovers[id] = record;
    }
    SaveRecordsLocked();
}

int EndLeftoverProcesses() {
    std::lock_guard<std::mutex> lock(Table().mutex);
    int ended = 0;
    for (const auto& [pid, record] : Table().leftovers)
        if (EndLeftoverLocked(pid, record)) ++ended;
    Table().leftovers.clear();
    SaveRecordsLocked();
    return ended;
}

}  // namespace plat
