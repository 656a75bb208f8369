// The sign-in dialog: an account name or a phone number with a password; the
// request runs on a worker, the reply goes into the login record.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <functional>
#include <string>

// What a sign-in attempt came to.
// Sent to the login dialog to run the bind-phone dialog; answers its end code.
inline constexpr uint32_t WM_CLIENT_BIND_PHONE = 101032;

struct LoginOutcome {
    int32_t result = -1;      // the record's result; -1 when no reply was parsed
    std::wstring tip;         // string id of the tip to show, empty for none
};

// One sign-in with the typed name and password: the matching request, the
// reply parsed into the login record, and for an accepted sign-in the
// record's account and password, LoginTime, the store (when remember is on)
// and "RemembePwd". Runs on a worker.
LoginOutcome SubmitLogin(bool accountMode, const std::wstring& name, const std::wstring& password, bool remember);

class CLoginDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CLoginDialog();

    void OnInitDialog() override;
    void HandleReturnKeyDown(BOOL& handled) override;

private:
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    void OnSwitchLoginType(UINT code, WPARAM id, LPARAM source);
    void OnSubmit(UINT code, WPARAM id, LPARAM source);
    void ShowTip(const std::wstring& id);
    void LockControls(bool lock);
    // Runs on the dialog's thread and waits (a worker's view change).
    static void OnWindow(HWND hwnd, std::function<void()> call);
    void ActivationChoice();
    LRESULT OnBindPhone(WPARAM wParam, LPARAM lParam);
    void OnChooseCountry(UINT code, WPARAM id, LPARAM source);
    void OnRegister(UINT code, WPARAM id, LPARAM source);
    void OnFindPassword(UINT code, WPARAM id, LPARAM source);

    std::wstring name_;
    std::wstring password_;
    bool remember_ = true;
    bool accountMode_ = true;
};
