// Node choice against the local test service's grouped node list: group
// pings and their waits, the per-application mode's node reaching the
// connect request, the bridge command's node and bridge, and the bridge
// selector with the service's ServerPing delays.
#include "app/flow/AppBox.h"
#include "app/flow/ClientCore.h"
#include "app/nodes/BridgeSelector.h"
#include "app/nodes/NodeLayout.h"
#include "recording_view.h"
#include "shipped_resources.h"
#include "client_state.h"
#include "service_fixture.h"
#include "test_service.h"

#include "plat/text.h"
#include "plat/user_headless.h"
#include "services/api/HttpTransfer.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/settings/ConfigDb.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"
#include "velourui/XMLNode.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelmora_test::LeaveShippedResources;
using pelmora_test::ReloadResources;
using pelmora_test::UseShippedResources;

// Timings that keep the flow fast: no start-up sleep, a 5 s thread wait and a 50 ms keep-alive.
// The ping timeout stays at 3 s so that a handshake retried after 1 s still counts as an answer.
FlowTimings NodeFlowFast() {
    FlowTimings t;
    t.startupSleepMs = 0;
    t.threadWaitMs = 5000;
    t.keepAliveMs = 50;
    // Many pings reach the service's one port at once: a connect whose first
    // handshake packet the listener drops is answered on its retry after 1 s.
    t.pingTimeoutMs = 3000;
    return t;
}

// The quick chooser's side of the flow: its current group and its node.
class NodeChooserView : public pelmora_app_test::RecordingView {
public:
    // Read under the view's lock because the flow calls this from its own threads while the test
    // thread sets group.
    std::wstring ChooserGroupCode() override {
        std::lock_guard<std::mutex> guard(lock);
        return group;
    }
    // Answers the flow's request for a connect node. It counts each ask, then copies the node
    // whose address the test put in ip out of g_serverList, taking the view's lock first and the
    // list's lock second. It returns false when ip is empty or the list has no such address. The
    // bridge out-parameter is never touched, so this view never supplies a bridge.
    bool SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>&) override {
        std::lock_guard<std::mutex> guard(lock);
        ++asked;
        if (ip.empty()) return false;
        std::lock_guard<std::mutex> list(ServerListLock());
        auto it = g_serverList.nodesByIp.find(ip);
        if (it == g_serverList.nodesByIp.end()) return false;
        // Copy-constructed, so the flow owns a node of its own that a later Clear of the list
        // cannot touch.
        node = std::make_unique<ServerNode>(*it->second);
        return true;
    }
    // Atomic counters because these events arrive off the test thread; after one start the first
    // test expects exactly one of each.
    void NodeListLoading() override { ++loading; }
    void NodeListLoaded() override { ++loaded; }

    // lock guards group, ip and asked; loading and loaded are atomics and are read without it.
    std::mutex lock;
    std::wstring group;
    std::wstring ip;
    int asked = 0;
    std::atomic<int> loading = 0, loaded = 0;
};

// Returns the value attribute of the first child whose name attribute matches, and empty when none
// matches, so an absent parameter compares equal to an empty one.
std::wstring ParamOf(const UI::CXMLNode& request, const std::wstring& name) {
    for (const UI::CXMLNode& param : request.GetChildren())
        if (param.GetAttribute(L"name") == name) return param.GetAttribute(L"value");
    return L"";
}

// Fixture with a running local test service switched to its grouped node set and added as the
// default API server. It also stores a signed-in account whose login time is the current time.
class NodeFlowTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        std::string body;
        // The node set is chosen with a POST to the service's test endpoint, and it must answer
        // 200 before any flow starts.
        ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/nodes?set=groups", body, HTTP_MODE_POST_QUERY, 10), 200);
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        SetKeyValue(ConfigKey::Account, L"tester");
        SetKeyValueProtected(ConfigKey::Password, L"secret");
        SetKeyValue(ConfigKey::LoginResult, L"0");
        SetKeyValue(ConfigKey::LoginTime, std::to_wstring(std::time(nullptr)));
    }
    // Puts back the globals a test may change (the selected program and the global mode). It then
    // waits up to 5 s for outstanding pings so none lands while the shared list is cleared under
    // its lock.
    void TearDown() override {
        g_pSelectedApp = nullptr;
        g_bGlobalProxy = true;
        NodePinger::Instance().WaitIdle(5000);
        {
            std::lock_guard<std::mutex> guard(ServerListLock());
            g_serverList.Clear();
        }
        ServiceTest::TearDown();
    }
    // Starts the flow in the per-application mode and waits for the list.
    void StartPerApplication(ClientCore& core) {
        // The mode is written to the settings before Start runs; the assertion below checks that
        // the global followed it.
        SetKeyValue(ConfigKey::GlobalProxy, L"0");
        // Start runs on the window's thread and the call waits for it. The IDS_LOAD_FINISH status
        // marks the list as loaded, and WaitIdle lets background work end before the test reads
        // shared state.
        view.RunOnWindow([&] { core.Start(); }, true);
        ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
        ASSERT_TRUE(core.WaitIdle(10000));
        ASSERT_FALSE(g_bGlobalProxy);
    }
    // Arms the test service to answer requests of the given name with the given XML. Every byte
    // that is not a letter or digit is percent-encoded as two upper-case hex digits, so '<' (0x3C)
    // becomes %3C and a space becomes %20. Returns true only on HTTP 200.
    bool Reply(const std::string& name, const std::string& xml) {
        std::string body;
        std::string query;
        for (char c : xml) {
            static const char hex[] = "0123456789ABCDEF";
            if (std::isalnum(static_cast<unsigned char>(c))) query += c;
            else query += std::string("%") + hex[(c >> 4) & 15] + hex[c & 15];
        }
        return HttpRequest(service.HttpBase() + "/_test/reply?name=" + name + "&xml=" + query, body,
                           HTTP_MODE_POST_QUERY, 10) == 200;
    }

    pelmora_test::ServiceProcess service;
    NodeChooserView view;
};

TEST_F(NodeFlowTest, AGroupPingWaitsForItsResultsAndFillsTheCurrentGroupsHeap) {
    ClientCore core(view, NodeFlowFast());
    StartPerApplication(core);
    // One loading and one loaded event show that the start fetched the list only once.
    EXPECT_EQ(view.loading, 1);
    EXPECT_EQ(view.loaded, 1);
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        ASSERT_EQ(g_serverList.groups.size(), 9u);
        ASSERT_EQ(g_serverList.privateNodes.size(), 9u);
        // Outside the chooser's group nothing enters a group heap.
        EXPECT_EQ(g_serverList.groupsByCode[L"JP"]->bestNodes.Size(), 0u);
    }
    {
        std::lock_guard<std::mutex> guard(view.lock);
        view.group = L"JP";
    }
    // Returns once every result is in.
    ASSERT_TRUE(core.PingGroupAndWait(L"JP"));
    std::set<std::wstring> taken;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        ServerGroup* japan = g_serverList.groupsByCode[L"JP"];
        EXPECT_EQ(japan->nodes[L"127.0.0.22"]->delay, -1);  // its port is closed
        EXPECT_GE(japan->nodes[L"127.0.0.21"]->delay, 1);
        // The node that failed never enters the heap.
        ASSERT_EQ(japan->bestNodes.Size(), 2u);
        // PopBest takes nodes in order of delay, so the first popped has the smaller delay. A
        // third pop gives null because only the two answering nodes were pushed.
        ServerNode* first = japan->bestNodes.PopBest();
        ServerNode* second = japan->bestNodes.PopBest();
        ASSERT_TRUE(first && second);
        EXPECT_LE(first->delay, second->delay);
        taken = {first->ip, second->ip};
        EXPECT_EQ(japan->bestNodes.PopBest(), nullptr);
    }
    // Compared as a set because the two answering nodes may have close delays and come out in
    // either order.
    EXPECT_EQ(taken, (std::set<std::wstring>{L"127.0.0.21", L"127.0.0.23"}));
    // An unknown group code gives false, and the flow must still reach idle afterwards.
    EXPECT_FALSE(core.PingGroupAndWait(L"XX"));
    EXPECT_TRUE(core.WaitIdle(10000));
}

TEST_F(NodeFlowTest, PerApplicationConnectTakesTheChoosersNode) {
    ClientCore core(view, NodeFlowFast());
    StartPerApplication(core);
    // No program chosen: the connection ends before any request.
    view.RunOnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); }, true);
    ASSERT_TRUE(view.WaitFor(L"prompt:38:")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    EXPECT_EQ(view.asked, 0);

    // A program, but no node in the chooser.
    AppBoxRecord app;
    app.id = L"0123456789abcdef0123456789abcdef";
    // A pointer to a local record; TearDown sets the global back to null.
    g_pSelectedApp = &app;
    view.RunOnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); }, true);
    // With a program but an empty ip, SelectConnectNode returns false and the flow ends with
    // prompt 1012.
    ASSERT_TRUE(view.WaitFor(L"prompt:1012:")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));

    // The chooser's node reaches the connect request; the service refuses it
    // so that no engine starts.
    ASSERT_TRUE(Reply("MakeConnect", "<root result=\"9\"/>"));
    {
        std::lock_guard<std::mutex> guard(view.lock);
        view.ip = L"127.0.0.31";
    }
    view.RunOnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); }, true);
    ASSERT_TRUE(view.WaitFor(L"prompt:9:")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    // Last gives the most recent MakeConnect the service recorded. remoteIp is the chooser's node,
    // and bridgeIp is empty because this view never fills the bridge.
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("MakeConnect", request));
    EXPECT_EQ(ParamOf(request, L"remoteIp"), L"127.0.0.31");
    EXPECT_EQ(ParamOf(request, L"bridgeIp"), L"");
    EXPECT_EQ(core.EngineState(), 0);
}

TEST_F(NodeFlowTest, TheBridgeCommandConnectsToTheNodeThroughTheBridge) {
    ClientCore core(view, NodeFlowFast());
    view.RunOnWindow([&] { core.Start(); }, true);
    ASSERT_TRUE(view.WaitFor(L"status:IDS_LOAD_FINISH")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    ASSERT_TRUE(Reply("MakeConnect", "<root result=\"9\"/>"));
    // Copies are taken under the list lock, so the flow gets nodes of its own rather than entries
    // in the shared list.
    std::unique_ptr<ServerNode> node = std::make_unique<ServerNode>(), bridge = std::make_unique<ServerNode>();
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        *node = *g_serverList.nodesByIp.at(L"127.0.0.21");
        *bridge = *g_serverList.nodesByIp.at(L"127.0.0.31");
    }
    bool started = false;
    // Called on the window thread. true means the connection began, even though the service then
    // refuses it with result 9.
    view.RunOnWindow([&] { started = core.ConnectThroughBridge(*node, *bridge); }, true);
    EXPECT_TRUE(started);
    ASSERT_TRUE(view.WaitFor(L"prompt:9:")) << view.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("MakeConnect", request));
    EXPECT_EQ(ParamOf(request, L"remoteIp"), L"127.0.0.21");
    EXPECT_EQ(ParamOf(request, L"bridgeIp"), L"127.0.0.31");
}

// ---------------------------------------------------------------------------
// The quick chooser of the shipped main window layout driving the flow.

// The main window's side for the chooser: the flow's group pings, and the
// chooser's state read from the flow's threads.
class ChooserHost : public NodeViewHost {
public:
    // Host stubs: apart from the two ping routes, which go to the real core, each call does
    // nothing or reports success.
    explicit ChooserHost(ClientCore& core) : core_(core) {}
    void SetPacMode(bool) override {}
    void SetTunEngine(bool) override {}
    bool EnsureSignedIn() override { return true; }
    bool ConnectIdle() override { return true; }
    void ConnectTo(const ServerNode&) override {}
    void OpenPurchasePage() override {}
    PingSink MainPingSink() override { return core_.WindowPingSink(); }
    bool PingGroupAndWait(const std::wstring& code) override { return core_.PingGroupAndWait(code); }

private:
    ClientCore& core_;
};

class ChooserFlowView : public pelmora_app_test::RecordingView {
public:
    // The chooser pointer is atomic because the flow reads it on its threads while the test sets
    // and clears it. A null pointer means no group and no node.
    std::wstring ChooserGroupCode() override {
        CChooseNode* view = chooser;
        return view ? view->CurrentGroupCode() : L"";
    }
    bool SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) override {
        CChooseNode* view = chooser;
        return view && view->GetSelectedNode(node, bridge);
    }
    std::atomic<CChooseNode*> chooser = nullptr;
};

class ChooserFlowTest : public NodeFlowTest {
protected:
    // Points the UI at the shipped layouts and texts for this test; TearDown leaves them again.
    void SetUp() override {
        NodeFlowTest::SetUp();
        UseShippedResources(temp);
    }
    void TearDown() override {
        // The host is unset first so that no leftover window calls into a core that is gone.
        // Window handles are collected before any is destroyed, so the loop never walks
        // s_mapWndHost while windows go away.
        SetNodeViewHost(nullptr);
        std::vector<HWND> windows;
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost) windows.push_back(entry.first);
        for (HWND hwnd : windows)
            if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
        LeaveShippedResources();
        NodeFlowTest::TearDown();
    }
    ChooserFlowView flow;
};

TEST_F(ChooserFlowTest, AClickedForeignRowConnectsToItsGroupsFastestNodeThenTheNext) {
    ClientCore core(flow, NodeFlowFast());
    ChooserHost host(core);
    SetNodeViewHost(&host);
    SetKeyValue(ConfigKey::GlobalProxy, L"0");
    flow.RunOnWindow([&] { core.Start(); }, true);
    // The texts are the shipped ones here.
    ASSERT_TRUE(flow.WaitFor(L"status:" + UI::VelourUI::GetString(L"IDS_LOAD_FINISH"))) << flow.Dump();
    ASSERT_TRUE(core.WaitIdle(10000));

    // The main window's shipped layout, built as a popup. Its chooser is found by id, and its tabs
    // are rebuilt from the loaded list.
    auto* dialog = new UI::CVelourDialog(L"MainDialog.xml");
    ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
    auto* chooser = dynamic_cast<CChooseNode*>(dialog->GetChildById(2010));
    ASSERT_NE(chooser, nullptr);
    chooser->RefreshTab();
    // The foreign tab is found by its node type and checked, so that the row list shows foreign
    // groups, among them Japan.
    CNodeTabRadioButton* foreign = nullptr;
    for (UI::CVelourView* child : chooser->GetTabGroup()->GetAllChild())
        if (auto* tab = dynamic_cast<CNodeTabRadioButton*>(child); tab && tab->GetNodeType() == NODE_TYPE_FOREIGN)
            foreign = tab;
    ASSERT_NE(foreign, nullptr);
    chooser->GetTabGroup()->SetChecked(foreign);
    UI::CVelourView* japan = nullptr;
    for (UI::CVelourView* row : chooser->GetRowList()->GetAllChild())
        if (row->GetChildById(100001)->GetText() == L"Japan") japan = row;
    ASSERT_NE(japan, nullptr);
    ::SendMessage(dialog->GetHWND(), WM_COMMAND, 200004, reinterpret_cast<LPARAM>(japan));
    // The chooser is handed to the flow only after the row is pressed, so the flow's first
    // question already sees Japan chosen.
    flow.chooser = chooser;

    AppBoxRecord app;
    app.id = L"0123456789abcdef0123456789abcdef";
    g_pSelectedApp = &app;
    ASSERT_TRUE(Reply("MakeConnect", "<root result=\"9\"/>"));
    std::set<std::wstring> remotes;
    // Two connects in a row, each answered with result 9 so that nothing starts. i is passed to
    // WaitFor with the prompt, so the second round waits for a new prompt 9 rather than the first
    // one.
    for (int i = 1; i <= 2; ++i) {
        flow.RunOnWindow([&] { core.OnEngineState(ENGINE_CONNECT, 0); }, true);
        ASSERT_TRUE(flow.WaitFor(L"prompt:9:", 20s, i)) << flow.Dump();
        ASSERT_TRUE(core.WaitIdle(10000));
        UI::CXMLNode request;
        ASSERT_TRUE(service.Last("MakeConnect", request));
        remotes.insert(ParamOf(request, L"remoteIp"));
    }
    // Cleared so that the flow's threads stop reading the chooser before TearDown destroys its
    // window.
    flow.chooser = nullptr;
    // Tokyo-2 does not answer its ping: the two that do, one after the other.
    EXPECT_EQ(remotes, (std::set<std::wstring>{L"127.0.0.21", L"127.0.0.23"}));
}

// ---------------------------------------------------------------------------
// The bridge selector on the shipped layout, headless.

class BridgeSelectorTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        UseShippedResources(temp);
        // Two countries besides the target's; every node answers its ping.
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
        int index = 0;
        for (const auto& [code, ips] : std::vector<std::pair<std::wstring, std::vector<std::wstring>>>{
                 {L"JP", {L"127.0.0.21", L"127.0.0.22"}}, {L"US", {L"127.0.0.31"}}, {L"DE", {L"127.0.0.41"}}}) {
            // group->nodes owns each node, while nodesByIp and groupsByCode hold raw pointers into
            // it.
            auto group = std::make_unique<ServerGroup>();
            group->code = code;
            group->name = L"Land " + code;
            for (const std::wstring& ip : ips) {
                auto node = std::make_unique<ServerNode>();
                node->ip = ip;
                node->name = code + L"-" + ip.substr(ip.rfind(L'.') + 1);
                node->code = code;
                // index runs across all groups: 0 and 1 for JP, 2 for US and 3 for DE.
                node->index = index++;
                node->pingPort = service.HttpPort();
                node->pingHost = "127.0.0.1";
                // The tables' keys are views of the node's own address.
                g_serverList.nodesByIp[node->ip] = node.get();
                group->nodes[node->ip] = std::move(node);
            }
            g_serverList.groupsByCode[code] = group.get();
            g_serverList.groups.push_back(std::move(group));
        }
        // A copy, so the selector's target does not depend on the list entry.
        target = *g_serverList.nodesByIp[L"127.0.0.21"];
    }
    void TearDown() override {
        // The idle hook is cleared first because it may capture locals of a finished test.
        plat::headless::SetIdleHook(nullptr);
        NodePinger::Instance().WaitIdle(5000);
        {
            std::lock_guard<std::mutex> guard(ServerListLock());
            g_serverList.Clear();
        }
        LeaveShippedResources();
        ServiceTest::TearDown();
    }
    // Runs the selector; once loaded, the script runs once, then the
    // selector is closed unless the script ended it.
    int Run(CBridgeSelector& selector, std::function<void()> script) {
        // done makes the script run only once: on the first idle after the selector has a window,
        // has finished its init and has loaded. Later idles return at once. WM_CLOSE is posted
        // only if the script left the window open. The hook is removed before returning because it
        // refers to this call's locals.
        bool done = false;
        int idle = 0;
        plat::headless::SetIdleHook([&] {
            if (done || !selector.GetHWND() || !selector.IsInitDialogFinish() || !selector.Loaded()) return;
            done = true;
            script();
            if (::IsWindow(selector.GetHWND())) ::PostMessage(selector.GetHWND(), WM_CLOSE, 0, 0);
            (void)idle;
        });
        const int result = selector.DoModal(HWND());
        plat::headless::SetIdleHook(nullptr);
        return result;
    }

    pelmora_test::ServiceProcess service;
    ServerNode target;
};

TEST_F(BridgeSelectorTest, ListsOtherCountriesAndTheServicesDelaysAndReturnsThePick) {
    CBridgeSelector selector(target);
    std::vector<std::wstring> rows, groups, reply;
    std::wstring targetName, bridgeName;
    const int result = Run(selector, [&] {
        // Every read happens inside the script, while the selector's window still exists.
        CNodeListView* list = selector.GetNodeList();
        for (UI::CVelourView* row : list->GetAllChild()) rows.push_back(CNodeListView::NodeIpOf(row));
        for (UI::CVelourView* row : selector.GetGroupList()->GetAllChild())
            groups.push_back(row->GetId() == IDV_GROUP_ALL ? L"all" : CGroupListView::GroupCodeOf(row));
        for (const std::wstring& ip : rows) reply.push_back(list->RowOf(ip)->GetChildById(100013)->GetText());
        targetName = selector.GetChildById(300007)->GetText();
        // A press picks the row's node; OK ends with it.
        ::SendMessage(selector.GetHWND(), WM_COMMAND, 200013, reinterpret_cast<LPARAM>(list->RowOf(L"127.0.0.41")));
        // Read after the row press, so it shows the name of the picked node.
        bridgeName = selector.GetChildById(300006)->GetText();
        ::SendMessage(selector.GetHWND(), WM_COMMAND, 300008, 0);
    });
    // The selector returns 1 after a pick and OK; the tests that close it without a pick expect
    // any other value.
    EXPECT_EQ(result, 1);
    // No node and no row of the target's country.
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"127.0.0.31", L"127.0.0.41"}));
    EXPECT_EQ(groups, (std::vector<std::wstring>{L"all", L"US", L"DE"}));
    // The service answers hosts in order with 10, 11, ... ms.
    EXPECT_EQ(reply, (std::vector<std::wstring>{L"10 ms", L"11 ms"}));
    EXPECT_EQ(targetName, L"JP-21");
    EXPECT_EQ(bridgeName, L"DE-41");
    ASSERT_NE(selector.GetBridgeNode(), nullptr);
    EXPECT_EQ(selector.GetBridgeNode()->ip, L"127.0.0.41");
    // The service was asked from the target about the others only.
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("ServerPing", request));
    EXPECT_EQ(ParamOf(request, L"remote"), L"127.0.0.21");
    const std::wstring hosts = ParamOf(request, L"hosts");
    EXPECT_NE(hosts.find(L"127.0.0.31"), std::wstring::npos);
    EXPECT_NE(hosts.find(L"127.0.0.41"), std::wstring::npos);
    EXPECT_EQ(hosts.find(L"127.0.0.2"), std::wstring::npos) << plat::WideToUtf8(hosts);
}

TEST_F(BridgeSelectorTest, AFailedServerPingLeavesTheReplyColumnEmptyAndClosingPicksNothing) {
    // Switches the service so that its ServerPing request fails.
    ASSERT_TRUE(service.Control("behaviour=fail"));
    CBridgeSelector selector(target);
    std::vector<std::wstring> reply;
    bool contentShown = false;
    const int result = Run(selector, [&] {
        CNodeListView* list = selector.GetNodeList();
        for (UI::CVelourView* row : list->GetAllChild()) reply.push_back(row->GetChildById(100013)->GetText());
        contentShown = selector.GetChildById(300000)->IsVisible();
    });
    // Closed without a pick: no bridge node and a result other than 1. The content area stays
    // visible, and each candidate's reply column shows "--".
    EXPECT_NE(result, 1);
    EXPECT_TRUE(contentShown);
    EXPECT_EQ(reply, (std::vector<std::wstring>{L"--", L"--"}));
    EXPECT_EQ(selector.GetBridgeNode(), nullptr);
}

TEST_F(BridgeSelectorTest, OkWithoutAPickAsksForOneAndKeepsTheSelectorOpen) {
    // Does not use Run, because it needs several idle passes. The first pass posts the command
    // once the selector has loaded. Later passes find any other visible window of ours, note
    // whether the selector was hidden at that moment and close it. Once no such window remains,
    // they note whether the selector is shown again and close the selector.
    CBridgeSelector selector(target);
    bool pressed = false, boxSeen = false, hiddenDuringBox = false, shownAfter = false;
    plat::headless::SetIdleHook([&] {
        const HWND own = selector.GetHWND();
        if (!own || !selector.IsInitDialogFinish() || !selector.Loaded()) return;
        if (!pressed) {
            pressed = true;
            ::PostMessage(own, WM_COMMAND, 300008, 0);
            return;
        }
        // The message box: another window of ours, shown while the selector hides.
        for (const auto& [hwnd, window] : UI::CVelourWindow::s_mapWndHost) {
            if (hwnd == own || !::IsWindowVisible(hwnd)) continue;
            if (!boxSeen) {
                boxSeen = true;
                hiddenDuringBox = !::IsWindowVisible(own);
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
            return;
        }
        if (boxSeen && !shownAfter) {
            shownAfter = ::IsWindowVisible(own) != FALSE;
            ::PostMessage(own, WM_CLOSE, 0, 0);
        }
    });
    const int result = selector.DoModal(HWND());
    plat::headless::SetIdleHook(nullptr);
    EXPECT_NE(result, 1);
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(hiddenDuringBox);
    EXPECT_TRUE(shownAfter);
    EXPECT_EQ(selector.GetBridgeNode(), nullptr);
}

// Every listed node is of the target's country: the empty list says why.
TEST_F(BridgeSelectorTest, WithoutACandidateTheListSaysWhyItIsEmpty) {
    {
        // Keeps only the target's country. Foreign entries leave nodesByIp before their owning
        // groups are erased, and groupsByCode is cut to JP, so all three tables agree.
        std::lock_guard<std::mutex> guard(ServerListLock());
        for (auto it = g_serverList.nodesByIp.begin(); it != g_serverList.nodesByIp.end();)
            it = it->second->code == target.code ? std::next(it) : g_serverList.nodesByIp.erase(it);
        std::erase_if(g_serverList.groups, [&](const auto& group) { return group->code != target.code; });
        for (auto it = g_serverList.groupsByCode.begin(); it != g_serverList.groupsByCode.end();)
            it = it->first == target.code ? std::next(it) : g_serverList.groupsByCode.erase(it);
    }
    CBridgeSelector selector(target);
    // Starts at 1, so a script that never ran would fail the zero-row check.
    size_t rows = 1;
    bool listShown = false;
    std::wstring tips;
    Run(selector, [&] {
        CNodeListView* list = selector.GetNodeList();
        rows = list->GetAllChild().size();
        // Requires both the list and its container to be visible, so the empty list's tips are
        // actually on screen.
        listShown = list->IsVisible() && selector.GetChildById(300000)->IsVisible();
        tips = list->GetEmptyTips();
    });
    EXPECT_EQ(rows, 0u);
    EXPECT_TRUE(listShown);
    EXPECT_FALSE(tips.empty());
    // The tips must be the shipped IDS_NO_BRIDGE_CANDIDATE string, not merely a non-empty text.
    EXPECT_EQ(tips, UI::VelourUI::GetString(L"IDS_NO_BRIDGE_CANDIDATE"));
}

}  // namespace
