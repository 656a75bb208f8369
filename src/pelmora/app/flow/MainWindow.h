// What the panels, dialogs and browser windows reach of the main window. The
// main window implements it and registers itself while it exists, so the
// views need neither its header nor its type.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <functional>
#include <string>

class ClientCore;
namespace UI {
class CVelourView;
}

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual ClientCore& Core() = 0;
    // Runs the call on the window thread; wait: until it has run. False when
    // the window is gone (the call is dropped).
    virtual bool RunOnWindow(std::function<void()> call, bool wait) = 0;
    // Checks a tab and shows its page.
    virtual void SelectTab(int32_t id) = 0;
    // A view of the window by its id; null when it has none.
    virtual UI::CVelourView* MainView(int32_t id) = 0;
    virtual void RedrawMain() = 0;
    // A message box over the window (type as the dialogs' MsgBox); the answer.
    virtual int MainMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) = 0;
    // A notice whose text ends in a command for the user to run: the words
    // above, the command whole in a one-line field to select and copy.
    virtual void MainCommandBox(const std::wstring& text, const std::wstring& caption, const std::wstring& command) = 0;
};

// The registered main window; null while there is none.
MainWindow* GetMainWindow();
void SetMainWindow(MainWindow* window);

// The main window object and its handle, process-wide; the handle is set
// once the window is up and cleared when it is destroyed.
class CMainDialog;
extern CMainDialog* g_pMainDialog;
extern HWND g_hMainWnd;
