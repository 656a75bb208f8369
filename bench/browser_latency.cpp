// The delay from a page change to its rectangle in the Chromium view's frame
// cache (page, Chromium, host program, shared buffer, copy-data notice, the
// view's copy), against a bare DevTools client written apart from the web
// layer (bench/devtools_reference.py, Python decoding each frame whole with
// libpng in C, as the host does) on its own Chromium over the same pipe,
// receiving the frame with that change. Both run Chromium with the host's
// switches, the same page size, background and PNG screencast of every
// frame; both change the page's colour by a script and wait, blocked and
// without sleeping, for the first frame that shows it. The two sides take
// turns repetition by repetition, each going first every other time. A
// change not seen within 10 s is counted as a failure, never averaged in.
// Prints the ratio of the medians of 150 repetitions each at the end (goal:
// at most 1.1).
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
};

// ---- The reference: bench/devtools_reference.py, a bare DevTools client
// written apart from the web layer, on its own Chromium over the same pipe.
// It runs in a process group of its own with its Chromium, and the whole
// group is ended after it, however it ended.
class Reference {
public:
    // False when it did not start or its page never showed.
    bool Start() {
        const std::string script = std::string(VELOUR_BENCH_DIR) + "/devtools_reference.py";
        const std::string profile = g_dir + "/reference";
        std::filesystem::create_directories(profile);
        std::vector<std::string> args = {"/usr/bin/python3", script, "/usr/bin/chromium", profile,
                                         std::to_string(kW), std::to_string(kH)};
        for (const char* sw : kHostSwitches) args.push_back(sw);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const bool started = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (!started) pid_ = -1;
        return started && ReadLine() == "ready";
    }
    // The delay of repetition n in ms; below 0 when the change was not seen
    // or the client failed.
    double Round(int n) {
        const std::string line = std::to_string(n) + "\n";
        if (pid_ <= 0 || write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
        const std::string answer = ReadLine();
        if (answer.empty() || answer == "failed") return -1;
        return std::atof(answer.c_str());
    }
    ~Reference() {
        if (to_ >= 0) close(to_);  // its input ends: it closes its Chromium and ends
        std::string rest;
        char buffer[4096];
        while (from_ >= 0 && read(from_, buffer, sizeof buffer) > 0) {
        }
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            kill(-pid_, SIGKILL);  // whatever of its group is still about
        }
    }

private:
    // Empty at the end of its output.
    std::string ReadLine() {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            char buffer[256];
            const ssize_t n = read(from_, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
};

// ---- The whole path into a view's cache, through the host program.
class ViewSide {
public:
    // False when the view never showed the page.
    bool Start() {
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ::RegisterClassEx(&cls);
        }
        dialog_ = new UI::CVelourDialog(L"");
        if (!dialog_->Create(HWND(), WS_POPUP)) return false;
        UI::VelourUI::SetMainWnd(dialog_);
        view_ = new UI::CVelourCefView(dialog_);
        UI::CXMLNode node;
        UI::CXMLHelper::StringToNode(node, L"<VelourCefView LayoutWidth=\"" + std::to_wstring(kW) +
                                               L"\" LayoutHeight=\"" + std::to_wstring(kH) + L"\" URL=\"" +
                                               std::wstring(kPage, kPage + sizeof kPage - 1) + L"\"/>");
        view_->InitAttribute(node);
        ::SetWindowPos(dialog_->GetHWND(), HWND(), 0, 0, kW + 40, kH + 40, SWP_NOZORDER);
        dialog_->ShowWindow(SW_SHOW);
        view_->SetRect(UI::CRect(0, 0, kW, kH));
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (CentreRed() != 0 && Clock::now() < until) {
            plat::headless::AdvanceClock(20);
            Serve();
            usleep(2000);
        }
        return CentreRed() == 0;
    }
    // The delay of repetition n in ms; below 0 when the change was not seen.
    double Round(int n) {
        const auto start = Clock::now();
        const std::string script = Script(n);
        view_->RunJavaScript(std::wstring(script.begin(), script.end()));
        // Blocked until a message comes, as the UI waits.
        while (CentreRed() != Red(n) && Clock::now() - start < std::chrono::seconds(10)) {
            plat::WaitMessageOrFd(-1, 100);
            Serve();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return CentreRed() == Red(n) ? ms : -1;
    }
    ~ViewSide() {
        if (dialog_ == nullptr) return;
        UI::VelourUI::SetMainWnd(nullptr);
        if (::IsWindow(dialog_->GetHWND())) ::DestroyWindow(dialog_->GetHWND());
        // The host ends after its last browser.
        const auto after = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < after) {
            Serve();
            usleep(5000);
        }
    }

private:
    int CentreRed() const {
        const uint8_t* bits = view_->GetCacheBits();
        if (bits == nullptr || view_->GetCacheWidth() != kW || view_->GetCacheHeight() != kH) return -1;
        return bits[(static_cast<size_t>(kH / 2) * kW + kW / 2) * 4 + 2];
    }
    static void Serve() {
        MSG m;
        while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) ::DispatchMessage(&m);
    }

    UI::CVelourDialog* dialog_ = nullptr;
    UI::CVelourCefView* view_ = nullptr;
};

// Chromium spreads the delays over 20-60 ms: fewer repetitions leave the
// medians a few per cent apart from run to run.
constexpr int kRepetitions = 150;

}  // namespace

int main() {
    setenv("VELOUR_BACKEND", "headless", 0);
    char tmpl[] = "/tmp/velour-bench-latency-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    setenv("HOME", tmpl, 1);
    Delays view, bare;
    std::string failure;
    {
        ViewSide viewSide;
        Reference reference;
        if (!viewSide.Start()) failure = "the view never showed the page";
        else if (!reference.Start()) failure = "the reference client failed";
        for (int n = 1; failure.empty() && n <= kRepetitions; ++n)
            for (int turn = 0; turn < 2; ++turn) {
                const bool isView = (turn == 0) == (n % 2 == 1);
                const double ms = isView ? viewSide.Round(n) : reference.Round(n);
                Delays& side = isView ? view : bare;
                if (ms < 0) ++side.failures;
                else side.ms.push_back(ms);
            }
    }
    const double v = velour_bench::Median(view.ms), b = velour_bench::Median(bare.ms);
    std::printf("page change to frame, median of %zu and %zu repetitions, taking turns: view cache %.3f ms, reference "
                "client %.3f ms\n",
                view.ms.size(), bare.ms.size(), v, b);
    std::printf("changes not seen within 10 s: view cache %d, reference client %d of %d\n", view.failures,
                bare.failures, kRepetitions);
    if (failure.empty() && view.failures + bare.failures > 0) failure = "some changes were never seen";
    velour_bench::PrintGoal("browser_latency page change to view cache / reference DevTools client (medians)",
                            b > 0 && v > 0 ? v / b : 0, "x", true, 1.1, failure);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
