#include "app/dialogs/RouteReset.h"

#include "app/flow/ClientCore.h"
#include "services/system/ChildProcess.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"

#include "velourui/VelourUI.h"

namespace {

// The interface DNS, only when the client itself changed it.
bool RestoreInterfaceDns() {
    if (!GetKeyValueBool(kDnsChangedKey, false)) return true;
    bool restored;
    if (GetKeyValueBool(ConfigKey::DhcpDns, false))
        restored = SetInterfaceDhcpDns();
    else
        restored = SetInterfaceStaticDns(true, GetKeyValue(ConfigKey::PrimaryDns, L""),
                                         GetKeyValue(ConfigKey::SecondDns, L""));
    if (restored) SetKeyValueBool(kDnsChangedKey, false);
    return restored;
}

}  // namespace

std::vector<std::wstring> ResetClientNetwork() {
    std::vector<std::wstring> failed;
    if (!RestoreTunNetwork()) failed.push_back(L"IDS_RESET_STEP_TUN");
    if (!RestoreSavedSystemProxy()) failed.push_back(L"IDS_RESET_STEP_PROXY");
    if (!RestoreInterfaceDns()) failed.push_back(L"IDS_RESET_STEP_DNS");
    return failed;
}

VELOUR_BEGIN_MESSAGE_MAP(CRouteReset, UI::CVelourDialog)
    messageMap.AddCommandHandle(100002, &CRouteReset::OnResetCommand);
VELOUR_END_MESSAGE_MAP()

CRouteReset::CRouteReset() : UI::CVelourDialog(L"RouteReset.xml") {}

void CRouteReset::OnResetCommand(UINT, WPARAM, LPARAM) {
    const std::vector<std::wstring> failed = ResetClientNetwork();
    int check = 0;
    std::wstring edit, tips;
    const std::wstring caption = UI::VelourUI::GetString(L"IDS_RESET_ROUTE");
    if (failed.empty()) {
        // A restart is offered, never forced.
        if (MsgBox(UI::VelourUI::GetString(L"IDS_ROUTE_RESET_DONE"), caption, 4, L"", L"", L"", check, edit, tips, 0,
                   0) == 6)
            RebootSystem();
    } else {
        std::wstring text = UI::VelourUI::GetString(L"IDS_ROUTE_RESET_FAILED");
        for (const std::wstring& step : failed) text += L"\n" + UI::VelourUI::GetString(step.c_str());
        MsgBox(text, caption, 0, L"", L"", L"", check, edit, tips, 0, 0);
    }
    EndDialog(1);
}
