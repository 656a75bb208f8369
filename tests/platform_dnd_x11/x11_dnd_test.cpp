// Drags through a real X server between this process and a second one (the
// peer), moved by xdotool as a hand would: our drag into another of our
// processes and back, and a plain GTK program's drag whose data is checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/dnd.h"
#include "plat/text.h"
#include "plat/user.h"
#include "xvfb_support.h"

// Handed to posix_spawn, so the peer and xdotool run with this process's environment.
extern char** environ;

namespace {

// Starts one X server for the whole test process on first use and deletes it at exit. The static
// lambda runs once, so atexit is registered only once.
velour_test::Xvfb* Server() {
    static velour_test::Xvfb* server = new velour_test::Xvfb();  // one per process, ended at exit
    static const bool once = [] {
        std::atexit([] { delete server; });
        return true;
    }();
    (void)once;
    return server;
}

// Runs args[0] as a path, not searched on PATH, so callers pass full paths. With out, dup2 makes
// the pipe's write end the child's stdout; that copy loses close-on-exec, while the pipe's own
// ends close on exec. The parent closes the write end, so reads see end of file once the child is
// gone. It makes the read end non-blocking, so reads never stall the message pump. Returns -1 if
// the spawn fails.
pid_t Spawn(const std::vector<std::string>& args, int* out) {
    int o[2] = {-1, -1};
    if (out && pipe2(o, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out) posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (out) {
        close(o[1]);
        fcntl(o[0], F_SETFL, O_NONBLOCK);
        *out = o[0];
    }
    return pid;
}

// Set by a left press on our window.
bool g_down = false;
// True from the drag loop's first QueryContinueDrag until the test clears it after DoDragDrop.
bool g_dragging = false;
// Records whether kPosted was dispatched while g_dragging was true.
bool g_postedDuringDrag = false;
constexpr UINT kPosted = WM_APP + 5;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN) g_down = true;
    if (m == kPosted) g_postedDuringDrag = g_dragging;
    return DefWindowProc(h, m, w, l);
}

// Our messages keep flowing while the test waits.
template <class F>
bool PumpUntil(F done, int ms) {
    // Dispatches pending messages before each check and sleeps 5 ms between checks. Returns false
    // once ms have passed without done.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The peer process and the lines it printed.
class Peer {
public:
    // Prepends the peer program's path, so args begin with the mode. pid_ stays -1 if the spawn
    // fails.
    explicit Peer(std::vector<std::string> args) {
        args.insert(args.begin(), VELOUR_DND_PEER);
        pid_ = Spawn(args, &out_);
    }
    // Sends SIGTERM before reaping, so a peer still waiting does not hold up the test. A target
    // that saw only a leave waits up to 20 s.
    ~Peer() {
        if (pid_ > 0) {
            if (!exited_) kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // Whether a line starting with prefix came (pumping our messages).
    bool WaitFor(const std::string& prefix, int ms = 15000) {
        return PumpUntil([&] { return !Line(prefix).empty(); }, ms);
    }
    // Reads whatever has arrived, then returns the first full line starting with prefix, or an
    // empty string when none has come.
    std::string Line(const std::string& prefix) {
        Read();
        for (const std::string& l : lines_)
            if (l.compare(0, prefix.size(), prefix) == 0) return l;
        return {};
    }
    const std::vector<std::string>& Lines() {
        Read();
        return lines_;
    }

private:
    // Reads until the non-blocking pipe is empty or closed, splitting on newlines. A line's start
    // waits in partial_ until its newline arrives, so a line split across reads is never reported
    // early.
    void Read() {
        char buf[4096];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    lines_.push_back(partial_);
                    partial_.clear();
                } else {
                    partial_ += buf[i];
                }
            }
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
};

// xdotool's moves, run beside the test (it does not wait for them).
class Hand {
public:
    // Prepends the xdotool path found on PATH. Spawning returns at once, and the moves run while
    // the test pumps messages.
    explicit Hand(std::vector<std::string> steps) {
        steps.insert(steps.begin(), velour_test::Xvfb::FindInPath("xdotool"));
        pid_ = Spawn(steps, nullptr);
    }
    // Waits for xdotool to finish, so a Hand in its own block holds the test there until all its
    // steps have run.
    ~Hand() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A move in steps from one point to another, then a pause.
std::vector<std::string> Glide(int x0, int y0, int x1, int y1) {
    // Makes four moves to the quarter points, each followed by a 0.15 s sleep. Integer division
    // still lands the last move exactly on (x1, y1); for example, (400,120) to (110,125) goes
    // through (328,121), (255,122), (183,123) and ends at (110,125).
    std::vector<std::string> s;
    for (int i = 1; i <= 4; ++i) {
        s.insert(s.end(), {"mousemove", std::to_string(x0 + (x1 - x0) * i / 4), std::to_string(y0 + (y1 - y0) * i / 4),
                           "sleep", "0.15"});
    }
    return s;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Records what a drag over our window brought.
class Target : public plat::DropTarget {
public:
    DWORD DragEnter(const plat::DragData& d, DWORD, POINT, DWORD) override {
        log += "enter ";
        // Keeps the formats as offered on entry.
        formats = d.Formats();
        return answer;
    }
    DWORD DragOver(DWORD keys, POINT p, DWORD) override {
        // last and the keys are overwritten on every move, so they end up holding the final ones.
        last = p;
        overKeys = keys;
        return answer;
    }
    void DragLeave() override { log += "leave "; }
    DWORD Drop(const plat::DragData& d, DWORD, POINT p, DWORD allowed) override {
        log += "drop ";
        last = p;
        this->allowed = allowed;
        // onDrop runs before text and files are read, so it sees the data before these reads touch
        // it.
        if (onDrop) onDrop(d);
        text = d.GetText(CF_UNICODETEXT);
        files = d.GetFiles();
        dropped = true;
        return answer;
    }
    DWORD answer = DROPEFFECT_COPY;
    std::string log;
    std::vector<UINT> formats;
    POINT last;
    DWORD overKeys = 0;
    DWORD allowed = 0;
    std::optional<std::wstring> text;
    std::optional<std::vector<std::wstring>> files;
    std::function<void(const plat::DragData&)> onDrop;
    bool dropped = false;
};

// Escape cancels, letting go drops. The hand's moves start once the drag
// runs, however slow the machine.
class ButtonSource : public plat::DropSource {
public:
    // The hand is started from inside the drag loop, on its first query. It lives as long as the
    // source, whose destruction waits for xdotool.
    explicit ButtonSource(std::vector<std::string> moves) : moves_(std::move(moves)) {}
    Step QueryContinueDrag(bool escape, DWORD keys) override {
        // Marks the drag as running for the posted-message check.
        g_dragging = true;
        if (!hand_) hand_ = std::make_unique<Hand>(moves_);
        if (escape) return Step::Cancel;
        return (keys & MK_LBUTTON) ? Step::Continue : Step::Drop;
    }

private:
    std::vector<std::string> moves_;
    std::unique_ptr<Hand> hand_;
};

class X11Dnd : public testing::Test {
protected:
    void SetUp() override {
        velour_test::Xvfb* x = Server();
        // Skipped when no X server can be had. The test fails without xdotool, or when the
        // platform runs on a backend other than gtk.
        if (x->Missing()) GTEST_SKIP() << x->Error();
        ASSERT_EQ(x->Error(), "");
        ASSERT_FALSE(velour_test::Xvfb::FindInPath("xdotool").empty()) << "xdotool is needed";
        ASSERT_STREQ(plat::GetBackendName(), "gtk");
        // SetUp runs for every test, so the window class is registered only on the first.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX c;
            c.lpfnWndProc = &Proc;
            c.lpszClassName = L"DndTest";
            ASSERT_NE(RegisterClassEx(&c), 0);
            registered = true;
        }
        // Ours on the left, the peer's on the right.
        window_ = CreateWindowEx(0, L"DndTest", L"Ours", WS_POPUP | WS_VISIBLE, 20, 50, 200, 150, HWND());
        ASSERT_TRUE(window_);
        // Our window spans x 20 to 220 and y 50 to 200, so presses at (100, 120) and drops at
        // (110, 125) land in it. Pumping 200 ms lets it be shown, and any press seen meanwhile is
        // then cleared.
        PumpUntil([] { return false; }, 200);
        g_down = false;
    }
    void TearDown() override {
        if (window_) {
            // The target is revoked before its window is destroyed.
            plat::RevokeDragDrop(window_);
            DestroyWindow(window_);
        }
    }
    HWND window_;
};

TEST_F(X11Dnd, AnotherOfOurProcessesDragsTextAndFilesToUs) {
    Target target;
    const UINT viewFormat = plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D");
    std::optional<std::vector<uint8_t>> payload;
    target.onDrop = [&](const plat::DragData& d) { payload = d.GetData(viewFormat); };
    ASSERT_TRUE(plat::RegisterDragDrop(window_, &target));
    // The peer's window at (300, 50) starts a drag when pressed. The hand then glides from inside
    // it into ours and releases.
    Peer peer({"source", "300", "50", "dragged \xc3\xa9", "/tmp/velour one.txt", "/tmp/two.txt"});
    ASSERT_TRUE(peer.WaitFor("ready"));
    {
        // The block makes the press finish before the test waits on the peer.
        Hand press({"mousemove", "400", "120", "mousedown", "1"});
    }
    ASSERT_TRUE(peer.WaitFor("dragging"));
    Hand hand(Concat({Glide(400, 120, 110, 125), {"sleep", "0.3", "mouseup", "1"}}));
    ASSERT_TRUE(hand.Started());
    // The peer prints the outcome after its DoDragDrop returns; target.log is shown if it never
    // comes.
    ASSERT_TRUE(peer.WaitFor("outcome")) << target.log;
    EXPECT_EQ(peer.Line("outcome"), "outcome Dropped 1") << "copied, as our target answered";
    EXPECT_EQ(target.log, "enter drop ");
    // Formats arrive in the order the peer set them: text, files, then its registered view format.
    EXPECT_EQ(target.formats, (std::vector<UINT>{CF_UNICODETEXT, CF_HDROP, viewFormat}));
    EXPECT_EQ(target.text, L"dragged \u00e9");
    // The peer's view crossed as bytes, but names nothing here.
    ASSERT_TRUE(payload);
    // The token crossed unchanged as 24 bytes.
    EXPECT_EQ(payload->size(), 24u);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(*payload), nullptr);
    // The file list arrives as the peer's absolute paths, spaces kept.
    EXPECT_EQ(target.files, (std::vector<std::wstring>{L"/tmp/velour one.txt", L"/tmp/two.txt"}));
    EXPECT_EQ(target.allowed, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    // The drop point is in screen coordinates. The pointer ended at (110, 125), which lies inside
    // our window placed at (20, 50).
    EXPECT_EQ(target.last.x, 110);
    EXPECT_EQ(target.last.y, 125);
}

TEST_F(X11Dnd, OurDragReachesAnotherOfOurProcesses) {
    struct Case {
        const char* name;
        const char* peerAnswer;
        DWORD allowed;
        bool escape;
        plat::DragResult result;
        DWORD effect;
        const char* peerSees;
    } cases[] = {
        {"taken as a copy", "1", DROPEFFECT_COPY | DROPEFFECT_MOVE, false, plat::DragResult::Dropped, DROPEFFECT_COPY,
         "drop dragged \xc3\xa9|/tmp/velour one.txt;|2x1:ff0000ff|<b>bold</b>"},
        {"target wants a move the source forbids", "2", DROPEFFECT_COPY, false, plat::DragResult::Dropped,
         DROPEFFECT_NONE, "leave"},
        {"escape cancels", "1", DROPEFFECT_COPY, true, plat::DragResult::Cancelled, DROPEFFECT_NONE, "leave"},
    };
    // Each case starts a fresh peer target and presses in our window. It then drags text, a file,
    // HTML and a 2x1 bitmap to (390, 110) in the peer's window, and either releases there or
    // presses Escape first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer answers with the effect given as a number: 1 for copy, 2 for move.
        Peer peer({"target", "300", "50", c.peerAnswer});
        ASSERT_TRUE(peer.WaitFor("ready"));
        g_down = false;
        std::vector<std::string> end = {"sleep", "0.3", "mouseup", "1"};
        // With escape, Escape is pressed while the button is still held, and the release only
        // comes after the drag is cancelled.
        if (c.escape) end = {"sleep", "0.3", "key", "Escape", "sleep", "0.3", "mouseup", "1"};
        {
            Hand press({"mousemove", "100", "120", "mousedown", "1"});
        }
        // DoDragDrop is called only once our window has seen the press.
        ASSERT_TRUE(PumpUntil([] { return g_down; }, 5000));
        plat::DragData data;
        data.SetText(CF_UNICODETEXT, L"dragged \u00e9");
        data.SetFiles({L"/tmp/velour one.txt"});
        data.SetText(plat::RegisterClipboardFormat(plat::kHtmlClipboardFormatName), L"<b>bold</b>");
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 2;
        info.bmiHeader.biHeight = -1;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        ASSERT_NE(bmp, nullptr);
        const uint32_t px[2] = {0xFF0000FFu, 0x80008000u};  // premultiplied BGRA
        std::memcpy(bits, px, sizeof px);
        data.SetBitmap(bmp);
        DeleteObject(bmp);
        ButtonSource source(Concat({Glide(100, 120, 390, 110), end}));
        // ButtonSource starts its hand on the first query, so the glide begins only after
        // DoDragDrop is running.
        const plat::DragOutcome out = plat::DoDragDrop(data, source, c.allowed);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.effect, c.effect);
        // If the line never comes, the number of lines the peer printed is reported.
        ASSERT_TRUE(peer.WaitFor(c.peerSees, 5000)) << peer.Lines().size();
        // Every case is entered with the same list: three standard formats by number, then the
        // HTML format by name, in the order the receiving side lists them.
        EXPECT_EQ(peer.Line("enter"), "enter 13,2,15,HTML Format,");
        // In the leave cases the peer must never have printed a drop line.
        if (std::string(c.peerSees) == "leave") {
            EXPECT_EQ(peer.Line("drop"), "");
        }
    }
}

TEST_F(X11Dnd, ADragBetweenOurOwnWindowsCarriesItsDataAsItIs) {
    // A second window of ours, with the target; the view payload resolves
    // here, since this process made it.
    HWND other = CreateWindowEx(0, L"DndTest", L"Other", WS_POPUP | WS_VISIBLE, 300, 50, 200, 150, HWND());
    ASSERT_TRUE(other);
    Target target;
    const UINT viewFormat = plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D");
    int view = 0;
    std::optional<std::vector<uint8_t>> payload;
    target.onDrop = [&](const plat::DragData& d) { payload = d.GetData(viewFormat); };
    ASSERT_TRUE(plat::RegisterDragDrop(other, &target));
    // Pumping lets the second window be shown before the press.
    PumpUntil([] { return false; }, 200);

    {
        Hand press({"mousemove", "100", "120", "mousedown", "1"});
    }
    ASSERT_TRUE(PumpUntil([] { return g_down; }, 5000));
    plat::DragData data;
    const std::vector<uint8_t> token = plat::MakeLocalObjectPayload(&view);
    data.SetData(viewFormat, token.data(), token.size());
    ButtonSource source(Concat({Glide(100, 120, 390, 110), {"sleep", "0.3", "mouseup", "1"}}));
    // Both flags are cleared and the message is queued before DoDragDrop. Only a dispatch from
    // inside the drag loop, after its first QueryContinueDrag, makes g_postedDuringDrag true.
    g_dragging = g_postedDuringDrag = false;
    ASSERT_TRUE(PostMessage(window_, kPosted, 0, 0));
    const plat::DragOutcome out = plat::DoDragDrop(data, source, DROPEFFECT_COPY);
    g_dragging = false;
    EXPECT_TRUE(g_postedDuringDrag) << "the thread's messages were dispatched while the drag ran";
    EXPECT_EQ(out.result, plat::DragResult::Dropped);
    EXPECT_EQ(out.effect, DROPEFFECT_COPY);
    EXPECT_EQ(target.log, "enter drop ");
    // Only the one format offered is listed; nothing is added on the way.
    EXPECT_EQ(target.formats, std::vector<UINT>{viewFormat});
    EXPECT_EQ(target.overKeys & MK_LBUTTON, MK_LBUTTON) << "the button was down while it moved";
    ASSERT_TRUE(payload);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(*payload), &view);
    // The registration for view is dropped before view leaves scope.
    plat::ForgetLocalObject(&view);
    plat::RevokeDragDrop(other);
    DestroyWindow(other);
}

TEST_F(X11Dnd, AnotherProgramsDataIsChecked) {
    // Registered as Big so it matches the GTK target whose name ends in .Big after the fixed
    // prefix.
    const UINT big = plat::RegisterClipboardFormat(L"Big");
    Target target;
    bool hadBig = false, stillBig = true;
    std::vector<UINT> formatsAfter;
    std::optional<std::vector<uint8_t>> bigData;
    // Reads the oversized format, checking Has before and after that read and the format list
    // after it.
    target.onDrop = [&](const plat::DragData& d) {
        hadBig = d.Has(big);
        bigData = d.GetData(big);
        stillBig = d.Has(big);
        formatsAfter = d.Formats();
    };
    ASSERT_TRUE(plat::RegisterDragDrop(window_, &target));
    // Over the bound by one byte: refused as soon as its size is announced.
    Peer peer({"gtk-source", "300", "50", std::to_string((64u << 20) + 1)});
    ASSERT_TRUE(peer.WaitFor("ready"));
    // Presses, makes a short move while still over the peer, glides into our window, then
    // releases.
    Hand hand(Concat({{"mousemove", "400", "120", "mousedown", "1", "sleep", "0.2"},
                      Glide(400, 120, 380, 120),
                      Glide(380, 120, 110, 125),
                      {"sleep", "0.3", "mouseup", "1"}}));
    // Waits up to 20 s for the drop; otherwise the log shows how far the drag got.
    ASSERT_TRUE(PumpUntil([&] { return target.dropped; }, 20000)) << target.log;
    // The three GTK targets arrive as Unicode text, a file list and the Big format.
    EXPECT_EQ(target.formats, (std::vector<UINT>{CF_UNICODETEXT, CF_HDROP, big}));
    EXPECT_TRUE(hadBig) << "offered, until it is read";
    // 64 MiB plus one byte exceeds the bound, so reading gives nothing and the format is then
    // withdrawn.
    EXPECT_EQ(bigData, std::nullopt);
    EXPECT_FALSE(stillBig);
    EXPECT_EQ(formatsAfter, (std::vector<UINT>{CF_UNICODETEXT, CF_HDROP})) << "refused data is no longer offered";
    // Larger than one transfer: it came in parts.
    ASSERT_TRUE(target.text);
    EXPECT_EQ(target.text->size(), 300000u);
    // Only addresses of local files become paths.
    EXPECT_EQ(target.files, (std::vector<std::wstring>{L"/tmp/velour a.txt", L"/tmp/d.txt"}));
    // The peer's drag-end handler prints ended once GTK finishes the drag.
    EXPECT_TRUE(peer.WaitFor("ended"));
}

}  // namespace
