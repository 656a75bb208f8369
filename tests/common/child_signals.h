// What a started program's /proc/<pid>/status says of its signals, judged:
// nothing blocked, nothing ignored.
#pragma once

#include <csignal>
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

}  // namespace velour_test
