// The browser host's client of one browser: one per view id of the UI
// process. It turns the UI's commands into calls on its off-screen browser
// and reports back to the UI: frames (through the view's shared-memory frame
// buffer and a paint notice), cursor changes, load start, end and error,
// titles and page queries. Popups open in the same browser; downloads are refused by the
// engine. Scripts sent before the page has loaded wait in a queue.
#pragma once

#include "WebMessageHandler.h"

#include "plat/types.h"
#include "velourui/Geometry.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace plat::web {
class Browser;
class Engine;
struct FrameRect;
struct JsDialog;
struct SelectPopup;
struct InputPicker;
}  // namespace plat::web

class CCefHost {
public:
    // owner: the UI's owner dialog window of the view; rect: the view in the
    // owner's client coordinates.
    CCefHost(HWND owner, int32_t id, const UI::CRect& rect, const std::wstring& url);
    ~CCefHost();
    CCefHost(const CCefHost&) = delete;
    CCefHost& operator=(const CCefHost&) = delete;

    // Creates the browser showing the url, with focus. False when the engine
    // gives none: every operation then does nothing.
    bool CreateBrowser(plat::web::Engine& engine);
    void CloseBrowser();

    void LoadURL(const std::wstring& url);
    void RunJavaScript(const std::wstring& code);

    // The UI's answers to a page's dialog and select list it was sent.
    void AnswerDialog(int32_t serial, bool accept, const std::wstring& text);
    void PickSelectOption(int32_t serial, int32_t index);
    void AnswerInputPicker(int32_t serial, bool picked, const std::wstring& value);

    bool CanGoBack();
    bool CanGoForward();
    bool IsLoading();
    void GoBack();
    void GoForward();
    void Reload();
    void ReloadIgnoreCache();

    void SetRect(const UI::CRect& rect);
    void SetVisible(bool visible);
    void SendFocusEvent(bool focused);
    void SendCaptureLostEvent();
    // Points relative to the view, except the wheel's, which is in the
    // owner's client coordinates. Modifiers are the protocol's event flags.
    void SendMouseMoveEvent(const POINT& pt, int32_t modifiers, bool leave);
    void SendMouseClickEvent(const POINT& pt, int32_t modifiers, int32_t button, bool up);
    void SendMouseWheelEvent(const POINT& pt, int32_t modifiers, int32_t deltaX, int32_t deltaY);
    // type: 0 raw key down, 2 key up, 3 character.
    void SendKeyEvent(int32_t modifiers, int32_t keyCode, int32_t nativeCode, int32_t type, bool systemKey);

    // A right click on the page with Ctrl and Shift held asks for the page's
    // context menu with the developer-tools entries, at this screen point.
    // The menu is shown by the caller later: the click's sender waits.
    void SetContextMenuHandler(std::function<void(const POINT& screen)> handler) {
        m_onContextMenu = std::move(handler);
    }
    // Whether the context menu of a click with these modifiers carries the
    // developer-tools entries (it has no others).
    static bool HasDevToolsEntries(int32_t modifiers);
    // A context-menu entry was chosen: true when it is one of this client's.
    bool OnContextMenuCommand(UINT commandId);

    // Chromium's developer tools for the client's browser, in a dialog of
    // their own (a new one each time); the inspect point picks no element.
    static void ShowDevTools(CCefHost* client, const POINT& inspect);
    // Closes the tools of the client's browser; their dialogs stay, empty.
    static void CloseDevTools(CCefHost* client);
    // The pointer of one of the standard cursors for a CSS cursor name.
    static uint32_t StandardCursorId(const std::string& css);

    HWND GetHWND() const { return m_hOwner; }
    plat::web::Browser* GetBrowser() const { return m_pBrowser.get(); }
    int32_t GetId() const { return m_nId; }
    const UI::CRect& GetRect() const { return m_rcView; }

private:
    void OnFrame(const uint8_t* bgra, int32_t width, int32_t height, const plat::web::FrameRect& changed);
    void OnLoadStart();
    void OnLoadingStopped();
    void OnPopup(const std::string& url);
    void OnCursor(const std::string& cursor);
    void OnDialog(const plat::web::JsDialog& dialog);
    void OnSelectPopup(const plat::web::SelectPopup& popup);
    void OnInputPicker(const plat::web::InputPicker& picker);
    void OnPopupClosed(int32_t serial);
    void SendIdNotice(uint32_t code);

    plat::web::Engine* m_pEngine = nullptr;
    std::function<void(const POINT&)> m_onContextMenu;
    std::unique_ptr<plat::web::Browser> m_pBrowser;
    CWebMessageHandler m_handler;
    std::wstring m_strUrl;
    HWND m_hOwner;
    int32_t m_nId;
    UI::CRect m_rcView;
    bool m_bLoadStarted = false;
    bool m_bLoaded = false;
    std::list<std::wstring> m_listScripts;
    // What the UI has not been sent of the frames so far.
    UI::CRect m_rcUnsent;
    int32_t m_nFrameWidth = 0;
    int32_t m_nFrameHeight = 0;
    bool m_bSendWhole = true;
};
