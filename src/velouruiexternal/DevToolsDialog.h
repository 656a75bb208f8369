// The host's only visible window: a library dialog showing Chromium's
// developer tools for one browser. The tools draw into a child window of the
// dialog, kept 5 pixels from the left, right and bottom edges and below the
// caption; the dialog draws no background of its own under it.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::web {
class Browser;
class Engine;
}  // namespace plat::web
class CCefHost;

class CDevToolsDialog : public UI::CVelourDialog {
public:
    // Insets of the tools' window inside the dialog: at creation, and after
    // every later resize (the caption area is then taken as 36 high).
    static constexpr int32_t kInsetLeft = 5;
    static constexpr int32_t kInsetTopAtCreation = 32;
    static constexpr int32_t kInsetTop = 36;
    static constexpr int32_t kInsetRight = 5;
    static constexpr int32_t kInsetBottom = 5;

    CDevToolsDialog();
    ~CDevToolsDialog() override;

    void SetRect(const UI::CRect& rect) override;
    UI::CRect GetClientRect() const override;
    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;

    // Opens a new dialog with the tools of the client's browser. The dialog
    // owns itself and lives until the user closes it or the client's
    // browser closes. Null when the dialog cannot be made (nothing is
    // opened then).
    static CDevToolsDialog* Show(plat::web::Engine& engine, CCefHost* client);
    // Closes the tools of the client's browser in every dialog; the dialogs
    // stay open, empty.
    static void CloseFor(const CCefHost* client);
    // The client's browser is going away: every dialog opened for it closes,
    // empty or not.
    static void CloseWith(const CCefHost* client);

private:
    const CCefHost* m_pClient = nullptr;
};

// The child window in which the tools' browser draws and through which it
// takes mouse and keys.
class CDevToolsWindow {
public:
    static constexpr wchar_t kClassName[] = L"VelourDevToolsWindow";

    // Makes the window at rect (the parent's client coordinates) with the
    // tools of the client's browser; null when the window cannot be made.
    // The window owns the object: it is deleted when the window goes.
    static CDevToolsWindow* Create(HWND parent, const UI::CRect& rect, plat::web::Engine& engine, CCefHost* client);

    // Every tools window alive.
    static const std::vector<CDevToolsWindow*>& All();

    HWND GetHWND() const { return m_hWnd; }
    const CCefHost* GetClient() const { return m_pClient; }
    void ForgetClient() { m_pClient = nullptr; }
    bool HasBrowser() const { return m_pBrowser != nullptr; }
    // The size of the last frame shown (0 x 0 before the first).
    int32_t GetFrameWidth() const { return m_nFrameWidth; }
    int32_t GetFrameHeight() const { return m_nFrameHeight; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    CDevToolsWindow() = default;
    ~CDevToolsWindow();
    void OnFrame(const uint8_t* bgra, int32_t width, int32_t height);
    void ReleaseFrame();
    int32_t Modifiers(WPARAM mouseKeys) const;

    HWND m_hWnd{};
    CCefHost* m_pClient = nullptr;
    std::unique_ptr<plat::web::Browser> m_pBrowser;
    HDC m_hFrameDC = nullptr;
    HBITMAP m_hFrameBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    uint8_t* m_pFrameBits = nullptr;
    int32_t m_nFrameWidth = 0;
    int32_t m_nFrameHeight = 0;
    HCURSOR m_hCursor{};
    bool m_bTracking = false;
};

// The context menu of a page with the two developer-tools entries. Its rows
// report to a hidden dialog that owns the menu and runs the chosen command.
class CDevToolsMenu : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDM_SHOW_DEVTOOLS = 26500;
    static constexpr UINT IDM_CLOSE_DEVTOOLS = 26501;

    // Opens the menu with its top-left corner at the screen point; the
    // chosen entry's id goes to onCommand. False when it cannot be shown.
    static bool Popup(const POINT& screen, std::function<void(UINT command)> onCommand);
    // The menu's owner, once a menu was shown (for tests).
    static CDevToolsMenu* Owner();

    void OnMenuCommand(UINT code, WPARAM id, LPARAM source);

private:
    std::function<void(UINT)> m_onCommand;
};
