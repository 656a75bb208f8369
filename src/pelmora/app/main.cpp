// The client's entry and application object.
#include "app/flow/ClientFolders.h"
#include "app/flow/HelperThreads.h"
#include "app/flow/ProgramIdentity.h"
#include "app/window/ClientPanels.h"
#include "app/window/EndSignals.h"
#include "app/window/MainDialog.h"

#include "ondemand/CurlLibrary.h"

#include "services/settings/Globals.h"
#include "services/system/ChildProcess.h"
#include "services/system/ClientLock.h"
#include "services/system/NetSettings.h"
#include "services/system/Utility.h"

#include "plat/ipc.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/tray.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourUI.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <gtk/gtk.h>
#include <unistd.h>

namespace {

// A request to end (SIGTERM, SIGINT, SIGHUP) takes the orderly way out; the
// watcher is stopped and joined by the program's orderly end before the
// libraries go.
EndSignalWatcher g_endSignals;


// Registered name of the activation message a second instance broadcasts.
constexpr const wchar_t* kActivateInstanceName = L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}";

plat::ipc::InstanceLock g_instanceLock;
// One client per desktop, whatever its runtime folder (the lock above covers
// one runtime folder, where the activation message reaches).
ClientLock g_clientLock;
// How long the forced end waits for a change of the desktop's proxy under
// way (a few store writes; a store that hangs is left to the next start).
constexpr int kProxyWriteWaitMs = 3000;
// The main window could not be made: the program ends with a failure.
bool g_windowFailed = false;

// What --version prints: the client's version, as the about box shows it
// and as its Debian package carries it, and its engines' programs.
std::string VersionText() {
    std::string text = "Pelmora " PELMORA_VERSION " " PELMORA_VERSION_LABEL " (" PELMORA_RELEASE_DATE
                       "), package " PELMORA_PACKAGE_VERSION "\n";
    std::wstring folder = UI::VelourUI::GetCurModulePath();
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    for (const EngineVersion& engine : EngineVersions(folder)) {
        text += "  " + plat::WideToUtf8(engine.program) + ": ";
        if (!engine.package.empty())
            text += plat::WideToUtf8(engine.package) + " " + plat::WideToUtf8(engine.version);
        else
            text += engine.present ? "from no installed package" : "missing";
        text += "\n";
    }
    return text;
}

// The box's words send the user to the tray icon: shown only where the
// display has a tray. Elsewhere the running client's window, which the
// broadcast brings back, is what the user sees.
void ShowSecondInstanceBox() {
    if (!plat::TrayPresent()) {
        std::fputs("Pelmora: the client is running already; only one may run.\n", stderr);
        return;
    }
    const bool chinese = g_strLanguage == L"zh-Hans";
    const char* caption = chinese ? "只能运行一个实例" : "Tips: Only allow running an instance";
    const char* text = chinese ? "应用已在后台运行，请双击任务栏小图标激活程序"
                               : "Application has been running in the background, double-click the small taskbar "
                                 "icon to activate";
    if (std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr)) {
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
        gtk_window_set_title(GTK_WINDOW(box), caption);
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
}

// After an upgrade the program starts again in this process, as the new
// version now installed beside it; the instance lock closes with the exec.
void RestartIfAsked() {
    if (!CMainDialog::RestartRequested() || g_strModuleDir.empty()) return;
    std::fflush(nullptr);
    const std::string program = plat::WideToUtf8(g_strModuleDir + L"Pelmora");
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The new version starts as a program does: the end signals this one
    // read by its own thread are not left blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigset_t old;
    pthread_sigmask(SIG_UNBLOCK, &signals, &old);
    ::execv(program.c_str(), argv);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::fprintf(stderr, "Pelmora: cannot start the new version %s: %s\n", program.c_str(), std::strerror(errno));
}

class CPelmora : public UI::CVelourApplication {
public:
    BOOL InitInstance() override {
        g_strAppName = L"Pelmora";
        g_strTempDir = GetTempDirectory();
        g_strModuleDir = UI::VelourUI::GetCurModulePath();
        if (!g_strModuleDir.empty() && g_strModuleDir.back() != L'/') g_strModuleDir += L'/';
        g_strLanguage = GetDefaultLanguage();
        if (g_instanceLock.Acquire(g_strAppName) != plat::ipc::InstanceLock::State::Acquired) {
            plat::ipc::BroadcastRegisteredMessage(kActivateInstanceName, 0, 0);
            ShowSecondInstanceBox();
            return FALSE;
        }
        const ClientLock::State desktop = g_clientLock.Acquire();
        if (desktop == ClientLock::State::HeldElsewhere) {
            ShowSecondInstanceBox();
            return FALSE;
        }
        if (desktop == ClientLock::State::Failed) std::fprintf(stderr, "Pelmora: no private folder for the client lock\n");
        if (g_strModuleDir.empty()) {
            std::fputs("Pelmora: the program's own folder cannot be found; the client ends.\n", stderr);
            return FALSE;
        }
        UseClientFolders(g_strModuleDir);
        UI::VelourUI::SetAppConfig(L"StringLanguage", g_strLanguage);
        // A window whose installed layout is gone is named to the user.
        UI::CVelourDialog::SetLayoutMissingHandler(&TellMissingLayout);
        return TRUE;
    }

    void Run(const std::wstring&, int) override {
        {
            CMainDialog dialog;
            UI::VelourUI::SetMainWnd(&dialog);
            dialog.DoModal(nullptr);
            UI::VelourUI::SetMainWnd(nullptr);
            // The program's last word: why it ends, whatever ended it.
            if (!dialog.EndCause().empty()) {
                std::fprintf(stderr, "Pelmora: ending: %s.\n", dialog.EndCause().c_str());
            } else if (!dialog.WindowMade()) {
                std::fprintf(stderr, "Pelmora: the main window could not be made; the client ends.\n");
                g_windowFailed = true;
            } else {
                std::fprintf(stderr, "Pelmora: the main window went away without being asked to end; the client "
                                     "ends.\n");
            }
            // The window's helper threads end here, before the libraries they
            // use: their transfers are cut, and each is joined.
            HelperThreads::Program().EndAndJoin();
            // So do the end signals' watcher (an end it asked for is done)
            // and the threads of the commands started for the user (the
            // commands run on).
            g_endSignals.StopAndJoin();
            EndCommandThreads();
            // The windows are gone: other processes' requests are no longer
            // taken, and the transport's threads are joined.
            plat::ipc::StopServing();
            // Everything the client changed is back by now (the window's end
            // stopped the engines). A worker still inside a transfer would
            // hold the end up to that transfer's time-out: the program ends
            // without it.
            if (!dialog.Core().WaitIdle(FlowTimings().exitWaitMs)) {
                // Not while the desktop's proxy is half given back.
                HoldSystemProxyWrites(kProxyWriteWaitMs);
                RestartIfAsked();
                std::fflush(nullptr);
                std::_Exit(0);
            }
        }
        // The engines are stopped: the thread that started them goes (and
        // would take any left with it).
        plat::EndSpawnThreads();
        // libcurl loads (and is initialised) with the first transfer.
        ReleaseCurl();
    }
};

CPelmora g_application;

}  // namespace

namespace {

constexpr const char* kUsage =
    "Usage: Pelmora [--version] [--help]\n"
    "\n"
    "Connects the whole system or chosen programs through the Pelmora service's\n"
    "nodes. Started without an option it opens its window on the desktop.\n"
    "\n"
    "  --version  print the client's version and exit\n"
    "  --help     print this help and exit\n"
    "\n"
    "The window needs a display (DISPLAY or WAYLAND_DISPLAY); VELOUR_BACKEND=headless\n"
    "runs the client without one.\n";

bool HeadlessAsked() {
    const char* backend = std::getenv("VELOUR_BACKEND");
    return backend && std::string_view(backend) == "headless";
}

// A window on a desktop, or the headless backend asked for by name: without
// either the client would run unseen and unreachable.
bool DisplayOrHeadless() {
    if (HeadlessAsked()) return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The options answer on the terminal and never open a window.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--version") {
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        }
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (!DisplayOrHeadless()) {
        std::fputs("Pelmora: no display: DISPLAY and WAYLAND_DISPLAY are not set. Start it on the desktop, "
                   "or set VELOUR_BACKEND=headless to run it without a window.\n",
                   stderr);
        return 1;
    }
    g_endSignals.Start();
    // A display named but not reachable (a stale DISPLAY, a Wayland session
    // without X) leaves the library on its headless backend: the client
    // would run unseen, yet change the system's proxy.
    if (!HeadlessAsked() && std::string_view(plat::GetBackendName()) == "headless") {
        const char* display = std::getenv("DISPLAY");
        const std::string what = display && *display ? "cannot open the display \"" + std::string(display) + "\""
                                                      : "no X display (the window needs X or XWayland)";
        std::fprintf(stderr,
                     "Pelmora: %s: the window cannot be shown. Start it on the desktop, or set "
                     "VELOUR_BACKEND=headless to run it without a window.\n",
                     what.c_str());
        g_endSignals.StopAndJoin();
        return 1;
    }
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += L' ';
        commandLine += plat::Utf8ToWide(argv[i]);
    }
    const bool ran = UI::VelourUI::WinMain(nullptr, commandLine, SW_SHOW);
    g_endSignals.StopAndJoin();
    RestartIfAsked();
    return ran && !g_windowFailed ? 0 : 1;
}
