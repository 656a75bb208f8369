/*
 * Implements the main window's node views. CNetNodeLayout fills a group list and a node list from
 * the shared server list under its lock, keeps one ping batch running, connects on a row
 * double-click and mirrors its mode radios onto the home page's chooser. In the quick chooser,
 * CNodeTabRadioGroup restyles each CNodeTabRadioButton around the checked tab, then asks its
 * parent CChooseNode to build at most seven rows for that tab's node type. CChooseNode keeps the
 * pick as addresses and country codes under its own lock, and GetSelectedNode turns it into node
 * copies for the connect flow according to g_nRouteMode.
 */
#include "app/nodes/NodeLayout.h"

#include "app/flow/ClientCore.h"
#include "app/nodes/NodeDialog.h"
#include "services/engine/EngineCodes.h"
#include "services/settings/Globals.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <map>

namespace {

// Runs at static initialization through s_register, so layout XML can create the four view classes
// by these names.
void Register() {
    UI::CVelourFactory* factory = UI::CVelourFactory::GetInstance();
    factory->Register("CNetNodeLayout", &CNetNodeLayout::Create);
    factory->Register("CChooseNode", &CChooseNode::Create);
    factory->Register("CNodeTabRadioGroup", &CNodeTabRadioGroup::Create);
    factory->Register("CNodeTabRadioButton", &CNodeTabRadioButton::Create);
}
const UI::CAutoRun s_register(&Register);

// Children of the node layout.
constexpr int32_t IDV_CONTENT = 12001, IDV_LOADING = 12002, IDV_GROUP_LIST = 200001, IDV_NODE_LIST = 200002,
                  IDV_NODE_LOADING = 300004, IDV_STOP = 200042, IDV_CONNECT_MENU = 200043, IDV_TITLE_1 = 200112,
                  IDV_TITLE_2 = 200113, IDV_NODE_ROW = 200013;
// Children of the quick chooser and its rows.
constexpr int32_t IDV_CHECKING = 200006, IDV_TABS = 100001, IDV_FLAG = 200002, IDV_ROWS = 200003,
                  IDV_CHOOSER_ROW = 200004, IDV_MORE_ROW = 200005, IDV_ROW_LABEL = 100001;
// The mode chooser of the home page and its radios.
constexpr int32_t IDV_MODE_CHOOSER = 2009;

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

void Show(UI::CVelourView* view, bool shown) {
    if (view) view->SetVisible(shown ? TRUE : FALSE);
}

// The text of a domestic node's row: the name after its first "-".
std::wstring ShortName(const std::wstring& name) {
    // Example: "A-B-C" becomes "B-C", because only the first dash splits; a name without a dash is
    // returned whole.
    const size_t dash = name.find(L'-');
    return dash == std::wstring::npos ? name : name.substr(dash + 1);
}

// A copy of the listed node of that address, private nodes included (as a
// server node record with the private flag).
std::unique_ptr<ServerNode> FindNodeCopy(const std::wstring& ip) {
    // An empty address matches nothing, so the list lock is not even taken.
    if (ip.empty()) return nullptr;
    std::lock_guard<std::mutex> guard(ServerListLock());
    auto it = g_serverList.nodesByIp.find(ip);
    // Listed nodes are searched first; the private list is searched only when the address is not
    // in nodesByIp.
    if (it != g_serverList.nodesByIp.end() && it->second) return std::make_unique<ServerNode>(*it->second);
    for (const auto& node : g_serverList.privateNodes) {
        if (!node || node->ip != ip) continue;
        auto copy = std::make_unique<ServerNode>();
        // Only the NodeInfo base part of the fresh ServerNode is assigned from the private entry;
        // its other members keep their defaults.
        static_cast<NodeInfo&>(*copy) = *node;
        return copy;
    }
    return nullptr;
}

}  // namespace

NodeType ParseNodeType(const std::wstring& text) {
    if (text == L"Foreign") return NODE_TYPE_FOREIGN;
    if (text == L"Private") return NODE_TYPE_PRIVATE;
    return NODE_TYPE_NATIVE;
}

// ---------------------------------------------------------------------------
// Node layout

VELOUR_BEGIN_MESSAGE_MAP(CNetNodeLayout, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(IDV_STOP, &CNetNodeLayout::OnStop);
    messageMap.AddHandle(UI::WM_VELOUR_RADIO_CHECKED_CHANGE, &CNetNodeLayout::OnRadioChanged);
    messageMap.AddHandle(UI::WM_VELOUR_LIST_ITEM_DBLCLK, &CNetNodeLayout::OnRowDblClk);
    messageMap.AddCommandRangeHandle(IDV_GROUP_ALL, IDV_GROUP_PRIVATE, &CNetNodeLayout::OnGroupRow);
VELOUR_END_MESSAGE_MAP()

CNetNodeLayout::CNetNodeLayout(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}

CNetNodeLayout::~CNetNodeLayout() {
    if (pings_) pings_->Cancel();
}

UI::CVelourView* CNetNodeLayout::Create(UI::CVelourView* parent) { return new CNetNodeLayout(parent); }

std::wstring CNetNodeLayout::GetClassNameW() const { return L"CNetNodeLayout"; }

void CNetNodeLayout::HandleBuildFinish() {
    // Children exist only once the layout XML is built, so they are looked up here, before the
    // base class finishes the build.
    groupList_ = dynamic_cast<CGroupListView*>(GetChildById(IDV_GROUP_LIST));
    nodeList_ = dynamic_cast<CNodeListView*>(GetChildById(IDV_NODE_LIST));
    if (groupList_) groupList_->SetNodeList(nodeList_);
    if (nodeList_) {
        nodeList_->SetLoadingView(GetChildById(IDV_NODE_LOADING));
        nodeList_->SetListMode(NODE_LIST_SERVER);
        nodeList_->SetColumnTitles(GetChildById(IDV_TITLE_1), GetChildById(IDV_TITLE_2));
    }
    if (UI::CVelourView* menu = GetChildById(IDV_CONNECT_MENU)) {
        menu->SetMenu(L"MakeConnect.xml");
        menu->SetMenuPopup(TRUE);
    }
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

void CNetNodeLayout::SetState(int32_t state) {
    // State 0 shows only the connect menu; any other value shows only the stop button.
    Show(GetChildById(IDV_CONNECT_MENU), state == 0);
    Show(GetChildById(IDV_STOP), state != 0);
    RedrawView(TRUE);
}

void CNetNodeLayout::ShowLoading() {
    Show(GetChildById(IDV_CONTENT), false);
    Show(GetChildById(IDV_LOADING), true);
    RedrawView(TRUE);
}

void CNetNodeLayout::StartLoad() {
    std::vector<PingTarget> targets;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        if (groupList_) {
            groupList_->DeleteAllChild();
            // Unlike the node dialog's group list, this one starts with the private-nodes row.
            groupList_->AddPrivateRow();
            groupList_->AddAllNodesRow();
            groupList_->AddCountryRows(L"");
        }
        if (nodeList_) {
            // Fallback order: all listed nodes, else the first group's nodes, else an empty table,
            // so stale rows are cleared.
            if (!g_serverList.nodesByIp.empty()) {
                nodeList_->LoadServerNodes(g_serverList.nodesByIp);
            } else if (!g_serverList.groups.empty() && g_serverList.groups.front() &&
                       !g_serverList.groups.front()->nodes.empty()) {
                nodeList_->LoadServerNodes(GroupNodeTable(*g_serverList.groups.front()));
            } else {
                nodeList_->LoadServerNodes({});
            }
        }
        // Targets are gathered inside the lock; the pings start after it is released.
        targets = PingTargetsOf(g_serverList.nodesByIp);
    }
    // The rows show at once; their delays follow as the pings answer.
    if (pings_) pings_->Cancel();
    pings_.reset();
    NodeViewHost* host = GetNodeViewHost();
    if (!targets.empty() && host) {
        if (PingSink sink = host->MainPingSink()) pings_ = NodePinger::Instance().PingTargets(std::move(targets), sink);
    }
    Show(GetChildById(IDV_LOADING), false);
    Show(GetChildById(IDV_CONTENT), true);
    RedrawView(TRUE);
}

std::unique_ptr<ServerNode> CNetNodeLayout::CheckedNode() const {
    if (!nodeList_) return nullptr;
    // FindNodeCopy returns nothing for an empty address and for a node that is no longer listed.
    return FindNodeCopy(CNodeListView::NodeIpOf(nodeList_->GetChecked()));
}

void CNetNodeLayout::OnStop(UINT, WPARAM, LPARAM) {
    // The disconnect is queued to the owner dialog's window rather than handled inside the click.
    if (UI::CVelourDialog* owner = GetOwner())
        ::PostMessage(owner->GetHWND(), WM_CLIENT_ENGINE_STATE, ENGINE_DISCONNECT, REASON_NONE);
}

void CNetNodeLayout::OnGroupRow(UINT, WPARAM id, LPARAM source) {
    UI::CVelourView* row = UI::CVelourView::FromParam(source);
    // Only a direct child of the group list whose id matches the command id is acted on.
    if (!groupList_ || !row || row->GetParent() != groupList_ || row->GetId() != static_cast<int32_t>(id)) return;
    groupList_->SelectRow(row);
    groupList_->LoadRow(row);
}

LRESULT CNetNodeLayout::OnRowDblClk(WPARAM id, LPARAM lParam) {
    UI::CVelourView* row = UI::CVelourView::FromParam(lParam);
    NodeViewHost* host = GetNodeViewHost();
    if (id != IDV_NODE_ROW || !row || !nodeList_ || row->GetParent() != nodeList_ || !host) return 0;
    // The address is copied out before the host calls, and the node is looked up afresh after
    // them. A list reload in between therefore yields no connection rather than a stale record.
    const std::wstring ip = CNodeListView::NodeIpOf(row);
    // EnsureSignedIn and then ConnectIdle must both return true before any connection is
    // attempted.
    if (!host->EnsureSignedIn()) return 0;
    if (!host->ConnectIdle()) return 0;
    if (std::unique_ptr<ServerNode> node = FindNodeCopy(ip)) host->ConnectTo(*node);
    return 0;
}

LRESULT CNetNodeLayout::OnRadioChanged(WPARAM, LPARAM lParam) {
    auto* radio = dynamic_cast<UI::CVelourRadioButton*>(UI::CVelourView::FromParam(lParam));
    if (!radio) return 0;
    NodeViewHost* host = GetNodeViewHost();
    int32_t on, off, group;
    // Each radio id maps to one host setting, plus the ids of the matching pair in the home
    // chooser and of their container. For example, 200124 turns PAC mode off; 100014 then takes
    // this radio's checked state and 100013 the opposite.
    switch (radio->GetId()) {
    case 200123: if (host) host->SetPacMode(true); on = 100013; off = 100014; group = 100003; break;
    case 200124: if (host) host->SetPacMode(false); on = 100014; off = 100013; group = 100003; break;
    case 200125: if (host) host->SetTunEngine(false); on = 100015; off = 100016; group = 100004; break;
    case 200126: if (host) host->SetTunEngine(true); on = 100016; off = 100015; group = 100004; break;
    default: return 0;
    }
    // The home page's mode chooser shows the same choice.
    UI::CVelourDialog* owner = GetOwner();
    UI::CVelourView* chooser = owner ? owner->GetChildById(IDV_MODE_CHOOSER) : nullptr;
    if (!chooser) return 0;
    auto* first = dynamic_cast<UI::CVelourRadioButton*>(chooser->GetChildById(on));
    auto* second = dynamic_cast<UI::CVelourRadioButton*>(chooser->GetChildById(off));
    // Mirroring needs the container and both radios; without them only the host setting changes.
    if (chooser->GetChildById(group) && first && second) {
        const BOOL checked = radio->IsChecked();
        first->SetChecked(checked);
        second->SetChecked(!checked);
        first->RedrawView(FALSE);
        second->RedrawView(FALSE);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tabs of the quick chooser

CNodeTabRadioButton::CNodeTabRadioButton(UI::CVelourView* parent) : UI::CVelourRadioButton(parent) {}

UI::CVelourView* CNodeTabRadioButton::Create(UI::CVelourView* parent) { return new CNodeTabRadioButton(parent); }

std::wstring CNodeTabRadioButton::GetClassNameW() const { return L"CNodeTabRadioButton"; }

void CNodeTabRadioButton::InitAttribute(const UI::CXMLNode& node) {
    std::wstring value;
    // Read before the base init; a tab without a NodeType attribute stays native.
    if (node.GetAttribute(L"NodeType", value)) type_ = ParseNodeType(value);
    UI::CVelourRadioButton::InitAttribute(node);
}

void CNodeTabRadioButton::HandleBuildFinish() {
    const int32_t ids[4] = {100001, 100002, 100003, 100006};
    for (int i = 0; i < 4; ++i) pieces_[i] = GetChildById(ids[i]);
    text_ = GetChildById(100004);
    // The tabs after this one do not exist yet while it is built: their
    // positions are known when the group first checks a tab.
    index_ = GetParent() ? GetParent()->GetChildIndex(this) : 0;
    if (index_ == 0) {
        first_ = true;
        if (pieces_[2]) pieces_[2]->SetLayoutAlignParentLeft(0);
        if (pieces_[3]) {
            pieces_[3]->SetLayoutAlignParentRight(38);
            pieces_[3]->SetVisible(FALSE);
        }
    }
    UI::CVelourRadioButton::HandleBuildFinish();
}

void CNodeTabRadioButton::SetTextColor(const wchar_t* color) {
    if (auto* text = dynamic_cast<UI::CVelourTextView*>(text_)) text->SetFontColor(color);
}

void CNodeTabRadioButton::UpdateTabState(int32_t checkedIndex) {
    UI::CVelourView* parent = GetParent();
    if (parent) {
        // Index and last flag are recomputed because all sibling tabs exist by now.
        index_ = parent->GetChildIndex(this);
        last_ = index_ == static_cast<int32_t>(parent->GetAllChild().size()) - 1;
    }
    first_ = index_ == 0;
    UI::CVelourView* left = pieces_[0];
    UI::CVelourView* right = pieces_[1];
    UI::CVelourView* line = pieces_[3];
    // Example with three tabs and tab 1 checked. Tab 0 hides its left piece (it is first) and its
    // right piece, and aligns its line right 38. Tab 1 hides its line, turns green and shows both
    // side pieces. Tab 2 hides its left piece, shows its right one and aligns its line left 38.
    if (index_ == checkedIndex) {
        if (line) line->SetVisible(FALSE);
        SetTextColor(L"ID_COLOR_GREEN");
        if (left) left->SetVisible(first_ ? FALSE : TRUE);
        if (right) right->SetVisible(TRUE);
    } else {
        if (line) line->SetVisible(TRUE);
        SetTextColor(L"ID_COLOR_TEXT");
        if (index_ < checkedIndex) {
            if (index_ == checkedIndex - 1 && line) line->SetLayoutAlignParentRight(38);
            if (left) left->SetVisible(first_ ? FALSE : TRUE);
            if (right) right->SetVisible(FALSE);
        } else {
            if (index_ == checkedIndex + 1 && line) line->SetLayoutAlignParentLeft(38);
            if (left) left->SetVisible(FALSE);
            if (right) right->SetVisible(TRUE);
        }
    }
    if (parent) parent->RedrawView(TRUE);
}

void CNodeTabRadioButton::HandleMouseEnter() {
    // Hover colours apply only to unchecked tabs; the checked tab keeps the green set by
    // UpdateTabState.
    if (IsChecked()) return;
    SetTextColor(L"ID_COLOR_GREEN_1");
    if (text_) text_->RedrawView(TRUE);
}

void CNodeTabRadioButton::HandleMouseLeave() {
    if (IsChecked()) return;
    SetTextColor(L"ID_COLOR_TEXT");
    if (text_) text_->RedrawView(TRUE);
}

CNodeTabRadioGroup::CNodeTabRadioGroup(UI::CVelourView* parent) : UI::CVelourRadioGroup(parent) {}

UI::CVelourView* CNodeTabRadioGroup::Create(UI::CVelourView* parent) { return new CNodeTabRadioGroup(parent); }

std::wstring CNodeTabRadioGroup::GetClassNameW() const { return L"CNodeTabRadioGroup"; }

void CNodeTabRadioGroup::SetChecked(UI::CVelourRadioButton* button) {
    auto* tab = dynamic_cast<CNodeTabRadioButton*>(button);
    // A button that is not a tab is ignored entirely, the base SetChecked included.
    if (!tab) return;
    const int32_t index = GetChildIndex(tab);
    for (UI::CVelourView* child : GetAllChild())
        if (auto* other = dynamic_cast<CNodeTabRadioButton*>(child)) other->UpdateTabState(index);
    // The parent chooser rebuilds its rows before the base records the check; ShowNodeType skips
    // the rebuild when that type is already shown.
    if (auto* chooser = dynamic_cast<CChooseNode*>(GetParent())) chooser->ShowNodeType(tab);
    UI::CVelourRadioGroup::SetChecked(button);
}

// ---------------------------------------------------------------------------
// Quick chooser

VELOUR_BEGIN_MESSAGE_MAP(CChooseNode, UI::CVelourRelativeLayout)
    messageMap.AddCommandHandle(IDV_CHOOSER_ROW, &CChooseNode::OnRowClick);
    messageMap.AddCommandHandle(IDV_MORE_ROW, &CChooseNode::OnMoreNodes);
VELOUR_END_MESSAGE_MAP()

CChooseNode::CChooseNode(UI::CVelourView* parent) : UI::CVelourRelativeLayout(parent) {}

UI::CVelourView* CChooseNode::Create(UI::CVelourView* parent) { return new CChooseNode(parent); }

std::wstring CChooseNode::GetClassNameW() const { return L"CChooseNode"; }

void CChooseNode::HandleBuildFinish() {
    checking_ = GetChildById(IDV_CHECKING);
    tabs_ = dynamic_cast<CNodeTabRadioGroup*>(GetChildById(IDV_TABS));
    flag_ = GetChildById(IDV_FLAG);
    rows_ = dynamic_cast<UI::CVelourListView*>(GetChildById(IDV_ROWS));
    // The layout's own flag picture is kept as the one shown whenever no country code is known.
    if (flag_) layoutFlag_ = flag_->GetImage();
    UI::CVelourRelativeLayout::HandleBuildFinish();
}

void CChooseNode::SetEnable(BOOL enable) {
    // Only the tabs and the rows change; the base SetEnable is not called.
    if (tabs_) tabs_->SetEnable(enable);
    if (rows_) rows_->SetEnable(enable);
}

void CChooseNode::ClearChoice() {
    // choice_ is reset under lock_ because GetSelectedNode reads it on the connect thread;
    // chosenCode_ is not guarded by that lock.
    chosenCode_.clear();
    std::lock_guard<std::mutex> guard(lock_);
    choice_ = NodeChoice();
}

void CChooseNode::ShowFlag(const std::wstring& code) {
    if (flag_) flag_->SetImage(code.empty() ? layoutFlag_ : FlagImage(code));
}

std::wstring CChooseNode::CurrentGroupCode() const {
    std::lock_guard<std::mutex> guard(lock_);
    // A node picked in the dialog, or a native or private row, yields an empty code.
    return choice_.clicked && choice_.kind == NODE_ROW_FOREIGN ? choice_.groupCode : std::wstring();
}

bool CChooseNode::HasSelection() const {
    std::lock_guard<std::mutex> guard(lock_);
    return choice_.clicked || choice_.chosen;
}

void CChooseNode::ShowNodeType(CNodeTabRadioButton* tab) {
    if (!tab || !rows_) return;
    struct Row {
        NodeRowKind kind;
        std::wstring key;  // node address or group code
        std::wstring tips;
        std::wstring text;
    };
    std::vector<Row> rows;
    bool more = false;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        // Nothing changes when both lists are empty or the tab's type is already shown; RefreshTab
        // resets shown_ to force a rebuild.
        if (g_serverList.privateNodes.empty() && g_serverList.nodesByIp.empty()) return;
        if (tab->GetNodeType() == shown_) return;
        // add refuses any row after kMaxRows (7) and sets more. For example, 10 domestic nodes
        // give 7 rows plus a more row, while exactly 7 give no more row.
        auto add = [&](Row row) {
            if (static_cast<int>(rows.size()) == kMaxRows) {
                more = true;
                return false;
            }
            rows.push_back(std::move(row));
            return true;
        };
        switch (tab->GetNodeType()) {
        case NODE_TYPE_FOREIGN:
            for (const auto& group : g_serverList.groups)
                if (group && group->foreign && !add({NODE_ROW_FOREIGN, group->code, group->name, group->name})) break;
            break;
        case NODE_TYPE_PRIVATE:
            for (const auto& node : g_serverList.privateNodes)
                if (node && !add({NODE_ROW_PRIVATE, node->ip, node->name, node->name})) break;
            break;
        default:
            for (const auto& group : g_serverList.groups) {
                // Native rows are the nodes of every non-foreign group, in group order, labelled
                // by ShortName; the outer break also stops at the cap.
                if (!group || group->foreign) continue;
                for (const auto& [ip, node] : group->nodes)
                    if (node && !add({NODE_ROW_NATIVE, std::wstring(ip), node->name, ShortName(node->name)})) break;
                if (more) break;
            }
            break;
        }
    }
    // The row data were copied out as strings, so the views are built after the list lock is
    // released. The old choice and flag are dropped because they named rows about to be removed.
    ClearChoice();
    ShowFlag(L"");
    shown_ = tab->GetNodeType();
    rows_->DeleteAllChild();
    auto makeRow = [&](int32_t id) {
        auto* row = new CNodeListItem(rows_);
        row->SetId(id);
        row->SetLayoutHeight(30);
        row->SetImage(L"ListItem.png");
        row->SetLayout(L"MainDialog\\NodeListItem.xml");
        return row;
    };
    for (const Row& row : rows) {
        CNodeListItem* item = makeRow(IDV_CHOOSER_ROW);
        item->SetKind(row.kind);
        item->SetTips(row.tips);
        item->SetChildText(IDV_ROW_LABEL, row.text);
        // Foreign rows keep the country code under GroupCode, the others the address under NodeIp;
        // OnRowClick reads them back by kind.
        item->SetAttribute(row.kind == NODE_ROW_FOREIGN ? L"GroupCode" : L"NodeIp", row.key);
    }
    if (more) {
        // The more row has its own id, so a click on it reaches OnMoreNodes instead of OnRowClick;
        // its kind follows the shown tab.
        CNodeListItem* item = makeRow(IDV_MORE_ROW);
        item->SetKind(shown_ == NODE_TYPE_FOREIGN ? NODE_ROW_FOREIGN
                                                  : shown_ == NODE_TYPE_PRIVATE ? NODE_ROW_PRIVATE : NODE_ROW_NATIVE);
        item->SetChildText(IDV_ROW_LABEL, Text(L"IDS_MORE_NODES"));
        if (shown_ != NODE_TYPE_PRIVATE) item->SetChildFontColor(IDV_ROW_LABEL, L"ID_COLOR_SKYBLUE");
    }
    Show(checking_, false);
    rows_->ResetScrollInfo();
    Show(rows_, true);
    RedrawView(TRUE);
}

void CChooseNode::RefreshTab() {
    if (!tabs_) return;
    UI::CVelourRadioButton* checked = tabs_->GetChecked();
    if (!checked) return;
    // The rows name nodes of the list just replaced: build them again, or
    // take them away when the new list is empty.
    shown_ = NODE_TYPE_NONE;
    bool empty;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        empty = g_serverList.privateNodes.empty() && g_serverList.nodesByIp.empty();
    }
    // ShowNodeType returns early on an empty list, so the stale rows are removed here and the
    // checking view is shown instead.
    if (empty && rows_) {
        ClearChoice();
        ShowFlag(L"");
        rows_->DeleteAllChild();
        Show(rows_, false);
        Show(checking_, true);
        RedrawView(TRUE);
    }
    // Re-checking goes through CNodeTabRadioGroup::SetChecked, which calls ShowNodeType.
    tabs_->SetChecked(checked);
}

void CChooseNode::OnRowClick(UINT, WPARAM, LPARAM source) {
    auto* row = dynamic_cast<CNodeListItem*>(UI::CVelourView::FromParam(source));
    if (!row || row->GetParent() != rows_) return;
    std::wstring code;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A click replaces the whole choice, dropping any node picked in the dialog.
        choice_ = NodeChoice();
        choice_.clicked = true;
        choice_.kind = row->GetKind();
        if (row->GetKind() == NODE_ROW_FOREIGN) {
            choice_.groupCode = row->GetAttribute(L"GroupCode");
            code = choice_.groupCode;
        } else {
            choice_.nodeIp = row->GetAttribute(L"NodeIp");
        }
    }
    // For native and private rows the flag code comes from a fresh copy of the node. If the
    // address is no longer listed, the code stays empty and the layout's flag shows.
    if (row->GetKind() != NODE_ROW_FOREIGN) {
        std::unique_ptr<ServerNode> node = FindNodeCopy(row->GetAttribute(L"NodeIp"));
        if (node) code = node->code;
    }
    chosenCode_ = code;
    ShowFlag(code);
    if (GetParent()) GetParent()->RedrawView(TRUE);
}

void CChooseNode::OnMoreNodes(UINT, WPARAM, LPARAM) {
    // The choice and the checked row are cleared before the dialog opens, so cancelling it leaves
    // no selection.
    ClearChoice();
    if (rows_) rows_->SetChecked(nullptr);
    UI::CVelourDialog* owner = GetOwner();
    CNodeDialog dialog;
    if (dialog.DoModal(owner ? owner->GetHWND() : HWND()) != 1) return;
    // SetChosenNode ignores a null node, so a pick that cannot be found leaves the cleared state.
    SetChosenNode(FindServerNodeCopy(dialog.GetSelectedIp()));
}

void CChooseNode::SetChosenNode(std::unique_ptr<ServerNode> node) {
    // A null node leaves the current state unchanged.
    if (!node) return;
    chosenCode_ = node->code;
    ShowFlag(chosenCode_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        choice_.chosen = std::move(node);
    }
    if (GetParent()) GetParent()->RedrawView(TRUE);
}

bool CChooseNode::GetSelectedNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) {
    NodeChoice choice;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A snapshot, including a deep copy of the chosen node, is taken under lock_, so the rest
        // runs without holding it. On false, node and bridge are left untouched.
        if (!choice_.clicked && !choice_.chosen) return false;
        choice.clicked = choice_.clicked;
        choice.kind = choice_.kind;
        choice.nodeIp = choice_.nodeIp;
        choice.groupCode = choice_.groupCode;
        if (choice_.chosen) choice.chosen = std::make_unique<ServerNode>(*choice_.chosen);
    }
    // The fastest node of a group, its heap refilled by pings when empty.
    auto bestOf = [](const std::wstring& code) -> std::unique_ptr<ServerNode> {
        bool empty = true;
        {
            std::lock_guard<std::mutex> guard(ServerListLock());
            auto group = g_serverList.groupsByCode.find(code);
            if (group == g_serverList.groupsByCode.end() || !group->second) return nullptr;
            empty = group->second->bestNodes.Size() == 0;
        }
        // The list lock is not held while waiting for the pings. The group is looked up again
        // afterwards because the list may have been replaced in the meantime.
        if (empty)
            if (NodeViewHost* host = GetNodeViewHost()) host->PingGroupAndWait(code);
        std::lock_guard<std::mutex> guard(ServerListLock());
        auto group = g_serverList.groupsByCode.find(code);
        if (group == g_serverList.groupsByCode.end() || !group->second) return nullptr;
        ServerNode* best = group->second->bestNodes.PopBest();
        return best ? std::make_unique<ServerNode>(*best) : nullptr;
    };
    switch (g_nRouteMode) {
    // The dialog's chosen node becomes node, and the best node of the home country
    // (g_serverList.isocode) becomes bridge. The home group is searched before the choice is
    // checked; if either is missing, the result is false.
    case 1: {
        std::wstring home;
        {
            std::lock_guard<std::mutex> guard(ServerListLock());
            home = g_serverList.isocode;
        }
        std::unique_ptr<ServerNode> best = bestOf(home);
        if (!best || !choice.chosen) return false;
        node = std::move(choice.chosen);
        bridge = std::move(best);
        return true;
    }
    case 2:
        // A dialog pick wins. Otherwise a foreign row gives its group's best node, and a native or
        // private row gives a copy of its node; bridge is left untouched.
        if (choice.chosen) {
            node = std::move(choice.chosen);
            return true;
        }
        if (choice.kind == NODE_ROW_FOREIGN) {
            if (choice.groupCode.empty()) return false;
            node = bestOf(choice.groupCode);
            return node != nullptr;
        }
        node = FindNodeCopy(choice.nodeIp);
        return node != nullptr;
    // Any other route mode gives no node.
    default:
        return false;
    }
}
