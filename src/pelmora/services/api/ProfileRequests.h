// The profile request, which names the service's API servers, web domains and
// mailboxes, and the upgrade check, which also serves as a server probe.
#pragma once

#include "services/settings/ConfigDb.h"
#include "services/api/HttpTransfer.h"
#include "services/api/ServerLists.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Reply of the upgrade check; the caller creates it with these initial values.
struct UpgradeInfo {
    int32_t result = 16;
    std::wstring url;   // where the installer is downloaded from
    bool force = false;  // the upgrade may not be declined
    float version = 0.0f;
    std::wstring versionText;  // the version as the reply wrote it
};

// The server walk over the given web domains instead of the API servers: the
// list is sorted by delay, each attempt's delay is written into its entry and
// the response's server is the domain's URL. False without a transfer for an
// empty list.
bool ApiGetProfile(std::vector<WebDomain>& domains, ApiResponse& response);
// One attempt on the given base URL; its status and delay go into the response.
bool ApiUpgrade(const std::wstring& baseUrl, ApiResponse& response);

// Fills the lists of the kinds the reply holds ("mail", "server", "domain"
// elements; the first of a kind empties that list); lists of other kinds keep
// their entries. True when the reply held at least one such element.
bool ParseGetProfileReply(ServerLists& lists, const std::string& text);
// Reads result, version, url and force, each only when present.
bool ParseUpgradeReply(UpgradeInfo& info, const std::string& text);

// Reply of the app box check: a status per program id.
struct CheckAppsInfo {
    int32_t result = 0;
    std::map<std::wstring, int32_t> statuses;
};

// The programs' description as the service reads it: {"app": [{"id":..,..}]}
// with the non-empty fields of each record, JSON-escaped UTF-8.
std::string BuildAppJson(const std::vector<AppBoxRecord>& apps);
bool ApiCheckApps(const std::vector<AppBoxRecord>& apps, ApiResponse& response);
bool SendCheckApps(const std::string& appjson, ApiResponse& response);
// The icon file as the multipart part "file"; no delay measured.
bool ApiUploadIcon(const std::wstring& appid, const std::wstring& iconPath, ApiResponse& response);
// Reads result and, for each "app" element, the status of its id (0 when the
// element has none).
bool ParseCheckAppsReply(CheckAppsInfo& info, const std::string& text);

// The address of one of the service's pages ("Home", "Help", "AutoLogin",
// "Package", "Ticket", "Mobile", "Consult") on the first web domain, for a
// browser: every query value percent-encoded; rand is 0 for "Home". The
// account and password are the login record's (the caller reads them under
// its lock). Empty when no web domain is known or the first one is not an
// http or https address. With sortedByDelay the first is the fastest.
std::wstring MakePageUrl(const std::wstring& page, const std::wstring& account, const std::wstring& password,
                         bool sortedByDelay = false);
