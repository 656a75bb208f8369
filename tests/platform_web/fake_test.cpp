// The engine against a stand-in browser that misbehaves: what it starts, and
// that bad, oversized or missing answers and a dying browser never hang it.

#include "child_signals.h"
#include "plat/web.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using plat::web::Engine;
using Clock = std::chrono::steady_clock;

class FakeBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-fake-web-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        options_.dataDir = dir_;
        options_.executable = fs::read_symlink("/proc/self/exe").string();
        options_.logFile = dir_ + "/log";
        // Generous for a loaded machine; the cases that wait for silence
        // shorten them.
        options_.startTimeoutMs = 20000;
        options_.callTimeoutMs = 500;
        // These cases measure the time-outs themselves: none is stretched.
        if (const char* stretch = std::getenv("VELOUR_CHROMIUM_TIMEOUT_MS")) stretch_ = stretch;
        unsetenv("VELOUR_CHROMIUM_TIMEOUT_MS");
    }
    void TearDown() override {
        unsetenv("VELOUR_FAKE_CHROMIUM");
        if (!stretch_.empty()) setenv("VELOUR_CHROMIUM_TIMEOUT_MS", stretch_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::unique_ptr<Engine> Start(const char* mode, std::string* error = nullptr) {
        setenv("VELOUR_FAKE_CHROMIUM", mode, 1);
        auto engine = Engine::Start(options_, error);
        unsetenv("VELOUR_FAKE_CHROMIUM");
        return engine;
    }
    std::string Log() const {
        std::ifstream in(dir_ + "/log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string stretch_;
    Engine::Options options_;
};

TEST_F(FakeBrowserTest, StartsWithAPrivateProfileAndTakesOnlyWellFormedMessages) {
    options_.callTimeoutMs = 120000;  // the long message takes a while on a loaded machine
    auto engine = Start("normal");
    ASSERT_NE(engine, nullptr);
    const std::string log = Log();
    EXPECT_NE(log.find("\n--headless\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n--remote-debugging-pipe\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n--user-data-dir=" + dir_ + "/ChromiumProfile\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("--no-sandbox") != std::string::npos, geteuid() == 0) << log;
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/ChromiumProfile").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The browser's target comes in an answer after one too long to take
    // and two that are no commands' answers.
    auto browser = engine->CreateBrowser("about:blank", 100, 100, {});
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(engine->alive());
    EXPECT_TRUE(browser->CanGoBack());
    EXPECT_FALSE(browser->CanGoForward());
}

TEST_F(FakeBrowserTest, ABrowserThatNeverAnswersIsGivenUpAfterTheStartTimeOut) {
    options_.startTimeoutMs = 1000;
    const auto start = Clock::now();
    std::string error;
    EXPECT_EQ(Start("mute", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// A Chromium that cannot start says why; the engine passes that on, and at
// once, not after the start's time-out.
TEST_F(FakeBrowserTest, ABrowserWithoutAUsableSandboxSaysSo) {
    const auto start = Clock::now();
    std::string error;
    EXPECT_EQ(Start("nosandbox", &error), nullptr);
    EXPECT_NE(error.find("no usable sandbox"), std::string::npos) << error;
    EXPECT_NE(error.find("chromium-sandbox"), std::string::npos) << error;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// The log is appended to across runs: a sandbox failure of an earlier run is
// no reason for this run's silence.
TEST_F(FakeBrowserTest, AnEarlierRunsSandboxFailureIsNotThisRunsReason) {
    {
        std::ofstream earlier(options_.logFile);
        earlier << "[1:1:FATAL:zygote_host_impl_linux.cc(127)] No usable sandbox! Update your kernel\n";
    }
    options_.startTimeoutMs = 300;
    std::string error;
    EXPECT_EQ(Start("mute", &error), nullptr);
    EXPECT_EQ(error.find("sandbox"), std::string::npos) << error;
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    // This run's own word still counts after an earlier run's lines (it
    // ends at once: no short wait needed).
    options_.startTimeoutMs = 20000;
    EXPECT_EQ(Start("nosandbox", &error), nullptr);
    EXPECT_NE(error.find("no usable sandbox"), std::string::npos) << error;
}

TEST_F(FakeBrowserTest, UnansweredQuestionsTimeOut) {
    auto engine = Start("silent");
    ASSERT_NE(engine, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(engine->CreateBrowser("about:blank", 100, 100, {}), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(engine->alive());
}

TEST_F(FakeBrowserTest, ABrowserThatEndsIsReported) {
    auto engine = Start("dies");
    ASSERT_NE(engine, nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (engine->Pump(100) && Clock::now() < deadline) {
    }
    EXPECT_FALSE(engine->alive());
    EXPECT_EQ(engine->CreateBrowser("about:blank", 100, 100, {}), nullptr);
}

// The host's navigations asked for back to back end with the stop of the
// last one's own document, whatever order Chromium's events and answers take;
// a navigation that a later one replaced is no load error.
TEST_F(FakeBrowserTest, NavigationsBackToBackEndWithTheLastOnesOwnStop) {
    struct Case {
        const char* what;
        const char* order;  // see the fake's "navigations" mode
        const char* seen;
    };
    const Case cases[] = {
        {"the first replaced by the second", "start abort2 start answer3 commit3 stop", "start start end stopped"},
        {"the first page loads before the second starts", "start commit2 stop answer2 start commit3 answer3 stop",
         "start end start end stopped"},
        {"the first page commits and stops after the second started",
         "start answer2 start commit2 stop answer3 start commit3 stop", "start start end start end stopped"},
        {"the replaced page's stop comes late", "start abort2 start stop answer3 commit3 stop",
         "start start end end stopped"},
        {"the last page stops before its answer", "start abort2 start commit3 stop answer3",
         "start start end stopped"},
        {"the first one's error page commits late", "start fail2 start errorpage2 stop answer3 commit3 substop stop",
         "start start end end end stopped"},
        {"the last one fails", "start abort2 start fail3 stop errorpage3 stop", "start start error end end stopped"},
    };
    options_.callTimeoutMs = 60000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("VELOUR_FAKE_NAVIGATIONS", c.order, 1);
        auto engine = Start("navigations");
        unsetenv("VELOUR_FAKE_NAVIGATIONS");
        ASSERT_NE(engine, nullptr);
        std::string seen;
        std::string marker;
        plat::web::BrowserEvents events;
        events.onLoadStart = [&] { seen += " start"; };
        events.onLoadEnd = [&] { seen += " end"; };
        events.onLoadingStopped = [&] { seen += " stopped"; };
        events.onLoadError = [&](const std::string&) { seen += " error"; };
        events.onPopup = [&](const std::string& url) { marker = url; };
        auto browser = engine->CreateBrowser("one", 100, 100, std::move(events));
        ASSERT_NE(browser, nullptr);
        auto pumpUntil = [&](const char* mark) {
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (marker != mark && engine->Pump(100) && Clock::now() < deadline) {
            }
            return marker == mark;
        };
        ASSERT_TRUE(pumpUntil("first"));
        EXPECT_EQ(seen, " start end stopped");
        EXPECT_FALSE(browser->IsLoading());
        seen.clear();
        browser->LoadURL("two");
        browser->LoadURL("three");
        ASSERT_TRUE(pumpUntil("done"));
        EXPECT_EQ(seen, std::string(" ") + c.seen);
        EXPECT_FALSE(browser->IsLoading());
    }
}

// An address the page's own navigation took over is asked again and loads;
// one the user chose to stay for is not.
TEST_F(FakeBrowserTest, AnAddressThePagesOwnNavigationTookOverIsAskedAgain) {
    options_.callTimeoutMs = 60000;
    auto engine = Start("retake");
    ASSERT_NE(engine, nullptr);
    std::string seen;
    std::string marker;
    std::vector<plat::web::JsDialog> dialogs;
    plat::web::BrowserEvents events;
    events.onLoadingStopped = [&] { seen += " stopped"; };
    events.onLoadError = [&](const std::string& e) { seen += " error " + e; };
    events.onPopup = [&](const std::string& url) { marker = url; };
    events.onDialog = [&](const plat::web::JsDialog& d) { dialogs.push_back(d); };
    auto browser = engine->CreateBrowser("one", 100, 100, std::move(events));
    ASSERT_NE(browser, nullptr);
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!done() && engine->Pump(100) && Clock::now() < deadline) {
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([&] { return marker == "loaded one"; }));
    seen.clear();

    browser->LoadURL("two");
    ASSERT_TRUE(pumpUntil([&] { return marker == "loaded two"; })) << marker;
    EXPECT_EQ(seen, " stopped");

    browser->LoadURL("stay");
    ASSERT_TRUE(pumpUntil([&] { return dialogs.size() == 1; }));
    EXPECT_EQ(dialogs[0].type, plat::web::DialogType::BeforeUnload);
    browser->AnswerDialog(dialogs[0].serial, false, "");
    ASSERT_TRUE(pumpUntil([&] { return marker == "stayed"; }));
    // The next command the browser gets is the next address, not "stay".
    browser->LoadURL("four");
    ASSERT_TRUE(pumpUntil([&] { return marker == "four" || marker == "retook stay"; }));
    EXPECT_EQ(marker, "four");
}

// Chromium's capture may drop the frame of a quick change and send none
// later: once quick frames, or a script sent to the page, have been followed
// by quiet, the screencast is started anew and shows what the page shows;
// just once for each.
TEST_F(FakeBrowserTest, AFrameChromiumDroppedComesOnceThingsAreQuiet) {
    options_.callTimeoutMs = 60000;
    auto engine = Start("frames");
    ASSERT_NE(engine, nullptr);
    std::vector<uint32_t> colours;  // the top-left pixel of each frame, as BGRA
    std::string marker;
    plat::web::BrowserEvents events;
    events.onFrame = [&](const uint8_t* bgra, int32_t, int32_t, const plat::web::FrameRect&) {
        colours.push_back(uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16);
    };
    events.onPopup = [&](const std::string& url) { marker = url; };
    auto browser = engine->CreateBrowser("page", 2, 2, std::move(events));
    ASSERT_NE(browser, nullptr);
    auto pumpUntil = [&](const std::function<bool()>& done, int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && engine->Pump(100) && Clock::now() < deadline) {
        }
        return done();
    };
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
    ASSERT_TRUE(pumpUntil([&] { return colours.size() == 3; }, 30));
    EXPECT_EQ(colours, (std::vector<uint32_t>{kRed, kGreen, kBlue}));
    // A script whose change Chromium never sends.
    browser->RunScript("change()");
    ASSERT_TRUE(pumpUntil([&] { return colours.size() == 4; }, 30));
    EXPECT_EQ(colours.back(), kWhite);
    // Quiet after a single frame asks for nothing more.
    EXPECT_FALSE(pumpUntil([&] { return marker == "again"; }, 1));
    EXPECT_EQ(colours.size(), 4u);
}

TEST_F(FakeBrowserTest, BadOptionsAreRefused) {
    Engine::Options noFolder = options_;
    noFolder.dataDir.clear();
    std::string error;
    EXPECT_EQ(Engine::Start(noFolder, &error), nullptr);
    Engine::Options noProgram = options_;
    noProgram.executable = dir_ + "/missing";
    EXPECT_EQ(Engine::Start(noProgram, &error), nullptr);
    EXPECT_NE(error.find("missing"), std::string::npos);
}

// The host reads its end signals with handlers of its own, and the thread
// that starts the browser may block some: the browser starts with none
// blocked or ignored all the same.
TEST_F(FakeBrowserTest, TheBrowserStartsWithNoSignalBlockedOrIgnored) {
    const std::string program = dir_ + "/browser";
    const std::string status = dir_ + "/signals";
    {
        std::ofstream script(program);
        script << "#!/usr/bin/perl\nopen(my $in, '<', '/proc/self/status') or exit 1;\n"
                  "open(my $out, '>', '" << status << "') or exit 1;\n"
                  "print $out grep { /^Sig(Blk|Ign):/ } <$in>;\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    options_.executable = program;
    velour_test::StarterSignals starter;
    std::string error;
    auto engine = Engine::Start(options_, &error);
    starter.Restore();
    EXPECT_EQ(engine, nullptr);
    std::ifstream in(status);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(velour_test::UnexpectedSignals(text.str()), "");
}

}  // namespace
