/*
 * Runs the client's main window. It owns the ClientCore and shows its connection, progress,
 * prompt, sign-in and billing state in the views of "MainDialog.xml". Tabs, menus, the connect
 * button and prompt actions go back into the core. OnInitDialog records the window handle, adds
 * the tray icon and starts the core. OnNcDestroyClient saves the server lists, shuts the core
 * down, removes the tray icon and ends the message loop. Code off the window thread reaches the
 * window through RunOnWindow, which sends or posts a WindowCall that OnRunCall runs there.
 */
#include "app/MainDialog.h"

#include "app/AppBoxViews.h"
#include "app/BrowserViews.h"
#include "app/LoginDialog.h"
#include "app/LoginRecord.h"
#include "services/api/ProfileRequests.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include "plat/image.h"
#include "plat/tray.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourView.h"

#include <cstdio>

// The live dialog: set by the constructor, and cleared by the destructor only while it still
// points at that dialog.
CMainDialog* g_pMainDialog = nullptr;
// The main window's handle from OnInitDialog until WM_NCDESTROY, null outside that span.
HWND g_hMainWnd = nullptr;

namespace {

// Together with hwnd_ this names the tray icon, so adding, modifying and deleting must all use the
// same pair.
constexpr UINT kTrayIconId = 10000;
constexpr UINT kAutoConnectMessage = 101041;

// Views of "MainDialog.xml".
constexpr int32_t IDV_BRIEF_PANEL = 2007, IDV_ONEKEY = 2008, IDV_MODE = 2009, IDV_PROGRESS = 2011,
                  IDV_PROMPT = 2012, IDV_USER = 2013, IDV_STATUS_BAR = 2016;
// These ids are looked up inside a parent view, so the same number can name different children
// under different parents.
constexpr int32_t IDV_ONEKEY_TEXT = 100001, IDV_PROMPT_TEXT = 100001, IDV_PROMPT_ACTION = 100002,
                  IDV_PROMPT_SECOND = 100003;

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// A call handed to the window thread; the sender keeps it alive while it waits.
struct WindowCall {
    // Runs once in OnRunCall. A sent call lives on the waiting sender's stack; a posted one lives
    // on the heap until OnRunCall deletes it.
    std::function<void()> call;
};

}  // namespace

// Command ranges are inclusive, so 100..109 and 2001..2002 all reach OnMenuCommand, which ignores
// ids it has no case for.
VELOUR_BEGIN_MESSAGE_MAP(CMainDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CMainDialog::OnRunCall);
    messageMap.AddHandle(WM_CLIENT_OPEN_PURCHASE, &CMainDialog::OnOpenPurchase);
    messageMap.AddHandle(WM_CLIENT_ENGINE_STATE, &CMainDialog::OnEngineStateMessage);
    messageMap.AddHandle(UI::WM_VELOUR_TRAY_NOTIFY, &CMainDialog::OnTrayNotify);
    messageMap.AddHandle(UI::WM_VELOUR_ACTIVE_INSTANCE, &CMainDialog::OnActivateInstance);
    messageMap.AddHandle(WM_NCDESTROY, &CMainDialog::OnNcDestroyClient);
    messageMap.AddHandle(WM_QUERYENDSESSION, &CMainDialog::OnQueryEndSession);
    messageMap.AddHandle(0x0016 /* WM_ENDSESSION */, &CMainDialog::OnEndSession);
    messageMap.AddCommandRangeHandle(100, 109, &CMainDialog::OnMenuCommand);
    messageMap.AddCommandRangeHandle(2001, 2002, &CMainDialog::OnMenuCommand);
    // The connect button's command carries its own view id, IDV_ONEKEY.
    messageMap.AddCommandHandle(IDV_ONEKEY, &CMainDialog::OnConnectButton);
    messageMap.AddCommandRangeHandle(1001, 1005, &CMainDialog::OnTabCommand);
    messageMap.AddCommandRangeHandle(120001, 120002, &CMainDialog::OnPromptAction);
VELOUR_END_MESSAGE_MAP()

CMainDialog::CMainDialog() : UI::CVelourDialog(L"MainDialog.xml") {
    g_pMainDialog = this;
    core_ = std::make_unique<ClientCore>(*this);
}

CMainDialog::~CMainDialog() {
    // The core goes first, while the dialog it was built with is still whole.
    core_.reset();
    // OnNcDestroyClient clears trayAdded_ once it has removed the icon, so this removal runs only
    // when that handler has not.
    if (trayAdded_) {
        NOTIFYICONDATA data;
        data.hWnd = hwnd_;
        data.uID = kTrayIconId;
        Shell_NotifyIcon(NIM_DELETE, &data);
    }
    // Made from the PNG in OnInitDialog; no icon exists when that file or its pixels could not be
    // read.
    if (trayIcon_ != nullptr) ::DestroyIcon(trayIcon_);
    if (g_pMainDialog == this) g_pMainDialog = nullptr;
}

void CMainDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // RunOnWindow checks hwnd_, and it is null again after WM_NCDESTROY.
    hwnd_ = GetHWND();
    g_hMainWnd = hwnd_;

    // Tray icon: the application icon, the application's name as its tip.
    std::unique_ptr<plat::Image> icon =
        plat::Image::FromFile(UI::CResourceManager::GetResourceFolder() + L"Pelmora/image/Pelmora.png");
    plat::PixelBuffer pixels;
    // When the file or its pixels cannot be read, no icon is made and the tray entry goes up
    // without one.
    if (icon && icon->GetPixels(&pixels))
        trayIcon_ = plat::CreateIconFromPixels(pixels.width, pixels.height, pixels.bits, pixels.stride, TRUE, 0, 0);
    NOTIFYICONDATA data;
    data.hWnd = hwnd_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = UI::WM_VELOUR_TRAY_NOTIFY;
    data.hIcon = trayIcon_;
    // Cut to 127 characters so the copy stays inside szTip's 128 characters.
    std::wstring tip = Text(L"IDS_APP_NAME").substr(0, 127);
    std::copy(tip.begin(), tip.end(), data.szTip);
    // trayAdded_ gates ShowBalloon and both removals, so a failed add means no balloon is ever
    // shown.
    trayAdded_ = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;

    // The stored default API server, or kDefaultApiServer when none is stored.
    AddDefaultApiServer(GetKeyValue(kDefaultApiServerKey, kDefaultApiServer));
    // View 2004 loads its app box only when it really is a CAppAddButton.
    if (auto* appBox = dynamic_cast<CAppAddButton*>(GetChildById(2004))) appBox->LoadAppBox();

    // Sets the starting display: idle connect state, progress hidden, no prompt and the home tab.
    // The core starts last, once the views it updates are in this state.
    SetConnectDisplay(0);
    ShowProgress(0);
    HidePrompt();
    SelectTab(1001);
    core_->Start();
}

// With wait, SendMessage blocks until OnRunCall has run the call, so the item can live on this
// stack, and true means the call ran. Without wait, the heap item goes out with wParam 1; it is
// deleted here if posting fails.
bool CMainDialog::RunOnWindow(std::function<void()> call, bool wait) {
    // Returns false before OnInitDialog, after WM_NCDESTROY, or once the handle is no longer a
    // window.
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
    // A sent item (wParam 0) belongs to the sender and is left alone.
    if (wParam == 1) delete item;  // posted: the window owns it
    // The 1 is what a waiting RunOnWindow takes as success; a null item returns 0.
    return 1;
}

LRESULT CMainDialog::OnEngineStateMessage(WPARAM wParam, LPARAM lParam) {
    // wParam is the engine state and lParam its argument, e.g. ENGINE_CONNECT with 0 as posted by
    // SetSignedIn.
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
        // Redraws the whole dialog rather than the view, so the area a hidden view leaves behind
        // is repainted.
        RedrawView(TRUE);
    }
}

void CMainDialog::SetStatusText(const std::wstring& text) { SetViewText(IDV_STATUS_BAR, text); }

void CMainDialog::ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) {
    UI::CVelourView* panel = GetChildById(IDV_BRIEF_PANEL);
    if (!panel) return;
    // An empty image name keeps the old flag.
    if (UI::CVelourView* flag = panel->GetChildById(100003); flag && !image.empty()) flag->SetImage(image);
    if (UI::CVelourView* line = panel->GetChildById(100004)) line->SetText(status);
    if (UI::CVelourView* node = panel->GetChildById(100005)) node->SetText(name);
    panel->RedrawView(TRUE);
}

void CMainDialog::SetConnectDisplay(int state) {
    connectDisplay_ = state;
    // Both tables are indexed by state: 0 idle, 1 connecting, 2 disconnecting, 3 connected.
    static const wchar_t* const kTexts[] = {L"IDS_ONE_KEY_MAKE_CONNECT", L"IDS_ONE_KEY_CONNECTING",
                                            L"IDS_ONE_KEY_DISCONNECTING", L"IDS_ONE_KEY_CONNECTED"};
    static const wchar_t* const kDescriptions[] = {L"IDS_ONE_KEY_MAKE_CONNECT_DESC", L"IDS_ONE_KEY_CONNECTING_DESC",
                                                   L"IDS_ONE_KEY_DISCONNECTING_DESC", L"IDS_ONE_KEY_CONNECTED_DESC"};
    // connectDisplay_ is already set, so an out-of-range state is recorded but leaves the views
    // untouched, and OnConnectButton does nothing for it.
    if (state < 0 || state > 3) return;
    if (UI::CVelourView* button = GetChildById(IDV_ONEKEY)) {
        if (UI::CVelourView* text = button->GetChildById(IDV_ONEKEY_TEXT)) text->SetText(Text(kTexts[state]));
        if (UI::CVelourView* desc = GetChildById(2015)) desc->SetText(Text(kDescriptions[state]));
        button->SetImage(state == 3 ? L"route_bt1.png" : L"route_bt.png");
        // Clickable only in states 0 and 3, the two that OnConnectButton acts on.
        button->SetEnable(state == 0 || state == 3);
        RedrawView(TRUE);
    }
}

void CMainDialog::ShowProgress(int state) {
    // Zero or less hides the counter; a state of 2 shows "2 / 5".
    if (state <= 0) {
        SetViewVisible(IDV_PROGRESS, false);
        return;
    }
    wchar_t line[64];
    std::swprintf(line, 64, L"%d / 5", state);
    SetViewText(IDV_PROGRESS, line);
    SetViewVisible(IDV_PROGRESS, true);
}

void CMainDialog::ShowPrompt(const std::wstring& line, const std::wstring& action, const std::wstring& second,
                             int32_t code) {
    // Stored even when the prompt view is missing; OnPromptAction compares it with REASON_NO_NODE.
    promptCode_ = code;
    UI::CVelourView* prompt = GetChildById(IDV_PROMPT);
    if (!prompt) return;
    if (UI::CVelourView* text = prompt->GetChildById(IDV_PROMPT_TEXT)) text->SetText(line);
    if (UI::CVelourView* button = prompt->GetChildById(IDV_PROMPT_ACTION)) {
        // An empty action hides the first button. The second button only gets its label, and its
        // visibility stays as it was.
        button->SetVisible(!action.empty());
        if (UI::CVelourView* label = button->GetChildById(100001)) label->SetText(action);
    }
    if (UI::CVelourView* button = prompt->GetChildById(IDV_PROMPT_SECOND))
        if (UI::CVelourView* label = button->GetChildById(100001)) label->SetText(second);
    prompt->SetVisible(TRUE);
    RedrawView(TRUE);
}

void CMainDialog::HidePrompt() { SetViewVisible(IDV_PROMPT, false); }

void CMainDialog::ShowModeView(bool shown, bool enabled) {
    if (UI::CVelourView* mode = GetChildById(IDV_MODE)) {
        // The label follows g_bGlobalProxy as it is at the time of the call.
        mode->SetText(Text(g_bGlobalProxy ? L"IDS_INFO_PROXYALL_MODE" : L"IDS_INFO_ALLOCATE_MODE"));
        mode->SetVisible(shown);
        mode->SetEnable(enabled);
        RedrawView(TRUE);
    }
}

void CMainDialog::ShowBalloon(const std::wstring& text, const std::wstring& title) {
    // NIM_MODIFY changes the icon added in OnInitDialog, named by hwnd_ and kTrayIconId.
    if (!trayAdded_) return;
    NOTIFYICONDATA data;
    data.hWnd = hwnd_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_INFO;
    data.uCallbackMessage = UI::WM_VELOUR_TRAY_NOTIFY;
    data.hIcon = trayIcon_;
    data.uTimeout = 3;
    // An empty title falls back to IDS_APP_LOCAL. Title and body are cut to 63 and 255 characters,
    // inside szInfoTitle's 64 and szInfo's 256.
    const std::wstring caption = (title.empty() ? Text(L"IDS_APP_LOCAL") : title).substr(0, 63);
    const std::wstring body = text.substr(0, 255);
    std::copy(caption.begin(), caption.end(), data.szInfoTitle);
    std::copy(body.begin(), body.end(), data.szInfo);
    Shell_NotifyIcon(NIM_MODIFY, &data);
}

void CMainDialog::SetSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    const LoginInfo record = GetLoginInfoCopy();
    SetViewText(IDV_USER, signedIn ? record.Account : Text(L"IDS_UNLOGIN_TITLE"));
    SetMenu(signedIn ? L"LoginedMainMenu.xml" : L"MainMenu.xml");
    // Auto-connect: once, after the node list of a signed-in start.
    if (signedIn && !autoConnectDone_ && GetKeyValueBool(L"AutoConnect", false)) {
        autoConnectDone_ = true;
        PostMessage(hwnd_, WM_CLIENT_ENGINE_STATE, ENGINE_CONNECT, 0);
    }
}

void CMainDialog::ShowBilling(const BillingInfo& billing) {
    // Does nothing while signed out, so the signed-out title in IDV_USER stays.
    if (!signedIn_) return;
    const LoginInfo record = GetLoginInfoCopy();
    std::wstring line = record.Account;
    // Only a result of 0 adds a remainder. billingType 2 shows duration in hours (7200 gives
    // 2.00); any other type shows traffic in megabytes (1048576 gives 1.00 MB).
    if (billing.result == 0) {
        wchar_t remain[128];
        if (billing.billingType == 2)
            std::swprintf(remain, 128, L"  %.2f %ls", billing.duration / 3600.0, Text(L"IDS_HOUR").c_str());
        else
            std::swprintf(remain, 128, L"  %.2f MB", billing.traffic / (1024.0 * 1024.0));
        line += remain;
    }
    SetViewText(IDV_USER, line);
}

int CMainDialog::AskBalance(const std::wstring& text) {
    int check = 0;
    std::wstring edit, tips;
    // Returns the box's result. Style 4 is the Yes/No kind, as in UpgradeChecked, labelled
    // recharge and ignore.
    return static_cast<int>(MsgBox(text, Text(L"IDS_WARM_PROMPT"), 4, Text(L"IDS_GOTO_RECHARGE"),
                                   Text(L"IDS_IGNORE_PROMPT"), L"", check, edit, tips, 0, 0));
}

void CMainDialog::PromptActivation(const std::wstring& account) {
    ShowPrompt(Text(L"IDS_ACCOUNT_ACTIVED"), Text(L"IDS_RESEND_ACTIVE"), Text(L"IDS_IGNORE_PROMPT"), 3);
}

void CMainDialog::OpenPackagePage() { SelectTab(1003); }

void CMainDialog::OnTabCommand(UINT, WPARAM id, LPARAM) {
    // The home tab leaves the connect page alone while a connection is made or up.
    if (id == 1001 && g_nEngineState != 0) return;
    SelectTab(static_cast<int32_t>(id));
}

void CMainDialog::SelectTab(int32_t id) {
    // The page views: exactly the one chosen below is shown and every other is hidden.
    static const int32_t kPages[] = {2006, 2001, 3000, 4001, 5001, 6001};
    int32_t shown;
    switch (id) {
    case 1001: shown = g_bGlobalProxy ? 2006 : 2001; break;
    case 1002: shown = 3000; break;
    case 1003: shown = 4001; break;
    case 1004: shown = 5001; break;
    case 1005: shown = 6001; break;
    // An unknown id changes nothing, not even the tab highlight.
    default: return;
    }
    for (int32_t page : kPages)
        if (UI::CVelourView* view = GetChildById(page)) view->SetVisible(page == shown);
    if (UI::CVelourView* tabs = GetChildById(1000)) {
        for (int32_t tab = 1001; tab <= 1005; ++tab)
            if (UI::CVelourView* button = tabs->GetChildById(tab))
                button->SetBkgColor(tab == id ? L"ID_COLOR_BKG" : L"");
    }
    RedrawView(TRUE);
}

void CMainDialog::NetworkFailed() {
    SetStatusText(Text(L"IDS_LOAD_CONFIG_FAILED"));
    int check = 0;
    std::wstring edit, tips;
    MsgBox(Text(L"IDS_LOAD_CONFIG_FAILED"), Text(L"IDS_NET_EXCETPION"), 0, L"", L"", L"", check, edit, tips, 0, 0);
    // Ends the program through the base close, bypassing the hide-on-close choice in
    // HandleEndDialog.
    ExitProgram();
}

void CMainDialog::UpgradeChecked(const UpgradeInfo* info) {
    SetStatusText(Text(L"IDS_CKECK_VERSION"));
    // No box for a missing record, a failed check or an empty address.
    if (info == nullptr || info->result != 0 || info->url.empty()) return;
    int check = 0;
    std::wstring edit, tips;
    // OK only when forced, else Yes/No.
    MsgBox(Text(info->force ? L"IDS_FORCE_UPGRADE" : L"IDS_ASK_UPGRADE"), Text(L"IDS_WARM_PROMPT"), info->force ? 0 : 4,
           L"", L"", L"", check, edit, tips, 0, 0);
}

LRESULT CMainDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    // lParam carries the mouse message on the tray icon. A left click or double click shows the
    // window; a right click opens the tray menu at the cursor.
    if (lParam == WM_LBUTTONUP || lParam == WM_LBUTTONDBLCLK) {
        ::ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow();
    } else if (lParam == WM_RBUTTONUP) {
        POINT point{};
        GetCursorPos(&point);
        // The menu file depends on IsSignedIn.
        PopupMenu(IsSignedIn() ? L"LoginedTrayMenu.xml" : L"TrayMenu.xml", UI::CPoint(point.x, point.y),
                  UI::CSize(0, 0), this, UI::PopupDirection{});
    }
    return 1;
}

BOOL CMainDialog::OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A second instance's broadcast of the registered activation message.
    static const UINT activate = RegisterWindowMessage(L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}");
    // Consumed here, before the message map sees it.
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
    // Both session messages call SaveOrRestoreSystemDns as the session ends.
    SaveOrRestoreSystemDns();
    handled = TRUE;
    return 0;
}

LRESULT CMainDialog::OnEndSession(WPARAM, LPARAM) {
    SaveOrRestoreSystemDns();
    return 0;
}

void CMainDialog::OnConnectButton(UINT, WPARAM, LPARAM) {
    // State 3 disconnects at once. State 0 goes through menu command 2001, which signs in first
    // when needed. States 1 and 2 do nothing.
    if (connectDisplay_ == 3) core_->OnEngineState(ENGINE_DISCONNECT, REASON_NONE);
    else if (connectDisplay_ == 0) OnMenuCommand(0, 2001, 0);
}

void CMainDialog::OnPromptAction(UINT, WPARAM id, LPARAM) {
    // Any prompt button hides the prompt. Only 120001 acts, and a busy core is not started a
    // second time.
    HidePrompt();
    // The node repair: load the node list again.
    if (id == 120001 && promptCode_ == REASON_NO_NODE && !core_->IsBusy()) core_->Start();
}

void CMainDialog::OnMenuCommand(UINT, WPARAM id, LPARAM) {
    switch (id) {
    // 100 quits, 101 shows the window, 104 signs out; other mapped ids fall to the default and do
    // nothing.
    case 100:
        ExitProgram();
        return;
    case 101:
        ::ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow();
        return;
    case 104:
        core_->Logout();
        return;
    case 2001:
    case 2002:
        // A login result other than 1 cancels the connect; on 1 the core is told startup is done
        // before it connects.
        if (!IsSignedIn()) {
            CLoginDialog login;
            if (login.DoModal(hwnd_) != 1) return;
            core_->OnStartupDone(true);
        }
        core_->OnEngineState(ENGINE_CONNECT, 0);
        return;
    default:
        return;
    }
}

BOOL CMainDialog::HandleEndDialog() {
    // Closing only hides the window when OnCloseExit is stored and false; with no stored value the
    // dialog ends as usual.
    if (HasKeyValue(ConfigKey::OnCloseExit) && !GetKeyValueBool(ConfigKey::OnCloseExit, false)) {
        ::ShowWindow(hwnd_, SW_HIDE);
        return FALSE;
    }
    return UI::CVelourDialog::HandleEndDialog();
}

void CMainDialog::ExitProgram() { UI::CVelourDialog::HandleEndDialog(); }

void CMainDialog::OnNcDestroyClient(BOOL& handled) {
    // The server lists are saved before the core shuts down.
    SaveServerLists({}, ServerDirectory::GetServers(), ServerDirectory::GetDomains(false));
    // Stops the engine (the user's proxy settings go back) and the PAC server.
    core_->Shutdown();
    if (trayAdded_) {
        NOTIFYICONDATA data;
        data.hWnd = hwnd_;
        data.uID = kTrayIconId;
        Shell_NotifyIcon(NIM_DELETE, &data);
        trayAdded_ = false;
    }
    // From here on RunOnWindow refuses every call.
    hwnd_ = nullptr;
    g_hMainWnd = nullptr;
    // handled stays FALSE so the default WM_NCDESTROY handling still runs; PostQuitMessage then
    // ends the thread's message loop.
    handled = FALSE;
    PostQuitMessage(0);
}

LRESULT CMainDialog::OnOpenPurchase(WPARAM, LPARAM) {
    OpenPurchaseWindow();
    return 0;
}
