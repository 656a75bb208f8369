// The browser host program end to end: started as the UI starts it, it
// announces itself, serves commands for a browser over a real Chromium and
// ends after its last browser or when its parent window is gone.

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/CopyDataPacket.h"

#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Received {
    uint32_t code;
    pid_t sender;
    int32_t first;  // the id, or the host window of HOST_READY
    std::wstring text;
};
std::vector<Received> g_received;

LRESULT ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProc(h, msg, wParam, lParam);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr) return 0;
    UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
    Received r{static_cast<uint32_t>(cds->dwData), plat::ipc::GetCopyDataSender(cds), in.ReadInt(), L""};
    if (r.code == UI::CEFNOTIFY_JS_QUERY || r.code == UI::CEFNOTIFY_TITLE) r.text = in.ReadWString();
    g_received.push_back(r);
    return 0;
}

std::wstring DataUrl(const std::string& html) {
    std::wstring url = L"data:text/html;charset=utf-8,";
    for (unsigned char c : html) {
        if (isalnum(c)) {
            url += static_cast<wchar_t>(c);
        } else {
            wchar_t buf[4];
            swprintf(buf, 4, L"%%%02X", c);
            url += buf;
        }
    }
    return url;
}

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-host-program-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        WNDCLASSEX c;
        c.lpfnWndProc = &ParentProc;
        c.lpszClassName = L"HostProgramParent";
        RegisterClassEx(&c);
        parent_ = CreateWindowEx(0, L"HostProgramParent", L"", WS_POPUP, 0, 0, 400, 300, HWND());
        g_received.clear();
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (IsWindow(parent_)) DestroyWindow(parent_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {VELOUR_BINARY_DIR "/bin/VelourUIExternal"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        children_.push_back(pid);
        return pid;
    }
    std::string Argument() const { return std::to_string(parent_.id) + ";" + dir_; }

    // Serves this thread's messages until done or the time-out.
    static bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            MSG msg;
            while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The exit code of the child once it ended, -1 when it did not in time.
    int WaitExit(pid_t pid, int seconds = kWaitSeconds) {
        int status = 0;
        bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!ended) return -1;
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static const Received* Find(uint32_t code, const std::wstring& text = L"") {
        for (const Received& r : g_received)
            if (r.code == code && (text.empty() || r.text == text)) return &r;
        return nullptr;
    }
    // Waits for HOST_READY from the child: its command window.
    HWND WaitReady(pid_t pid) {
        if (!WaitFor([] { return Find(UI::CEFNOTIFY_HOST_READY) != nullptr; })) return HWND();
        const Received* r = Find(UI::CEFNOTIFY_HOST_READY);
        EXPECT_EQ(r->sender, pid);
        return HWND(static_cast<uint32_t>(r->first));
    }

    std::string dir_;
    HWND parent_;
    std::vector<pid_t> children_;
};

TEST_F(HostProgram, BadArgumentsEndTheProgramAtOnceWithoutAnnouncement) {
    const std::string parent = std::to_string(parent_.id);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {parent + ";" + dir_, "extra"},
        {parent},
        {parent + ";"},
        {parent + ";" + dir_ + ";more"},
        {"0;" + dir_},
        {"-5;" + dir_},
        {"abc;" + dir_},
        {"4294967296;" + dir_},
        {std::to_string(parent_.id + 12345) + ";" + dir_},  // no such window
    };
    for (const auto& args : cases) {
        const pid_t pid = Start(args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid), 0) << (args.empty() ? "" : args[0]);
    }
    EXPECT_EQ(Find(UI::CEFNOTIFY_HOST_READY), nullptr);
}

TEST_F(HostProgram, ServesABrowserAndEndsAfterItsLastBrowserCloses) {
    const pid_t pid = Start({Argument()});
    const HWND host = WaitReady(pid);
    ASSERT_TRUE(host);

    // Chromium runs with the host's switches, pages allowed to ask for
    // camera and microphone among them.
    {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        std::vector<std::string> args;
        while (children >> child) {
            std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
            for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
        }
        for (const char* wanted : {"--no-proxy-server", "--disable-gpu", "--disable-gpu-compositing",
                                   "--enable-media-stream"})
            EXPECT_NE(std::find(args.begin(), args.end(), wanted), args.end()) << wanted;
    }

    // A second host for the same parent leaves it to the first.
    const pid_t second = Start({Argument()});
    EXPECT_EQ(WaitExit(second), 0);

    const int32_t id = 0x51000000 | (getpid() & 0xffff);
    const std::string page =
        "<html><head><title>program</title></head><body style='margin:0;height:100vh;background:#0f0'>"
        "<input id='f' style='position:absolute;left:100px;top:0;width:90px'><script>"
        "document.addEventListener('mousedown', function (e) { cefQuery({request: 'down ' + e.clientX + ',' + e.clientY}); });"
        "document.getElementById('f').addEventListener('input', function (e) { cefQuery({request: 'typed ' + e.target.value}); });"
        "</script></body></html>";
    {
        UI::CCopyDataPacketOut out;
        out.WriteInt(id);
        out.WriteInt(static_cast<int32_t>(parent_.id));
        out.WriteString(std::wstring(L"10,20,200,100"));
        out.WriteString(DataUrl(page));
        EXPECT_EQ(UI::SendCopyDataPacket(host, UI::CEFCMD_CREATE, out), 1);
    }
    // The title comes before the load ends; the questions below need it ended.
    ASSERT_TRUE(WaitFor([] {
        return Find(UI::CEFNOTIFY_TITLE, L"program") && Find(UI::CEFNOTIFY_PAINT) && Find(UI::CEFNOTIFY_LOAD_END);
    }));
    for (const Received& r : g_received) {
        if (r.code != UI::CEFNOTIFY_HOST_READY) {
            EXPECT_EQ(r.first, id);
        }
    }

    auto send = [&](uint32_t code, const std::function<void(UI::CCopyDataPacketOut&)>& fields, int32_t to) {
        UI::CCopyDataPacketOut out;
        out.WriteInt(to);
        if (fields) fields(out);
        return UI::SendCopyDataPacket(host, code, out);
    };
    // A click (points relative to the view) and typed text reach the page.
    for (bool up : {false, true}) {
        EXPECT_EQ(send(UI::CEFCMD_MOUSE_CLICK, [&](UI::CCopyDataPacketOut& o) {
            o.WriteString(std::wstring(L"120,8"));
            o.WriteInt(0);
            o.WriteInt(0);
            o.WriteBool(up);
        }, id), 1);
    }
    ASSERT_TRUE(WaitFor([] { return Find(UI::CEFNOTIFY_JS_QUERY, L"down 120,8"); }));
    for (wchar_t c : std::wstring(L"ok")) {
        send(UI::CEFCMD_KEY_EVENT, [&](UI::CCopyDataPacketOut& o) {
            o.WriteInt(0);
            o.WriteInt(static_cast<int32_t>(c));
            o.WriteInt(0);
            o.WriteInt(3);
            o.WriteBool(false);
        }, id);
    }
    EXPECT_TRUE(WaitFor([] { return Find(UI::CEFNOTIFY_JS_QUERY, L"typed ok"); }));

    // Questions and commands for an id without a browser; codes nobody knows;
    // a packet too short for its fields.
    EXPECT_EQ(send(UI::CEFCMD_CAN_GO_BACK, nullptr, id + 1), 0);
    EXPECT_EQ(send(UI::CEFCMD_RELOAD, nullptr, id + 1), 1);
    EXPECT_EQ(send(UI::CEFCMD_CLOSE, nullptr, id + 1), 1);
    EXPECT_EQ(send(1500, nullptr, id), 0);
    EXPECT_EQ(send(UI::CEFNOTIFY_PAINT, nullptr, id), 0);
    EXPECT_EQ(send(UI::CEFCMD_IS_LOADING, nullptr, id), 0);
    {
        UI::CCopyDataPacketOut out;  // no id at all
        EXPECT_EQ(UI::SendCopyDataPacket(host, UI::CEFCMD_RELOAD, out), 0);
    }
    EXPECT_EQ(WaitExit(pid, 0), -1);  // still serving

    // The last browser closed: the host ends by itself, with 0.
    EXPECT_EQ(send(UI::CEFCMD_CLOSE, nullptr, id), 1);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(IsWindow(host));
}

TEST_F(HostProgram, EndsWhenItsParentWindowIsGone) {
    const pid_t pid = Start({Argument()});
    const HWND host = WaitReady(pid);
    ASSERT_TRUE(host);
    UI::CCopyDataPacketOut out;
    out.WriteInt(7);
    out.WriteInt(static_cast<int32_t>(parent_.id));
    out.WriteString(std::wstring(L"0,0,100,100"));
    out.WriteString(DataUrl("<title>t</title>"));
    EXPECT_EQ(UI::SendCopyDataPacket(host, UI::CEFCMD_CREATE, out), 1);
    DestroyWindow(parent_);
    EXPECT_EQ(WaitExit(pid), 0);
}

// Reaps the children that ended: true once none is left.
bool AllChildrenReaped() {
    pid_t reaped = 0;
    while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    return reaped < 0 && errno == ECHILD;
}

// Starts the stand-in parent program, which starts the host: the parent's
// pid, and the host's once the parent printed it (-1 when it did not).
pid_t StartFakeParent(const std::string& dir, bool atOnce, std::vector<pid_t>* children, pid_t* hostPid) {
    *hostPid = -1;
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = VELOUR_FAKE_PARENT;
    std::string host = VELOUR_BINARY_DIR "/bin/VelourUIExternal";
    std::string folder = dir;
    std::string mode = "at-once";
    std::vector<char*> argv = {program.data(), host.data(), folder.data(), atOnce ? mode.data() : nullptr, nullptr};
    pid_t parent = -1;
    const int rc = posix_spawn(&parent, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    children->push_back(parent);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (!line.empty()) {
        *hostPid = static_cast<pid_t>(std::stoi(line));
        children->push_back(*hostPid);
    }
    return parent;
}

// The parent program dies without closing anything: its window goes with its
// process, and the host it started notices and ends.
TEST_F(HostProgram, EndsWhenItsParentProcessIsKilled) {
    // The host, orphaned, becomes this process's child so its end is seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    pid_t hostPid = -1;
    const pid_t parent = StartFakeParent(dir_, false, &children_, &hostPid);
    ASSERT_GT(parent, 0);
    // The parent prints the host's pid once the host serves a browser.
    ASSERT_GT(hostPid, 0) << "the parent program did not get its host going";
    ASSERT_EQ(kill(hostPid, 0), 0);

    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    std::erase(children_, parent);
    EXPECT_EQ(WaitExit(hostPid, 2), 0);
    // Chromium and its helpers, left to this process, are gone with it.
    EXPECT_TRUE(WaitFor(AllChildrenReaped, 1)) << "Chromium or a helper outlived the host";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The parent program ends, killed or asked to, while its host waits for a
// browser that does not answer and ignores the polite signal, and whose
// helper runs in its group: the host, the browser and its helper are all gone
// within two seconds of the parent.
TEST_F(HostProgram, HostAndBrowserEndWithinTwoSecondsOfTheirParent) {
    const std::string browser = dir_ + "/stuck-browser";
    {
        std::ofstream script(browser);
        script << "#!/bin/sh\ntrap '' TERM\nsleep 600 &\nwait\nwait\n";
    }
    ASSERT_EQ(chmod(browser.c_str(), 0700), 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    setenv("VELOUR_CHROMIUM", browser.c_str(), 1);
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t hostPid = -1;
        const pid_t parent = StartFakeParent(dir_, true, &children_, &hostPid);
        ASSERT_GT(parent, 0);
        ASSERT_GT(hostPid, 0);
        // The browser has started (its helper with it, in its group).
        pid_t browserPid = 0;
        ASSERT_TRUE(WaitFor([&] {
            std::ifstream children("/proc/" + std::to_string(hostPid) + "/task/" + std::to_string(hostPid) +
                                   "/children");
            return static_cast<bool>(children >> browserPid);
        }));
        kill(parent, signal);
        waitpid(parent, nullptr, 0);
        std::erase(children_, parent);
        // Everything below the parent ends, reaped here.
        const bool allGone = WaitFor(AllChildrenReaped, 2);
        EXPECT_TRUE(allGone) << "the host or its browser outlived the parent by two seconds";
        std::erase(children_, hostPid);
        if (!allGone) {
            kill(hostPid, SIGKILL);
            kill(-browserPid, SIGKILL);
            WaitFor([] { return waitpid(-1, nullptr, 0) < 0 && errno == ECHILD; }, 30);
        }
    }
    unsetenv("VELOUR_CHROMIUM");
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
