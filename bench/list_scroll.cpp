// List views of 100,000 and of 100 rows scrolled by wheel notches: the cost
// of a notch must not grow with the number of rows. Also the cost of filling
// the long list against filling a plain vector of the same records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ratio_reporter.h"
#include "velourui/VelourListView.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kNotches = 1000;

std::unique_ptr<UI::CVelourListView> MakeList(int rows) {
    auto list = std::make_unique<UI::CVelourListView>(nullptr);
    for (int i = 0; i < rows; ++i) {
        auto* row = new UI::CVelourListItem(list.get());
        row->SetId(i + 1);
        row->SetLayoutHeight(kRowHeight);
        row->SetAttribute(static_cast<intptr_t>(i));
    }
    list->SetRect(UI::CRect(0, 0, 300, 300));
    return list;
}

// Wheel notches back and forth around the middle of the list, so both lists
// move by whole rows on every notch and never stop at an end.
void Scroll(benchmark::State& state, int rows) {
    std::unique_ptr<UI::CVelourListView> list = MakeList(rows);
    const UI::ScrollInfo info = list->GetScrollInfo(TRUE);
    list->SetScrollPos(info.nRange / 2, TRUE);
    for (auto _ : state) {
        for (int i = 0; i < kNotches; ++i) list->HandleMouseWheel((i / 20) % 2 == 0 ? -1 : 1);
        benchmark::DoNotOptimize(list->GetVisibleChild().size());
    }
    state.SetItemsProcessed(state.iterations() * kNotches);
}

void BM_Scroll_100000(benchmark::State& state) { Scroll(state, 100000); }
void BM_Scroll_100(benchmark::State& state) { Scroll(state, 100); }

struct Record {
    int32_t id;
    int32_t height;
    intptr_t data;
};

void BM_Fill_List(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<UI::CVelourListView> list = MakeList(100000);
        benchmark::DoNotOptimize(list->GetShownItems().size());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}

void BM_Fill_Vector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Record> records;
        for (int i = 0; i < 100000; ++i) records.push_back({i + 1, kRowHeight, static_cast<intptr_t>(i)});
        benchmark::DoNotOptimize(records.data());
    }
}

// Repeated runs, all four shuffled together. The machine has slow spells
// that take whole runs (seen as two clusters of times on both sides): the
// fastest run of each is the code's own cost.
void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ComputeStatistics("min", velour_bench::Fastest);
}
BENCHMARK(BM_Scroll_100000)->Apply(Measure);
BENCHMARK(BM_Scroll_100)->Apply(Measure);
BENCHMARK(BM_Fill_List)->Apply(Measure);
BENCHMARK(BM_Fill_Vector)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    velour_bench::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        const auto x = reporter.perIteration.find(a);
        const auto y = reporter.perIteration.find(b);
        if (x == reporter.perIteration.end() || y == reporter.perIteration.end() || y->second <= 0) return -1.0;
        return x->second / y->second;
    };
    std::printf("filling 100,000 rows: list / vector = %.1f\n", ratio("BM_Fill_List", "BM_Fill_Vector"));
    velour_bench::PrintGoal("list_scroll per notch, 100,000 rows / 100 rows", ratio("BM_Scroll_100000", "BM_Scroll_100"),
                            "x", true, 1.2);
    benchmark::Shutdown();
    return 0;
}
