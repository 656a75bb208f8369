// Start-up of the client: time from exec to the first painted main window,
// against a minimal GTK 3 program (client_startup_minimal_gtk, GTK alone)
// that maps and paints one window; both on the same Xvfb display, run in
// turns so that a changing load falls on both alike. Each run starts once
// every process of the run before has ended (the client's web engine takes a
// while to go; its end must not slow the next run of either program). Prints
// the medians, the runs that failed (never left out silently) and the ratio
// of the medians (client / minimal) against its goal: at most 2 on a quiet
// machine, at most 3 under a parallel build (a load of more than half the
// cores).
//
// This program stays connected to the display all along, as a desktop's own
// programs do: the X server keeps its state between runs (among it GDK's
// record of the GL visuals, which spares later GTK programs their probe).
//
//   bench_client_startup [runs]     (default 15 runs of each)
#include "ratio_reporter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

Display* g_display = nullptr;
pid_t g_xvfb = -1;
int g_leftovers = 0;  // processes that had to be killed at the end of a run

// The processes whose parent is this program, but for the X server. As the
// subreaper of all it starts, it is the parent of every orphan they leave.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    const pid_t self = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        const pid_t pid = std::stoi(name);
        if (ppid == self && pid != g_xvfb) children.push_back(pid);
    }
    return children;
}

// Waits until every process of the last run has ended and been reaped;
// answers how many had to be killed after 20 s.
int AwaitRunEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int killed = 0;
    for (;;) {
        const std::vector<pid_t> children = Children();
        if (children.empty()) return killed;
        const bool late = std::chrono::steady_clock::now() > deadline;
        for (pid_t pid : children) {
            if (late && kill(pid, SIGKILL) == 0) ++killed;
            waitpid(pid, nullptr, late ? 0 : WNOHANG);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A pixel of the screen that is not the black of the empty root window.
bool Painted(int x, int y) {
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel != 0;
}

// The name of a window (WM_NAME), "" when it has none.
std::string WindowName(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(g_display, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

// Runs the program and answers the seconds until a window of it is mapped
// and painted; negative when that does not happen within 20 s, or when the
// first window it maps is not the one named title (when one is given): a
// box such as "already running" is not the start-up being timed.
double TimeToPaint(const std::vector<std::string>& args, const std::string& title = "", bool* wrongWindow = nullptr) {
    XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureNotifyMask);
    XSync(g_display, True);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto deadline = start + std::chrono::seconds(20);
    double seconds = -1;
    Window mapped = 0;
    while (std::chrono::steady_clock::now() < deadline && seconds < 0) {
        while (XPending(g_display) > 0) {
            XEvent event;
            XNextEvent(g_display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && mapped == 0) {
                mapped = event.xmap.window;
                if (!title.empty() && WindowName(mapped) != title) {
                    std::fprintf(stderr, "bench_client_startup: the first window mapped is \"%s\", not \"%s\"\n",
                                 WindowName(mapped).c_str(), title.c_str());
                    if (wrongWindow) *wrongWindow = true;
                    break;
                }
            }
        }
        if (wrongWindow && *wrongWindow) break;
        if (mapped != 0) {
            XWindowAttributes attributes;
            int x = 0, y = 0;
            Window child;
            if (XGetWindowAttributes(g_display, mapped, &attributes) && attributes.width >= 100 &&
                XTranslateCoordinates(g_display, mapped, DefaultRootWindow(g_display), attributes.width / 2,
                                      attributes.height / 2, &x, &y, &child) &&
                Painted(x, y))
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (seconds < 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGTERM);
    g_leftovers += AwaitRunEnded();
    // The screen is black again before the next run.
    XSync(g_display, True);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return seconds;
}

struct Program {
    const char* name;
    std::vector<std::string> args;
    std::string title;            // of the window timed; empty: any
    std::vector<double> seconds;  // of the runs that painted
    int failures = 0;
    int wrongWindows = 0;  // of the failures: another window came first
};

void RunOnce(Program& program) {
    bool wrong = false;
    const double seconds = TimeToPaint(program.args, program.title, &wrong);
    if (wrong) ++program.wrongWindows;
    if (seconds < 0) ++program.failures;
    else program.seconds.push_back(seconds);
}

double Load() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    // The client's main window is titled with its name.
    Program client{"client", {(self.parent_path() / "Pelmora").string()}, "Pelmora", {}};
    Program minimal{"minimal GTK", {(self.parent_path() / "client_startup_minimal_gtk").string()}, "", {}};
    for (const Program* p : {&client, &minimal})
        if (!std::filesystem::exists(p->args[0])) {
            std::fprintf(stderr, "bench_client_startup: %s is not built\n", p->args[0].c_str());
            return 1;
        }
    // Orphans of the client's processes come to this program, which waits
    // for them between runs.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A display of our own.
    const std::string display = ":" + std::to_string(500 + getpid() % 400);
    pid_t& xvfb = g_xvfb;
    std::vector<std::string> xargs = {"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> xargv;
    for (std::string& a : xargs) xargv.push_back(a.data());
    xargv.push_back(nullptr);
    if (posix_spawn(&xvfb, xargv[0], nullptr, nullptr, xargv.data(), environ) != 0) return 1;
    for (int i = 0; i < 100 && !g_display; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_display = XOpenDisplay(display.c_str());
    }
    if (!g_display) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    // A runtime, cache, data and settings folder of the benchmark's own, for
    // both programs alike: a client running elsewhere on the machine (a
    // test, the user's) holds the one-instance lock of the usual folder and
    // the lock of the desktop's settings store, and the run would time its
    // "already running" box instead of the main window.
    char folderTemplate[] = "/tmp/bench-startup-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::filesystem::path folder = folderTemplate;
    std::filesystem::create_directory(folder / "runtime");
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("VELOUR_BACKEND", "gtk", 1);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double loadBefore = Load();
    // One run of each unmeasured (caches warm alike), then turns, the
    // order swapped each round.
    TimeToPaint(minimal.args);
    TimeToPaint(client.args);
    for (int round = 0; round < runs; ++round) {
        Program& first = round % 2 == 0 ? minimal : client;
        Program& second = round % 2 == 0 ? client : minimal;
        RunOnce(first);
        RunOnce(second);
    }
    const double loadAfter = Load();
    XCloseDisplay(g_display);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::string failure;
    for (const Program* p : {&client, &minimal}) {
        std::printf("%s: exec to first painted window, median %.1f ms, fastest %.1f ms, slowest %.1f ms of %zu runs; "
                    "%d of %d runs painted nothing within 20 s\n",
                    p->name, velour_bench::Median(p->seconds) * 1000, velour_bench::Fastest(p->seconds) * 1000,
                    p->seconds.empty() ? 0 : *std::max_element(p->seconds.begin(), p->seconds.end()) * 1000,
                    p->seconds.size(), p->failures, runs);
        if (p->wrongWindows > 0)
            std::printf("%s: %d runs showed another window before the one timed\n", p->name, p->wrongWindows);
        if (p->failures > 0)
            failure += (failure.empty() ? "" : ", ") + std::to_string(p->failures) + " " + p->name + " runs failed";
    }
    // The goal depends on the machine: 2x when it is quiet, 3x under a
    // parallel build; the higher load seen is the one that counts.
    const double load = std::max(loadBefore, loadAfter);
    const bool busy = load > cores / 2.0;
    std::printf("load %.1f before, %.1f after, on %u cores: machine %s\n", loadBefore, loadAfter, cores,
                busy ? "busy" : "quiet");
    if (g_leftovers > 0) {
        std::printf("%d processes of the runs were still there 20 s after their program's end and were killed\n",
                    g_leftovers);
        failure += (failure.empty() ? "" : ", ") + std::to_string(g_leftovers) + " processes left behind";
    }
    const double gtk = velour_bench::Median(minimal.seconds), mine = velour_bench::Median(client.seconds);
    velour_bench::PrintGoal(std::string("client_startup client / minimal GTK 3 window (medians), ") +
                                (busy ? "machine busy" : "machine quiet"),
                            gtk > 0 ? mine / gtk : 0, "x", true, busy ? 3.0 : 2.0, failure);
    return 0;
}
