/*
 * Sends the GetProfile and Upgrade API requests and reads their XML replies. ApiGetProfile tries
 * the web domains, fastest first, until one answers with status 200, and records every attempt's
 * time in both the response and the domain entry. ParseGetProfileReply replaces the mail, server
 * and domain lists one kind at a time. ParseUpgradeReply copies only the attributes that are
 * present into the caller's UpgradeInfo. Numbers are read with from_chars, so the process locale
 * never changes the decimal separator.
 */
#include "services/ProfileRequests.h"

#include "services/ApiFrame.h"

#include "plat/text.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <charconv>

namespace {

int32_t ElapsedMs(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The clamp keeps a very long wait from wrapping to a negative value when narrowed to 32 bits.
    return static_cast<int32_t>(std::min<int64_t>(elapsed.count(), INT32_MAX));
}

// Decimal text to double whatever the process locale (leading spaces and a
// '+' skipped, 0 when there is no number).
double ReplyDouble(const std::wstring& value) {
    std::string text = plat::WideToUtf8(value);
    size_t start = text.find_first_not_of(" \t\r\n");
    // An empty or all-blank value gives 0.
    if (start == std::string::npos) return 0.0;
    // from_chars skips neither blanks nor a '+', so both are removed by hand. For example, " +1.5"
    // is read from "1.5" and gives 1.5.
    if (text[start] == '+') ++start;
    double number = 0.0;
    // On a parse failure, from_chars leaves number untouched, so text with no number gives 0.0.
    std::from_chars(text.data() + start, text.data() + text.size(), number);
    return number;
}

}  // namespace

bool ApiGetProfile(std::vector<WebDomain>& domains, ApiResponse& response) {
    if (domains.empty()) return false;
    SortWebDomainsByDelay(domains);
    // The query is built once and reused for every domain.
    std::wstring query = BuildApiQuery({});
    for (WebDomain& domain : domains) {
        auto start = std::chrono::steady_clock::now();
        response.status = HttpRequestW(domain.url + kApiPathWin + L"GetProfile?" + query, response.body,
                                       HTTP_MODE_POST_QUERY, 0);
        response.delay = ElapsedMs(start);
        // Writing the delay back into the entry, also for failed attempts, lets the next call's
        // sort put slow or dead domains later.
        domain.delay = response.delay;
        response.server = domain.url;
        if (response.status == 200) return true;
        // These fields are cleared so that after a full failure no status, body or server of the
        // last attempt remains. The delay keeps the last attempt's time.
        response.status = 0;
        response.body.clear();
        response.server.clear();
    }
    return false;
}

bool ApiUpgrade(const std::wstring& baseUrl, ApiResponse& response) {
    auto start = std::chrono::steady_clock::now();
    response.status =
        HttpRequestW(baseUrl + kApiPathWin + L"Upgrade?" + BuildApiQuery({}), response.body, HTTP_MODE_POST_QUERY, 0);
    response.delay = ElapsedMs(start);
    // The delay is recorded whether or not the request succeeded.
    return response.status == 200;
}

bool ParseGetProfileReply(ServerLists& lists, const std::string& text) {
    UI::CXMLNode root;
    // A reply that does not parse leaves all the lists untouched.
    if (!ParseReplyRoot(text, root)) return false;
    bool mails = false, servers = false, domains = false;
    for (const UI::CXMLNode& node : root.GetChildren()) {
        const std::wstring& name = node.GetName();
        if (name == L"mail") {
            // Each kind has its own flag: the first element of a kind empties the old list once,
            // and later ones append. A reply with two "server" elements and no "mail" element
            // replaces the servers with those two entries and keeps the mails.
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
            // The ports are set only when the attribute is present; otherwise WebServer's own
            // values stay.
            if (node.GetAttribute(L"httpPort", value)) server.httpPort = ReplyInt(value);
            if (node.GetAttribute(L"httpsPort", value)) server.httpsPort = ReplyInt(value);
            server.context = node.GetAttribute(L"context");
            // The largest delay marks a server as not yet measured.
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
    // A reply with only unknown elements gives false and changes no list.
    return mails || servers || domains;
}

bool ParseUpgradeReply(UpgradeInfo& info, const std::string& text) {
    UI::CXMLNode root;
    if (!ParseReplyRoot(text, root)) return false;
    std::wstring value;
    // Each field keeps the caller's initial value (for example, result 16) when its attribute is
    // missing.
    if (root.GetAttribute(L"result", value)) info.result = ReplyInt(value);
    if (root.GetAttribute(L"version", value)) info.version = static_cast<float>(ReplyDouble(value));
    if (root.GetAttribute(L"url", value)) info.url = value;
    if (root.GetAttribute(L"force", value)) info.force = ReplyBool(value);
    // True once the root has parsed, even if it had none of the four attributes.
    return true;
}
