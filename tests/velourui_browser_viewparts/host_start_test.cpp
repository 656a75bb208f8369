// A Chromium view whose host program cannot serve it: missing, not
// executable, ending before it reports, or saying why its browser could not
// start. The view says why in place of its page, starts a host that ended
// again a bounded number of times, and gives up with the last reason.

#include "child_signals.h"
#include "fixture.h"

#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/TimerListener.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A started host announces itself in this file, one line per start.
std::string StartsFile(const std::string& dir) { return dir + "/starts"; }

struct HostCase {
    const char* name;
    // The host program's text ("" for none at all) and whether it may run.
    std::string script;
    bool executable;
    // What the view says in the end, and how often the host was started.
    std::wstring says;
    int starts;
    // The user's cache folder is a file: the browser's folder cannot be made.
    bool cacheIsFile = false;
};

// The children of this program that have ended and are not collected yet.
std::vector<pid_t> Zombies() {
    std::vector<pid_t> found;
    for (const auto& proc : fs::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(proc.path() / "stat"), stat);
        const size_t close = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (state == 'Z' && parent == getpid()) found.push_back(std::stoi(proc.path().filename().string()));
    }
    return found;
}

class HostStartTest : public dialog_test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dir_ = tmp_.Path().string();
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        // Texts in English.
        UI::CConfigManager::GetInstance()->SetAppConfig(L"StringLanguage", L"en");
        UI::CStringManager::ReleaseInstance();
        program_ = "velour-test-host-" + std::to_string(getpid());
        // The host the views start is named by the program's configuration,
        // and lives beside the program.
        HostName(program_);
        path_ = plat::WideToUtf8(UI::VelourUI::GetCurModulePath()) + program_;
    }
    void TearDown() override {
        UI::VelourUI::SetMainWnd(nullptr);
        DialogTest::TearDown();
        ::unlink(path_.c_str());
        HostName("VelourUIExternal.exe");
        UI::CStringManager::ReleaseInstance();
    }
    void HostName(const std::string& name) {
        velour_test::ResourceFolders res(tmp_, plat::WideToUtf8(UI::CResourceManager::GetModuleName()));
        velour_test::WriteFile(res.Application("value\\config.xml"),
                               "<?xml version=\"1.0\"?><Config><CefExternal>" + name + "</CefExternal></Config>");
        UI::CResourceManager::SetResourceFolder(velour_test::W(tmp_ / "res"));
        UI::CConfigManager::GetInstance()->LoadSysConfig();
        UI::CResourceManager::SetResourceFolder(L"");
    }
    // A dialog, the main window, with one view built from layout.
    UI::CVelourCefView* Open() {
        dialog_test::CProbeDialog* dialog = MakeModeless(100, 100, 300, 200);
        if (dialog == nullptr) return nullptr;
        UI::VelourUI::SetMainWnd(dialog);
        auto* view = new UI::CVelourCefView(dialog);
        view->SetRect(UI::CRect(10, 10, 290, 190));
        UI::CXMLNode node;
        UI::CXMLHelper::StringToNode(node, L"<VelourCefView URL=\"http://127.0.0.1:9/\"/>");
        view->InitAttribute(node);
        return view;
    }
    int Starts() const {
        std::ifstream file(StartsFile(dir_));
        int n = 0;
        for (std::string line; std::getline(file, line);) ++n;
        return n;
    }
    // Serves messages (the view's timers run on the test clock) until done,
    // or for the time given when done is null.
    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            Pump();
            if (done && done()) return true;
            if (Clock::now() > deadline) return false;
            plat::headless::AdvanceClock(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

    velour_test::TempFolder tmp_;
    std::string dir_;
    std::string program_;
    std::string path_;
};

TEST_F(HostStartTest, AViewSaysWhyItsHostCannotServeItAndRestartsAnEndedHostBoundedly) {
    const std::string record = "echo started >> '" + StartsFile(tmp_.Path().string()) + "'\n";
    const HostCase cases[] = {
        {"missing", "", false, L"the browser program is missing:", 0},
        {"not executable", "#!/bin/sh\n" + record, false, L"the browser program is not executable:", 0},
        {"ends at once", "#!/bin/sh\n" + record + "exit 3\n", true, L"the browser program ended with status 3", 4},
        {"killed", "#!/bin/sh\n" + record + "kill -KILL $$\n", true, L"the browser program was ended by signal 9", 4},
        // As a host whose Chromium cannot start: its word, and no new try.
        {"says why", "#!/bin/sh\n" + record + "printf 'no usable sandbox' > \"${1#*;}/host-failure.txt\"\nexit 2\n",
         true, L"no usable sandbox", 1},
        {"no data folder", "#!/bin/sh\n" + record, true, L"the browser's data folder cannot be made:", 0, true},
        // Runs and never reports: given up after the bound, as one that
        // cannot start, not loading for good.
        {"never reports", "#!/bin/sh\n" + record + "while kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n", true,
         L"the browser program did not report within 60 s", 1},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(StartsFile(dir_).c_str());
        ::unlink(path_.c_str());
        const std::string cache = dir_ + (c.cacheIsFile ? "/cache-file" : "/cache");
        if (c.cacheIsFile) velour_test::WriteFile(cache, "");
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        if (!c.script.empty()) {
            velour_test::WriteFile(path_, c.script);
            ASSERT_EQ(::chmod(path_.c_str(), c.executable ? 0755 : 0644), 0);
        }
        UI::CVelourCefView* view = Open();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(WaitFor([&] { return Contains(view->GetStatusText(), c.says) && Starts() == c.starts; }))
            << plat::WideToUtf8(view->GetStatusText()) << " after " << Starts() << " starts";
        EXPECT_TRUE(Contains(view->GetStatusText(), L"The page cannot be shown:"));
        if (c.starts == 0) {
            // Where: the program's or the folder's place.
            const std::string where = c.cacheIsFile ? cache : path_.substr(0, path_.rfind('/'));
            EXPECT_TRUE(Contains(view->GetStatusText(), velour_test::W(where)));
        }
        // Given up: no further host comes.
        WaitFor(nullptr, std::chrono::milliseconds(600));
        EXPECT_EQ(Starts(), c.starts);
        EXPECT_TRUE(Contains(view->GetStatusText(), c.says));
        // Every host that ended, or that the views ended, is collected.
        EXPECT_TRUE(WaitFor([] { return Zombies().empty(); })) << Zombies().size() << " left";
        // A window opened later tries again.
        if (c.starts > 0) {
            UI::CVelourCefView* later = Open();
            ASSERT_NE(later, nullptr);
            EXPECT_TRUE(WaitFor([&] { return Starts() == 2 * c.starts; }));
            WaitFor(nullptr, std::chrono::milliseconds(600));
            EXPECT_EQ(Starts(), 2 * c.starts);
            later->GetOwner()->DestroyWindow();
        }
        UI::VelourUI::SetMainWnd(nullptr);
        ::DestroyWindow(view->GetOwner()->GetHWND());
        Pump();
    }
}

// A host that outlives its views (the last one went before it reported) and
// is then killed from outside is collected all the same.
TEST_F(HostStartTest, AHostLeftByItsViewsIsCollectedWhenItEnds) {
    const std::string pidFile = dir_ + "/pid";
    velour_test::WriteFile(path_, "#!/bin/sh\necho $$ > '" + pidFile + ".new'\nmv '" + pidFile + ".new' '" + pidFile +
                                      "'\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0755), 0);
    UI::CVelourCefView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile); }));
    pid_t host = 0;
    std::ifstream(pidFile) >> host;
    ASSERT_GT(host, 0);
    UI::VelourUI::SetMainWnd(nullptr);
    ::DestroyWindow(view->GetOwner()->GetHWND());
    Pump();
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(host)); })) << "a zombie is left";
    EXPECT_EQ(Zombies(), std::vector<pid_t>());
}

// The library's other timers on the main window come and go with keys of
// their own (animations, carets): none of them stops the views from
// noticing that their host ended.
TEST_F(HostStartTest, TheHostsEndIsNoticedWhileOtherTimersComeAndGo) {
    struct Listener : UI::CTimerListener {
        void HandleTimer(uint32_t) override {}
    };
    const std::string go = dir_ + "/go";
    velour_test::WriteFile(path_, "#!/bin/sh\necho started >> '" + StartsFile(dir_) + "'\nwhile [ ! -e '" + go +
                                      "' ]; do sleep 0.05; done\nexit 3\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0755), 0);
    UI::CVelourCefView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Starts() == 1; }));
    {
        Listener listener;
        for (int i = 0; i < 300; ++i) {
            listener.SetTimer(1, 1000);
            listener.KillTimer(1);
        }
    }
    velour_test::WriteFile(go, "");
    EXPECT_TRUE(WaitFor([&] { return Contains(view->GetStatusText(), L"the browser program ended with status 3"); }))
        << plat::WideToUtf8(view->GetStatusText());
    // The hosts started again end at once; the views give up after them.
    EXPECT_TRUE(WaitFor([&] { return Starts() == 4; }));
    WaitFor(nullptr, std::chrono::milliseconds(300));
}

// The client reads its end signals in a thread of its own: they are blocked
// in the window thread that starts the host. The host, started by the view,
// still gets them (the parent-death signal is one), and nothing ignored here
// stays ignored there.
TEST_F(HostStartTest, TheHostStartsWithNoSignalBlockedOrIgnored) {
    const std::string status = dir_ + "/signals";
    const std::string go = dir_ + "/go";
    // Perl, not the shell, which clears its signal mask when it starts.
    velour_test::WriteFile(path_, "#!/usr/bin/perl\nopen(my $in, '<', '/proc/self/status') or exit 1;\n"
                                  "my @lines = grep { /^Sig(Blk|Ign):/ } <$in>;\n"
                                  "open(my $out, '>', '" + status + ".part') or exit 1;\nprint $out @lines;\n"
                                  "close($out);\nrename('" + status + ".part', '" + status + "');\n"
                                  "select(undef, undef, undef, 0.05) until -e '" + go + "';\nexit 3;\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0755), 0);
    velour_test::StarterSignals starter;
    UI::CVelourCefView* view = Open();
    const bool started = view != nullptr && WaitFor([&] { return fs::exists(status); });
    std::ifstream file(status);
    std::stringstream text;
    text << file.rdbuf();
    starter.Restore();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(velour_test::UnexpectedSignals(text.str()), "");
    // The host, and those started again after it, end.
    velour_test::WriteFile(go, "");
    EXPECT_TRUE(WaitFor([&] { return Contains(view->GetStatusText(), L"the browser program ended with status 3"); }));
    WaitFor(nullptr, std::chrono::milliseconds(300));
}

}  // namespace
