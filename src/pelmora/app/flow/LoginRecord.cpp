/*
 * Keeps the process's one login record and the time of the last sign-in in globals guarded by one
 * mutex, and mirrors them to the settings store. Readers copy the record under the lock. Every
 * writer takes the lock and ends in SaveLocked, which writes all fields. AutoLogin does its
 * network request and deciphering before taking the lock, and holds the lock only while it parses
 * and saves. LoadLoginInfo fills the record back from the store at start-up.
 */
#include "app/flow/LoginRecord.h"

#include "services/api/AccountRequests.h"
#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"

LoginInfo g_loginInfo;
int64_t g_nLoginTime = 0;

// A function-local static, so the mutex is built on the first call, whatever order the globals are
// constructed in.
std::mutex& LoginInfoLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// The caller holds the lock.
void SaveLocked() {
    // Writes every field on each save, unchanged or not: the two passwords through the protected
    // setter, and LoginResult and g_nLoginTime as decimal text.
    const LoginInfo& r = g_loginInfo;
    SetKeyValue(ConfigKey::Account, r.Account);
    SetKeyValueProtected(ConfigKey::Password, r.Password);
    SetKeyValue(ConfigKey::PhoneNum, r.PhoneNum);
    SetKeyValue(ConfigKey::Session, r.Session);
    SetKeyValue(ConfigKey::Version, r.Version);
    SetKeyValue(ConfigKey::VpnAccount, r.VpnAccount);
    SetKeyValueProtected(ConfigKey::VpnPassword, r.VpnPassword);
    SetKeyValue(ConfigKey::LoginResult, std::to_wstring(r.LoginResult));
    SetKeyValue(ConfigKey::LastLoginIP, r.LastLoginIP);
    SetKeyValue(ConfigKey::LastLoginTime, r.LastLoginTime);
    SetKeyValue(ConfigKey::IsoCode, r.IsoCode);
    SetKeyValue(ConfigKey::TelCode, r.TelCode);
    SetKeyValueBool(ConfigKey::ManagedWeb, r.ManagedWeb);
    SetKeyValue(ConfigKey::LoginTime, std::to_wstring(g_nLoginTime));
}

}  // namespace

LoginInfo GetLoginInfoCopy() {
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    return g_loginInfo;
}

bool IsSignedIn() {
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    // Passes the record's own account and password, so only the stored record is checked.
    return IsLoginValid(g_loginInfo.Account, g_loginInfo.Password, g_loginInfo);
}

void SaveLoginInfo() {
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    SaveLocked();
}

bool ClearLoginInfo() {
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    LoginInfo& r = g_loginInfo;
    // -1 makes IsLoginValid fail on the cleared record, even before the fields are emptied.
    r.LoginResult = -1;
    for (std::wstring* text : {&r.Version, &r.Session, &r.LastLoginTime, &r.Account, &r.Password, &r.VpnAccount,
                               &r.VpnPassword, &r.LastLoginIP, &r.PhoneNum, &r.IsoCode, &r.TelCode})
        text->clear();
    r.ManagedWeb = false;
    // The emptied record is written to the store, so the next start loads it blank; the result is
    // always true.
    SaveLocked();
    return true;
}

bool IsLoginValid(const std::wstring& account, const std::wstring& password, const LoginInfo& record) {
    return !account.empty() && !password.empty() && record.LoginResult == 0 && !record.Account.empty() &&
           !record.Password.empty();
}

bool AutoLogin(const std::wstring& account, const std::wstring& password, LoginInfo& record) {
    ApiResponse response;
    // The request runs outside the lock, so readers are not held up by the network. A non-200
    // status or an empty body fails before the record is touched.
    if (!ApiUserLogin(account, password, response) || response.status != 200 || response.body.empty()) return false;
    std::string text;
    if (!DecipherReply(response.body, text)) return false;
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    if (!ParseUserLoginReply(text, record)) return false;
    // SaveLocked writes only g_loginInfo. A caller's own record is swapped in for the save and the
    // old global is put back, all under the lock, so no reader sees the swap.
    if (&record == &g_loginInfo) SaveLocked();
    else {
        // A record of the caller's own: it is what the store receives.
        LoginInfo saved = g_loginInfo;
        g_loginInfo = record;
        SaveLocked();
        g_loginInfo = saved;
    }
    // A nonzero result from the server is still saved, but the call reports failure.
    return record.LoginResult == 0;
}

void LoadLoginInfo() {
    std::lock_guard<std::mutex> guard(LoginInfoLock());
    LoginInfo& r = g_loginInfo;
    r.Account = GetKeyValue(ConfigKey::Account, L"");
    r.Password = GetKeyValueProtected(ConfigKey::Password);
    r.PhoneNum = GetKeyValue(ConfigKey::PhoneNum, L"");
    g_nLoginTime = GetKeyValueInt64(ConfigKey::LoginTime);
    r.Version = GetKeyValue(ConfigKey::Version, L"");
    r.Session = GetKeyValue(ConfigKey::Session, L"");
    r.VpnAccount = GetKeyValue(ConfigKey::VpnAccount, L"");
    r.VpnPassword = GetKeyValueProtected(ConfigKey::VpnPassword);
    // A missing LoginResult loads as 0, yet IsLoginValid still needs a non-empty account and
    // password.
    r.LoginResult = GetKeyValueInt(ConfigKey::LoginResult, 0);
    r.LastLoginIP = GetKeyValue(ConfigKey::LastLoginIP, L"");
    r.LastLoginTime = GetKeyValue(ConfigKey::LastLoginTime, L"");
    r.ManagedWeb = GetKeyValueBool(ConfigKey::ManagedWeb, false);
}
