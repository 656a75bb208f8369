// The real client on a desktop under openbox, with and without a panel's
// tray (Debian's trayer): what × and OK in the close question leave the user,
// and what a second start says. Everything is done as the user does it,
// with pointer clicks (xdotool) on what the screen shows.
#include "pelmora_test_support.h"
#include "service_fixture.h"
#include "tied_child.h"
#include "xvfb_support.h"

#include "services/api/HttpTransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Xlib last: its macros must not reach the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

const std::string kTrayBin = std::string(VELOUR_BINARY_DIR) + "/bin/";
constexpr const char* kBoxTitle = "Tips: Only allow running an instance";

// Polls until the condition holds; false after the bound (a real failure).
bool Until(const std::function<bool()>& holds, std::chrono::seconds bound = 20s) {
    for (auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        if (holds()) return true;
    return holds();
}

struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb_.Missing()) GTEST_SKIP() << xvfb_.Error();
        ASSERT_TRUE(xvfb_.Error().empty()) << xvfb_.Error();
        for (const char* tool : {"openbox", "xdotool", "trayer"})
            if (velour_test::Xvfb::FindInPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        for (const char* program : {"Pelmora", "PelmoraSeed"})
            if (::access((kTrayBin + program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        // Windows come and go while they are looked at: a window gone is
        // read as nothing, not the end of the test.
        XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
        x_ = XOpenDisplay(xvfb_.Display().c_str());
        ASSERT_NE(x_, nullptr);
        // The client keeps its settings beside the program: the ones there
        // are put back afterwards.
        db_ = kTrayBin + "config/config.db";
        std::filesystem::create_directories(kTrayBin + "config");
        if (std::filesystem::exists(db_)) std::filesystem::rename(db_, tmp_.File("config.db.saved"));
        saved_ = true;
        for (const char* folder : {"config", "runtime", "client"}) std::filesystem::create_directories(tmp_.File(folder));
        ::chmod(tmp_.File("runtime").c_str(), 0700);
        // openbox and the client read no configuration of the user's.
        env_ = {"DISPLAY=" + xvfb_.Display(), "GDK_BACKEND=x11", "GDK_SCALE=1", "VELOUR_BACKEND=gtk", "LANG=C",
                "HOME=" + tmp_.Path(), "XDG_CONFIG_HOME=" + tmp_.File("config"), "GSETTINGS_BACKEND=keyfile",
                "XDG_RUNTIME_DIR=" + tmp_.File("runtime"), "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
            if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);
        wm_ = Spawn({velour_test::Xvfb::FindInPath("openbox")}, "openbox.log");
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(Until([&] { return !Windows(DefaultRootWindow(x_), check).empty(); })) << "openbox never came up";
        // The local service, with no newer version to offer.
        ASSERT_TRUE(service_.Start({}));
        std::string body;
        ASSERT_EQ(HttpRequest(service_.HttpBase() +
                                  "/_test/reply?name=Upgrade&xml=%3Croot%20result%3D%220%22%20version%3D%222.1%22%2F%3E",
                              body, HTTP_MODE_POST_QUERY, 10),
                  200);
        const pid_t seed =
            Spawn({kTrayBin + "PelmoraSeed", db_, "DefaultApiServer=" + service_.HttpBase(), "ResolverListUrl="},
                  "seed.log", false);
        int status = 0;
        ::waitpid(seed, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pelmora_test::ReadAll(tmp_.File("seed.log"));
    }

    void TearDown() override {
        // The client ends as asked, leaving nothing of its run behind.
        if (client_ > 0) {
            ::kill(client_, SIGTERM);
            if (pelmora_test::WaitForChildEnd(client_, 25s) == -1) ADD_FAILURE() << "the client did not end on SIGTERM";
        }
        for (pid_t* pid : {&second_, &client_, &tray_, &wm_})
            if (*pid > 0) {
                ::kill(*pid, SIGKILL);
                ::waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        if (x_) XCloseDisplay(x_);
        if (!saved_) return;
        std::error_code ec;
        std::filesystem::remove(db_, ec);
        if (std::filesystem::exists(tmp_.File("config.db.saved")))
            std::filesystem::rename(tmp_.File("config.db.saved"), db_);
    }

    // Starts a program with the test's environment, its error output in a
    // file of the test's folder; tied to the test unless said otherwise.
    pid_t Spawn(std::vector<std::string> args, const std::string& log, bool tied = true) {
        if (tied) args.insert(args.begin(), {VELOUR_TIED_TO_TEST});
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, tmp_.File(log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, tmp_.File("client").c_str());
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The windows a window property lists (a root list or a check window).
    std::vector<Window> Windows(Window w, Atom property) {
        std::vector<Window> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, w, property, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<Window*>(data)[i]);
        if (data) XFree(data);
        return out;
    }
    std::string Name(Window w) {
        char* name = nullptr;
        std::string out;
        if (XFetchName(x_, w, &name) && name) out = name;
        if (name) XFree(name);
        return out;
    }
    // The window manager's list of the windows it offers the user.
    std::vector<Window> ClientList() {
        return Windows(DefaultRootWindow(x_), XInternAtom(x_, "_NET_CLIENT_LIST", False));
    }
    bool Listed(Window w) {
        for (Window c : ClientList())
            if (c == w) return true;
        return false;
    }
    Window Client(const std::string& name) {
        for (Window c : ClientList())
            if (Name(c) == name) return c;
        return 0;
    }
    // WM_STATE: NormalState (1), IconicState (3); WithdrawnState (0) when
    // the window manager has let it go.
    long WmState(Window w) {
        const Atom state = XInternAtom(x_, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = WithdrawnState;
        if (XGetWindowProperty(x_, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success &&
            data && count >= 1)
            value = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return value;
    }
    bool Viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
    }
    Place PlaceOf(Window w) {
        XWindowAttributes a;
        Place p;
        Window child = 0;
        if (!XGetWindowAttributes(x_, w, &a)) return p;
        XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &p.x, &p.y, &child);
        p.width = a.width;
        p.height = a.height;
        return p;
    }
    // What the window's state is, for a failure's message.
    std::string Describe(Window w) {
        const long state = WmState(w);
        return std::string("WM_STATE ") +
               (state == NormalState ? "normal" : state == IconicState ? "iconic" : "withdrawn") +
               (Listed(w) ? ", in" : ", not in") + " the window manager's client list" +
               (Viewable(w) ? ", shown" : ", not shown") + "\nclient's error output:\n" +
               pelmora_test::ReadAll(tmp_.File("client.log"));
    }

    void Run(const std::vector<std::string>& args) {
        const pid_t pid = Spawn(args, "tool.log", false);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
    void Click(int x, int y, int times = 1) {
        Run({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
             std::to_string(times), "--delay", "80", "1"});
    }

    // The client started; its main window, once shown.
    Window StartClient() {
        client_ = Spawn({kTrayBin + "Pelmora"}, "client.log");
        Window main = 0;
        if (!Until([&] { return (main = Client("Pelmora")) != 0 && Viewable(main); }, 90s)) return 0;
        return main;
    }

    // × on the main window (28 by 24, 10 from the right and the top of the
    // layout, which lies in the middle of the window's shadow margin); the
    // question once it shows.
    Window AskToClose(Window main) {
        const Place at = PlaceOf(main);
        const int margin = (at.width - 360) / 2;
        // The screen before the question, to tell its first paint from what
        // lay beneath it.
        beforeQuestion_ = Grab(0, 0, XDisplayWidth(x_, 0), XDisplayHeight(x_, 0));
        Click(at.x + margin + 360 - 24, at.y + margin + 22);
        Window question = 0;
        Until([&] { return (question = Client("Close the window")) != 0 && Viewable(question); });
        return question;
    }
    // A place in the question's layout (320 by 210 inside its margin).
    void ClickQuestion(Window question, int x, int y) {
        const Place at = PlaceOf(question);
        const int margin = (at.width - 320) / 2;
        Click(at.x + margin + x, at.y + margin + y);
    }
    void Ok(Window question) { ClickQuestion(question, 259, 178); }
    void Cancel(Window question) { ClickQuestion(question, 159, 178); }
    void Remember(Window question) { ClickQuestion(question, 30, 129); }
    // The screen's pixels in a rectangle, row by row.
    std::vector<unsigned long> Grab(int left, int top, int width, int height) {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), left, top, unsigned(width), unsigned(height), AllPlanes,
                                  ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }
    // The words of its first choice as the screen shows them: once the
    // question has been drawn there (the place differs from what lay
    // beneath, and has dark pixels of letters) and reads the same twice.
    std::vector<unsigned long> FirstChoice(Window question) {
        const Place at = PlaceOf(question);
        const int margin = (at.width - 320) / 2;
        const int left = at.x + margin + 16, top = at.y + margin + 48, width = 288, height = 24;
        const int screen = XDisplayWidth(x_, 0);
        std::vector<unsigned long> beneath;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const size_t i = size_t(y) * size_t(screen) + size_t(x);
                beneath.push_back(i < beforeQuestion_.size() ? beforeQuestion_[i] : 0);
            }
        auto drawn = [&](const std::vector<unsigned long>& pixels) {
            if (pixels == beneath) return false;
            for (unsigned long p : pixels)
                if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 128) return true;
            return false;
        };
        std::vector<unsigned long> last = Grab(left, top, width, height);
        const bool settled = Until([&] {
            std::vector<unsigned long> again = Grab(left, top, width, height);
            const bool same = again == last && drawn(again);
            last = std::move(again);
            return same;
        }, 10s);
        return settled ? last : std::vector<unsigned long>();
    }

    // The tray's panel: trayer at the screen's bottom right corner.
    void StartTray() {
        tray_ = Spawn({velour_test::Xvfb::FindInPath("trayer"), "--edge", "bottom", "--align", "right", "--widthtype",
                       "pixel", "--width", "80", "--height", "24", "--SetDockType", "true", "--transparent", "false"},
                      "trayer.log");
    }
    void EndTray() {
        ::kill(tray_, SIGTERM);
        ::waitpid(tray_, nullptr, 0);
        tray_ = -1;
    }
    // The client's icon docked in the tray's panel (0 while there is none).
    Window DockedIcon() {
        std::function<Window(Window, bool)> find = [&](Window w, bool inPanel) -> Window {
            inPanel = inPanel || Name(w) == "panel";
            if (inPanel && Name(w) == "Pelmora" && Viewable(w)) return w;
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(x_, w, &root, &parent, &children, &count))
                for (unsigned i = 0; i < count && !found; ++i) found = find(children[i], inPanel);
            if (children) XFree(children);
            return found;
        };
        return find(DefaultRootWindow(x_), false);
    }

    // A second start of the program. Whether it showed its box (which is
    // then closed) and how it ended (-1: still running after the bound).
    int SecondStart(bool& boxShown) {
        second_ = Spawn({kTrayBin + "Pelmora"}, "second.log");
        boxShown = false;
        int status = -1;
        Until([&] {
            if (Window box = Client(kBoxTitle); box && Viewable(box)) {
                boxShown = true;
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = box;
                e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(x_, box, False, NoEventMask, &e);
                XFlush(x_);
            }
            int s = 0;
            if (::waitpid(second_, &s, WNOHANG) != second_) return false;
            second_ = -1;
            status = s;
            return true;
        }, 30s);
        return status;
    }
    std::string SecondLog() { return "second start's error output:\n" + pelmora_test::ReadAll(tmp_.File("second.log")); }

    velour_test::Xvfb xvfb_{"1024x768x24"};
    pelmora_test::TempFolder tmp_;
    pelmora_test::ServiceProcess service_;
    Display* x_ = nullptr;
    std::string db_;
    bool saved_ = false;
    std::vector<std::string> env_;
    pid_t wm_ = -1, tray_ = -1, client_ = -1, second_ = -1;
    std::vector<unsigned long> beforeQuestion_;  // the whole screen
};

// No tray on the desktop: "keep running" leaves the window minimised, in the
// window manager's list, also when the choice is remembered; a second start
// brings it back and shows no box that sends the user to a tray icon.
TEST_F(TrayDesktop, WithoutATrayTheWindowStaysWithinReach) {
    const Window main = StartClient();
    ASSERT_NE(main, 0u) << "the window did not open\n" << pelmora_test::ReadAll(tmp_.File("client.log"));
    const Window question = AskToClose(main);
    ASSERT_NE(question, 0u) << "× asked nothing\n" << Describe(main);
    Remember(question);
    Ok(question);
    EXPECT_TRUE(Until([&] { return Listed(main) && WmState(main) == IconicState; }))
        << "× and OK left no window within reach: " << Describe(main);

    bool box = false;
    const int status = SecondStart(box);
    EXPECT_FALSE(box) << "the second start sent the user to a tray icon that does not exist\n" << SecondLog();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << SecondLog();
    EXPECT_TRUE(Until([&] { return Viewable(main) && WmState(main) == NormalState; }))
        << "the second start did not bring the window back: " << Describe(main);

    // The remembered choice puts the window away without asking, minimised;
    // so again once the window manager has brought it back (as a task list
    // or the desktop's overview does).
    for (const char* shown : {"by the second start", "by the window manager"}) {
        SCOPED_TRACE(std::string("the window brought back ") + shown);
        const Place at = PlaceOf(main);
        const int margin = (at.width - 360) / 2;
        Click(at.x + margin + 360 - 24, at.y + margin + 22);
        EXPECT_TRUE(Until([&] { return Listed(main) && WmState(main) == IconicState; }))
            << "× with the choice remembered left no window within reach: " << Describe(main);
        EXPECT_EQ(Client("Close the window"), 0u) << "the remembered choice was asked again";
        Run({"/usr/bin/xdotool", "windowactivate", std::to_string(main)});
        ASSERT_TRUE(Until([&] { return Viewable(main) && WmState(main) == NormalState; }))
            << "the window manager did not bring the window back: " << Describe(main);
    }
}

// A tray comes while the client runs: the close question says so, the icon
// docks, × and OK hide the window there, a double click on the icon brings
// it back, a second start shows its box. When the tray goes away with the
// window in it, the window comes back minimised.
TEST_F(TrayDesktop, WithATrayTheWindowGoesThereAndComesBackWhenItGoes) {
    const Window main = StartClient();
    ASSERT_NE(main, 0u) << "the window did not open\n" << pelmora_test::ReadAll(tmp_.File("client.log"));
    Window question = AskToClose(main);
    ASSERT_NE(question, 0u) << "× asked nothing\n" << Describe(main);
    const std::vector<unsigned long> withoutTray = FirstChoice(question);
    ASSERT_FALSE(withoutTray.empty()) << "the question's first choice was never drawn";
    Cancel(question);
    ASSERT_TRUE(Until([&] { return Client("Close the window") == 0; })) << "Cancel left the question";

    StartTray();
    Window icon = 0;
    ASSERT_TRUE(Until([&] { return (icon = DockedIcon()) != 0; }))
        << "the icon did not dock\n" << pelmora_test::ReadAll(tmp_.File("trayer.log")) << Describe(main);
    question = AskToClose(main);
    ASSERT_NE(question, 0u) << "× asked nothing\n" << Describe(main);
    const std::vector<unsigned long> withTray = FirstChoice(question);
    ASSERT_FALSE(withTray.empty()) << "the question's first choice was never drawn";
    EXPECT_TRUE(withTray != withoutTray) << "the first choice reads the same with a tray as without one";
    Ok(question);
    EXPECT_TRUE(Until([&] { return !Viewable(main) && !Listed(main); }))
        << "× and OK did not hide the window in the tray: " << Describe(main);

    const Place at = PlaceOf(icon);
    Click(at.x + at.width / 2, at.y + at.height / 2, 2);
    EXPECT_TRUE(Until([&] { return Viewable(main) && WmState(main) == NormalState; }))
        << "a double click on the icon did not bring the window back: " << Describe(main);

    bool box = false;
    const int status = SecondStart(box);
    EXPECT_TRUE(box) << "the second start showed no box\n" << SecondLog();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << SecondLog();

    question = AskToClose(main);
    ASSERT_NE(question, 0u) << "× asked nothing\n" << Describe(main);
    Ok(question);
    ASSERT_TRUE(Until([&] { return !Viewable(main) && !Listed(main); }))
        << "× and OK did not hide the window in the tray: " << Describe(main);
    EndTray();
    EXPECT_TRUE(Until([&] { return Listed(main) && WmState(main) == IconicState; }))
        << "the tray went away with the window in it: " << Describe(main);
}

}  // namespace
