// The view that shows a web page rendered by Chromium in the browser host
// program (VelourUIExternal). The view is a proxy: it starts the host when no
// live host is known, sends it every command as a copy-data packet and shows
// the frames the host writes to the browser's shared frame buffer. Layouts
// name it "VelourCefView".
#pragma once

#include "plat/user.h"
#include "velourui/VelourView.h"

#include <sys/types.h>

#include <list>
#include <set>
#include <string>
#include <vector>

namespace UI {

class CVelourExtensionMsgMap;
namespace page_ui {
struct SelectRow;
}

// What the owner dialog of a Chromium view is told about its page.
constexpr UINT WM_VELOUR_BROWSER_LOAD_START = 2042;
constexpr UINT WM_VELOUR_BROWSER_LOAD_END = 2043;
constexpr UINT WM_VELOUR_BROWSER_LOAD_ERROR = 2044;
constexpr UINT WM_VELOUR_BROWSER_TITLE = 2045;

class CVelourCefView : public CVelourView {
public:
    explicit CVelourCefView(CVelourView* parent);
    ~CVelourCefView() override;

    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void SetRect(const CRect& rect) override;
    BOOL IsHandleMouseWheel() const override { return TRUE; }
    BOOL IsCefView() const override { return TRUE; }
    void HandleVisibleStateChange() override;
    void HandleSetCursor(const CPoint& point, BOOL& handled) override;
    void HandleSetFocus() override;
    void HandleKillFocus() override;
    void DrawForeground(HDC hdc) override;
    CVelourExtensionMsgMap* GetExtensionMessageMap() override;

    void LoadURL(const std::wstring& url);
    void RunJavaScript(const std::wstring& code);
    void GoBack();
    void GoForward();
    // As the host last reported them (false until it has): the view never
    // waits for the host's answer.
    BOOL CanGoBack();
    BOOL CanGoForward();
    BOOL IsLoading();
    // The host's report of the page's history ends and loading.
    void SetNavigationState(BOOL canGoBack, BOOL canGoForward, BOOL loading);
    // Between a new address and the next load start: the host sends no
    // frame then, and one that comes was sent before the address.
    BOOL IsAwaitingLoadStart() const { return m_bAwaitLoadStart; }
    void OnLoadStart() { m_bAwaitLoadStart = FALSE; }
    void Reload();
    void ReloadIgnoreCache();

    std::wstring GetURL() const { return m_strUrl; }
    void SetAlphaBlend(BOOL alphaBlend) { m_bAlphaBlend = alphaBlend; }
    void SetCheckCaretPos(BOOL check) { m_bCheckCaretPos = check; }

    // Input the owner dialog forwards (points relative to the view, the
    // wheel's in the dialog's client coordinates; modifiers are the
    // protocol's event flags).
    void SendFocus(BOOL focused);
    void SendCaptureLost();
    void SendKeyEvent(int32_t modifiers, WPARAM keyCode, LPARAM nativeCode, int32_t type, BOOL systemKey);
    void SendMouseMove(const CPoint& point, int32_t modifiers, BOOL leave);
    void SendMouseClick(const CPoint& point, int32_t modifiers, int32_t button, BOOL up);
    void SendMouseWheel(const CPoint& point, int32_t modifiers, int32_t deltaX, int32_t deltaY);

    // A frame arrived: its dirty rectangles (frame coordinates) and size.
    void UpdateBrowerCache(const std::list<CRect>& rects, int32_t width, int32_t height);
    void SetBrowerCursor(HCURSOR cursor);
    void ReleaseBrowerCache();

    // The page's JavaScript dialog (type 0 alert, 1 confirm, 2 prompt, 3
    // leave the page) as a message box owned by the view's window, and a
    // pressed select's rows as a popup list under the select (its rectangle
    // in view coordinates). The user's answer goes back to the host under
    // the serial. FALSE when nothing could be shown.
    BOOL ShowPageDialog(int32_t serial, int32_t type, const std::wstring& origin, const std::wstring& message,
                        const std::wstring& defaultText);
    BOOL ShowSelectPopup(int32_t serial, const CRect& rect, const std::vector<page_ui::SelectRow>& rows);
    // A pressed date field's calendar under the field (its rectangle in view
    // coordinates), or a colour field's colour dialog (kind 0 date, 1
    // colour); the values as the protocol carries them. FALSE when nothing
    // could be shown.
    BOOL ShowInputPicker(int32_t serial, int32_t kind, const CRect& rect, const std::wstring& value,
                         const std::wstring& min, const std::wstring& max);
    // The page went: the box, list or picker of the serial closes without
    // an answer.
    void ClosePagePopup(int32_t serial);
    // The box, the list and the calendar while they show, else null.
    HWND GetPageDialog() const;
    HWND GetSelectPopup() const;
    HWND GetDatePicker() const;

    // The protocol's id of the view (its address as 32 bits).
    int32_t GetBrowserId() const;
    // The live Chromium view with that id, or null.
    static CVelourCefView* FromBrowserId(int32_t id);
    // Whether a HOST_READY from this process is to be believed: only the
    // host process that a view of this process started may announce itself.
    static bool IsLaunchedHost(pid_t pid);
    // Takes the host's announcement (only from a launched host). The host
    // window itself is kept by CVelourUIHelper: commands go to whatever it
    // names, and it is cleared when the last view goes.
    static void SetBrowserHostWindow(HWND hwnd);
    // What the view shows in place of a page: that it loads, or why the
    // page cannot be shown; empty while a frame shows.
    std::wstring GetStatusText() const;
    // The host that held the view's browser ended: the page and what it
    // opened go; a new host makes the browser again.
    void OnHostEnded();
    // The cache pixels (tests read what the view shows).
    const uint8_t* GetCacheBits() const { return m_pCacheBits; }
    int32_t GetCacheWidth() const { return m_nCacheWidth; }
    int32_t GetCacheHeight() const { return m_nCacheHeight; }

    static std::set<CVelourCefView*> s_setWebView;
    // The origin ("scheme://host[:port]") of the page whose query is being
    // handled; empty outside a page-query handler or when the host gave none.
    static const std::wstring& GetQueryOrigin() { return CVelourExtensionMsgMap::GetQueryOrigin(); }
    static CVelourExtensionMsgMap extensionMessageMap;

private:
    friend void SendCreateBrowser(CVelourCefView* view);
    BOOL GetImeInfo(const std::list<CRect>& rects, int32_t width, int32_t height, CPoint& point);
    void Blit(HDC hdc, const CRect& from, const CRect& to, BOOL blend);

    std::wstring m_strUrl;
    HDC m_hCacheDC = nullptr;
    HBITMAP m_hCacheBitmap = nullptr;
    uint8_t* m_pCacheBits = nullptr;
    HCURSOR m_hCursor;
    int32_t m_nCacheWidth = 0;
    int32_t m_nCacheHeight = 0;
    CRect m_rcLastSingle;
    std::vector<uint32_t> m_vecPrevious;  // the repeated rectangle as it was, for the caret
    BOOL m_bCaretPlaced = FALSE;
    BOOL m_bCheckCaretPos = TRUE;
    BOOL m_bAlphaBlend = TRUE;
    BOOL m_bCanGoBack = FALSE;
    BOOL m_bCanGoForward = FALSE;
    BOOL m_bLoading = FALSE;
    BOOL m_bAwaitLoadStart = FALSE;
    int32_t m_nBrowserId = 0;
    HWND m_hPageDialog;
    int32_t m_nDialogSerial = 0;
    HWND m_hSelectPopup;
    int32_t m_nSelectSerial = 0;
    UINT m_nListKey = 0;  // the last key the select list took, until released
    HWND m_hDatePicker;
    uint32_t m_nColorRequest = 0;
    int32_t m_nPickerSerial = 0;
};

// Creates the view's browser in the known host, or starts a host.
void SendCreateBrowser(CVelourCefView* view);

}  // namespace UI
