// A test program still running long after it should have ended prints the
// stacks of all its threads to standard error (through gdb, when it is
// installed), so that a hang that the test's own bounds cannot catch (a call
// that never returns) says where it waits before the test runner ends it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace velour_test {

inline void ReportHangAfter(std::chrono::seconds after) {
    std::thread([after] {
        std::this_thread::sleep_for(after);
        std::fprintf(stderr, "still running after %lld s; the stacks of its threads:\n",
                     static_cast<long long>(after.count()));
        const std::string command = "command -v gdb >/dev/null && gdb -q -batch -p " + std::to_string(getpid()) +
                                    " -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(#|Thread)' >&2";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no stacks: gdb missing or refused)\n");
    }).detach();
}

}  // namespace velour_test
