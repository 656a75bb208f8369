// The node dialog: the server list's nodes in reply order, a pressed row
// picked and confirmed with OK, ping results written into the rows.
#include "picker_fixture.h"

#include "app/flow/ClientCore.h"
#include "app/nodes/NodeDialog.h"

namespace picker_test {
namespace {

// Fills the shared server list, under its lock, with one group JP of three loopback nodes whose
// pings go to port 9.
class NodeDialogTest : public PickerTest {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
        auto group = std::make_unique<ServerGroup>();
        group->code = L"JP";
        group->name = L"Japan";
        for (int i = 1; i <= 3; ++i) {
            auto node = std::make_unique<ServerNode>();
            node->ip = L"127.0.0." + std::to_wstring(i);
            node->name = L"Tokyo-" + std::to_wstring(i);
            node->code = L"JP";
            node->index = 4 - i;  // reply order: .3, .2, .1
            node->pingPort = listenerPort;
            node->pingHost = "127.0.0.1";
            // nodesByIp holds a raw pointer to the node that the group's unique_ptr owns, so it is
            // taken before the move.
            g_serverList.nodesByIp[node->ip] = node.get();
            group->nodes[node->ip] = std::move(node);
        }
        g_serverList.groupsByCode[L"JP"] = group.get();
        g_serverList.groups.push_back(std::move(group));
    }
    void TearDown() override {
        // Waits up to 5000 for the pinger to go idle before the list is cleared under the lock.
        NodePinger::Instance().WaitIdle(5000);
        std::lock_guard<std::mutex> guard(ServerListLock());
        g_serverList.Clear();
    }
    int listenerPort = 9;  // pings fail fast: "--" in black
};

TEST_F(NodeDialogTest, APressedRowConfirmedWithOkIsThePick) {
    CNodeDialog dialog;
    int step = 0;
    std::vector<std::wstring> order, groups;
    plat::headless::SetIdleHook([&] {
        if (!dialog.GetHWND() || !dialog.IsInitDialogFinish()) return;
        CNodeListView* list = dialog.GetNodeList();
        // Acts only once all three rows are listed.
        if (!list || list->GetAllChild().size() != 3) return;
        if (step == 0) {
            for (int32_t i = 0; i < 3; ++i) order.push_back(CNodeListView::NodeIpOf(list->GetChildByIndex(i)));
            for (UI::CVelourView* row : dialog.GetGroupList()->GetAllChild())
                groups.push_back(row->GetId() == IDV_GROUP_ALL ? L"all" : CGroupListView::GroupCodeOf(row));
            ++step;
            ClickView(dialog.GetHWND(), list->RowOf(L"127.0.0.2")->GetRect());
        } else if (step == 1 && !dialog.GetSelectedIp().empty()) {
            ++step;
            ClickView(dialog.GetHWND(), dialog.GetChildById(300007)->GetRect());
        } else if (step < 100 && ++step == 100) {
            ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(dialog.DoModal(HWND()), 1);
    plat::headless::SetIdleHook(nullptr);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"127.0.0.3", L"127.0.0.2", L"127.0.0.1"}));
    // The all-nodes row and one row per country; no private-nodes row.
    EXPECT_EQ(groups, (std::vector<std::wstring>{L"all", L"JP"}));
    EXPECT_EQ(dialog.GetSelectedIp(), L"127.0.0.2");
}

TEST_F(NodeDialogTest, ClosedWithoutAPickGivesNone) {
    CNodeDialog dialog;
    bool closed = false;
    plat::headless::SetIdleHook([&] {
        // closed makes the close posted only once, at the first ready pass.
        if (closed || !dialog.GetHWND() || !dialog.IsInitDialogFinish()) return;
        closed = true;
        ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
    });
    EXPECT_NE(dialog.DoModal(HWND()), 1);
    EXPECT_TRUE(dialog.GetSelectedIp().empty());
}

}  // namespace
}  // namespace picker_test
