#include "shipped_resources.h"

#include "plat/text.h"
#include "plat/user_headless.h"
#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <filesystem>

namespace pelmora_test {

void ReloadResources() {
    UI::CResourceManager::SetResourceFolder(UI::CResourceManager::GetResourceFolder());
    UI::CImageManager::ReleaseInstance();
    UI::CStringManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
    UI::CColorManager::ReleaseInstance();
    UI::CVelourManager::ReleaseInstance();
    UI::CConfigManager::GetInstance()->LoadSysConfig();
}

namespace {

// The client's resources as the program finds them: the source tree's, and
// in image/flag also the country flags that the build places from their
// package (the source tree holds only the client's own two).
void PlaceClientResources(const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(VELOUR_SOURCE_DIR) / "res/Pelmora";
    const fs::path built = fs::path(VELOUR_BINARY_DIR) / "bin/res/Pelmora/image/flag";
    fs::create_directories(to / "image/flag");
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != "image") fs::create_symlink(entry.path(), to / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(source / "image"))
        if (entry.path().filename() != "flag") fs::create_symlink(entry.path(), to / "image" / entry.path().filename());
    for (const fs::path& folder : {built, source / "image/flag"}) {
        std::error_code absent;
        for (const auto& entry : fs::directory_iterator(folder, absent)) {
            const fs::path link = to / "image/flag" / entry.path().filename();
            if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(entry.path(), link);
        }
    }
}

}  // namespace

void UseShippedResources(TempFolder& temp) {
    namespace fs = std::filesystem;
    WNDCLASSEX cls;
    if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
        cls = WNDCLASSEX{};
        cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        ::RegisterClassEx(&cls);
    }
    plat::headless::SetAutoAdvanceClock(true);
    fs::create_directories(temp.File("res"));
    fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", temp.File("res/VelourUI"));
    // A link to them, as a test that lays out resources of its own removes
    // it and makes its own folder in its place.
    PlaceClientResources(temp.File("client-resources"));
    fs::create_directory_symlink(temp.File("client-resources"),
                                 temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName())));
    UI::CResourceManager::SetResourceFolder(temp.WFile("res"));
    // As the client starts: the shipped velours, then the velour chosen.
    fs::create_directories(temp.File("velour"));
    fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/velour/Pelmora",
                                 temp.File("velour/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName())));
    UI::CVelourManager::SetVelourRoot(temp.WFile("velour"));
    ReloadResources();
    UI::VelourUI::LoadVelour(temp.WFile(""));
    UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
}

void LeaveShippedResources() {
    UI::CResourceManager::SetResourceFolder(L"");
    UI::CVelourManager::SetVelourRoot(L"");
    ReloadResources();
}

}  // namespace pelmora_test
