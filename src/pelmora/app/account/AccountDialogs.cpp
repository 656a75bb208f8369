/*
 * Dialogs for registering an account, recovering and changing a password and binding a phone
 * number. Each submit reads its fields, checks them with a Check* function, locks its inputs and
 * hands the Submit* or Request* call to RunWorker, which runs it on a helper thread and delivers
 * the outcome back on the dialog's thread through WM_CLIENT_RUN_CALL and OnRunCall. A busy count
 * in the base dialog blocks both a second submission and closing until that outcome has been
 * handled. The phone dialog also presets its dial code from a location lookup and drives a
 * one-second countdown before a code may be asked for again.
 */
#include "app/account/AccountDialogs.h"

#include "app/flow/HelperThreads.h"

#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/nodes/CountryChoice.h"
#include "services/system/Utility.h"

#include "velourui/VelourUI.h"
#include "velourui/VelourView.h"

#include <memory>
#include <thread>

namespace {

// Looks up a string resource by its id.
std::wstring Text(const std::wstring& id) { return UI::VelourUI::GetString(id.c_str()); }

// A closure passed by address in LPARAM; it lives on the worker's stack, which stays valid because
// SendMessage waits until OnRunCall has returned.
struct WorkerCall {
    std::function<void()> call;
};

constexpr UINT_PTR TIMER_RESEND_COUNTDOWN = 1;

}  // namespace

// ---- CAccountDialog ----

VELOUR_BEGIN_MESSAGE_MAP(CAccountDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CAccountDialog::OnRunCall);
VELOUR_END_MESSAGE_MAP()

CAccountDialog::CAccountDialog(const wchar_t* layout, int32_t tipId) : UI::CVelourDialog(layout), tipId_(tipId) {}

BOOL CAccountDialog::HandleEndDialog() {
    // The worker reports back to this dialog: it may not end under it.
    if (busy_ > 0) return FALSE;
    return UI::CVelourDialog::HandleEndDialog();
}

// Runs the closure on the dialog's thread; a null LPARAM is ignored.
LRESULT CAccountDialog::OnRunCall(WPARAM, LPARAM lParam) {
    if (auto* item = reinterpret_cast<WorkerCall*>(lParam)) item->call();
    return 1;
}

void CAccountDialog::ShowTip(const std::wstring& id) {
    if (UI::CVelourView* tip = GetChildById(tipId_)) {
        tip->SetText(Text(id));
        tip->SetVisible(TRUE);
        tip->RedrawView(TRUE);
    }
}

// Children that do not exist are skipped; the whole dialog is redrawn once after all states are
// set.
void CAccountDialog::SetStates(std::initializer_list<int32_t> ids, bool disabled) {
    for (int32_t id : ids)
        if (UI::CVelourView* view = GetChildById(id))
            view->SetState(disabled ? UI::ViewState::Disabled : UI::ViewState::Normal);
    RedrawView(TRUE);
}

// Empty when the child does not exist, so the Check* functions see a blank field.
std::wstring CAccountDialog::ChildText(int32_t id) {
    UI::CVelourView* view = GetChildById(id);
    return view ? view->GetText() : std::wstring();
}

void CAccountDialog::ErrorBox() {
    int state = 0;
    std::wstring edit, tips;
    MsgBox(Text(L"IDS_ERROR_RES_NOTFOUND"), Text(L"IDS_APP_ENTITY"), 16, L"", L"", L"", state, edit, tips, 0, 0);
}

void CAccountDialog::InfoBox(const std::wstring& text) {
    int state = 0;
    std::wstring edit, tips;
    MsgBox(text, L"", 0, L"", L"", L"", state, edit, tips, 0, 0);
}

// The count rises on the dialog's thread before the thread starts, so IsBusy already holds when
// the caller returns and a second Return press is ignored.
void CAccountDialog::RunWorker(std::function<AccountOutcome()> work, std::function<void(const AccountOutcome&)> done) {
    ++busy_;
    // The window handle is taken now, so the worker only needs the handle to reach the dialog
    // again.
    HelperThreads::Program().Start([this, hwnd = GetHWND(), work = std::move(work), done = std::move(done)] {
        // The outcome and done are captured by reference below; that holds because SendMessage
        // blocks this thread until the closure has run.
        const AccountOutcome outcome = work();
        // The dialog refuses to end while busy, so its window is there; the
        // count drops on the dialog's thread before the outcome may end it.
        WorkerCall item{[this, &outcome, &done] {
            --busy_;
            done(outcome);
        }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    });
}

// ---- activation ----

void SendActivationThread(wchar_t* account) {
    // Takes ownership of the buffer made by PromptActivation, so it is freed on return whatever
    // SendActivation does; the result is not used.
    std::unique_ptr<wchar_t[]> copy(account);
    int result = 0;
    SendActivation(copy.get(), result);
}

bool PromptActivation(const std::wstring& account, UI::CVelourDialog* dialog) {
    if (!dialog) return false;
    int state = 0;
    std::wstring edit, tips;
    const UINT answer = dialog->MsgBox(FormatString(Text(L"IDS_INFO_ACTIVE_ACCOUNT").c_str(), account.c_str()),
                                       Text(L"IDS_APP_ENTITY"), 4, Text(L"IDS_RESEND_ACTIVE"),
                                       Text(L"IDS_IGNORE_PROMPT"), L"", state, edit, tips, 0, 0);
    // Any answer but 6 sends nothing; true is returned once the answer is 6, whether or not the
    // helper thread started.
    if (answer != 6) return false;
    // The copy includes the terminator; the thread owns it from here, or it is freed here when
    // Start refuses.
    auto* copy = new wchar_t[account.size() + 1];
    std::copy(account.c_str(), account.c_str() + account.size() + 1, copy);
    if (!HelperThreads::Program().Start([copy] { SendActivationThread(copy); })) delete[] copy;
    return true;
}

// ---- CRegistDialog ----

namespace {
constexpr int32_t IDV_REG_ACCOUNT = 200002, IDV_REG_PASSWORD = 200004, IDV_REG_CONFIRM = 200006,
                  IDV_REG_SUBMIT = 200009, IDV_REG_FIND = 200008, IDV_TIP = 900000;
}

VELOUR_BEGIN_MESSAGE_MAP(CRegistDialog, CAccountDialog)
    messageMap.AddCommandHandle(IDV_REG_SUBMIT, &CRegistDialog::OnSubmit);
    messageMap.AddCommandHandle(IDV_REG_FIND, &CRegistDialog::OnFindPassword);
VELOUR_END_MESSAGE_MAP()

CRegistDialog::CRegistDialog() : CAccountDialog(L"RegistDialog.xml", IDV_TIP) {}

// The find-password link is locked too, so recovery cannot open while a registration is submitted.
void CRegistDialog::Lock(bool lock) {
    SetStates({IDV_REG_ACCOUNT, IDV_REG_PASSWORD, IDV_REG_CONFIRM, IDV_REG_SUBMIT, IDV_REG_FIND}, lock);
}

// The submit button and the Return key take one path, so both are guarded by IsBusy and the same
// checks.
void CRegistDialog::OnSubmit(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    HandleReturnKeyDown(handled);
}

// Password recovery over a dialog that hides meanwhile.
static void FindPasswordOver(HWND dialog) {
    ::ShowWindow(dialog, SW_HIDE);
    // The recovery dialog is modal over the hidden dialog, which is shown again however recovery
    // ends.
    CFindPwdDialog recovery;
    recovery.DoModal(dialog);
    ::ShowWindow(dialog, SW_SHOW);
}

void CRegistDialog::OnFindPassword(UINT, WPARAM, LPARAM) {
    FindPasswordOver(GetHWND());
}

void CRegistDialog::HandleReturnKeyDown(BOOL&) {
    if (IsBusy()) return;
    if (!GetChildById(IDV_REG_ACCOUNT) || !GetChildById(IDV_REG_PASSWORD) || !GetChildById(IDV_REG_CONFIRM))
        return ErrorBox();
    // Kept in members because the done callback formats its message with account_ after the worker
    // returns.
    account_ = ChildText(IDV_REG_ACCOUNT);
    password_ = ChildText(IDV_REG_PASSWORD);
    confirmation_ = ChildText(IDV_REG_CONFIRM);
    const std::wstring tip = CheckRegistInput(account_, password_, confirmation_);
    if (!tip.empty()) return ShowTip(tip);
    Lock(true);
    ShowTip(L"IDS_INFO_SUBMIT");
    RunWorker([account = account_, password = password_] { return SubmitRegist(account, password); },
              [this](const AccountOutcome& outcome) {
                  // Results 0 and 13 both end the dialog with an info box naming the account; any
                  // other result shows its tip and unlocks the fields for another try.
                  if (outcome.result == 0 || outcome.result == 13) {
                      ::ShowWindow(GetHWND(), SW_HIDE);
                      InfoBox(FormatString(Text(outcome.tip).c_str(), account_.c_str()));
                      EndDialog(1);
                      return;
                  }
                  ShowTip(outcome.tip);
                  Lock(false);
              });
}

// ---- CFindPwdDialog ----

namespace {
constexpr int32_t IDV_FP_AREA = 200003, IDV_FP_AREA2 = 200011, IDV_FP_PHONE_AREA = 200006, IDV_FP_ACCOUNT = 200004,
                  IDV_FP_PHONE = 200010, IDV_FP_PREFIX = 200008, IDV_FP_SWITCH = 200009, IDV_FP_SWITCH2 = 200012,
                  IDV_FP_SUBMIT = 200005, IDV_FP_COUNTRY = 200007;
}

VELOUR_BEGIN_MESSAGE_MAP(CFindPwdDialog, CAccountDialog)
    messageMap.AddCommandRangeHandle(1001, 1002, &CFindPwdDialog::OnSwitchLoginType);
    messageMap.AddCommandHandle(IDV_FP_SUBMIT, &CFindPwdDialog::OnSubmit);
    messageMap.AddCommandHandle(IDV_FP_COUNTRY, &CFindPwdDialog::OnChooseCountry);
VELOUR_END_MESSAGE_MAP()

CFindPwdDialog::CFindPwdDialog() : CAccountDialog(L"FindPwdDialog.xml", IDV_TIP) {}

void CFindPwdDialog::OnInitDialog() {
    CAccountDialog::OnInitDialog();
    // Both switch views get the same popup menu.
    for (int32_t id : {IDV_FP_SWITCH, IDV_FP_SWITCH2})
        if (UI::CVelourView* view = GetChildById(id)) {
            view->SetMenu(L"SwitchAccount.xml");
            view->SetMenuPopup(TRUE);
        }
}

void CFindPwdDialog::OnSwitchLoginType(UINT, WPARAM id, LPARAM) {
    if (id != 1001 && id != 1002) return;
    // 1001 shows both account areas and hides the phone area; 1002 does the reverse.
    const bool account = id == 1001;
    for (int32_t area : {IDV_FP_AREA, IDV_FP_AREA2})
        if (UI::CVelourView* view = GetChildById(area)) view->SetVisible(account);
    if (UI::CVelourView* view = GetChildById(IDV_FP_PHONE_AREA)) view->SetVisible(!account);
    RedrawView(TRUE);
}

void CFindPwdDialog::OnChooseCountry(UINT, WPARAM, LPARAM) {
    ChosenCountry chosen;
    // Only the prefix text is set; unlike the phone dialog, no ISO code is kept.
    if (PickCountry(nullptr, chosen))
        if (UI::CVelourView* prefix = GetChildById(IDV_FP_PREFIX)) {
            prefix->SetText(chosen.dialCode);
            prefix->RedrawView(TRUE);
        }
}

void CFindPwdDialog::OnSubmit(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    HandleReturnKeyDown(handled);
}

void CFindPwdDialog::HandleReturnKeyDown(BOOL&) {
    if (IsBusy()) return;
    if (!GetChildById(IDV_FP_ACCOUNT)) return ErrorBox();
    UI::CVelourView* area = GetChildById(IDV_FP_AREA);
    // Account mode when the area is absent or visible; in phone mode the target joins prefix and
    // number, so prefix 86 and phone 123 give 86123.
    accountMode_ = area == nullptr || area->IsVisible();
    target_ = accountMode_ ? ChildText(IDV_FP_ACCOUNT) : ChildText(IDV_FP_PREFIX) + ChildText(IDV_FP_PHONE);
    // An empty target starts no worker and leaves the fields unlocked.
    if (target_.empty()) return ShowTip(L"IDS_ALERT_ACCOUNT_NULL");
    SetStates({IDV_FP_ACCOUNT, IDV_FP_PHONE, IDV_FP_SUBMIT}, true);
    ShowTip(L"IDS_INFO_SUBMIT");
    RunWorker([accountMode = accountMode_, target = target_] { return SubmitFindPassword(accountMode, target); },
              [this](const AccountOutcome& outcome) {
                  // Only result 0 ends the dialog; any other result re-enables the fields.
                  if (outcome.result == 0) {
                      ::ShowWindow(GetHWND(), SW_HIDE);
                      InfoBox(Text(outcome.tip));
                      EndDialog(1);
                      return;
                  }
                  ShowTip(outcome.tip);
                  SetStates({IDV_FP_ACCOUNT, IDV_FP_PHONE, IDV_FP_SUBMIT}, false);
              });
}

// ---- CSetPwdDialog ----

namespace {
constexpr int32_t IDV_SP_OLD = 200002, IDV_SP_NEW = 200004, IDV_SP_CONFIRM = 200006, IDV_SP_SUBMIT = 200009,
                  IDV_SP_FIND = 200008;
}

VELOUR_BEGIN_MESSAGE_MAP(CSetPwdDialog, CAccountDialog)
    messageMap.AddCommandHandle(IDV_SP_SUBMIT, &CSetPwdDialog::OnSubmit);
    messageMap.AddCommandHandle(IDV_SP_FIND, &CSetPwdDialog::OnFindPassword);
VELOUR_END_MESSAGE_MAP()

CSetPwdDialog::CSetPwdDialog() : CAccountDialog(L"SetPwdDialog.xml", IDV_TIP) {}

void CSetPwdDialog::Lock(bool lock) { SetStates({IDV_SP_OLD, IDV_SP_NEW, IDV_SP_CONFIRM, IDV_SP_SUBMIT, IDV_SP_FIND}, lock); }

void CSetPwdDialog::OnSubmit(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    HandleReturnKeyDown(handled);
}

void CSetPwdDialog::OnFindPassword(UINT, WPARAM, LPARAM) {
    FindPasswordOver(GetHWND());
}

void CSetPwdDialog::HandleReturnKeyDown(BOOL&) {
    if (IsBusy()) return;
    if (!GetChildById(IDV_SP_OLD) || !GetChildById(IDV_SP_NEW) || !GetChildById(IDV_SP_CONFIRM)) return ErrorBox();
    old_ = ChildText(IDV_SP_OLD);
    new_ = ChildText(IDV_SP_NEW);
    confirmation_ = ChildText(IDV_SP_CONFIRM);
    // The old password is checked against a copy of the stored login record.
    const std::wstring tip = CheckSetPwdInput(old_, new_, confirmation_, GetLoginInfoCopy().Password);
    if (!tip.empty()) return ShowTip(tip);
    Lock(true);
    ShowTip(L"IDS_INFO_SUBMIT");
    RunWorker([oldPwd = old_, newPwd = new_] { return SubmitSetPassword(oldPwd, newPwd); },
              [this](const AccountOutcome& outcome) {
                  if (outcome.result == 0) {
                      ::ShowWindow(GetHWND(), SW_HIDE);
                      InfoBox(Text(outcome.tip));
                      EndDialog(1);
                      return;
                  }
                  ShowTip(outcome.tip);
                  Lock(false);
              });
}

// ---- CBindPhoneDlg ----

namespace {
// Ids of the phone dialog's children.
constexpr int32_t IDV_BP_COUNTRY = 100008, IDV_BP_DIAL = 100009, IDV_BP_PHONE = 100010, IDV_BP_SEND = 100006,
                  IDV_BP_SEND_TEXT = 100001, IDV_BP_CODE = 100005, IDV_BP_SUBMIT = 100011, IDV_BP_MESSAGE = 100012;
}

VELOUR_BEGIN_MESSAGE_MAP(CBindPhoneDlg, CAccountDialog)
    messageMap.AddHandle(WM_TIMER, &CBindPhoneDlg::OnTimer);
    messageMap.AddCommandHandle(IDV_BP_COUNTRY, &CBindPhoneDlg::OnChooseCountry);
    messageMap.AddCommandHandle(IDV_BP_SEND, &CBindPhoneDlg::OnGetAuthCode);
    messageMap.AddCommandHandle(IDV_BP_SUBMIT, &CBindPhoneDlg::OnSubmit);
VELOUR_END_MESSAGE_MAP()

CBindPhoneDlg::CBindPhoneDlg(const std::wstring& account)
    : CAccountDialog(L"BindPhone.xml", IDV_BP_MESSAGE), account_(account),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

// Clearing the shared flag makes a late location reply do nothing; the countdown timer is stopped
// if the window still exists.
CBindPhoneDlg::~CBindPhoneDlg() {
    *alive_ = false;
    if (GetHWND()) ::KillTimer(GetHWND(), TIMER_RESEND_COUNTDOWN);
}

void CBindPhoneDlg::OnInitDialog() {
    CAccountDialog::OnInitDialog();
    // The location only presets the country; the dialog does not wait for it.
    HelperThreads::Program().Start([this, hwnd = GetHWND(), alive = alive_] {
        // The lookup is not counted in busy_, so the dialog may end meanwhile; the flag is checked
        // before the send and again on the dialog's thread, since the dialog may end between the
        // two.
        std::wstring iso, tel;
        if (!FetchLocation(iso, tel) || !*alive) return;
        WorkerCall item{[this, &alive, &iso, &tel] {
            if (!*alive) return;
            isoCode_ = iso;
            if (UI::CVelourView* dial = GetChildById(IDV_BP_DIAL)) {
                dial->SetText(tel);
                dial->RedrawView(TRUE);
            }
        }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    });
}

BOOL CBindPhoneDlg::HandleEndDialog() {
    if (IsBusy()) return FALSE;
    *alive_ = false;
    return CAccountDialog::HandleEndDialog();
}

void CBindPhoneDlg::OnChooseCountry(UINT, WPARAM, LPARAM) {
    ChosenCountry chosen;
    if (!PickCountry(GetHWND(), chosen)) return;
    // The ISO code is kept for the Check* calls, which receive it beside the dial code.
    isoCode_ = chosen.isoCode;
    if (UI::CVelourView* dial = GetChildById(IDV_BP_DIAL)) {
        dial->SetText(chosen.dialCode);
        dial->RedrawView(TRUE);
    }
}

// Restores the send button's text, colour and state and stops the countdown; it is used both by
// failures and by the end of the countdown.
void CBindPhoneDlg::ResetSendButton() {
    if (UI::CVelourView* send = GetChildById(IDV_BP_SEND)) {
        send->SetChildText(IDV_BP_SEND_TEXT, Text(L"IDS_GET_VCODE"));
        send->SetChildFontColor(IDV_BP_SEND_TEXT, L"ID_COLOR_WHITE");
        send->SetState(UI::ViewState::Normal);
        send->RedrawView(TRUE);
    }
    ::KillTimer(GetHWND(), TIMER_RESEND_COUNTDOWN);
}

void CBindPhoneDlg::UnlockInput() { SetStates({IDV_BP_COUNTRY, IDV_BP_PHONE}, false); }

void CBindPhoneDlg::OnGetAuthCode(UINT, WPARAM, LPARAM) {
    if (IsBusy()) return;
    // With one tick a second the button shows 120 down to 1, then the 121st tick finds 0 and
    // resets it, about two minutes after the request.
    countdown_ = 120;
    if (!GetChildById(IDV_BP_DIAL) || !GetChildById(IDV_BP_PHONE)) return ErrorBox();
    dialCode_ = ChildText(IDV_BP_DIAL);
    phone_ = ChildText(IDV_BP_PHONE);
    const std::wstring tip = CheckAuthCodeInput(dialCode_, isoCode_, phone_);
    if (!tip.empty()) return ShowTip(tip);
    SetStates({IDV_BP_COUNTRY, IDV_BP_PHONE}, true);
    if (UI::CVelourView* send = GetChildById(IDV_BP_SEND)) {
        send->SetChildFontColor(IDV_BP_SEND_TEXT, L"ID_COLOR_BLACK");
        send->SetState(UI::ViewState::Disabled);
    }
    ShowTip(L"IDS_INFO_GET_VCODE");
    ::SetTimer(GetHWND(), TIMER_RESEND_COUNTDOWN, 1000, nullptr);
    RunWorker([iso = isoCode_, dial = dialCode_, phone = phone_] { return RequestAuthCode(iso, dial, phone); },
              [this](const AccountOutcome& outcome) {
                  ShowTip(outcome.tip);
                  if (outcome.result == 0) return;  // the countdown runs on
                  // A failed request stops the countdown at once and unlocks the fields.
                  ResetSendButton();
                  UnlockInput();
              });
}

void CBindPhoneDlg::OnTimer(WPARAM wParam, BOOL& handled) {
    // Other timers are left unhandled for the base dialog.
    if (wParam != TIMER_RESEND_COUNTDOWN) {
        handled = FALSE;
        return;
    }
    if (countdown_ < 1) {
        ResetSendButton();
        UnlockInput();
        return;
    }
    const std::wstring text = FormatString(Text(L"IDS_WAIT_SECONDS").c_str(), countdown_);
    --countdown_;
    if (UI::CVelourView* send = GetChildById(IDV_BP_SEND)) {
        send->SetChildText(IDV_BP_SEND_TEXT, text);
        send->RedrawView(TRUE);
    }
}

void CBindPhoneDlg::OnSubmit(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    HandleReturnKeyDown(handled);
}

void CBindPhoneDlg::HandleReturnKeyDown(BOOL&) {
    if (IsBusy()) return;
    if (!GetChildById(IDV_BP_DIAL) || !GetChildById(IDV_BP_PHONE) || !GetChildById(IDV_BP_CODE)) return ErrorBox();
    dialCode_ = ChildText(IDV_BP_DIAL);
    phone_ = ChildText(IDV_BP_PHONE);
    code_ = ChildText(IDV_BP_CODE);
    const std::wstring tip = CheckBindInput(dialCode_, isoCode_, phone_, code_);
    if (!tip.empty()) return ShowTip(tip);
    // Only country and phone are locked; IsBusy turns away a second submit while the worker runs.
    SetStates({IDV_BP_COUNTRY, IDV_BP_PHONE}, true);
    ShowTip(L"IDS_INFO_SUBMIT");
    RunWorker([account = account_, code = code_, dial = dialCode_, phone = phone_] {
                  return SubmitBindPhone(account, code, dial, phone);
              },
              [this](const AccountOutcome& outcome) {
                  // Success ends the dialog with no info box.
                  if (outcome.result == 0) {
                      EndDialog(1);
                      return;
                  }
                  ShowTip(outcome.tip);
                  // A positive result also resets the send button and stops the countdown; any
                  // other failure leaves the countdown running and only unlocks the fields.
                  if (outcome.result > 0) ResetSendButton();
                  UnlockInput();
              });
}
