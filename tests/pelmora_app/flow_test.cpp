// The client's flows driven headless against the local test service: a
// stand-in window thread runs what the workers hand it and records what the
// views would show.
#include "app/ClientCore.h"
#include "app/LoginRecord.h"
#include "service_fixture.h"
#include "test_service.h"

#include "services/api/HttpTransfer.h"
#include "services/discovery/ServerDiscovery.h"
#include "velourui/XMLNode.h"
#include "services/settings/ConfigDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The window thread of the tests: runs handed-over calls in order.
class RecordingView : public ClientView {
public:
    RecordingView() : thread_([this] { Loop(); }) {}
    ~RecordingView() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool RunOnWindow(std::function<void()> call, bool wait) override {
        if (std::this_thread::get_id() == thread_.get_id()) {
            call();
            return true;
        }
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> future = finished->get_future();
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back([call = std::move(call), finished] {
                call();
                finished->set_value();
            });
        }
        wake_.notify_all();
        if (wait) future.wait();
        return true;
    }

    void SetStatusText(const std::wstring& text) override { Note(L"status:" + text); }
    void ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) override {
        Note(L"brief:" + image + L"|" + status + L"|" + name);
    }
    void SetConnectDisplay(int state) override { Note(L"display:" + std::to_wstring(state)); }
    void ShowProgress(int state) override {}
    void ShowPrompt(const std::wstring& line, const std::wstring&, const std::wstring&, int32_t code) override {
        Note(L"prompt:" + std::to_wstring(code) + L":" + line);
    }
    void HidePrompt() override {}
    void ShowModeView(bool, bool) override {}
    void ShowBalloon(const std::wstring& text, const std::wstring& title) override {
        Note(L"balloon:" + title + L"|" + text);
    }
    void SetSignedIn(bool signedIn) override { Note(signedIn ? L"signed-in" : L"signed-out"); }
    void ShowBilling(const BillingInfo&) override { Note(L"billing"); }
    int AskBalance(const std::wstring&) override { return 7; }
    void PromptActivation(const std::wstring&) override { Note(L"activation"); }
    void OpenPackagePage() override { Note(L"package"); }
    void NetworkFailed() override { Note(L"network-failed"); }
    void UpgradeChecked(const UpgradeInfo*) override { Note(L"upgrade-checked"); }

    // Waits (bounded) until a note starting with the text was made.
    bool WaitFor(const std::wstring& prefix, std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> guard(lock_);
        return wake_.wait_for(guard, limit, [&] {
            for (const std::wstring& n : notes_)
                if (n.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    bool Has(const std::wstring& prefix) { return WaitFor(prefix, 0ms); }
    // What the views showed, for failure messages.
    std::string Dump() {
        std::lock_guard<std::mutex> guard(lock_);
        std::string out;
        for (const std::wstring& n : notes_) out += std::string(n.begin(), n.end()) + "\n";
        return out;
    }

private:
    void Note(const std::wstring& text) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            notes_.push_back(text);
        }
        wake_.notify_all();
    }
    void Loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto call = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            call();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::wstring> notes_;
    bool done_ = false;
    std::thread thread_;
};

FlowTimings Fast() {
    FlowTimings t;
    t.startupSleepMs = 0;
    t.threadWaitMs = 5000;
    t.keepAliveMs = 50;
    t.pingTimeoutMs = 1000;
    return t;
}

class FlowTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
    }
    void SignInRecord(const std::wstring& account, const std::wstring& password, int64_t loginTime) {
        SetKeyValue(ConfigKey::Account, account);
        SetKeyValueProtected(ConfigKey::Password, password);
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(loginTime));
    }
    void OnWindow(std::function<void()> call) { view.RunOnWindow(std::move(call), true); }

    pelmora_test::ServiceProcess service;
    RecordingView view;
};

TEST_F(FlowTest, StartUpSignedInLoadsAndPingsTheNodes) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    EXPECT_TRUE(view.Has(L"signed-in"));
    // The loopback node answers within a millisecond and still counts as
    // measured: it is the best node.
    std::optional<NodeInfo> best = core.BestNodes().Top();
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->ip, L"127.0.0.1");
    EXPECT_GE(best->delay, 1);
    EXPECT_TRUE(view.Has(L"brief:flag\\US.png|IDS_CUR_BEST_CONNECT|Loopback"));
    EXPECT_TRUE(core.WaitIdle(10000));
}

TEST_F(FlowTest, StartUpWithoutAnyServerReportsTheNetworkFailure) {
    ASSERT_TRUE(service.Control("behaviour=fail"));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"network-failed"));
    EXPECT_FALSE(view.Has(L"status:IDS_LOAD_SERVER"));
}

TEST_F(FlowTest, StaleSignInIsRenewedAndARefusalIsStored) {
    SignInRecord(L"tester", L"wrong", 0);  // two days and more: renewed at start
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    EXPECT_NE(GetLoginInfoCopy().LoginResult, 0);
    EXPECT_NE(GetKeyValue(ConfigKey::LoginResult, L""), L"0");
    // The store never holds the password in clear.
    EXPECT_NE(GetKeyValue(ConfigKey::Password, L""), L"wrong");
}

TEST_F(FlowTest, ConnectWithArrearsEndsBeforeMakeConnect) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    std::string body;
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=GetBilling&xml=" +
                                            "%3Croot%20result%3D%226%22%2F%3E",
                                        body, HTTP_MODE_POST_QUERY, 10),
              200);
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); });
    ASSERT_TRUE(view.WaitFor(L"prompt:6:"));
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_TRUE(view.Has(L"balloon:IDS_DISCONNECTED|IDS_ARREARAGE_DISCONNECT"));
    EXPECT_EQ(core.EngineState(), 0);
    UI::CXMLNode request;
    EXPECT_FALSE(service.Last("MakeConnect", request));
}

TEST_F(FlowTest, ACnNodeWithoutPhoneIsANoticeAndTheViewsGoBackToIdle) {
    SignInRecord(L"tester", L"secret", std::time(nullptr));
    ClientCore core(view, Fast());
    OnWindow([&] { core.Start(); });
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    ServerNode node;
    node.ip = L"127.0.0.1";
    node.code = L"CN";
    node.name = L"Home";
    OnWindow([&] { core.OnEngineState(ENGINE_CONNECT, reinterpret_cast<intptr_t>(&node)); });
    ASSERT_TRUE(view.WaitFor(L"prompt:39:"));
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_EQ(core.EngineState(), 0);
    EXPECT_TRUE(view.Has(L"display:0"));
}

TEST(BalanceRemind, AsksOnlyWhenTrafficAndDurationAreLow) {
    BillingInfo plenty{0, 200.0 * 1024 * 1024, 0, 1};
    EXPECT_TRUE(ClientCore::BalanceRemindText(plenty).empty());
    BillingInfo low{0, 100.0 * 1024 * 1024, 0, 1};
    EXPECT_FALSE(ClientCore::BalanceRemindText(low).empty());
    BillingInfo time{0, 0.0, 3500, 2};
    EXPECT_FALSE(ClientCore::BalanceRemindText(time).empty());
    BillingInfo longer{0, 0.0, 3501, 2};
    EXPECT_TRUE(ClientCore::BalanceRemindText(longer).empty());
}

TEST(NodePing, ALoopbackAnswerUnderAMillisecondCountsAsOne) {
    pelmora_service::Options options;
    options.key = ConfigDefault::ApiReplyKey;
    pelmora_service::TestService listener(options);
    ASSERT_TRUE(listener.Start());
    ServerNode node;
    node.ip = L"127.0.0.1";
    node.pingPort = listener.HttpPort();
    EXPECT_GE(ClientCore::PingNode(node, 1000), 1);
    listener.Stop();
    EXPECT_EQ(ClientCore::PingNode(node, 1000), -1);
}

TEST(LocalService, StoppingRightAfterStartingAlwaysEnds) {
    // Stopped before its accept loop has started, the service must still end.
    auto run = std::async(std::launch::async, [] {
        for (int i = 0; i < 50; ++i) {
            pelmora_service::Options options;
            options.key = ConfigDefault::ApiReplyKey;
            pelmora_service::TestService service(options);
            if (!service.Start()) return false;
            service.Stop();
        }
        return true;
    });
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "a stop was lost";
    EXPECT_TRUE(run.get());
}

}  // namespace
