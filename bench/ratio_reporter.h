// Shared by the benchmarks: each benchmark runs several times and the fastest
// run is what the code costs when the shared machine leaves it alone; the
// reporter keeps that figure per benchmark so main() can print ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace velour_bench {

inline double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    std::map<std::string, bool> isMin;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                perIteration[name] = r.GetAdjustedRealTime();
                isMin[name] = true;
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !isMin[name]) {
                perIteration[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace velour_bench
