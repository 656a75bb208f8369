// What a keystroke costs in a long text: 1,000 characters typed into a
// multi-line edit holding 100,000 characters, at its end and at its start,
// against the same typed into a 1,000-character text. Prints the
// per-keystroke ratios (the goal is at most 2: the layout must not redo the
// whole text on every key).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ratio_reporter.h"
#include "velourui/EditViewImpl.h"
#include "velourui/VelourEditView.h"
#include "velourui/XMLNode.h"

namespace {

constexpr int kTyped = 1000;

// Lines of 60 characters, as prose would wrap.
std::wstring MakeText(size_t length) {
    std::wstring text;
    text.reserve(length);
    while (text.size() < length) text.push_back(text.size() % 61 == 60 ? L'\n' : static_cast<wchar_t>(L'a' + text.size() % 26));
    return text;
}

void Type(benchmark::State& state, size_t length, bool atStart) {
    UI::CVelourEditView view(nullptr);
    UI::CXMLNode node;
    node.SetName(L"VelourEditView");
    node.SetAttribute(L"MultiLine", L"true");
    view.InitAttribute(node);
    view.SetRect(UI::CRect(0, 0, 400, 300));
    const std::wstring text = MakeText(length);
    for (auto _ : state) {
        state.PauseTiming();
        view.SetText(text);
        view.SetCaretPos(atStart ? 0 : static_cast<int32_t>(view.GetAllEditObject().size()));
        state.ResumeTiming();
        BOOL handled = FALSE;
        for (int i = 0; i < kTyped; ++i) view.HandleChar(L'x', 1, 0, handled);
    }
    state.SetItemsProcessed(state.iterations() * kTyped);
}

void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", velour_bench::Fastest);
}

void BM_Small_End(benchmark::State& s) { Type(s, 1000, false); }
void BM_Small_Start(benchmark::State& s) { Type(s, 1000, true); }
void BM_Large_End(benchmark::State& s) { Type(s, 100000, false); }
void BM_Large_Start(benchmark::State& s) { Type(s, 100000, true); }
BENCHMARK(BM_Small_End)->Apply(Measure);
BENCHMARK(BM_Small_Start)->Apply(Measure);
BENCHMARK(BM_Large_End)->Apply(Measure);
BENCHMARK(BM_Large_Start)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    setenv("VELOUR_BACKEND", "headless", 0);
    benchmark::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* where : {"End", "Start"}) {
        const double large = reporter.perIteration[std::string("BM_Large_") + where];
        const double small = reporter.perIteration[std::string("BM_Small_") + where];
        if (small > 0) std::printf("typing at the %s: 100,000 / 1,000 characters = %.2f\n", where, large / small);
    }
    benchmark::Shutdown();
    return 0;
}
