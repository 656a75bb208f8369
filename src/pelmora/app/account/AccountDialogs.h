// The account dialogs around the sign-in: registration, password recovery
// and change, phone binding; and the activation prompt. Each checks its
// input, locks its controls and runs one request on a worker whose outcome
// comes back to the dialog's own thread. A dialog refuses to close while its
// request runs, so no worker outlives it.
#pragma once

#include "app/flow/AccountFlows.h"
#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class CAccountDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CAccountDialog(const wchar_t* layout, int32_t tipId);
    BOOL HandleEndDialog() override;
    bool IsBusy() const { return busy_ > 0; }

protected:
    void ShowTip(const std::wstring& id);
    void SetStates(std::initializer_list<int32_t> ids, bool disabled);
    std::wstring ChildText(int32_t id);
    void ErrorBox();
    // A message box with the text of the id (or the text itself), the
    // application's name as caption, one button.
    void InfoBox(const std::wstring& text);
    // work runs on a worker; done runs on this dialog's thread afterwards.
    void RunWorker(std::function<AccountOutcome()> work, std::function<void(const AccountOutcome&)> done);

private:
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    int32_t tipId_;
    std::atomic<int> busy_{0};
};

class CRegistDialog : public CAccountDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CRegistDialog();
    void HandleReturnKeyDown(BOOL& handled) override;
    // What the last submit attempt read, valid or not.
    const std::wstring& Account() const { return account_; }
    const std::wstring& Password() const { return password_; }

private:
    void OnSubmit(UINT code, WPARAM id, LPARAM source);
    void OnFindPassword(UINT code, WPARAM id, LPARAM source);
    void Lock(bool lock);
    std::wstring account_, password_, confirmation_;
};

class CFindPwdDialog : public CAccountDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CFindPwdDialog();
    void OnInitDialog() override;
    void HandleReturnKeyDown(BOOL& handled) override;

private:
    void OnSwitchLoginType(UINT code, WPARAM id, LPARAM source);
    void OnSubmit(UINT code, WPARAM id, LPARAM source);
    void OnChooseCountry(UINT code, WPARAM id, LPARAM source);
    bool accountMode_ = true;
    std::wstring target_;
};

class CSetPwdDialog : public CAccountDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CSetPwdDialog();
    void HandleReturnKeyDown(BOOL& handled) override;

private:
    void OnSubmit(UINT code, WPARAM id, LPARAM source);
    void OnFindPassword(UINT code, WPARAM id, LPARAM source);
    void Lock(bool lock);
    std::wstring old_, new_, confirmation_;
};

class CBindPhoneDlg : public CAccountDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CBindPhoneDlg(const std::wstring& account);
    ~CBindPhoneDlg() override;
    void OnInitDialog() override;
    void HandleReturnKeyDown(BOOL& handled) override;
    BOOL HandleEndDialog() override;

    const std::wstring& IsoCode() const { return isoCode_; }
    int Countdown() const { return countdown_; }

private:
    void OnTimer(WPARAM wParam, BOOL& handled);
    void OnChooseCountry(UINT code, WPARAM id, LPARAM source);
    void OnGetAuthCode(UINT code, WPARAM id, LPARAM source);
    void OnSubmit(UINT code, WPARAM id, LPARAM source);
    void ResetSendButton();
    void UnlockInput();

    int countdown_ = 120;
    std::wstring account_;
    std::wstring isoCode_ = L"CN";
    std::wstring dialCode_, phone_, code_;
    // Cleared when the dialog ends: a late location answer is dropped.
    std::shared_ptr<std::atomic<bool>> alive_;
};

// Asks on the dialog whether to send the activation mail again; the sending
// then runs in the background. True when the user chose to send it.
bool PromptActivation(const std::wstring& account, UI::CVelourDialog* dialog);
// Worker entry: sends the activation mail, drops the outcome, frees the copy.
void SendActivationThread(wchar_t* account);
