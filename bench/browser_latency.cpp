// The delay from a page change to its rectangle in the Chromium view's frame
// cache (page, Chromium, host program, shared buffer, copy-data notice, the
// view's copy), against a bare DevTools client written apart from the web
// layer (bench/devtools_reference.py, Python with PIL) on its own Chromium
// over the same pipe, receiving the frame with that change. Both run Chromium
// with the host's switches, the same page size, background and PNG
// screencast of every frame; both change the page's colour by a script and
// wait, blocked and without sleeping, for the first frame that shows it. A
// change not seen within 10 s is counted as a failure, never averaged in.
// Prints the ratio of the medians of 60 repetitions each at the end (goal:
// at most 1.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "plat/user.h"
#include "plat/user_headless.h"
#include "ratio_reporter.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 640, kH = 400;
constexpr char kPage[] = "data:text/html,<body style='margin:0;background:rgb(0,0,0)'></body>";

std::string Script(int n) {
    return "document.body.style.background='rgb(" + std::to_string(n % 200 + 20) + ",0,0)'";
}
uint8_t Red(int n) { return static_cast<uint8_t>(n % 200 + 20); }

std::string g_dir;

// What the host program adds to the engine's own switches (besides
// --headless, the pipe and the profile), given to the reference's Chromium
// too.
const char* const kHostSwitches[] = {"--no-first-run",         "--no-default-browser-check", "--disable-gpu",
                                     "--disable-popup-blocking", "--no-proxy-server",         "--disable-gpu-compositing",
                                     "--enable-media-stream"};

struct Delays {
    std::vector<double> ms;
    int failures = 0;
    bool ran = false;  // the run itself got under way
};

// ---- The reference: bench/devtools_reference.py, a bare DevTools client
// written apart from the web layer, on its own Chromium over the same pipe.
// Answers its per-repetition delays in ms and the repetitions that saw no
// change. It runs in a process group of its own with its Chromium, and the
// whole group is ended after it, however it ended.
Delays ReferenceDelays(int repetitions) {
    const std::string script = std::string(VELOUR_BENCH_DIR) + "/devtools_reference.py";
    const std::string profile = g_dir + "/reference";
    std::filesystem::create_directories(profile);
    std::vector<std::string> args = {"/usr/bin/python3", script, "/usr/bin/chromium", profile, std::to_string(kW),
                                     std::to_string(kH), std::to_string(repetitions)};
    for (const char* sw : kHostSwitches) args.push_back(sw);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; started && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 1;
    if (started) {
        waitpid(pid, &status, 0);
        kill(-pid, SIGKILL);  // whatever of its group is still about
    }
    Delays delays;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return delays;
    delays.ran = true;
    // One line per repetition: its delay in ms, or "failed".
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "failed") ++delays.failures;
        else if (!line.empty()) delays.ms.push_back(std::stod(line));
    }
    return delays;
}

Delays g_view;

// ---- The whole path into a view's cache, through the host program.
void BM_ViewCache(benchmark::State& state) {
    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
        cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        ::RegisterClassEx(&cls);
    }
    auto* dialog = new UI::CVelourDialog(L"");
    if (!dialog->Create(HWND(), WS_POPUP)) {
        state.SkipWithError("no dialog");
        return;
    }
    UI::VelourUI::SetMainWnd(dialog);
    auto* view = new UI::CVelourCefView(dialog);
    UI::CXMLNode node;
    UI::CXMLHelper::StringToNode(node, L"<VelourCefView LayoutWidth=\"" + std::to_wstring(kW) + L"\" LayoutHeight=\"" +
                                           std::to_wstring(kH) + L"\" URL=\"" +
                                           std::wstring(kPage, kPage + sizeof kPage - 1) + L"\"/>");
    view->InitAttribute(node);
    ::SetWindowPos(dialog->GetHWND(), HWND(), 0, 0, kW + 40, kH + 40, SWP_NOZORDER);
    dialog->ShowWindow(SW_SHOW);
    view->SetRect(UI::CRect(0, 0, kW, kH));
    auto red = [&]() -> int {
        const uint8_t* bits = view->GetCacheBits();
        if (bits == nullptr || view->GetCacheWidth() != kW || view->GetCacheHeight() != kH) return -1;
        return bits[(static_cast<size_t>(kH / 2) * kW + kW / 2) * 4 + 2];
    };
    auto serve = [] {
        MSG m;
        while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) ::DispatchMessage(&m);
    };
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (red() != 0 && Clock::now() < until) {
        plat::headless::AdvanceClock(20);
        serve();
        usleep(2000);
    }
    if (red() != 0) {
        state.SkipWithError("the view shows no page");
        return;
    }
    g_view.ran = true;
    int n = 0;
    for (auto _ : state) {
        ++n;
        const auto start = Clock::now();
        const std::string script = Script(n);
        view->RunJavaScript(std::wstring(script.begin(), script.end()));
        // Blocked until a message comes, as the UI waits.
        while (red() != Red(n) && Clock::now() - start < std::chrono::seconds(10)) {
            plat::WaitMessageOrFd(-1, 100);
            serve();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (red() != Red(n)) {
            ++g_view.failures;
            continue;
        }
        g_view.ms.push_back(seconds * 1000);
    }
    UI::VelourUI::SetMainWnd(nullptr);
    ::DestroyWindow(dialog->GetHWND());
    // The host ends after its last browser.
    const auto after = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < after) {
        serve();
        usleep(5000);
    }
}

constexpr size_t kRepetitions = 60;

void Measure(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ViewCache)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    setenv("VELOUR_BACKEND", "headless", 0);
    char tmpl[] = "/tmp/velour-bench-latency-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    setenv("HOME", tmpl, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Delays reference = ReferenceDelays(kRepetitions);
    const double view = velour_bench::Median(g_view.ms), bare = velour_bench::Median(reference.ms);
    std::printf("page change to frame, median of %zu and %zu repetitions: view cache %.3f ms, reference client %.3f ms\n",
                g_view.ms.size(), reference.ms.size(), view, bare);
    std::printf("changes not seen within 10 s: view cache %d, reference client %d of %zu\n", g_view.failures,
                reference.failures, kRepetitions);
    std::string failure;
    if (!g_view.ran) failure = "the view never showed the page";
    else if (!reference.ran) failure = "the reference client failed";
    else if (g_view.failures + reference.failures > 0) failure = "some changes were never seen";
    velour_bench::PrintGoal("browser_latency page change to view cache / reference DevTools client (medians)",
                            bare > 0 && view > 0 ? view / bare : 0, "x", true, 1.1, failure);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
