/*
 * Sends the profile, upgrade, app-check and icon-upload requests and reads their replies.
 * ApiGetProfile walks the web domains fastest first and writes each attempt's delay back into its
 * domain. ApiUploadIcon walks the API servers from ServerDirectory. The app check goes through
 * ApiRequest, with BuildAppJson's text as a query value. The parsers load a ReplyDocument and
 * convert attribute text with ReplyInt, ReplyBool and ReplyDouble.
 */
#include "services/api/ProfileRequests.h"

#include "services/api/ApiFrame.h"

#include "plat/text.h"
#include "services/api/ReplyDocument.h"
#include "services/system/Utility.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <charconv>

namespace {

// Clamps to INT32_MAX before narrowing, so a wait of more than about 24 days reads as the maximum
// instead of wrapping to a negative delay.
int32_t ElapsedMs(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<int32_t>(std::min<int64_t>(elapsed.count(), INT32_MAX));
}

}  // namespace

bool ApiGetProfile(std::vector<WebDomain>& domains, ApiResponse& response) {
    if (domains.empty()) return false;
    // Fastest first: domains the profile parser just added carry INT32_MAX, so they are tried
    // after every measured one.
    SortWebDomainsByDelay(domains);
    std::wstring query = BuildApiQuery({});
    for (WebDomain& domain : domains) {
        auto start = std::chrono::steady_clock::now();
        response.status = HttpRequest(WideToMultiByte(domain.url + kApiPathWin + L"GetProfile?" + query),
                                      response.body, HTTP_MODE_POST_QUERY, 0);
        response.delay = ElapsedMs(start);
        // Written back on failure too, so a domain that timed out sorts late on the next call.
        domain.delay = response.delay;
        response.server = domain.url;
        if (response.status == 200) return true;
        // A failed attempt leaves no status, body or server behind, though the last attempt's
        // delay stays in the response.
        response.status = 0;
        response.body.clear();
        response.server.clear();
    }
    return false;
}

// A single POST with no server walk; its measured delay lets the request serve as a probe, and
// response.server is left untouched.
bool ApiUpgrade(const std::wstring& baseUrl, ApiResponse& response) {
    auto start = std::chrono::steady_clock::now();
    response.status =
        HttpRequest(WideToMultiByte(baseUrl + kApiPathWin + L"Upgrade?" + BuildApiQuery({})), response.body,
                    HTTP_MODE_POST_QUERY, 0);
    response.delay = ElapsedMs(start);
    return response.status == 200;
}

bool ParseGetProfileReply(ServerLists& lists, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    // Each flag records that this reply has already emptied its list, so the first element of a
    // kind clears the old entries and later ones append. A reply holding only domains leaves mails
    // and servers as they were.
    bool mails = false, servers = false, domains = false;
    for (const ReplyNode& node : root.GetChildren()) {
        const std::wstring& name = node.GetName();
        if (name == L"mail") {
            if (!mails) lists.mails.clear();
            mails = true;
            MailServer mail;
            mail.protocal = node.GetAttribute(L"protocal");
            mail.host = node.GetAttribute(L"host");
            mail.port = ReplyInt(node.GetAttribute(L"port"));
            mail.useSSL = ReplyBool(node.GetAttribute(L"useSSL"));
            mail.account = node.GetAttribute(L"account");
            mail.password = node.GetAttribute(L"password");
            lists.mails.push_back(std::move(mail));
        } else if (name == L"server") {
            if (!servers) lists.servers.clear();
            servers = true;
            WebServer server;
            std::wstring value;
            server.server = node.GetAttribute(L"server");
            server.useSSL = ReplyBool(node.GetAttribute(L"useSSL"));
            // Set only when present, so an absent port keeps WebServer's default rather than
            // ReplyInt of empty text.
            if (node.GetAttribute(L"httpPort", value)) server.httpPort = ReplyInt(value);
            if (node.GetAttribute(L"httpsPort", value)) server.httpsPort = ReplyInt(value);
            server.context = node.GetAttribute(L"context");
            server.delay = INT32_MAX;
            lists.servers.push_back(std::move(server));
        } else if (name == L"domain") {
            if (!domains) lists.domains.clear();
            domains = true;
            WebDomain domain;
            domain.url = node.GetAttribute(L"url");
            domain.delay = INT32_MAX;
            lists.domains.push_back(std::move(domain));
        }
    }
    // A well-formed reply with none of these elements returns false and changes no list.
    return mails || servers || domains;
}

bool ParseUpgradeReply(UpgradeInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    std::wstring value;
    // A missing attribute keeps the caller's initial value, so a reply without result leaves 16;
    // any document that parses returns true.
    if (root.GetAttribute(L"result", value)) info.result = ReplyInt(value);
    if (root.GetAttribute(L"version", value)) {
        info.version = static_cast<float>(ReplyDouble(value));
        // The text is kept because the float loses distinctions: "2.10" and "2.1" both become
        // 2.1f.
        info.versionText = value;
    }
    if (root.GetAttribute(L"url", value)) info.url = value;
    if (root.GetAttribute(L"force", value)) info.force = ReplyBool(value);
    return true;
}

namespace {

// JSON string escaping of UTF-8 text: quotation mark, reverse solidus and
// control characters.
void AppendJsonString(std::string& out, const std::wstring& value) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Escaping works on UTF-8 bytes; every byte of a multi-byte character is 0x80 or above and is
    // copied unchanged.
    for (unsigned char c : plat::WideToUtf8(value)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

bool IsWebAddress(const std::wstring& url) {
    // rfind at position 0 is a prefix test, so the scheme must be lower case. A space, control
    // character or DEL anywhere also refuses the address.
    if (url.rfind(L"http://", 0) != 0 && url.rfind(L"https://", 0) != 0) return false;
    for (wchar_t c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

// Every record's id is written, even when empty; the other fields are written only when non-empty.
// No records give {"app": []}.
std::string BuildAppJson(const std::vector<AppBoxRecord>& apps) {
    std::string json = "{\"app\": [";
    bool firstApp = true;
    for (const AppBoxRecord& app : apps) {
        if (!firstApp) json += ',';
        firstApp = false;
        json += "{\"id\":";
        AppendJsonString(json, app.id);
        // Key names paired with pointers into the record; the array's order is the keys' order in
        // the output.
        const std::pair<const char*, const std::wstring*> fields[] = {
            {"fileName", &app.fileName},
            {"fileVersion", &app.fileVersion},
            {"fileDescription", &app.fileDescription},
            {"internalName", &app.internalName},
            {"legalTradeMarks", &app.legalTradeMarks},
            {"originalFileName", &app.originalFileName},
            {"productName", &app.productName},
            {"productVersion", &app.productVersion},
            {"companyName", &app.companyName},
            {"comments", &app.comments},
        };
        for (const auto& [name, value] : fields) {
            if (value->empty()) continue;
            json += ",\"";
            json += name;
            json += "\":";
            AppendJsonString(json, *value);
        }
        json += '}';
    }
    json += "]}";
    return json;
}

bool ApiCheckApps(const std::vector<AppBoxRecord>& apps, ApiResponse& response) {
    return SendCheckApps(BuildAppJson(apps), response);
}

bool SendCheckApps(const std::string& appjson, ApiResponse& response) {
    // The JSON goes back to wide text because query values are wide; it travels as the appjson
    // value.
    return ApiRequest(kApiPathWin, L"CheckApps", BuildApiQuery({{L"appjson", plat::Utf8ToWide(appjson)}}), response);
}

bool ApiUploadIcon(const std::wstring& appid, const std::wstring& iconPath, ApiResponse& response) {
    if (appid.empty() || iconPath.empty()) return false;
    // A copy of the server list is taken once, and the whole icon file is uploaded again to each
    // server until one answers 200.
    std::vector<WebServer> servers = ServerDirectory::GetServers();
    if (servers.empty()) return false;
    std::wstring query = BuildApiQuery({{L"appid", appid}});
    for (const WebServer& server : servers) {
        response.status =
            HttpUpload(WideToMultiByte(iconPath), response.body, 0,
                       WideToMultiByte(server.GetBaseUrl() + kApiPathWin + L"UploadIcon?" + query));
        response.server = server.server;
        if (response.status == 200) return true;
        response.status = 0;
        response.body.clear();
        response.server.clear();
    }
    return false;
}

bool ParseCheckAppsReply(CheckAppsInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    std::wstring value;
    if (root.GetAttribute(L"result", value)) info.result = ReplyInt(value);
    // The map is not emptied: statuses from an earlier reply stay, and a repeated id keeps the
    // last element's status.
    for (const ReplyNode& node : root.GetChildren()) {
        if (node.GetName() != L"app") continue;
        std::wstring status;
        info.statuses[node.GetAttribute(L"id")] = node.GetAttribute(L"status", status) ? ReplyInt(status) : 0;
    }
    return true;
}

std::wstring MakePageUrl(const std::wstring& page, const std::wstring& account, const std::wstring& password,
                         bool sortedByDelay) {
    std::vector<WebDomain> domains = ServerDirectory::GetDomains(sortedByDelay);
    // The domains come from the service or from mail; a browser must be
    // handed nothing but a web address.
    if (domains.empty() || !IsWebAddress(domains.front().url)) return std::wstring();
    std::wstring query = BuildApiQuery({{L"account", account}, {L"password", password}});
    // For Home, the query is cut at its last "&rand=" and "&rand=0" is appended. Anything after
    // rand is dropped, and a query without rand stays whole and gains rand=0.
    if (page == L"Home") query = query.substr(0, query.rfind(L"&rand=")) + L"&rand=0";
    // The page is percent-encoded as well, since it is also a query value.
    return domains.front().url + kApiPathWin + L"Redirect?GoTo=" + EncodeQueryValue(page) + L"&" + query;
}
