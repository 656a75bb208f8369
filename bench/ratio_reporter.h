// Shared by the benchmarks: each benchmark runs several times; the reporter
// keeps one figure per benchmark so main() can print ratios: the fastest run
// where a "min" statistic is asked for, else the median of the runs.
// Each program ends with its goals, one line each, in the form
//   goal <what>: <value> (at most|at least <goal>) met|NOT MET
// which bench/run_all.sh gathers into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velour_bench {

inline double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// benchmark::Initialize, with the repetitions of all benchmarks run in a
// shuffled order: the two sides of a ratio then alternate through the run,
// and a slow spell of the machine falls on both rather than on one.
inline void Initialize(int* argc, char** argv) {
    static std::vector<char*> args;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    int count = *argc + 1;
    benchmark::Initialize(&count, args.data());
}

// A goal line; a value that could not be measured (0 or less) is reported
// as such, never as met, and so is one measured while something failed
// (`failure` says what).
inline void PrintGoal(const std::string& what, double value, const char* unit, bool atMost, double goal,
                      const std::string& failure = "") {
    const char* bound = atMost ? "at most" : "at least";
    if (!(value > 0)) {
        std::printf("goal %s: not measured (%s %g%s) NOT MET%s%s\n", what.c_str(), bound, goal, unit,
                    failure.empty() ? "" : ": ", failure.c_str());
        return;
    }
    const bool met = failure.empty() && (atMost ? value <= goal : value >= goal);
    std::printf("goal %s: %.3g%s (%s %g%s) %s%s%s\n", what.c_str(), value, unit, bound, goal, unit,
                met ? "met" : "NOT MET", failure.empty() ? "" : ": ", failure.c_str());
}

// The console table without colour codes: logs are read by scripts, and a
// line after the table must start with its own text.
class PlainConsoleReporter : public benchmark::ConsoleReporter {
public:
    PlainConsoleReporter() : ConsoleReporter(OO_Tabular) {}
};

class RatioReporter : public PlainConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    // The same from the CPU time of the benchmark's thread: what single-
    // threaded work costs, whatever else runs on a shared machine.
    std::map<std::string, double> cpuPerIteration;
    std::map<std::string, bool> isMin;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                perIteration[name] = r.GetAdjustedRealTime();
                cpuPerIteration[name] = r.GetAdjustedCPUTime();
                isMin[name] = true;
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !isMin[name]) {
                perIteration[name] = r.GetAdjustedRealTime();
                cpuPerIteration[name] = r.GetAdjustedCPUTime();
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !isMin[name]) {
                perIteration[name] = r.GetAdjustedRealTime();
                cpuPerIteration[name] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace velour_bench
