// The profile request, which names the service's API servers, web domains and
// mailboxes, and the upgrade check, which also serves as a server probe.
#pragma once

#include "services/HttpTransfer.h"
#include "services/ServerLists.h"

#include <cstdint>
#include <string>
#include <vector>

// Reply of the upgrade check; the caller creates it with these initial values.
struct UpgradeInfo {
    int32_t result = 16;
    std::wstring url;   // where the installer is downloaded from
    bool force = false;  // the upgrade may not be declined
    float version = 0.0f;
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
