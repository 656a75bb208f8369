/*
 * Turns a connection code into the string ids the main window shows, and shapes the texts once
 * they are resolved. GetConnectReasonText first handles three codes by hand: not activated, the
 * system proxy failure and the two auto-config template cases. It then looks the code up in kRows,
 * and any code not found gets the connect failure text with a balloon. The other three functions
 * work on resolved texts.
 */
#include "services/engine/ConnectReasonText.h"

#include "services/engine/EngineCodes.h"

namespace {

struct Row {
    int32_t code;
    const wchar_t* message;
    const wchar_t* action;  // null: none
    bool balloon;
};

// Searched in order by code, and the first row that matches wins. Codes handled before the loop
// need no row here.
constexpr Row kRows[] = {
    {RESULT_AUTH_FAILED, L"IDS_ALERT_AUTH_FAILED", L"IDS_RELOGIN", false},
    {RESULT_ACCOUNT_ABNORMAL, L"IDS_ALERT_ACCOUNT_ABNORMAL", L"IDS_CONTACT_CS", true},
    {RESULT_ARREARAGE, L"IDS_ARREARAGE_DISCONNECT", L"IDS_NOW_RECHARGE", true},
    {RESULT_DISABLED, L"IDS_DISABLED_DISCONNECT", L"IDS_CONTACT_CS", true},
    {RESULT_OCCUPIED, L"IDS_OCCUPIED_DISCONNECT", L"IDS_SET_PASSWORD", true},
    {RESULT_SERVER_MAINTAIN, L"IDS_SERVER_MAINTAIN", nullptr, true},
    {RESULT_SERVER_OVERLOAD, L"IDS_SERVER_OVERLOAD", nullptr, true},
    {RESULT_BILLING_CHANGED, L"IDS_BILLING_CHANGED", nullptr, true},
    {RESULT_BRIDGE_NOTFOUND, L"IDS_BRIDGE_NOTFOUND", nullptr, false},
    {RESULT_BRIDGE_OVERFLOW, L"IDS_BRIDGE_OVERFLOW", nullptr, false},
    {RESULT_BRIDGE_MAINTAIN, L"IDS_BRIDGE_MAINTAIN", nullptr, false},
    {RESULT_BRIDGE_EXPIRED, L"IDS_BRIDGE_EXPIRED", L"IDS_NOW_RECHARGE", false},
    {RESULT_HOST_EXPIRED, L"IDS_USER_HOST_EXPIRE", L"IDS_NOW_RECHARGE", false},
    {RESULT_UNVERIFIED_PHONE, L"IDS_UNVERIFIED_PHONE", L"IDS_BIND_MOBILE", false},
    {REASON_KERNEL_MISSING, L"IDS_KERNEL_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_TAP_DRIVER, L"IDS_DRIVER_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_PROXY_MISSING, L"IDS_PROXY_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_SSTAP_MISSING, L"IDS_DRIVER_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_OPENVPN_MISSING, L"IDS_OPENVPN_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_PROCESS_KILLED, L"IDS_PROGRESS_KILLED", nullptr, false},
    {REASON_UNBOUND_MISSING, L"IDS_UNBOUND_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_SET_ROUTE, L"IDS_SET_ROUTE_FAILED", nullptr, false},
    {REASON_NO_NODE, L"IDS_NOT_AVAILABLE_NODE", L"IDS_REFLUSH_NODE", false},
    {REASON_NO_GATEWAY, L"IDS_NETWORK_EXCEPTION", L"IDS_APP_TEXT3", false},
    {REASON_PORT_UNAVAILABLE, L"IDS_PORT_NOT_AVAILABLE", L"IDS_RESET_PORT", false},
    {REASON_READ_DATA, L"IDS_READ_DATA_FAILED", nullptr, false},
    {REASON_TUN_FAILED, L"IDS_DRIVER_DISABLED", nullptr, false},
    {REASON_OBFS_MISSING, L"IDS_OBSCURE_BREAK", L"IDS_APP_RELOAD", false},
    {REASON_OBFS_FAILED, L"IDS_OBSCURE_FAILED", L"IDS_OBF_DISABLE", false},
    {REASON_PROGRAM_FAILED, L"IDS_PROGRAM_FAILED", nullptr, false},
    {REASON_PROXY_NOT_RESTORED, L"IDS_PROXY_NOT_RESTORED", L"IDS_AUTO_RESET", true},
    {REASON_PROXY_COPY_LOST, L"IDS_PROXY_COPY_LOST", nullptr, true},
};

}  // namespace

ConnectReasonText GetConnectReasonText(int32_t code) {
    ConnectReasonText text;
    if (code == RESULT_NOT_ACTIVATED) {
        text.activation = true;
        return text;
    }
    // Keeps the defaults of balloon (false) and of activation.
    if (code == REASON_SYSTEM_PROXY) {
        // Still connected: only the proxy setting failed.
        text.message = L"IDS_SET_PROXY_FAILED";
        text.action = L"IDS_AUTO_RESET";
        text.second = L"IDS_MANUAL_SET";
        text.prefix = L"IDS_CONNECTED";
        return text;
    }
    if (code == REASON_PAC_MISSING || code == REASON_PAC_EMPTY) {
        // Still connected; the repair brings the installed file back.
        text.message = code == REASON_PAC_EMPTY ? L"IDS_PAC_EMPTY" : L"IDS_PAC_MISSING";
        text.action = L"IDS_APP_RELOAD";
        text.prefix = L"IDS_CONNECTED";
        return text;
    }
    // A code may still get no balloon from its row; for example RESULT_AUTH_FAILED gets the
    // relogin action without one.
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        text.message = row.message;
        // A null action leaves the string empty, which means no first action. The second action
        // and the prefix keep their defaults, ignore prompt and disconnected.
        if (row.action) text.action = row.action;
        text.balloon = row.balloon;
        return text;
    }
    // Reached by any code without a row, for example REASON_BAD_REPLY (1017).
    text.message = L"IDS_ERROR_CONNECT_FAIL";
    text.balloon = true;
    return text;
}

std::wstring ComposeConnectReasonLine(const std::wstring& prefix, const std::wstring& separator,
                                      const std::wstring& message) {
    return prefix + separator + message;
}

std::wstring JoinSentences(const std::wstring& first, const std::wstring& second) {
    std::wstring line = first;
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\n')) line.pop_back();
    // With an empty second sentence, the trimmed first one comes back with no full stop added.
    if (second.empty()) return line;
    if (line.empty()) return second;
    static const std::wstring kEnds = L".!?:;\u3002\uFF01\uFF1F\uFF1A\uFF1B";
    const wchar_t last = line.back();
    // Any letter at or above U+2E80 counts as CJK: it takes the ideographic full stop and no space
    // before the second sentence. Otherwise "Done" and "Retry" give "Done. Retry".
    const bool cjk = last >= 0x2E80;
    if (kEnds.find(last) == std::wstring::npos) line += cjk ? L"\u3002" : L".";
    return cjk ? line + second : line + L" " + second;
}

bool WordsBeforeCommand(const std::wstring& text, const std::wstring& command, std::wstring& words) {
    // The command must be an exact suffix of the text. An empty command is refused, since it would
    // match every text.
    if (command.empty() || text.size() < command.size() ||
        text.compare(text.size() - command.size(), command.size(), command) != 0)
        return false;
    // For example, "Run: netsh reset" with the command "netsh reset" gives the words "Run:".
    words = text.substr(0, text.size() - command.size());
    while (!words.empty() && (words.back() == L' ' || words.back() == L'\n')) words.pop_back();
    return true;
}
