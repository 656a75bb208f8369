// This test program doubles as the other process of the cross-process tests:
// started again with VELOUR_WEB_PEER set, it runs the named peer role instead
// of the tests. The peer talks to the test over its standard input/output.
#pragma once

#include <string>
#include <sys/types.h>

class PeerProcess {
public:
    // Starts this program in the given role with extra environment entries.
    PeerProcess(const std::string& role, const std::string& arg);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // A line the peer printed (without the newline); empty after 20 s or EOF.
    std::string ReadLine();
    void WriteLine(const std::string& line);
    // Closes the peer's input (its sign to end) and waits for its exit code.
    int Finish();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};
