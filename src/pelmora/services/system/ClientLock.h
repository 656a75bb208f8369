// One client per desktop. A client changes state that outlives it and that
// every client of the user would share: the desktop's proxy settings, and in
// whole-system mode the system's routes, DNS and IPv6 block; at start it
// puts back what an earlier run left there. Two of them at once would undo
// each other, so the second is refused, whatever its runtime folder.
//
// The lock is named after the proxy settings store the client writes to:
// the user's desktop store (dconf) is one lock for the user, while a client
// pointed at a keyfile store of its own (a test's world of its own) has a
// lock of that file. It lives in a private folder of the user on this
// machine that no environment variable moves: /run/user/<uid>/pelmora,
// else pelmora-<uid> in /tmp.
#pragma once

#include "plat/ipc.h"

#include <string>

class ClientLock {
public:
    using State = plat::ipc::InstanceLock::State;

    // Non-blocking; the kernel lets go of the lock when the process ends,
    // however it ends.
    State Acquire();
    void Release() { lock_.Release(); }

private:
    plat::ipc::InstanceLock lock_;
};

// The lock file for a proxy settings store (plat::SystemProxyStore), ""
// when no private folder can be made.
std::string ClientLockPath(const std::string& store);
