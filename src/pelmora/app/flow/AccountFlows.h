// The account requests behind the registration, activation, password and
// phone-binding dialogs: input checks and one request each, as plain
// functions that a worker runs and a test can call. Each outcome names the
// string id to show; the dialogs only put it on screen.
#pragma once

#include <cstdint>
#include <string>

struct AccountOutcome {
    int32_t result = -1;  // the service's result; -1 when nothing was parsed
    std::wstring tip;     // string id to show (a tip, or the success message)
};

// At least 5 characters with a "." and an "@" somewhere.
bool IsValidAccountName(const std::wstring& name);

// Registration: trims blanks around the account in place; empty tip = passes.
std::wstring CheckRegistInput(std::wstring& account, const std::wstring& password, const std::wstring& confirmation);
// result 0 / 13 carry the success texts "IDS_INFO_REGIST_SUCCEED" / "IDS_INFO_REGIST_VERIFY".
AccountOutcome SubmitRegist(const std::wstring& account, const std::wstring& password);

// Asks the service to mail the activation again: true when it confirmed;
// the result is handed out whenever the reply parsed.
bool SendActivation(const std::wstring& account, int& result);

// Recovery: the account name, or in phone mode the full number.
AccountOutcome SubmitFindPassword(bool accountMode, const std::wstring& target);

// Change: the old password must equal the record's exactly.
std::wstring CheckSetPwdInput(const std::wstring& oldPwd, const std::wstring& newPwd, const std::wstring& confirmation,
                              const std::wstring& recordPassword);
// On acceptance the record takes the new password and signs in again with it.
AccountOutcome SubmitSetPassword(const std::wstring& oldPwd, const std::wstring& newPwd);

// Phone binding.
inline constexpr size_t kMinPhoneDigits = 6;
std::wstring CheckAuthCodeInput(const std::wstring& dialCode, const std::wstring& isoCode, const std::wstring& phone);
std::wstring CheckBindInput(const std::wstring& dialCode, const std::wstring& isoCode, const std::wstring& phone,
                            const std::wstring& code);
// result 0 keeps the countdown running ("IDS_REQ_CODE_SUCCEED").
AccountOutcome RequestAuthCode(const std::wstring& isoCode, const std::wstring& dialCode, const std::wstring& phone);
// result 0: "PhoneNum" stored and the record updated with the number sent.
AccountOutcome SubmitBindPhone(const std::wstring& account, const std::wstring& code, const std::wstring& dialCode,
                               const std::wstring& phone);
// Where the service places the caller: true with both codes when it answered.
bool FetchLocation(std::wstring& isoCode, std::wstring& telCode);
