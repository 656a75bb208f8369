// Dialogs with real (headless) windows for the tests that need an owner
// window: the library's window class, a message pump, and a dialog that
// shows its protected state.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <list>
#include <string>
#include <vector>

namespace layouts_test {

// Runs the messages waiting in this thread's queue.
void Pump();

// The library's window class, as the program's start-up registers it.
void RegisterWindowClass();

// Records the scroll and splitter notices it receives, as
// "<message> <wParam> <lParam is the given view>".
class TestDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    const std::list<UI::CVelourWndView*>& WndViews() const { return m_listWndView; }
    UI::CVelourView* CaptureView() const { return m_pCaptureView; }

    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnSplitterMoved(WPARAM wParam, LPARAM lParam);

    std::vector<std::wstring> notices;
};

// A dialog with a window at the given screen rectangle; destroys its window
// and deletes itself when the test ends.
class DialogHolder {
public:
    explicit DialogHolder(const UI::CRect& rect = UI::CRect(100, 100, 500, 400), DWORD style = WS_POPUP);
    ~DialogHolder();
    DialogHolder(const DialogHolder&) = delete;
    DialogHolder& operator=(const DialogHolder&) = delete;

    TestDialog* operator->() const { return m_dialog; }
    TestDialog* get() const { return m_dialog; }

private:
    TestDialog* m_dialog = nullptr;
};

}  // namespace layouts_test
