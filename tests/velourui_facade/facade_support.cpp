/*
 * Test helpers: one registers the library's window class through VelourUI::WinMain unless
 * "VelourDialog" already exists, and the other runs this thread's waiting messages.
 */
#include "facade_support.h"

namespace facade_test {

void RegisterWindowClass() {
    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) UI::VelourUI::WinMain(nullptr, L"", 0);
}

void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

}  // namespace facade_test
