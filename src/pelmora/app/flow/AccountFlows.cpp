/*
 * Runs the account operations as plain synchronous calls. Each Submit or Request function sends
 * one service request and passes the reply through ReadResult, which catches the transport and
 * decoding failures; it then maps the service's numeric result to a string id in AccountOutcome.
 * The Check functions validate dialog input before any request and return an empty id when it
 * passes. A successful password change or phone binding also updates g_loginInfo under
 * LoginInfoLock. SubmitBindPhone and FetchLocation parse their own reply types instead of the bare
 * result.
 */
#include "app/flow/AccountFlows.h"

#include "app/flow/LoginRecord.h"
#include "services/api/AccountRequests.h"
#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"
#include "services/system/Utility.h"

#include <mutex>

namespace {

// The common tail of a request: no answer, an answer that does not decipher
// or parse, or the parsed result. True when a result was read.
bool ReadResult(bool sent, const ApiResponse& response, int& result, AccountOutcome& outcome) {
    // A failed send, a status other than 200 and an empty body all give the same connection tip,
    // and outcome.result stays -1.
    if (!sent || response.status != 200 || response.body.empty()) {
        outcome.tip = L"IDS_ERROR_CONNECT_FAIL";
        return false;
    }
    std::string text;
    // The body is deciphered before parsing, and a failure in either step gives the data tip. Only
    // a parsed result reaches outcome.result, so -1 still marks a reply that was never read.
    if (!DecipherReply(response.body, text) || !ParseResultReply(result, text)) {
        outcome.tip = L"IDS_ERROR_DATA_INVALID";
        return false;
    }
    outcome.result = result;
    return true;
}

bool HasBlank(const std::wstring& text) { return text.find(L' ') != std::wstring::npos; }

}  // namespace

bool IsValidAccountName(const std::wstring& name) {
    // Only length and presence are checked, not position: "a.b@c" passes, while "abc@d" fails for
    // want of a dot.
    return name.size() >= 5 && name.find(L'.') != std::wstring::npos && name.find(L'@') != std::wstring::npos;
}

std::wstring CheckRegistInput(std::wstring& account, const std::wstring& password, const std::wstring& confirmation) {
    // The account is trimmed in place, so the caller sends the trimmed name; a space left inside
    // it still fails.
    TrimSpaces(account);
    if (account.empty() || HasBlank(account)) return L"IDS_ALERT_ACCOUNT_NULL";
    if (!IsValidAccountName(account)) return L"IDS_ALERT_ACCOUNT_ILLEGAL";
    // The password is refused when it is shorter than 5 characters or contains a space.
    if (password.size() < 5 || HasBlank(password)) return L"IDS_ALERT_PASSWORD_NULL";
    if (password != confirmation) return L"IDS_ALERT_PASSWORD_DIFFER";
    return {};
}

AccountOutcome SubmitRegist(const std::wstring& account, const std::wstring& password) {
    AccountOutcome outcome;
    ApiResponse response;
    int result = -1;
    if (!ReadResult(ApiUserRegist(account, password, response), response, result, outcome)) return outcome;
    switch (result) {
        case 0: outcome.tip = L"IDS_INFO_REGIST_SUCCEED"; break;
        case 13: outcome.tip = L"IDS_INFO_REGIST_VERIFY"; break;
        case 2: outcome.tip = L"IDS_ALERT_ACCOUNT_EXISTS"; break;
        case 5: outcome.tip = L"IDS_ALERT_ACCOUNT_ILLEGAL"; break;
        case 12: outcome.tip = L"IDS_PASS_FORMAT_ILLEGAL"; break;
        default: outcome.tip = L"IDS_ALERT_REGIST_ACCT_FAIL"; break;
    }
    return outcome;
}

bool SendActivation(const std::wstring& account, int& result) {
    AccountOutcome outcome;
    ApiResponse response;
    int parsed = -1;
    // The outcome stays local: only the parsed result leaves, and on a transport or decoding
    // failure result keeps the caller's value.
    if (!ReadResult(ApiSendActive(account, response), response, parsed, outcome)) return false;
    result = parsed;
    return parsed == 0;
}

AccountOutcome SubmitFindPassword(bool accountMode, const std::wstring& target) {
    AccountOutcome outcome;
    ApiResponse response;
    int result = -1;
    // The target goes in the first slot in account mode and in the second otherwise, with the
    // other slot left empty.
    const bool sent = accountMode ? ApiGetPassword(target, L"", response) : ApiGetPassword(L"", target, response);
    if (!ReadResult(sent, response, result, outcome)) return outcome;
    if (result == 0) outcome.tip = accountMode ? L"IDS_INFO_FIND_PWD_SUCCEED" : L"IDS_INFO_FIND_PWD_BYPHONE";
    else if (result == 4) outcome.tip = L"IDS_ALERT_ACCOUNT_NOT_FOUND";
    else outcome.tip = L"IDS_ALERT_FIND_PWD_FAIL";
    return outcome;
}

std::wstring CheckSetPwdInput(const std::wstring& oldPwd, const std::wstring& newPwd, const std::wstring& confirmation,
                              const std::wstring& recordPassword) {
    // The comparison with the record is exact, case included; the new password gets none of the
    // length or blank checks of registration.
    if (oldPwd.empty() || oldPwd != recordPassword) return L"IDS_ALERT_OLD_PASS_ILLEGAL";
    if (newPwd.empty()) return L"IDS_ALERT_PASSWORD_NULL";
    if (newPwd != confirmation) return L"IDS_ALERT_PASSWORD_DIFFER";
    return {};
}

AccountOutcome SubmitSetPassword(const std::wstring& oldPwd, const std::wstring& newPwd) {
    AccountOutcome outcome;
    ApiResponse response;
    int result = -1;
    // The account is taken from a copy of the record before the request, so the request runs
    // without the lock.
    const std::wstring account = GetLoginInfoCopy().Account;
    if (!ReadResult(ApiSetPassword(account, oldPwd, newPwd, response), response, result, outcome)) return outcome;
    if (result == 0) {
        {
            // The new password enters the record under the lock before AutoLogin, which is given
            // g_loginInfo itself.
            std::lock_guard<std::mutex> guard(LoginInfoLock());
            g_loginInfo.Password = newPwd;
        }
        // Its reply, when it parses, is saved with the new password.
        AutoLogin(account, newPwd, g_loginInfo);
        outcome.tip = L"IDS_INFO_SETPWD_SUCCEED";
    } else if (result == 1) {
        outcome.tip = L"IDS_ALERT_OLD_PASS_ILLEGAL";
    } else if (result == 4) {
        outcome.tip = L"IDS_ALERT_ACCOUNT_ILLEGAL";
    } else {
        outcome.tip = L"IDS_ALERT_SETPASSWORD_FAIL";
    }
    return outcome;
}

std::wstring CheckAuthCodeInput(const std::wstring& dialCode, const std::wstring& isoCode, const std::wstring& phone) {
    if (dialCode.empty() || isoCode.empty()) return L"IDS_COUNTRY_NOT_SELECTED";
    // Only the length is checked: kMinPhoneDigits (6) characters or more, whether they are digits
    // or not.
    if (phone.size() < kMinPhoneDigits) return L"IDS_ALERT_PHONE_INVALID";
    return {};
}

std::wstring CheckBindInput(const std::wstring& dialCode, const std::wstring& isoCode, const std::wstring& phone,
                            const std::wstring& code) {
    if (dialCode.empty() || isoCode.empty()) return L"IDS_ALERT_ACCOUNT_NULL";
    if (phone.empty()) return L"IDS_ALERT_PASSWORD_NULL";
    if (code.empty()) return L"IDS_VERIFY_CODE_INVALID";
    return {};
}

AccountOutcome RequestAuthCode(const std::wstring& isoCode, const std::wstring& dialCode, const std::wstring& phone) {
    AccountOutcome outcome;
    ApiResponse response;
    int result = -1;
    // The service gets the dial code on its own and also in front of the number (dialCode +
    // phone).
    if (!ReadResult(ApiGetAuthCode(isoCode, dialCode, dialCode + phone, 1, response), response, result, outcome))
        return outcome;
    switch (result) {
        case 0: outcome.tip = L"IDS_REQ_CODE_SUCCEED"; break;
        case 1: outcome.tip = L"IDS_ALERT_AUTH_FAILED"; break;
        case 4: outcome.tip = L"IDS_ALERT_ACCOUNT_NOT_FOUND"; break;
        case 20: outcome.tip = L"IDS_REQUEST_LIMITED"; break;
        case 22: outcome.tip = L"IDS_PHONE_EXISTS_BIND"; break;
        case 23: outcome.tip = L"IDS_ALERT_PHONE_INVALID"; break;
        default: outcome.tip = L"IDS_REQUEST_FAILED"; break;
    }
    return outcome;
}

AccountOutcome SubmitBindPhone(const std::wstring& account, const std::wstring& code, const std::wstring& dialCode,
                               const std::wstring& phone) {
    AccountOutcome outcome;
    ApiResponse response;
    const std::wstring number = dialCode + phone;
    // These are the same checks ReadResult makes, written out here because the reply is the
    // binding's own type rather than a bare result.
    if (!ApiBindPhone(account, code, number, response) || response.status != 200 || response.body.empty()) {
        outcome.tip = L"IDS_ERROR_CONNECT_FAIL";
        return outcome;
    }
    std::string text;
    BindPhoneInfo info;
    if (!DecipherReply(response.body, text) || !ParseBindPhoneReply(info, text)) {
        outcome.tip = L"IDS_ERROR_DATA_INVALID";
        return outcome;
    }
    // The result is copied before the switch; on success the tip stays empty, so the caller gets
    // no message to show.
    outcome.result = info.result;
    switch (info.result) {
        case 0: {
            // The number kept is the one sent; the reply's own is not used.
            SetKeyValue(ConfigKey::PhoneNum, number);
            // The settings are written before the record, and only the record update takes the
            // lock.
            std::lock_guard<std::mutex> guard(LoginInfoLock());
            g_loginInfo.PhoneNum = number;
            break;
        }
        case 4: outcome.tip = L"IDS_ALERT_ACCOUNT_NOT_FOUND"; break;
        case 21: outcome.tip = L"IDS_VERIFY_CODE_INVALID"; break;
        case 23: outcome.tip = L"IDS_ALERT_PHONE_INVALID"; break;
        default: outcome.tip = L"IDS_REQUEST_FAILED"; break;
    }
    return outcome;
}

bool FetchLocation(std::wstring& isoCode, std::wstring& telCode) {
    ApiResponse response;
    if (!ApiGetLocation(response) || response.status != 200 || response.body.empty()) return false;
    std::string text;
    LocationInfo info;
    if (!DecipherReply(response.body, text) || !ParseGetLocationReply(info, text)) return false;
    // A success that lacks either code counts as no answer; the outputs are written only once
    // every check has passed.
    if (info.result != 0 || info.isocode.empty() || info.telcode.empty()) return false;
    isoCode = info.isocode;
    telCode = info.telcode;
    return true;
}
