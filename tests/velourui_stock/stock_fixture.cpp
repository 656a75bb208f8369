/*
 * Sets up and tears down the state every stock window test shares: the library's window class, the
 * headless clock, a temporary resource folder, and the cached resource managers. The constructor
 * points resources at the temporary folder and reloads them; the destructor destroys every known
 * window and then reloads with an empty folder so that nothing carries into the next test. Tests
 * write files with Resource and must call ReloadResources before building windows that read them.
 * Pump and Run drive the message queue and the test clock.
 */
#include "stock_fixture.h"

#include <vector>

#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUI.h"

namespace stock_test {

// m_tmp is declared before m_res, so it is constructed first and can be handed over here.
StockTest::StockTest() : m_res(m_tmp, plat::WideToUtf8(UI::CResourceManager::GetModuleName())) {
    WNDCLASSEX cls;
    // The class is registered by the first test only; later tests find it.
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
        cls = WNDCLASSEX{};
        cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        ::RegisterClassEx(&cls);
    }
    plat::headless::SetAutoAdvanceClock(true);
    UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
    ReloadResources();
}

StockTest::~StockTest() {
    UI::VelourUI::SetMainWnd(nullptr);
    std::vector<HWND> windows;
    // Handles are copied first because destroying a window removes its map entry, which would
    // break the iteration.
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost) windows.push_back(entry.first);
    for (HWND hwnd : windows)
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    Pump();
    plat::headless::ResetMonitors();
    UI::CResourceManager::SetResourceFolder(L"");
    ReloadResources();
}

void StockTest::Resource(const std::string& id, const std::string& bytes) {
    velour_test::WriteFile(m_res.Library(id), bytes);
}

void StockTest::ReloadResources() {
    UI::CResourceManager::SetResourceFolder(UI::CResourceManager::GetResourceFolder());
    UI::CImageManager::ReleaseInstance();
    UI::CStringManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
    UI::CConfigManager::GetInstance()->LoadSysConfig();
}

void StockTest::Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

void StockTest::Run(uint32_t ms) {
    Pump();
    // The time passes in whole 5 ms steps rounded up: Run(12) takes steps at t = 0, 5 and 10,
    // which is 15 ms.
    for (uint32_t t = 0; t < ms; t += 5) {
        plat::headless::AdvanceClock(5);
        Pump();
    }
}

UI::CVelourDialog* StockTest::MainDialog(int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* dialog = new UI::CVelourDialog();
    if (!dialog->Create(HWND(), WS_POPUP)) {
        delete dialog;
        ADD_FAILURE() << "no window";
        return nullptr;
    }
    UI::CRect client(x, y, x + w, y + h);
    // Grows each side by 7, so the window is (w + 14) x (h + 14) and its client area starts at (x,
    // y).
    client.InflateRect(7, 7, 7, 7);  // the popup's shadow
    ::SetWindowPos(dialog->GetHWND(), HWND(), client.left, client.top, client.Width(), client.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    dialog->ShowWindow(SW_SHOW);
    // The destructor clears the main window again.
    UI::VelourUI::SetMainWnd(dialog);
    Pump();
    return dialog;
}

UI::CRect StockTest::WindowRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return UI::CRect(r);
}

BOOL StockTest::IsShown(HWND hwnd) { return ::IsWindowVisible(hwnd); }

}  // namespace stock_test
