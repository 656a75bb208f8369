// The account requests: sign-in by account or phone number, registration and
// its activation mail, password reset and change, phone binding and the
// caller's location. Each sends nothing and returns false when a required
// field is empty or no API server is known; otherwise it is the server walk
// of the API frame, true when a server answered 200.
#pragma once

#include "services/api/HttpTransfer.h"
#include "services/api/LoginInfo.h"

#include <cstdint>
#include <string>

struct BindPhoneInfo {
    int32_t result = 0;
    std::wstring phoneNum;
};

struct LocationInfo {
    int32_t result = 0;
    std::wstring yourip;
    std::wstring isocode;
    std::wstring telcode;
};

bool ApiUserLogin(const std::wstring& account, const std::wstring& password, ApiResponse& response);
bool ApiPhoneLogin(const std::wstring& phoneNum, const std::wstring& password, ApiResponse& response);
bool ApiUserRegist(const std::wstring& account, const std::wstring& password, ApiResponse& response);
bool ApiSendActive(const std::wstring& account, ApiResponse& response);
// Needs the account or the phone number.
bool ApiGetPassword(const std::wstring& account, const std::wstring& phoneNum, ApiResponse& response);
bool ApiSetPassword(const std::wstring& account, const std::wstring& oldpwd, const std::wstring& newpwd,
                    ApiResponse& response);
bool ApiGetAuthCode(const std::wstring& isoCode, const std::wstring& telCode, const std::wstring& phoneNum,
                    int service, ApiResponse& response);
bool ApiBindPhone(const std::wstring& account, const std::wstring& authcode, const std::wstring& phoneNum,
                  ApiResponse& response);
bool ApiGetLocation(ApiResponse& response);

// The login replies write the attributes they carry into the record (absent
// ones leave their fields); the record is untouched when the reply does not
// parse. The caller holds the record's lock.
bool ParseUserLoginReply(const std::string& text, LoginInfo& record);
bool ParsePhoneLoginReply(const std::string& text, LoginInfo& record);
bool ParseBindPhoneReply(BindPhoneInfo& info, const std::string& text);
bool ParseGetLocationReply(LocationInfo& info, const std::string& text);
