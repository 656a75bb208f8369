// The browser driver against a real headless Chromium: frames, input, page
// queries, titles, loads, popups and a Chromium that dies.

#include "plat/web.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

namespace fs = std::filesystem;
using plat::web::Browser;
using plat::web::BrowserEvents;
using plat::web::Engine;
using Clock = std::chrono::steady_clock;

// A temporary home for Chromium: its profile and whatever it writes below
// the home folder stay in it.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-web-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        Engine::Options options;
        options.dataDir = dir_;
        options.startTimeoutMs = kWaitSeconds * 1000;
        options.callTimeoutMs = kWaitSeconds * 1000;
        std::string error;
        engine_ = Engine::Start(options, &error);
        ASSERT_NE(engine_, nullptr) << error;
    }
    void TearDown() override {
        engine_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Pumps until the condition holds; false after the time-out.
    bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            engine_->Pump(100);
        }
        return true;
    }

    std::string dir_;
    std::unique_ptr<Engine> engine_;
};

struct Seen {
    int frames = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> center;  // BGRA of the middle pixel of the last frame
    std::vector<uint8_t> corner;  // and of the top-left one
    std::vector<std::string> titles;
    std::vector<std::string> queries;
    std::vector<std::string> origins;
    std::vector<std::string> cursors;
    std::vector<std::string> popups;
    std::vector<std::string> errors;
    int loadStarts = 0;
    int loadEnds = 0;
    bool firstWhole = false;
    int stops = 0;
    int crashes = 0;

    BrowserEvents Events() {
        BrowserEvents e;
        e.onFrame = [this](const uint8_t* px, int32_t w, int32_t h, const plat::web::FrameRect& changed) {
            // The first frame is new everywhere.
            if (frames == 0)
                firstWhole = changed.left == 0 && changed.top == 0 && changed.right == w && changed.bottom == h;
            ++frames;
            width = w;
            height = h;
            const uint8_t* c = px + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
            center.assign(c, c + 4);
            corner.assign(px, px + 4);
        };
        e.onTitle = [this](const std::string& t) { titles.push_back(t); };
        e.onQuery = [this](const std::string& q, const std::string& origin) {
            queries.push_back(q);
            origins.push_back(origin);
        };
        e.onCursor = [this](const std::string& c) { cursors.push_back(c); };
        e.onPopup = [this](const std::string& u) { popups.push_back(u); };
        e.onLoadError = [this](const std::string& t) { errors.push_back(t); };
        e.onLoadStart = [this] { ++loadStarts; };
        e.onLoadEnd = [this] { ++loadEnds; };
        e.onLoadingStopped = [this] { ++stops; };
        e.onCrashed = [this] { ++crashes; };
        return e;
    }
    bool HasTitle(const std::string& t) const { return std::find(titles.begin(), titles.end(), t) != titles.end(); }
    bool HasQuery(const std::string& q) const { return std::find(queries.begin(), queries.end(), q) != queries.end(); }
    // What the view reported and whether its Chromium still runs, for a
    // failure's message.
    std::string Describe(const Engine& engine) const {
        std::string s = std::to_string(frames) + " frames, " + std::to_string(loadStarts) + " load starts, " +
                        std::to_string(loadEnds) + " load ends, " + std::to_string(stops) + " stops, " +
                        std::to_string(crashes) + " crashes; titles:";
        for (const std::string& t : titles) s += " [" + t + "]";
        s += "; load errors:";
        for (const std::string& e : errors) s += " [" + e + "]";
        return engine.alive() ? s : s + "; Chromium has ended";
    }
};

std::string DataUrl(const std::string& html) {
    std::string url = "data:text/html;charset=utf-8,";
    for (unsigned char c : html) {
        if (isalnum(c)) {
            url += static_cast<char>(c);
        } else {
            char buf[4];
            snprintf(buf, sizeof buf, "%%%02X", c);
            url += buf;
        }
    }
    return url;
}

const std::vector<uint8_t> kRed = {0, 0, 255, 255};    // BGRA
const std::vector<uint8_t> kGreen = {0, 128, 0, 255};  // "green" is 0,128,0

TEST_F(WebTest, ShowsThePageAndCarriesInputQueriesAndTitles) {
    Seen seen;
    const std::string page =
        "<html><head><title>Red \u00e9 page</title></head>"
        "<body style='margin:0;background:rgb(255,0,0)'>"
        "<div id=box style='position:absolute;left:0;top:0;width:40px;height:40px;background:green;cursor:pointer'></div>"
        "<input id=field style='position:absolute;left:100px;top:0;width:80px'>"
        "<script>"
        "document.addEventListener('mousedown', function (e) {"
        "  cefQuery({request: 'down ' + e.button + ' ' + e.clientX + ',' + e.clientY + ' ' + e.detail});"
        "});"
        "document.getElementById('field').addEventListener('keydown', function (e) {"
        "  if (e.key === 'Enter') cefQuery({request: 'typed ' + this.value});"
        "});"
        "window.addEventListener('wheel', function (e) { cefQuery({request: 'wheel ' + (e.deltaY > 0 ? 'down' : 'up')}); });"
        "</script></body></html>";
    std::unique_ptr<Browser> browser = engine_->CreateBrowser(DataUrl(page), 320, 200, seen.Events());
    ASSERT_NE(browser, nullptr);

    // The first frames: the page's size, red in the middle, green at the box.
    ASSERT_TRUE(WaitFor([&] { return seen.frames > 0 && seen.center == kRed; })) << seen.frames;
    EXPECT_EQ(seen.width, 320);
    EXPECT_EQ(seen.height, 200);
    EXPECT_EQ(seen.corner, kGreen);
    EXPECT_TRUE(seen.firstWhole);
    EXPECT_TRUE(WaitFor([&] { return seen.HasTitle("Red \u00e9 page"); })) << seen.Describe(*engine_);
    EXPECT_TRUE(WaitFor([&] { return seen.stops > 0; }));
    EXPECT_GT(seen.loadStarts, 0);
    EXPECT_GT(seen.loadEnds, 0);
    EXPECT_FALSE(browser->IsLoading());

    // A right click reaches the page where it was made, as a single click;
    // two quick left clicks stay two single clicks.
    browser->MouseMove(30, 60, 0, false);
    browser->MouseClick(30, 60, 0, plat::web::MouseButton::Right, false);
    browser->MouseClick(30, 60, 0, plat::web::MouseButton::Right, true);
    browser->MouseClick(31, 61, 0, plat::web::MouseButton::Left, false);
    browser->MouseClick(31, 61, 0, plat::web::MouseButton::Left, true);
    browser->MouseClick(31, 61, 0, plat::web::MouseButton::Left, false);
    browser->MouseClick(31, 61, 0, plat::web::MouseButton::Left, true);
    ASSERT_TRUE(WaitFor([&] { return seen.queries.size() >= 3; })) << seen.queries.size();
    EXPECT_EQ(seen.queries[0], "down 2 30,60 1");
    EXPECT_EQ(seen.queries[1], "down 0 31,61 1");
    EXPECT_EQ(seen.queries[2], "down 0 31,61 1");

    // Typing into the field: characters, then Enter as a key going down.
    browser->SetFocus(true);
    browser->MouseClick(120, 10, 0, plat::web::MouseButton::Left, false);
    browser->MouseClick(120, 10, 0, plat::web::MouseButton::Left, true);
    for (char32_t c : std::u32string(U"h\u00fc\U0001F600")) {
        browser->KeyEvent(plat::web::KeyEventType::Char, 0, static_cast<int32_t>(c), 0, false);
    }
    browser->KeyEvent(plat::web::KeyEventType::RawKeyDown, 0, 0x0D, 0, false);
    browser->KeyEvent(plat::web::KeyEventType::KeyUp, 0, 0x0D, 0, false);
    EXPECT_TRUE(WaitFor([&] { return seen.HasQuery("typed h\u00fc\U0001F600"); }));

    // The wheel turned towards the user scrolls down.
    browser->MouseWheel(50, 50, 0, 0, -120);
    EXPECT_TRUE(WaitFor([&] { return seen.HasQuery("wheel down"); }));

    // Scripts run in the page; a query's text passes unchanged.
    browser->RunScript("cefQuery({request: '{\"a\":\"\\u00fc\", \"b\":[1,2]}'}); document.title = 'changed';");
    EXPECT_TRUE(WaitFor([&] { return seen.HasQuery("{\"a\":\"\u00fc\", \"b\":[1,2]}"); }));
    EXPECT_TRUE(WaitFor([&] { return seen.HasTitle("changed"); })) << seen.Describe(*engine_);
    // Bad arguments are refused in the page and reach nobody.
    browser->RunScript("try { cefQuery('plain'); } catch (e) { cefQuery({request: 'refused'}); }");
    EXPECT_TRUE(WaitFor([&] { return seen.HasQuery("refused"); }));
    EXPECT_FALSE(seen.HasQuery("plain"));

    // The pointer follows what is under the mouse, reported on change only.
    seen.cursors.clear();
    browser->MouseMove(10, 10, 0, false);
    ASSERT_TRUE(WaitFor([&] { return !seen.cursors.empty(); }));
    browser->MouseMove(11, 11, 0, false);
    browser->MouseMove(120, 10, 0, false);
    ASSERT_TRUE(WaitFor([&] { return seen.cursors.size() >= 2; }));
    browser->MouseMove(300, 150, 0, false);
    ASSERT_TRUE(WaitFor([&] { return seen.cursors.size() >= 3; }));
    EXPECT_EQ(seen.cursors, (std::vector<std::string>{"pointer", "text", "default"}));

    // A new size: the frames follow.
    browser->Resize(200, 120);
    EXPECT_TRUE(WaitFor([&] { return seen.width == 200 && seen.height == 120; }));
}

// A view that takes its size while its first page is still on the way (a
// window laid out after the page was asked for): Chromium refuses a
// screencast while it swaps the page's document, and the view must not
// stay blank for it.
TEST_F(WebTest, FramesComeWhenTheSizeChangesWhileThePageLoads) {
    for (const std::string& url :
         {DataUrl("<body style='margin:0;background:rgb(255,0,0)'></body>"),
          std::string("http://127.0.0.1:1/unreachable")}) {
        Seen seen;
        std::unique_ptr<Browser> browser = engine_->CreateBrowser("about:blank", 1, 1, seen.Events());
        ASSERT_NE(browser, nullptr);
        browser->LoadURL(url);
        browser->Resize(240, 160);
        EXPECT_TRUE(WaitFor([&] { return seen.width == 240 && seen.height == 160; }))
            << url << ": " << seen.frames << " frames, last " << seen.width << "x" << seen.height;
    }
}

TEST_F(WebTest, NavigatesRefusesPopupsAndReportsLoadErrors) {
    Seen seen;
    std::unique_ptr<Browser> browser =
        engine_->CreateBrowser(DataUrl("<title>one</title><body>one</body>"), 200, 100, seen.Events());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return seen.HasTitle("one") && seen.stops > 0; })) << seen.Describe(*engine_);
    EXPECT_FALSE(browser->CanGoBack());

    browser->LoadURL(DataUrl("<title>two</title><body>two</body>"));
    ASSERT_TRUE(WaitFor([&] { return seen.HasTitle("two") && seen.stops > 1; })) << seen.Describe(*engine_);
    EXPECT_TRUE(browser->CanGoBack());
    EXPECT_FALSE(browser->CanGoForward());
    browser->GoBack();
    // The step back ends with its own stop: a navigation asked for before
    // that stop came would take its place (the stop of a navigation that
    // another replaced ends nothing), and the count below would be short.
    ASSERT_TRUE(WaitFor([&] { return seen.titles.back() == "one" && seen.stops > 2; }));
    EXPECT_TRUE(WaitFor([&] { return browser->CanGoForward(); }));

    // A page that opens a window: its address is reported to the opener.
    browser->RunScript("window.open('about:blank#popup', '_blank');");
    EXPECT_TRUE(WaitFor([&] { return !seen.popups.empty(); }));
    if (!seen.popups.empty()) {
        EXPECT_EQ(seen.popups[0], "about:blank#popup");
    }

    // A port that nobody listens on.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(s);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    browser->LoadURL(refused);
    EXPECT_TRUE(WaitFor([&] { return !seen.errors.empty() && seen.stops > 3; }));
    if (!seen.errors.empty()) {
        EXPECT_NE(seen.errors[0].find("CONNECTION_REFUSED"), std::string::npos) << seen.errors[0];
    }
    EXPECT_EQ(seen.errors.size(), 1u);  // one report per failed load

    // The failed load stays as it is until it is asked for again: a retry
    // of Chromium's own would start loads nobody asked for and could take
    // the place of the page's next navigation. The page's own timer marks
    // the time given for one.
    const int startsAfterError = seen.loadStarts;
    browser->RunScript("setTimeout(function () { cefQuery({request: 'still here'}); }, 7000);");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("still here"); }));
    EXPECT_EQ(seen.loadStarts, startsAfterError);
    EXPECT_EQ(seen.errors.size(), 1u);

    // The page's own navigation that fails is reported as well.
    seen.errors.clear();
    browser->RunScript("location.href = '" + refused + "x';");
    EXPECT_TRUE(WaitFor([&] { return seen.errors.size() == 1; }));
}

// Only the page itself may call the UI: a frame inside it has cefQuery too
// (the shims run in every frame), but its calls are dropped.
TEST_F(WebTest, QueriesAreTakenFromTheMainFrameOnlyWithItsOrigin) {
    Seen seen;
    const std::string page =
        "<title>frames</title>"
        "<iframe srcdoc=\"<script>cefQuery({request: 'from the frame'});</script>\""
        " onload=\"cefQuery({request: 'main after the frame'})\"></iframe>";
    std::unique_ptr<Browser> browser = engine_->CreateBrowser(DataUrl(page), 200, 100, seen.Events());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("main after the frame"); }));
    browser->RunScript("frames[0].cefQuery({request: 'script in the frame'}); cefQuery({request: 'last'});");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("last"); }));
    EXPECT_EQ(seen.queries, (std::vector<std::string>{"main after the frame", "last"}));
    ASSERT_EQ(seen.origins.size(), 2u);
    EXPECT_EQ(seen.origins[0], "null");  // a data address has an opaque origin
}

// A date, date-and-time or colour field asks for a picker with its value in
// the picker's form; only an answer of that form reaches the field, which
// then fires change. A field's time stays when its date is picked.
TEST_F(WebTest, PickersReportTheFieldAndOnlyWellFormedAnswersReachIt) {
    Seen seen;
    std::vector<plat::web::InputPicker> pickers;
    BrowserEvents events = seen.Events();
    events.onInputPicker = [&](const plat::web::InputPicker& p) { pickers.push_back(p); };
    const std::string page =
        "<title>pickers</title><body style='margin:0'>"
        "<input type='date' id='d' value='2024-03-05' min='2024-01-01T00:00' style='position:absolute;left:0;top:0;width:100px;height:20px'>"
        "<input type='datetime-local' id='t' value='2024-03-05T10:30' max='2024-12-31T23:59' style='position:absolute;left:0;top:30px;width:200px;height:20px'>"
        "<input type='color' id='c' value='#336699' style='position:absolute;left:0;top:60px;width:40px;height:20px'>"
        "<script>['d', 't', 'c'].forEach(function (id) { var f = document.getElementById(id);"
        "f.addEventListener('change', function () { cefQuery({request: 'change ' + f.value}); }); });</script>";
    std::unique_ptr<Browser> browser = engine_->CreateBrowser(DataUrl(page), 300, 100, events);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return seen.HasTitle("pickers") && !browser->IsLoading(); })) << seen.Describe(*engine_);

    auto open = [&](int32_t x, int32_t y) -> const plat::web::InputPicker* {
        const size_t before = pickers.size();
        browser->MouseClick(x, y, 0, plat::web::MouseButton::Left, false);
        browser->MouseClick(x, y, 0, plat::web::MouseButton::Left, true);
        if (!WaitFor([&] { return pickers.size() > before; })) return nullptr;
        return &pickers.back();
    };
    const plat::web::InputPicker* p = open(10, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, plat::web::PickerKind::Date);
    EXPECT_EQ(p->value, "2024-03-05");
    EXPECT_EQ(p->min, "");  // not a date: the field has no minimum
    EXPECT_EQ(p->max, "");
    EXPECT_EQ(p->left, 0);
    EXPECT_EQ(p->top, 0);
    EXPECT_EQ(p->right, 100);
    EXPECT_EQ(p->bottom, 20);

    // Answers not of the field's form, each to a picker of its own, change
    // nothing; nor does a second answer to one picker.
    const char* badDates[] = {"2024-02-30", "2024-3-05", "2024-03-05T01:00", "x'); cefQuery({request: 'ran'}); ('"};
    for (const char* bad : badDates) {
        browser->AnswerInputPicker(p->serial, true, bad);
        p = open(10, 10);
        ASSERT_NE(p, nullptr);
    }
    browser->AnswerInputPicker(p->serial, false, "2024-03-06");  // cancelled
    const int32_t used = p->serial;
    p = open(10, 10);
    ASSERT_NE(p, nullptr);
    browser->AnswerInputPicker(p->serial, true, "2024-03-20");
    browser->AnswerInputPicker(p->serial, true, "2024-03-21");
    browser->AnswerInputPicker(used, true, "2024-03-22");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("change 2024-03-20"); }));

    p = open(10, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, "2024-03-05");
    EXPECT_EQ(p->max, "2024-12-31");
    browser->AnswerInputPicker(p->serial, true, "2024-03-07");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("change 2024-03-07T10:30"); }));

    p = open(10, 70);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, plat::web::PickerKind::Color);
    EXPECT_EQ(p->value, "#336699");
    browser->AnswerInputPicker(p->serial, true, "#ABCDEF");
    p = open(10, 70);
    ASSERT_NE(p, nullptr);
    browser->AnswerInputPicker(p->serial, true, "#abcdef");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("change #abcdef"); }));
    browser->RunScript("cefQuery({request: 'end'})");
    ASSERT_TRUE(WaitFor([&] { return seen.HasQuery("end"); }));
    EXPECT_EQ(seen.queries,
              (std::vector<std::string>{"change 2024-03-20", "change 2024-03-07T10:30", "change #abcdef", "end"}));
}

// Sends one command from the devtools page to its inspected page and puts
// the answer into the devtools page's title: both halves of the route.
std::string AskThroughTheTools(int id, const std::string& expression) {
    const std::string msg = "JSON.stringify({id: " + std::to_string(id) +
                            ", method: 'Runtime.evaluate', params: {expression: \"" + expression + "\"}})";
    return "if (window.InspectorFrontendAPI && window.InspectorFrontendHost && !window.__asked" + std::to_string(id) +
           ") {"
           "  window.__asked" + std::to_string(id) + " = true;"
           "  var api = InspectorFrontendAPI, orig = api.dispatchMessage;"
           "  api.dispatchMessage = function (m) {"
           "    var o = typeof m === 'string' ? JSON.parse(m) : m;"
           "    if (o.id === " + std::to_string(id) + ") { document.title = 'answer ' + o.result.result.value; return; }"
           "    return orig.apply(this, arguments);"
           "  };"
           "  InspectorFrontendHost.sendMessageToBackend(" + msg + ");"
           "}";
}

TEST_F(WebTest, DevToolsReachTheirPageOverThePipeAndOutliveIt) {
    Seen page;
    std::unique_ptr<Browser> browser =
        engine_->CreateBrowser(DataUrl("<title>inspected</title><p>x</p>"), 200, 100, page.Events());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return page.HasTitle("inspected"); })) << page.Describe(*engine_);

    Seen tools;
    std::unique_ptr<Browser> devtools = engine_->CreateDevTools(*browser, 800, 500, tools.Events());
    ASSERT_NE(devtools, nullptr);
    // The front-end draws itself.
    ASSERT_TRUE(WaitFor([&] { return tools.frames > 0 && tools.width == 800 && tools.height == 500; }))
        << tools.frames << " frames, " << tools.width << "x" << tools.height;

    // A command of the front-end runs in the inspected page (which renames
    // itself) and its answer comes back to the front-end under its own id.
    // The front-end takes it once it has loaded: asked until then.
    auto ask = [&](Browser& tools, Seen& seen, int id, const std::string& expression, const std::string& answer) {
        const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
        while (Clock::now() < deadline) {
            tools.RunScript(AskThroughTheTools(id, expression));
            if (WaitFor([&] { return seen.HasTitle(answer); }, 1)) return true;
        }
        return false;
    };
    ASSERT_TRUE(ask(*devtools, tools, 987654, "document.title = 'renamed'", "answer renamed"));
    EXPECT_TRUE(WaitFor([&] { return page.HasTitle("renamed"); })) << page.Describe(*engine_);

    // The tools closed, the page goes on as before.
    devtools->Close();
    EXPECT_TRUE(devtools->closed());
    browser->RunScript("document.title = 'after the tools'");
    EXPECT_TRUE(WaitFor([&] { return page.HasTitle("after the tools"); })) << page.Describe(*engine_);

    // Tools whose page closes first stay, disconnected, and close cleanly.
    Seen tools2;
    devtools = engine_->CreateDevTools(*browser, 300, 200, tools2.Events());
    ASSERT_NE(devtools, nullptr);
    ASSERT_TRUE(ask(*devtools, tools2, 13579, "'linked'", "answer linked"));
    browser->Close();
    EXPECT_EQ(engine_->CreateDevTools(*browser, 300, 200, {}), nullptr);
    devtools->RunScript(AskThroughTheTools(24680, "1"));
    devtools->RunScript("document.title = 'still here'");
    EXPECT_TRUE(WaitFor([&] { return tools2.HasTitle("still here"); })) << tools2.Describe(*engine_);
    EXPECT_FALSE(devtools->closed());
    EXPECT_TRUE(engine_->alive());
    devtools.reset();
    EXPECT_TRUE(engine_->Pump(0));
}

TEST_F(WebTest, ADeadChromiumIsReportedNotWaitedFor) {
    Seen seen;
    std::unique_ptr<Browser> browser = engine_->CreateBrowser(DataUrl("<title>x</title>"), 100, 100, seen.Events());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return seen.HasTitle("x"); })) << seen.Describe(*engine_);

    kill(engine_->pid(), SIGKILL);
    const auto start = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return !engine_->alive(); }));
    EXPECT_FALSE(engine_->Pump(0));
    EXPECT_EQ(engine_->fd(), -1);
    // Everything after answers at once with "no".
    EXPECT_FALSE(browser->CanGoBack());
    browser->LoadURL("about:blank");
    browser->MouseClick(1, 1, 0, plat::web::MouseButton::Left, false);
    EXPECT_TRUE(browser->closed());
    EXPECT_EQ(engine_->CreateBrowser("about:blank", 10, 10, {}), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
