#include "services/system/CrashRecovery.h"

#include "plat/process.h"
#include "plat/text.h"
#include "services/system/PrivateFile.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string RecordFolderFile(const char* name) {
    std::string proxyBackup = GetSystemProxyBackupPath();
    if (proxyBackup.empty()) return std::string();
    return (std::filesystem::path(proxyBackup).parent_path() / name).string();
}

}  // namespace

std::string GetChildRecordPath() { return RecordFolderFile("engine-programs.saved"); }

std::string GetRunRecordPath() { return RecordFolderFile("client-run.saved"); }

bool EarlierRunLives() {
    std::ifstream in(GetRunRecordPath());
    long long pid = 0;
    unsigned long long startTime = 0;
    if (!(in >> pid >> startTime) || pid <= 0 || pid > INT32_MAX || startTime == 0) return false;
    if (static_cast<pid_t>(pid) == ::getpid()) return false;
    return plat::ProcessStartTime(static_cast<pid_t>(pid)) == startTime;
}

bool UndoEarlierRun(ProxyRestore* proxyResult) {
    // A run whose client still lives is no leftover: its programs, proxy and
    // routes stay as they are, and so do its records.
    if (EarlierRunLives()) return false;
    std::string record = GetChildRecordPath();
    if (!record.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(record).parent_path(), ec);
        plat::SetChildRecordFile(record);
        plat::EndLeftoverProcesses();
    }
    // No run of ours lives (this one holds the instance lock): temporary
    // files of a write it was killed in are no one's.
    RemoveLeftoverProxyTemps();
    // Programs first: the proxy and the routes then point at nothing of ours.
    const ProxyRestore restored = RestoreLeftoverSystemProxy();
    if (proxyResult) *proxyResult = restored;
    bool proxy = restored != ProxyRestore::StoreFailed;
    bool network = RestoreTunNetwork();
    // What this run changes from now on is its own.
    std::string run = GetRunRecordPath();
    bool claimed = !run.empty() &&
                   WriteFilePrivate(plat::Utf8ToWide(run), std::to_string(::getpid()) + " " +
                                                               std::to_string(plat::ProcessStartTime(::getpid())) + "\n");
    return !record.empty() && proxy && network && claimed;
}
