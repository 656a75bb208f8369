// PelmoraHeldStart: the client's main window with its core and its end
// signals' watcher, started as the client starts them, signed in against the
// given service, which connects once its node list is in. Its engine's start
// is held where its first report to the window has passed the flow's "is the
// program ending?" look and is about to be sent: the report goes only once
// the window thread has taken the end's command. It prints "held" on its
// output when the report waits, and its end's cause on its error output.
// Usage: PelmoraHeldStart SETTINGS_DB API_SERVER
#include "app/flow/ClientCore.h"
#include "app/flow/ClientFolders.h"
#include "app/flow/HelperThreads.h"
#include "app/window/EndSignals.h"
#include "app/window/MainDialog.h"

#include "ondemand/CurlLibrary.h"
#include "services/engine/EngineCodes.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/ChildProcess.h"
#include "services/system/Utility.h"

#include "plat/ipc.h"
#include "plat/process.h"
#include "plat/text.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourUI.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

EndSignalWatcher g_heldStartSignals;
std::wstring g_heldStartDb, g_heldStartApi;
// Set on the connect worker by the engine's start: its next sent window call waits.
thread_local bool t_holdNextSend = false;

constexpr WPARAM kHeldStartExitCommand = 100;
constexpr WPARAM kHeldStartConnectButton = 2008;

class HeldStartDialog : public CMainDialog {
public:
    void OnInitDialog() override {
        CMainDialog::OnInitDialog();
        EngineSeams seams;
        seams.startProxy = [](bool, const ConnectConfig*) {
            t_holdNextSend = true;
            NotifyEngineState(true, ENGINE_STARTING, 0);
            NotifyEngineState(true, ENGINE_CONNECTED, 0);
            return true;
        };
        seams.stopProxy = [] { return true; };
        Core().SetEngineSeams(std::move(seams));
    }

    // The window thread has taken the end's command off its queue.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->hwnd == GetHWND() && msg->message == WM_COMMAND && (msg->wParam & 0xFFFF) == kHeldStartExitCommand) {
            std::lock_guard<std::mutex> guard(lock_);
            exitTaken_ = true;
            taken_.notify_all();
        }
        return CMainDialog::PreTranslateMessage(msg);
    }

    bool RunOnWindow(std::function<void()> call, bool wait) override {
        if (wait && t_holdNextSend) {
            t_holdNextSend = false;
            std::puts("held");
            std::fflush(stdout);
            std::unique_lock<std::mutex> guard(lock_);
            taken_.wait(guard, [&] { return exitTaken_; });
        }
        return CMainDialog::RunOnWindow(std::move(call), wait);
    }

    // The user's Connect once the list is in and the start-up is done.
    void NodeListLoaded() override {
        CMainDialog::NodeListLoaded();
        if (clicker_.joinable()) return;
        const HWND window = GetHWND();
        clicker_ = std::thread([this, window] {
            Core().WaitIdle(60000);
            ::PostMessage(window, WM_COMMAND, kHeldStartConnectButton, 0);
        });
    }

    void JoinClicker() {
        if (clicker_.joinable()) clicker_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable taken_;
    bool exitTaken_ = false;
    std::thread clicker_;
};

class HeldStartApplication : public UI::CVelourApplication {
public:
    BOOL InitInstance() override {
        g_strAppName = L"Pelmora";
        g_strTempDir = GetTempDirectory();
        g_strModuleDir = UI::VelourUI::GetCurModulePath();
        if (!g_strModuleDir.empty() && g_strModuleDir.back() != L'/') g_strModuleDir += L'/';
        g_strLanguage = L"en";
        UseClientFolders(g_strModuleDir);
        g_strConfigDbPath = g_heldStartDb;
        UI::VelourUI::SetAppConfig(L"StringLanguage", g_strLanguage);
        SetKeyValue(kDefaultApiServerKey, g_heldStartApi);
        SetKeyValue(L"ResolverListUrl", L"");
        SetKeyValue(ConfigKey::HttpConnectTimeout, L"5");
        SetKeyValue(ConfigKey::GlobalProxy, L"1");
        SetKeyValue(ConfigKey::OnCloseExit, L"1");
        SetKeyValue(ConfigKey::Account, L"tester");
        SetKeyValueProtected(ConfigKey::Password, L"secret");
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
        // No question of a new version on the way.
        SetKeyValueInt(ConfigKey::PromptVersionTime, std::time(nullptr));
        return TRUE;
    }

    // The client's own end, in its order.
    void Run(const std::wstring&, int) override {
        HeldStartDialog dialog;
        UI::VelourUI::SetMainWnd(&dialog);
        dialog.DoModal(nullptr);
        UI::VelourUI::SetMainWnd(nullptr);
        dialog.JoinClicker();
        std::fprintf(stderr, "ended: %s\n", dialog.EndCause().c_str());
        HelperThreads::Program().EndAndJoin();
        g_heldStartSignals.StopAndJoin();
        EndCommandThreads();
        plat::ipc::StopServing();
        if (!dialog.Core().WaitIdle(FlowTimings().exitWaitMs)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        plat::EndSpawnThreads();
        ReleaseCurl();
    }
};

HeldStartApplication g_heldStartApplication;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: PelmoraHeldStart SETTINGS_DB API_SERVER\n", stderr);
        return 2;
    }
    g_heldStartDb = plat::Utf8ToWide(argv[1]);
    g_heldStartApi = plat::Utf8ToWide(argv[2]);
    g_heldStartSignals.Start();
    const bool ran = UI::VelourUI::WinMain(nullptr, L"", SW_SHOW);
    g_heldStartSignals.StopAndJoin();
    return ran ? 0 : 1;
}
