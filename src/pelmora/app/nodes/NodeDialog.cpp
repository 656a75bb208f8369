/*
 * Runs the modal node picker. OnInitDialog finds the child views and posts Load to its own window.
 * Load fills the group and node lists from the server list under its lock and starts a ping batch.
 * Each ping answer is marshalled back through WM_CLIENT_RUN_CALL, so delays are written on the
 * window thread. A row press records that row's node address; OK, or a double-click on a row, ends
 * the dialog with 1 only once an address is recorded. The batch is cancelled when the dialog ends
 * and again on destruction.
 */
#include "app/nodes/NodeDialog.h"

#include "app/flow/ClientCore.h"
#include "plat/user.h"

#include "velourui/VelourListItem.h"
#include "velourui/VelourUI.h"

namespace {

constexpr int32_t IDV_LOADING = 100000, IDV_CONTENT = 300000, IDV_GROUP_LIST = 300001, IDV_NODE_LIST = 300003,
                  IDV_SWITCH_LOADING = 300004, IDV_OK = 300007, IDV_ROW = 200013;

// A closure handed to the dialog's window; OnRunCall runs it on the window thread.
struct DialogCall {
    std::function<void()> call;
};

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

}  // namespace

VELOUR_BEGIN_MESSAGE_MAP(CNodeDialog, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CNodeDialog::OnRunCall);
    messageMap.AddHandle(UI::WM_VELOUR_LIST_ITEM_DBLCLK, &CNodeDialog::OnListDblClk);
    messageMap.AddCommandHandle(IDV_ROW, &CNodeDialog::OnRowPressed);
    messageMap.AddCommandHandle(IDV_OK, &CNodeDialog::OnOk);
    messageMap.AddCommandRangeHandle(IDV_GROUP_ALL, IDV_GROUP_PRIVATE, &CNodeDialog::OnGroupRow);
VELOUR_END_MESSAGE_MAP()

CNodeDialog::CNodeDialog() : UI::CVelourDialog(L"NodeDialog.xml") {}

CNodeDialog::~CNodeDialog() {
    if (pings_) pings_->Cancel();
}

void CNodeDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    loadingView_ = GetChildById(IDV_LOADING);
    contentArea_ = GetChildById(IDV_CONTENT);
    nodeList_ = dynamic_cast<CNodeListView*>(GetChildById(IDV_NODE_LIST));
    if (nodeList_) {
        nodeList_->SetListMode(NODE_LIST_SELECT);
        nodeList_->SetLoadingView(loadingView_);
    }
    switchLoading_ = GetChildById(IDV_SWITCH_LOADING);
    groupList_ = dynamic_cast<CGroupListView*>(GetChildById(IDV_GROUP_LIST));
    if (groupList_) {
        groupList_->SetNodeList(nodeList_);
        groupList_->SetPingSink(DialogSink());
    }
    // The rows are built once the dialog shows.
    DialogCall* item = new DialogCall{[this] { Load(); }};
    // wParam 1 gives the heap item to OnRunCall to delete; if posting fails nothing else will free
    // it, so it is deleted here.
    if (!::PostMessage(GetHWND(), WM_CLIENT_RUN_CALL, 1, reinterpret_cast<LPARAM>(item))) delete item;
}

void CNodeDialog::Load() {
    std::vector<PingTarget> targets;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        if (groupList_) {
            // Every country; the dialog has no private-nodes row.
            groupList_->DeleteAllChild();
            groupList_->AddAllNodesRow();
            groupList_->AddCountryRows(L"");
        }
        if (nodeList_) {
            if (!g_serverList.nodesByIp.empty()) {
                nodeList_->ShowNodes(g_serverList.nodesByIp, L"");
            } else if (!g_serverList.groups.empty() && !g_serverList.groups.front()->nodes.empty()) {
                // ShowNodes takes a table of plain pointers, so one is built from the first
                // group's owned nodes.
                ServerNodeTable first;
                for (const auto& [ip, node] : g_serverList.groups.front()->nodes) first[ip] = node.get();
                nodeList_->ShowNodes(first, L"");
            }
        }
        // Only non-private nodes are pinged; targets are gathered inside the lock and the batch
        // starts after it is released.
        for (const auto& [ip, node] : g_serverList.nodesByIp)
            if (!node->isPrivate) targets.push_back(MakePingTarget(*node));
    }
    pings_ = NodePinger::Instance().PingTargets(std::move(targets), DialogSink());
    if (loadingView_) loadingView_->SetVisible(FALSE);
    if (contentArea_) contentArea_->SetVisible(TRUE);
    RedrawView(TRUE);
}

PingSink CNodeDialog::DialogSink() {
    // Results come back through the window: once it is gone they are dropped.
    const HWND hwnd = GetHWND();
    return [this, hwnd](const std::wstring& ip, const std::wstring&, int32_t delay) {
        // The item lives on this stack frame: SendMessage returns only after OnRunCall has run it,
        // and wParam 0 keeps OnRunCall from deleting it.
        DialogCall item{[this, ip, delay] {
            if (nodeList_) nodeList_->UpdateDelay(delay, true, ip);
        }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    };
}

void CNodeDialog::OnGroupRow(UINT, WPARAM id, LPARAM source) {
    UI::CVelourView* row = UI::CVelourView::FromParam(source);
    // Only a direct child of the group list whose id matches the command id is acted on.
    if (!groupList_ || !row || row->GetParent() != groupList_ || row->GetId() != static_cast<int32_t>(id)) return;
    if (nodeList_) nodeList_->SetVisible(FALSE);
    if (switchLoading_) switchLoading_->SetVisible(TRUE);
    groupList_->SelectRow(row);
    groupList_->LoadRow(row);
    if (switchLoading_) switchLoading_->SetVisible(FALSE);
    RedrawView(TRUE);
}

LRESULT CNodeDialog::OnRunCall(WPARAM owned, LPARAM lParam) {
    auto* item = reinterpret_cast<DialogCall*>(lParam);
    if (!item) return 0;
    item->call();
    // Posted items (wParam 1) are heap-owned by the message; sent ones belong to the sender's
    // stack.
    if (owned) delete item;
    return 1;
}

void CNodeDialog::OnRowPressed(UINT, WPARAM id, LPARAM source) {
    auto* row = reinterpret_cast<UI::CVelourView*>(source);
    // source arrives as a raw pointer, so IsLiveView is checked before it is read.
    if (id != IDV_ROW || row == nullptr || !UI::CVelourView::IsLiveView(row)) return;
    // The press comes before the list checks the row: the row itself is the pick.
    selectedIp_ = CNodeListView::NodeIpOf(row);
}

LRESULT CNodeDialog::OnListDblClk(WPARAM id, LPARAM) {
    // A double-click on a node row acts as OK, with the row already recorded by OnRowPressed.
    if (id == IDV_ROW) OnOk(0, IDV_OK, 0);
    return 0;
}

void CNodeDialog::OnOk(UINT, WPARAM, LPARAM) {
    // With no node recorded, the dialog hides itself while the warning box is up, then shows again
    // and stays open.
    if (selectedIp_.empty()) {
        ::ShowWindow(GetHWND(), SW_HIDE);
        int state = 0;
        std::wstring edit, tips;
        MsgBox(Text(L"IDS_SELECT_LINE"), Text(L"IDS_WARM_PROMPT"), 0x10, L"", L"", L"", state, edit, tips, 0, 0);
        ::ShowWindow(GetHWND(), SW_SHOW);
        return;
    }
    EndDialog(1);
}

BOOL CNodeDialog::HandleEndDialog() {
    // Stops the pings as the dialog closes; the destructor cancels too.
    if (pings_) pings_->Cancel();
    return UI::CVelourDialog::HandleEndDialog();
}
