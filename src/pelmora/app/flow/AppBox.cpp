/*
 * Turns programs the user picks into app box records and keeps them in step with the table and the
 * icon folder. Adding runs three steps: BuildAppRecords derives an id from the program's digest
 * and skips ids already stored or repeated, CheckNewApps drops ids the service answers with status
 * 3, and SaveNewApps extracts icons and writes the rows. Start-up loading keeps only records whose
 * program file still exists and removes the rest through RemoveApp. The identity functions come
 * from one process-wide AppBoxIdentity object.
 */
#include "app/flow/AppBox.h"

#include "services/api/ApiFrame.h"
#include "services/api/ProfileRequests.h"
#include "services/settings/Globals.h"
#include "services/system/Utility.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

std::list<AppBoxRecord> g_vecAppBox;
AppBoxRecord* g_pSelectedApp = nullptr;

namespace {
constexpr int kIconSizes[] = {32, 48, 256};

std::string Narrow(const std::wstring& text) { return std::filesystem::path(text).string(); }
}  // namespace

AppIdentityServices& AppBoxIdentity() {
    static AppIdentityServices services{&FileMd5Hex, &ReadVersionInfo, &ExtractProgramIcon};
    return services;
}

// The client's own image folder in the user's data folder (the program's
// folder is read-only once installed); the tiles' "icon\..." images are
// found there.
std::wstring AppIconFolder() { return g_strDataDir + L"image/icon/"; }

std::wstring AppIconPath(const std::wstring& id, int size) {
    // The 256 size has no "x" in its prefix: id "ab" gives "48xab.ico" at 48 but "256ab.ico" at
    // 256.
    const std::wstring prefix = size == 256 ? L"256" : std::to_wstring(size) + L"x";
    return AppIconFolder() + prefix + id + L".ico";
}

std::wstring AppChooserFilter() {
    // What a user runs here: programs (compiled or scripts, known by their
    // content type) and desktop entries, which name a program and its icon.
    std::wstring filter = UI::VelourUI::GetString(L"IDS_APP_FILTER");
    // The result is laid out as label, NUL, patterns, NUL, NUL; the final empty entry ends the
    // multi-string.
    filter.push_back(L'\0');
    filter += L"*.desktop;application/x-desktop;application/x-executable;application/x-pie-executable;"
              L"application/x-sharedlib;application/x-shellscript;text/x-python;text/x-perl";
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

void MakeAppBoxRecord(const std::wstring& id, const std::wstring& path, const ProgramVersionInfo& info,
                      AppBoxRecord& record) {
    record.id = id;
    // The shown name is the product name, else the original file name, else the file's base name.
    record.fileName = !info.productName.empty()        ? info.productName
                      : !info.originalFileName.empty() ? info.originalFileName
                                                       : GetFileBaseName(path);
    record.filePath = path;
    record.fileVersion = info.fileVersion;
    record.fileDescription = info.fileDescription;
    record.internalName = info.internalName;
    record.legalTradeMarks = info.legalTradeMarks;
    record.originalFileName = info.originalFileName;
    record.productName = info.productName;
    record.productVersion = info.productVersion;
    record.companyName = info.companyName;
    record.comments = info.comments;
    // Seconds since the epoch at the moment the record is built.
    record.createdTime = static_cast<int64_t>(std::time(nullptr));
}

static void MakeIconFolder() {
    std::error_code ignored;
    // A failure here is not reported; it shows up later as failed icon extraction.
    if (!FileExists(AppIconFolder())) std::filesystem::create_directories(Narrow(AppIconFolder()), ignored);
}

static bool Extract(const std::wstring& program, const std::wstring& icon, int size) {
    const auto& extract = AppBoxIdentity().extractProgramIcon;
    // An unset extractor counts as a failed extraction.
    return extract && extract(program, icon, size);
}

bool LoadAppBoxRecordsChecked(std::vector<AppBoxRecord>& shown) {
    std::vector<AppBoxRecord> stored;
    // Only an unreadable table returns false, and then shown is left as it was.
    if (!LoadAppBoxRecords(stored, L"")) return false;
    MakeIconFolder();
    shown.clear();
    for (const AppBoxRecord& record : stored) {
        if (FileExists(record.filePath)) {
            for (int size : kIconSizes)
                if (!FileExists(AppIconPath(record.id, size))) Extract(record.filePath, AppIconPath(record.id, size), size);
            shown.push_back(record);
        } else {
            // The program file is gone, so its row and icon files go too.
            RemoveApp(record.id);
        }
    }
    return true;
}

bool BuildAppRecords(const std::vector<std::wstring>& paths, std::vector<AppBoxRecord>& records) {
    const AppIdentityServices& identity = AppBoxIdentity();
    for (const std::wstring& path : paths) {
        // A desktop entry stands for the program it starts: the same program
        // chosen either way is one.
        const std::wstring program = IsDesktopEntry(path) ? DesktopEntryProgram(path) : path;
        // A desktop entry's id is its program's digest, while the version fields below are read
        // from the chosen path itself.
        const std::wstring id = identity.fileMd5Hex && !program.empty() ? identity.fileMd5Hex(program) : std::wstring();
        if (id.empty()) continue;
        std::vector<AppBoxRecord> scratch;
        // An id already in the table is not added again.
        if (LoadAppBoxRecords(scratch, id) && !scratch.empty()) continue;
        // The same file chosen twice in one go is one program.
        if (std::any_of(records.begin(), records.end(), [&](const AppBoxRecord& r) { return r.id == id; })) continue;
        ProgramVersionInfo info;
        if (identity.readVersionInfo) identity.readVersionInfo(path, info);
        AppBoxRecord record;
        MakeAppBoxRecord(id, path, info, record);
        records.push_back(record);
    }
    // Records is appended to, not cleared; AddApps clears it first.
    return !records.empty();
}

bool CheckNewApps(std::vector<AppBoxRecord>& records) {
    ApiResponse response;
    // A failed request, a status other than 200 or an empty body leaves records as they were.
    if (!ApiCheckApps(records, response) || response.status != 200 || response.body.empty()) return false;
    std::string text;
    CheckAppsInfo info;
    if (!DecipherReply(response.body, text) || !ParseCheckAppsReply(info, text) || info.result != 0) return false;
    for (const auto& [id, status] : info.statuses)
        if (status == 3)
            records.erase(std::remove_if(records.begin(), records.end(), [&](const AppBoxRecord& r) { return r.id == id; }),
                          records.end());
    return !records.empty();
}

bool SaveNewApps(std::vector<AppBoxRecord>& records) {
    MakeIconFolder();
    std::vector<AppBoxRecord> kept;
    for (const AppBoxRecord& record : records) {
        bool anyIcon = false;
        // Extract is called before the "||", so all three sizes are tried even after one succeeds;
        // one icon is enough to keep the record.
        for (int size : kIconSizes) anyIcon = Extract(record.filePath, AppIconPath(record.id, size), size) || anyIcon;
        if (!anyIcon) continue;
        // Deleting first lets the insert replace any earlier row with the same id.
        DeleteAppBoxRecord(record.id);
        if (InsertAppBoxRecord(record)) kept.push_back(record);
    }
    // Only records whose insert succeeded remain.
    records = std::move(kept);
    return !records.empty();
}

bool AddApps(const std::vector<std::wstring>& paths, std::vector<AppBoxRecord>& records) {
    records.clear();
    // Stops at the first step that leaves nothing; records then holds whatever that step left.
    return BuildAppRecords(paths, records) && CheckNewApps(records) && SaveNewApps(records);
}

void UploadIcons(const std::vector<AppBoxRecord>& records) {
    for (const AppBoxRecord& record : records) {
        ApiResponse response;
        // Each upload's outcome is ignored.
        ApiUploadIcon(record.id, AppIconPath(record.id, 256), response);
    }
}

bool RemoveApp(const std::wstring& id) {
    // A row the table keeps keeps its icons too.
    if (!DeleteAppBoxRecord(id)) return false;
    for (int size : kIconSizes) {
        std::error_code ignored;
        // A missing icon file is not an error here.
        std::filesystem::remove(Narrow(AppIconPath(id, size)), ignored);
    }
    return true;
}
