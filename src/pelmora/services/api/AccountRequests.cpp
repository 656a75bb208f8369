/*
 * Sends the account API requests and reads their replies. Each Api function checks its required
 * fields, turns the named fields into a query with BuildApiQuery, and passes the path, request
 * name and query to ApiRequest. Requests go to kApiPathWin except PhoneLogin, GetAuthCode and
 * BindPhone, which use kApiPathAos. The Parse functions parse reply text with ReplyDocument and
 * copy root attributes into caller fields through three readers.
 */
#include "services/api/AccountRequests.h"

#include "services/api/ApiFrame.h"

#include "services/api/ReplyDocument.h"

namespace {

bool Send(const wchar_t* path, const wchar_t* name, const ApiFields& fields, ApiResponse& response) {
    return ApiRequest(path, name, BuildApiQuery(fields), response);
}

// Each reader writes its field only when the attribute is present; ReadInt and ReadBool convert
// the text with ReplyInt and ReplyBool.
void ReadText(const ReplyNode& root, const wchar_t* name, std::wstring& field) {
    std::wstring value;
    if (root.GetAttribute(name, value)) field = value;
}

void ReadInt(const ReplyNode& root, const wchar_t* name, int32_t& field) {
    std::wstring value;
    if (root.GetAttribute(name, value)) field = ReplyInt(value);
}

void ReadBool(const ReplyNode& root, const wchar_t* name, bool& field) {
    std::wstring value;
    if (root.GetAttribute(name, value)) field = ReplyBool(value);
}

}  // namespace

bool ApiUserLogin(const std::wstring& account, const std::wstring& password, ApiResponse& response) {
    if (account.empty() || password.empty()) return false;
    return Send(kApiPathWin, L"UserLogin", {{L"account", account}, {L"password", password}}, response);
}

bool ApiPhoneLogin(const std::wstring& phoneNum, const std::wstring& password, ApiResponse& response) {
    if (phoneNum.empty() || password.empty()) return false;
    return Send(kApiPathAos, L"PhoneLogin", {{L"phoneNum", phoneNum}, {L"password", password}}, response);
}

bool ApiUserRegist(const std::wstring& account, const std::wstring& password, ApiResponse& response) {
    // Only the account is required; the password goes into the fields even when empty.
    if (account.empty()) return false;
    return Send(kApiPathWin, L"UserRegist", {{L"account", account}, {L"password", password}}, response);
}

bool ApiSendActive(const std::wstring& account, ApiResponse& response) {
    if (account.empty()) return false;
    return Send(kApiPathWin, L"SendActive", {{L"account", account}}, response);
}

bool ApiGetPassword(const std::wstring& account, const std::wstring& phoneNum, ApiResponse& response) {
    // Either identifier is enough, and the empty one is still listed in the fields.
    if (account.empty() && phoneNum.empty()) return false;
    return Send(kApiPathWin, L"GetPassword", {{L"account", account}, {L"phoneNum", phoneNum}}, response);
}

bool ApiSetPassword(const std::wstring& account, const std::wstring& oldpwd, const std::wstring& newpwd,
                    ApiResponse& response) {
    // Only the account is checked; both passwords are passed as given.
    if (account.empty()) return false;
    return Send(kApiPathWin, L"SetPassword", {{L"account", account}, {L"oldpwd", oldpwd}, {L"newpwd", newpwd}},
                response);
}

bool ApiGetAuthCode(const std::wstring& isoCode, const std::wstring& telCode, const std::wstring& phoneNum,
                    int service, ApiResponse& response) {
    // Only the phone number is required; service is sent as decimal text, so 2 becomes "2".
    if (phoneNum.empty()) return false;
    return Send(kApiPathAos, L"GetAuthCode",
                {{L"isoCode", isoCode}, {L"telCode", telCode}, {L"phoneNum", phoneNum},
                 {L"service", std::to_wstring(service)}},
                response);
}

bool ApiBindPhone(const std::wstring& account, const std::wstring& authcode, const std::wstring& phoneNum,
                  ApiResponse& response) {
    if (account.empty() || authcode.empty() || phoneNum.empty()) return false;
    return Send(kApiPathAos, L"BindPhone", {{L"account", account}, {L"authcode", authcode}, {L"phoneNum", phoneNum}},
                response);
}

// Sends no fields, only the request name.
bool ApiGetLocation(ApiResponse& response) { return Send(kApiPathWin, L"GetLocation", {}, response); }

bool ParseUserLoginReply(const std::string& text, LoginInfo& record) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadText(root, L"version", record.Version);
    ReadInt(root, L"result", record.LoginResult);
    ReadText(root, L"session", record.Session);
    ReadText(root, L"lastLogin", record.LastLoginTime);
    ReadText(root, L"username", record.VpnAccount);
    // Here the reply's username and password attributes fill the VPN credentials, unlike the phone
    // reply, which has its own vpnAccount and vpnPassword.
    ReadText(root, L"password", record.VpnPassword);
    ReadText(root, L"yourip", record.LastLoginIP);
    ReadText(root, L"phoneNum", record.PhoneNum);
    // Country codes are read only from this reply, not from the phone sign-in reply.
    ReadText(root, L"isocode", record.IsoCode);
    ReadText(root, L"telcode", record.TelCode);
    ReadBool(root, L"managedWeb", record.ManagedWeb);
    return true;
}

bool ParsePhoneLoginReply(const std::string& text, LoginInfo& record) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadText(root, L"version", record.Version);
    ReadInt(root, L"result", record.LoginResult);
    ReadText(root, L"session", record.Session);
    ReadText(root, L"lastLogin", record.LastLoginTime);
    // password and account fill the record's own Password and Account, which the account sign-in
    // reply leaves alone.
    ReadText(root, L"password", record.Password);
    ReadText(root, L"account", record.Account);
    ReadText(root, L"vpnAccount", record.VpnAccount);
    ReadText(root, L"vpnPassword", record.VpnPassword);
    ReadText(root, L"yourip", record.LastLoginIP);
    ReadText(root, L"phoneNum", record.PhoneNum);
    ReadBool(root, L"managedWeb", record.ManagedWeb);
    return true;
}

// Takes the record before the text, the reverse of the login parsers.
bool ParseBindPhoneReply(BindPhoneInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    ReadInt(root, L"result", info.result);
    ReadText(root, L"phoneNum", info.phoneNum);
    return true;
}

bool ParseGetLocationReply(LocationInfo& info, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    // Fields absent from the reply keep whatever values the caller gave them.
    ReadInt(root, L"result", info.result);
    ReadText(root, L"yourip", info.yourip);
    ReadText(root, L"isocode", info.isocode);
    ReadText(root, L"telcode", info.telcode);
    return true;
}
