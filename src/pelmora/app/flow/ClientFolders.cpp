#include "app/flow/ClientFolders.h"

#include "plat/text.h"
#include "services/settings/Globals.h"
#include "services/system/DataFolder.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUI.h"

#include <filesystem>

std::wstring UseClientFolders(const std::wstring& programDir) {
    const std::wstring data = ClientDataFolder(programDir);
    std::error_code ec;
    std::filesystem::create_directories(plat::WideToUtf8(data + L"config"), ec);
    g_strConfigDbPath = data + L"config/config.db";
    g_strDataDir = data;
    // Icons of the user's programs are written there, not among the resources.
    UI::CResourceManager::SetUserImageFolder(data + L"image/");
    UI::VelourUI::SetModuleName(L"Pelmora");
    // The velour: the shipped ones stay beside the program (velour/Pelmora,
    // named by the module name); the user's own, made or unpacked by the
    // velour dialogs, are the user's data. The theme picture and the shades
    // of its colour that the layouts use exist only from here on.
    UI::VelourUI::LoadVelour(data);
    return data;
}
