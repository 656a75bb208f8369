#include "client_state.h"

#include "app/flow/AppBox.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "services/engine/EngineCodes.h"
#include "shipped_resources.h"

#include "velourui/ResourceManager.h"
#include "velourui/VelourUI.h"

#include <mutex>

namespace pelmora_app_test {

void ResetClientState() {
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo = LoginInfo{};
        g_nLoginTime = 0;
    }
    // Pings of an earlier list look their nodes up by address: none is left.
    NodePinger::Instance().WaitIdle(5000);
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
    }
    g_bGlobalProxy = true;
    g_nObscureMode = 1;
    g_bConnected = false;
    g_nEngineState = 0;
    g_pSelectedApp = nullptr;
    // The program's own name and folders (set by its start): without them
    // the resources beside this binary hold no client texts, and a text
    // reads as its id, as the flow's tests expect.
    UI::VelourUI::SetModuleName(L"");
    UI::CResourceManager::SetUserImageFolder(L"");
    pelmora_test::LeaveShippedResources();
}

}  // namespace pelmora_app_test
