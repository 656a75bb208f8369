/*
 * Runs the bridge picker dialog. It copies the target node, fills a group list and a node list
 * from the shared server list, and asks the service on a helper thread for the delay from the
 * target to each candidate host. Each result reaches the window thread as a DialogCall closure
 * carried by WM_CLIENT_RUN_CALL. A shared Loader flag, set when the dialog ends or is destroyed,
 * stops a late worker from touching the dialog. A row press stores a copy of the node, and OK
 * closes with 1 only once such a copy exists.
 */
#include "app/nodes/BridgeSelector.h"

#include "app/flow/HelperThreads.h"

#include "app/flow/ClientCore.h"
#include "app/nodes/CountrySelector.h"
#include "services/api/ApiFrame.h"
#include "services/api/NodeRequests.h"

#include "plat/user.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourUI.h"

#include <atomic>
#include <thread>

namespace {

// Child ids looked up in the layout from BridgeSelector.xml; IDV_ROW is also the command id a node
// row sends when pressed or double-clicked.
constexpr int32_t IDV_LOADING_AREA = 200000, IDV_PROGRESS = 200001, IDV_CONTENT = 300000, IDV_GROUP_LIST = 300001,
                  IDV_NODE_LIST = 300002, IDV_NODE_LOADING = 300003, IDV_BRIDGE_FLAG = 300004,
                  IDV_TARGET_FLAG = 300005, IDV_BRIDGE_NAME = 300006, IDV_TARGET_NAME = 300007, IDV_OK = 300008,
                  IDV_ROW = 200013;

// A closure passed in a message's LPARAM so that OnRunCall runs it on the window's thread; the
// WPARAM tells whether OnRunCall must free it.
struct DialogCall {
    std::function<void()> call;
};

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

}  // namespace

// Keeps the IP of each non-null entry whose country code differs from the excluded one. For
// example, {a: US, b: DE, c: null} with "US" excluded gives {b}, and an empty table gives an empty
// list.
std::vector<std::wstring> BridgeHosts(const ServerNodeTable& nodesByIp,
                                      const std::wstring& excludedCode) {
    std::vector<std::wstring> hosts;
    for (const auto& [ip, node] : nodesByIp)
        if (node && node->code != excludedCode) hosts.emplace_back(ip);
    return hosts;
}

// The ServerPing worker's state: it outlives the dialog when the dialog ends
// first, and then delivers nothing.
struct CBridgeSelector::Loader {
    // The destructor and HandleEndDialog set this on the window thread and the worker reads it,
    // hence atomic; the worker's shared_ptr copy keeps it alive.
    std::atomic<bool> cancelled = false;
};

VELOUR_BEGIN_MESSAGE_MAP(CBridgeSelector, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CBridgeSelector::OnRunCall);
    messageMap.AddHandle(WM_TIMER, &CBridgeSelector::OnTimer);
    messageMap.AddHandle(UI::WM_VELOUR_LIST_ITEM_DBLCLK, &CBridgeSelector::OnListDblClk);
    messageMap.AddCommandHandle(IDV_ROW, &CBridgeSelector::OnRowPressed);
    messageMap.AddCommandHandle(IDV_OK, &CBridgeSelector::OnOk);
    messageMap.AddCommandRangeHandle(IDV_GROUP_ALL, IDV_GROUP_PRIVATE, &CBridgeSelector::OnGroupRow);
VELOUR_END_MESSAGE_MAP()

CBridgeSelector::CBridgeSelector(const ServerNode& target) : UI::CVelourDialog(L"BridgeSelector.xml"), target_(target) {}

CBridgeSelector::~CBridgeSelector() {
    if (loader_) loader_->cancelled = true;
}

void CBridgeSelector::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    loadingArea_ = GetChildById(IDV_LOADING_AREA);
    contentArea_ = GetChildById(IDV_CONTENT);
    progress_ = dynamic_cast<UI::CVelourProgress*>(GetChildById(IDV_PROGRESS));
    groupList_ = dynamic_cast<CGroupListView*>(GetChildById(IDV_GROUP_LIST));
    nodeList_ = dynamic_cast<CNodeListView*>(GetChildById(IDV_NODE_LIST));
    if (progress_) progress_->SetPos(0);
    SetTimer(TIMER_LOADING_PROGRESS, 100, nullptr);
    if (nodeList_) {
        nodeList_->SetListMode(NODE_LIST_BRIDGE);
        nodeList_->SetLoadingView(GetChildById(IDV_NODE_LOADING));
    }
    if (groupList_) {
        groupList_->SetNodeList(nodeList_);
        groupList_->SetPingSink(DialogSink());
    }
    SetChildImage(IDV_TARGET_FLAG, FlagImage(target_.code));
    SetChildText(IDV_TARGET_NAME, target_.name);
    // The lists are built once the dialog shows.
    auto* item = new DialogCall{[this] { Load(); }};
    // Posting makes Load run after the messages that show the dialog. WPARAM 1 makes OnRunCall
    // delete the item; if posting fails nothing else will, so it is deleted here.
    if (!::PostMessage(GetHWND(), WM_CLIENT_RUN_CALL, 1, reinterpret_cast<LPARAM>(item))) delete item;
}

void CBridgeSelector::Load() {
    // One ServerPing request per dialog: a second call finds the loader already set.
    if (loader_) return;
    std::vector<std::wstring> hosts;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        if (groupList_) {
            groupList_->DeleteAllChild();
            groupList_->AddAllNodesRow();
            groupList_->AddCountryRows(target_.code);
        }
        if (nodeList_) {
            if (!g_serverList.nodesByIp.empty()) {
                nodeList_->ShowNodes(g_serverList.nodesByIp, target_.code);
            } else {
                // With no nodes by IP, at most one group is shown. The loop stops at the first
                // null or empty group, skips the target's country, and shows the first other group
                // with nothing excluded. The host list is then empty, since it comes from the
                // empty table.
                for (const auto& group : g_serverList.groups) {
                    if (!group || group->nodes.empty()) break;
                    if (group->code == target_.code) continue;
                    ServerNodeTable table;
                    for (const auto& [ip, node] : group->nodes) table[ip] = node.get();
                    nodeList_->ShowNodes(table, L"");
                    break;
                }
            }
        }
        hosts = BridgeHosts(g_serverList.nodesByIp, target_.code);
    }
    // The service measures from the target node to each candidate; the
    // transfer runs off the window thread.
    loader_ = std::make_shared<Loader>();
    HelperThreads::Program().Start([loader = loader_, hwnd = GetHWND(), remote = target_.ip, hosts = std::move(hosts), this] {
        ServerPingInfo info;
        ApiResponse response;
        std::string text;
        // Each step runs only if the one before succeeded, so parsed is false on a failed request,
        // reply or parse.
        const bool parsed = ApiServerPing(remote, hosts, response) && DecipherReply(response.body, text) &&
                            ParseServerPingReply(info, text);
        if (loader->cancelled) return;
        // The flag is checked again on the window thread because the dialog can end between the
        // two checks. Capturing info by reference holds because SendMessage waits until the
        // closure has run.
        DialogCall item{[this, loader, parsed, &info] {
            if (!loader->cancelled) LoadFinished(parsed, info.delays);
        }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    });
}

void CBridgeSelector::LoadFinished(bool parsed, const std::map<std::wstring, int32_t>& delays) {
    // A failed reply leaves the reply column at "--".
    if (parsed && nodeList_) nodeList_->ApplyBridgeDelays(delays);
    SetThemeHeight(30);
    KillTimer(TIMER_LOADING_PROGRESS);
    if (loadingArea_) loadingArea_->SetVisible(FALSE);
    if (contentArea_) contentArea_->SetVisible(TRUE);
    loaded_ = true;
    RedrawView(TRUE);
}

PingSink CBridgeSelector::DialogSink() {
    const HWND hwnd = GetHWND();
    // The second argument is ignored. SendMessage runs the update on the window thread and blocks
    // the caller until it is done, so the stack item stays valid.
    return [this, hwnd](const std::wstring& ip, const std::wstring&, int32_t delay) {
        DialogCall item{[this, ip, delay] {
            if (nodeList_) nodeList_->UpdateDelayAt(delay, true, DELAY_DIRECT, ip);
        }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    };
}

LRESULT CBridgeSelector::OnRunCall(WPARAM owned, LPARAM lParam) {
    auto* item = reinterpret_cast<DialogCall*>(lParam);
    if (!item) return 0;
    item->call();
    // Owned items were posted from the heap; sent items (WPARAM 0) live on the sender's stack and
    // must not be deleted.
    if (owned) delete item;
    return 1;
}

LRESULT CBridgeSelector::OnTimer(WPARAM id, BOOL& handled) {
    if (id != TIMER_LOADING_PROGRESS) {
        handled = FALSE;
        return 0;
    }
    if (!progress_ || StepLoadingProgress(*progress_)) KillTimer(TIMER_LOADING_PROGRESS);
    return 0;
}

void CBridgeSelector::OnRowPressed(UINT, WPARAM id, LPARAM source) {
    UI::CVelourView* row = UI::CVelourView::FromParam(source);
    // Only rows whose parent is the node list count; a press elsewhere changes nothing.
    if (id != IDV_ROW || !row || !nodeList_ || row->GetParent() != nodeList_) return;
    // The press comes before the list checks the row: the row is the pick.
    std::unique_ptr<ServerNode> node = FindServerNodeCopy(CNodeListView::NodeIpOf(row));
    // An IP no longer in the server list leaves the previous pick in place.
    if (!node) return;
    bridge_ = std::move(node);
    SetChildImage(IDV_BRIDGE_FLAG, FlagImage(bridge_->code));
    SetChildText(IDV_BRIDGE_NAME, bridge_->name);
    for (int32_t view : {IDV_BRIDGE_FLAG, IDV_BRIDGE_NAME})
        if (UI::CVelourView* child = GetChildById(view)) child->RedrawView(TRUE);
}

LRESULT CBridgeSelector::OnListDblClk(WPARAM id, LPARAM) {
    // A double click picks and confirms at once, because the first press has already set bridge_.
    if (id == IDV_ROW) OnOk(0, IDV_OK, 0);
    return 0;
}

void CBridgeSelector::OnOk(UINT, WPARAM, LPARAM) {
    // With no pick, the dialog is hidden while the message box is up, then shown again and left
    // open.
    if (!bridge_) {
        ::ShowWindow(GetHWND(), SW_HIDE);
        int state = 0;
        std::wstring edit, tips;
        MsgBox(Text(L"IDS_NOT_SELECT_BRIDGE_TEXT"), Text(L"IDS_NOT_SELECT_BRIDGE_TITLE"), 0x10, L"", L"", L"", state,
               edit, tips, 0, 0);
        ::ShowWindow(GetHWND(), SW_SHOW);
        return;
    }
    EndDialog(1);
}

void CBridgeSelector::OnGroupRow(UINT, WPARAM id, LPARAM source) {
    UI::CVelourView* row = UI::CVelourView::FromParam(source);
    if (!groupList_ || !nodeList_ || !row || row->GetParent() != groupList_ || row->GetId() != static_cast<int32_t>(id))
        return;
    groupList_->SelectRow(row);
    // The All row reads g_serverList under the lock, as Load does; other rows are loaded by the
    // group list.
    if (row->GetId() == IDV_GROUP_ALL) {
        // All nodes but the target's country.
        std::lock_guard<std::mutex> guard(ServerListLock());
        nodeList_->ShowNodes(g_serverList.nodesByIp, target_.code);
    } else {
        groupList_->LoadRow(row);
    }
}

BOOL CBridgeSelector::HandleEndDialog() {
    // Cancelling before the base ends the dialog keeps a reply that arrives during shutdown from
    // being applied.
    if (loader_) loader_->cancelled = true;
    return UI::CVelourDialog::HandleEndDialog();
}
