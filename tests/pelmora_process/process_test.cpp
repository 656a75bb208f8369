// Child processes with real programs: shell scripts written here, /bin/echo,
// /bin/sleep.
#include "services/system/ChildProcess.h"

#include "plat/process.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so the sleeps started directly by these tests inherit this process's
// environment.
extern char** environ;

using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

using namespace std::chrono_literals;

// Widens each byte to one wide character without decoding, so the result matches the text only for
// ASCII input.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Prefixes a shebang line and makes the file executable, so the returned path can be given as the
// program itself.
std::string MakeScript(const TempFolder& tmp, const std::string& name, const std::string& body) {
    std::string path = tmp.File(name);
    WriteAll(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Signal 0 only probes whether the process exists, and a zombie still counts. The pid > 0 guard
// matters because kill with 0 or a negative id targets a whole process group.
bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Records what the hooks receive; hooks are plain functions, so they find
// their recorder through the redirector they are given.
class RecordingRedirector : public CRedirector {
public:
    // Each lambda is captureless, so it converts to the hook type; the cast back is valid because
    // only recorders install these lambdas.
    RecordingRedirector() {
        outputHook = [](CRedirector* r, const std::wstring& text) { static_cast<RecordingRedirector*>(r)->Add(text, false); };
        errorHook = [](CRedirector* r, const std::wstring& text) { static_cast<RecordingRedirector*>(r)->AddError(text); };
        exitHook = [](CRedirector* r, const std::wstring& text) { static_cast<RecordingRedirector*>(r)->Add(text, true); };
    }
    // Closing here, before the members are destroyed, keeps a hook that runs during Close from
    // reaching a destroyed mutex or vector.
    ~RecordingRedirector() override { Close(); }

    // Exit texts and output pieces go to separate lists. With closeInHook set, the child's id is
    // saved before Close, so the test can read it after the hook has already closed the object.
    void Add(const std::wstring& text, bool exit) {
        std::lock_guard<std::mutex> lock(mutex);
        if (exit) {
            exits.push_back(text);
        } else {
            pieces.push_back(text);
            if (closeInHook) {
                closedChild = GetProcessId();
                Close();
            }
        }
        // Every output or exit change wakes WaitFor so its predicate is checked again; AddError
        // does not notify.
        changed.notify_all();
    }
    void AddError(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(text);
    }
    // The predicate runs under the mutex. A timeout returns false, which the tests' ASSERTs turn
    // into a failure instead of a hang.
    bool WaitFor(std::function<bool()> done, std::chrono::seconds limit = 30s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, done);
    }
    std::wstring Joined() {
        std::lock_guard<std::mutex> lock(mutex);
        std::wstring all;
        for (const auto& p : pieces) all += p;
        return all;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> pieces, exits, errors;
    std::atomic<bool> closeInHook{false};
    pid_t closedChild = -1;  // the child the hook closed on
};

// Tests pass a child's own pid as the group id, which reaches the programs it left in the
// background when that child leads its group.
void EndGroup(pid_t pgid) {
    if (pgid > 0) ::kill(-pgid, SIGKILL);
}

}  // namespace

// The script's stderr line is expected inside the same output stream, after the stdout line, with
// nothing reported to the error hook.
TEST(Redirector, LineThenExitReachTheHooksInOrder) {
    TempFolder tmp;
    std::string script = MakeScript(tmp, "one.sh", "echo hello\necho oops >&2\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    EXPECT_EQ(r.Joined(), L"hello\noops\n");
    EXPECT_EQ(r.exits, std::vector<std::wstring>{L"Child process ended"});
    EXPECT_TRUE(r.errors.empty());
    // The reader closes the object itself once the output has ended.
    for (int i = 0; i < 500 && r.IsOpen(); ++i) std::this_thread::sleep_for(10ms);
    // Polls for up to 5 s (500 × 10 ms).
    EXPECT_FALSE(r.IsOpen());
}

TEST(Redirector, OutputComesInWholeLinesAndBoundedPieces) {
    TempFolder tmp;
    // 3000 short lines, then a 20000-byte line of two-byte characters without
    // a line end, all in one burst.
    std::string script = MakeScript(tmp, "lots.sh",
                                    "i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                                    "i=0; while [ $i -lt 10000 ]; do printf '\\303\\251'; i=$((i+1)); done\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    std::wstring expected;
    for (int i = 0; i < 3000; ++i) expected += L"line " + std::to_wstring(i) + L"\n";
    // 10000 two-byte pairs, 20000 bytes in all, decode to 10000 characters.
    expected += std::wstring(10000, L'\u00e9');
    EXPECT_EQ(r.Joined(), expected);
    // Each piece must stay within kMaxPendingBytes and never contain U+FFFD, so no character was
    // split in decoding; any piece without é must end at a line end.
    for (const std::wstring& piece : r.pieces) {
        EXPECT_LE(piece.size(), CRedirector::kMaxPendingBytes);
        EXPECT_EQ(piece.find(L'\uFFFD'), std::wstring::npos);
        if (piece.find(L'\u00e9') == std::wstring::npos) {
            EXPECT_EQ(piece.back(), L'\n');  // no cut lines
        }
    }
}

TEST(Redirector, LineWrittenInTwoPartsArrivesWhole) {
    TempFolder tmp;
    std::string script = MakeScript(tmp, "split.sh", "printf 'Transport endpoint '\nsleep 0.05\nprintf 'is not connected\\nnext'\n");
    RecordingRedirector r;
    // Two pieces are expected: the line joined across the 50 ms pause, then "next", handed on only
    // when the output ends.
    r.waitMilliseconds = 3000;  // far longer than the pause inside the line
    ASSERT_TRUE(r.Open({W(script)}));
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_EQ(r.pieces[0], L"Transport endpoint is not connected\n");
    EXPECT_EQ(r.pieces[1], L"next");
}

TEST(Redirector, PartialLineArrivesWhileTheChildWaits) {
    TempFolder tmp;
    std::string gate = tmp.File("gate");
    // The child blocks until the gate file exists, so "prompt> " can only arrive through a flush
    // during the quiet spell, not at the end of output.
    std::string script = MakeScript(tmp, "prompt.sh", "printf 'prompt> '\nwhile [ ! -e '" + gate + "' ]; do sleep 0.05; done\necho done\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    ASSERT_TRUE(r.WaitFor([&] { return !r.pieces.empty(); }));
    EXPECT_EQ(r.pieces[0], L"prompt> ");
    WriteAll(gate, "");
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    EXPECT_EQ(r.Joined(), L"prompt> done\n");
}

TEST(Redirector, ACharacterSplitByAPauseArrivesWhole) {
    TempFolder tmp;
    std::string gate = tmp.File("gate");
    // The first byte of "é" ends the first write; the second comes after a
    // quiet spell longer than the redirector waits.
    std::string script = MakeScript(tmp, "split-char.sh", "printf 'caf\\303'\nwhile [ ! -e '" + gate +
                                                              "' ]; do sleep 0.05; done\nprintf '\\251\\n'\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    // Only "caf" can arrive before the gate opens; the joined result shows the held first byte
    // rejoined with its second.
    ASSERT_TRUE(r.WaitFor([&] { return !r.pieces.empty(); }));
    WriteAll(gate, "");
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    EXPECT_EQ(r.Joined(), L"caf\u00e9\n");
}

// Each case feeds reads into a splitter limited to 8 bytes and compares the pieces it hands on.
TEST(OutputSplitter, PiecesAreLinesOrBoundedCutsBetweenCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // "" stands for a quiet spell
        std::vector<std::string> pieces;
    };
    // e is a two-byte character and smile a four-byte one.
    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x98\x80";
    // Trace of the long line: "abcdefg" plus é plus "z\n" is 11 bytes; a cut at 8 would fall
    // inside é, so it moves back to 7, giving "abcdefg". "0123456789" has no such character and is
    // cut at 8, giving "01234567" and "89".
    const Case cases[] = {
        {"lines together", {"a\nb\nc"}, {"a\nb\n", "c"}},
        {"line in two reads", {"ab", "c\n"}, {"abc\n"}},
        {"quiet spell hands on the partial line", {"ab", "", "c\n"}, {"ab", "c\n"}},
        {"quiet spell inside a character", {"x" + e.substr(0, 1), "", e.substr(1) + "\n"}, {"x", e + "\n"}},
        {"quiet spell inside a four-byte one", {smile.substr(0, 3), "", smile.substr(3)}, {smile}},
        {"long line cut before a character", {"abcdefg" + e + "z\n"}, {"abcdefg", e + "z\n"}},
        {"long line without characters", {"0123456789"}, {"01234567", "89"}},
        {"bad bytes are handed on", {"\xC3(", ""}, {"\xC3("}},
        {"end inside a character", {"ab" + e.substr(0, 1)}, {"ab" + e.substr(0, 1)}},
    };
    for (const Case& c : cases) {
        // A fresh splitter for each case, so no held bytes carry over into the next one.
        OutputSplitter splitter(8);
        std::vector<std::string> pieces;
        for (const std::string& read : c.reads) {
            // A quiet-spell flush passes false, and the final flush passes true, which hands on
            // everything, including a partial character at the end.
            if (read.empty()) splitter.Flush(pieces, false);
            else splitter.Append(read.data(), read.size(), pieces);
        }
        splitter.Flush(pieces, true);
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

TEST(Redirector, EndOfChildIsSeenWhenAnotherProgramKeepsThePipe) {
    TempFolder tmp;
    // The background sleep inherits the output pipe and holds it for 20 s. The 15 s limit
    // therefore requires the end to be seen from the script's exit, not from end of file.
    std::string script = MakeScript(tmp, "leaves.sh", "/bin/sleep 20 &\necho started\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    pid_t pid = r.GetProcessId();
    EXPECT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }, 15s));
    EXPECT_EQ(r.Joined(), L"started\n");
    EndGroup(pid);  // the sleep left behind
}

TEST(Redirector, CloseKeepsTheChildAndKillProcessesEndsItByName) {
    TempFolder tmp;
    std::string script = MakeScript(tmp, "sleeper-a.sh", "echo up\nexec /bin/sleep 30\n");
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({W(script)}));
    pid_t pid = r.GetProcessId();
    ASSERT_TRUE(r.WaitFor([&] { return !r.pieces.empty(); }));
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_TRUE(Alive(pid));

    // The name differs only in case and must not match.
    EXPECT_FALSE(KillProcesses(L"Sleeper-a.sh"));  // names match exactly
    EXPECT_TRUE(Alive(pid));
    EXPECT_TRUE(KillProcesses(L"sleeper-a.sh"));
    EXPECT_FALSE(Alive(pid));
    // Nothing is left to end, so the call reports false.
    EXPECT_FALSE(KillProcesses(L"sleeper-a.sh"));
    EXPECT_TRUE(KillProcesses(L"sleeper-a.sh,other.sh"));  // a list is always true
    EXPECT_TRUE(r.exits.empty());  // closed before the end
}

TEST(Redirector, KillProcessesLeavesProgramsItDidNotStart) {
    TempFolder tmp;
    // A sleep started here directly, outside the client's children.
    pid_t stranger = -1;
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    // Spawned outside the redirector, so it is not among the client's children.
    ASSERT_EQ(::posix_spawn(&stranger, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({L"/bin/sleep", L"30"}));
    pid_t ours = r.GetProcessId();
    // Only the redirector's sleep may end; the stranger with the same name must survive, and
    // EndProcess must refuse it as well.
    EXPECT_TRUE(KillProcesses(L"sleep"));
    EXPECT_FALSE(Alive(ours));
    EXPECT_TRUE(Alive(stranger));
    EXPECT_FALSE(plat::EndProcess(stranger));
    EXPECT_TRUE(Alive(stranger));
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST(Redirector, CloseFromInsideAHookDoesNotWaitForItself) {
    TempFolder tmp;
    std::string script = MakeScript(tmp, "talker.sh", "echo first\nexec /bin/sleep 30\n");
    RecordingRedirector r;
    r.closeInHook = true;
    ASSERT_TRUE(r.Open({W(script)}));
    // The hook may have closed before Open's caller gets to ask for the id.
    ASSERT_TRUE(r.WaitFor([&] { return !r.pieces.empty(); }));
    // Read after WaitFor saw the piece, so the hook has already stored the id.
    pid_t pid = r.closedChild;
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(r.IsOpen());
    EXPECT_TRUE(Alive(pid));
    // Close left the child running, so EndProcess finds it and reports success.
    EXPECT_TRUE(plat::EndProcess(pid));
}

TEST(Redirector, HookStuckBeyondTheWaitIsReportedAndCutOff) {
    // Statics, because the hook is a captureless lambda and can reach only these.
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static bool open = false;
    static std::atomic<int> calls{0};
    static std::atomic<bool> returned{false};
    TempFolder tmp;
    std::string script = MakeScript(tmp, "chatty.sh", "echo a\nsleep 0.3\necho b\n");
    RecordingRedirector r;
    // Replaces the recording hook with one that blocks the reader until the gate opens.
    r.outputHook = [](CRedirector*, const std::wstring&) {
        ++calls;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [] { return open; });
        returned = true;
    };
    ASSERT_TRUE(r.Open({W(script)}));
    // Waits up to 10 s for the first call.
    for (int i = 0; i < 1000 && calls == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(calls, 1);
    r.Close();  // gives up after its wait
    EXPECT_EQ(r.errors, std::vector<std::wstring>{L"The redir thread is dead\r\n"});
    EXPECT_FALSE(r.IsOpen());
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    while (!returned) std::this_thread::sleep_for(10ms);
    // After the hook is released, "b" and the end must not be delivered, so calls stays 1 and no
    // exit is recorded.
    std::this_thread::sleep_for(600ms);  // "b" and the end come meanwhile
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.exits.empty());
}

// Counts this process's threads from the entries under /proc/self/task.
size_t ThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// A reader that Close gave up on is still inside a hook that may use the
// redirector: the redirector goes only after it, and leaves no thread behind.
TEST(Redirector, AReaderCutOffInAHookIsJoinedBeforeTheRedirectorGoes) {
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static bool open = false;
    static std::atomic<int> calls{0};
    static std::atomic<bool> returned{false};
    TempFolder tmp;
    std::string script = MakeScript(tmp, "held.sh", "echo a\nexec /bin/sleep 30\n");
    // On the heap, so another thread can delete it while the test watches whether the delete
    // blocks.
    auto* r = new RecordingRedirector();
    // Shortens Close's wait to 100 ms.
    r->closeWaitMs = 100;
    // Reads a base-class field through the pointer after the destructor has begun; the result is
    // checked after the delete finishes.
    r->outputHook = [](CRedirector* self, const std::wstring&) {
        ++calls;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [] { return open; });
        // Still the redirector's: it must stand (its base: the test's own
        // part is gone once the delete has begun).
        returned = self->closeWaitMs == 100;
    };
    ASSERT_TRUE(r->Open({W(script)}));
    const pid_t child = r->GetProcessId();
    for (int i = 0; i < 1000 && calls == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(calls, 1);
    // The count includes the reader blocked in the hook; the deleter thread does not exist yet.
    const size_t withReader = ThreadCount();
    r->Close();  // gives up after its wait
    EXPECT_EQ(r->errors, std::vector<std::wstring>{L"The redir thread is dead\r\n"});
    std::promise<void> deleted;
    std::future<void> gone = deleted.get_future();
    std::thread deleter([r, &deleted] {
        delete r;
        deleted.set_value();
    });
    // After 300 ms the delete must still be blocked behind the hook.
    EXPECT_EQ(gone.wait_for(300ms), std::future_status::timeout) << "the redirector went while its reader was in a hook";
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    const bool ended = gone.wait_for(10s) == std::future_status::ready;
    // A joinable std::thread terminates the program when destroyed, so a stuck deleter is detached
    // before the ASSERT returns.
    if (!ended) deleter.detach();  // a failure already: the hook keeps it
    ASSERT_TRUE(ended);
    deleter.join();
    EXPECT_TRUE(returned);
    // The reader has been joined, and the deleter is gone after its join, so exactly one thread
    // fewer remains.
    EXPECT_EQ(ThreadCount(), withReader - 1);
    plat::EndProcess(child);
}

TEST(Redirector, ProgramThatCannotStartIsReported) {
    TempFolder tmp;
    RecordingRedirector r;
    EXPECT_FALSE(r.Open({W(tmp.File("missing-program"))}));
    EXPECT_FALSE(r.IsOpen());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], L"Redirect console error: 2\r\n");
    // An empty argument list also fails and reports one more error.
    EXPECT_FALSE(r.Open({}));
    EXPECT_EQ(r.errors.size(), 2u);
}

TEST(Redirector, ReopenClosesTheFirstRun) {
    TempFolder tmp;
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({L"/bin/sleep", L"30"}));
    pid_t first = r.GetProcessId();
    ASSERT_TRUE(r.Open({L"/bin/echo", L"second"}));
    ASSERT_TRUE(r.WaitFor([&] { return !r.exits.empty(); }));
    EXPECT_EQ(r.Joined(), L"second\n");
    // Reopening closed the first run without ending its sleep, so EndProcess still finds it.
    EXPECT_TRUE(plat::EndProcess(first));
}

TEST(RunCommand, ReturnsTheWholeOutputOfArgumentsTakenLiterally) {
    // Arguments reach the program without a shell, so the metacharacters come back unchanged.
    EXPECT_EQ(RunCommandCaptureOutput({L"/bin/echo", L"a b; rm -rf x", L"$(id)", L"`id`", L"\u00e9"}),
              L"a b; rm -rf x $(id) `id` \u00e9\n");
    TempFolder tmp;
    std::string script = MakeScript(tmp, "big.sh", "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; i=$((i+1)); done\necho tail >&2\n");
    std::wstring out = RunCommandCaptureOutput({W(script)});
    // 2000 lines of 40 digits plus a newline is 82000 characters, plus "tail\n" (5) from stderr
    // gives 82005.
    EXPECT_EQ(out.size(), 2000u * 41 + 5);
    EXPECT_EQ(out.substr(out.size() - 5), L"tail\n");
    // The fourth argument caps the captured text at 1000 characters.
    EXPECT_EQ(RunCommandCaptureOutput({W(script)}, L"", 60000, 1000).size(), 1000u);
    // A missing program and an empty list both give an empty string.
    EXPECT_EQ(RunCommandCaptureOutput({W(tmp.File("missing"))}), L"");
    EXPECT_EQ(RunCommandCaptureOutput({}), L"");
}

TEST(RunCommand, WorkingDirectoryAppliesToTheCommandOnly) {
    TempFolder tmp;
    std::string before = std::filesystem::current_path().string();
    // The working directory is given only to the child; this process's own directory must stay
    // unchanged.
    EXPECT_EQ(RunCommandCaptureOutput({L"/bin/pwd"}, W(tmp.Path())), W(tmp.Path() + "\n"));
    EXPECT_EQ(std::filesystem::current_path().string(), before);

    // Writes to a .part file and renames it, so the poll below never reads a half-written result.
    std::string script = MakeScript(tmp, "where.sh", "pwd > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
    std::filesystem::create_directory(tmp.File("wd"));
    ASSERT_TRUE(RunCommandInThread({W(script), W(tmp.File("result"))}, W(tmp.File("wd"))));
    for (int i = 0; i < 1000 && !std::filesystem::exists(tmp.File("result")); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ReadAll(tmp.File("result")), tmp.File("wd") + "\n");
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST(RunCommand, DoesNotHangOnLeftoverProgramsOrEndlessCommands) {
    TempFolder tmp;
    // $$ prints the script's pid, which is later used as the group id to end the background sleep.
    std::string script = MakeScript(tmp, "daemon.sh", "echo $$\n/bin/sleep 20 &\necho hi\n");
    auto begin = std::chrono::steady_clock::now();
    std::wstring out = RunCommandCaptureOutput({W(script)});
    // The call must return within 15 s even though the sleep holds the output for 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
    size_t newline = out.find(L'\n');
    ASSERT_NE(newline, std::wstring::npos);
    EXPECT_EQ(out.substr(newline + 1), L"hi\n");
    EndGroup(static_cast<pid_t>(std::stoi(out.substr(0, newline))));

    // A 300 ms limit on a 30 s sleep yields empty output, and the sleep must not remain among the
    // listed children.
    EXPECT_EQ(RunCommandCaptureOutput({L"/bin/sleep", L"30"}, L"", 300), L"");
    for (const auto& child : plat::ListChildProcesses()) EXPECT_NE(child.program, "sleep");
}

namespace {

unsigned long long StartTimeOf(pid_t pid) {
    std::string text = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may contain spaces, so parsing starts after the last ')', and +2
    // skips ") ". The loop reads fields 3 to 22, leaving the start time, field 22 of
    // /proc/pid/stat.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22; ++index) fields >> field;
    return std::stoull(field);
}

// Uses EXPECT because ASSERT needs a void function.
pid_t SpawnSleep() {
    pid_t pid = -1;
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

std::string ExeOf(pid_t pid) { return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(); }

std::string RecordLine(pid_t pid, unsigned long long startTime, const std::string& exe) {
    // Record format: pid, start time, name, a tab, then the executable's path.
    return std::to_string(pid) + " " + std::to_string(startTime) + " sleep\t" + exe + "\n";
}

}  // namespace

// The client's end joins the thread that started its engine programs, and
// they end with it; a start after it has a thread of its own again.
TEST(SpawnThread, EndingItJoinsItAndEndsTheProgramsStartedFromIt) {
    // Ends any spawn thread left by earlier tests, so the baseline count excludes it.
    plat::EndSpawnThreads();
    const size_t before = ThreadCount();
    pid_t pid = -1;
    int output = -1, error = 0;
    ASSERT_TRUE(plat::SpawnProcess({"/bin/sleep", "30"}, "", pid, output, error, true)) << error;
    ::close(output);
    EXPECT_EQ(ThreadCount(), before + 1);
    plat::EndSpawnThreads();
    // A joined thread leaves the task list a moment after the join returns.
    for (int i = 0; i < 500 && ThreadCount() != before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ThreadCount(), before);
    int code = 0;
    ASSERT_TRUE(plat::WaitProcess(pid, true, &code));
    // A program killed by SIGKILL is reported as 128 plus the signal number.
    EXPECT_EQ(code, 128 + SIGKILL);

    // A new start creates a spawn thread again; ending it brings the count back to the baseline.
    ASSERT_TRUE(plat::SpawnProcess({"/bin/sleep", "30"}, "", pid, output, error, true)) << error;
    ::close(output);
    EXPECT_TRUE(plat::EndProcess(pid));
    plat::EndSpawnThreads();
    EXPECT_EQ(ThreadCount(), before);
}

TEST(ChildRecords, LeftoversOfACrashedRunAreEndedOnlyWhenStillTheSameProcess) {
    TempFolder tmp;
    pid_t leftover = SpawnSleep();
    pid_t reused = SpawnSleep();   // stands for an id the system gave to another program
    pid_t renamed = SpawnSleep();  // stands for a process that has since run another program
    pid_t unchecked = SpawnSleep();
    const std::string file = tmp.File("children");
    // Only the first record matches on every field: the second has its start time off by one, the
    // third has a different executable, the fourth has no tab and path, then come an id with no
    // process and a line that does not parse.
    WriteAll(file, RecordLine(leftover, StartTimeOf(leftover), ExeOf(leftover)) +
                       RecordLine(reused, StartTimeOf(reused) + 1, ExeOf(reused)) +
                       RecordLine(renamed, StartTimeOf(renamed), "/usr/bin/true") +
                       std::to_string(unchecked) + " " + std::to_string(StartTimeOf(unchecked)) + " sleep\n" +
                       "999999999 1 sleep\t/usr/bin/sleep\ngarbage\n");
    plat::SetChildRecordFile(file);
    auto list = plat::ListChildProcesses();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pid, leftover);
    EXPECT_TRUE(list[0].leftover);

    // One program is ended; waitpid can reap it because this process spawned it.
    EXPECT_EQ(plat::EndLeftoverProcesses(), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(leftover, &status, 0), leftover);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (pid_t other : {reused, renamed, unchecked}) EXPECT_TRUE(Alive(other)) << other;
    // The file is emptied once the leftovers are dealt with.
    EXPECT_EQ(ReadAll(file), "");

    // The file follows the engine programs of this run, not short commands.
    RecordingRedirector r;
    ASSERT_TRUE(r.Open({L"/bin/sleep", L"30"}));
    pid_t ours = r.GetProcessId();
    EXPECT_EQ(RunCommandCaptureOutput({L"/bin/echo", L"short"}), L"short\n");
    // Only the redirector's program is recorded, not the short echo run through
    // RunCommandCaptureOutput.
    EXPECT_EQ(ReadAll(file), RecordLine(ours, StartTimeOf(ours), ExeOf(ours)));
    EXPECT_TRUE(plat::EndProcess(ours));
    EXPECT_EQ(ReadAll(file), "");
    // The record file is readable and writable by its owner only (0600).
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Clears the record file so later tests do not write to it.
    plat::SetChildRecordFile("");

    for (pid_t other : {reused, renamed, unchecked}) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
}

TEST(ChildRecords, EngineProgramsEndWithAKilledClientButOutliveTheThreadThatStartedThem) {
    // Orphans come to this process, which can then see them end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int ready[2];
    // With O_CLOEXEC, spawned programs do not keep the write end. Once the parent closes its copy,
    // a client that dies before writing gives end of file, not a hang.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t client = ::fork();
    if (client == 0) {
        // The client: a program started by a worker thread that has ended.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The worker thread opens, closes and ends; the program it started must outlive it.
        pid_t pid = -1;
        std::thread([&] {
            RecordingRedirector r;
            if (r.Open({L"/bin/sleep", L"60"})) pid = r.GetProcessId();
            r.Close();
        }).join();
        (void)!::write(ready[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    pid_t program = -1;
    pollfd p{ready[0], POLLIN, 0};
    // Bounded at 20 s so a stuck client fails the test.
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    ASSERT_EQ(::read(ready[0], &program, sizeof program), ssize_t(sizeof program));
    ::close(ready[0]);
    ASSERT_GT(program, 0);
    EXPECT_TRUE(Alive(program));

    ::kill(client, SIGKILL);
    // With the client reaped, its sleep is reparented to this subreaper.
    ASSERT_EQ(::waitpid(client, nullptr, 0), client);
    int status = 0;
    bool ended = false;
    // Reparented here: its end can be waited for, bounded only to catch a failure.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pid_t r = ::waitpid(program, &status, WNOHANG);
        ended = r == program;
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "the program outlived its client";
    if (ended) {
        // The program must have ended by SIGKILL when its client died.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    if (!ended) ::kill(program, SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(SystemCommands, RebootAsksSystemctlAndReportsItsAnswer) {
    TempFolder tmp;
    // A fake systemctl, found first on PATH, records its arguments and exits with the code read
    // from the answer file.
    MakeScript(tmp, "systemctl", "echo \"$@\" > \"$(dirname \"$0\")/asked\"\nexit \"$(cat \"$(dirname \"$0\")/answer\")\"\n");
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    ::setenv("PATH", (tmp.Path() + ":/usr/bin:/bin").c_str(), 1);
    WriteAll(tmp.File("answer"), "0");
    EXPECT_TRUE(RebootSystem());
    EXPECT_EQ(ReadAll(tmp.File("asked")), "reboot\n");
    WriteAll(tmp.File("answer"), "1");
    EXPECT_FALSE(RebootSystem());
    ::setenv("PATH", saved.c_str(), 1);
    // IsWow64 is expected to be false here.
    EXPECT_FALSE(IsWow64());
}

// The program ends while a command it started for the user still runs: the
// thread that waits for the command is joined at once, and the command (the
// user's window) runs on. Last in this file: it ends the process's owner.
TEST(RunCommand, TheProgramsEndJoinsTheCommandsThreadAndLeavesTheCommandRunning) {
    TempFolder tmp;
    // The script writes its own pid and then execs the sleep, so the recorded pid is the command
    // itself.
    std::string script = MakeScript(tmp, "window.sh", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\"\nexec /bin/sleep 30\n");
    const size_t before = ThreadCount();
    ASSERT_TRUE(RunCommandInThread({W(script), W(tmp.File("pid"))}, L""));
    for (int i = 0; i < 1000 && !std::filesystem::exists(tmp.File("pid")); ++i) std::this_thread::sleep_for(10ms);
    const pid_t command = std::atoi(ReadAll(tmp.File("pid")).c_str());
    ASSERT_GT(command, 0);
    // One thread waits for the command.
    EXPECT_EQ(ThreadCount(), before + 1);
    // Must return at once although the command runs for 30 s.
    EndCommandThreads();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_TRUE(Alive(command));
    // After the threads are ended, a new command is refused.
    EXPECT_FALSE(RunCommandInThread({L"/bin/true"}, L""));
    EXPECT_TRUE(plat::EndProcess(command));
}
