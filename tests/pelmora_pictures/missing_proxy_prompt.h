// The prompt of several lines that the picture tests show: the proxy
// program's link beside the client points nowhere and its package is not
// installed (a dpkg database of the test's own), so the prompt names the
// program, its package and the command that installs it.
#pragma once

#include "app/flow/ClientCore.h"
#include "app/window/MainDialog.h"
#include "plat/text.h"
#include "services/engine/EngineCodes.h"
#include "services/settings/Globals.h"
#include "services/system/UpgradePackage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace pictures {

// Shows it in the main window; `folder` is the test's own.
inline void ShowMissingProxyPrompt(CMainDialog* main, const std::string& folder) {
    const std::wstring savedModule = g_strModuleDir;
    std::filesystem::create_directories(folder + "/bin/proxy");
    std::filesystem::create_symlink(folder + "/gone/privoxy", folder + "/bin/proxy/privoxy");
    std::filesystem::create_directories(folder + "/dpkg/info");
    std::ofstream(folder + "/dpkg/status") << "";
    SetDpkgAdminDir(folder + "/dpkg");
    g_strModuleDir = plat::Utf8ToWide(folder + "/bin/");
    main->Core().ConnectReasonText(REASON_PROXY_MISSING);
    g_strModuleDir = savedModule;
    SetDpkgAdminDir("");
}

}  // namespace pictures
