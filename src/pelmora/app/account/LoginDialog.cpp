/*
 * Runs the sign-in dialog and the request behind it. HandleReturnKeyDown reads whichever way of
 * signing in is shown, locks the controls and starts SubmitLogin on HelperThreads::Program() with
 * copies of the input. The worker hands its outcome back through OnWindow, which sends the call to
 * the dialog's window so every view change runs on that window's thread. SubmitLogin updates the
 * shared login record under LoginInfoLock and, on success, the store and the remember flag. A
 * not-activated account leads to ActivationChoice, which either resends the mail on a worker or
 * opens the bind-phone dialog through a message to the same window.
 */
#include "app/account/LoginDialog.h"

#include "app/flow/HelperThreads.h"

#include "app/account/AccountDialogs.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/nodes/CountryChoice.h"
#include "services/api/AccountRequests.h"
#include "services/api/ApiFrame.h"
#include "services/settings/ConfigDb.h"

#include "velourui/VelourCheckBox.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourView.h"
#include "velourui/XMLNode.h"

#include <ctime>
#include <thread>

namespace {

// Child ids from LoginDialog.xml; the two account areas and the phone area are shown in turn,
// never together.
constexpr int32_t IDV_ACCOUNT_AREA = 100001, IDV_ACCOUNT_AREA2 = 100020, IDV_PHONE_AREA = 100014,
                  IDV_ACCOUNT = 100002, IDV_PHONE = 100019, IDV_PREFIX = 100017, IDV_PASSWORD = 100005,
                  IDV_REMEMBER = 100007, IDV_TIP = 100009, IDV_SUBMIT = 100008, IDV_SWITCH = 100018,
                  IDV_SWITCH2 = 100021, IDV_REGISTER = 100003, IDV_FIND_PASSWORD = 100006,
                  IDV_COUNTRY = 100016;

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// Only the first "%s" is replaced: Format1(L"Activate %s", L"bob") gives L"Activate bob"; a format
// without "%s" comes back unchanged.
std::wstring Format1(const std::wstring& format, const std::wstring& arg) {
    std::wstring out = format;
    const size_t at = out.find(L"%s");
    if (at != std::wstring::npos) out.replace(at, 2, arg);
    return out;
}

// Lets a std::function travel through a message's LPARAM by address.
struct DialogCall {
    std::function<void()> call;
};

}  // namespace

LoginOutcome SubmitLogin(bool accountMode, const std::wstring& name, const std::wstring& password, bool remember) {
    LoginOutcome outcome;
    ApiResponse response;
    const bool sent = accountMode ? ApiUserLogin(name, password, response) : ApiPhoneLogin(name, password, response);
    // A failed send, a status other than 200 and an empty body all end here with result still -1
    // and the connect-fail tip.
    if (!sent || response.status != 200 || response.body.empty()) {
        outcome.tip = L"IDS_ERROR_CONNECT_FAIL";
        return outcome;
    }
    std::string text;
    // When deciphering fails, the short-circuit in "parsed && parse(reply)" keeps the reply from
    // ever reaching the record.
    bool parsed = DecipherReply(response.body, text);
    {
        // The lock spans the comparison with the record, the copy and every write, so no other
        // thread reads a half-updated record.
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        auto parse = [&](LoginInfo& record) {
            return accountMode ? ParseUserLoginReply(text, record) : ParsePhoneLoginReply(text, record);
        };
        // A reply leaves out what the account lacks (a bound phone, its
        // country): another account than the record's starts from nothing,
        // so it never signs in with the last one's.
        const bool another = accountMode ? name != g_loginInfo.Account : name != g_loginInfo.PhoneNum;
        // Example: the record holds "alice" and "bob" signs in, so parsing starts from an empty
        // LoginInfo; "alice" again starts from the current record and keeps whatever the reply
        // leaves out.
        LoginInfo reply = another ? LoginInfo() : g_loginInfo;
        parsed = parsed && parse(reply);
        if (parsed) outcome.result = reply.LoginResult;
        // Only an accepted reply replaces the record. A refused one is parsed straight into the
        // current record, which keeps the fields it does not carry.
        if (parsed && outcome.result == 0)
            g_loginInfo = reply;
        else if (parsed)
            parse(g_loginInfo);
        if (parsed && outcome.result == 0) {
            // In phone mode the account name comes only from the reply.
            if (accountMode) g_loginInfo.Account = name;
            g_loginInfo.Password = password;
            g_nLoginTime = static_cast<int64_t>(std::time(nullptr));
        }
    }
    // An unparsed reply keeps result -1, so the dialog shows this tip and unlocks.
    if (!parsed) {
        outcome.tip = L"IDS_ERROR_DATA_INVALID";
        return outcome;
    }
    if (outcome.result == 0) {
        // With remember off the store keeps what it held: no password lands there.
        if (remember) SaveLoginInfo();
        SetKeyValueBool(ConfigKey::RemembePwd, remember);
    } else if (outcome.result != RESULT_NOT_ACTIVATED) {
        outcome.tip = L"IDS_ALERT_LOGIN_FAILED";
    }
    return outcome;
}

VELOUR_BEGIN_MESSAGE_MAP(CLoginDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CLoginDialog::OnRunCall);
    // Command 1001 selects account sign-in and 1002 selects phone sign-in.
    messageMap.AddCommandRangeHandle(1001, 1002, &CLoginDialog::OnSwitchLoginType);
    messageMap.AddCommandHandle(IDV_SUBMIT, &CLoginDialog::OnSubmit);
    messageMap.AddCommandHandle(IDV_COUNTRY, &CLoginDialog::OnChooseCountry);
    messageMap.AddCommandHandle(IDV_REGISTER, &CLoginDialog::OnRegister);
    messageMap.AddCommandHandle(IDV_FIND_PASSWORD, &CLoginDialog::OnFindPassword);
    messageMap.AddHandle(WM_CLIENT_BIND_PHONE, &CLoginDialog::OnBindPhone);
VELOUR_END_MESSAGE_MAP()

CLoginDialog::CLoginDialog() : UI::CVelourDialog(L"LoginDialog.xml") {}

void CLoginDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // When nothing is stored yet, remembering counts as on and the saved name and password are
    // filled in.
    remember_ = GetKeyValueBool(ConfigKey::RemembePwd, true);
    if (remember_) {
        const LoginInfo record = GetLoginInfoCopy();
        if (UI::CVelourView* account = GetChildById(IDV_ACCOUNT)) account->SetText(record.Account);
        if (UI::CVelourView* password = GetChildById(IDV_PASSWORD)) password->SetText(record.Password);
    }
    if (auto* check = dynamic_cast<UI::CVelourCheckBox*>(GetChildById(IDV_REMEMBER))) check->SetChecked(remember_);
    for (int32_t id : {IDV_SWITCH, IDV_SWITCH2})
        if (UI::CVelourView* view = GetChildById(id)) {
            view->SetMenu(L"SwitchAccount.xml");
            view->SetMenuPopup(TRUE);
        }
    // Typing starts at once: the first empty field of the shown way of
    // signing in holds the keyboard (none when both are filled: Return signs in).
    UI::CVelourView* area = GetChildById(IDV_ACCOUNT_AREA);
    // A missing account area counts as account mode, the same rule HandleReturnKeyDown applies.
    const bool accountMode = area == nullptr || area->IsVisible();
    for (int32_t id : {accountMode ? IDV_ACCOUNT : IDV_PHONE, IDV_PASSWORD})
        if (UI::CVelourView* field = GetChildById(id); field != nullptr && field->GetText().empty()) {
            field->SetFocus(TRUE);
            break;
        }
}

LRESULT CLoginDialog::OnRunCall(WPARAM, LPARAM lParam) {
    if (auto* item = reinterpret_cast<DialogCall*>(lParam)) item->call();
    return 1;
}

// A worker reaches the dialog only through its window: once the window is
// gone the call is dropped, so the worker never touches an ended dialog.
void CLoginDialog::OnWindow(HWND hwnd, std::function<void()> call) {
    // SendMessage blocks the worker until OnRunCall has run the call, so the item can live on the
    // worker's stack.
    DialogCall item{std::move(call)};
    ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
}

void CLoginDialog::OnSwitchLoginType(UINT, WPARAM id, LPARAM) {
    // Ids other than these two return before any view changes.
    const bool account = id == 1001;
    if (id != 1001 && id != 1002) return;
    for (int32_t area : {IDV_ACCOUNT_AREA, IDV_ACCOUNT_AREA2})
        if (UI::CVelourView* view = GetChildById(area)) view->SetVisible(account);
    if (UI::CVelourView* view = GetChildById(IDV_PHONE_AREA)) view->SetVisible(!account);
    RedrawView(TRUE);
}

void CLoginDialog::ShowTip(const std::wstring& id) {
    if (UI::CVelourView* tip = GetChildById(IDV_TIP)) {
        tip->SetText(Text(id.c_str()));
        tip->SetVisible(TRUE);
        tip->RedrawView(TRUE);
    }
}

void CLoginDialog::LockControls(bool lock) {
    for (int32_t id : {IDV_ACCOUNT, IDV_PHONE, IDV_PASSWORD, IDV_REMEMBER, IDV_SUBMIT, IDV_REGISTER, IDV_FIND_PASSWORD})
        if (UI::CVelourView* view = GetChildById(id)) view->SetState(lock ? UI::ViewState::Disabled : UI::ViewState::Normal);
    RedrawView(TRUE);
}

void CLoginDialog::OnSubmit(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    // The submit button and the Return key take the same path; the handled flag is thrown away.
    HandleReturnKeyDown(handled);
}

void CLoginDialog::HandleReturnKeyDown(BOOL&) {
    UI::CVelourView* account = GetChildById(IDV_ACCOUNT);
    UI::CVelourView* password = GetChildById(IDV_PASSWORD);
    auto* check = dynamic_cast<UI::CVelourCheckBox*>(GetChildById(IDV_REMEMBER));
    // If any of the three views is missing, an error box shows and no request is made.
    if (!account || !password || !check) {
        int state = 0;
        std::wstring edit, tips;
        MsgBox(Text(L"IDS_ERROR_RES_NOTFOUND"), Text(L"IDS_APP_ENTITY"), 16, L"", L"", L"", state, edit, tips, 0, 0);
        return;
    }
    UI::CVelourView* area = GetChildById(IDV_ACCOUNT_AREA);
    accountMode_ = area == nullptr || area->IsVisible();
    if (accountMode_) {
        name_ = account->GetText();
    } else {
        UI::CVelourView* prefix = GetChildById(IDV_PREFIX);
        UI::CVelourView* phone = GetChildById(IDV_PHONE);
        // In phone mode the name is the prefix followed by the number: "+1" and "5550100" give
        // "+15550100". A missing view adds nothing.
        name_ = (prefix ? prefix->GetText() : std::wstring()) + (phone ? phone->GetText() : std::wstring());
    }
    password_ = password->GetText();
    remember_ = check->IsChecked() != FALSE;
    // The name is checked before the password, so only one tip shows at a time.
    if (name_.empty()) return ShowTip(L"IDS_ALERT_ACCOUNT_NULL");
    if (password_.empty()) return ShowTip(L"IDS_ALERT_PASSWORD_NULL");
    LockControls(true);
    ShowTip(L"IDS_INFO_SUBMIT");
    // The worker gets copies of the input and reads no members itself; `this` is used only inside
    // the callback that runs on the window.
    HelperThreads::Program().Start([this, hwnd = GetHWND(), accountMode = accountMode_, name = name_, pass = password_,
                 remember = remember_] {
        const LoginOutcome outcome = SubmitLogin(accountMode, name, pass, remember);
        OnWindow(hwnd, [this, outcome] {
            if (outcome.result == 0) {
                // End code 1 is what the callers in BrowserViews treat as signed in.
                EndDialog(1);
            } else if (outcome.result == RESULT_NOT_ACTIVATED) {
                ActivationChoice();
            } else {
                // Only this branch unlocks right away; a not-activated account stays locked until
                // ActivationChoice unlocks it.
                ShowTip(outcome.tip);
                LockControls(false);
            }
        });
    });
}

void CLoginDialog::ActivationChoice() {
    ::ShowWindow(GetHWND(), SW_HIDE);
    // The account name or phone number from the last submit goes into the string's "%s".
    const std::wstring line = Format1(Text(L"IDS_INFO_ACTIVE_ACCOUNT"), name_);
    int state = 0;
    std::wstring edit, tips;
    // The branches below act on the answer: 6 resends the mail, 7 binds a phone, and anything else
    // shows the message as a tip.
    const UINT answer = MsgBox(line + L"\r\n" + Text(L"IDS_INFO_ACTIVE_EXTENDS"), Text(L"IDS_APP_ENTITY"), 4,
                               Text(L"IDS_RESEND_ACTIVE"), Text(L"IDS_BIND_MOBILE"), L"", state, edit, tips, 0, 0);
    // On 7 the window stays hidden while the bind dialog runs and is shown again afterwards.
    if (answer != 7) ::ShowWindow(GetHWND(), SW_SHOW);
    if (answer == 6) {
        ShowTip(L"IDS_INFO_ACTIVE_SENDING");
        // The request leaves the window thread; its outcome comes back as a tip.
        HelperThreads::Program().Start([this, hwnd = GetHWND(), name = name_] {
            int result = 0;
            // Only whether the request went out picks the tip; result is not read.
            const bool sent = SendActivation(name, result);
            OnWindow(hwnd, [this, sent] {
                ShowTip(sent ? L"IDS_INFO_ACTIVE_SENT_SUCCEED" : L"IDS_INFO_ACTIVE_SEND_FAILED");
                LockControls(false);
            });
        });
        // Returning here skips the unlock below; the controls stay locked until the worker's
        // callback runs.
        return;
    }
    if (answer == 7) {
        // A message sent to the window's own thread runs OnBindPhone directly, and the bind
        // dialog's end code comes back; 1 counts as activated.
        const LRESULT code = ::SendMessage(GetHWND(), WM_CLIENT_BIND_PHONE, 0, 0);
        ShowTip(code == 1 ? L"IDS_ACCOUNT_ACTIVED" : L"IDS_BIND_PHONE_FAILED");
        ::ShowWindow(GetHWND(), SW_SHOW);
    } else if (UI::CVelourView* tip = GetChildById(IDV_TIP)) {
        tip->SetText(line);
        tip->SetVisible(TRUE);
        tip->RedrawView(TRUE);
    }
    LockControls(false);
}

LRESULT CLoginDialog::OnBindPhone(WPARAM, LPARAM) {
    // The bind dialog receives the name read at the last submit, an account or a prefixed phone
    // number.
    CBindPhoneDlg dialog(name_);
    return dialog.DoModal(GetHWND());
}

void CLoginDialog::OnChooseCountry(UINT, WPARAM, LPARAM) {
    ChosenCountry chosen;
    // If the picker is cancelled, the prefix stays as it was.
    if (!PickCountry(nullptr, chosen)) return;
    if (UI::CVelourView* prefix = GetChildById(IDV_PREFIX)) {
        prefix->SetText(chosen.dialCode);
        prefix->RedrawView(TRUE);
    }
}

void CLoginDialog::OnRegister(UINT, WPARAM, LPARAM) {
    ::ShowWindow(GetHWND(), SW_HIDE);
    // The login window stays hidden for the whole of the modal registration.
    CRegistDialog dialog;
    dialog.DoModal(GetHWND());
    // What the registration read at its last attempt, valid or not.
    if (UI::CVelourView* account = GetChildById(IDV_ACCOUNT)) account->SetText(dialog.Account());
    if (UI::CVelourView* password = GetChildById(IDV_PASSWORD)) password->SetText(dialog.Password());
    ::ShowWindow(GetHWND(), SW_SHOW);
    RedrawView(TRUE);
}

void CLoginDialog::OnFindPassword(UINT, WPARAM, LPARAM) {
    ::ShowWindow(GetHWND(), SW_HIDE);
    CFindPwdDialog dialog;
    // Nothing is read back from password recovery.
    dialog.DoModal(GetHWND());
    ::ShowWindow(GetHWND(), SW_SHOW);
}
