// The window system's side of the transport: copy-data from other processes
// goes through the target window's thread like any message sent from
// another thread, and a thread waiting for another process serves the
// messages sent to it meanwhile.
#include "plat/ipc.h"

#include "plat/user.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>

namespace plat::ipc {

namespace {

bool WaitServingSent(int fd) {
    // Look at the socket and at the thread's sent messages in turn; the
    // pause stays short, a message sent to us meanwhile waits at most that
    // long. (plat::WaitServingSent would save the pauses, but a wait nested
    // in another one leaves the outer wait deaf to later messages.)
    int pauseMs = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, pauseMs);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        MSG msg;
        // Serves the pending sent messages; takes nothing from the queue.
        ::PeekMessage(&msg, HWND(), 0, 0, PM_NOREMOVE);
        pauseMs = std::min(pauseMs + 1, 2);
    }
}

}  // namespace

LocalWindows WindowSystemWindows() {
    LocalWindows w;
    w.deliverCopyData = [](HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT& result) {
        // Sent like any message from another thread: queued for the
        // window's thread and run by whatever loop that thread is in. The
        // time-out is no limit; it only tells a gone window or thread apart
        // from a result of 0.
        return ::SendMessageTimeout(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&data), 0xFFFFFFFFu,
                                        &result) != FALSE;
    };
    w.isWindow = [](HWND h) { return ::IsWindow(h) != FALSE; };
    w.getWindowRect = [](HWND h, RECT& rc) { return ::GetWindowRect(h, &rc) != FALSE; };
    w.broadcast = [](const std::wstring& name, WPARAM wParam, LPARAM lParam) {
        UINT msg = ::RegisterWindowMessage(name.c_str());
        if (msg != 0) ::PostMessage(HWND_BROADCAST, msg, wParam, lParam);
    };
    w.waitServingSent = WaitServingSent;
    return w;
}

}  // namespace plat::ipc
