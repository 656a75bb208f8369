// The route reset: puts back what the client changed in the machine's
// network (the routes and DNS of its TUN device, the system proxy, the
// interface DNS it set), each through the privileged helper or the user's
// own settings, and says what could not be put back. Nothing else of the
// machine's network is touched.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <string>
#include <vector>

// Runs every step, even after one failed; returns the string ids of the
// steps that failed, in order (empty: everything is back).
std::vector<std::wstring> ResetClientNetwork();

class ClientCore;

// What the Reset button did: a connection made or up is ended first through
// the core's own disconnect (with the connection's programs still running,
// the routes and proxy put back would be taken again or lead nowhere); when
// it does not end, nothing is reset.
struct NetworkResetOutcome {
    bool endedConnection = false;
    bool connectionStillUp = false;
    std::vector<std::wstring> failed;  // as ResetClientNetwork
};
NetworkResetOutcome ResetNetworkAfterStop(ClientCore* core);

class CRouteReset : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CRouteReset();
    void OnResetCommand(UINT code, WPARAM id, LPARAM source);
};
