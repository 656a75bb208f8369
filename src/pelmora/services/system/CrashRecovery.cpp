#include "services/system/CrashRecovery.h"

#include "plat/process.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"

#include <filesystem>

std::string GetChildRecordPath() {
    std::string proxyBackup = GetSystemProxyBackupPath();
    if (proxyBackup.empty()) return std::string();
    return (std::filesystem::path(proxyBackup).parent_path() / "engine-programs.saved").string();
}

bool UndoEarlierRun() {
    std::string record = GetChildRecordPath();
    if (!record.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(record).parent_path(), ec);
        plat::SetChildRecordFile(record);
        plat::EndLeftoverProcesses();
    }
    // Programs first: the proxy and the routes then point at nothing of ours.
    bool proxy = RestoreLeftoverSystemProxy();
    bool network = RestoreTunNetwork();
    return !record.empty() && proxy && network;
}
