// The app box's records and workers: programs chosen by the user become
// records (an id from the file's digest, its version fields, three icon
// files), are checked with the service, stored, and their largest icon
// uploaded. The views call these; the program-identity services (digest,
// version fields, icons) are reached through AppBoxIdentity().
#pragma once

#include "app/flow/ProgramIdentity.h"
#include "services/settings/ConfigDb.h"

#include <functional>
#include <list>
#include <string>
#include <vector>


struct AppIdentityServices {
    // 32 lower-case hex digits of the file's MD5, empty when unreadable.
    std::function<std::wstring(const std::wstring& path)> fileMd5Hex;
    std::function<bool(const std::wstring& path, ProgramVersionInfo& info)> readVersionInfo;
    std::function<bool(const std::wstring& program, const std::wstring& iconPath, int size)> extractProgramIcon;
};
// Process-wide: the program-identity functions by default; tests put their
// own in place.
AppIdentityServices& AppBoxIdentity();

// The programs shown, in table order then as added; a list, so that the tiles'
// references stay valid while others come and go.
extern std::list<AppBoxRecord> g_vecAppBox;
// The program of per-application mode, or none.
extern AppBoxRecord* g_pSelectedApp;

// "image/icon/" below the user's data folder.
std::wstring AppIconFolder();
// The add tile's file chooser list (a multi-string of label and patterns):
// programs and desktop entries; an item with a "/" is a content type.
std::wstring AppChooserFilter();
// The icon file of a size (32, 48 or 256) for a program id.
std::wstring AppIconPath(const std::wstring& id, int size);

void MakeAppBoxRecord(const std::wstring& id, const std::wstring& path, const ProgramVersionInfo& info,
                      AppBoxRecord& record);

// Start-up: the stored records whose program still exists (missing icons
// extracted again); the others lose their row and icon files. False when the
// table cannot be read.
bool LoadAppBoxRecordsChecked(std::vector<AppBoxRecord>& shown);

// The adding steps, each true when at least one new record is left.
bool BuildAppRecords(const std::vector<std::wstring>& paths, std::vector<AppBoxRecord>& records);
bool CheckNewApps(std::vector<AppBoxRecord>& records);
bool SaveNewApps(std::vector<AppBoxRecord>& records);
// All three in order: the records to show, or false ("IDS_APP_NOT_SUPPORT").
bool AddApps(const std::vector<std::wstring>& paths, std::vector<AppBoxRecord>& records);
// Uploads each record's 256-pixel icon; outcomes are not looked at.
void UploadIcons(const std::vector<AppBoxRecord>& records);
// Removes a program from the table and its icon files; false when the table refused.
bool RemoveApp(const std::wstring& id);
