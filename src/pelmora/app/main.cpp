// The client's entry and application object.
#include "app/window/MainDialog.h"

#include "ondemand/CurlLibrary.h"

#include "services/settings/Globals.h"
#include "services/system/ClientLock.h"
#include "services/system/Utility.h"

#include "plat/ipc.h"
#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourUI.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <filesystem>
#include <gtk/gtk.h>
#include <unistd.h>

namespace {

// Registered name of the activation message a second instance broadcasts.
constexpr const wchar_t* kActivateInstanceName = L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}";

plat::ipc::InstanceLock g_instanceLock;
// One client per desktop, whatever its runtime folder (the lock above covers
// one runtime folder, where the activation message reaches).
ClientLock g_clientLock;

// Where the client writes: beside the program when that folder is writable,
// else the user's data folder.
std::wstring DataFolder() {
    if (::access(plat::WideToUtf8(g_strModuleDir).c_str(), W_OK) == 0) return g_strModuleDir;
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data ? data : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") +
                                                  "/.local/share";
    return plat::Utf8ToWide(base + "/Pelmora/");
}

void ShowSecondInstanceBox() {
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
        if (g_strModuleDir.empty()) return FALSE;
        const std::wstring data = DataFolder();
        std::error_code ec;
        std::filesystem::create_directories(plat::WideToUtf8(data + L"config"), ec);
        g_strConfigDbPath = data + L"config/config.db";
        g_strDataDir = data;
        // Icons of the user's programs are written there, not among the resources.
        UI::CResourceManager::SetUserImageFolder(data + L"image/");
        UI::VelourUI::SetModuleName(L"Pelmora");
        // The velour (velour/Pelmora beside the program, named by the module
        // name): the theme picture and the shades of its colour that the
        // layouts use exist only from here on.
        UI::VelourUI::LoadVelour(g_strModuleDir);
        UI::VelourUI::SetAppConfig(L"StringLanguage", g_strLanguage);
        return TRUE;
    }

    void Run(const std::wstring&, int) override {
        {
            CMainDialog dialog;
            UI::VelourUI::SetMainWnd(&dialog);
            dialog.DoModal(nullptr);
            UI::VelourUI::SetMainWnd(nullptr);
            // Everything the client changed is back by now (the window's end
            // stopped the engines). A worker still inside a transfer would
            // hold the end up to that transfer's time-out: the program ends
            // without it.
            if (!dialog.Core().WaitIdle(FlowTimings().exitWaitMs)) {
                std::fflush(nullptr);
                std::_Exit(0);
            }
        }
        // libcurl loads (and is initialised) with the first transfer.
        ReleaseCurl();
    }
};

CPelmora g_application;

}  // namespace

// A request to end (SIGTERM, SIGINT, SIGHUP) takes the orderly way out, so
// that the engine programs end and the user's proxy settings go back.
void WatchEndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Every thread started from here on inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            // Nothing started yet: nothing to put back.
            if (!RequestProgramEnd()) std::_Exit(128 + received);
            // The engines are stopped and everything is back by now. A
            // window thread held up by another process (a browser host still
            // starting) does not hold the end for longer than this.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }).detach();
}

int main(int argc, char** argv) {
    WatchEndSignals();
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += L' ';
        commandLine += plat::Utf8ToWide(argv[i]);
    }
    return UI::VelourUI::WinMain(nullptr, commandLine, SW_SHOW) ? 0 : 1;
}
