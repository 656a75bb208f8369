// The browser host: started by the UI's Chromium view with one argument,
// "<parent window>;<data folder>". It starts Chromium, makes its command
// window and serves the UI until the UI's main window is gone or its last
// browser was closed. Bad arguments end it at once with 0, as does a second
// host for the same parent window.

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

namespace {

std::wstring Wide(const char* text) { return UI::VelourUI::UTF8ToUnicode(text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 0;
    std::vector<std::wstring> pieces;
    UI::VelourUI::StringSplit(Wide(argv[1]), L";", pieces);
    if (pieces.size() != 2) return 0;
    const int64_t handle = UI::VelourUI::StringToInt64(pieces[0]);
    if (handle <= 0 || handle > UINT32_MAX) return 0;
    g_hParentWnd = HWND(static_cast<uint32_t>(handle));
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
    return 0;
}
