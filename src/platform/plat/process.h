// Child processes of the client. Programs are started from an argument
// vector (never through a shell) and can be ended only while this process
// still holds them: every child is recorded when started and forgotten when
// its exit is collected, so a process id that the system has given to some
// other program is never signalled.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

// Starts argv[0] (a path, or a name looked up in PATH) with the arguments in
// its own process group, standard input from /dev/null and standard output
// and error both on one pipe whose read end (close-on-exec) comes back in
// outputFd. An empty workingDirectory keeps the current one; the change is
// made in the child only. On failure error holds the errno value.
// With endWithClient the program is killed when the client ends, however it
// ends (a crash or kill -9 included): it is started from a thread that lives
// as long as the client, with the parent-death signal set before exec. Only
// such programs are kept in the record file (SetChildRecordFile).
bool SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory, pid_t& pid,
                  int& outputFd, int& error, bool endWithClient = false);

// The client's orderly end: ends and joins the threads that started the
// endWithClient programs, and so ends those programs. A later endWithClient
// start makes a new thread.
void EndSpawnThreads();

// Collects the exit of a child started here: true once it has ended, with its
// exit code (128 + the signal number when a signal ended it). Without wait it
// only looks. False for a child still running or one not started here.
bool WaitProcess(pid_t pid, bool wait, int* exitCode = nullptr);

// Ends a child started here, with everything in its process group, and
// collects it; a leftover of an earlier run is ended when it is still the
// same process. False when the id is not a running child of ours.
bool EndProcess(pid_t pid);

// A process's start time (clock ticks after boot), 0 when it is gone: with
// its id, it names one process even after the id is used again.
unsigned long long ProcessStartTime(pid_t pid);

struct ChildProcessInfo {
    pid_t pid = 0;
    std::string program;    // file name of argv[0]
    bool leftover = false;  // started by an earlier run of the client
};
// The children started here whose exit has not been collected yet (those that
// have ended meanwhile are collected first), and the still running children
// of an earlier run named in the record file.
std::vector<ChildProcessInfo> ListChildProcesses();

// Keeps the ids, start times and program files of the children started with
// endWithClient in this file (mode 0600), so that a run after a crash can
// still end what the crashed run started: the programs named there that still
// run with the same start time and the same program file are taken on as
// leftovers, which EndProcess may end. An empty path stops recording.
void SetChildRecordFile(const std::string& path);

// Ends every leftover of an earlier run (see SetChildRecordFile); the number
// ended.
int EndLeftoverProcesses();

}  // namespace plat
