/*
 * Sets up real windows for dialog tests: the library's window class is registered once through its
 * start-up entry, queued messages are pumped, and DialogHolder creates and places a TestDialog and
 * destroys its window at the end.
 */
#include "dialog_support.h"

#include "velourui/VelourUI.h"

namespace layouts_test {

void RegisterWindowClass() {
    WNDCLASSEX cls;
    // Start-up runs only while the class is unknown, so later holders reuse it.
    if (!::GetClassInfoEx(L"VelourDialog", &cls))
        UI::VelourUI::WinMain(nullptr, L"", 0);
}

void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

DialogHolder::DialogHolder(const UI::CRect& rect, DWORD style) {
    RegisterWindowClass();
    m_dialog = new TestDialog();
    // On a failed Create the holder keeps null, and its destructor then does nothing.
    if (!m_dialog->Create(HWND(), style)) {
        delete m_dialog;
        m_dialog = nullptr;
        return;
    }
    m_dialog->MoveWindow(rect);
}

DialogHolder::~DialogHolder() {
    if (m_dialog == nullptr)
        return;
    const HWND hwnd = m_dialog->GetHWND();
    if (::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    Pump();
}

}  // namespace layouts_test
