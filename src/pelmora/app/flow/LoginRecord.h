// The process's one login record and its persistence in the settings store.
// Every operation holds the record's lock for its whole length (AutoLogin not
// across its network request); readers take copies under the lock.
#pragma once

#include "services/api/LoginInfo.h"

#include <cstdint>
#include <mutex>
#include <string>

extern LoginInfo g_loginInfo;
extern int64_t g_nLoginTime;  // seconds since 1970 of the last dialog sign-in
std::mutex& LoginInfoLock();

// A copy of the record taken under its lock.
LoginInfo GetLoginInfoCopy();
// Signed in: account and password set and the last result 0.
bool IsSignedIn();

void SaveLoginInfo();
bool ClearLoginInfo();
bool IsLoginValid(const std::wstring& account, const std::wstring& password, const LoginInfo& record);
bool AutoLogin(const std::wstring& account, const std::wstring& password, LoginInfo& record);
// The start-up load of the record and LoginTime from the store.
void LoadLoginInfo();
