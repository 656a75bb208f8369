// Dialogs with real (headless) windows for the tests that need an owner
// window: the library's window class, a message pump, and a dialog that
// shows its protected state.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <list>

namespace layouts_test {

// Runs the messages waiting in this thread's queue.
void Pump();

// The library's window class, as the program's start-up registers it.
void RegisterWindowClass();

class TestDialog : public UI::CVelourDialog {
public:
    const std::list<UI::CVelourWndView*>& WndViews() const { return m_listWndView; }
    UI::CVelourView* CaptureView() const { return m_pCaptureView; }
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
