/*
 * Connects the service's web pages to the client. There are two browser views, one built on the
 * CEF view and one on the IE view; both share CServicePage's behaviour. Opening a page builds an
 * address from the login record, and a page can ask to open a web address or to sign in, getting
 * its answer through a callback script. ScriptString turns values into script string literals.
 * OriginOf reduces an address to its scheme and authority so it can be compared with the server's
 * web domains. Dialogs host these views, and RegisterViews gives the view factory both class names
 * through a static CAutoRun.
 */
#include "app/browser/BrowserViews.h"

#include "app/account/LoginDialog.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/MainWindow.h"
#include "services/api/ProfileRequests.h"
#include "services/api/ServerLists.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"

#include <cwctype>
#include <cstdlib>

namespace {

// Id of the browser child in each dialog layout that hosts one.
constexpr int32_t IDV_BROWSER = 100001;

}  // namespace

std::wstring ScriptString(const std::wstring& value) {
    std::wstring out = L"'";
    for (wchar_t c : value) {
        if (c == L'\'' || c == L'\\') {
            out += L'\\';
            out += c;
        } else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == L'<' || c == L'>' || c == L'&' ||
                   c == L'"') {
            static const wchar_t* hex = L"0123456789abcdef";
            // Masking to 16 bits keeps every escape at four hex digits.
            const unsigned v = static_cast<unsigned>(c) & 0xFFFF;
            out += L"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
        } else {
            out += c;
        }
    }
    return out + L"'";
}

std::wstring UserLoginScript(const std::wstring& callback, const std::wstring& account, const std::wstring& password,
                             const std::wstring& deviceId) {
    // Produces a call such as cb('Pelmora', 'acct', 'pw', ''); the callback text goes in as given.
    return callback + L"(" + ScriptString(L"Pelmora") + L", " + ScriptString(account) + L", " +
           ScriptString(password) + L", " + ScriptString(deviceId) + L");";
}

std::wstring OriginOf(const std::wstring& url) {
    std::wstring lower;
    // The whole address is lowercased, but only the scheme and the authority are kept.
    for (wchar_t c : url) lower += static_cast<wchar_t>(std::towlower(c));
    size_t start;
    std::wstring scheme;
    // rfind at position 0 tests for a prefix; any scheme other than http and https gives an empty
    // origin.
    if (lower.rfind(L"http://", 0) == 0) {
        scheme = L"http";
        start = 7;
    } else if (lower.rfind(L"https://", 0) == 0) {
        scheme = L"https";
        start = 8;
    } else {
        return {};
    }
    // The authority ends at the first '/', '?' or '#', or else at the end of the address.
    const size_t end = lower.find_first_of(L"/?#", start);
    std::wstring authority = lower.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Credentials before the host are no part of the origin, and a page
    // naming them is not the service's.
    if (authority.empty() || authority.find(L'@') != std::wstring::npos) return {};
    for (wchar_t c : authority)
        if (c <= 0x20 || c == 0x7F) return {};
    // The default port is the same origin as none.
    const std::wstring defaultPort = scheme == L"http" ? L":80" : L":443";
    if (authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.resize(authority.size() - defaultPort.size());
    return scheme + L"://" + authority;
}

bool IsServiceOrigin(const std::wstring& origin) {
    const std::wstring asked = OriginOf(origin);
    if (asked.empty()) return false;
    // A domain whose address has no origin gives an empty string, which never equals the non-empty
    // asked origin.
    for (const WebDomain& domain : ServerDirectory::GetDomains(false))
        if (OriginOf(domain.url) == asked) return true;
    return false;
}

bool IsOpenableUrl(const std::wstring& url) { return !OriginOf(url).empty(); }

PageAction NextPageAction(std::wstring& storedName, const std::wstring& page) {
    // Asking for "Package" three times in a row gives Load, then OpenPurchase with the name
    // cleared, then Load again.
    if (page == storedName && storedName == L"Package") {
        storedName.clear();
        return PageAction::OpenPurchase;
    }
    storedName = page;
    return PageAction::Load;
}

bool EnsureSignedIn() {
    if (IsSignedIn()) return true;
    CLoginDialog login;
    // Only end code 1 counts as signed in; any other close leaves the caller without a session.
    if (login.DoModal(g_hMainWnd) != 1) return false;
    if (MainWindow* main = GetMainWindow()) main->Core().OnStartupDone(true);
    return true;
}

void OpenPurchaseWindow() {
    if (!EnsureSignedIn()) return;
    // The main window is hidden while the purchase dialog is open and shown again afterwards.
    if (g_hMainWnd) ::ShowWindow(g_hMainWnd, SW_HIDE);
    CPurchaseDialog purchase;
    purchase.DoModal(g_hMainWnd);
    if (g_hMainWnd) ::ShowWindow(g_hMainWnd, SW_SHOW);
}

bool OpenTabPage(UI::CVelourView* window, int32_t tab) {
    static const struct {
        int32_t tab, view;
        const wchar_t* page;
    } kTabPages[] = {{1003, 4001, L"Package"}, {1004, 5001, L"Ticket"}, {1005, 6001, L"Mobile"}};
    if (window == nullptr) return false;
    for (const auto& entry : kTabPages) {
        if (entry.tab != tab) continue;
        // A child that is missing or not a CServicePage makes the call fail, with no fallback.
        auto* view = dynamic_cast<CServicePage*>(window->GetChildById(entry.view));
        if (view == nullptr) return false;
        view->OpenPage(entry.page, std::rand());
        return true;
    }
    return false;
}

// ---- both views ----

void CServicePage::OpenPage(const std::wstring& page, int) {
    // The service's Redirect page signs the user in from the account and
    // password in its address: it is loaded in this view only, never shown.
    // The fastest web domain serves it.
    const LoginInfo record = GetLoginInfoCopy();
    // The address is built before the action is chosen, so pageUrl_ updates even when the purchase
    // window opens instead.
    pageUrl_ = MakePageUrl(page, record.Account, record.Password, true);
    if (NextPageAction(pageName_, page) == PageAction::OpenPurchase) return OpenPurchase();
    if (!pageUrl_.empty()) Load(pageUrl_);
}

void CServicePage::OnOpenUrl(const UI::JsonObject& data, const std::wstring& callback) {
    std::wstring url, target = L"cef";
    if (data.GetString(L"Url", url)) {
        // Target is read only when the view honours it; the default "cef" opens the address in a
        // modal CBrowserDialog owned by the main window.
        if (HonoursTarget()) data.GetString(L"Target", target);
        // A page may only have web addresses opened, never files or other schemes.
        if (IsOpenableUrl(url)) {
            if (target == L"sys") {
                UI::VelourUI::OpenURL(url);
            } else {
                CBrowserDialog browser(url);
                browser.DoModal(g_hMainWnd);
            }
        }
    }
    // The callback runs whether or not an address was opened, even when Url is absent.
    if (!callback.empty() && CanRunScript()) RunScript(callback);
}

void CServicePage::OnUserLogin(const UI::JsonObject&, const std::wstring& callback) {
    // The account and password go only to the service's own pages.
    if (!IsServiceOrigin(UI::CVelourExtensionMsgMap::GetQueryOrigin())) return;
    CLoginDialog login;
    // If the login dialog is cancelled, the callback is not run either.
    if (login.DoModal(g_hMainWnd) != 1) return;
    if (MainWindow* main = GetMainWindow()) main->Core().OnStartupDone(true);
    const LoginInfo record = GetLoginInfoCopy();
    // The device id is always passed as an empty string.
    if (CanRunScript()) RunScript(UserLoginScript(callback, record.Account, record.Password, std::wstring()));
}

// ---- CCefBrowser ----

UI::CVelourExtensionMsgMap CCefBrowser::extensionMessageMap;

VELOUR_BEGIN_MESSAGE_MAP(CCefBrowser, UI::CVelourView)
    extensionMessageMap.SetBaseMap(&UI::CVelourCefView::extensionMessageMap);
    extensionMessageMap.AddHandle(L"OpenUrl", &CCefBrowser::QueryOpenUrl);
    extensionMessageMap.AddHandle(L"UserLogin", &CCefBrowser::QueryUserLogin);
VELOUR_END_MESSAGE_MAP()

CCefBrowser::CCefBrowser(UI::CVelourView* parent) : UI::CVelourCefView(parent) {}

UI::CVelourView* CCefBrowser::Create(UI::CVelourView* parent) { return new CCefBrowser(parent); }

UI::CVelourExtensionMsgMap* CCefBrowser::GetExtensionMessageMap() { return &extensionMessageMap; }

void CCefBrowser::OpenPurchase() {
    // PostMessage returns at once, so the purchase window opens later from the main window's
    // queue. Without a main window nothing happens.
    if (g_hMainWnd) ::PostMessage(g_hMainWnd, WM_CLIENT_OPEN_PURCHASE, 0, 0);
}

// Loading on the window thread keeps the request apart from the other
// commands this thread sends the browser host.
void CCefBrowser::Load(const std::wstring& url) { LoadURL(url); }

void CCefBrowser::RunScript(const std::wstring& script) { RunJavaScript(script); }

// ---- CWebBrowser ----

UI::CVelourExtensionMsgMap CWebBrowser::extensionMessageMap;

VELOUR_BEGIN_MESSAGE_MAP(CWebBrowser, UI::CVelourView)
    messageMap.AddHandle(UI::WM_VELOUR_BROWSER_LOAD_START, &CWebBrowser::OnBrowserNotify);
    messageMap.AddHandle(UI::WM_VELOUR_BROWSER_LOAD_END, &CWebBrowser::OnBrowserNotify);
    messageMap.AddHandle(UI::WM_VELOUR_BROWSER_LOAD_ERROR, &CWebBrowser::OnBrowserNotify);
    extensionMessageMap.SetBaseMap(&UI::CVelourIEView::extensionMessageMap);
    extensionMessageMap.AddHandle(L"OpenUrl", &CWebBrowser::QueryOpenUrl);
    extensionMessageMap.AddHandle(L"UserLogin", &CWebBrowser::QueryUserLogin);
VELOUR_END_MESSAGE_MAP()

CWebBrowser::CWebBrowser(UI::CVelourView* parent) : UI::CVelourIEView(parent) {}

UI::CVelourView* CWebBrowser::Create(UI::CVelourView* parent) { return new CWebBrowser(parent); }

UI::CVelourExtensionMsgMap* CWebBrowser::GetExtensionMessageMap() { return &extensionMessageMap; }

// The IE view opens the purchase dialog directly, inside its own handler.
void CWebBrowser::OpenPurchase() { OpenPurchaseWindow(); }

// The view makes its page window on first use; without one nothing loads.
void CWebBrowser::Load(const std::wstring& url) { LoadURL(url); }

void CWebBrowser::RunScript(const std::wstring& script) { RunJavaScript(script); }

// Scripts run only once the page host window exists.
bool CWebBrowser::CanRunScript() const { return static_cast<bool>(GetWebHostHWND()); }

// ---- dialogs ----

bool OpenSignedInPageWindow(const std::wstring& page, HWND owner) {
    const LoginInfo record = GetLoginInfoCopy();
    const std::wstring url = MakePageUrl(page, record.Account, record.Password);
    // An empty address opens no window and returns false.
    if (url.empty()) return false;
    // The window goes by the page it shows, as the menu entry named it.
    const wchar_t* caption = page == L"Home" ? L"IDS_MENU_HOME" : page == L"Help" ? L"IDS_MENU_HELP" : L"IDS_MENU_USER";
    CBrowserDialog browser(url, UI::VelourUI::GetString(caption));
    browser.DoModal(owner);
    return true;
}

CBrowserDialog::CBrowserDialog(const std::wstring& url, const std::wstring& caption)
    : UI::CVelourDialog(L"BrowserDialog.xml"), url_(url), caption_(caption) {}

void CBrowserDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    if (!caption_.empty()) {
        SetWindowTextW(caption_);
        // Child 1 is the dialog's title text; with an empty caption both the title and the window
        // text keep the layout's defaults.
        if (UI::CVelourView* title = GetChildById(1)) title->SetText(caption_);
    }
    // The address loads only when the browser child is a CEF view; otherwise the dialog stays
    // empty.
    if (auto* view = dynamic_cast<UI::CVelourCefView*>(GetChildById(IDV_BROWSER))) view->LoadURL(url_);
}

CLiveChatDialog::CLiveChatDialog() : UI::CVelourDialog(L"LiveChatDialog.xml") {}

void CLiveChatDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // The chat view opens the "Consult" page the same way tab pages do.
    if (auto* view = dynamic_cast<CServicePage*>(GetChildById(IDV_BROWSER))) view->OpenPage(L"Consult", std::rand());
}

CPurchaseDialog::CPurchaseDialog() : UI::CVelourDialog(L"PurchaseDialog.xml") {}

void CPurchaseDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    if (auto* view = dynamic_cast<CServicePage*>(GetChildById(IDV_BROWSER))) view->OpenPage(L"Package", std::rand());
}

namespace {
void RegisterViews() {
    // The registered names are the class names, and each Create returns a view allocated with new.
    UI::CVelourFactory::GetInstance()->Register("CCefBrowser", &CCefBrowser::Create);
    UI::CVelourFactory::GetInstance()->Register("CWebBrowser", &CWebBrowser::Create);
}
const UI::CAutoRun s_register(&RegisterViews);
}  // namespace
