// The client's small modal dialogs: settings (the obfuscation mode), the
// close choice (minimise or exit, optionally remembered), about, and the
// manual proxy-setting help.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace UI {
class CVelourComboBox;
class CVelourRadioGroup;
class CVelourRadioButton;
class CVelourCheckBox;
}  // namespace UI

inline constexpr const wchar_t* kCloseChooseIdKey = L"CloseChooseID";
inline constexpr const wchar_t* kOnCloseExitKey = L"OnCloseExit";
inline constexpr const wchar_t* kObscureModeKey = L"ObscureMode";
// The about dialog's addresses are settings; these are their defaults.
inline constexpr const wchar_t* kSupportEmailKey = L"SupportEmail";
inline constexpr const wchar_t* kSupportEmail = L"support@pelmora.net";
inline constexpr const wchar_t* kHomePageKey = L"HomePage";
inline constexpr const wchar_t* kHomePage = L"https://www.pelmora.net";
// The client's version and release date come from the build.
inline constexpr const wchar_t* kProgramVersion = L"V" PELMORA_VERSION L" " PELMORA_VERSION_LABEL;
inline constexpr const wchar_t* kReleaseDate = L"" PELMORA_RELEASE_DATE;

// The parts of a comma-separated option list.
std::vector<std::wstring> SplitOptions(const std::wstring& text);
// The text of the string id with its "%s" replaced by the values in turn;
// nothing else in the text is read as a format.
std::wstring FormatValues(const wchar_t* id, std::initializer_list<std::wstring> values);
// The same with one value.
std::wstring FormatText(const wchar_t* id, const std::wstring& value);

// The keys of a small dialog worked by the keyboard over its stops (the
// controls Tab visits, in order); defaultId is the button that Return presses
// when no button has the focus. True when the key was taken.
bool StopKeyDown(UI::CVelourDialog& dialog, const std::vector<UI::CVelourView*>& stops, int32_t defaultId, UINT key);

class CSettingDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CSettingDialog();
    ~CSettingDialog() override;
    void OnInitDialog() override;
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void OnSave(UINT code, WPARAM id, LPARAM source);

private:
    // The controls the keyboard visits, in Tab order: the two lists and Save.
    std::vector<UI::CVelourView*> FocusStops();
    UI::CVelourComboBox* obscureList_ = nullptr;
    UI::CVelourComboBox* driveList_ = nullptr;
};

class CCloseDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CCloseDialog();
    ~CCloseDialog() override;
    void OnInitDialog() override;
    BOOL HandleEndDialog() override;
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleEscKeyDown(BOOL& handled) override;
    void OnConfirm(UINT code, WPARAM id, LPARAM source);
    void OnCancelCommand(UINT code, WPARAM id, LPARAM source);
    // Whether a tray holds the program's icon: without one the window is
    // minimised instead, and the first choice says so. Before DoModal.
    void SetInTray(bool inTray) { inTray_ = inTray; }

private:
    bool inTray_ = true;
    // The controls the keyboard visits, in Tab order: the choice, the
    // remember box, Cancel and OK.
    std::vector<UI::CVelourView*> FocusStops();
    UI::CVelourRadioGroup* group_ = nullptr;
    UI::CVelourRadioButton* exitRadio_ = nullptr;
    UI::CVelourCheckBox* remember_ = nullptr;
    UI::CVelourView* confirm_ = nullptr;
    UI::CVelourView* cancel_ = nullptr;
};

class CAboutDialog : public UI::CVelourDialog {
public:
    CAboutDialog();
    ~CAboutDialog() override;
    void OnInitDialog() override;
};

class CProxySetHelp : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // port: the HTTP proxy's, which the steps name.
    explicit CProxySetHelp(int32_t port = 1080);
    void OnInitDialog() override;

private:
    int32_t port_;
};
