// An edit view in a real window: keys typed with xdotool, a character
// composed through the input method, and a paste of text owned by another
// program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plat/text.h"
#include "plat/user.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLNode.h"
#include "xvfb_support.h"

// Drives a dialog holding an edit view on a virtual X display and feeds it real input from outside
// the process. Spawn starts helper programs, optionally with pipes on their standard input and
// output. RunTool waits for such a tool while PumpUntil keeps dispatching window messages, so the
// dialog can answer the X traffic the tool causes. ClipboardOwner keeps a probe process holding
// clipboard text alive for exactly its own lifetime. The test then types, composes and pastes in
// that order, checks the whole accumulated text after each step, and finally undoes the paste.
extern char** environ;

namespace {

// Returns the child's pid, or -1 if posix_spawnp fails. argv points into args, so args must
// outlive the call. When out or in is given, the parent's end of a new pipe is stored there, and
// the child's end becomes its stdout or stdin.
pid_t Spawn(const std::vector<std::string>& args, int* in, int* out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int o[2] = {-1, -1}, i[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipes are O_CLOEXEC so their raw ends do not reach the child. dup2 onto 0 or 1 gives the
    // child copies that lack that flag.
    if (out != nullptr && pipe2(o, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    if (in != nullptr && pipe2(i, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&fa, i[0], 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's write end, so a read on out can reach end-of-file once the
    // child closes its stdout.
    if (out != nullptr) {
        close(o[1]);
        *out = o[0];
    }
    // Only the write end stays with the caller; the read end now exists only as the child's stdin.
    if (in != nullptr) {
        close(i[0]);
        *in = i[1];
    }
    return pid;
}

// Dispatches every queued message without blocking and returns as soon as the queue is empty.
void Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

// Pumps until the condition holds; the bound only catches a real failure.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        if (done()) return true;
        // The 2 ms sleep keeps the loop from spinning, so the default 10 s bound allows at most
        // about 5000 rounds.
        usleep(2000);
    }
    // One last pump and check after the deadline, so a condition that became true during the final
    // sleep still counts.
    Pump();
    return done();
}

// Runs a tool to its end while this process keeps serving its windows.
int RunTool(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args, nullptr, nullptr);
    if (pid < 0) return -1;
    int status = 0;
    // WNOHANG keeps the loop pumping, and waitpid returns the pid and fills status once the tool
    // has exited. The tool gets up to 30 s.
    PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another program that owns the clipboard with a text until destroyed.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const std::string& text) {
        // The text goes to the probe as an argument, and both pipes are kept so the probe's output
        // can be read.
        pid_ = Spawn({VELOUR_CLIPBOARD_PROBE, "own-text", text}, &in_, &out_);
        if (pid_ < 0) return;
        std::string line;
        char c;
        // Reads one byte at a time up to the first newline, with each byte waiting at most 30 s.
        // Only the exact line ready marks the owner as ready.
        pollfd p{out_, POLLIN, 0};
        while (poll(&p, 1, 30000) > 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
        ready_ = line == "ready";
    }
    ~ClipboardOwner() {
        if (pid_ < 0) return;
        // Closing in_ gives the probe end-of-file on its stdin. waitpid then blocks until the
        // probe exits, so it is gone before the destructor returns.
        close(in_);
        close(out_);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool ready_ = false;
};

TEST(EditViewX11, TypesComposesAndPastesFromAnotherProgram) {
    velour_test::Xvfb x;
    // Having no X server means a skip, but any other setup error is a failure.
    if (x.Missing()) GTEST_SKIP() << x.Error();
    ASSERT_TRUE(x.Error().empty()) << x.Error();
    ASSERT_FALSE(velour_test::Xvfb::FindInPath("xdotool").empty()) << "xdotool is needed";
    ASSERT_STREQ(plat::GetBackendName(), "gtk");

    WNDCLASSEX cls;
    cls.style = CS_DBLCLKS;
    cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
    cls.lpszClassName = L"VelourDialog";
    ASSERT_NE(::RegisterClassEx(&cls), 0);
    auto* dialog = new UI::CVelourDialog(std::wstring());
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
    UI::VelourUI::SetMainWnd(dialog);
    ::SetWindowPos(dialog->GetHWND(), HWND(), 40, 40, 300, 120, SWP_NOZORDER);
    dialog->ShowWindow(SW_SHOW);

    auto* edit = new UI::CVelourEditView(dialog);
    UI::CXMLNode node;
    node.SetName(L"VelourEditView");
    edit->InitAttribute(node);
    edit->SetRect(UI::CRect(10, 10, 280, 40));
    // xdotool sends keys to the focused X window, so the dialog must hold focus before keys are
    // routed to the edit view.
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == dialog->GetHWND(); }));
    dialog->SetFocusView(edit);

    // --delay 20 spaces the keystrokes 20 ms apart.
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "20", "ab"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab"; })) << plat::WideToUtf8(edit->GetText());

    // The simple input method composes U+4F60 from its code.
    ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "20", "ctrl+shift+u", "4", "f", "6", "0", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab\u4f60"; })) << plat::WideToUtf8(edit->GetText());

    {
        // The owner lives only inside this block, so the undo below runs after the other program
        // has ended.
        ClipboardOwner owner("from elsewhere");
        ASSERT_TRUE(owner.Ready());
        ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+v"}), 0);
        EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab\u4f60from elsewhere"; }))
            << plat::WideToUtf8(edit->GetText());
    }
    // Undo takes the paste back as one step.
    ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+z"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab\u4f60"; })) << plat::WideToUtf8(edit->GetText());

    ::DestroyWindow(dialog->GetHWND());
    // Delivers the messages that the destruction produced before the main window is cleared.
    Pump();
    UI::VelourUI::SetMainWnd(nullptr);
}

}  // namespace
