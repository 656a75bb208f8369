/*
 * Builds the client's small modal dialogs from their layout files and lets the keyboard work them.
 * SplitOptions and FormatValues turn string-table texts into list entries and filled-in lines.
 * StopKeyDown is the shared keyboard handler: the settings and close dialogs call it from
 * HandleKeyDown after the base class has left a key unhandled, passing their current focus stops
 * and the id that Return falls back to. Those two dialogs look up their controls by id in
 * OnInitDialog and keep the pointers, which FocusStops and the command handlers read afterwards.
 * The choices are written to the settings store when the user saves, confirms or closes.
 */
#include "app/dialogs/SmallDialogs.h"

#include "app/flow/ClientCore.h"
#include "app/flow/ProgramIdentity.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include "velourui/VelourCheckBox.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

#include <algorithm>

std::vector<std::wstring> SplitOptions(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    // The loop goes from comma to comma and ends at the break after the last part, not at its
    // condition. Empty parts are dropped, so "a,,b," gives {"a","b"} and an empty text gives no
    // parts.
    while (start <= text.size()) {
        const size_t comma = text.find(L',', start);
        const size_t end = comma == std::wstring::npos ? text.size() : comma;
        if (end > start) parts.push_back(text.substr(start, end - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::wstring FormatValues(const wchar_t* id, std::initializer_list<std::wstring> values) {
    std::wstring text = UI::VelourUI::GetString(id);
    size_t at = 0;
    for (const std::wstring& value : values) {
        at = text.find(L"%s", at);
        // Placeholders beyond the values stay as written, and values beyond the placeholders are
        // ignored: "%s of %s" with {"3"} gives "3 of %s".
        if (at == std::wstring::npos) break;
        text.replace(at, 2, value);
        // The search resumes after the inserted value, so a "%s" inside a value is never replaced
        // again.
        at += value.size();
    }
    return text;
}

std::wstring FormatText(const wchar_t* id, const std::wstring& value) { return FormatValues(id, {value}); }

// ---------------------------------------------------------------------------
// The keyboard of the small dialogs

namespace {

// The stop that holds the focus: a list holds it through its edit part.
bool HoldsFocus(UI::CVelourView* stop, UI::CVelourView* focus) {
    auto* list = dynamic_cast<UI::CVelourComboBox*>(stop);
    // A list is recorded as the stop, but the focus sits in its edit part, so comparing the stop
    // alone would never match a focused list.
    return stop == focus || (list != nullptr && focus != nullptr && list->GetEditPart() == focus);
}

// The radios of a radio's group that can be chosen, in order.
std::vector<UI::CVelourRadioButton*> GroupRadios(UI::CVelourRadioButton* radio) {
    std::vector<UI::CVelourRadioButton*> radios;
    // Only visible, enabled radio siblings count, in the parent's child order; a radio without a
    // parent yields an empty list, and StopKeyDown then takes the arrow key without moving.
    if (UI::CVelourView* group = radio->GetParent())
        for (UI::CVelourView* child : group->GetAllChild())
            if (auto* other = dynamic_cast<UI::CVelourRadioButton*>(child); other && other->IsVisible() && other->IsEnable())
                radios.push_back(other);
    return radios;
}

}  // namespace

// As in the library's message box: Tab walks the stops and the focused one
// shows it; a list steps with the arrows and opens with Space or Alt+Down
// (its drop-down then takes the arrows and Return); a radio's arrows choose
// the one before or after it in its group; Space toggles a check box and
// presses a button; Return presses a focused button and anywhere else the
// default one, so it never ends a dialog unanswered.
bool StopKeyDown(UI::CVelourDialog& dialog, const std::vector<UI::CVelourView*>& stops, int32_t defaultId, UINT key) {
    UI::CVelourView* focus = dialog.GetFocusView();
    // The stop that holds the focus decides what each key does; when the focus is outside every
    // stop, current is null and only Tab and the default button act.
    const auto at = std::find_if(stops.begin(), stops.end(), [focus](UI::CVelourView* stop) { return HoldsFocus(stop, focus); });
    UI::CVelourView* current = at == stops.end() ? nullptr : *at;
    auto* list = dynamic_cast<UI::CVelourComboBox*>(current);
    auto* radio = dynamic_cast<UI::CVelourRadioButton*>(current);
    auto* check = dynamic_cast<UI::CVelourCheckBox*>(current);
    auto press = [&dialog](UI::CVelourView* button) {
        // The press is posted as the same WM_COMMAND the message map's command handlers take, with
        // the view's id in WPARAM and the view in LPARAM, so it runs after this key handler has
        // returned.
        dialog.PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(button->GetId())),
                            reinterpret_cast<LPARAM>(button));
    };
    switch (key) {
    case VK_TAB: {
        if (stops.empty()) return false;
        const size_t count = stops.size();
        const bool back = UI::CVelourUIHelper::IsShiftKeyDown();
        // With no focused stop, Tab goes to the first stop and Shift+Tab to the last; otherwise
        // the index wraps: with 3 stops, Shift+Tab from 0 gives (0+3-1)%3 = 2 and Tab from 2 gives
        // 0.
        size_t next = back ? count - 1 : 0;
        if (current != nullptr) {
            const size_t index = static_cast<size_t>(at - stops.begin());
            next = back ? (index + count - 1) % count : (index + 1) % count;
        }
        UI::CVelourView* target = stops[next];
        // The focus goes into a list's edit part, so HoldsFocus finds the list again on the next
        // key.
        if (auto* box = dynamic_cast<UI::CVelourComboBox*>(target); box && box->GetEditPart())
            target = box->GetEditPart();
        dialog.SetFocusView(target);
        return true;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
        const int step = (key == VK_UP || key == VK_LEFT) ? -1 : 1;
        if (radio != nullptr) {
            const std::vector<UI::CVelourRadioButton*> radios = GroupRadios(radio);
            const auto it = std::find(radios.begin(), radios.end(), radio);
            if (it == radios.end()) return true;
            // The index is clamped, not wrapped: at the first or last radio the arrow does not
            // move, yet the key still counts as taken.
            const auto index = std::clamp<std::ptrdiff_t>((it - radios.begin()) + step, 0,
                                                          static_cast<std::ptrdiff_t>(radios.size()) - 1);
            UI::CVelourRadioButton* next = radios[static_cast<size_t>(index)];
            if (next != radio) {
                // The new radio is checked only when the parent is a radio group; the focus moves
                // either way, and the whole dialog is redrawn because two radios change.
                if (auto* group = dynamic_cast<UI::CVelourRadioGroup*>(radio->GetParent())) group->SetChecked(next);
                dialog.SetFocusView(next);
                dialog.RedrawView(TRUE);
            }
            return true;
        }
        if (list == nullptr) return false;
        // Alt+Down opens the drop-down instead of stepping through the entries.
        if (key == VK_DOWN && UI::CVelourUIHelper::IsAltKeyDown()) {
            if (auto* arrow = dynamic_cast<UI::CVelourComboArrow*>(list->GetArrow())) arrow->OpenComboBar();
            return true;
        }
        const int32_t count = static_cast<int32_t>(list->GetContent().size());
        if (count == 0) return true;
        const int32_t was = list->GetCurSel();
        // With no selection (-1), Down gives 0 and Up gives clamp(-2, 0, count-1) = 0, so either
        // arrow selects the first entry.
        const int32_t next = std::clamp(was + step, 0, count - 1);
        if (next != was) {
            list->SetCurSel(next);
            list->RedrawView(TRUE);
            // The combo-change message is posted, so whatever the dialog does on a selection
            // change also runs for keyboard steps.
            dialog.PostMessageW(UI::WM_VELOUR_COMBO_SEL_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(list->GetId())),
                                reinterpret_cast<LPARAM>(list));
        }
        return true;
    }
    case VK_SPACE:
        if (list != nullptr) {
            if (auto* arrow = dynamic_cast<UI::CVelourComboArrow*>(list->GetArrow())) arrow->OpenComboBar();
        } else if (check != nullptr) {
            check->SetChecked(check->IsChecked() ? FALSE : TRUE);
            check->RedrawView(TRUE);
        } else if (radio != nullptr) {
            // Space only checks an unchecked radio; it never unchecks one.
            if (auto* group = dynamic_cast<UI::CVelourRadioGroup*>(radio->GetParent()); group && !radio->IsChecked()) {
                group->SetChecked(radio);
                dialog.RedrawView(TRUE);
            }
        } else if (current != nullptr) {
            press(current);
        } else {
            return false;
        }
        return true;
    case VK_RETURN:
        // Return presses the focused stop only when it is neither a list, a radio nor a check box;
        // on those it falls through to the default button, so a choice followed by Return confirms
        // it.
        if (current != nullptr && list == nullptr && radio == nullptr && check == nullptr) {
            press(current);
            return true;
        }
        // The default button must be visible and enabled; otherwise the key is left to other
        // handlers.
        if (UI::CVelourView* button = dialog.GetChildById(defaultId); button && button->IsVisible() && button->IsEnable()) {
            press(button);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Settings

VELOUR_BEGIN_MESSAGE_MAP(CSettingDialog, UI::CVelourDialog)
    messageMap.AddCommandHandle(100007, &CSettingDialog::OnSave);
VELOUR_END_MESSAGE_MAP()

CSettingDialog::CSettingDialog() : UI::CVelourDialog(L"SettingDialog.xml") {}
CSettingDialog::~CSettingDialog() = default;

void CSettingDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // The pointers kept here are what FocusStops and OnSave read; a layout without these ids
    // leaves them null, and that list is then skipped everywhere.
    obscureList_ = dynamic_cast<UI::CVelourComboBox*>(GetChildById(100003));
    driveList_ = dynamic_cast<UI::CVelourComboBox*>(GetChildById(100006));
    if (obscureList_ != nullptr) {
        obscureList_->ResetContent();
        // An entry's index is the mode number: the stored g_nObscureMode selects the entry here,
        // and OnSave stores the selected index back.
        for (const std::wstring& part : SplitOptions(UI::VelourUI::GetString(L"IDS_OBSCURE_MODE_OPT")))
            obscureList_->AddContent(part);
        const int current = g_nObscureMode;
        const int count = static_cast<int>(obscureList_->GetContent().size());
        // A stored mode outside the list shows the first entry.
        obscureList_->SetCurSel(current >= 0 && current < count ? current : 0);
    }
    if (driveList_ != nullptr) {
        driveList_->ResetContent();
        for (const std::wstring& part : SplitOptions(UI::VelourUI::GetString(L"IDS_DRIVE_MODE_OPT")))
            driveList_->AddContent(part);
        driveList_->SetCurSel(0);
        // The client has one driver, the one its whole-system mode uses, and
        // nothing keeps a choice: the list only says which, greyed, out of
        // the mouse's and the Tab key's reach.
        driveList_->SetEnable(FALSE);
    }
}

// The stops are rebuilt on each key, so the disabled drive list is left out and Tab goes from the
// mode list straight to Save.
std::vector<UI::CVelourView*> CSettingDialog::FocusStops() {
    std::vector<UI::CVelourView*> stops;
    for (UI::CVelourView* view : {static_cast<UI::CVelourView*>(obscureList_),
                                  static_cast<UI::CVelourView*>(driveList_), GetChildById(100007)})
        if (view != nullptr && view->IsVisible() && view->IsEnable()) stops.push_back(view);
    return stops;
}

void CSettingDialog::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // The base class sees the key first; StopKeyDown only acts on keys the base class left
    // unhandled.
    UI::CVelourDialog::HandleKeyDown(key, repeat, flags, handled);
    if (!handled && StopKeyDown(*this, FocusStops(), 100007, key)) handled = TRUE;
}

void CSettingDialog::OnSave(UINT, WPARAM, LPARAM) {
    // With nothing selected, no mode is stored, but the dialog still closes.
    if (obscureList_ != nullptr && obscureList_->GetCurSel() >= 0) {
        const int mode = static_cast<int16_t>(obscureList_->GetCurSel());
        // Only a mode the store took is the one the next connection uses.
        if (SetKeyValue(kObscureModeKey, std::to_wstring(mode))) g_nObscureMode = mode;
    }
    EndDialog(1);
}

// ---------------------------------------------------------------------------
// Close choice

VELOUR_BEGIN_MESSAGE_MAP(CCloseDialog, UI::CVelourDialog)
    messageMap.AddCommandHandle(100008, &CCloseDialog::OnConfirm);
    messageMap.AddCommandHandle(100009, &CCloseDialog::OnCancelCommand);
VELOUR_END_MESSAGE_MAP()

CCloseDialog::CCloseDialog() : UI::CVelourDialog(L"CloseDialog.xml") {}
CCloseDialog::~CCloseDialog() = default;

void CCloseDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    group_ = dynamic_cast<UI::CVelourRadioGroup*>(GetChildById(100003));
    exitRadio_ = dynamic_cast<UI::CVelourRadioButton*>(GetChildById(100005));
    remember_ = dynamic_cast<UI::CVelourCheckBox*>(GetChildById(100007));
    confirm_ = GetChildById(100008);
    cancel_ = GetChildById(100009);
    // Without a tray, the label found under the stay view is replaced; if the layout lacks either
    // id, it keeps its own text.
    if (!inTray_)
        if (UI::CVelourView* stay = GetChildById(100004))
            if (UI::CVelourView* words = stay->GetChildById(100001))
                words->SetText(UI::VelourUI::GetString(L"IDS_CLOSE_MINIMIZE_WINDOW"));
    // Only a stored id equal to the exit radio's changes the choice; any other value, the default
    // 0 included, keeps the radio the layout checked.
    if (GetKeyValueInt(kCloseChooseIdKey, 0) == 100005 && group_ != nullptr && exitRadio_ != nullptr)
        group_->SetChecked(exitRadio_);
}

std::vector<UI::CVelourView*> CCloseDialog::FocusStops() {
    std::vector<UI::CVelourView*> stops;
    // The choice is one stop, at its checked radio; the arrows move within it.
    UI::CVelourView* choice = group_ != nullptr ? group_->GetChecked() : nullptr;
    for (UI::CVelourView* view : {choice, static_cast<UI::CVelourView*>(remember_), cancel_, confirm_})
        if (view != nullptr && view->IsVisible() && view->IsEnable()) stops.push_back(view);
    return stops;
}

void CCloseDialog::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    UI::CVelourDialog::HandleKeyDown(key, repeat, flags, handled);
    if (!handled && StopKeyDown(*this, FocusStops(), 100008, key)) handled = TRUE;
}

// It has no close button of its own: Escape is its Cancel.
void CCloseDialog::HandleEscKeyDown(BOOL& handled) {
    // If Cancel is hidden or disabled, Escape stays unhandled; otherwise the posted command
    // reaches OnCancelCommand through the message map.
    if (cancel_ != nullptr && cancel_->IsVisible() && cancel_->IsEnable()) {
        PostMessageW(WM_COMMAND, 100009, reinterpret_cast<LPARAM>(cancel_));
        handled = TRUE;
    }
}

void CCloseDialog::OnConfirm(UINT, WPARAM, LPARAM) {
    // The exit flag sets the end code either way; the remembered choice is written only when the
    // remember box is checked.
    const bool exit = exitRadio_ != nullptr && exitRadio_->IsChecked();
    if (remember_ != nullptr && remember_->IsChecked()) SetKeyValueBool(kOnCloseExitKey, exit);
    EndDialog(exit ? 6 : 7);
}

// Forwards the mapped Cancel command to the base class's OnCancel.
void CCloseDialog::OnCancelCommand(UINT code, WPARAM id, LPARAM source) { OnCancel(code, id, source); }

BOOL CCloseDialog::HandleEndDialog() {
    // The checked radio's id is stored whenever the dialog ends through here, whatever the
    // remember box says, so OnInitDialog can check the same radio next time.
    if (group_ != nullptr)
        if (UI::CVelourRadioButton* checked = group_->GetChecked())
            SetKeyValue(kCloseChooseIdKey, std::to_wstring(checked->GetId()));
    return UI::CVelourDialog::HandleEndDialog();
}

// ---------------------------------------------------------------------------
// About

namespace {

// A setting left empty has its default.
std::wstring Setting(const wchar_t* key, const wchar_t* fallback) {
    // The empty check also turns a value stored empty into the default.
    std::wstring value = GetKeyValue(key, fallback);
    return value.empty() ? fallback : value;
}

}  // namespace

CAboutDialog::CAboutDialog() : UI::CVelourDialog(L"AboutDialog.xml") {}
CAboutDialog::~CAboutDialog() = default;

void CAboutDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // Its band shows the program's name; the window is the program's About.
    SetWindowTextW(UI::VelourUI::GetString(L"IDS_MENU_ABOUT"));
    // Each line pairs a view id with a string id and the value that fills its "%s"; a view missing
    // from the layout is skipped.
    const struct {
        int32_t id;
        const wchar_t* text;
        std::wstring value;
    } lines[] = {
        {101, L"IDS_VERSION_FORMAT", kProgramVersion},
        {102, L"IDS_RELEASE_DATE", kReleaseDate},
        {103, L"IDS_EMAIL", Setting(kSupportEmailKey, kSupportEmail)},
        {104, L"IDS_HOME", Setting(kHomePageKey, kHomePage)},
        {105, L"IDS_ENGINE_VERSIONS", EngineVersionsText(g_strModuleDir)},
    };
    for (const auto& line : lines)
        if (UI::CVelourView* view = GetChildById(line.id)) view->SetText(FormatText(line.text, line.value));
}

// ---------------------------------------------------------------------------
// Proxy-setting help

VELOUR_BEGIN_MESSAGE_MAP(CProxySetHelp, UI::CVelourDialog)
VELOUR_END_MESSAGE_MAP()

CProxySetHelp::CProxySetHelp(int32_t port) : UI::CVelourDialog(L"ProxySetDialog.xml"), port_(port) {}

void CProxySetHelp::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // The step names the port itself: the usual one is said nowhere else.
    if (UI::CVelourView* step = GetChildById(4)) {
        std::wstring text = UI::VelourUI::GetString(L"IDS_PROXY_HELP_STEP3");
        // Only the first "%d" is replaced, with the port given to the constructor (1080 by
        // default).
        if (const size_t at = text.find(L"%d"); at != std::wstring::npos) text.replace(at, 2, std::to_wstring(port_));
        step->SetText(text);
    }
}
