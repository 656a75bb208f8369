// What a started program's /proc/<pid>/status says of its signals, judged:
// nothing blocked, nothing ignored.
#pragma once

#include <csignal>
#include <pthread.h>
#include <cstdint>
#include <sstream>
#include <string>

namespace velour_test {

// The "SigBlk:" and "SigIgn:" lines of a status file; "" when the program
// started with no signal blocked or ignored, else what was. Two kinds of
// signal are not the starter's to give: SIGFPE, which the stand-ins (Perl)
// ignore themselves at their start, and libc's own two real-time signals,
// which no program can set (a sanitizer's runtime leaves them ignored in the
// programs it spawns).
inline std::string UnexpectedSignals(const std::string& lines) {
    uint64_t blocked = ~0ull, ignored = ~0ull;
    std::istringstream in(lines);
    std::string key, value;
    while (in >> key >> value) {
        if (key == "SigBlk:") blocked = std::stoull(value, nullptr, 16);
        if (key == "SigIgn:") ignored = std::stoull(value, nullptr, 16);
    }
    if (ignored != ~0ull) ignored &= ~((1ull << (SIGFPE - 1)) | (1ull << 31) | (1ull << 32));
    if (blocked == 0 && ignored == 0) return "";
    return "the lines read: " + lines;
}

// The starting thread as the client's window thread has it while alive: the
// end signals blocked (its signal thread reads them) and SIGPIPE ignored. Put
// back by Restore() or at the end of the scope.
class StarterSignals {
public:
    StarterSignals() {
        sigset_t end;
        sigemptyset(&end);
        sigaddset(&end, SIGTERM);
        sigaddset(&end, SIGINT);
        sigaddset(&end, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &end, &oldMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &oldPipe_);
    }
    ~StarterSignals() { Restore(); }
    StarterSignals(const StarterSignals&) = delete;
    StarterSignals& operator=(const StarterSignals&) = delete;
    void Restore() {
        if (restored_) return;
        restored_ = true;
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        sigaction(SIGPIPE, &oldPipe_, nullptr);
    }

private:
    sigset_t oldMask_;
    struct sigaction oldPipe_ {};
    bool restored_ = false;
};

}  // namespace velour_test
