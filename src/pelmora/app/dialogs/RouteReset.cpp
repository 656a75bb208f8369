/*
 * Puts the system's network back as the client left it: the tun network, the saved system proxy,
 * and the interface DNS when the client changed it. Each failed step adds a string id to a list.
 * ResetNetworkAfterStop first ends the client's connection and waits; if the connection is still
 * up it skips the reset. The dialog's reset command runs this, reports one of three outcomes in a
 * message box, and ends with 1.
 */
#include "app/dialogs/RouteReset.h"

#include "app/flow/ClientCore.h"
#include "app/flow/MainWindow.h"
#include "services/engine/ConnectReasonText.h"
#include "services/system/ChildProcess.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"

#include "velourui/VelourUI.h"

namespace {

// The interface DNS, only when the client itself changed it.
bool RestoreInterfaceDns() {
    // When the client never changed the DNS there is nothing to restore, which counts as success.
    if (!GetKeyValueBool(kDnsChangedKey, false)) return true;
    bool restored;
    if (GetKeyValueBool(ConfigKey::DhcpDns, false))
        restored = SetInterfaceDhcpDns();
    else
        restored = SetInterfaceStaticDns(true, GetKeyValue(ConfigKey::PrimaryDns, L""),
                                         GetKeyValue(ConfigKey::SecondDns, L""));
    // The flag is cleared only after a successful restore, so a later reset tries again.
    if (restored) SetKeyValueBool(kDnsChangedKey, false);
    return restored;
}

}  // namespace

std::vector<std::wstring> ResetClientNetwork() {
    std::vector<std::wstring> failed;
    // Every step runs even after an earlier one fails; if the proxy and DNS fail, the list holds
    // their two ids in that order.
    if (!RestoreTunNetwork()) failed.push_back(L"IDS_RESET_STEP_TUN");
    if (!RestoreSavedSystemProxy()) failed.push_back(L"IDS_RESET_STEP_PROXY");
    if (!RestoreInterfaceDns()) failed.push_back(L"IDS_RESET_STEP_DNS");
    return failed;
}

NetworkResetOutcome ResetNetworkAfterStop(ClientCore* core) {
    NetworkResetOutcome outcome;
    // With no core there is no connection to end, so the reset runs at once with both flags false.
    if (core) {
        const ClientCore::EndOutcome ended = core->EndConnectionAndWait();
        outcome.endedConnection = ended == ClientCore::EndOutcome::Ended;
        outcome.connectionStillUp = ended == ClientCore::EndOutcome::StillUp;
        // Here the failed list stays empty, so callers must test connectionStillUp before treating
        // an empty list as success.
        if (outcome.connectionStillUp) return outcome;
    }
    outcome.failed = ResetClientNetwork();
    return outcome;
}

VELOUR_BEGIN_MESSAGE_MAP(CRouteReset, UI::CVelourDialog)
    messageMap.AddCommandHandle(100002, &CRouteReset::OnResetCommand);
VELOUR_END_MESSAGE_MAP()

CRouteReset::CRouteReset() : UI::CVelourDialog(L"RouteReset.xml") {}

void CRouteReset::OnResetCommand(UINT, WPARAM, LPARAM) {
    MainWindow* main = GetMainWindow();
    const NetworkResetOutcome outcome = ResetNetworkAfterStop(main ? &main->Core() : nullptr);
    // The program may have ended while the disconnect was waited for.
    if (!::IsWindow(GetHWND())) return;
    const std::vector<std::wstring>& failed = outcome.failed;
    int check = 0;
    std::wstring edit, tips;
    const std::wstring caption = UI::VelourUI::GetString(L"IDS_RESET_ROUTE");
    const std::wstring ended =
        outcome.endedConnection ? UI::VelourUI::GetString(L"IDS_RESET_ENDED_CONNECTION") : std::wstring();
    if (outcome.connectionStillUp) {
        MsgBox(UI::VelourUI::GetString(L"IDS_RESET_CONNECTION_UP"), caption, 0, L"", L"", L"", check, edit, tips, 0, 0);
    } else if (failed.empty()) {
        // A restart is offered, never forced.
        if (MsgBox(JoinSentences(ended, UI::VelourUI::GetString(L"IDS_ROUTE_RESET_DONE")), caption, 4, L"", L"", L"",
                   check, edit, tips, 0, 0) == 6)
            RebootSystem();
    } else {
        std::wstring text = JoinSentences(ended, UI::VelourUI::GetString(L"IDS_ROUTE_RESET_FAILED"));
        // Each failed step's text goes on its own line after the failure sentence.
        for (const std::wstring& step : failed) text += L"\n" + UI::VelourUI::GetString(step.c_str());
        MsgBox(text, caption, 0, L"", L"", L"", check, edit, tips, 0, 0);
    }
    EndDialog(1);
}
