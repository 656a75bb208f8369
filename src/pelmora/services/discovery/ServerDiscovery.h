// Server discovery: keeps the API server list and the web-domain list fresh.
// The lists survive restarts in the web_server, web_domain and mail_server
// tables; when the known servers fail, the lists are fetched through the web
// domains, then through the resolver list, then from the service mailboxes.
// Everything fetched is outside input and is checked before it is used.
#pragma once

#include "services/api/ServerLists.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UpgradeInfo;

// Settings of discovery (key/value table).
namespace DiscoveryKey {
// Address of the resolver list: a file holding the enciphered URL of one API entry point.
inline constexpr const wchar_t* ResolverListUrl = L"ResolverListUrl";
// The mailboxes put into an empty mail_server table, stored protected: one
// mailbox a line, "host<TAB>account<TAB>password" (pop3, port 995, TLS).
inline constexpr const wchar_t* DefaultMailServers = L"DefaultMailServers";
}  // namespace DiscoveryKey

namespace DiscoveryDefault {
inline constexpr const wchar_t* ResolverListUrl = L"https://resolver.pelmora.invalid/resolver.txt";
inline constexpr const wchar_t* MailHosts[] = {L"pop.gmail.com", L"pop.mail.yahoo.com", L"outlook.office365.com"};
inline constexpr int32_t MailPort = 995;
// Upper bounds of one probe and of the resolver request, so that a server
// that holds the connection open cannot hold the start-up.
inline constexpr int ProbeTimeoutSeconds = 15;
inline constexpr int ResolverTimeoutSeconds = 30;
// Entries kept of each fetched list.
inline constexpr size_t MaxListEntries = 256;
// The resolver list is one enciphered URL; anything longer is refused.
inline constexpr size_t MaxResolverBytes = 8192;
}  // namespace DiscoveryDefault

// Given to each probe thread, which deletes it when done.
struct ProbeResult {
    uint8_t answered = 0;
    bool measured = false;
    int32_t delay = INT32_MAX;
};
struct ProbeParams {
    ProbeResult* result = nullptr;    // owned by ProbeWebServers
    UpgradeInfo* upgrade = nullptr;   // none: probe with HEAD <base>/Ping
    WebServer server;                 // ServerProbeThread
    WebDomain domain;                 // DomainProbeThread
    TransferDeadline::Bound bound;    // the starting thread's bound on transfers
};
void ServerProbeThread(ProbeParams* params);
void DomainProbeThread(ProbeParams* params);

bool RefreshWebServers(bool useCache);
bool ProbeWebServers(UpgradeInfo* upgrade, bool sequential);

bool SaveServerLists(std::vector<MailServer> mails, std::vector<WebServer> servers, std::vector<WebDomain> domains);
bool LoadWebServers();
bool LoadWebDomains();
bool LoadMailServers(std::vector<MailServer>& mails);

bool FetchProfileViaServers(ServerLists& lists);
// The server lists of a service mail's body (a profile reply in plain text);
// every entry checked. True when all three lists hold entries.
bool ParseMailboxServerLists(const std::wstring& mailBody, ServerLists& lists);
bool FetchProfileViaList(std::vector<WebDomain>& domains, ServerLists& lists);
bool FetchProfileViaResolver(ServerLists& lists);
bool FetchProfileViaMailboxes(ServerLists& lists);
bool ReadMailboxServerLists(const MailServer& mailbox, ServerLists& lists);

// Checks of fetched entries: host names and IP literals, http(s) URLs with
// ports 1-65535, mailbox protocols and texts without control characters.
bool IsValidHost(const std::wstring& host);
bool IsValidWebUrl(const std::wstring& url);
bool IsValidWebServer(const WebServer& server);
bool IsValidMailServer(const MailServer& mail);
// Drops every entry that fails its check and keeps at most MaxListEntries of each list.
void SanitizeServerLists(ServerLists& lists);
