// Pinging 100 loopback addresses once each: the client's pinger against
// fping (Debian package fping) doing the same, with no interval between
// addresses (-i0). The pinger works in the running client, so fping's
// process start and end are not counted against it: fping's time runs from
// its first echo sent to its last reply, read from its own timestamps of the
// replies (-D) less each reply's round trip. The two sides take turns round
// by round (each going first every other round); a round where an address
// did not answer is counted as failed. Prints the median of the rounds'
// ratios; the goal is at most 1.2.
#include "ratio_reporter.h"
#include "services/api/NodePing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kNodes = 100;

std::vector<PingTarget> Targets() {
    std::vector<PingTarget> targets;
    for (int i = 1; i <= kNodes; ++i) {
        PingTarget t;
        t.ip = t.host = "127.0.0." + std::to_string(i);
        targets.push_back(t);
    }
    return targets;
}

using Clock = std::chrono::steady_clock;

// Seconds of one batch of the pinger; 0 when an address did not answer.
double PingerRound(const std::vector<PingTarget>& targets) {
    std::atomic<int> answered = 0;
    const auto start = Clock::now();
    auto batch = NodePinger::Instance().PingTargets(
        targets, [&](const std::wstring&, const std::wstring&, int32_t delay) { answered += delay > 0 && delay != 65536; },
        1000);
    batch->Wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    return answered == kNodes ? took.count() : 0;
}

// Seconds from fping's first echo to its last reply; 0 when it failed or an
// address did not answer. Its lines read
//   [<seconds since 1970>] <address> : [0], 64 bytes, <round trip> ms (...)
double FpingRound(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"fping"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "fping", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (!spawned) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    double first = 0, last = 0;
    int replies = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        double at = 0, trip = 0;
        const size_t bytes = line.find(" bytes, ");
        if (bytes == std::string::npos || std::sscanf(line.c_str(), "[%lf]", &at) != 1 ||
            std::sscanf(line.c_str() + bytes + 8, "%lf ms", &trip) != 1)
            continue;
        const double sent = at - trip / 1000;
        first = replies == 0 ? sent : std::min(first, sent);
        last = replies == 0 ? at : std::max(last, at);
        ++replies;
    }
    return replies == kNodes && last > first ? last - first : 0;
}

}  // namespace

int main() {
    constexpr int kRounds = 41;
    const std::vector<PingTarget> targets = Targets();
    // One echo per address (-r0) with no pause between addresses (-i0), as
    // the pinger sends them, quiet; exits once every address answered.
    // One echo per address (-c1, -r0) with no pause between addresses (-i0),
    // as the pinger sends them, each reply stamped (-D).
    std::vector<std::string> pinging{"-D", "-c1", "-r0", "-i0", "-t1000"};
    for (int i = 1; i <= kNodes; ++i) pinging.push_back("127.0.0." + std::to_string(i));
    std::vector<double> ours, theirs, ratios;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        double pinger = 0, fping = 0;
        if (round % 2 == 0) {
            pinger = PingerRound(targets);
            fping = FpingRound(pinging);
        } else {
            fping = FpingRound(pinging);
            pinger = PingerRound(targets);
        }
        if (!(pinger > 0) || !(fping > 0)) {
            ++failures;
            continue;
        }
        ours.push_back(pinger * 1000);
        theirs.push_back(fping * 1000);
        ratios.push_back(pinger / fping);
    }
    std::printf("medians of %zu rounds: pinger %.3f ms, fping %.3f ms from first echo to last reply; %d rounds failed "
                "(an address unanswered, fping missing or failing)\n",
                ratios.size(), velour_bench::Median(ours), velour_bench::Median(theirs), failures);
    velour_bench::PrintGoal("pelmora_node_ping 100 addresses, pinger / fping -i0 (median of rounds)",
                            velour_bench::Median(ratios), "x", true, 1.2,
                            failures ? std::to_string(failures) + " rounds failed" : "");
    return 0;
}
