// The real client under Xvfb, asked to end (SIGTERM) in states where a
// worker waits: with the "network problem" box open inside a worker's window
// call, and while a silent service holds the start-up in a transfer. Either
// way it ends at once; the bound below only catches a hang.
#include "pelmora_test_support.h"
#include "server_program.h"
#include "service_fixture.h"
#include "run_program.h"
#include "x11_screen.h"
#include "xvfb_support.h"

#include "plat/db.h"
#include "plat/text.h"
#include "services/api/HttpTransfer.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using pelmora_test::TempFolder;
using namespace std::chrono_literals;

namespace {

using velour_test::RunProgram;
using velour_test::SilentListener;

const std::string kBin = std::string(VELOUR_BINARY_DIR) + "/bin/";

class RequestedExit : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb_.Missing()) GTEST_SKIP() << xvfb_.Error();
        ASSERT_TRUE(xvfb_.Error().empty()) << xvfb_.Error();
        // A window listed a moment ago (a menu, a tip) may be gone when it is
        // asked about: its calls then fail and say so, where Xlib's own
        // handler would end the test program.
        XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
        for (const char* program : {"Pelmora", "PelmoraSeed"})
            if (::access((kBin + program).c_str(), X_OK) != 0) GTEST_SKIP() << kBin << program << " is not built";
        if (::access("/usr/bin/xwininfo", X_OK) != 0) GTEST_SKIP() << "xwininfo is missing (x11-utils)";
        // The client keeps its settings beside the program: the ones there
        // are put back afterwards.
        db_ = sharedDb_ = kBin + "config/config.db";
        std::filesystem::create_directories(kBin + "config");
        if (std::filesystem::exists(db_)) std::filesystem::rename(db_, tmp_.File("config.db.saved"));
        std::filesystem::create_directories(tmp_.File("config"));
        std::filesystem::create_directories(tmp_.File("runtime"));
        ::chmod(tmp_.File("runtime").c_str(), 0700);
        // NO_AT_BRIDGE: no session bus here, see xvfb_support.h.
        env_ = {"DISPLAY=" + xvfb_.Display(), "GDK_BACKEND=x11", "GDK_SCALE=1", "VELOUR_BACKEND=gtk", "LANG=C",
                "HOME=" + tmp_.Path(), "XDG_CONFIG_HOME=" + tmp_.File("config"), "GSETTINGS_BACKEND=keyfile",
                "XDG_RUNTIME_DIR=" + tmp_.File("runtime"), "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
        // Under the sanitizers the client reads their settings (the leak
        // check's suppressions among them) as the test does.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
            if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);
    }
    void TearDown() override {
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
        if (sharedDb_.empty()) return;
        std::error_code ec;
        std::filesystem::remove(sharedDb_, ec);
        if (std::filesystem::exists(tmp_.File("config.db.saved")))
            std::filesystem::rename(tmp_.File("config.db.saved"), sharedDb_);
    }

    void Seed(const std::string& apiServer) {
        int status = 0;
        RunProgram({kBin + "PelmoraSeed", db_, "DefaultApiServer=" + apiServer, "ResolverListUrl=", "OnCloseExit=1"}, env_,
            &status);
        ASSERT_EQ(status, 0);
    }

    void StartClient() {
        std::vector<std::string> env = env_;
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = bin_ + "Pelmora";
        char* argv[] = {path.data(), nullptr};
        const std::string logPath = tmp_.File("client.log");
        client_ = ::fork();
        if (client_ == 0) {
            int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(null, 1);
            ::dup2(log, 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ASSERT_GT(client_, 0);
    }

    // What the client wrote to its error output, and the windows it had.
    std::string Report() {
        const std::string text = "client's error output:\n" + pelmora_test::ReadAll(tmp_.File("client.log"));
        return text + "X server: " + xvfb_.State() + "\nwindows:\n" + RunProgram({"/usr/bin/xwininfo", "-root", "-tree"}, env_);
    }

    // Waits for a top-level window of that title; false when the client
    // ended first or after the bound.
    // Until no window of the client's display bears the title (bounded).
    bool WaitForNoWindow(const std::string& title, std::chrono::seconds bound) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (RunProgram({"/usr/bin/xwininfo", "-root", "-children"}, env_).find("\"" + title + "\"") ==
                std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool WaitForWindow(const std::string& title) {
        auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return false;
            }
            if (RunProgram({"/usr/bin/xwininfo", "-root", "-children"}, env_).find("\"" + title + "\"") != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Asks the client to end and waits for it; the seconds it took, or -1
    // when it was still running after the bound.
    double EndAndWait() {
        auto begin = std::chrono::steady_clock::now();
        ::kill(client_, SIGTERM);
        auto deadline = begin + 25s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    velour_test::Xvfb xvfb_;
    TempFolder tmp_;
    std::string db_, sharedDb_;
    std::string bin_ = kBin;
    std::vector<std::string> env_;
    pid_t client_ = -1;
};

TEST_F(RequestedExit, EndsAtOnceWithTheNetworkProblemBoxOpen) {
    Seed("http://127.0.0.1:" + std::to_string(pelmora_test::FreePort()));
    StartClient();
    ASSERT_TRUE(WaitForWindow("Network problem")) << "the box did not open\n" << Report();
    double seconds = EndAndWait();
    EXPECT_GE(seconds, 0) << "still running after 25 s";
    std::printf("ended %.2f s after SIGTERM\n", seconds);
}

TEST_F(RequestedExit, EndsAtOnceWhileASilentServiceHoldsTheStartUp) {
    uint16_t port = 0;
    const int silent = SilentListener(port);
    ASSERT_GE(silent, 0);
    Seed("http://127.0.0.1:" + std::to_string(port));
    StartClient();
    ASSERT_TRUE(WaitForWindow("Pelmora")) << "the window did not open\n" << Report();
    double seconds = EndAndWait();
    EXPECT_GE(seconds, 0) << "still running after 25 s";
    std::printf("ended %.2f s after SIGTERM\n", seconds);
    ::close(silent);
}

// The client started while another program holds its settings file.
class HeldSettings : public RequestedExit {};

// The client says that the file is in use and reads nothing meanwhile; once
// the file is free it starts on the settings in it: its own service is asked.
TEST_F(HeldSettings, TheStartWaitsForTheFileAndRunsOnItsSettings) {
    uint16_t port = 0;
    const int service = SilentListener(port);
    ASSERT_GE(service, 0);
    Seed("http://127.0.0.1:" + std::to_string(port));
    auto asked = [&](int waitMs) {
        pollfd p{service, POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 1;
    };
    {
        plat::Database other(db_, 0);
        other.Exec("BEGIN EXCLUSIVE");
        StartClient();
        ASSERT_TRUE(WaitForWindow("Notice")) << "no word of the held file\n" << Report();
        EXPECT_FALSE(asked(0)) << "the service was asked while its address could not be read";
        other.Exec("ROLLBACK");
    }
    EXPECT_TRUE(asked(20000)) << "the client did not start on its settings once the file was free\n" << Report();
    // Its word that it waits is no longer true: the notice goes by itself.
    EXPECT_TRUE(WaitForNoWindow("Notice", 20s)) << "the notice of the held file stayed\n" << Report();
    ::close(service);
}

// Asks every shown top-level window of that name on the display to close, as
// a desktop or any other program on it may; how many were asked.
int AskWindowsToClose(const std::string& display, const std::string& name) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            char* title = nullptr;
            if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            if (XFetchName(d, children[i], &title) && title && name == title) {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = children[i];
                e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(d, children[i], False, NoEventMask, &e);
                ++asked;
            }
            if (title) XFree(title);
        }
        if (children) XFree(children);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return asked;
}

// The shown top-level window of that name: its place on the screen and its
// size; false when there is none.
bool HeldFindWindow(Display* d, const std::string& name, XWindowAttributes& where) {
    return velour_test::FindShownWindow(d, name, &where) != 0;
}

// The screen's pixels in a band of the window, as the server shows them.
std::vector<unsigned long> HeldBand(Display* d, const XWindowAttributes& window, int top, int height) {
    return velour_test::ScreenPixels(d, window.x, window.y + top, window.width, height);
}

// The user closes the notice that the settings file is held and clicks
// Connect while it still is: the window says at once, in a toast at its top,
// that the file is in use, and goes on answering; no read of the held file
// stalls it.
TEST_F(HeldSettings, AConnectClickDuringTheHoldIsAnsweredAtOnce) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is missing";
    uint16_t port = 0;
    const int service = SilentListener(port);
    ASSERT_GE(service, 0);
    Seed("http://127.0.0.1:" + std::to_string(port));
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(xvfb_.Display().c_str()), &XCloseDisplay);
    Display* d = display.get();
    ASSERT_NE(d, nullptr);
    {
        plat::Database other(db_, 0);
        other.Exec("BEGIN EXCLUSIVE");
        StartClient();
        ASSERT_TRUE(WaitForWindow("Notice")) << "no word of the held file\n" << Report();
        ASSERT_TRUE(WaitForWindow("Pelmora")) << Report();
        // Closed as its close button or the desktop closes it.
        for (auto end = std::chrono::steady_clock::now() + 20s;
             AskWindowsToClose(xvfb_.Display(), "Notice") == 0 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(WaitForNoWindow("Notice", 20s)) << Report();
        XWindowAttributes window{};
        ASSERT_TRUE(HeldFindWindow(d, "Pelmora", window)) << Report();
        // The pointer on the Connect button (the middle of the round button
        // lies 262 pixels down the window), and the window's top band, where
        // a toast shows, as it stands before the click.
        const std::string x = std::to_string(window.x + window.width / 2), y = std::to_string(window.y + 262);
        RunProgram({"/usr/bin/xdotool", "mousemove", x, y}, env_);
        std::vector<unsigned long> before = HeldBand(d, window, 0, 48);
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(300ms);
            std::vector<unsigned long> again = HeldBand(d, window, 0, 48);
            if (again == before) break;
            before = std::move(again);
        }
        ASSERT_FALSE(before.empty());
        RunProgram({"/usr/bin/xdotool", "click", "1"}, env_);
        // The toast comes at once; the bound only catches a window that
        // waits on the held file (some 20 s).
        bool told = false;
        for (auto end = std::chrono::steady_clock::now() + 10s; !told && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            told = HeldBand(d, window, 0, 48) != before;
        }
        EXPECT_TRUE(told) << "the Connect click showed nothing while the file was held\n" << Report();
        EXPECT_EQ(::waitpid(client_, nullptr, WNOHANG), 0) << "the client ended\n" << Report();
        other.Exec("ROLLBACK");
    }
    ::close(service);
}

// The ends that no one at the client saw coming: the client says why it
// ended, in its error output, whoever ended it.
class SaidEnd : public RequestedExit {
protected:
    // Waits for the client's end; its exit status, or -1 after the bound.
    int WaitForEnd() {
        return pelmora_test::WaitForChildEnd(client_, 25s);
    }
    std::string Log() { return pelmora_test::ReadAll(tmp_.File("client.log")); }
    // A window is listed before it is shown: it is asked once it is.
    int AskToCloseOnceShown(const std::string& name) {
        int asked = 0;
        for (auto end = std::chrono::steady_clock::now() + 20s; asked == 0 && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            asked = AskWindowsToClose(xvfb_.Display(), name);
        return asked;
    }
};

// Any program on the display can ask the window to close; with the settings
// saying to end on close, the client ends (status 0) and says why.
TEST_F(SaidEnd, ACloseRequestFromTheDisplayIsNamed) {
    Seed("http://127.0.0.1:" + std::to_string(pelmora_test::FreePort()));
    StartClient();
    ASSERT_TRUE(WaitForWindow("Pelmora")) << "the window did not open\n" << Report();
    ASSERT_GE(AskToCloseOnceShown("Pelmora"), 1) << Report();
    const int status = WaitForEnd();
    ASSERT_NE(status, -1) << "still running 25 s after the close request\n" << Report();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Report();
    EXPECT_NE(Log().find("Pelmora: ending: its window was asked to close"), std::string::npos) << Log();
}

// The shown top-level window of that name (0 when there is none).
Window ShownWindow(Display* d, const std::string& name) { return velour_test::FindShownWindow(d, name); }

// The main window with the keyboard, as the user's click gives it; its place
// on the screen. False when it could not be had.
bool FocusMain(const std::string& display, XWindowAttributes& where) {
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display.c_str()), &XCloseDisplay);
    Display* d = connection.get();
    if (!d) return false;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms)) {
        const Window main = ShownWindow(d, "Pelmora");
        if (!main || !XGetWindowAttributes(d, main, &where)) continue;
        XSetInputFocus(d, main, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == main) return true;
    }
    return false;
}

// With the settings saying to end on close, the main window, which has no OK
// or Cancel, is not ended by Escape or Return: the client runs on (the idle
// start-up here) until Alt+F4 or its close button ends it, and its last words
// name which.
TEST_F(SaidEnd, EscapeAndReturnLeaveTheMainWindowAndTheCloseIsNamed) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is missing";
    struct Case {
        const char* keys;  // pressed first, none when empty
        bool button;       // then the close button; otherwise Alt+F4
        const char* words;
    };
    const Case cases[] = {
        {"Escape", false, "Pelmora: ending: its window was asked to close (Alt+F4,"},
        {"Return", false, "Pelmora: ending: its window was asked to close (Alt+F4,"},
        {"Escape Return Escape", true, "Pelmora: ending: its close button was clicked and the settings say"},
    };
    uint16_t port = 0;
    const int silent = SilentListener(port);
    ASSERT_GE(silent, 0);
    Seed("http://127.0.0.1:" + std::to_string(port));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.button ? ", then the close button" : ", then Alt+F4"));
        StartClient();
        ASSERT_TRUE(WaitForWindow("Pelmora")) << "the window did not open\n" << Report();
        XWindowAttributes window{};
        ASSERT_TRUE(FocusMain(xvfb_.Display(), window)) << Report();
        std::vector<std::string> keys = {"/usr/bin/xdotool", "key", "--delay", "100"};
        for (std::string rest = c.keys; !rest.empty();) {
            const size_t space = rest.find(' ');
            keys.push_back(rest.substr(0, space));
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
        }
        std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(xvfb_.Display().c_str()), &XCloseDisplay);
        ASSERT_NE(display.get(), nullptr);
        const std::vector<unsigned long> tabs = HeldBand(display.get(), window, 44, 30);
        RunProgram(keys, env_);
        // A click on the Nodes tab after the keys: once its page shows, the
        // keys have been taken, and the client must still be there.
        RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(window.x + 111), std::to_string(window.y + 59),
                    "click", "1"},
                   env_);
        bool shown = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !shown && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            shown = HeldBand(display.get(), window, 44, 30) != tabs;
        }
        ASSERT_EQ(::waitpid(client_, nullptr, WNOHANG), 0) << "the client ended on " << c.keys << "\n" << Report();
        ASSERT_TRUE(shown) << "the click on the Nodes tab showed nothing\n" << Report();
        if (c.button) {
            // The × lies 24 pixels in from the right edge, 22 down.
            RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(window.x + window.width - 24),
                        std::to_string(window.y + 22), "click", "1"},
                       env_);
        } else {
            RunProgram({"/usr/bin/xdotool", "key", "alt+F4"}, env_);
        }
        const int status = WaitForEnd();
        ASSERT_NE(status, -1) << "still running 25 s after the close\n" << Report();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Report();
        EXPECT_NE(Log().find(c.words), std::string::npos) << Log();
    }
    ::close(silent);
}

// The client started while another program holds its settings file, its
// notice of that closed, its main window with the keyboard.
class HeldEnd : public SaidEnd {
protected:
    void SetUp() override {
        SaidEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is missing";
        uint16_t port = 0;
        service_ = SilentListener(port);
        ASSERT_GE(service_, 0);
        Seed("http://127.0.0.1:" + std::to_string(port));
        other_ = std::make_unique<plat::Database>(db_, 0);
        other_->Exec("BEGIN EXCLUSIVE");
        StartClient();
        ASSERT_TRUE(WaitForWindow("Notice")) << "no word of the held file\n" << Report();
        ASSERT_TRUE(WaitForWindow("Pelmora")) << Report();
        ASSERT_GE(AskToCloseOnceShown("Notice"), 1) << Report();
        ASSERT_TRUE(WaitForNoWindow("Notice", 20s)) << Report();
        ASSERT_TRUE(FocusMain(xvfb_.Display(), window_)) << Report();
    }
    void TearDown() override {
        Free();
        if (service_ >= 0) ::close(service_);
        SaidEnd::TearDown();
    }
    void Free() {
        if (other_) other_->Exec("ROLLBACK");
        other_.reset();
    }
    // True once the client asks its service (it started on its settings).
    bool Asked(int waitMs) {
        pollfd p{service_, POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 1;
    }
    int service_ = -1;
    std::unique_ptr<plat::Database> other_;
    XWindowAttributes window_{};
};

// Return on the main window during the hold ends nothing and waits on
// nothing: once the file is free the client starts on its settings, and runs
// until Alt+F4 ends it.
TEST_F(HeldEnd, ReturnOnTheMainWindowEndsNothing) {
    RunProgram({"/usr/bin/xdotool", "key", "Return"}, env_);
    Free();
    EXPECT_TRUE(Asked(30000)) << "the client did not start on its settings\n" << Report();
    ASSERT_EQ(::waitpid(client_, nullptr, WNOHANG), 0) << "the client ended\n" << Report();
    ASSERT_TRUE(FocusMain(xvfb_.Display(), window_)) << Report();
    RunProgram({"/usr/bin/xdotool", "key", "alt+F4"}, env_);
    const int status = WaitForEnd();
    ASSERT_NE(status, -1) << "still running 25 s after Alt+F4\n" << Report();
    EXPECT_NE(Log().find("Pelmora: ending: its window was asked to close (Alt+F4,"), std::string::npos) << Log();
}

// Alt+F4 during the hold ends the client at once, without reading the file,
// and says so.
TEST_F(HeldEnd, AltF4EndsAtOnceWithoutReadingTheFile) {
    RunProgram({"/usr/bin/xdotool", "key", "alt+F4"}, env_);
    // The bound only catches an end that waits for the file.
    const int status = pelmora_test::WaitForChildEnd(client_, 15s);
    Free();
    ASSERT_NE(status, -1) << "still running 15 s after Alt+F4 while the file was held\n" << Report();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Report();
    EXPECT_NE(Log().find("Pelmora: ending: its window was asked to close (Alt+F4,"), std::string::npos) << Log();
    EXPECT_NE(Log().find("held its settings file"), std::string::npos) << Log();
}

// Links everything in `from` into `to` but the file `missing` (relative): the
// folders on its way are made anew, so the folder the client runs from lacks
// one installed file while the build's own folder, which other tests read
// meanwhile, stays whole.
void LinkAllBut(const std::filesystem::path& from, const std::filesystem::path& to, const std::filesystem::path& missing) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    const fs::path first = *missing.begin();
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path name = entry.path().filename();
        if (name != first)
            fs::create_symlink(entry.path(), to / name);
        else if (missing.has_parent_path())
            LinkAllBut(entry.path(), to / name, missing.lexically_relative(first));
    }
}

// The window cannot be made (its layout is gone): a failure, and said.
TEST_F(SaidEnd, AWindowThatCannotBeMadeEndsInFailure) {
    namespace fs = std::filesystem;
    const std::string layout = "res/Pelmora/layout/MainDialog.xml";
    if (!fs::exists(kBin + layout)) GTEST_SKIP() << layout << " is not a file of this build";
    // The client finds its files beside its own program, which is therefore
    // a copy (a link would lead back here), its settings beside it.
    bin_ = tmp_.File("bin") + "/";
    LinkAllBut(kBin, bin_, fs::path("Pelmora"));
    fs::remove(bin_ + "res");
    fs::remove(bin_ + "config");
    LinkAllBut(kBin + "res", bin_ + "res", fs::path(layout).lexically_relative("res"));
    fs::create_directories(bin_ + "config");
    fs::copy_file(kBin + "Pelmora", bin_ + "Pelmora");
    db_ = bin_ + "config/config.db";
    Seed("http://127.0.0.1:" + std::to_string(pelmora_test::FreePort()));
    StartClient();
    // The user is told which installed file is missing; closing that box
    // ends the client.
    const bool told = WaitForWindow("Notice") && AskToCloseOnceShown("Notice") >= 1;
    const int status = WaitForEnd();
    ASSERT_NE(status, -1) << "still running 25 s after its start\n" << Report();
    EXPECT_TRUE(told) << "no word of the missing file\n" << Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << Log();
    EXPECT_NE(Log().find("MainDialog.xml"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Pelmora: the main window could not be made"), std::string::npos) << Log();
}

}  // namespace

namespace {

// The whole of a shown window as the server shows it (empty when none).
std::vector<unsigned long> WindowPixels(Display* d, const std::string& name, XWindowAttributes& window) {
    if (!HeldFindWindow(d, name, window)) return {};
    return HeldBand(d, window, 0, window.height);
}

// How many top-level windows the server shows.
int ShownWindows(Display* d) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    int shown = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) ++shown;
        }
        if (children) XFree(children);
    }
    return shown;
}

// Where two pictures of one window differ (empty when they do not).
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool Within(const Area& outer) const {
        return !Empty() && left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
    }
};
Area Differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int width) {
    Area area{width, int(a.size()) / std::max(width, 1), 0, 0};
    if (a.size() != b.size() || width <= 0) return Area{};
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int x = int(i) % width, y = int(i) / width;
        area.left = std::min(area.left, x);
        area.top = std::min(area.top, y);
        area.right = std::max(area.right, x + 1);
        area.bottom = std::max(area.bottom, y + 1);
    }
    return area.right == 0 ? Area{} : area;
}

std::string Describe(const Area& a) {
    return a.Empty() ? std::string("nothing")
                     : "(" + std::to_string(a.left) + "," + std::to_string(a.top) + ")-(" + std::to_string(a.right) +
                           "," + std::to_string(a.bottom) + ")";
}

// A query's value, percent-encoded.
std::string UrlEncode(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// The running client worked as a user does: pointer clicks and keys typed on
// the server, on its windows as the screen shows them.
class ByHand : public RequestedExit {
protected:
    void SetUp() override {
        RequestedExit::SetUp();
        if (IsSkipped()) return;
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is missing";
        display_.reset(XOpenDisplay(xvfb_.Display().c_str()));
        ASSERT_NE(display_, nullptr);
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"/usr/bin/xdotool", "key"});
        RunProgram(keys, env_);
    }
    void Click(int x, int y) {
        RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, env_);
    }
    // The client on the local service, which offers no newer version, with
    // these settings besides; its main window shown.
    void StartOn(pelmora_test::ServiceProcess& service, const std::vector<std::string>& settings) {
        std::string body;
        ASSERT_EQ(HttpRequest(service.HttpBase() +
                                  "/_test/reply?name=Upgrade&xml=%3Croot%20result%3D%220%22%20version%3D%222.1%22%2F%3E",
                              body, HTTP_MODE_POST_QUERY, 10),
                  200);
        std::vector<std::string> seed = {kBin + "PelmoraSeed", db_, "DefaultApiServer=" + service.HttpBase(),
                                         "ResolverListUrl="};
        seed.insert(seed.end(), settings.begin(), settings.end());
        int status = 0;
        RunProgram(seed, env_, &status);
        ASSERT_EQ(status, 0);
        StartClient();
        ASSERT_TRUE(WaitForWindow("Pelmora")) << Report();
        // A window is listed before it is shown.
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !HeldFindWindow(display_.get(), "Pelmora", main_) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(HeldFindWindow(display_.get(), "Pelmora", main_)) << Report();
        // The layout's places lie inside the window's shadow margin.
        margin_ = (main_.width - 360) / 2;
    }
    // ≡ (28 by 24, 44 from the right, 10 down) pops its menu up once the
    // start-up has set it: clicked until a menu window shows.
    bool OpenMenu() {
        const int before = ShownWindows(display_.get());
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            Click(main_.x + margin_ + 360 - 58, main_.y + margin_ + 22);
            for (auto shown = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < shown;) {
                std::this_thread::sleep_for(50ms);
                if (ShownWindows(display_.get()) > before) return true;
            }
        }
        return false;
    }
    // The middle of the menu's row (rows of 24 below a margin of 4, the menu
    // below ≡), on the screen.
    int RowX() const { return main_.x + margin_ + 288 + 50; }
    int RowY(int row) const { return main_.y + margin_ + 34 + 4 + 24 * row + 12; }
    // Points at the row and waits until the screen shows it lit.
    void PointRow(int row) {
        std::vector<unsigned long> lit = HeldBand(display_.get(), main_, margin_ + 34, 24 * (row + 2));
        RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(RowX()), std::to_string(RowY(row))}, env_);
        for (auto end = std::chrono::steady_clock::now() + 10s;
             HeldBand(display_.get(), main_, margin_ + 34, 24 * (row + 2)) == lit && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
    }
    // The darkest grey of the words of the menu's row as shown: the row's
    // text colour where its letters are solid.
    int DarkestInRow(int row) {
        const int x = main_.x + margin_ + 288 + 4, y = RowY(row) - 8;
        XImage* image = XGetImage(display_.get(), DefaultRootWindow(display_.get()), x, y, 90, 16, AllPlanes, ZPixmap);
        if (!image) return -1;
        int darkest = 255;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 90; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                darkest = std::min<int>(darkest, int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3);
            }
        XDestroyImage(image);
        return darkest;
    }
    // The watched window once the screen shows it the same twice in a row.
    std::vector<unsigned long> Settled() {
        std::vector<unsigned long> last = WindowPixels(display_.get(), watched_, at_);
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(200ms);
            std::vector<unsigned long> again = WindowPixels(display_.get(), watched_, at_);
            if (again == last && !again.empty()) break;
            last = std::move(again);
        }
        return last;
    }
    // Types the keys and waits for the watched window to change from before;
    // where it changed, settled.
    Area Press(const std::vector<std::string>& keys, std::vector<unsigned long>& before) {
        Keys(keys);
        std::vector<unsigned long> now;
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            now = WindowPixels(display_.get(), watched_, at_);
            if (now != before) break;
        }
        if (now != before) now = Settled();
        const Area changed = Differing(before, now, at_.width);
        before = std::move(now);
        return changed;
    }
    // Tab and Shift+Tab reach each stop in turn and mark it: the screen
    // changes there (the mark shows on the stop reached and leaves the one
    // left, so the change spans both) and nothing else.
    struct Stop {
        const char* keys;
        Area at;
    };
    void ExpectMarks(const std::vector<Stop>& stops, std::vector<unsigned long>& shown) {
        for (const Stop& stop : stops) {
            SCOPED_TRACE(stop.keys);
            const std::vector<unsigned long> before = shown;
            const Area changed = Press({stop.keys}, shown);
            EXPECT_FALSE(changed.Empty()) << "no focus mark anywhere";
            EXPECT_TRUE(changed.left <= stop.at.left + 2 && changed.right >= stop.at.right - 2 &&
                        (changed.top <= stop.at.top + 2 || changed.bottom >= stop.at.bottom - 2))
                << "marked " << Describe(changed);
            // The mark shows on the stop reached itself, not only as the
            // one left losing its own: at least a frame's half of its
            // pixels change (a few corner pixels are no mark).
            int count = 0;
            const Area own = ChangedWithin(before, shown, stop.at, &count);
            EXPECT_GE(count, (stop.at.right - stop.at.left) + (stop.at.bottom - stop.at.top))
                << "no clear mark on the stop reached " << Describe(stop.at) << ": " << count << " pixels changed in "
                << Describe(own) << "; in all " << Describe(changed);
        }
    }
    // Where two pictures of the watched window differ inside the area, and
    // in how many pixels.
    Area ChangedWithin(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, const Area& area,
                       int* count = nullptr) const {
        const int width = at_.width;
        if (count) *count = 0;
        if (a.size() != b.size() || width <= 0) return Area{};
        Area found{area.right, area.bottom, 0, 0};
        for (int y = std::max(area.top, 0); y < area.bottom && size_t(y) * width < a.size(); ++y)
            for (int x = std::max(area.left, 0); x < std::min(area.right, width); ++x) {
                const size_t i = size_t(y) * width + x;
                if (a[i] == b[i]) continue;
                if (count) ++*count;
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x + 1);
                found.bottom = std::max(found.bottom, y + 1);
            }
        return found.right == 0 ? Area{} : found;
    }
    // Until the client has ended (bounded).
    bool WaitForEnd(std::chrono::seconds bound) {
        for (auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::unique_ptr<Display, int (*)(Display*)> display_{nullptr, &XCloseDisplay};
    XWindowAttributes main_{};
    int margin_ = 0;
    std::string watched_;
    XWindowAttributes at_{};
};

// The Settings dialog of the running client, worked by the keyboard alone:
// ≡ → Settings, then keys typed on the server.
class KeyboardSettings : public ByHand {
protected:
    // The client's Settings, opened by the user's way, watched and settled;
    // the layout's places of the two lists and Save (a dialog of 340 by 220
    // inside its shadow margin).
    void OpenSettings(pelmora_test::ServiceProcess& service) {
        ASSERT_NO_FATAL_FAILURE(StartOn(service, {"ObscureMode=0"}));
        ASSERT_TRUE(OpenMenu()) << "≡ showed no menu\n" << Report();
        // Signed out, its second row is Settings.
        PointRow(1);
        RunProgram({"/usr/bin/xdotool", "click", "1"}, env_);
        ASSERT_TRUE(WaitForWindow("Settings")) << "≡ → Settings opened no window\n" << Report();
        watched_ = "Settings";
        ASSERT_FALSE(Settled().empty());
        // The pointer rests on a bare spot of it (below the labels), so that
        // nothing is lit by it.
        const int m = (at_.width - 340) / 2;
        RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(at_.x + m + 60), std::to_string(at_.y + m + 150)},
                   env_);
        shown_ = Settled();
        ASSERT_FALSE(shown_.empty());
        obscure_ = {m + 130, m + 56, m + 324, m + 84};
        drive_ = {m + 130, m + 100, m + 324, m + 128};
        save_ = {m + 224, m + 172, m + 324, m + 204};
    }
    std::vector<unsigned long> shown_;
    Area obscure_, drive_, save_;
};

// Tab reaches each control that takes a choice in turn and marks it, the
// arrows and Space change the obfuscation choice, and Space on Save stores it.
TEST_F(KeyboardSettings, EveryControlIsReachedMarkedAndChangedByKeys) {
    pelmora_test::ServiceProcess service;
    ASSERT_TRUE(service.Start({}));
    ASSERT_NO_FATAL_FAILURE(OpenSettings(service));
    std::vector<unsigned long>& shown = shown_;
    const int w = at_.width, h = at_.height;
    ExpectMarks({{"Tab", obscure_}, {"Tab", save_}, {"Tab", obscure_}, {"shift+Tab", save_}, {"shift+Tab", obscure_}},
                shown);
    // On the obfuscation list: Down steps to the next choice; Space opens the
    // list, where Down and Return choose the one after.
    EXPECT_TRUE(Press({"Down"}, shown).Within(obscure_)) << "Down changed no choice";
    EXPECT_FALSE(Press({"space"}, shown).Empty()) << "Space opened no list";
    Keys({"Down", "Return"});
    shown = Settled();
    // Tab to Save; Space saves and closes.
    EXPECT_TRUE(Press({"Tab"}, shown).Within(Area{0, 0, w, h}));
    Keys({"space"});
    EXPECT_TRUE(WaitForNoWindow("Settings", 20s)) << "Space on Save did not close Settings\n" << Report();
    EXPECT_GE(EndAndWait(), 0);
    g_strConfigDbPath = plat::Utf8ToWide(db_);
    EXPECT_EQ(GetKeyValue(L"ObscureMode", L""), L"2") << "the choice made by keys was not saved";
}

// The network driver is the one the whole-system mode uses and no choice is
// kept: the list says which, and neither a click nor a key changes it.
TEST_F(KeyboardSettings, TheNetworkDriverIsShownNotChosen) {
    pelmora_test::ServiceProcess service;
    ASSERT_TRUE(service.Start({}));
    ASSERT_NO_FATAL_FAILURE(OpenSettings(service));
    const std::vector<unsigned long> first = shown_;
    const int windows = ShownWindows(display_.get());
    // Its arrow (16 by 16, 6 in from the right and the top), then its words;
    // the keys that step or open a list.
    Click(at_.x + drive_.right - 14, at_.y + drive_.top + 14);
    Click(at_.x + drive_.left + 30, at_.y + drive_.top + 14);
    Keys({"Down", "space", "alt+Down"});
    // Tab, typed after all of that, is the event to wait on: the first stop
    // is the obfuscation list and the only change is its mark.
    const Area changed = Press({"Tab"}, shown_);
    EXPECT_TRUE(changed.Within(obscure_)) << "changed " << Describe(changed);
    EXPECT_EQ(ShownWindows(display_.get()), windows) << "the network driver list opened its choices";
    EXPECT_TRUE(ChangedWithin(first, shown_, drive_).Empty())
        << "the network driver list changed: " << Describe(ChangedWithin(first, shown_, drive_));
    // Tab passes it by: from the obfuscation list straight to Save.
    ExpectMarks({{"Tab", save_}, {"shift+Tab", obscure_}}, shown_);
    EXPECT_TRUE(ChangedWithin(first, shown_, drive_).Empty()) << "Tab reached the network driver list";
    EXPECT_GE(EndAndWait(), 0);
}

// The question asked when the user closes the main window, worked by the
// keyboard alone.
class KeyboardClose : public ByHand {};

// Escape cancels it; Tab walks the choice, the remember box and both buttons
// and marks each; the arrows choose; Space ticks the box; Return is OK.
TEST_F(KeyboardClose, TheQuestionIsAnsweredByKeys) {
    pelmora_test::ServiceProcess service;
    ASSERT_TRUE(service.Start({}));
    ASSERT_NO_FATAL_FAILURE(StartOn(service, {}));
    // The window's × (28 by 24, 10 from the right, 10 down).
    auto closeWindow = [&] {
        Click(main_.x + margin_ + 360 - 24, main_.y + margin_ + 22);
        return WaitForWindow("Close the window");
    };
    ASSERT_TRUE(closeWindow()) << "× asked nothing\n" << Report();
    watched_ = "Close the window";
    ASSERT_FALSE(Settled().empty());
    Keys({"Escape"});
    ASSERT_TRUE(WaitForNoWindow(watched_, 20s)) << "Escape did not cancel the question\n" << Report();
    ASSERT_EQ(::waitpid(client_, nullptr, WNOHANG), 0) << "the client ended on Escape";
    ASSERT_TRUE(closeWindow()) << "× asked nothing the second time\n" << Report();
    std::vector<unsigned long> shown = Settled();
    ASSERT_FALSE(shown.empty());
    // The layout's places (a dialog of 320 by 210 inside its shadow margin).
    const int m = (at_.width - 320) / 2;
    const Area stay{m + 16, m + 48, m + 304, m + 72}, quit{m + 16, m + 78, m + 304, m + 102},
        remember{m + 16, m + 118, m + 304, m + 140}, cancel{m + 114, m + 162, m + 204, m + 194},
        ok{m + 214, m + 162, m + 304, m + 194};
    ExpectMarks({{"Tab", stay}, {"Tab", remember}, {"Tab", cancel}, {"Tab", ok}, {"shift+Tab", cancel},
                 {"shift+Tab", remember}, {"shift+Tab", stay}},
                shown);
    // Down moves the choice (and its mark) to quitting; Tab and Space tick
    // the remember box.
    EXPECT_TRUE(Press({"Down"}, shown).Within(Area{stay.left, stay.top, quit.right, quit.bottom}))
        << "Down changed no choice";
    EXPECT_FALSE(Press({"Tab"}, shown).Empty());
    EXPECT_TRUE(Press({"space"}, shown).Within(remember)) << "Space ticked nothing";
    // Return is OK: the client ends, and keeps the choice made.
    Keys({"Return"});
    EXPECT_TRUE(WaitForEnd(30s)) << "Return did not answer the question\n" << Report();
    g_strConfigDbPath = plat::Utf8ToWide(db_);
    EXPECT_EQ(GetKeyValue(L"OnCloseExit", L""), L"1") << "the remembered choice was not kept";
    EXPECT_EQ(GetKeyValue(L"CloseChooseID", L""), L"100005");
}

// ≡ → My account of a signed-in account: the service's sign-in reply says
// whether the account has a page on the web. Without one the row is greyed
// and a click on it does nothing; with one it opens the account's page.
class MyAccount : public ByHand {};

TEST_F(MyAccount, TheRowIsGreyedForAnAccountWithoutAWebPage) {
    for (const char* managed : {"0", "1"}) {
        SCOPED_TRACE(std::string("managedWeb=") + managed);
        // Each start on settings of its own: the last one kept its service's
        // address among them.
        std::filesystem::remove(db_);
        pelmora_test::ServiceProcess service;
        ASSERT_TRUE(service.Start({}));
        const std::string reply = std::string("<root version=\"2.1\" result=\"0\" session=\"session-tester\" "
                                              "lastLogin=\"2026-01-01 00:00:00\" username=\"vpn-tester\" "
                                              "password=\"vpn-secret\" managedWeb=\"") +
                                  managed + "\"/>";
        std::string body;
        ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=UserLogin&xml=" + UrlEncode(reply), body,
                              HTTP_MODE_POST_QUERY, 10),
                  200);
        // Signed in long ago: the start signs in again and the reply is the
        // one above.
        ASSERT_NO_FATAL_FAILURE(
            StartOn(service, {"Account=tester", "Password:=secret", "LoginResult=0", "LoginTime=0", "ManagedWeb=1"}));
        ASSERT_TRUE(OpenMenu()) << "≡ showed no menu\n" << Report();
        // Its rows: My account, Home, Settings. Unlit, My account's words are
        // as dark as Home's, or grey.
        // A menu window is shown before it is drawn (black until then): read
        // once it shows the same twice.
        int account = -1, home = -1;
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            const int a = DarkestInRow(0), h = DarkestInRow(1);
            if (a > 0 && h > 0 && a == account && h == home) break;
            account = a;
            home = h;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_GE(account, 0);
        ASSERT_LT(home, 110) << "Home's words are not where the menu's rows should be";
        if (std::string(managed) == "1") {
            EXPECT_LT(account, 110) << "My account is greyed";
            Click(RowX(), RowY(0));
            EXPECT_TRUE(WaitForWindow("My account")) << "My account opened nothing\n" << Report();
        } else {
            EXPECT_GE(account, 130) << "My account is drawn as a row that does something (darkest " << account << ")";
            // A click on it does nothing: the menu stays, and Settings below
            // it, clicked after it, is what opens.
            Click(RowX(), RowY(0));
            PointRow(2);
            RunProgram({"/usr/bin/xdotool", "click", "1"}, env_);
            EXPECT_TRUE(WaitForWindow("Settings")) << "the menu did not stay after the greyed row's click\n" << Report();
            EXPECT_EQ(RunProgram({"/usr/bin/xwininfo", "-root", "-children"}, env_).find("\"My account\""),
                      std::string::npos)
                << "the greyed row opened the account page";
        }
        EXPECT_GE(EndAndWait(), 0);
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
            client_ = -1;
        }
    }
}

// The program asked to end (a signal, as a logout sends) while the live chat
// window is open: the chat's own loop returns into a main window already
// taken down, and nothing of it may be touched then.
class EndDuringChat : public ByHand {};

TEST_F(EndDuringChat, ASignalWithTheLiveChatOpenEndsCleanly) {
    pelmora_test::ServiceProcess service;
    ASSERT_TRUE(service.Start({}));
    ASSERT_NO_FATAL_FAILURE(StartOn(service, {}));
    // "Live chat" in the window's bottom row (x 210-280, 494 down).
    Click(main_.x + margin_ + 244, main_.y + margin_ + 500);
    ASSERT_TRUE(WaitForWindow("Live chat")) << "Live chat opened no window\n" << Report();
    ::kill(client_, SIGTERM);
    int status = -1;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (::waitpid(client_, &status, WNOHANG) == client_) {
            client_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(client_, -1) << "still running 30 s after SIGTERM\n" << Report();
    const std::string said = pelmora_test::ReadAll(tmp_.File("client.log"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended with status " << status << "\n" << said;
    EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
    EXPECT_EQ(said.find("AddressSanitizer"), std::string::npos) << said;
}
