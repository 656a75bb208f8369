// The login record's layout: who is signed in and what the service returned
// at the last sign-in. The process keeps one instance behind its own lock;
// the login replies' parsers write into a record their caller holds.
#pragma once

#include <cstdint>
#include <string>

struct LoginInfo {
    int32_t LoginResult = -1;  // -1 nobody signed in, 0 accepted, else the service's refusal code
    std::wstring Version;
    std::wstring Session;
    std::wstring LastLoginTime;
    std::wstring Account;
    std::wstring Password;
    std::wstring VpnAccount;
    std::wstring VpnPassword;
    std::wstring LastLoginIP;
    std::wstring PhoneNum;
    std::wstring IsoCode;
    std::wstring TelCode;
    bool ManagedWeb = false;
};
