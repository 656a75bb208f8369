// The real client under Xvfb, its words read off the screen as a user reads
// them (tesseract): a notice whose words are long is shown whole, and a word
// of the start that something of the user's was lost stays until the user
// closes it, whatever the connection did meanwhile.
#include "keyfile_settings.h"
#include "pelmora_test_support.h"
#include "server_program.h"
#include "service_fixture.h"
#include "service_reply.h"
#include "run_program.h"
#include "x11_screen.h"
#include "xvfb_support.h"

#include "plat/db.h"
#include "plat/net.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

using velour_test::SilentListener;
// The eyes' noise stays out of the test's output.
std::string RunProgram(std::vector<std::string> args, const std::vector<std::string>& env, int* status = nullptr) {
    return velour_test::RunProgram(std::move(args), env, status, true);
}

const std::string kBuildBin = std::string(VELOUR_BINARY_DIR) + "/bin/";

// Lower case, every run of white space one space: what the eyes read, on one line.
std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

class ScreenWords : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb_.Missing()) GTEST_SKIP() << xvfb_.Error();
        ASSERT_TRUE(xvfb_.Error().empty()) << xvfb_.Error();
        for (const char* program : {"Pelmora", "PelmoraSeed"})
            if (::access((kBuildBin + program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is missing";
        if (::access("/usr/bin/tesseract", X_OK) != 0) GTEST_SKIP() << "tesseract is missing (tesseract-ocr)";
        display_.reset(XOpenDisplay(xvfb_.Display().c_str()));
        ASSERT_NE(display_, nullptr);
        store_ = pelmora_test::KeyfileSettingsFolder()->Path();
        for (const char* folder : {"home", "runtime"}) {
            std::filesystem::create_directories(tmp_.File(folder));
            ::chmod(tmp_.File(folder).c_str(), 0700);
        }
        // NO_AT_BRIDGE: no session bus here, see xvfb_support.h.
        env_ = {"DISPLAY=" + xvfb_.Display(), "GDK_BACKEND=x11", "GDK_SCALE=1", "VELOUR_BACKEND=gtk", "LANG=C",
                "HOME=" + tmp_.File("home"), "XDG_CONFIG_HOME=" + store_, "GSETTINGS_BACKEND=keyfile",
                "XDG_RUNTIME_DIR=" + tmp_.File("runtime"), "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
            if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);
    }

    void TearDown() override {
        if (client_ > 0) {
            ::kill(client_, SIGTERM);
            if (pelmora_test::WaitForChildEnd(client_, 30s) == -1) {
                ::kill(client_, SIGKILL);
                ::waitpid(client_, nullptr, 0);
            }
        }
    }

    // A program folder of the client's own at that place: the build's files
    // linked, its own program file, its settings and records in it.
    void MakeProgramFolder(const std::string& folder) {
        bin_ = folder + "/";
        std::filesystem::create_directories(bin_ + "config");
        for (const auto& entry : std::filesystem::directory_iterator(kBuildBin)) {
            const std::string name = entry.path().filename().string();
            if (name != "Pelmora" && name != "config") std::filesystem::create_symlink(entry.path(), bin_ + name);
        }
        if (::link((kBuildBin + "Pelmora").c_str(), (bin_ + "Pelmora").c_str()) != 0)
            std::filesystem::copy_file(kBuildBin + "Pelmora", bin_ + "Pelmora");
        db_ = bin_ + "config/config.db";
    }

    bool Seed(std::vector<std::string> settings) {
        std::vector<std::string> args = {kBuildBin + "PelmoraSeed", db_};
        args.insert(args.end(), settings.begin(), settings.end());
        int status = 0;
        RunProgram(args, env_, &status);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void StartClient() {
        std::vector<char*> envp;
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = bin_ + "Pelmora";
        char* argv[] = {program.data(), nullptr};
        const std::string logPath = tmp_.File("client.log");
        client_ = ::fork();
        if (client_ == 0) {
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(log, 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ASSERT_GT(client_, 0);
    }

    std::string Report() {
        return "client's error output:\n" + pelmora_test::ReadAll(tmp_.File("client.log")) +
               "X server: " + xvfb_.State();
    }

    // The shown top-level window of that name, once there is one (bounded);
    // false when the client ended first.
    bool WaitForWindow(const std::string& name, XWindowAttributes& where, std::chrono::seconds bound = 90s) {
        for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            if (FindWindow(name, where)) return true;
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool FindWindow(const std::string& name, XWindowAttributes& where) {
        return velour_test::FindShownWindow(display_.get(), name, &where) != 0;
    }

    // The screen's pixels in that rectangle (root coordinates).
    std::vector<unsigned long> Pixels(int x, int y, int width, int height) {
        return velour_test::ScreenPixels(display_.get(), x, y, width, height);
    }

    // Once the rectangle has looked the same for a moment (bounded): what
    // is read is what stays on the screen, not a frame of a fade.
    std::vector<unsigned long> Settled(int x, int y, int width, int height) {
        std::vector<unsigned long> before = Pixels(x, y, width, height);
        for (const auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(150ms);
            std::vector<unsigned long> again = Pixels(x, y, width, height);
            if (again == before) break;
            before = std::move(again);
        }
        return before;
    }

    // The words shown in that rectangle, read by tesseract from the screen's
    // pixels (enlarged three times: the client's small type reads better),
    // on one line in lower case. White words (a toast's, over a see-through
    // strip) are read alone: every other pixel made background.
    std::string ReadWords(int x, int y, int width, int height, const std::string& name, bool whiteWords = false) {
        const std::vector<unsigned long> pixels = Settled(x, y, width, height);
        if (pixels.size() != size_t(width) * size_t(height)) return std::string();
        std::vector<float> grey(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const unsigned long p = pixels[i];
            float g = float(((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000.0f;
            // Dark words on white: the strip's grey and all below it white.
            if (whiteWords) g = 255.0f - std::clamp((g - 170.0f) * 255.0f / 70.0f, 0.0f, 255.0f);
            grey[i] = g;
        }
        // Enlarged smoothly, with a white margin.
        constexpr int kScale = 3, kMargin = 20;
        const int outW = width * kScale + 2 * kMargin, outH = height * kScale + 2 * kMargin;
        std::string image(size_t(outW) * size_t(outH), char(255));
        auto at = [&](int c, int r) {
            return grey[size_t(std::clamp(r, 0, height - 1)) * size_t(width) + size_t(std::clamp(c, 0, width - 1))];
        };
        for (int r = 0; r < height * kScale; ++r) {
            const float fy = (float(r) + 0.5f) / kScale - 0.5f;
            const int y0 = int(std::floor(fy));
            const float wy = fy - float(y0);
            for (int c = 0; c < width * kScale; ++c) {
                const float fx = (float(c) + 0.5f) / kScale - 0.5f;
                const int x0 = int(std::floor(fx));
                const float wx = fx - float(x0);
                const float v = (at(x0, y0) * (1 - wx) + at(x0 + 1, y0) * wx) * (1 - wy) +
                                (at(x0, y0 + 1) * (1 - wx) + at(x0 + 1, y0 + 1) * wx) * wy;
                image[size_t(r + kMargin) * size_t(outW) + size_t(c + kMargin)] =
                    static_cast<char>(static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f)));
            }
        }
        const std::string picture = tmp_.File(name + ".pgm");
        {
            std::ofstream out(picture, std::ios::binary | std::ios::trunc);
            out << "P5\n" << outW << " " << outH << "\n255\n";
            out.write(image.data(), static_cast<std::streamsize>(image.size()));
        }
        // One thread: its threads spin for long on a busy machine.
        std::vector<std::string> env = env_;
        env.push_back("OMP_THREAD_LIMIT=1");
        return OneLine(RunProgram({"/usr/bin/tesseract", picture, "-"}, env));
    }

    // Reads the rectangle until `done` holds for what is read (true) or
    // the bound passes (false); `seen` is the last reading.
    bool WaitForWords(int x, int y, int width, int height, const std::function<bool(const std::string&)>& done,
                      std::chrono::seconds bound, std::string& seen) {
        for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            seen = ReadWords(x, y, width, height, "words");
            if (done(seen)) return true;
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return false;
            }
        }
        return false;
    }

    // Asks the shown top-level windows of that name to close, as the
    // desktop does for their close button.
    void AskToClose(const std::string& name) {
        Display* d = display_.get();
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                char* title = nullptr;
                if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
                    XFetchName(d, children[i], &title) && title && name == title) {
                    XEvent e{};
                    e.xclient.type = ClientMessage;
                    e.xclient.window = children[i];
                    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
                    e.xclient.format = 32;
                    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
                    e.xclient.data.l[1] = CurrentTime;
                    XSendEvent(d, children[i], False, NoEventMask, &e);
                }
                if (title) XFree(title);
            }
            if (children) XFree(children);
        }
        XSync(d, False);
    }

    void Click(int x, int y) {
        RunProgram({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)}, env_);
        RunProgram({"/usr/bin/xdotool", "click", "1"}, env_);
    }

    velour_test::Xvfb xvfb_{"1280x900x24"};
    std::unique_ptr<Display, int (*)(Display*)> display_{nullptr, &XCloseDisplay};
    pelmora_test::TempFolder tmp_;
    std::string store_, bin_, db_;
    std::vector<std::string> env_;
    pid_t client_ = -1;
};

bool Has(const std::string& read, const char* words) { return read.find(words) != std::string::npos; }

// The client's program folder deep in the user's folders, its settings file
// held by another program: the user closes the notice of the held file and
// clicks Connect. The toast that answers holds the whole sentence, the path
// and the reason after it.
class HeldSettingsWords : public ScreenWords {};

TEST_F(HeldSettingsWords, TheConnectToastShowsTheReasonAfterALongPath) {
    std::string deep = tmp_.File("home");
    for (const char* folder : {"Documents", "projects-and-other-work-of-this-user", "network-tools-kept-for-travel",
                               "pelmora-portable-copy", "program-files"})
        deep += std::string("/") + folder;
    ASSERT_NO_FATAL_FAILURE(MakeProgramFolder(deep));
    uint16_t port = 0;
    const int service = SilentListener(port);
    ASSERT_GE(service, 0);
    ASSERT_TRUE(
        Seed({"DefaultApiServer=http://127.0.0.1:" + std::to_string(port), "ResolverListUrl=", "OnCloseExit=1"}));
    {
        plat::Database other(db_, 0);
        other.Exec("BEGIN EXCLUSIVE");
        StartClient();
        XWindowAttributes notice{}, window{};
        ASSERT_TRUE(WaitForWindow("Notice", notice)) << "no word of the held file\n" << Report();
        ASSERT_TRUE(WaitForWindow("Pelmora", window)) << Report();
        // Closed as its close button or the desktop closes it.
        for (const auto end = std::chrono::steady_clock::now() + 20s;
             FindWindow("Notice", notice) && std::chrono::steady_clock::now() < end;) {
            AskToClose("Notice");
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_FALSE(FindWindow("Notice", notice)) << "the notice stayed\n" << Report();
        ASSERT_TRUE(FindWindow("Pelmora", window)) << Report();
        // Connect: the round button's middle lies 262 pixels down the window.
        // The toast comes over the middle 300 pixels of the window's top:
        // the column just inside its left edge, as it is before, tells how
        // far down the toast reaches.
        const int left = window.x + (window.width - 300) / 2, top = window.y + 2;
        const std::vector<unsigned long> column = Pixels(left + 3, top, 1, 300);
        Click(window.x + window.width / 2, window.y + 262);
        // Its rounded corners aside: from the first row it changed, down to
        // the last.
        int first = 0, height = 0;
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             height == 0 && std::chrono::steady_clock::now() < end;) {
            const std::vector<unsigned long> now = Settled(left + 3, top, 1, 300);
            int row = 0;
            while (row < 8 && now[size_t(row)] == column[size_t(row)]) ++row;
            first = row;
            while (row < int(now.size()) && now[size_t(row)] != column[size_t(row)]) ++row;
            if (row > 8) height = row - first;
        }
        ASSERT_GE(height, 28) << "no toast came\n" << Report();
        const std::string seen = ReadWords(left + 4, top + first, 292, height, "toast", true);
        // The reason, and the sentence after it to its last line.
        EXPECT_TRUE(Has(seen, "another program") && Has(seen, "starts with"))
            << "the toast's words were not read whole; read: \"" << seen << "\"\n" << Report();
        EXPECT_TRUE(Has(seen, "config.d")) << "the file is not named; read: \"" << seen << "\"";
        other.Exec("ROLLBACK");
    }
    ::close(service);
}

// An earlier run ended without giving the desktop's proxy back, and the
// user's saved copy of theirs is gone: the start puts "none" back and says
// the user's settings were lost. The client, signed in, connects by itself
// at once over a real node; the word stays on the prompt bar, in words true
// while connected, until the user clicks its Ignore.
class LostCopyWords : public ScreenWords {
protected:
    void SetUp() override {
        ScreenWords::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* p : {"/usr/bin/ss-server", "/usr/bin/ss-local", "/usr/sbin/privoxy"})
            if (!std::filesystem::exists(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh)";
        if (!plat::SystemProxyAvailable())
            GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed (gsettings-desktop-schemas)";
        ASSERT_NO_FATAL_FAILURE(MakeProgramFolder(tmp_.File("bin")));
        // The store still on the proxy of the earlier run, its record there,
        // the user's copy not.
        ASSERT_TRUE(plat::WriteSystemProxy(pelmora_test::ManualProxy("127.0.0.1", kEarlierPort)));
        pelmora_test::WriteAll(bin_ + "config/system-proxy.applied",
                               plat::SerializeSystemProxy(pelmora_test::ManualProxy("127.0.0.1", kEarlierPort)));
        std::filesystem::remove(bin_ + "config/system-proxy.saved");

        ASSERT_TRUE(pelmora_test::StartServiceWithNode(service_, ssServer_));
        ASSERT_TRUE(Seed({"DefaultApiServer=" + service_.HttpBase(), "ResolverListUrl=", "OnCloseExit=1",
                          "Account=tester", "Password:=secret", "LoginResult=0", "LoginTime=0", "AutoConnect=1"}));
    }
    void TearDown() override {
        // The client first: its disconnect gives the store back.
        ScreenWords::TearDown();
        if (ssServer_ > 0) {
            ::kill(ssServer_, SIGTERM);
            ::waitpid(ssServer_, nullptr, 0);
        }
    }


    // Connected: the store's file, as another program reads it now, names
    // the client's own auto-config or proxy on the loopback, not the
    // earlier run's.
    bool StoreConnected() {
        GKeyFile* keys = g_key_file_new();
        g_key_file_load_from_file(keys, (store_ + "/glib-2.0/settings/keyfile").c_str(), G_KEY_FILE_NONE, nullptr);
        auto value = [&](const char* group, const char* key) {
            gchar* raw = g_key_file_get_value(keys, group, key, nullptr);
            std::string out = raw ? raw : "";
            g_free(raw);
            return out;
        };
        const std::string mode = value("system/proxy", "mode"), url = value("system/proxy", "autoconfig-url"),
                          host = value("system/proxy/http", "host"), port = value("system/proxy/http", "port");
        g_key_file_free(keys);
        return (mode == "'auto'" && url.rfind("'http://127.0.0.1:", 0) == 0) ||
               (mode == "'manual'" && host == "'127.0.0.1'" && port != std::to_string(kEarlierPort));
    }
    std::string Store() { return pelmora_test::ReadAll(store_ + "/glib-2.0/settings/keyfile"); }

    static constexpr int32_t kEarlierPort = 61080;
    pelmora_test::ServiceProcess service_;
    pid_t ssServer_ = -1;
};

TEST_F(LostCopyWords, TheWordOfTheLostProxyStaysAfterTheAutoConnectUntilIgnored) {
    StartClient();
    XWindowAttributes window{};
    ASSERT_TRUE(WaitForWindow("Pelmora", window)) << Report();
    bool connected = false;
    for (const auto end = std::chrono::steady_clock::now() + 120s;
         !connected && std::chrono::steady_clock::now() < end && ::waitpid(client_, nullptr, WNOHANG) == 0;) {
        connected = StoreConnected();
        if (!connected) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(connected) << "the client did not connect by itself; the store:\n" << Store() << Report();
    ASSERT_TRUE(FindWindow("Pelmora", window)) << Report();
    // The prompt bar lies above the window's bottom 68 pixels, as wide as
    // the window less 12 on each side, and grows upwards with its words.
    const int left = window.x + 12, width = window.width - 24, top = window.y + 200,
              height = window.height - 68 - 200;
    auto connectedWord = [](const std::string& read) {
        return Has(read, "connected,") && Has(read, "could not be restored");
    };
    std::string seen;
    EXPECT_TRUE(WaitForWords(left, top, width, height, connectedWord, 30s, seen))
        << "the word of the lost proxy settings is not shown while connected; read: \"" << seen << "\"\n"
        << Report();
    EXPECT_FALSE(Has(seen, "off now")) << "the word says the system proxy is off while connected: \"" << seen << "\"";
    // Ignore: the bar's right button, 100 pixels wide, 8 from its right
    // edge and 4 above its bottom, 22 high.
    Click(window.x + window.width - 12 - 8 - 30, window.y + window.height - 68 - 4 - 11);
    EXPECT_TRUE(WaitForWords(
        left, top, width, height, [](const std::string& read) { return !Has(read, "could not be restored"); }, 20s,
        seen))
        << "the word stayed after Ignore; read: \"" << seen << "\"\n" << Report();
    EXPECT_TRUE(StoreConnected()) << "the connection went";
}

}  // namespace
