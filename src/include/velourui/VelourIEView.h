// The in-process web view: a page shown by the web container (WebContainer.h)
// inside a borderless popup window of its own, the web host, which its dialog
// keeps over the view's rectangle. The page's window.external.ieQuery(text)
// reaches the owner dialog as WM_VELOUR_IE_QUERY, dispatched through the
// view's extension message map. Layout element "VelourIEView".
#pragma once

#include "velourui/VelourMsgMap.h"
#include "velourui/VelourWindow.h"
#include "velourui/VelourWndView.h"
#include "velourui/WebContainer.h"

#include <string>

namespace UI {

class CVelourIEView;

// The popup window that carries a page for a view.
class CWebHost : public CVelourWindow {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CWebHost(CVelourIEView* view) : m_pView(view) {}

    // The window, owned by the owner dialog's window; TRUE when it was made.
    virtual BOOL Create(HWND owner) = 0;
    virtual BOOL Navigate(const std::wstring& url) = 0;
    virtual BOOL RunJavaScript(const std::wstring& code) = 0;
    virtual void DocumentComplete() = 0;

    HWND GetContainerWindow() const { return m_hWndContainer; }

protected:
    // Nothing is erased: the page covers the window.
    LRESULT OnEraseBkgnd(BOOL& handled);
    // The container takes the window's new size; then the default handling.
    void OnWindowPosChanged(LPARAM pos, BOOL& handled);

    HWND m_hWndContainer;
    CVelourIEView* m_pView;
};

class CIEHost : public CWebHost, public CWebContainerListener {
public:
    explicit CIEHost(CVelourIEView* view) : CWebHost(view) {}
    // Releases the container; the window itself goes with the dialog's.
    ~CIEHost() override;

    BOOL Create(HWND owner) override;
    BOOL Navigate(const std::wstring& url) override;
    BOOL RunJavaScript(const std::wstring& code) override;
    void DocumentComplete() override;
    // Offers the message to the container; never consumes it.
    BOOL PreTranslateMessage(MSG* msg) override;

    void OnDocumentComplete() override;
    // Posts a heap copy of the text to the view's owner dialog, with the
    // page's origin for the view's handlers.
    void OnQuery(const std::wstring& text) override;
    void OnPageQuery(const std::wstring& text, const std::wstring& origin) override;

private:
    IWebContainer* m_pContainer = nullptr;
};

class CVelourIEView : public CVelourWndView {
public:
    explicit CVelourIEView(CVelourView* parent = nullptr);
    ~CVelourIEView() override;
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "URL" (a string id or plain text) is loaded at once.
    void InitAttribute(const CXMLNode& node) override;
    // Shows the host window, without activating it, when the view is visible.
    void HandleInitDialogFinish() override;
    CVelourExtensionMsgMap* GetExtensionMessageMap() override;
    // Each finished document of the page; nothing here.
    virtual void OnDocumentComplete();

    // Makes the host on first use; without one (its creation failed)
    // nothing is kept and a later call tries again.
    void LoadURL(const std::wstring& url);
    void RunJavaScript(const std::wstring& code);
    std::wstring GetURL() const { return m_strURL; }
    HWND GetWebHostHWND() const;

    static CVelourExtensionMsgMap extensionMessageMap;

private:
    void CreateHost();

    CIEHost* m_pHost = nullptr;
    std::wstring m_strURL;
};

}  // namespace UI
