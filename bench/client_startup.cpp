// Start-up of the client: time from exec to the first painted main window,
// against a minimal GTK 3 program that maps and paints one window; both on
// the same Xvfb display. Prints the ratio (client / minimal) against its goal:
// at most 2 on a quiet machine, at most 3 under a parallel build.
#include "ratio_reporter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string g_self;
std::string g_client;
Display* g_display = nullptr;

// The minimal program: one 360 x 520 window, painted white.
int MinimalWindow() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 520);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, 1, 1, 1);
                         cairo_paint(cr);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// A pixel of the screen that is not the black of the empty root window.
bool Painted(int x, int y) {
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel != 0;
}

// Runs the program and answers the seconds until a window of it is mapped
// and painted; negative when that does not happen within 20 s.
double TimeToPaint(const std::vector<std::string>& args) {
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
            if (event.type == MapNotify && !event.xmap.override_redirect) mapped = event.xmap.window;
        }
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
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The screen is black again before the next run.
    XSync(g_display, True);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return seconds;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        const double seconds = TimeToPaint(args);
        if (seconds < 0) {
            state.SkipWithError("no painted window within 20 s");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MinimalGtk(benchmark::State& state) { Run(state, {g_self, "--minimal-gtk-window"}); }
void BM_Client(benchmark::State& state) { Run(state, {g_client}); }

void Measure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ComputeStatistics(
        "min", velour_bench::Fastest);
}
BENCHMARK(BM_MinimalGtk)->Apply(Measure);
BENCHMARK(BM_Client)->Apply(Measure);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--minimal-gtk-window") return MinimalWindow();
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    g_client = (std::filesystem::path(g_self).parent_path() / "Pelmora").string();
    if (!std::filesystem::exists(g_client)) {
        std::fprintf(stderr, "bench_client_startup: %s is not built\n", g_client.c_str());
        return 1;
    }
    // A display of our own.
    const std::string display = ":" + std::to_string(500 + getpid() % 400);
    pid_t xvfb = -1;
    std::vector<std::string> xargs = {"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> xargv;
    for (std::string& a : xargs) xargv.push_back(a.data());
    xargv.push_back(nullptr);
    if (posix_spawn(&xvfb, xargv[0], nullptr, nullptr, xargv.data(), environ) != 0) return 1;
    for (int i = 0; i < 100 && !g_display; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_display = XOpenDisplay(display.c_str());
    }
    if (!g_display) return 1;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("VELOUR_BACKEND", "gtk", 1);

    benchmark::Initialize(&argc, argv);
    velour_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double gtk = reporter.perIteration["BM_MinimalGtk"], client = reporter.perIteration["BM_Client"];
    // The goal depends on the machine: 2x when it is quiet, 3x under a
    // parallel build (a load of more than half its cores).
    double load[1] = {0};
    getloadavg(load, 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool busy = load[0] > cores / 2.0;
    std::printf("exec to first painted window (fastest run): client %.1f ms, minimal GTK %.1f ms; load %.1f on %u cores\n",
                client, gtk, load[0], cores);
    velour_bench::PrintGoal(std::string("client_startup client / minimal GTK 3 window, ") +
                                (busy ? "machine busy" : "machine quiet"),
                            gtk > 0 ? client / gtk : 0, "x", true, busy ? 3.0 : 2.0);
    benchmark::Shutdown();
    XCloseDisplay(g_display);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return 0;
}
