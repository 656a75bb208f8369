// The in-process web container: a child window of a given parent that shows
// one page of the shared off-screen engine, takes the mouse and keyboard,
// offers the page window.external.ieQuery(text) and tells a listener about
// finished documents and page queries. Its only user is the web host of the
// in-process web view (VelourIEView.h).
//
// The page shows no scroll bars and no context menu, its script errors stay
// silent, and a page asking for a new window gets the address opened in the
// desktop's browser (web addresses only) instead.
#pragma once

#include "plat/types.h"
#include "velourui/DataObject.h"

#include <string>

struct MSG;

namespace plat::web {
class Browser;
}

namespace UI {
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
}

// Callbacks of a container; both do nothing here.
class CWebContainerListener {
public:
    virtual ~CWebContainerListener() = default;
    // A document (the page or a frame inside it) finished loading; once per
    // document.
    virtual void OnDocumentComplete() {}
    // The page called window.external.ieQuery with this text.
    virtual void OnQuery(const std::wstring& text) {}
    // The same with the origin of the page that called; what the container
    // calls. Here it hands the text to OnQuery.
    virtual void OnPageQuery(const std::wstring& text, const std::wstring& origin) { OnQuery(text); }
};

// A counted reference: the object goes with its last Release.
class IWebContainer {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // Makes the container window inside parent and the page in it, shows
    // the window and goes to the address given before, if any. E_FAIL when
    // a window or the engine cannot be made (nothing is left behind then).
    virtual UI::HRESULT Create(HWND parent) = 0;
    // The container window (null before Create).
    virtual UI::HRESULT GetWindow(HWND* window) = 0;
    // Not owned; null switches the callbacks off.
    virtual UI::HRESULT SetListener(CWebContainerListener* listener) = 0;
    // The page's browser, valid while the container lives; E_POINTER for a
    // null out-pointer, E_FAIL when there is none.
    virtual UI::HRESULT GetWebBrowser(plat::web::Browser** browser) = 0;
    // Goes to the address (kept for Create when there is no page yet);
    // S_FALSE and nothing done for an empty one.
    virtual UI::HRESULT Navigate(const std::wstring& url) = 0;
    // Keyboard and mouse messages reach the page when they are dispatched to
    // its window, so nothing is taken here: S_FALSE.
    virtual UI::HRESULT TranslateAccelerator(MSG* msg) = 0;
    // Runs the script in the page (its result is dropped); E_FAIL before the
    // first document exists.
    virtual UI::HRESULT ExecJavaScript(const std::wstring& code) = 0;

protected:
    virtual ~IWebContainer() = default;
};

// A new container inside parent with one reference, or null when its
// creation failed.
IWebContainer* CreateWebContainer(HWND parent);
