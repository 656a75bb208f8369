// Every node of the main window's list shows the same delay, whatever the
// loopback pings measured (a busy machine measures more).
#pragma once

#include "app/flow/ClientCore.h"
#include "app/window/MainDialog.h"
#include "services/settings/Globals.h"

#include <mutex>
#include <string>
#include <vector>

namespace pictures {

inline void SteadyNodeDelays(CMainDialog* main, int ms) {
    std::vector<std::wstring> ips;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        for (const auto& [ip, node] : g_serverList.nodesByIp) ips.emplace_back(ip);
    }
    for (const std::wstring& ip : ips) main->ShowNodeDelay(ip, ms);
}

}  // namespace pictures
