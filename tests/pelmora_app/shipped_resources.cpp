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
    fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora",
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
