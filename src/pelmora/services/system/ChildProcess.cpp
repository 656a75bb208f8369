#include "services/system/ChildProcess.h"

#include "services/system/Utility.h"

#include "plat/process.h"
#include "plat/text.h"
#include "plat/thread_set.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <poll.h>
#include <system_error>
#include <thread>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadSize = 4096;
// How long a program whose output has closed is given to end before its end
// is reported all the same.
constexpr int kEndAfterOutputMs = 1000;

bool ToArguments(const std::vector<std::wstring>& arguments, std::vector<std::string>& out) {
    if (arguments.empty() || arguments[0].empty()) return false;
    for (const std::wstring& a : arguments) {
        if (a.find(L'\0') != std::wstring::npos) return false;
        out.push_back(plat::WideToUtf8(a));
    }
    return true;
}

// Longest prefix of at most limit bytes that does not cut a UTF-8 sequence.
size_t Utf8Cut(std::string_view bytes, size_t limit) {
    size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) return cut;
        --cut;
    }
    return (static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80 ? cut : limit;
}

// True once the child has ended (or is no longer ours to look at); the exit
// is not collected here.
bool ChildEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// The signal that ended the child, 0 when it exited or has not ended; read
// before its end is collected.
int EndSignal(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return 0;
    return info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED ? info.si_status : 0;
}

// Waits at most timeoutMs for the child's end, or until stopFd is written;
// true once it has ended.
bool AwaitChildEnd(pid_t pid, int stopFd, int timeoutMs) {
    if (ChildEnded(pid)) return true;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        // Without a process descriptor (an old kernel): looked at every 10 ms.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        const int ready = ::poll(fds, pidFd >= 0 ? 2 : 1, pidFd >= 0 ? left : std::min(left, 10));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[0].revents) break;
        if (ChildEnded(pid)) break;
    }
    if (pidFd >= 0) ::close(pidFd);
    return ChildEnded(pid);
}

}  // namespace

bool ChildProcessEnded(pid_t pid) { return pid <= 0 || ChildEnded(pid); }

int ChildEndSignal(pid_t pid) { return pid > 0 ? EndSignal(pid) : 0; }

void OutputSplitter::Append(const char* data, size_t size, std::vector<std::string>& pieces) {
    pending_.append(data, size);
    size_t start = 0;
    while (start < pending_.size()) {
        const size_t left = pending_.size() - start;
        const size_t window = std::min(left, maxPiece_);
        const size_t newline = pending_.find_last_of('\n', start + window - 1);
        if (newline != std::string::npos && newline >= start) {
            pieces.emplace_back(pending_, start, newline + 1 - start);
            start = newline + 1;
        } else if (left > maxPiece_) {
            const size_t cut = Utf8Cut(std::string_view(pending_).substr(start), maxPiece_);
            pieces.emplace_back(pending_, start, cut);
            start += cut;
        } else {
            break;
        }
    }
    pending_.erase(0, start);
}

void OutputSplitter::Flush(std::vector<std::string>& pieces, bool final) {
    size_t keep = 0;
    if (!final) {
        // A character whose bytes have not all come yet waits for the rest.
        for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto b = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            if (length > back) keep = back;
            break;
        }
    }
    if (pending_.size() > keep) pieces.emplace_back(pending_, 0, pending_.size() - keep);
    pending_.erase(0, pending_.size() - keep);
}

namespace {

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Runs a command to its end, collecting its output; false when it could not
// be started.
bool CaptureCommand(const std::vector<std::string>& argv, const std::string& workingDirectory, int timeoutMs,
                    size_t maxOutputBytes, std::string& output, int& exitCode) {
    pid_t pid = -1;
    int fd = -1, error = 0;
    exitCode = -1;
    if (!plat::SpawnProcess(argv, workingDirectory, pid, fd, error)) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    char buffer[kReadSize];
    for (;;) {
        int left = MillisecondsUntil(deadline);
        if (left == 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, std::min(left, 100));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            // The command has ended and its pipe stayed quiet: whatever still
            // holds the pipe open is not waited for.
            if (ended) break;
            ended = plat::WaitProcess(pid, false, &exitCode);
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        size_t keep = std::min(static_cast<size_t>(n), maxOutputBytes - std::min(maxOutputBytes, output.size()));
        output.append(buffer, keep);
    }
    ::close(fd);
    while (!ended) {
        ended = plat::WaitProcess(pid, false, &exitCode);
        if (ended) break;
        if (MillisecondsUntil(deadline) == 0) {
            plat::EndProcess(pid);
            exitCode = -1;
            break;
        }
        ::usleep(20000);
    }
    return true;
}

}  // namespace

// State shared by a redirector and its reader thread; the thread keeps it
// (and the descriptors) alive even when the redirector has let it go.
struct CRedirector::Reader {
    ~Reader() {
        if (fd >= 0) ::close(fd);
        if (stopFd >= 0) ::close(stopFd);
    }
    int fd = -1;
    int stopFd = -1;
    pid_t pid = -1;
    int waitMs = 100;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    // Written by the reader thread before it finishes.
    bool reaped = false;
    int status = 0;
    int signal = 0;
    std::string lastLine;
};

namespace {

// The last line of the output that is not blank, without its line end.
void KeepLastLine(const std::string& piece, std::string& lastLine) {
    size_t end = piece.size();
    for (;;) {
        while (end > 0 && (piece[end - 1] == '\n' || piece[end - 1] == '\r' || piece[end - 1] == ' ')) --end;
        if (end == 0) return;
        const size_t start = piece.find_last_of('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        if (from < end) {
            lastLine.assign(piece, from, end - from);
            return;
        }
        end = from;
    }
}

}  // namespace

CRedirector::~CRedirector() {
    CRedirector::Close();
    // A reader held in a hook may still use this object: it goes after them.
    JoinLetGo(true);
}

void CRedirector::JoinLetGo(bool all) {
    std::vector<std::pair<std::thread, std::shared_ptr<Reader>>> joining;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_letGo.begin(); it != m_letGo.end();) {
            bool finished;
            {
                std::lock_guard<std::mutex> readerLock(it->second->mutex);
                finished = it->second->finished;
            }
            if (it->first.get_id() != std::this_thread::get_id() && (all || finished)) {
                joining.push_back(std::move(*it));
                it = m_letGo.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [thread, reader] : joining)
        if (thread.joinable()) thread.join();
}

pid_t CRedirector::GetProcessId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_child;
}

bool CRedirector::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reader != nullptr;
}

void CRedirector::HandleOutput(const std::wstring& text) {
    if (outputHook) outputHook(this, text);
}

void CRedirector::HandleError(const std::wstring& text) {
    if (errorHook) errorHook(this, text);
}

bool CRedirector::WaitForEnd(int timeoutMs) {
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reader = m_reader;
    }
    if (!reader) return true;
    std::unique_lock<std::mutex> lock(reader->mutex);
    return reader->finishedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return reader->finished; });
}

void CRedirector::KeepOutcome(const Reader& reader) {
    if (!reader.reaped && reader.lastLine.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcome.ended = reader.reaped;
    m_outcome.status = reader.status;
    m_outcome.signal = reader.signal;
    m_outcome.lastLine = plat::Utf8ToWide(reader.lastLine);
}

ChildOutcome CRedirector::LastOutcome() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
}

bool CRedirector::Open(const std::vector<std::wstring>& arguments, const std::wstring& workingDirectory) {
    Close();
    std::vector<std::string> argv;
    pid_t pid = -1;
    int fd = -1, error = EINVAL;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcome = ChildOutcome();
    }
    if (!ToArguments(arguments, argv) ||
        !plat::SpawnProcess(argv, plat::WideToUtf8(workingDirectory), pid, fd, error, /*endWithClient=*/true)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcome.startError = error;
        }
        HandleError(FormatString(L"Redirect console error: %x\r\n", error));
        return false;
    }
    auto reader = std::make_shared<Reader>();
    reader->fd = fd;
    reader->pid = pid;
    reader->waitMs = static_cast<int>(std::min<uint32_t>(waitMilliseconds, 60000));
    reader->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (reader->stopFd < 0) error = errno;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (reader->stopFd >= 0) {
        try {
            m_thread = std::thread(&CRedirector::ReaderThread, this, reader);
            m_reader = reader;
            m_child = pid;
            return true;
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
    }
    m_outcome.startError = error;
    lock.unlock();
    // Without a reader the child would only write into a dead pipe.
    plat::EndProcess(pid);
    HandleError(FormatString(L"Redirect console error: %x\r\n", error));
    return false;
}

void CRedirector::Close() {
    // Readers let go of earlier that have ended since.
    JoinLetGo(false);
    std::shared_ptr<Reader> reader;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reader = std::move(m_reader);
        thread = std::move(m_thread);
        m_child = -1;
    }
    if (!reader) return;
    reader->stopRequested = true;
    ::eventfd_write(reader->stopFd, 1);
    auto letGo = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_letGo.emplace_back(std::move(thread), reader);
    };
    if (thread.get_id() == std::this_thread::get_id()) {
        letGo();  // called from a hook: the thread ends after it
        return;
    }
    bool finished;
    {
        std::unique_lock<std::mutex> lock(reader->mutex);
        finished = reader->finishedChanged.wait_for(lock, std::chrono::milliseconds(closeWaitMs),
                                                    [&] { return reader->finished; });
    }
    if (finished) {
        if (thread.joinable()) thread.join();
        KeepOutcome(*reader);
        return;
    }
    HandleError(L"The redir thread is dead\r\n");
    // It is stuck in a hook: it may no longer call this object's hooks.
    reader->abandoned = true;
    letGo();
}

void CRedirector::ReaderThread(CRedirector* self, std::shared_ptr<Reader> reader) {
    auto live = [&] { return !reader->abandoned && !reader->stopRequested; };
    OutputSplitter splitter(kMaxPendingBytes);
    std::vector<std::string> pieces;
    auto deliver = [&] {
        for (const std::string& piece : pieces) {
            KeepLastLine(piece, reader->lastLine);
            std::wstring text = plat::Utf8ToWide(piece);
            if (live()) self->HandleOutput(text);
        }
        pieces.clear();
    };
    auto collect = [&] {
        reader->signal = EndSignal(reader->pid);
        reader->reaped = plat::WaitProcess(reader->pid, false, &reader->status);
    };
    auto reportEnd = [&] {
        splitter.Flush(pieces, true);
        deliver();
        if (!live()) return;
        // How it ended is collected first, for the hook to tell; its output
        // can close a moment before its exit.
        if (AwaitChildEnd(reader->pid, reader->stopFd, kEndAfterOutputMs)) collect();
        self->KeepOutcome(*reader);
        if (live() && self->exitHook) self->exitHook(self, L"Child process ended");
    };

    char buffer[kReadSize];
    pollfd fds[2] = {{reader->fd, POLLIN, 0}, {reader->stopFd, POLLIN, 0}};
    bool childEnded = false;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        // Once the child has ended, only what is already in the pipe is read.
        int ready = ::poll(fds, 2, childEnded ? 0 : reader->waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            if (live()) self->HandleError(L"Read stdout pipe error\r\n");
            break;
        }
        if (fds[1].revents) break;
        if (ready == 0) {
            if (childEnded) {
                reportEnd();
                break;
            }
            splitter.Flush(pieces, false);  // a partial line after a quiet spell
            deliver();
            childEnded = ChildEnded(reader->pid);
            continue;
        }
        ssize_t n = ::read(reader->fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0) {
            reportEnd();
            break;
        }
        if (n < 0) {
            if (live()) self->HandleError(L"Read stdout pipe error\r\n");
            break;
        }
        splitter.Append(buffer, static_cast<size_t>(n), pieces);
        deliver();
    }
    if (!reader->reaped && ChildEnded(reader->pid)) collect();
    if (live()) {
        self->KeepOutcome(*reader);  // before the redirector lets the reader go
        self->Close();
    }
    std::lock_guard<std::mutex> lock(reader->mutex);
    reader->finished = true;
    reader->finishedChanged.notify_all();
}

std::wstring RunCommandCaptureOutput(const std::vector<std::wstring>& arguments, const std::wstring& workingDirectory,
                                     int timeoutMs, size_t maxOutputBytes) {
    std::vector<std::string> argv;
    if (!ToArguments(arguments, argv)) return std::wstring();
    std::string output;
    int exitCode = 0;
    if (!CaptureCommand(argv, plat::WideToUtf8(workingDirectory), timeoutMs, maxOutputBytes, output, exitCode))
        return std::wstring();
    return plat::Utf8ToWide(output);
}

namespace {

// The owner of RunCommandInThread's threads.
class CommandThreads {
public:
    static CommandThreads& Program() {
        static CommandThreads threads;
        return threads;
    }
    ~CommandThreads() {
        EndAndJoin();
        if (stopFd_ >= 0) ::close(stopFd_);
    }

    bool Start(std::vector<std::string> argv, std::string workingDirectory) {
        if (ending_ || stopFd_ < 0) return false;
        pid_t pid = -1;
        int fd = -1, error = 0;
        if (!plat::SpawnProcess(argv, workingDirectory, pid, fd, error)) return false;
        if (threads_.Start([this, pid, fd] { Drain(pid, fd); })) return true;
        ::close(fd);  // the command runs on; its end is collected with the client's
        return false;
    }

    void EndAndJoin() {
        ending_ = true;
        if (stopFd_ >= 0) ::eventfd_write(stopFd_, 1);
        threads_.JoinAll();
    }

private:
    // Reads and drops the output until the command has ended, or the
    // program ends.
    void Drain(pid_t pid, int fd) {
        char buffer[kReadSize];
        bool pipeOpen = true;
        for (;;) {
            pollfd fds[2] = {{stopFd_, POLLIN, 0}, {pipeOpen ? fd : -1, POLLIN, 0}};
            const int ready = ::poll(fds, 2, 100);
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0 && fds[0].revents) break;
            if (ready > 0 && fds[1].revents) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) pipeOpen = false;
                continue;
            }
            // Quiet: the command may have ended (a program it left may hold the pipe).
            if (plat::WaitProcess(pid, false)) break;
        }
        ::close(fd);
    }

    int stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> ending_ = false;
    plat::ThreadSet threads_;
};

}  // namespace

bool RunCommandInThread(const std::vector<std::wstring>& arguments, const std::wstring& workingDirectory) {
    std::vector<std::string> argv;
    if (!ToArguments(arguments, argv)) return false;
    return CommandThreads::Program().Start(std::move(argv), plat::WideToUtf8(workingDirectory));
}

void EndCommandThreads() { CommandThreads::Program().EndAndJoin(); }

bool KillProcesses(const std::wstring& names) {
    if (names.find(L',') != std::wstring::npos) {
        std::vector<std::wstring> list;
        SplitString(names, L",", list);
        for (const std::wstring& name : list) KillProcesses(name);
        return true;
    }
    bool ended = false;
    for (const plat::ChildProcessInfo& child : plat::ListChildProcesses()) {
        if (plat::Utf8ToWide(child.program) == names && plat::EndProcess(child.pid)) ended = true;
    }
    return ended;
}

bool IsWow64() { return false; }

bool RebootSystem() {
    std::string output;
    int exitCode = -1;
    return CaptureCommand({"systemctl", "reboot"}, std::string(), 60000, 65536, output, exitCode) && exitCode == 0;
}
