/*
 * Builds the shared ground the system tests run on. A global gtest environment makes one temporary
 * root per run and points HOME, the XDG folders and TMPDIR into it. It also installs a web-address
 * handler that appends each address it receives to launched.txt, and Root and LaunchedAddresses
 * read that state back. SystemTest resets the headless monitors and the monitor manager around
 * every test. It records the windows it creates so TearDown can destroy them, and releases any
 * keys or capture a test left behind.
 */
#include "system_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace velour_test {

namespace {

class SystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable
        // string that is copied into root only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "velour-system-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* d : {"tmp", "home", "config", "cache", "share/applications"}) fs::create_directories(root / d);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        // The test's handler first; the system's folders stay for the MIME data.
        ::setenv("XDG_DATA_DIRS", ((root / "share").string() + ":/usr/share").c_str(), 1);
        // The script takes the address as $1 and appends it as one line, so LaunchedAddresses gets
        // one entry per launch, in call order.
        const fs::path opener = root / "opener.sh";
        WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "launched.txt").string() + "'\n");
        ::chmod(opener.c_str(), 0700);
        WriteBytes(root / "share/applications/velour-test-web.desktop",
                   "[Desktop Entry]\nType=Application\nName=Velour test web\nNoDisplay=true\nExec=" +
                       opener.string() + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        // Placed under XDG_CONFIG_HOME, this list makes the desktop entry above the default
        // handler for both http and https.
        WriteBytes(root / "config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=velour-test-web.desktop\n"
                   "x-scheme-handler/https=velour-test-web.desktop\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

// The environment is registered during static initialisation, so gtest runs its SetUp before any
// test and owns the object. Root is meaningful only after that SetUp.
SystemEnvironment* const g_environment =
    static_cast<SystemEnvironment*>(::testing::AddGlobalTestEnvironment(new SystemEnvironment()));

}  // namespace

fs::path Root() { return g_environment->root; }

// Before the handler has run, launched.txt is absent, ReadBytes gives an empty string and the list
// comes back empty.
std::vector<std::string> LaunchedAddresses() {
    std::vector<std::string> lines;
    std::istringstream in(ReadBytes(Root() / "launched.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SystemTest::SetUp() {
    // The window class is registered only by the first test to run; later tests reuse it through
    // the static flag.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX cls;
        cls.lpfnWndProc = &::DefWindowProc;
        cls.lpszClassName = L"VelourSystemTest";
        ASSERT_NE(::RegisterClassEx(&cls), 0);
        registered = true;
    }
    // Resetting the monitors before releasing the manager means the next GetInstance lists the
    // default layout afresh.
    headless::ResetMonitors();
    UI::CMonitorManager::ReleaseInstance();
}

void SystemTest::TearDown() {
    ::ReleaseCapture();
    for (HWND h : m_windows)
        if (::IsWindow(h)) ::DestroyWindow(h);
    // Each key still reported down is released through the headless input. The queue is then
    // pumped so those releases are dispatched before the keyboard state is zeroed.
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
    // Work areas pair with monitors by index and default to the full rect. For example, the two
    // full rects with no work list give work areas equal to each monitor.
    for (size_t i = 0; i < full.size(); ++i) monitors.push_back({full[i], i < work.size() ? work[i] : full[i]});
    headless::SetMonitors(monitors);
    // The queue is pumped after the change and before Refresh, so the manager lists monitors once
    // the change's queued messages have been handled.
    Pump();
    UI::CMonitorManager::GetInstance()->Refresh();
}

}  // namespace velour_test
