// What long texts cost in a multi-line edit view shown in a window (headless
// backend, real text measuring and painting):
// - the first load of 1,000,000 characters in a fresh process, as a user's
//   first paste or file is: the text set and the window painted once, timed
//   in a child process of its own each time (goal: under 0.5 s); later loads
//   in one process are shown for information;
// - typing 1,000 characters at the end of a 1,000,000-character text
//   against the same typed into a 1,000-character text, every keystroke
//   painted into the window as it would be shown (goal: at most 3 times);
// - the same at the start of the text, for information.
// Every case runs several times and the medians are compared. A run whose
// text comes out wrong counts as failed: it is reported and left out of the
// median, never averaged in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLNode.h"

namespace {

constexpr int kTyped = 1000;
constexpr size_t kShort = 1000;
constexpr size_t kLong = 1000000;
constexpr double kLoadGoalSeconds = 0.5;
constexpr double kTypingGoal = 3.0;
constexpr int kColdRuns = 7;
constexpr const char* kColdFlag = "--first-load";

// Lines of 60 characters, as prose would wrap.
std::wstring MakeText(size_t length) {
    std::wstring text;
    text.reserve(length);
    while (text.size() < length)
        text.push_back(text.size() % 61 == 60 ? L'\n' : static_cast<wchar_t>(L'a' + text.size() % 26));
    return text;
}

void Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

// A shown window holding one multi-line edit view with a 400 x 300 text
// area, as a form or chat input would.
class Window {
public:
    Window() {
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ::RegisterClassEx(&cls);
        }
        m_dialog = new UI::CVelourDialog(std::wstring());
        if (!m_dialog->Create(HWND(), WS_POPUP)) return;
        ::SetWindowPos(m_dialog->GetHWND(), HWND(), 0, 0, 440, 340, SWP_NOZORDER | SWP_NOACTIVATE);
        m_dialog->ShowWindow(SW_SHOW);
        Pump();
        m_view = new UI::CVelourEditView(m_dialog);
        UI::CXMLNode node;
        node.SetName(L"VelourEditView");
        node.SetAttribute(L"MultiLine", L"true");
        m_view->InitAttribute(node);
        m_view->SetRect(UI::CRect(10, 10, 410, 310));
        m_dialog->RedrawView(TRUE);
    }
    ~Window() {
        if (m_dialog != nullptr && ::IsWindow(m_dialog->GetHWND())) ::DestroyWindow(m_dialog->GetHWND());
        Pump();
    }
    UI::CVelourEditView* View() const { return m_view; }
    UI::CVelourDialog* Dialog() const { return m_dialog; }

private:
    UI::CVelourDialog* m_dialog = nullptr;
    UI::CVelourEditView* m_view = nullptr;
};

Window* g_window = nullptr;

void BM_Load(benchmark::State& state) {
    UI::CVelourEditView* view = g_window->View();
    const std::wstring text = MakeText(kLong);
    for (auto _ : state) {
        state.PauseTiming();
        view->SetText(L"");
        state.ResumeTiming();
        view->SetText(text);
        g_window->Dialog()->RedrawView(TRUE);
        state.PauseTiming();
        if (view->GetAllEditObject().size() != text.size()) state.SkipWithError("the text did not load whole");
        state.ResumeTiming();
    }
}

void Type(benchmark::State& state, size_t length, bool atStart) {
    UI::CVelourEditView* view = g_window->View();
    const std::wstring text = MakeText(length);
    for (auto _ : state) {
        state.PauseTiming();
        view->SetText(text);
        const int32_t caret = atStart ? 0 : static_cast<int32_t>(view->GetAllEditObject().size());
        view->SetCaretPos(caret);
        g_window->Dialog()->RedrawView(TRUE);
        state.ResumeTiming();
        // Each character repaints the view into the window's frame and
        // shows it, as a keystroke does.
        BOOL handled = FALSE;
        for (int i = 0; i < kTyped; ++i) view->HandleChar(L'x', 1, 0, handled);
        state.PauseTiming();
        const std::wstring typed(kTyped, L'x');
        const std::wstring result = view->GetText();
        const bool right = result.size() == length + kTyped &&
                           result.compare(atStart ? 0 : length, kTyped, typed) == 0 &&
                           view->GetCaretPos() == caret + kTyped;
        if (!right) state.SkipWithError("the typed text is not where it was typed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_Short_End(benchmark::State& s) { Type(s, kShort, false); }
void BM_Long_End(benchmark::State& s) { Type(s, kLong, false); }
void BM_Short_Start(benchmark::State& s) { Type(s, kShort, true); }
void BM_Long_Start(benchmark::State& s) { Type(s, kLong, true); }

void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(false);
}
BENCHMARK(BM_Load)->Apply(Measure);
BENCHMARK(BM_Short_End)->Apply(Measure);
BENCHMARK(BM_Long_End)->Apply(Measure);
BENCHMARK(BM_Short_Start)->Apply(Measure);
BENCHMARK(BM_Long_Start)->Apply(Measure);

// The child's side: a fresh process shows its window, then loads and paints
// the text once. Prints the seconds of the load, nothing when it failed.
int FirstLoad() {
    Window window;
    if (window.View() == nullptr) return 1;
    const std::wstring text = MakeText(kLong);
    const auto start = std::chrono::steady_clock::now();
    window.View()->SetText(text);
    window.Dialog()->RedrawView(TRUE);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (window.View()->GetAllEditObject().size() != text.size()) return 1;
    std::printf("%.6f\n", took.count());
    return 0;
}

// The parent's side: the seconds of one first load in a child process, 0
// when it failed.
double TimeFirstLoad() {
    int out[2];
    if (::pipe(out) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        char self[] = "/proc/self/exe";
        char flag[64];
        std::snprintf(flag, sizeof flag, "%s", kColdFlag);
        char* args[] = {self, flag, nullptr};
        ::execv(self, args);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return 0;
    }
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return std::atof(reply.c_str());
}

// Keeps every repetition's time and every failure per benchmark.
class Reporter : public velour_bench::PlainConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, int> failures;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string& name = r.run_name.function_name;
            if (r.error_occurred) {
                ++failures[name];
                continue;
            }
            seconds[name].push_back(r.real_accumulated_time / static_cast<double>(std::max<int64_t>(r.iterations, 1)));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 when no run succeeded.
    double Median(const std::string& name) {
        std::vector<double> v = seconds[name];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("VELOUR_BACKEND", "headless", 0);
    plat::headless::SetAutoAdvanceClock(true);
    if (argc == 2 && std::strcmp(argv[1], kColdFlag) == 0) return FirstLoad();
    velour_bench::Initialize(&argc, argv);
    // First loads before anything else runs: no other case warms them.
    std::vector<double> firstLoads;
    int firstLoadFailures = 0;
    for (int run = 0; run < kColdRuns; ++run) {
        const double seconds = TimeFirstLoad();
        if (seconds > 0) firstLoads.push_back(seconds);
        else ++firstLoadFailures;
    }
    Window window;
    if (window.View() == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    g_window = &window;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_window = nullptr;

    int failed = 0;
    for (const auto& [name, n] : reporter.failures) {
        std::printf("%s: %d failed run(s)\n", name.c_str(), n);
        failed += n;
    }
    std::printf("failed runs: %d\n", failed);
    const auto ratio = [&](const char* where) {
        const double small = reporter.Median(std::string("BM_Short_") + where);
        const double large = reporter.Median(std::string("BM_Long_") + where);
        return small > 0 && large > 0 ? large / small : -1.0;
    };
    const auto failures = [&](const std::vector<std::string>& names) {
        std::string failure;
        for (const std::string& name : names)
            if (reporter.failures[name] > 0)
                failure += (failure.empty() ? "" : ", ") + std::to_string(reporter.failures[name]) + " " + name +
                           " runs failed";
        return failure;
    };
    std::printf("first loads in fresh processes:");
    for (double seconds : firstLoads) std::printf(" %.3f s", seconds);
    std::printf("; %d failed\n", firstLoadFailures);
    if (reporter.Median("BM_Load") > 0)
        std::printf("later loads in one process (median): %.3f s (no goal)\n", reporter.Median("BM_Load"));
    velour_bench::PrintGoal("edit_typing first load of 1,000,000 characters in a fresh process (median)",
                            velour_bench::Median(firstLoads), " s", true, kLoadGoalSeconds,
                            firstLoadFailures > 0 ? std::to_string(firstLoadFailures) + " first loads failed" : "");
    const double start = ratio("Start");
    if (start > 0) std::printf("typing at the start, 1,000,000 / 1,000 characters (medians): %.2f (no goal)\n", start);
    velour_bench::PrintGoal("edit_typing typing at the end, 1,000,000 / 1,000 characters (medians)",
                            std::max(ratio("End"), 0.0), "x", true, kTypingGoal,
                            failures({"BM_Short_End", "BM_Long_End"}));
    benchmark::Shutdown();
    return 0;
}
