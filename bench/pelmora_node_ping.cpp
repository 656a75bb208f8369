// Pinging 100 loopback addresses once each: the client's pinger against
// fping (Debian package fping) doing the same in the same run, with no
// interval between addresses (-i0). Each run of fping is a program start, as
// each batch of the pinger is a new batch. Prints the ratio of the fastest
// runs; the goal is at most 1.2.
#include "ratio_reporter.h"
#include "services/api/NodePing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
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
        t.ip = t.host = L"127.0.0." + std::to_wstring(i);
        targets.push_back(t);
    }
    return targets;
}

void Pinger(benchmark::State& state) {
    const std::vector<PingTarget> targets = Targets();
    long missing = 0;
    for (auto _ : state) {
        std::atomic<int> answered = 0;
        auto batch = NodePinger::Instance().PingTargets(
            targets, [&](const std::wstring&, const std::wstring&, int32_t delay) { answered += delay > 0 && delay != 65536; },
            1000);
        batch->Wait();
        missing += kNodes - answered;
    }
    if (missing) state.SkipWithError("some loopback addresses did not answer (no ICMP socket?)");
}

void Fping(benchmark::State& state) {
    // One echo per address (-r0) with no pause between addresses (-i0), as
    // the pinger sends them, quiet; exits once every address answered.
    std::vector<std::string> args{"fping", "-q", "-r0", "-i0", "-t1000"};
    for (int i = 1; i <= kNodes; ++i) args.push_back("127.0.0." + std::to_string(i));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "fping", &quiet, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("fping is not installed (scripts/setup.sh)");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("fping failed");
            return;
        }
    }
}

void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ComputeStatistics(
        "min", velour_bench::Fastest);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Measure(benchmark::RegisterBenchmark("NodePinger", Pinger));
    Measure(benchmark::RegisterBenchmark("Fping", Fping));
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.perIteration["NodePinger"];
    const double theirs = reporter.perIteration["Fping"];
    std::printf("fastest run: pinger %.3f ms, fping %.3f ms\n", ours, theirs);
    velour_bench::PrintGoal("pelmora_node_ping 100 addresses, pinger / fping -i0", theirs > 0 ? ours / theirs : 0, "x",
                            true, 1.2);
    return 0;
}
