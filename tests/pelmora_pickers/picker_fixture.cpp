/*
 * Gives each dialog test a temporary resource folder whose VelourUI and application folders are
 * symlinks to the build's placed resources, the application side named after the module. The
 * constructor registers the VelourDialog window class once per process, turns on the headless
 * clock's auto-advance, points the resource manager at the temporary folder and reloads the cached
 * managers. The destructor undoes this in order: it clears the idle hook and the main window,
 * destroys every hosted window, pumps the queue so the destroy messages run, then resets the
 * folder and reloads again.
 */
#include "picker_fixture.h"

#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <filesystem>
#include <vector>

namespace picker_test {

// The build output's bin/res folder, which the constructor's symlinks point into.
std::string PlacedResources() { return std::string(VELOUR_BINARY_DIR) + "/bin/res"; }

namespace {

// Releases the image, string and font managers and reloads the system configuration, so they
// follow the resource folder that was just set.
void ReloadResources() {
    UI::CResourceManager::SetResourceFolder(UI::CResourceManager::GetResourceFolder());
    UI::CImageManager::ReleaseInstance();
    UI::CStringManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
    UI::CConfigManager::GetInstance()->LoadSysConfig();
}

}  // namespace

PickerTest::PickerTest() {
    namespace fs = std::filesystem;
    const fs::path res = m_tmp.Path() / "res";
    fs::create_directories(res);
    // Only the resource subtrees are linked, so the temporary folder is removed without touching
    // the placed files.
    fs::create_directory_symlink(fs::path(PlacedResources()) / "VelourUI", res / "VelourUI");
    fs::create_directory_symlink(fs::path(PlacedResources()) / "Pelmora",
                                 res / plat::WideToUtf8(UI::CResourceManager::GetModuleName()));
    WNDCLASSEX cls;
    // Each test constructs the fixture, so the class is registered only when it is not already
    // known to the process.
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
        cls = WNDCLASSEX{};
        cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        ::RegisterClassEx(&cls);
    }
    plat::headless::SetAutoAdvanceClock(true);
    // This is set after the links exist, so the reload that follows reads through them.
    UI::CResourceManager::SetResourceFolder(plat::Utf8ToWide(res.string()));
    ReloadResources();
}

PickerTest::~PickerTest() {
    plat::headless::SetIdleHook(nullptr);
    UI::VelourUI::SetMainWnd(nullptr);
    std::vector<HWND> windows;
    // The handles are copied first so the host map is not walked while windows are being
    // destroyed.
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost) windows.push_back(entry.first);
    for (HWND hwnd : windows)
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    Pump();
    UI::CResourceManager::SetResourceFolder(L"");
    ReloadResources();
}

void PickerTest::Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

void PickerTest::ClickView(HWND hwnd, const UI::CRect& r) {
    // The middle of the rectangle, in client coordinates, is converted to screen coordinates
    // because the headless click takes screen positions.
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(hwnd, &p);
    plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
}

}  // namespace picker_test
