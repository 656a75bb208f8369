#include "app/window/MainDialog.h"

#include "app/account/AccountDialogs.h"
#include "app/account/LoginDialog.h"
#include "app/browser/BrowserViews.h"
#include "app/dialogs/AppBoxViews.h"
#include "app/dialogs/DownloadFile.h"
#include "app/dialogs/SmallDialogs.h"
#include "app/flow/LoginRecord.h"
#include "app/nodes/BridgeSelector.h"
#include "app/window/ClientPanels.h"
#include "services/api/ProfileRequests.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/engine/ConnectReasonText.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include "plat/image.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "plat/tray.h"
#include "plat/user.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourView.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {
// Guards g_hMainWnd's changes against the signal thread's request. The signal
// thread holds it while the engines stop, which waits for an engine start
// whose reports wait for the window thread: the window thread takes it only
// where no engine can be starting (before the core runs, after its end).
std::mutex g_endLock;
// Read by the window thread without the lock, for that reason.
std::atomic<bool> g_endRequested = false;
constexpr WPARAM kExitCommand = 100;
}  // namespace

bool RequestProgramEnd() {
    std::lock_guard<std::mutex> guard(g_endLock);
    g_endRequested = true;
    if (g_hMainWnd != nullptr && ::IsWindow(g_hMainWnd)) {
        ::PostMessage(g_hMainWnd, WM_COMMAND, kExitCommand, 0);
        // The engines stop here, whatever the window thread is busy with;
        // the window's end (which clears g_hMainWnd under this lock before
        // the core goes) finds them stopped.
        if (g_pMainDialog != nullptr) g_pMainDialog->Core().StopForEnd(false);
        return true;
    }
    return g_pMainDialog != nullptr;
}

namespace {

constexpr UINT kTrayIconId = 10000;
// The look for a settings file that another program held at start: far
// above the keys the views' timers count up from on this window.
constexpr UINT_PTR kSettingsRetryTimer = 0x7E5E0001;
constexpr UINT kSettingsRetryMs = 1000;
constexpr int kSettingsRetryLookMs = 20;

// Views of "MainDialog.xml".
constexpr int32_t IDV_BRIEF_PANEL = 2007, IDV_ONEKEY = 2008, IDV_MODE = 2009, IDV_PROGRESS = 2011,
                  IDV_PROMPT = 2012, IDV_USER = 2013, IDV_STATUS_BAR = 2016;

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// A call handed to the window thread; the sender keeps it alive while it waits.
struct WindowCall {
    std::function<void()> call;
};

}  // namespace

VELOUR_BEGIN_MESSAGE_MAP(CMainDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CMainDialog::OnRunCall);
    messageMap.AddHandle(WM_CLIENT_OPEN_PURCHASE, &CMainDialog::OnOpenPurchase);
    messageMap.AddHandle(WM_CLIENT_ENGINE_STATE, &CMainDialog::OnEngineStateMessage);
    messageMap.AddHandle(UI::WM_VELOUR_TRAY_NOTIFY, &CMainDialog::OnTrayNotify);
    messageMap.AddHandle(UI::WM_VELOUR_ACTIVE_INSTANCE, &CMainDialog::OnActivateInstance);
    messageMap.AddHandle(WM_NCDESTROY, &CMainDialog::OnNcDestroyClient);
    messageMap.AddHandle(WM_CLOSE, &CMainDialog::OnCloseRequest);
    messageMap.AddCommandHandle(UI::ID_SYSBTN_CLOSE, &CMainDialog::OnCloseButton);
    messageMap.AddHandle(WM_QUERYENDSESSION, &CMainDialog::OnQueryEndSession);
    messageMap.AddHandle(0x0016 /* WM_ENDSESSION */, &CMainDialog::OnEndSession);
    messageMap.AddCommandRangeHandle(100, 109, &CMainDialog::OnMenuCommand);
    messageMap.AddUpdateCommandUIHandle(103, &CMainDialog::OnUpdateUserCommand);
    messageMap.AddCommandRangeHandle(2001, 2002, &CMainDialog::OnMenuCommand);
    messageMap.AddCommandHandle(IDV_ONEKEY, &CMainDialog::OnConnectButton);
    messageMap.AddCommandRangeHandle(1001, 1005, &CMainDialog::OnTabCommand);
VELOUR_END_MESSAGE_MAP()

CMainDialog::CMainDialog() : UI::CVelourDialog(L"MainDialog.xml") {
    g_pMainDialog = this;
    core_ = std::make_unique<ClientCore>(*this);
    SetNodeViewHost(this);
    SetMainWindow(this);
}

CMainDialog::~CMainDialog() {
    SetConfigWriteFailureHandler(nullptr);
    if (GetNodeViewHost() == this) SetNodeViewHost(nullptr);
    if (GetMainWindow() == this) SetMainWindow(nullptr);
    core_.reset();
    if (trayAdded_) {
        NOTIFYICONDATA data;
        data.hWnd = hwnd_;
        data.uID = kTrayIconId;
        Shell_NotifyIcon(NIM_DELETE, &data);
    }
    if (trayIcon_ != nullptr) ::DestroyIcon(trayIcon_);
    if (g_pMainDialog == this) g_pMainDialog = nullptr;
}

std::wstring SettingsProblemText(const ConfigDbState& state) {
    switch (state.kind) {
    case ConfigDbState::Kind::Damaged:
        if (state.keptAs.empty()) return FormatValues(L"IDS_SETTINGS_DAMAGED_STUCK", {g_strConfigDbPath, state.reason});
        return FormatValues(L"IDS_SETTINGS_DAMAGED", {state.reason, state.keptAs});
    case ConfigDbState::Kind::Unwritable:
        return FormatValues(L"IDS_SETTINGS_UNWRITABLE", {state.place, state.reason});
    case ConfigDbState::Kind::InUse:
        return FormatValues(L"IDS_SETTINGS_IN_USE", {state.place});
    case ConfigDbState::Kind::Ok:
        break;
    }
    return std::wstring();
}

std::wstring SettingsWriteFailedText(const std::wstring& file, const std::wstring& reason) {
    return FormatValues(L"IDS_SETTINGS_WRITE_FAILED", {file, reason});
}

void CMainDialog::OnInitDialog() {
    // Before anything reads the settings: a damaged file is set aside, and
    // the user hears of it (and of any write that fails later) once the
    // window is up.
    const ConfigDbState settingsState = CheckConfigDb();
    const std::wstring settingsProblem = SettingsProblemText(settingsState);
    UI::CVelourDialog::OnInitDialog();
    hwnd_ = GetHWND();
    windowMade_ = true;
    {
        // A request to end that came while the window was being made is
        // taken now; otherwise the start-up would run on and hold the end.
        std::lock_guard<std::mutex> guard(g_endLock);
        g_hMainWnd = hwnd_;
        if (g_endRequested) ::PostMessage(hwnd_, WM_COMMAND, kExitCommand, 0);
    }

    SetConfigWriteFailureHandler([this](const std::wstring& file, const std::wstring& reason) {
        std::fprintf(stderr, "settings not saved: %s\n", plat::WideToUtf8(reason).c_str());
        if (settingsProblemShown_.exchange(true)) return;
        const std::wstring text = SettingsWriteFailedText(file, reason);
        RunOnWindow([this, text] { ShowSettingsProblem(text); }, false);
    });
    settingsHeld_ = settingsState.kind == ConfigDbState::Kind::InUse;
    if (settingsHeld_) {
        RunOnWindow([this, settingsProblem] { ShowSettingsHeld(settingsProblem); }, false);
    } else if (!settingsProblem.empty()) {
        settingsProblemShown_ = true;
        RunOnWindow([this, settingsProblem] { ShowSettingsProblem(settingsProblem); }, false);
    }

    // Tray icon: the application icon, the application's name as its tip.
    std::unique_ptr<plat::Image> icon =
        plat::Image::FromFile(UI::CResourceManager::GetResourceFolder() + L"Pelmora/image/Pelmora.png");
    plat::PixelBuffer pixels;
    if (icon && icon->GetPixels(&pixels))
        trayIcon_ = plat::CreateIconFromPixels(pixels.width, pixels.height, pixels.bits, pixels.stride, TRUE, 0, 0);
    NOTIFYICONDATA data;
    data.hWnd = hwnd_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = UI::WM_VELOUR_TRAY_NOTIFY;
    data.hIcon = trayIcon_;
    std::wstring tip = Text(L"IDS_APP_NAME").substr(0, 127);
    std::copy(tip.begin(), tip.end(), data.szTip);
    trayAdded_ = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;

    nodeLayout_ = dynamic_cast<CNetNodeLayout*>(GetChildById(3000));
    nodeChooser_ = dynamic_cast<CChooseNode*>(GetChildById(2010));

    ShowConnection(Connection::State::Idle, 0);
    HidePrompt();
    SelectTab(1001);
    // A file another program holds would give every read its fallback (the
    // built-in server, no account): nothing is read until it is free.
    if (settingsState.kind == ConfigDbState::Kind::InUse)
        ::SetTimer(hwnd_, kSettingsRetryTimer, kSettingsRetryMs, &CMainDialog::RetrySettings);
    else
        StartOnSettings();
}

void CMainDialog::StartOnSettings() {
    AddDefaultApiServer(GetKeyValue(kDefaultApiServerKey, kDefaultApiServer));
    if (auto* appBox = dynamic_cast<CAppAddButton*>(GetChildById(2004))) appBox->LoadAppBox();
    // The start-up's network work (and the libraries it loads) waits for the
    // window to be on screen: the first paint shows none of it.
    plat::RunAfterFirstPaint([this, hwnd = hwnd_] {
        if (::IsWindow(hwnd)) core_->Start();
    });
}

void CMainDialog::RetrySettings(HWND hwnd, UINT, UINT_PTR, DWORD) {
    auto* self = dynamic_cast<CMainDialog*>(UI::CVelourWindow::FromHandle(hwnd));
    if (!self) return;
    // A short look: the window thread must not stall while the file is held.
    const ConfigDbState state = CheckConfigDb(kSettingsRetryLookMs);
    if (state.kind == ConfigDbState::Kind::InUse) return;
    ::KillTimer(hwnd, kSettingsRetryTimer);
    // The wait is over: its notice no longer holds true.
    self->settingsHeld_ = false;
    if (self->heldNotice_) self->heldNotice_->EndDialog(UI::IDOK);
    // Whatever the file was found to be now (damaged, unwritable) is told too.
    const std::wstring problem = SettingsProblemText(state);
    if (!problem.empty())
        self->RunOnWindow([self, problem] { self->ShowSettingsProblem(problem); }, false);
    self->StartOnSettings();
}

bool CMainDialog::RunOnWindow(std::function<void()> call, bool wait) {
    if (hwnd_ == nullptr || !::IsWindow(hwnd_)) return false;
    if (wait) {
        WindowCall item{std::move(call)};
        return SendMessage(hwnd_, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item)) == 1;
    }
    auto* item = new WindowCall{std::move(call)};
    if (!PostMessage(hwnd_, WM_CLIENT_RUN_CALL, 1, reinterpret_cast<LPARAM>(item))) {
        delete item;
        return false;
    }
    return true;
}

LRESULT CMainDialog::OnRunCall(WPARAM wParam, LPARAM lParam) {
    auto* item = reinterpret_cast<WindowCall*>(lParam);
    if (item == nullptr) return 0;
    item->call();
    if (wParam == 1) delete item;  // posted: the window owns it
    return 1;
}

LRESULT CMainDialog::OnEngineStateMessage(WPARAM wParam, LPARAM lParam) {
    core_->OnEngineState(static_cast<int32_t>(wParam), lParam);
    return 0;
}

void CMainDialog::SetViewText(int32_t id, const std::wstring& text) {
    if (UI::CVelourView* view = GetChildById(id)) {
        view->SetText(text);
        view->RedrawView(TRUE);
    }
}

void CMainDialog::SetViewVisible(int32_t id, bool visible) {
    if (UI::CVelourView* view = GetChildById(id)) {
        view->SetVisible(visible ? TRUE : FALSE);
        RedrawView(TRUE);
    }
}

void CMainDialog::SetStatusText(const std::wstring& text) {
    if (auto* bar = dynamic_cast<CStatusBarPanel*>(GetChildById(IDV_STATUS_BAR))) bar->SetStatusText(text);
}

void CMainDialog::ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) {
    UI::CVelourView* panel = GetChildById(IDV_BRIEF_PANEL);
    if (!panel) return;
    if (UI::CVelourView* flag = panel->GetChildById(100003); flag && !image.empty()) flag->SetImage(image);
    if (UI::CVelourView* line = panel->GetChildById(100004)) line->SetText(status);
    if (UI::CVelourView* node = panel->GetChildById(100005)) node->SetText(name);
    panel->RedrawView(TRUE);
}

void CMainDialog::ShowConnection(Connection::State state, int32_t progress) {
    const int display = ConnectDisplayOf(state);
    if (display < 0) return;
    connection_ = state;
    progress_ = progress;
    connectDisplay_ = display;
    if (auto* button = dynamic_cast<COnekeyConnect*>(GetChildById(IDV_ONEKEY))) button->SetDisplayState(display);
    if (nodeLayout_) nodeLayout_->SetState(display);
    ShowConnectionArea();
}

void CMainDialog::ShowConnectionArea() {
    UI::CVelourView* prompt = GetChildById(IDV_PROMPT);
    if (prompt && prompt->IsVisible()) return;
    // Connecting: the engine's steps; otherwise the mode view of the current
    // mode (the mode chooser in whole-system mode, the quick node chooser in
    // per-application mode), which only an idle connection lets change.
    const bool connecting = connection_ == Connection::State::Connecting && progress_ > 0;
    if (auto* progress = dynamic_cast<CMainProgress*>(GetChildById(IDV_PROGRESS))) {
        progress->SetVisible(connecting ? TRUE : FALSE);
        // A step shown again is not begun again (its bar would start over).
        if (connecting && progress_ != progressShown_) progress->ShowEngineState(progress_);
    }
    progressShown_ = connecting ? progress_ : 0;
    if (UI::CVelourView* mode = GetChildById(g_bGlobalProxy ? IDV_MODE : 2010)) {
        mode->SetVisible(connecting ? FALSE : TRUE);
        mode->SetEnable(connection_ == Connection::State::Idle ? TRUE : FALSE);
    }
    RedrawView(TRUE);
}

void CMainDialog::ShowPrompt(const std::wstring& line, const std::wstring& action, const std::wstring& second,
                             int32_t code) {
    promptCode_ = code;
    if (auto* prompt = dynamic_cast<CMainPromptPanel*>(GetChildById(IDV_PROMPT)))
        prompt->ShowPrompt(line, action, second, code, L"info.png");
}

void CMainDialog::HidePrompt() {
    // The bar and its mirror; what it covered shows the connection again.
    if (UI::CVelourView* prompt = GetChildById(IDV_PROMPT)) prompt->SetVisible(FALSE);
    ShowConnectionArea();
}

void CMainDialog::ShowBalloon(const std::wstring& text, const std::wstring& title) {
    if (!trayAdded_) return;
    NOTIFYICONDATA data;
    data.hWnd = hwnd_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_INFO;
    data.uCallbackMessage = UI::WM_VELOUR_TRAY_NOTIFY;
    data.hIcon = trayIcon_;
    data.uTimeout = 3;
    const std::wstring caption = (title.empty() ? Text(L"IDS_APP_LOCAL") : title).substr(0, 63);
    const std::wstring body = text.substr(0, 255);
    std::copy(caption.begin(), caption.end(), data.szInfoTitle);
    std::copy(body.begin(), body.end(), data.szInfo);
    Shell_NotifyIcon(NIM_MODIFY, &data);
}

void CMainDialog::SetSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    if (auto* user = dynamic_cast<CUserInfoPanel*>(GetChildById(IDV_USER))) user->SetLoginState(signedIn);
    SetMenu(signedIn ? L"LoginedMainMenu.xml" : L"MainMenu.xml");
    // Auto-connect: once, after the node list of a signed-in start.
    if (signedIn && !autoConnectDone_ && GetKeyValueBool(L"AutoConnect", false)) {
        autoConnectDone_ = true;
        PostMessage(hwnd_, WM_CLIENT_ENGINE_STATE, ENGINE_CONNECT, 0);
    }
}

void CMainDialog::ShowBilling(const BillingInfo& billing) {
    if (auto* user = dynamic_cast<CUserInfoPanel*>(GetChildById(IDV_USER))) user->ShowBilling(billing);
}

int CMainDialog::AskBalance(const std::wstring& text) {
    int check = 0;
    std::wstring edit, tips;
    return static_cast<int>(MsgBox(text, Text(L"IDS_WARM_PROMPT"), 4, Text(L"IDS_GOTO_RECHARGE"),
                                   Text(L"IDS_IGNORE_PROMPT"), L"", check, edit, tips, 0, 0));
}

void CMainDialog::PromptActivation(const std::wstring& account) {
    // The question whether to mail the activation again; the prompt bar
    // stays hidden for this code.
    ::PromptActivation(account, this);
}

int CMainDialog::MainMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
    int check = 0;
    std::wstring edit, tips;
    return static_cast<int>(MsgBox(text, caption, type, L"", L"", L"", check, edit, tips, 0, 0));
}

namespace {

// The box's one-line field holds the command, read-only, scrolled sideways
// where it is longer: selected from the start, so that Ctrl+C copies it whole.
class CCommandBox : public UI::CVelourMessageBox {
public:
    using UI::CVelourMessageBox::CVelourMessageBox;
    void OnInitDialog() override {
        UI::CVelourMessageBox::OnInitDialog();
        if (auto* field = dynamic_cast<UI::CVelourEditView*>(GetChildById(ID_EDIT))) {
            field->SetReadOnly(TRUE);
            // Read from its start ("sudo ..."), however long the path.
            field->SetCaretPos(0);
        }
    }
};

}  // namespace

UI::CVelourView* CMainDialog::HitTest(const UI::CPoint& point) {
    UI::CVelourView* hit = UI::CVelourDialog::HitTest(point);
    // A floating layout (a menu, a toast) stays above the bar.
    if (dynamic_cast<UI::CVelourFloatLayout*>(hit)) return hit;
    UI::CVelourView* bar = GetChildById(IDV_PROMPT);
    if (bar && bar->IsVisible() && bar->IsHandleMouseMove() && bar->GetRect().PtInRect(point)) return bar;
    return hit;
}

void CMainDialog::MainCommandBox(const std::wstring& text, const std::wstring& caption, const std::wstring& command) {
    std::wstring words;
    if (!WordsBeforeCommand(text, command, words)) {
        MainMessageBox(text, caption, 0);
        return;
    }
    CCommandBox box(words, caption, 0);
    box.SetEdit(command, L"", 1, 0);
    box.DoModal(hwnd_);
}

void CMainDialog::ShowSettingsHeld(const std::wstring& text) {
    // Freed before the notice came up: nothing to wait for.
    if (!settingsHeld_) return;
    settingsNoticeOpen_ = true;
    UI::CVelourMessageBox box(text, Text(L"IDS_WARM_PROMPT"), 0);
    int check = 0;
    std::wstring edit, tips;
    box.SetCheckBox(L"", check);
    box.SetButtonText(L"", L"");
    box.SetEdit(edit, tips, 0, 0);
    heldNotice_ = &box;
    box.DoModal(hwnd_);
    heldNotice_ = nullptr;
    settingsNoticeOpen_ = false;
    std::vector<std::function<void()>> waiting = std::move(afterSettingsNotice_);
    afterSettingsNotice_.clear();
    for (const std::function<void()>& call : waiting) call();
}

void CMainDialog::ShowSettingsProblem(const std::wstring& text) {
    settingsNoticeOpen_ = true;
    MainMessageBox(text, Text(L"IDS_WARM_PROMPT"), 0);
    settingsNoticeOpen_ = false;
    std::vector<std::function<void()>> waiting = std::move(afterSettingsNotice_);
    afterSettingsNotice_.clear();
    for (const std::function<void()>& call : waiting) call();
}

void CMainDialog::OpenPackagePage() { SelectTab(1003); }

void CMainDialog::OnTabCommand(UINT, WPARAM id, LPARAM) {
    // The home tab leaves the connect page alone while a connection is made or up.
    if (id == 1001 && connectDisplay_ != 0) return;
    SelectTab(static_cast<int32_t>(id));
}

void CMainDialog::SelectTab(int32_t id) {
    static const int32_t kPages[] = {2006, 2001, 3000, 4001, 5001, 6001};
    int32_t shown;
    switch (id) {
    case 1001: shown = g_bGlobalProxy ? 2006 : 2001; break;
    case 1002: shown = 3000; break;
    case 1003: shown = 4001; break;
    case 1004: shown = 5001; break;
    case 1005: shown = 6001; break;
    default: return;
    }
    for (int32_t page : kPages)
        if (UI::CVelourView* view = GetChildById(page)) view->SetVisible(page == shown);
    if (auto* prompt = dynamic_cast<CMainPromptPanel*>(GetChildById(IDV_PROMPT))) prompt->FollowPage();
    // The tabs that show the service's pages open them each time.
    OpenTabPage(this, id);
    if (UI::CVelourView* tabs = GetChildById(1000)) {
        for (int32_t tab = 1001; tab <= 1005; ++tab)
            if (UI::CVelourView* button = tabs->GetChildById(tab))
                button->SetBkgColor(tab == id ? L"ID_COLOR_BKG" : L"");
    }
    RedrawView(TRUE);
}

void CMainDialog::NetworkFailed() {
    SetStatusText(Text(L"IDS_LOAD_CONFIG_FAILED"));
    if (settingsNoticeOpen_) {
        afterSettingsNotice_.push_back([this] { NetworkFailed(); });
        return;
    }
    // The verdict, and the choice of another try or the end.
    if (Confirm(Text(L"IDS_LOAD_CONFIG_FAILED"), Text(L"IDS_NET_EXCETPION"), Text(L"IDS_TRY_AGAIN"),
                Text(L"IDS_MENU_EXIT")) == 0 &&
        core_ && core_->RetryStart())
        return;
    ExitProgram("the service could not be reached and the user chose to end");
}

namespace {
std::atomic<bool> g_restartAfterExit = false;
}  // namespace

void CMainDialog::RestartAfterExit(bool restart) { g_restartAfterExit = restart; }
bool CMainDialog::RestartRequested() { return g_restartAfterExit; }

void CMainDialog::UpgradeChecked(const UpgradeInfo* info) {
    SetStatusText(Text(L"IDS_CKECK_VERSION"));
    if (info == nullptr || info->result != 0 || info->url.empty()) return;
    if (settingsNoticeOpen_) {
        const UpgradeInfo kept = *info;
        afterSettingsNotice_.push_back([this, kept] { UpgradeChecked(&kept); });
        return;
    }
    // OK only when forced, else Yes/No.
    const int answer = MainMessageBox(Text(info->force ? L"IDS_FORCE_UPGRADE" : L"IDS_ASK_UPGRADE"),
                                      Text(L"IDS_WARM_PROMPT"), info->force ? 0 : 4);
    if (!info->force && answer != 1 && answer != 6) return;
    // The new version's Debian package goes to the user's download folder;
    // once its signature verifies, the package service installs it.
    std::wstring folder = plat::GetSpecialFolder(plat::SpecialFolder::Downloads);
    if (folder.empty()) folder = plat::GetSpecialFolder(plat::SpecialFolder::Home);
    const std::wstring target = folder + L"/" + UpgradeFileName(info->url);
    for (;;) {
        CDownloadFile download(hwnd_);
        download.SetAnnouncedVersion(info->versionText);
        const int result =
            download.DownloadFile(Text(L"IDS_VERSION_UPGRADE"), info->url, L"", target, L"", L"", L"", L"", L"");
        // Kept away from the download folder: where it is, told either way.
        const std::wstring elsewhere =
            download.UnwritableFolder().empty()
                ? std::wstring()
                : FormatValues(L"IDS_UPGRADE_KEPT_ELSEWHERE",
                               {download.UnwritableFolder(), download.UnwritableReason(), download.Destination()});
        if (result == 1) {
            // dpkg has the new version: the user is told, and it starts in
            // place of this one.
            std::wstring text = FormatValues(L"IDS_UPGRADE_INSTALLED", {plat::Utf8ToWide(download.UpgradeVersion())});
            if (!elsewhere.empty()) text += L" " + elsewhere;
            MainMessageBox(text, L"", 0);
            RestartAfterExit(true);
            ExitProgram("a new version was installed and starts in its place");
            return;
        }
        // The user's own stop is no failure; the window went at their word.
        if (download.Stopped()) return;
        std::wstring text = UpgradeFailureText(download.FailureReason(), download.InstallFailed(),
                                               download.Destination(), download.UnwrittenFile(),
                                               download.UnwrittenReason());
        if (!elsewhere.empty() && download.InstallFailed()) text = elsewhere + L" " + text;
        // A signature that could not be fetched may come on another try.
        if (download.SignatureUnfetched()) {
            if (Confirm(text, Text(L"IDS_WARM_PROMPT"), Text(L"IDS_TRY_AGAIN"), Text(L"IDS_CLOSE_CANCEL")) == 0) continue;
            return;
        }
        MainCommandBox(text, L"", UpgradeCommand(download.Destination()));
        return;
    }
}

bool CMainDialog::InTray() const { return trayAdded_ && plat::TrayHoldsIcon(hwnd_, kTrayIconId); }

void CMainDialog::PutAway() { ::ShowWindow(hwnd_, InTray() ? SW_HIDE : SW_MINIMIZE); }

LRESULT CMainDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (lParam == NIN_OUTOFTRAY) {
        // The tray went away with the icon of the window put away in it:
        // within reach again, minimised. (A window hidden while a dialog of
        // its own is up is disabled, and that dialog shows it again.)
        if (!::IsWindowVisible(hwnd_) && ::IsWindowEnabled(hwnd_)) ::ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
    } else if (lParam == WM_LBUTTONUP || lParam == WM_LBUTTONDBLCLK) {
        ::ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow();
    } else if (lParam == WM_RBUTTONUP) {
        POINT point{};
        GetCursorPos(&point);
        PopupMenu(IsSignedIn() ? L"LoginedTrayMenu.xml" : L"TrayMenu.xml", UI::CPoint(point.x, point.y),
                  UI::CSize(0, 0), this, UI::PopupDirection{});
    }
    return 1;
}

BOOL CMainDialog::OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A second instance's broadcast of the registered activation message.
    static const UINT activate = RegisterWindowMessage(L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}");
    if (message == activate && activate != 0) {
        OnActivateInstance(wParam, lParam);
        return TRUE;
    }
    return UI::CVelourDialog::OnPreMessage(message, wParam, lParam);
}

LRESULT CMainDialog::OnActivateInstance(WPARAM, LPARAM) {
    ::ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow();
    return 0;
}

LRESULT CMainDialog::OnQueryEndSession(WPARAM, LPARAM, BOOL& handled) {
    SaveOrRestoreSystemDns();
    handled = TRUE;
    return 0;
}

LRESULT CMainDialog::OnEndSession(WPARAM, LPARAM) {
    SaveOrRestoreSystemDns();
    return 0;
}

void CMainDialog::OnConnectButton(UINT, WPARAM, LPARAM) {
    // Held settings: every read would wait on this thread. Said at once.
    if (settingsHeld_) {
        Toast(FormatValues(L"IDS_SETTINGS_IN_USE", {g_strConfigDbPath}), 1, 5, 0);
        return;
    }
    if (!IsSignedIn()) {
        CLoginDialog login;
        if (login.DoModal(hwnd_) != 1) return;
        core_->OnStartupDone(true);
    }
    if (connectDisplay_ != 0) {
        core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
        return;
    }
    // While the node list loads a connect would find no node.
    if (core_->LoadingNodes()) {
        Toast(Text(L"IDS_LOADING_NODE"), 1, 5, 0);
        ShakeWindow(2);
        return;
    }
    // Per-application mode connects to the quick chooser's pick only.
    if (!g_bGlobalProxy && !(nodeChooser_ && nodeChooser_->HasSelection())) {
        Toast(Text(L"IDS_SELECT_LINE"), 1, 5, 0);
        ShakeWindow(2);
        return;
    }
    core_->OnEngineState(ENGINE_CONNECT, 0);
}

void CMainDialog::OnMenuCommand(UINT, WPARAM id, LPARAM) {
    switch (id) {
    case 100: {
        // Not under g_endLock: the signal thread may hold it until a report
        // sent to this thread is served.
        const bool requested = g_endRequested.load();
        ExitProgram(requested ? "asked to end (a signal)" : "Exit was chosen from its menu");
        return;
    }
    case 101:
        ::ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow();
        return;
    case 102:
    case 108:
        // Their addresses carry the account and password.
        OpenSignedInPageWindow(id == 102 ? L"Home" : L"Help", hwnd_);
        return;
    case 103:
        if (auto* user = dynamic_cast<CUserInfoPanel*>(GetChildById(IDV_USER))) user->OnUserCommand(0, id, 0);
        return;
    case 104:
        core_->Logout();
        return;
    case 105: {
        CSettingDialog settings;
        settings.DoModal(hwnd_);
        return;
    }
    case 109: {
        CAboutDialog about;
        about.DoModal(hwnd_);
        return;
    }
    case 2001:
    case 2002:
        if (!EnsureSignedIn()) return;
        if (id == 2001) ConnectCheckedNode();
        else ConnectThroughBridge();
        return;
    default:
        return;
    }
}

// The menus' My account: greyed while it would do nothing (an account that
// has no page on the web), so a click on it is not met with silence.
void CMainDialog::OnUpdateUserCommand(UI::CVelourView* item) {
    if (item != nullptr) item->SetEnable(CUserInfoPanel::UserCommandAvailable() ? TRUE : FALSE);
}

// Escape would press the close button: the window has no Cancel.
void CMainDialog::HandleEscKeyDown(BOOL&) {}

void CMainDialog::OnCloseButton(UINT, WPARAM, LPARAM) {
    closeAsk_ = CloseAsk::Button;
    PostMessageW(WM_COMMAND, UI::IDCANCEL, 0);
}

void CMainDialog::OnCloseRequest(BOOL&) {
    // Alt+F4, the desktop or any program on the display (none of them
    // tell which); a close already asked for by the button keeps its name.
    if (closeAsk_ == CloseAsk::None) closeAsk_ = CloseAsk::Display;
    PostMessageW(WM_COMMAND, UI::IDCANCEL, 0);
}

BOOL CMainDialog::HandleEndDialog() {
    const CloseAsk asked = std::exchange(closeAsk_, CloseAsk::None);
    std::string by;
    switch (asked) {
    case CloseAsk::Button: by = "its close button was clicked"; break;
    case CloseAsk::Display:
        by = "its window was asked to close (Alt+F4, the desktop or another program on the display)";
        break;
    case CloseAsk::None: by = "its window was asked to close"; break;
    }
    int choice;
    std::string because;
    if (settingsHeld_) {
        // Another program holds the settings file: a read would stall this
        // thread until it lets go. Nothing has started on the settings yet,
        // so the window's close ends the program.
        choice = 6;
        because = "while another program held its settings file, whose close setting could not be read";
    } else if (HasKeyValue(ConfigKey::OnCloseExit)) {
        choice = GetKeyValueBool(ConfigKey::OnCloseExit, false) ? 6 : 7;
        because = "and the settings say to end on close";
    } else {
        CCloseDialog ask;
        ask.SetInTray(InTray());
        choice = ask.DoModal(hwnd_);
        because = "and the user chose to end the program in the close box";
    }
    if (choice == 6) {
        endCause_ = by + " " + because;
        // The engines first: the window's end waits on nothing before
        // everything is back.
        core_->StopForEnd(true);
        return UI::CVelourDialog::HandleEndDialog();
    }
    if (choice == 7) PutAway();
    return FALSE;
}

void CMainDialog::ExitProgram(const char* cause) {
    endCause_ = cause;
    core_->StopForEnd(true);
    UI::CVelourDialog::HandleEndDialog();
}

void CMainDialog::OnNcDestroyClient(BOOL& handled) {
    // Stops the engine (the user's proxy settings go back) and the PAC
    // server before anything is saved.
    core_->Shutdown();
    // Nothing was read from a file another program still holds: nothing of
    // it to save, and a write would wait for it here.
    if (!settingsHeld_) SaveServerLists({}, ServerDirectory::GetServers(), ServerDirectory::GetDomains(false));
    if (trayAdded_) {
        NOTIFYICONDATA data;
        data.hWnd = hwnd_;
        data.uID = kTrayIconId;
        Shell_NotifyIcon(NIM_DELETE, &data);
        trayAdded_ = false;
    }
    hwnd_ = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_endLock);
        g_hMainWnd = nullptr;
    }
    handled = FALSE;
    PostQuitMessage(0);
}

LRESULT CMainDialog::OnOpenPurchase(WPARAM, LPARAM) {
    OpenPurchaseWindow();
    return 0;
}

// ---- node views ----

void CMainDialog::ShowNodeDelay(const std::wstring& ip, int32_t delay) {
    if (nodeLayout_ && nodeLayout_->GetNodeList()) nodeLayout_->GetNodeList()->UpdateDelay(delay, true, ip);
}

void CMainDialog::NodeListLoading() {
    if (nodeLayout_) nodeLayout_->ShowLoading();
}

void CMainDialog::NodeListLoaded() {
    if (nodeChooser_) nodeChooser_->RefreshTab();
    if (nodeLayout_) nodeLayout_->StartLoad();
}

std::wstring CMainDialog::ChooserGroupCode() { return nodeChooser_ ? nodeChooser_->CurrentGroupCode() : L""; }

bool CMainDialog::SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) {
    return nodeChooser_ && nodeChooser_->GetSelectedNode(node, bridge);
}

bool CMainDialog::EnsureSignedIn() {
    if (IsSignedIn()) return true;
    CLoginDialog login;
    if (login.DoModal(hwnd_) != 1) return false;
    core_->OnStartupDone(true);
    return true;
}

bool CMainDialog::ConnectIdle() { return connectDisplay_ == 0 && !core_->LoadingNodes(); }

void CMainDialog::ConnectTo(const ServerNode& node) {
    core_->OnEngineState(ENGINE_CONNECT, reinterpret_cast<intptr_t>(&node));
}

void CMainDialog::ConnectCheckedNode() {
    std::unique_ptr<ServerNode> node = nodeLayout_ ? nodeLayout_->CheckedNode() : nullptr;
    core_->OnEngineState(ENGINE_CONNECT, reinterpret_cast<intptr_t>(node.get()));
}

void CMainDialog::ConnectThroughBridge() {
    std::unique_ptr<ServerNode> node = nodeLayout_ ? nodeLayout_->CheckedNode() : nullptr;
    if (!node) {
        MainMessageBox(Text(L"IDS_NOT_SELECT_BRIDGE_TITLE"), Text(L"IDS_WARM_PROMPT"), 0);
        return;
    }
    CBridgeSelector selector(*node);
    if (selector.DoModal(hwnd_) != 1 || !selector.GetBridgeNode()) return;
    core_->ConnectThroughBridge(*node, *selector.GetBridgeNode());
}
