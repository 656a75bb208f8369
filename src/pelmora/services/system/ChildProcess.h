// Running outside programs: CRedirector keeps a connection program running
// and streams its output to hooks on a reader thread; RunCommandCaptureOutput
// runs a short command to its end and returns what it printed.
//
// Programs are given as argument vectors and started without a shell, so no
// text from the service can add options or commands. They are ended only by
// the process ids this client started (KillProcesses matches the names of
// those children, never other processes of the system).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A program's output cut into the pieces handed on: whole lines, at most
// maxPiece bytes a piece (a longer line is cut, never inside a UTF-8
// sequence), and on Flush whatever is held (but for a character whose last
// bytes are still to come, unless the output has ended).
class OutputSplitter {
public:
    explicit OutputSplitter(size_t maxPiece) : maxPiece_(maxPiece < 4 ? 4 : maxPiece) {}
    void Append(const char* data, size_t size, std::vector<std::string>& pieces);
    void Flush(std::vector<std::string>& pieces, bool final);
    bool Empty() const { return pending_.empty(); }

private:
    size_t maxPiece_;
    std::string pending_;
};

// How the last program of a redirector failed to start or ended.
struct ChildOutcome {
    int startError = 0;     // errno of a start that failed (EACCES: not executable)
    bool ended = false;     // the program ended and was collected by the reader
    int status = 0;         // its exit status, or 128 + the signal that ended it
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::wstring lastLine;  // the last line it printed that was not blank
};

class CRedirector {
public:
    using Hook = void (*)(CRedirector* redirector, const std::wstring& text);

    // Output is handed on in whole lines where it can be: a line longer than
    // this is handed on in pieces, and a partial last line once the pipe has
    // been quiet for waitMilliseconds.
    static constexpr size_t kMaxPendingBytes = 4096;

    CRedirector() = default;
    virtual ~CRedirector();
    CRedirector(const CRedirector&) = delete;
    CRedirector& operator=(const CRedirector&) = delete;

    // Starts the program (arguments[0], a path or a name in PATH) and the
    // reader thread; an open redirector is closed first. The program ends
    // with the client, even one that crashed or was killed, and is kept in
    // the record of children (plat::SetChildRecordFile).
    bool Open(const std::vector<std::wstring>& arguments, const std::wstring& workingDirectory = std::wstring());

    virtual void HandleOutput(const std::wstring& text);
    virtual void HandleError(const std::wstring& text);
    // Stops the reader thread (waiting at most closeWaitMs unless called
    // from it) and releases the pipe; the child keeps running. A reader that
    // does not end in time (held in a hook) no longer calls this object's
    // hooks and is joined by the next Close or the destructor, as is one
    // that closed the redirector itself.
    virtual void Close();

    pid_t GetProcessId() const;
    bool IsOpen() const;
    // Waits at most timeoutMs for the reader to take an ended program's
    // output to its end and collect it; true when it has (or none runs).
    bool WaitForEnd(int timeoutMs);
    // The last start's failure or the end of the program it started, as far
    // as known once the redirector is closed.
    ChildOutcome LastOutcome() const;

    uint32_t waitMilliseconds = 100;
    int closeWaitMs = 5000;
    Hook outputHook = nullptr;
    Hook errorHook = nullptr;
    // Called once the program's output has ended and its end is collected
    // (LastOutcome tells how it ended).
    Hook exitHook = nullptr;

private:
    struct Reader;
    static void ReaderThread(CRedirector* self, std::shared_ptr<Reader> reader);
    void KeepOutcome(const Reader& reader);
    // Joins the readers let go of (every one when all, else those that
    // have finished), except the calling thread itself.
    void JoinLetGo(bool all);

    mutable std::mutex m_mutex;
    std::shared_ptr<Reader> m_reader;
    std::thread m_thread;
    // Readers let go of, with their threads, until joined (under m_mutex).
    std::vector<std::pair<std::thread, std::shared_ptr<Reader>>> m_letGo;
    pid_t m_child = -1;
    ChildOutcome m_outcome;
};

// True once the child started here has ended (or is no longer ours to look
// at); its exit is left for the redirector to collect.
bool ChildProcessEnded(pid_t pid);
// The signal that ended the child started here, 0 when it exited, runs or
// was already collected.
int ChildEndSignal(pid_t pid);

// Runs the command until its output ends and returns that output (standard
// output and error together); "" when it cannot be started. Once the command
// itself has ended, output still held open by programs it left running is
// not waited for; after timeoutMs the command and its process group are
// ended. The output kept is bounded by maxOutputBytes.
std::wstring RunCommandCaptureOutput(const std::vector<std::wstring>& arguments,
                                     const std::wstring& workingDirectory = std::wstring(),
                                     int timeoutMs = 60000, size_t maxOutputBytes = 16u << 20);

// Starts the command (a program the user looks at, such as the desktop's
// settings) on a thread of the program's command owner, which drops its
// output and collects its end; the working directory applies to the command
// only. The command is never ended for taking long. True when it started.
bool RunCommandInThread(const std::vector<std::wstring>& arguments, const std::wstring& workingDirectory);
// The program ends: the owner's threads stop waiting for their commands
// (which run on) and are joined; none starts afterwards.
void EndCommandThreads();

// Ends the running programs that this client started whose program file name
// equals a name of the list (names separated by ",", compared exactly). For a
// list, true; for a single name, true when at least one program was ended.
bool KillProcesses(const std::wstring& names);

// There is no 32-bit subsystem to detect here.
bool IsWow64();

// Asks the system to restart ("systemctl reboot"); true when accepted.
bool RebootSystem();
