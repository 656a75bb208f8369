// The main window's node views on the shipped main window layout: the quick
// chooser's tabs and rows, the node it yields for a connection by route
// mode, the node layout's lists, group rows, mode radios and double click.
#include "picker_fixture.h"

#include "app/dialogs/AppBoxViews.h"
#include "app/flow/ClientCore.h"
#include "app/nodes/NodeDialog.h"
#include "app/nodes/NodeLayout.h"
#include "app/window/ClientPanels.h"
#include "services/settings/Globals.h"

#include "velourui/VelourDialog.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <atomic>
#include <thread>

namespace picker_test {
namespace {

// Reads a string of the UI resources by id, so expected texts follow those resources.
std::wstring LayoutText(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// Records what the views ask of the main window. Group pings measure the
// group's nodes at once on the calling thread and fill its heap the way the
// window's ping results do.
class FakeHost : public NodeViewHost {
public:
    void SetPacMode(bool on) override { calls.push_back(on ? L"pac:on" : L"pac:off"); }
    void SetTunEngine(bool on) override { calls.push_back(on ? L"engine:tun" : L"engine:proxy"); }
    // Each sign-in request is recorded before the answer, so a refused sign-in still shows in
    // calls.
    bool EnsureSignedIn() override {
        calls.push_back(L"sign-in");
        return signedIn;
    }
    // Answers idle without a record, so calls shows only what the views asked to be done.
    bool ConnectIdle() override { return idle; }
    void ConnectTo(const ServerNode& node) override { calls.push_back(L"connect:" + node.ip); }
    void OpenPurchasePage() override { calls.push_back(L"purchase"); }
    // No real pings: the nodes here are not reachable.
    PingSink MainPingSink() override { return PingSink(); }
    // Under the list lock, gives each node of the group its delay from fakeDelays, or 65536 when
    // none is set, and pushes each node with a delay above zero onto bestNodes, so -1 keeps a node
    // out. An unknown or empty group returns false. E.g. delays 80, -1, 15 push two nodes.
    bool PingGroupAndWait(const std::wstring& code) override {
        ++groupPings;
        std::lock_guard<std::mutex> guard(ServerListLock());
        auto group = g_serverList.groupsByCode.find(code);
        if (group == g_serverList.groupsByCode.end() || group->second->nodes.empty()) return false;
        for (auto& [ip, node] : group->second->nodes) {
            // operator[] is reached only after count finds the key, so no entry is added to
            // fakeDelays.
            node->delay = fakeDelays.count(node->ip) ? fakeDelays[node->ip] : 65536;
            if (node->delay > 0) group->second->bestNodes.Push(node.get());
        }
        return true;
    }

    std::vector<std::wstring> calls;
    std::map<std::wstring, int32_t> fakeDelays;
    // Atomic because one test asks for a node from a thread of its own.
    std::atomic<int> groupPings = 0;
    bool signedIn = true;
    bool idle = true;
};

// Builds the shipped main window layout over a filled server list, disconnected, with the fake
// host installed and route mode 2.
class NodeLayoutTest : public PickerTest {
protected:
    void SetUp() override {
        g_bConnected = false;
        g_nRouteMode = 2;
        SetNodeViewHost(&host);
        FillList();
        dialog_ = new UI::CVelourDialog(L"MainDialog.xml");
        ASSERT_TRUE(dialog_->Create(HWND(), WS_POPUP));
        // dynamic_cast gives null when the id holds a view of another type, which the ASSERT below
        // catches.
        chooser = dynamic_cast<CChooseNode*>(dialog_->GetChildById(2010));
        layout = dynamic_cast<CNetNodeLayout*>(dialog_->GetChildById(3000));
        ASSERT_TRUE(chooser && layout);
        // The other views of the window are there too.
        ASSERT_NE(dynamic_cast<CChooseMode*>(dialog_->GetChildById(2009)), nullptr);
        ASSERT_NE(dynamic_cast<CAppBriefPanel*>(dialog_->GetChildById(2007)), nullptr);
        chooser->SetVisible(TRUE);
        layout->SetVisible(TRUE);
    }
    void TearDown() override {
        SetNodeViewHost(nullptr);
        // Restores route mode 2, since tests change it.
        g_nRouteMode = 2;
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
    }

    // Makes a node of the group with load 30 and a copy of the group's code and foreign flag; the
    // returned pointer stays valid while the group owns the node.
    static ServerNode* AddNode(ServerGroup& group, const std::wstring& ip, const std::wstring& name, int32_t index) {
        auto node = std::make_unique<ServerNode>();
        node->ip = ip;
        node->name = name;
        node->code = group.code;
        node->foreign = group.foreign;
        node->index = index;
        node->load = 30;
        node->pingPort = 1;  // a closed port: a real ping fails at once
        node->pingHost = "127.0.0.1";
        ServerNode* raw = node.get();
        // The tables' keys are views of the node's own address.
        group.nodes[raw->ip] = std::move(node);
        // raw->ip, not the ip argument, is the key here too.
        g_serverList.nodesByIp[raw->ip] = raw;
        return raw;
    }
    // The returned reference stays valid after the unique_ptr moves into groups, since the group
    // object itself does not move.
    static ServerGroup& AddGroup(const std::wstring& code, const std::wstring& name, bool foreign) {
        auto group = std::make_unique<ServerGroup>();
        group->code = code;
        group->name = name;
        group->foreign = foreign;
        ServerGroup& raw = *group;
        g_serverList.groupsByCode[code] = group.get();
        g_serverList.groups.push_back(std::move(group));
        return raw;
    }
    // Nine private nodes, a domestic group, eight foreign countries.
    static void FillList() {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
        g_serverList.isocode = L"CN";
        // Private nodes go to privateNodes only, not into any group or into nodesByIp.
        for (int i = 1; i <= 9; ++i) {
            auto node = std::make_unique<PrivateNode>();
            node->ip = L"10.1.0." + std::to_wstring(i);
            node->name = L"Own-" + std::to_wstring(i);
            node->code = L"US";
            node->expire = 90000;
            g_serverList.privateNodes.push_back(std::move(node));
        }
        ServerGroup& home = AddGroup(L"CN", L"China", false);
        AddNode(home, L"10.0.0.11", L"East-North-3", 0);
        AddNode(home, L"10.0.0.12", L"Plain", 1);
        ServerGroup& japan = AddGroup(L"JP", L"Japan", true);
        AddNode(japan, L"10.0.0.21", L"Tokyo-1", 2);
        AddNode(japan, L"10.0.0.22", L"Tokyo-2", 3);
        AddNode(japan, L"10.0.0.23", L"Tokyo-3", 4);
        int index = 5;
        for (const wchar_t* code : {L"US", L"DE", L"FR", L"GB", L"KR", L"SG", L"CA"}) {
            ServerGroup& group = AddGroup(code, std::wstring(L"Land ") + code, true);
            AddNode(group, L"10.0.1." + std::to_wstring(index), std::wstring(code) + L"-1", index);
            ++index;
        }
    }

    // The tab whose node type matches, or null when the group has none.
    CNodeTabRadioButton* Tab(NodeType type) {
        for (UI::CVelourView* child : chooser->GetTabGroup()->GetAllChild())
            if (auto* tab = dynamic_cast<CNodeTabRadioButton*>(child); tab && tab->GetNodeType() == type) return tab;
        return nullptr;
    }
    // Only CNodeListItem children count as rows; any other child of the row list is skipped.
    std::vector<CNodeListItem*> Rows() {
        std::vector<CNodeListItem*> rows;
        for (UI::CVelourView* child : chooser->GetRowList()->GetAllChild())
            if (auto* row = dynamic_cast<CNodeListItem*>(child)) rows.push_back(row);
        return rows;
    }
    static std::wstring RowText(CNodeListItem* row) { return row->GetChildById(100001)->GetText(); }
    // SendMessage handles the command before returning, with the id as wParam and the source view
    // as lParam, so its effects can be checked right after.
    void Command(UI::CVelourView* source, int32_t id) {
        ::SendMessage(dialog_->GetHWND(), WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(source));
    }
    // The row of the chooser whose text is given.
    CNodeListItem* RowNamed(const std::wstring& text) {
        for (CNodeListItem* row : Rows())
            if (RowText(row) == text) return row;
        return nullptr;
    }
    // Both outputs are reset first so a value left by an earlier call cannot satisfy a check.
    bool Selected(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) {
        node.reset();
        bridge.reset();
        return chooser->GetSelectedNode(node, bridge);
    }

    FakeHost host;
    UI::CVelourDialog* dialog_ = nullptr;
    CChooseNode* chooser = nullptr;
    CNetNodeLayout* layout = nullptr;
};

// Native: CN's two nodes. Private: nine nodes give seven rows of id 200004 and a more row of id
// 200005. Foreign: eight countries give seven rows, Japan first, and the more row, whose text is
// sky blue here unlike on the private tab.
TEST_F(NodeLayoutTest, ChooserTabsFillAtMostSevenRowsAndAMoreRow) {
    EXPECT_EQ(chooser->GetShownType(), NODE_TYPE_NONE);
    chooser->RefreshTab();  // the native tab is checked in the layout
    ASSERT_EQ(chooser->GetShownType(), NODE_TYPE_NATIVE);
    std::vector<CNodeListItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The text after the first hyphen, the whole name as tips.
    EXPECT_EQ(RowText(rows[0]), L"North-3");
    EXPECT_EQ(rows[0]->GetTips(), L"East-North-3");
    // A name with no hyphen is shown whole.
    EXPECT_EQ(RowText(rows[1]), L"Plain");
    EXPECT_EQ(rows[0]->GetKind(), NODE_ROW_NATIVE);
    // Hidden while the native tab has rows; further down it shows once the list is empty.
    EXPECT_FALSE(dialog_->GetChildById(200006)->IsVisible());

    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_PRIVATE));
    rows = Rows();
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rows[i]->GetId(), 200004);
    EXPECT_EQ(rows[7]->GetId(), 200005);
    EXPECT_EQ(RowText(rows[7]), LayoutText(L"IDS_MORE_NODES"));
    auto* more = dynamic_cast<UI::CVelourTextView*>(rows[7]->GetChildById(100001));
    ASSERT_NE(more, nullptr);
    EXPECT_NE(more->GetFontColor(), L"ID_COLOR_SKYBLUE");

    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_FOREIGN));
    rows = Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(RowText(rows[0]), L"Japan");
    EXPECT_EQ(rows[0]->GetKind(), NODE_ROW_FOREIGN);
    more = dynamic_cast<UI::CVelourTextView*>(rows[7]->GetChildById(100001));
    EXPECT_EQ(more->GetFontColor(), L"ID_COLOR_SKYBLUE");

    // The tab already shown: the same rows stay.
    const std::vector<CNodeListItem*> before = Rows();
    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_FOREIGN));
    // Comparing pointers shows the rows were not rebuilt.
    EXPECT_EQ(Rows(), before);
    // The checked tab's text is green, the others plain.
    auto text = [&](NodeType type) {
        return dynamic_cast<UI::CVelourTextView*>(Tab(type)->GetChildById(100004))->GetFontColor();
    };
    EXPECT_EQ(text(NODE_TYPE_FOREIGN), L"ID_COLOR_GREEN");
    EXPECT_EQ(text(NODE_TYPE_NATIVE), L"ID_COLOR_TEXT");
}

// A selection in the old list does not survive a rebuild, and the new node "South-9" shows as "9".
TEST_F(NodeLayoutTest, AReloadRebuildsTheShownTabFromTheNewList) {
    chooser->RefreshTab();
    Command(RowNamed(L"Plain"), 200004);
    EXPECT_TRUE(chooser->HasSelection());
    {
        // The list is replaced: one domestic node left.
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
        ServerGroup& home = AddGroup(L"CN", L"China", false);
        AddNode(home, L"10.0.0.99", L"South-9", 0);
    }
    chooser->RefreshTab();
    std::vector<CNodeListItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(RowText(rows[0]), L"9");
    EXPECT_FALSE(chooser->HasSelection());
    std::unique_ptr<ServerNode> node, bridge;
    EXPECT_FALSE(Selected(node, bridge));
    // An empty list leaves the chooser without rows.
    Command(Rows()[0], 200004);
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
    }
    chooser->RefreshTab();
    // With no nodes the tab has no rows and no selection, and the view with id 200006 becomes
    // visible.
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(chooser->HasSelection());
    EXPECT_TRUE(dialog_->GetChildById(200006)->IsVisible());
}

// Route mode 0 gives no node even with a row selected; in modes 1 and 2 the node picked in the
// node dialog wins over the native row.
TEST_F(NodeLayoutTest, SelectedNodeByRowKindAndRouteMode) {
    chooser->RefreshTab();
    std::unique_ptr<ServerNode> node, bridge;
    EXPECT_FALSE(Selected(node, bridge));  // nothing clicked

    Command(RowNamed(L"North-3"), 200004);
    // The flag follows the clicked row's country.
    EXPECT_EQ(chooser->GetFlagImage()->GetImage(), FlagImage(L"CN"));
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.0.0.11");
    EXPECT_EQ(bridge, nullptr);

    g_nRouteMode = 0;
    EXPECT_FALSE(Selected(node, bridge));
    // Route mode 1 needs a node picked in the node dialog.
    g_nRouteMode = 1;
    EXPECT_FALSE(Selected(node, bridge));
    chooser->SetChosenNode(FindServerNodeCopy(L"10.0.1.5"));
    host.fakeDelays = {{L"10.0.0.11", 40}, {L"10.0.0.12", 20}};
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.0.1.5");
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->ip, L"10.0.0.12");  // the home country's fastest
    // Route mode 2: the node dialog's pick first.
    g_nRouteMode = 2;
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.0.1.5");

    // A private row.
    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_PRIVATE));
    Command(RowNamed(L"Own-2"), 200004);
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.1.0.2");
    EXPECT_TRUE(node->isPrivate);
}

TEST_F(NodeLayoutTest, AForeignRowPingsItsGroupOnceAndGivesItsNodesFastestFirst) {
    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_FOREIGN));
    Command(RowNamed(L"Japan"), 200004);
    EXPECT_EQ(chooser->CurrentGroupCode(), L"JP");
    EXPECT_EQ(chooser->GetFlagImage()->GetImage(), FlagImage(L"JP"));
    // Tokyo-2 failed its ping: it is never taken.
    host.fakeDelays = {{L"10.0.0.21", 80}, {L"10.0.0.22", -1}, {L"10.0.0.23", 15}};
    std::unique_ptr<ServerNode> node, bridge;
    // The connect thread asks; the group is pinged while the heap is empty.
    std::thread([&] {
        ASSERT_TRUE(Selected(node, bridge));
    }).join();
    // join has finished the thread, so node can be read here; an ASSERT failing inside the lambda
    // only leaves the lambda.
    EXPECT_EQ(node->ip, L"10.0.0.23");
    EXPECT_EQ(host.groupPings, 1);
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.0.0.21");
    EXPECT_EQ(host.groupPings, 1);
    // Empty again: pinged again.
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(host.groupPings, 2);
    // A group none of whose nodes answers yields none.
    host.fakeDelays = {{L"10.0.0.21", -1}, {L"10.0.0.22", -1}, {L"10.0.0.23", -1}};
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.groupsByCode[L"JP"]->bestNodes.Clear();
    }
    EXPECT_FALSE(Selected(node, bridge));
}

// ShowLoading hides the view with id 12001; StartLoad shows it and hides 12002.
TEST_F(NodeLayoutTest, NodeLayoutListsGroupsAndSwitchesTheNodeList) {
    layout->ShowLoading();
    EXPECT_FALSE(dialog_->GetChildById(12001)->IsVisible());
    layout->StartLoad();
    EXPECT_TRUE(dialog_->GetChildById(12001)->IsVisible());
    EXPECT_FALSE(dialog_->GetChildById(12002)->IsVisible());
    CGroupListView* groups = layout->GetGroupList();
    ASSERT_NE(groups, nullptr);
    // Private nodes, all nodes, then the nine countries in list order.
    ASSERT_EQ(groups->GetAllChild().size(), 11u);
    EXPECT_EQ(groups->GetChildByIndex(0)->GetId(), IDV_GROUP_PRIVATE);
    EXPECT_EQ(groups->GetChildByIndex(1)->GetId(), IDV_GROUP_ALL);
    EXPECT_EQ(groups->GetChildByIndex(2)->GetId(), IDV_GROUP_COUNTRY);
    // Index 2 is China and index 3 Japan, in the order the groups were added.
    EXPECT_EQ(groups->GetChildByIndex(3)->GetChildById(100003)->GetText(), L"Japan");
    EXPECT_EQ(groups->GetChildByIndex(3)->GetChildById(100002)->GetImage(), FlagImage(L"JP"));
    CNodeListView* nodes = layout->GetNodeList();
    // Twelve rows: the 2 + 3 + 7 nodes of every group, without the nine private nodes.
    EXPECT_EQ(nodes->GetAllChild().size(), 12u);
    EXPECT_EQ(dialog_->GetChildById(200112)->GetText(), LayoutText(L"IDS_DELAY"));

    // A country row: its nodes only, its refresh button shown.
    UI::CVelourView* japan = groups->GetChildByIndex(3);
    Command(japan, IDV_GROUP_COUNTRY);
    EXPECT_EQ(groups->GetSelectedRow(), japan);
    EXPECT_TRUE(japan->GetChildById(100001)->IsVisible());
    ASSERT_EQ(nodes->GetAllChild().size(), 3u);
    EXPECT_NE(nodes->RowOf(L"10.0.0.22"), nullptr);
    // The private row: private rows and their titles; its button buys.
    UI::CVelourView* own = groups->GetChildByIndex(0);
    Command(own, IDV_GROUP_PRIVATE);
    // Selecting another group row hides Japan's button again.
    EXPECT_FALSE(japan->GetChildById(100001)->IsVisible());
    EXPECT_EQ(nodes->GetAllChild().size(), 9u);
    // One title over the private rows, which stack both values.
    EXPECT_FALSE(dialog_->GetChildById(200112)->IsVisible());
    EXPECT_EQ(dialog_->GetChildById(200113)->GetText(), LayoutText(L"IDS_DURATION_BALANCE2") + L" / " + LayoutText(L"IDS_PRIVATE_IP"));
    UI::CVelourView* buy = own->GetChildById(100001);
    ASSERT_EQ(buy->GetImage(), L"BuyButton.png");
    Command(buy, 100001);
    // The buy button only asks the host to open the purchase page; nothing else is recorded.
    EXPECT_EQ(host.calls, std::vector<std::wstring>{L"purchase"});
    // Back on a country: two columns again.
    Command(japan, IDV_GROUP_COUNTRY);
    EXPECT_TRUE(dialog_->GetChildById(200112)->IsVisible());
    EXPECT_EQ(dialog_->GetChildById(200112)->GetText(), LayoutText(L"IDS_DELAY"));
    EXPECT_EQ(dialog_->GetChildById(200113)->GetText(), LayoutText(L"IDS_LOAD"));
}

// Checking 200124 in group 200013 is answered with pac:off, and 200126 in group 200023 with
// engine:tun. Each choice also checks the matching radio in the view with id 2009, and 200125
// brings back engine:proxy with its mirror.
TEST_F(NodeLayoutTest, ModeRadiosSetTheFlagsAndTheHomeChooser) {
    auto radio = [&](int32_t id) { return dynamic_cast<UI::CVelourRadioButton*>(dialog_->GetChildById(id)); };
    UI::CVelourView* modes = dialog_->GetChildById(2009);
    auto mirror = [&](int32_t id) { return dynamic_cast<UI::CVelourRadioButton*>(modes->GetChildById(id)); };
    ASSERT_TRUE(radio(200124) && mirror(100013));
    dynamic_cast<UI::CVelourRadioGroup*>(dialog_->GetChildById(200013))->SetChecked(radio(200124));
    dynamic_cast<UI::CVelourRadioGroup*>(dialog_->GetChildById(200023))->SetChecked(radio(200126));
    EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"pac:off", L"engine:tun"}));
    EXPECT_TRUE(mirror(100014)->IsChecked());
    EXPECT_FALSE(mirror(100013)->IsChecked());
    EXPECT_TRUE(mirror(100016)->IsChecked());
    EXPECT_FALSE(mirror(100015)->IsChecked());
    dynamic_cast<UI::CVelourRadioGroup*>(dialog_->GetChildById(200023))->SetChecked(radio(200125));
    EXPECT_EQ(host.calls.back(), L"engine:proxy");
    EXPECT_TRUE(mirror(100015)->IsChecked());
}

TEST_F(NodeLayoutTest, DoubleClickedRowConnectsOnlyWhenSignedInAndIdle) {
    layout->StartLoad();
    CNodeListView* nodes = layout->GetNodeList();
    auto dblclk = [&](const std::wstring& ip) {
        ::SendMessage(dialog_->GetHWND(), UI::WM_VELOUR_LIST_ITEM_DBLCLK, 200013,
                      reinterpret_cast<LPARAM>(nodes->RowOf(ip)));
    };
    dblclk(L"10.0.0.21");
    // Signed in and idle: sign-in is asked first, then the row's node is connected.
    EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"sign-in", L"connect:10.0.0.21"}));
    host.calls.clear();
    host.idle = false;
    dblclk(L"10.0.0.21");
    // Not idle: only the sign-in request is recorded.
    EXPECT_EQ(host.calls, std::vector<std::wstring>{L"sign-in"});
    host.calls.clear();
    host.idle = true;
    host.signedIn = false;
    dblclk(L"10.0.0.21");
    // Not signed in: no connect is attempted.
    EXPECT_EQ(host.calls, std::vector<std::wstring>{L"sign-in"});
    // The connect command takes the checked row's node (a copy).
    EXPECT_EQ(layout->CheckedNode(), nullptr);
    nodes->SetChecked(dynamic_cast<UI::CVelourListItem*>(nodes->RowOf(L"10.0.0.23")));
    std::unique_ptr<ServerNode> checked = layout->CheckedNode();
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->name, L"Tokyo-3");
    // The connect menu and stop buttons follow the display state.
    layout->SetState(1);
    EXPECT_TRUE(dialog_->GetChildById(200042)->IsVisible());
    EXPECT_FALSE(dialog_->GetChildById(200043)->IsVisible());
    layout->SetState(0);
    EXPECT_FALSE(dialog_->GetChildById(200042)->IsVisible());
    EXPECT_TRUE(dialog_->GetChildById(200043)->IsVisible());
    EXPECT_EQ(dialog_->GetChildById(200043)->GetMenu(), L"MakeConnect.xml");
}

// Command runs the node dialog modally and returns only once it ends, so the hook finds the dialog
// among the window hosts, selects DE-1's row and confirms. DE-1 then becomes the chooser's node
// and the flag turns to DE.
TEST_F(NodeLayoutTest, TheMoreNodesRowOpensTheNodeDialogAndItsPickIsTheChoice) {
    chooser->GetTabGroup()->SetChecked(Tab(NODE_TYPE_FOREIGN));
    CNodeListItem* more = Rows().back();
    ASSERT_EQ(more->GetId(), 200005);
    bool picked = false;
    plat::headless::SetIdleHook([&] {
        for (const auto& [hwnd, window] : UI::CVelourWindow::s_mapWndHost) {
            auto* nodes = dynamic_cast<CNodeDialog*>(window);
            if (!nodes || !nodes->IsInitDialogFinish() || picked) continue;
            CNodeListView* list = nodes->GetNodeList();
            // return, not continue: the next pass tries again once the row exists.
            if (!list || !list->RowOf(L"10.0.1.6")) return;
            picked = true;
            ::SendMessage(hwnd, WM_COMMAND, 200013, reinterpret_cast<LPARAM>(list->RowOf(L"10.0.1.6")));
            ::PostMessage(hwnd, WM_COMMAND, 300007, 0);
            return;
        }
    });
    Command(more, 200005);
    plat::headless::SetIdleHook(nullptr);
    // picked fails the test when the dialog never showed that row.
    ASSERT_TRUE(picked);
    EXPECT_EQ(chooser->GetFlagImage()->GetImage(), FlagImage(L"DE"));
    std::unique_ptr<ServerNode> node, bridge;
    ASSERT_TRUE(Selected(node, bridge));
    EXPECT_EQ(node->ip, L"10.0.1.6");
}

}  // namespace
}  // namespace picker_test
