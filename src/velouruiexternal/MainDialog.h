// The browser host's command window: a hidden window that takes every
// command of the UI process, keeps one browser client per view id, announces
// the host to the UI, watches the UI's main window and ends the host when
// that window is gone or the last browser was closed.
#pragma once

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/types.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace plat::web {
class Engine;
}
class CCefHost;

class CMainDialog {
public:
    // Period of the watch on the UI's main window.
    static constexpr UINT kWatchdogMs = 500;
    static constexpr UINT_PTR kWatchdogTimer = 1;
    // Posted to itself: show the context menu asked for by a click.
    static constexpr UINT kShowContextMenu = WM_APP + 1;
    // The velour of the host's own windows: one opaque light grey.
    static constexpr const wchar_t* kHostVelour = L"255, 247, 247, 247";

    explicit CMainDialog(plat::web::Engine& engine);
    ~CMainDialog();
    CMainDialog(const CMainDialog&) = delete;
    CMainDialog& operator=(const CMainDialog&) = delete;

    // Makes the hidden window and sends HOST_READY with its handle to the
    // UI. False when the window cannot be made. The host's own texts (the
    // developer tools' title) are in the language the UI started it with
    // (VELOUR_UI_LANGUAGE), else in the library's base language.
    bool Create();
    // Runs commands and the engine's events until the host is to end,
    // checking every kWatchdogMs that the UI's main window still exists.
    void Run();
    bool Ending() const { return m_bEnding; }
    HWND GetHWND() const { return m_hWnd; }

    LRESULT OnCopyData(const COPYDATASTRUCT* cds);
    void OnTimer(UINT_PTR id);
    // Ends the host: no notice is sent any more.
    void End();
    // Asks the running loop to end; safe from a signal handler.
    static void RequestEnd() { s_endRequested.store(true); }
    // A page's context menu for the browser with the id, at the screen
    // point, shown once the click's command has been answered.
    void PostContextMenu(int32_t id, const POINT& screen);
    void ShowContextMenu();

private:
    CCefHost* Find(int32_t id);
    void Close(int32_t id);
    // Clients closed while one of their own callbacks may still be running
    // (a command can arrive while a notice waits for the UI) are deleted
    // here, between engine events.
    void DropClosed();

    plat::web::Engine& m_engine;
    HWND m_hWnd;
    std::map<int32_t, std::unique_ptr<CCefHost>> m_mapBrowsers;
    std::vector<std::unique_ptr<CCefHost>> m_listClosed;
    bool m_bEnding = false;
    static std::atomic<bool> s_endRequested;
    int32_t m_nMenuId = 0;
    POINT m_ptMenu{0, 0};
};
