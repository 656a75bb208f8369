/*
 * Lets the test program start itself again as a peer process, reached through pipes on standard
 * input and output. PeerProcess spawns /proc/self/exe with VELOUR_WEB_PEER and VELOUR_WEB_PEER_ARG
 * added to the environment. In the child, the constructor of a global object reads them during
 * static initialization, runs the window or frame role and exits, so the tests never start there.
 * Each role prints its results as lines, and treats the end of its input as the sign to stop,
 * which Finish sends by closing the pipe.
 */
#include "peer.h"

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <list>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---- The window role: a window that takes commands and answers with a
// notice sent back to the commanding window during the command. ----

LRESULT PeerWndProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The packet holds id, the owner handle as an int, the rect and the url. The reply goes
    // synchronously to the owner while this command is still running.
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds == nullptr || cds->dwData != UI::CEFCMD_CREATE) return 0;
        UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
        const int32_t id = in.ReadInt();
        const HWND owner(static_cast<uint32_t>(in.ReadInt()));
        const std::wstring rect = in.ReadWString();
        const std::wstring url = in.ReadWString();
        // The answer is 1 only if the command came from the parent process (the test) and the
        // owner answered the notice with 77; otherwise it is -1.
        const bool senderIsParent = plat::ipc::GetCopyDataSender(cds) == getppid();
        UI::CCopyDataPacketOut out;
        out.WriteInt(id);
        out.WriteString(url + L"|" + rect);
        const LRESULT r = UI::SendCopyDataPacket(owner, UI::CEFNOTIFY_TITLE, out);
        return senderIsParent && r == 77 ? 1 : -1;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(h);
        return 0;
    }
    if (msg == WM_DESTROY) {
        // Posting quit makes GetMessage return 0, which ends the loop in RunWindowPeer.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

int RunWindowPeer() {
    WNDCLASSEX c;
    c.lpfnWndProc = &PeerWndProc;
    c.lpszClassName = L"WebTestPeer";
    RegisterClassEx(&c);
    HWND wnd = CreateWindowEx(0, L"WebTestPeer", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    // The test parses the window id from this line. The flush is needed because stdout is a pipe
    // and would otherwise stay buffered.
    std::printf("ready %u\n", wnd.id);
    std::fflush(stdout);
    // Blocks until stdin reaches EOF, which happens when Finish closes the pipe, and then closes
    // the window from this thread by posting WM_CLOSE.
    std::thread([wnd] {
        char ch;
        while (read(0, &ch, 1) > 0) {
        }
        PostMessage(wnd, WM_CLOSE, 0, 0);
    }).detach();
    MSG m;
    while (GetMessage(&m, HWND(), 0, 0) > 0) DispatchMessage(&m);
    return 0;
}

// ---- The frame role: writes frames of a browser id as the host does. ----

std::vector<uint8_t> Pattern(int w, int h, uint8_t tag) {
    // Each pixel is 4 bytes: x, y, tag and 255. For example, pixel (2,1) with tag 1 is 2,1,1,255.
    // Coordinates wrap past 255.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = tag;
            p[3] = 255;
        }
    return px;
}

bool WaitLine() {
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

int RunFramePeer(int32_t id) {
    CMapFileManager* mgr = CMapFileManager::GetInstance();
    std::vector<uint8_t> a = Pattern(5, 4, 1);
    std::printf("%d\n", mgr->SetBuffer(id, a.data(), {UI::CRect(0, 0, 5, 4)}, 5, 4));
    std::fflush(stdout);
    if (!WaitLine()) return 1;
    // A new size, then only two rows of it changed.
    std::vector<uint8_t> b = Pattern(3, 2, 2);
    // Each SetBuffer result is printed (a single sum for the second phase), so the test compares
    // return codes only.
    int r1 = mgr->SetBuffer(id, b.data(), {UI::CRect(0, 0, 3, 2)}, 3, 2);
    std::vector<uint8_t> c = Pattern(3, 2, 3);
    int r2 = mgr->SetBuffer(id, c.data(), {UI::CRect(1, 1, 3, 2)}, 3, 2);
    std::printf("%d\n", r1 + r2);
    std::fflush(stdout);
    // Stays alive, so the mapping stays alive too, until the test closes stdin.
    while (WaitLine()) {
    }
    return 0;  // through exit, which removes the block
}

struct PeerRole {
    // Without VELOUR_WEB_PEER this constructor does nothing and the tests run as usual. An unknown
    // role exits with 2, and a missing argument reads as 0.
    PeerRole() {
        const char* role = std::getenv("VELOUR_WEB_PEER");
        if (role == nullptr) return;
        const char* arg = std::getenv("VELOUR_WEB_PEER_ARG");
        const std::string r = role;
        int code = 2;
        if (r == "window") code = RunWindowPeer();
        if (r == "frame") code = RunFramePeer(static_cast<int32_t>(std::strtol(arg ? arg : "0", nullptr, 10)));
        std::exit(code);
    }
};
const PeerRole g_peerRole;

}  // namespace

PeerProcess::PeerProcess(const std::string& role, const std::string& arg) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of the child; only the copies made by dup2 onto 0 and 1
    // survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("VELOUR_WEB_PEER=" + role);
    env.push_back("VELOUR_WEB_PEER_ARG=" + arg);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    // If the spawn fails, pid_ is -1, so the destructor kills nothing.
    if (posix_spawn(&pid_, "/proc/self/exe", &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends so that EOF reaches each side when the other side closes.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) {
        // A peer that is still running (Finish was not called) is killed and reaped so that it
        // does not outlive the test.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
}

std::string PeerProcess::ReadLine() {
    std::string line;
    for (;;) {
        pollfd p{stdout_, POLLIN, 0};
        // Reads one byte at a time, so nothing after the newline is taken from the pipe. The 20 s
        // timeout applies to each byte, and on timeout, EOF or error the partial line is returned.
        if (poll(&p, 1, 20000) <= 0) return line;
        char c;
        if (read(stdout_, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

void PeerProcess::WriteLine(const std::string& line) {
    std::string l = line + "\n";
    if (write(stdin_, l.data(), l.size()) < 0) {
    }
}

int PeerProcess::Finish() {
    // Closing stdin is the peer's sign to stop. waitpid is retried when a signal interrupts it,
    // and a peer ended by a signal gives -1.
    close(stdin_);
    stdin_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
