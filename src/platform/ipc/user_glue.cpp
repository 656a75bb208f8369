// The window system's side of the transport: copy-data from other processes
// goes through the target window's thread like any message sent from
// another thread, and a thread waiting for another process serves the
// messages sent to it meanwhile.
#include "plat/ipc.h"

#include "plat/user.h"

namespace plat::ipc {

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
    w.waitServingSent = [](int fd) { return plat::WaitServingSent(fd); };
    return w;
}

}  // namespace plat::ipc
