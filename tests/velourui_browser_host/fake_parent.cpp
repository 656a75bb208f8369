// A stand-in for the UI program: makes a window, starts the browser host for
// it, asks it for a browser and prints the host's process id once the host
// has announced itself; then serves its messages until it is killed.
// Arguments: the host program, the data folder, and "at-once" to print the
// host's process id as soon as it is started (a host that never announces
// itself).

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/CopyDataPacket.h"

#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

HWND g_host;
pid_t g_hostPid = -1;

LRESULT ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProc(h, msg, wParam, lParam);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr) return 0;
    if (cds->dwData != UI::CEFNOTIFY_HOST_READY) return 0;
    if (plat::ipc::GetCopyDataSender(cds) != g_hostPid) return 0;
    UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
    g_host = HWND(static_cast<uint32_t>(in.ReadInt()));
    // A sent message is served inside GetMessage: wake the loop.
    PostMessage(h, WM_USER, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "at-once")) return 2;
    // A host that never answers ends this program (and the test's wait).
    alarm(60);
    WNDCLASSEX c;
    c.lpfnWndProc = &ParentProc;
    c.lpszClassName = L"FakeParent";
    RegisterClassEx(&c);
    const HWND parent = CreateWindowEx(0, L"FakeParent", L"", WS_POPUP, 0, 0, 400, 300, HWND());
    std::string program = argv[1];
    std::string argument = std::to_string(parent.id) + ";" + argv[2];
    std::vector<char*> args = {program.data(), argument.data(), nullptr};
    if (posix_spawn(&g_hostPid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 3;
    if (argc == 4) {
        std::printf("%d\n", static_cast<int>(g_hostPid));
        std::fflush(stdout);
        alarm(0);
        MSG msg;
        while (GetMessage(&msg, HWND(), 0, 0) > 0) DispatchMessage(&msg);
        return 0;
    }
    MSG msg;
    while (!g_host && GetMessage(&msg, HWND(), 0, 0) > 0) DispatchMessage(&msg);
    UI::CCopyDataPacketOut out;
    out.WriteInt(1);
    out.WriteInt(static_cast<int32_t>(parent.id));
    out.WriteString(std::wstring(L"0,0,100,100"));
    out.WriteString(std::wstring(L"about:blank"));
    if (UI::SendCopyDataPacket(g_host, UI::CEFCMD_CREATE, out) != 1) return 4;
    std::printf("%d\n", static_cast<int>(g_hostPid));
    std::fflush(stdout);
    alarm(0);
    while (GetMessage(&msg, HWND(), 0, 0) > 0) DispatchMessage(&msg);
    return 0;
}
