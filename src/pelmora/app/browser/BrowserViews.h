// The client's browser views and the small dialogs that host them: pages of
// the service opened by name through its Redirect address, and the two page
// queries the service's pages send ("OpenUrl" and "UserLogin").
#pragma once

#include "velourui/JsonValue.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourIEView.h"
#include "velourui/VelourMsgMap.h"

#include <string>

// The text as a single-quoted script string: quote and backslash escaped,
// and every character that could end the string or the script element
// (line ends, U+2028/9, controls, < > & ") written as \uXXXX.
std::wstring ScriptString(const std::wstring& value);
// callback('Pelmora', 'account', 'password', 'device');
std::wstring UserLoginScript(const std::wstring& callback, const std::wstring& account, const std::wstring& password,
                             const std::wstring& deviceId);
// "scheme://host[:port]" of an http or https address, lower-cased; empty for others.
std::wstring OriginOf(const std::wstring& url);
// True when the origin is that of one of the service's web domains.
bool IsServiceOrigin(const std::wstring& origin);
// Only web addresses may be opened at a page's request.
bool IsOpenableUrl(const std::wstring& url);

// What a page request comes to: the purchase window on the second "Package"
// in a row, else loading the page. Keeps the stored name as it must be next.
enum class PageAction { Load, OpenPurchase };
PageAction NextPageAction(std::wstring& storedName, const std::wstring& page);

// Signs in through the login dialog over the main window when nobody is; true
// when someone is signed in afterwards.
bool EnsureSignedIn();
// Hides the main window, shows the purchase dialog over it, shows it again.
void OpenPurchaseWindow();

// The service's page of a main-window tab: "Package", "Ticket" or "Mobile"
// (tabs 1003-1005) in the window's browser view 4001, 5001 or 6001. False
// for any other tab or when the window has no such view.
bool OpenTabPage(UI::CVelourView* window, int32_t tab);

// A service page whose address signs in with the account and password
// ("Home", "Help", "AutoLogin"): in the client's own browser window, modal
// over the owner, never in the system's browser, where the address would
// outlive the visit. False when no page address can be made.
bool OpenSignedInPageWindow(const std::wstring& page, HWND owner);

// What both kinds of browser view do with the service's pages: open one by
// name through the Redirect address and answer the pages' two queries.
class CServicePage {
public:
    virtual ~CServicePage() = default;

    void OpenPage(const std::wstring& page, int random);
    const std::wstring& PageName() const { return pageName_; }
    const std::wstring& PageUrl() const { return pageUrl_; }

    void OnOpenUrl(const UI::JsonObject& data, const std::wstring& callback);
    void OnUserLogin(const UI::JsonObject& data, const std::wstring& callback);

protected:
    virtual void OpenPurchase() = 0;
    // Whether a page may choose the system browser with "Target".
    virtual bool HonoursTarget() const = 0;
    virtual void Load(const std::wstring& url) = 0;
    virtual void RunScript(const std::wstring& script) = 0;
    virtual bool CanRunScript() const { return true; }

private:
    std::wstring pageName_;
    std::wstring pageUrl_;
};

class CCefBrowser : public UI::CVelourCefView, public CServicePage {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CCefBrowser(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);

    std::wstring GetClassNameW() const override { return L"CCefBrowser"; }
    UI::CVelourExtensionMsgMap* GetExtensionMessageMap() override;

    static UI::CVelourExtensionMsgMap extensionMessageMap;

protected:
    // The purchase window is opened through the main window.
    void OpenPurchase() override;
    bool HonoursTarget() const override { return true; }
    void Load(const std::wstring& url) override;
    void RunScript(const std::wstring& script) override;

private:
    // The page queries, as members of this class for its query map.
    void QueryOpenUrl(const UI::JsonObject& data, const std::wstring& callback) { OnOpenUrl(data, callback); }
    void QueryUserLogin(const UI::JsonObject& data, const std::wstring& callback) { OnUserLogin(data, callback); }
};

// The in-process kind, used by the purchase window: it opens the purchase
// window itself and always shows other addresses in the client's browser
// dialog.
class CWebBrowser : public UI::CVelourIEView, public CServicePage {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CWebBrowser(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);

    std::wstring GetClassNameW() const override { return L"CWebBrowser"; }
    UI::CVelourExtensionMsgMap* GetExtensionMessageMap() override;

    static UI::CVelourExtensionMsgMap extensionMessageMap;

protected:
    void OpenPurchase() override;
    bool HonoursTarget() const override { return false; }
    void Load(const std::wstring& url) override;
    void RunScript(const std::wstring& script) override;
    // Scripts need the page's window.
    bool CanRunScript() const override;

private:
    // Load notifications travel on to the owner.
    LRESULT OnBrowserNotify(WPARAM, LPARAM) { return 0; }
    // The page queries, as members of this class for its query map.
    void QueryOpenUrl(const UI::JsonObject& data, const std::wstring& callback) { OnOpenUrl(data, callback); }
    void QueryUserLogin(const UI::JsonObject& data, const std::wstring& callback) { OnUserLogin(data, callback); }
};

class CBrowserDialog : public UI::CVelourDialog {
public:
    // The caption names the page shown (the window's name and its title);
    // without one the layout's stands.
    explicit CBrowserDialog(const std::wstring& url, const std::wstring& caption = std::wstring());
    void OnInitDialog() override;

private:
    std::wstring url_;
    std::wstring caption_;
};

class CLiveChatDialog : public UI::CVelourDialog {
public:
    CLiveChatDialog();
    void OnInitDialog() override;
};

class CPurchaseDialog : public UI::CVelourDialog {
public:
    CPurchaseDialog();
    void OnInitDialog() override;
};
