// The browser host: started by the UI's Chromium view with one argument,
// "<parent window>;<data folder>". It starts Chromium, makes its command
// window and serves the UI until the UI's main window is gone or its last
// browser was closed. Bad arguments end it at once with 0, as does a second
// host for the same parent window. It ends with the UI's process too: within
// a second of it, whatever it was waiting for.

#include "HostNotify.h"
#include "MainDialog.h"

#include "plat/ipc.h"
#include "plat/user.h"
#include "plat/web.h"
#include "velourui/VelourUI.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::wstring Wide(const char* text) { return UI::VelourUI::UTF8ToUnicode(text); }

// Once the UI is gone (or the host is asked to end), Chromium is asked to
// close only for this long: under heavy load it may take many seconds, and
// neither the host nor Chromium may outlive the UI by more than a moment.
constexpr unsigned kEndGraceSeconds = 1;

// Chromium's process, which leads its helpers' group (0: none yet).
volatile sig_atomic_t g_browserPid = 0;
volatile sig_atomic_t g_endAsked = 0;

// SIGTERM, also sent by the kernel when the UI's process ends: the loop ends
// and closes Chromium politely, and the grace period starts.
void OnEndSignal(int) {
    CMainDialog::RequestEnd();
    if (g_endAsked) return;
    g_endAsked = 1;
    alarm(kEndGraceSeconds);
}

// The grace period is over, wherever the host is (a start or a question that
// Chromium does not answer): Chromium's group goes and the host with it.
void OnGraceOver(int) {
    const pid_t pid = g_browserPid;
    if (pid > 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    _exit(0);
}

// The UI's process started this one: its end is this one's SIGTERM. Only
// the thread that started the host counts for the kernel; the UI starts it
// from its window thread, which lasts as long as the UI.
bool FollowParent() {
    struct sigaction end {};
    end.sa_handler = &OnEndSignal;
    sigemptyset(&end.sa_mask);
    struct sigaction grace {};
    grace.sa_handler = &OnGraceOver;
    sigemptyset(&grace.sa_mask);
    if (sigaction(SIGTERM, &end, nullptr) != 0 || sigaction(SIGALRM, &grace, nullptr) != 0) return false;
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return false;
    // The parent ended before the watch was set: nobody is served.
    return getppid() == parent && parent != 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 0;
    std::vector<std::wstring> pieces;
    UI::VelourUI::StringSplit(Wide(argv[1]), L";", pieces);
    if (pieces.size() != 2) return 0;
    const int64_t handle = UI::VelourUI::StringToInt64(pieces[0]);
    if (handle <= 0 || handle > UINT32_MAX) return 0;
    g_hParentWnd = HWND(static_cast<uint32_t>(handle));
    if (!FollowParent()) return 0;
    if (!IsWindow(g_hParentWnd)) return 0;

    // One host per parent window: a second one started while the first is
    // still coming up leaves the parent to the first.
    plat::ipc::InstanceLock lock;
    if (lock.Acquire(L"VelourUIExternal-" + std::to_wstring(handle)) != plat::ipc::InstanceLock::State::Acquired)
        return 0;

    const std::string dataDir = UI::VelourUI::UnicodeToUTF8(pieces[1]);
    plat::web::Engine::Options options;
    options.dataDir = dataDir;
    options.logFile = dataDir + "/debug.log";
    if (const char* chromium = std::getenv("VELOUR_CHROMIUM")) options.executable = chromium;
    // Direct connections, software drawing, and pages may ask for camera
    // and microphone.
    options.switches = {"--no-proxy-server", "--disable-gpu", "--disable-gpu-compositing", "--enable-media-stream"};
    options.onSpawned = [](pid_t pid) { g_browserPid = pid; };
    std::string error;
    std::unique_ptr<plat::web::Engine> engine = plat::web::Engine::Start(options, &error);
    if (!engine) {
        std::fprintf(stderr, "VelourUIExternal: %s\n", error.c_str());
        // The views learn why from here (the host ends without a window).
        std::ofstream(dataDir + "/host-failure.txt", std::ios::trunc) << error;
        return 2;
    }
    {
        CMainDialog commands(*engine);
        if (!commands.Create()) return 1;
        commands.Run();
    }
    // Chromium is asked to close and waited for, so what it keeps (cookies,
    // cache) is written out before the host ends.
    engine.reset();
    g_browserPid = 0;  // reaped: the number may be another's now
    // The windows are gone: the transport's threads end with the host.
    plat::ipc::StopServing();
    return 0;
}
