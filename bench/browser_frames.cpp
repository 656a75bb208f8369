// What a browser frame costs the host program: the whole VelourUIExternal
// process beside the real Chromium, serving a 1280 x 800 view of this
// process (the UI side, on the headless backend) that shows a real page.
// The host's CPU time is read from /proc (every thread of the process) over
// a stretch of time in which Chromium sends frames, and divided by the frames
// the host sent on (its paint notices). Three pages: a still one, for the
// host's CPU while nothing changes (its idle cost, reported apart and taken
// off the frames' share; measured once the page has stopped drawing, and a
// stretch with frames in it does not count as idle); a focused text area
// with 22 lines of text, where only the blinking caret changes; and a
// 320 x 200 box moving every frame. The three alternate, three rounds of
// each, every round's frames taken its own idle cost off; the medians make
// the goal lines (at most 1 ms of host CPU per caret blink, at most 4 ms per
// animating frame). Stretches without frames count as failures.
// VELOUR_BENCH_SECONDS sets a caret stretch's length (default 20 s; an
// animation stretch is half of it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>

#include <dirent.h>
#include <unistd.h>

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "ratio_reporter.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1280, kH = 800;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Lines() {
    std::string text;
    for (int i = 1; i <= 22; ++i)
        text += "Line " + std::to_string(i) + " of the text that sits in this box while its caret blinks%0A";
    return text;
}

const std::string kStill = "data:text/html,<body style='margin:0;font:16px sans-serif'><div style='padding:20px'>" +
                           Lines() + "</div></body>";
const std::string kCaret =
    "data:text/html,<body style='margin:0'><textarea autofocus style='width:1200px;height:700px;margin:20px;"
    "font:16px sans-serif'>" +
    Lines() + "</textarea></body>";
const std::string kAnimation =
    "data:text/html,<style>@keyframes m{from{left:0}to{left:960px}}</style><body style='margin:0'>"
    "<div style='position:absolute;top:300px;width:320px;height:200px;background:%23f0b428;"
    "animation:m 2s linear infinite alternate'></div></body>";

int g_paints = 0;
WNDPROC g_dialogProc = nullptr;

// Counts the host's paint notices on their way to the dialog.
LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (block != nullptr && block->dwData == UI::CEFNOTIFY_PAINT) ++g_paints;
    }
    return ::CallWindowProc(g_dialogProc, hwnd, msg, wParam, lParam);
}

// The host: the child of this process that runs VelourUIExternal.
pid_t FindHost() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == getpid() && name.rfind("VelourUIExtern", 0) == 0) found = pid;
    }
    closedir(proc);
    return found;
}

// CPU time of every thread of a process so far, in ms (the scheduler's
// nanoseconds: finer than the tick counts of /proc/<pid>/stat).
double ProcessCpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    double ns = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream schedstat(tasks + "/" + e->d_name + "/schedstat");
        double run = 0;
        if (schedstat >> run) ns += run;
    }
    closedir(dir);
    return ns / 1e6;
}

struct Ui {
    UI::CVelourDialog* dialog = nullptr;
    UI::CVelourCefView* view = nullptr;
};

void Serve(int32_t waitMs) {
    plat::WaitMessageOrFd(-1, waitMs);
    plat::headless::AdvanceClock(waitMs);
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) ::DispatchMessage(&m);
}

void ServeFor(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) Serve(20);
}

// Until two seconds pass without a frame (a minute at most).
void WaitQuiet() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    int seen = -1;
    auto since = Clock::now();
    while (Clock::now() < until && Clock::now() - since < std::chrono::seconds(2)) {
        if (g_paints != seen) {
            seen = g_paints;
            since = Clock::now();
        }
        Serve(20);
    }
}

// Loads a page and waits for its frames to come and settle: false when
// none came.
bool Show(Ui& ui, const std::string& url) {
    ui.view->LoadURL(Wide(url));
    const int before = g_paints;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (g_paints == before && Clock::now() < until) Serve(20);
    if (g_paints == before) return false;
    ServeFor(1.5);
    return true;
}

struct Stretch {
    double cpuMs = 0;
    double seconds = 0;
    int frames = 0;
};

Stretch Measure(pid_t host, double seconds) {
    Stretch s;
    const int paints = g_paints;
    const double cpu = ProcessCpuMs(host);
    const auto start = Clock::now();
    ServeFor(seconds);
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.cpuMs = ProcessCpuMs(host) - cpu;
    s.frames = g_paints - paints;
    return s;
}

}  // namespace

int main() {
    setenv("VELOUR_BACKEND", "headless", 0);
    // Each line as it comes: whoever watches the run sees where it is.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char tmpl[] = "/tmp/velour-bench-frames-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    setenv("HOME", tmpl, 1);
    double caretSeconds = 20;
    if (const char* s = std::getenv("VELOUR_BENCH_SECONDS"); s != nullptr && std::atof(s) > 0) caretSeconds = std::atof(s);
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load at the start: %s\n", load.c_str());

    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
        cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        ::RegisterClassEx(&cls);
    }
    Ui ui;
    ui.dialog = new UI::CVelourDialog(L"");
    std::string failure;
    if (!ui.dialog->Create(HWND(), WS_POPUP)) failure = "no dialog";
    std::vector<double> idleRates, caretRaw, caretNet, animationRaw, animationNet;
    int failedStretches = 0;
    if (failure.empty()) {
        UI::VelourUI::SetMainWnd(ui.dialog);
        g_dialogProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(
            ui.dialog->GetHWND(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
        ui.view = new UI::CVelourCefView(ui.dialog);
        UI::CXMLNode node;
        UI::CXMLHelper::StringToNode(node, L"<VelourCefView LayoutWidth=\"" + std::to_wstring(kW) +
                                               L"\" LayoutHeight=\"" + std::to_wstring(kH) + L"\" URL=\"" +
                                               Wide(kStill) + L"\"/>");
        ui.view->InitAttribute(node);
        ::SetWindowPos(ui.dialog->GetHWND(), HWND(), 0, 0, kW + 40, kH + 40, SWP_NOZORDER);
        ui.dialog->ShowWindow(SW_SHOW);
        ui.view->SetRect(UI::CRect(0, 0, kW, kH));
        pid_t host = -1;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (g_paints == 0 && Clock::now() < until) Serve(20);
        host = FindHost();
        if (g_paints == 0 || host <= 0) failure = "the view shows no page";
        // Each round measures the idle cost (the still page, once it has
        // stopped drawing: a busy machine loads it slowly), then the caret,
        // then the animation; a round's frames are taken the idle cost of
        // its own stretch off, measured beside them. A stretch of the still
        // page with frames in it is no idle one and is measured again.
        for (int round = 0; round < 3 && failure.empty(); ++round) {
            Stretch idle;
            for (int attempt = 0; attempt < 3 && failure.empty(); ++attempt) {
                if (round > 0 && attempt == 0 && !Show(ui, kStill)) failure = "a page showed no frame";
                if (!failure.empty()) break;
                WaitQuiet();
                idle = Measure(host, caretSeconds / 2);
                std::printf("idle round %d: host %.1f ms CPU in %.1f s (%.3f ms/s), %d frames\n", round + 1,
                            idle.cpuMs, idle.seconds, idle.cpuMs / idle.seconds, idle.frames);
                if (idle.frames == 0) break;
            }
            if (failure.empty() && idle.frames != 0) failure = "the still page kept drawing";
            if (!failure.empty()) break;
            const double idleRate = idle.cpuMs / idle.seconds;
            idleRates.push_back(idleRate);
            for (int animated = 0; animated < 2; ++animated) {
                if (!Show(ui, animated ? kAnimation : kCaret)) {
                    failure = "a page showed no frame";
                    break;
                }
                const Stretch s = Measure(host, animated ? caretSeconds / 2 : caretSeconds);
                const char* what = animated ? "animation" : "caret";
                if (s.frames == 0 || s.cpuMs <= 0) {
                    ++failedStretches;
                    std::printf("%s round %d: no frames\n", what, round + 1);
                    continue;
                }
                const double raw = s.cpuMs / s.frames, net = (s.cpuMs - idleRate * s.seconds) / s.frames;
                std::printf("%s round %d: host %.1f ms CPU in %.1f s, %d frames: %.3f ms per frame, %.3f ms "
                            "after the idle cost\n",
                            what, round + 1, s.cpuMs, s.seconds, s.frames, raw, net);
                (animated ? animationRaw : caretRaw).push_back(raw);
                (animated ? animationNet : caretNet).push_back(net);
            }
        }
        UI::VelourUI::SetMainWnd(nullptr);
        ::DestroyWindow(ui.dialog->GetHWND());
        // The host ends after its last browser.
        const auto after = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < after && host > 0 && kill(host, 0) == 0) Serve(20);
    }
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load at the end: %s\n", load.c_str());
    if (failure.empty() && failedStretches > 0) failure = std::to_string(failedStretches) + " stretches had no frames";
    std::printf("host idle cost %.3f ms CPU per second; medians per frame: caret %.3f ms (%.3f ms with the idle "
                "cost), animation %.3f ms (%.3f ms with the idle cost)\n",
                velour_bench::Median(idleRates), velour_bench::Median(caretNet), velour_bench::Median(caretRaw),
                velour_bench::Median(animationNet), velour_bench::Median(animationRaw));
    velour_bench::PrintGoal("browser_frames host CPU per caret blink", velour_bench::Median(caretNet), " ms", true, 1,
                            failure);
    velour_bench::PrintGoal("browser_frames host CPU per animating frame", velour_bench::Median(animationNet), " ms",
                            true, 4, failure);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
