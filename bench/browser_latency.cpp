// The delay from a page change to its rectangle in the Chromium view's frame
// cache (page, Chromium, host program, shared buffer, copy-data notice, the
// view's copy), against a bare DevTools client of the same engine receiving
// the frame with that change. Both change the page's colour by a script and
// wait, without sleeping, for the first frame that shows it. Prints the
// ratio at the end (goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "plat/user.h"
#include "plat/user_headless.h"
#include "plat/web.h"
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

// ---- The bare client: the engine and one browser, nothing else.
void BM_BareClient(benchmark::State& state) {
    plat::web::Engine::Options options;
    options.dataDir = g_dir;
    std::unique_ptr<plat::web::Engine> engine = plat::web::Engine::Start(options);
    if (!engine) {
        state.SkipWithError("no Chromium");
        return;
    }
    int seen = -1;
    plat::web::BrowserEvents events;
    events.onFrame = [&](const uint8_t* px, int32_t w, int32_t h) {
        seen = px[(static_cast<size_t>(h / 2) * w + w / 2) * 4 + 2];
    };
    std::unique_ptr<plat::web::Browser> browser = engine->CreateBrowser(kPage, kW, kH, events);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (seen != 0 && Clock::now() < until) engine->Pump(50);
    int n = 0;
    for (auto _ : state) {
        ++n;
        const auto start = Clock::now();
        browser->RunScript(Script(n));
        while (seen != Red(n) && Clock::now() - start < std::chrono::seconds(10)) engine->Pump(1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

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
    int n = 0;
    for (auto _ : state) {
        ++n;
        const auto start = Clock::now();
        const std::string script = Script(n);
        view->RunJavaScript(std::wstring(script.begin(), script.end()));
        while (red() != Red(n) && Clock::now() - start < std::chrono::seconds(10)) serve();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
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

void Measure(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BareClient)->Apply(Measure);
BENCHMARK(BM_ViewCache)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    setenv("VELOUR_BACKEND", "headless", 0);
    char tmpl[] = "/tmp/velour-bench-latency-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    setenv("HOME", tmpl, 1);
    benchmark::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [&](const char* name) { return reporter.perIteration[name]; };
    std::printf("page change to frame: view cache %.3f ms, bare client %.3f ms, ratio %.3f (goal at most 1.1)\n",
                at("BM_ViewCache"), at("BM_BareClient"), at("BM_ViewCache") / at("BM_BareClient"));
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
