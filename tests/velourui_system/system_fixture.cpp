#include "system_fixture.h"

namespace velour_test {

void SystemTest::SetUp() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX cls;
        cls.lpfnWndProc = &::DefWindowProc;
        cls.lpszClassName = L"VelourSystemTest";
        ASSERT_NE(::RegisterClassEx(&cls), 0);
        registered = true;
    }
    headless::ResetMonitors();
    UI::CMonitorManager::ReleaseInstance();
}

void SystemTest::TearDown() {
    ::ReleaseCapture();
    for (HWND h : m_windows)
        if (::IsWindow(h)) ::DestroyWindow(h);
    for (int vk = 1; vk < 256; ++vk)
        if (::GetAsyncKeyState(vk) & 0x8000) headless::Key(vk, false);
    Pump();
    BYTE keys[256] = {};
    ::SetKeyboardState(keys);
    headless::ResetMonitors();
    Pump();
    UI::CMonitorManager::ReleaseInstance();
}

HWND SystemTest::MakeWindow(int32_t x, int32_t y, int32_t cx, int32_t cy, bool visible) {
    HWND h = ::CreateWindowEx(0, L"VelourSystemTest", L"test", WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, cx, cy,
                              HWND());
    EXPECT_TRUE(h);
    m_windows.push_back(h);
    return h;
}

void SystemTest::Pump() {
    MSG msg;
    while (::PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

void SystemTest::UseMonitors(const std::vector<RECT>& full, const std::vector<RECT>& work) {
    std::vector<headless::Monitor> monitors;
    for (size_t i = 0; i < full.size(); ++i) monitors.push_back({full[i], i < work.size() ? work[i] : full[i]});
    headless::SetMonitors(monitors);
    Pump();
    UI::CMonitorManager::GetInstance()->Refresh();
}

}  // namespace velour_test
