#include "dialog_support.h"

#include "velourui/VelourSplitter.h"
#include "velourui/VelourUI.h"

namespace layouts_test {

VELOUR_BEGIN_MESSAGE_MAP(TestDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_VSCROLL, &TestDialog::OnVScroll);
    messageMap.AddHandle(WM_HSCROLL, &TestDialog::OnHScroll);
    messageMap.AddHandle(UI::WM_VELOUR_SPLITTER_MOVED, &TestDialog::OnSplitterMoved);
VELOUR_END_MESSAGE_MAP()

namespace {
std::wstring Notice(const wchar_t* name, WPARAM wParam, LPARAM lParam) {
    return std::wstring(name) + L" " + std::to_wstring(wParam) + L" " + std::to_wstring(lParam);
}
}  // namespace

LRESULT TestDialog::OnVScroll(WPARAM wParam, LPARAM lParam) {
    notices.push_back(Notice(L"vscroll", wParam, lParam));
    return 0;
}

LRESULT TestDialog::OnHScroll(WPARAM wParam, LPARAM lParam) {
    notices.push_back(Notice(L"hscroll", wParam, lParam));
    return 0;
}

LRESULT TestDialog::OnSplitterMoved(WPARAM wParam, LPARAM lParam) {
    auto* view = UI::CVelourView::FromParam(lParam);
    notices.push_back(L"moved " + std::to_wstring(wParam) + L" " + std::to_wstring(view ? view->GetId() : -1));
    return 1;
}

void RegisterWindowClass() {
    WNDCLASSEX cls;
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
