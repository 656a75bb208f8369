/*
 * Builds and updates the node list and the group list beside it. The group list holds an all-nodes
 * row, a private row and one row per country. LoadRow reads the chosen row's nodes from
 * g_serverList under ServerListLock and hands them to CNodeListView, which rebuilds its rows and
 * keeps a table from node address to row. ShowNodes picks one of three row layouts by the list's
 * mode, and LoadPrivateNodes uses its own layout. Ping results reach rows only through that table,
 * each call under the list's recursive lock, and updates marked idle-only are dropped while a load
 * runs. The group list's row button starts a ping refresh of the selected group, and it starts
 * none while the last one is unfinished.
 */
#include "app/nodes/NodeListView.h"

#include "app/flow/ClientCore.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <cstdio>

namespace {

// Maps the three class names used in layout files to their creators; s_register runs it when this
// file's statics are set up.
void Register() {
    UI::CVelourFactory::GetInstance()->Register("CNodeListView", &CNodeListView::Create);
    UI::CVelourFactory::GetInstance()->Register("CNodeListItem", &CNodeListItem::Create);
    UI::CVelourFactory::GetInstance()->Register("CGroupListView", &CGroupListView::Create);
}
const UI::CAutoRun s_register(&Register);

constexpr int32_t IDV_LIST_ROW = 200013;
constexpr int32_t IDV_NAME = 100011, IDV_COL2 = 100012, IDV_COL3 = 100013, IDV_COL4 = 100014;

std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// The host the node views call; null until SetNodeViewHost, and each use in this file checks for
// null first.
NodeViewHost* s_host = nullptr;

// Children of a group row.
constexpr int32_t IDV_ROW_BUTTON = 100001, IDV_ROW_FLAG = 100002, IDV_ROW_TEXT = 100003;

void Show(UI::CVelourView* view, bool shown) {
    if (view) view->SetVisible(shown ? TRUE : FALSE);
}

// Formats narrow and widens byte by byte, which holds because the output is ASCII: 2.5 gives
// L"2.50".
std::wstring Fixed2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

// A layout without that child is left untouched; otherwise both the text and the colour id are set
// on the child.
void SetColumn(UI::CVelourView* row, int32_t id, const ColumnText& column) {
    UI::CVelourView* child = row->GetChildById(id);
    if (!child) return;
    child->SetText(column.text);
    row->SetChildFontColor(id, column.color);
}

// Clamps the load into the bar's range: -5 shows 0, and 150 on a bar of range 100 shows 100. A
// child that is not a progress bar is left alone.
void SetLoad(UI::CVelourView* row, int32_t id, int32_t load) {
    if (auto* bar = dynamic_cast<UI::CVelourProgress*>(row->GetChildById(id)))
        bar->SetPos(std::min<uint64_t>(static_cast<uint64_t>(std::max(load, 0)), bar->GetRange()));
}

}  // namespace

// A delay outside the shown range still gets a colour by the same threshold: 0 gives "--" in
// black, 350 gives "350 ms" in red, and 1500 gives "--" in red.
ColumnText FormatDelay(int32_t delay) {
    ColumnText out;
    out.text = delay >= 1 && delay <= 1000 ? std::to_wstring(delay) + L" ms" : L"--";
    out.color = delay < 301 ? L"ID_COLOR_BLACK" : L"ID_COLOR_RED";
    return out;
}

// 172800 seconds gives 2.00 days in red. 7200 is 0.08 days, so hours are used instead: 2.00 in
// red. 3000000 gives 34.72 days in black.
ColumnText FormatTimeLeft(int32_t expire) {
    ColumnText out;
    if (expire < 1) {
        out.text = Text(L"IDS_EXPIRED");
        out.color = L"ID_COLOR_RED";
        return out;
    }
    const double days = expire / 86400.0;
    out.text = days >= 1 ? Fixed2(days) + Text(L"IDS_DAY") : Fixed2(expire / 3600.0) + Text(L"IDS_HOUR");
    out.color = days < 30 ? L"ID_COLOR_RED" : L"ID_COLOR_BLACK";
    return out;
}

CNodeListView::CNodeListView(UI::CVelourView* parent) : UI::CVelourListView(parent) {}

CNodeListView::~CNodeListView() = default;

UI::CVelourView* CNodeListView::Create(UI::CVelourView* parent) { return new CNodeListView(parent); }

std::wstring CNodeListView::GetClassNameW() const { return L"CNodeListView"; }

namespace {

// The rows' values end this far in from the list's right edge.
constexpr int32_t kValueInset = 8;

// Returns the offset of the view's align-parent-right rule, or 0 when the view has no such rule.
int32_t RightOffset(const UI::CVelourView* view) {
    for (const auto& [kind, rule] : view->GetLayoutRelative())
        if (kind == UI::RelativeRuleType::AlignParentRight) return rule.second;
    return 0;
}

}  // namespace

// Captures the widths as laid out and the second title's right offset once, so ShowColumnTitles
// can switch to the stacked header and back to exactly these values. Either view may be null.
void CNodeListView::SetColumnTitles(UI::CVelourView* first, UI::CVelourView* second) {
    titles_[0] = first;
    titles_[1] = second;
    for (int i = 0; i < 2; ++i) titleWidths_[i] = titles_[i] ? titles_[i]->GetLayoutWidth() : 0;
    if (second) titleRight_ = RightOffset(second);
}

// The header follows the rows: two columns over rows of two columns, or one
// title naming both over rows that stack both values at their right end.
void CNodeListView::ShowColumnTitles(const std::wstring& first, const std::wstring& second, bool stacked) {
    UI::CVelourView* left = titles_[0];
    auto* right = dynamic_cast<UI::CVelourTextView*>(titles_[1]);
    // Without both views, or when the second is not a text view, only the texts change and no
    // layout is touched.
    if (!left || !right) {
        if (left) left->SetText(first);
        if (titles_[1]) titles_[1]->SetText(second);
        return;
    }
    left->SetText(stacked ? std::wstring() : first);
    left->SetVisible(stacked ? FALSE : TRUE);
    right->SetText(stacked ? first + L" / " + second : second);
    right->SetHorzAlignment(stacked ? plat::StringAlignment::Far : plat::StringAlignment::Near);
    // Over the stacked values: as wide as both columns, ending where the
    // rows' values end, 8 pixels in from the list's right edge.
    const int32_t width = stacked ? titleWidths_[0] + titleWidths_[1] + 40 : titleWidths_[1];
    // With title widths 60 and 80, the stacked title is 60 + 80 + 40 = 180 wide; its right offset
    // is the list's own offset plus kValueInset.
    const int32_t rightOffset = stacked ? RightOffset(this) + kValueInset : titleRight_;
    // The layout changes only when width or offset differ. Setting the parent's rect to itself
    // makes the parent lay out its children again with the new values.
    if (right->GetLayoutWidth() != width || RightOffset(right) != rightOffset) {
        right->SetLayoutWidth(width);
        right->SetLayoutAlignParentRight(rightOffset);
        if (UI::CVelourView* parent = right->GetParent()) parent->SetRect(parent->GetRect());
    }
    left->RedrawView(TRUE);
    right->RedrawView(TRUE);
}

// The table is cleared before the children are deleted, so it never holds pointers to deleted
// rows.
void CNodeListView::DeleteRows() {
    rowsByIp_.clear();
    DeleteAllChild();
}

UI::CVelourView* CNodeListView::RowOf(const std::wstring& ip) const {
    auto it = rowsByIp_.find(ip);
    return it == rowsByIp_.end() ? nullptr : it->second;
}

std::wstring CNodeListView::NodeIpOf(const UI::CVelourView* row) { return row ? row->GetAttribute(L"NodeIp") : L""; }

// Each row is a child of this list built from the layout file. Its attribute holds the record's
// address, and NodeIp holds a copy of the address string, so NodeIpOf never has to read the
// record. IDV_NAME is filled only when the layout has it.
UI::CVelourView* CNodeListView::AddRow(const NodeInfo& node, const wchar_t* layout) {
    auto* row = new UI::CVelourListItem(this);
    row->SetId(IDV_LIST_ROW);
    row->SetLayoutHeight(kNodeRowHeight);
    row->SetImage(L"ListItem.png");
    row->SetLayout(layout);
    row->SetAttribute(reinterpret_cast<intptr_t>(&node));
    row->SetAttribute(L"NodeIp", node.ip);
    if (row->GetChildById(IDV_NAME)) row->SetChildText(IDV_NAME, node.name);
    return row;
}

// The lock is held for the whole rebuild. It is recursive, so LoadServerNodes can call this while
// already holding it.
void CNodeListView::ShowNodes(const ServerNodeTable& table, const std::wstring& excludedCode) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<const ServerNode*> nodes;
    // A node is kept when its code differs from excludedCode. With an empty excludedCode, that
    // drops nodes without a code, so LoadServerNodes lists only nodes that have one.
    for (const auto& [ip, node] : table)
        if (node && node->code != excludedCode && !(excludedCode.empty() && node->code.empty())) nodes.push_back(node);
    // stable_sort keeps the table's iteration order among nodes with equal index.
    std::stable_sort(nodes.begin(), nodes.end(), [](const ServerNode* a, const ServerNode* b) { return a->index < b->index; });
    DeleteRows();
    for (const ServerNode* node : nodes) {
        // Column ids differ by mode: the server layout has comment, delay and load in columns 2 to
        // 4, and the select layout has delay and load in columns 2 and 3.
        switch (mode_) {
        case NODE_LIST_SERVER: {
            UI::CVelourView* row = AddRow(*node, L"ServerNodeItem.xml");
            if (row->GetChildById(IDV_COL2)) row->SetChildText(IDV_COL2, node->comment);
            SetColumn(row, IDV_COL3, FormatDelay(node->delay));
            SetLoad(row, IDV_COL4, node->load);
            rowsByIp_[node->ip] = row;
            break;
        }
        case NODE_LIST_SELECT: {
            UI::CVelourView* row = AddRow(*node, L"SelectNodeItem.xml");
            SetColumn(row, IDV_COL2, FormatDelay(node->delay));
            SetLoad(row, IDV_COL3, node->load);
            rowsByIp_[node->ip] = row;
            break;
        }
        // Bridge rows show the direct delay in column 2, load in column 4, and, when the last
        // ApplyBridgeDelays held this address, its reply delay in column 3.
        case NODE_LIST_BRIDGE: {
            UI::CVelourView* row = AddRow(*node, L"BridgeListItem.xml");
            if (row->GetChildById(IDV_COL2)) row->SetChildText(IDV_COL2, L"--");
            SetLoad(row, IDV_COL4, node->load);
            rowsByIp_[node->ip] = row;
            auto known = bridgeDelays_.find(node->ip);
            if (known != bridgeDelays_.end()) SetColumn(row, IDV_COL3, FormatDelay(known->second));
            SetColumn(row, IDV_COL2, FormatDelay(node->delay));
            break;
        }
        }
    }
    // The scroll range is reset after the rows change so scrolling matches the new row count.
    ResetScrollInfo();
    RedrawView(TRUE);
}

// Ends a load: clearing loading_ lets idle-only delay updates apply again, and the parent redraws
// because the list's visibility changed.
void CNodeListView::Finish() {
    if (loadingView_) loadingView_->SetVisible(FALSE);
    SetVisible(TRUE);
    loading_ = false;
    if (GetParent()) GetParent()->RedrawView(TRUE);
}

// loading_ stays set from before the rebuild until Finish, so delay updates with onlyWhenIdle skip
// the rows meanwhile.
void CNodeListView::LoadServerNodes(const ServerNodeTable& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ShowColumnTitles(Text(L"IDS_DELAY"), Text(L"IDS_LOAD"), false);
    loading_ = true;
    ShowNodes(table, L"");
    Finish();
}

// Each private row shows its comment, time left and address; the empty text appears when there are
// none. Stacked titles put both names over the rows' right end.
void CNodeListView::LoadPrivateNodes(const std::vector<std::unique_ptr<PrivateNode>>& nodes) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SetEmptyTips(Text(L"IDS_USER_HOST_ISEMPTY"));
    ShowColumnTitles(Text(L"IDS_DURATION_BALANCE2"), Text(L"IDS_PRIVATE_IP"), true);
    loading_ = true;
    DeleteRows();
    for (const auto& node : nodes) {
        UI::CVelourView* row = AddRow(*node, L"PrivateNodeItem.xml");
        if (row->GetChildById(IDV_COL2)) row->SetChildText(IDV_COL2, node->comment);
        SetColumn(row, IDV_COL3, FormatTimeLeft(node->expire));
        if (row->GetChildById(IDV_COL4)) row->SetChildText(IDV_COL4, node->ip);
        rowsByIp_[node->ip] = row;
    }
    ResetScrollInfo();
    Finish();
}

// In bridge mode the plain update goes to the direct column. Otherwise the delay is column 2 in
// select mode and column 3 in server mode, and only that cell is redrawn.
void CNodeListView::UpdateDelay(int32_t delay, bool onlyWhenIdle, const std::wstring& ip) {
    if (mode_ == NODE_LIST_BRIDGE) return UpdateDelayAt(delay, onlyWhenIdle, DELAY_DIRECT, ip);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (onlyWhenIdle && loading_) return;
    UI::CVelourView* row = RowOf(ip);
    if (!row) return;
    const int32_t column = mode_ == NODE_LIST_SELECT ? IDV_COL2 : IDV_COL3;
    SetColumn(row, column, FormatDelay(delay));
    if (UI::CVelourView* view = row->GetChildById(column)) view->RedrawView(TRUE);
}

void CNodeListView::UpdateDelayAt(int32_t delay, bool onlyWhenIdle, DelayColumn column, const std::wstring& ip) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (onlyWhenIdle && loading_) return;
    UI::CVelourView* row = RowOf(ip);
    if (!row) return;
    // DELAY_DIRECT writes column 2, and DELAY_REPLY writes column 3.
    const int32_t id = column == DELAY_DIRECT ? IDV_COL2 : IDV_COL3;
    SetColumn(row, id, FormatDelay(delay));
    if (UI::CVelourView* view = row->GetChildById(id)) view->RedrawView(TRUE);
}

// Existing rows take the new reply delays now unless a load runs. The map is then stored whole,
// replacing the last one, so ShowNodes fills the reply column of rows it builds later.
void CNodeListView::ApplyBridgeDelays(const std::map<std::wstring, int32_t>& delays) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& [ip, delay] : delays) UpdateDelayAt(delay, true, DELAY_REPLY, ip);
    bridgeDelays_ = delays;
}

// ---- CNodeListItem ----

CNodeListItem::CNodeListItem(UI::CVelourView* parent) : UI::CVelourListItem(parent) {}

CNodeListItem::~CNodeListItem() = default;

UI::CVelourView* CNodeListItem::Create(UI::CVelourView* parent) { return new CNodeListItem(parent); }

std::wstring CNodeListItem::GetClassNameW() const { return L"CNodeListItem"; }

// Caches child 100001 before the base class finishes building, for the hover colours.
void CNodeListItem::HandleBuildFinish() {
    text_ = GetChildById(100001);
    UI::CVelourListItem::HandleBuildFinish();
}

// On enter, the text turns green. The row goes Hot only from Normal and only in a list that allows
// checking items, so any other state is left as it is.
void CNodeListItem::HandleMouseEnter() {
    if (auto* text = dynamic_cast<UI::CVelourTextView*>(text_)) text->SetFontColor(L"ID_COLOR_GREEN");
    auto* list = dynamic_cast<UI::CVelourListView*>(GetParent());
    if (list && list->IsAllowCheckItem() && GetState() == UI::ViewState::Normal) {
        SetState(UI::ViewState::Hot);
        RedrawView(TRUE);
    }
    UI::CVelourView::HandleMouseEnter();
}

// On leave, the text's colour id goes back, and only a Hot row returns to Normal.
void CNodeListItem::HandleMouseLeave() {
    if (auto* text = dynamic_cast<UI::CVelourTextView*>(text_)) text->SetFontColor(L"ID_COLOR_TEXT");
    auto* list = dynamic_cast<UI::CVelourListView*>(GetParent());
    if (list && list->IsAllowCheckItem() && GetState() == UI::ViewState::Hot) {
        SetState(UI::ViewState::Normal);
        RedrawView(TRUE);
    }
    UI::CVelourView::HandleMouseLeave();
}

// ---------------------------------------------------------------------------
// Group list

ServerNodeTable GroupNodeTable(const ServerGroup& group) {
    // The table holds the group's own node pointers, not copies, so it is good only while the
    // group keeps them. Null nodes are skipped.
    ServerNodeTable table;
    for (const auto& [ip, node] : group.nodes)
        if (node) table[ip] = node.get();
    return table;
}

NodeViewHost* GetNodeViewHost() { return s_host; }
void SetNodeViewHost(NodeViewHost* host) { s_host = host; }

// Copies the node under the server list lock, so the caller can keep it after the list is
// reloaded. Returns none when the address is not listed or its entry is null.
std::unique_ptr<ServerNode> FindServerNodeCopy(const std::wstring& ip) {
    std::lock_guard<std::mutex> guard(ServerListLock());
    auto it = g_serverList.nodesByIp.find(ip);
    if (it == g_serverList.nodesByIp.end() || !it->second) return nullptr;
    return std::make_unique<ServerNode>(*it->second);
}

// The refresh button of any group row reaches OnRowButton.
VELOUR_BEGIN_MESSAGE_MAP(CGroupListView, UI::CVelourListView)
    messageMap.AddCommandHandle(IDV_ROW_BUTTON, &CGroupListView::OnRowButton);
VELOUR_END_MESSAGE_MAP()

CGroupListView::CGroupListView(UI::CVelourView* parent) : UI::CVelourListView(parent) {}

// A refresh still running is cancelled when the list is destroyed.
CGroupListView::~CGroupListView() {
    if (refresh_) refresh_->Cancel();
}

UI::CVelourView* CGroupListView::Create(UI::CVelourView* parent) { return new CGroupListView(parent); }

std::wstring CGroupListView::GetClassNameW() const { return L"CGroupListView"; }

// selected_ is cleared first because it points at a child about to be deleted.
void CGroupListView::DeleteAllChild() {
    selected_ = nullptr;
    UI::CVelourListView::DeleteAllChild();
}

// The refresh button starts hidden; SelectRow shows it on the selected row.
UI::CVelourView* CGroupListView::AddRow(int32_t id, const wchar_t* layout, const std::wstring& flag,
                                        const std::wstring& text) {
    auto* row = new UI::CVelourListItem(this);
    row->SetId(id);
    row->SetLayoutHeight(kNodeRowHeight);
    row->SetImage(L"ListItem.png");
    row->SetLayout(layout);
    row->SetChildImage(IDV_ROW_FLAG, flag);
    row->SetChildText(IDV_ROW_TEXT, text);
    Show(row->GetChildById(IDV_ROW_BUTTON), false);
    return row;
}

void CGroupListView::AddAllNodesRow() { AddRow(IDV_GROUP_ALL, L"NodeGroup.xml", L"flag\\ALL.png", Text(L"IDS_ALL_Node")); }

void CGroupListView::AddPrivateRow() {
    AddRow(IDV_GROUP_PRIVATE, L"PrivateGroupItem.xml", L"flag\\rainbow.png", Text(L"IDS_PRIVATE_NODE"));
}

// Reads g_serverList.groups without taking the lock, since the caller holds it. Each row keeps its
// code in GroupCode for GroupCodeOf and LoadRow.
void CGroupListView::AddCountryRows(const std::wstring& excludedCode) {
    for (const auto& group : g_serverList.groups) {
        if (!group || group->code == excludedCode) continue;
        UI::CVelourView* row = AddRow(IDV_GROUP_COUNTRY, L"NodeGroup.xml", FlagImage(group->code), group->name);
        row->SetAttribute(L"GroupCode", group->code);
    }
    ResetScrollInfo();
    RedrawView(TRUE);
}

std::wstring CGroupListView::GroupCodeOf(const UI::CVelourView* row) {
    return row ? row->GetAttribute(L"GroupCode") : std::wstring();
}

// Without a host, the buttons behave as when not connected. While connected, the buttons stay as
// they are, but selected_ still moves to the row. A null row only hides the last row's button.
void CGroupListView::SelectRow(UI::CVelourView* row) {
    NodeViewHost* host = GetNodeViewHost();
    if (!host || !host->ShowsConnected()) {
        if (selected_ && selected_ != row) {
            if (UI::CVelourView* button = selected_->GetChildById(IDV_ROW_BUTTON)) {
                button->SetVisible(FALSE);
                button->RedrawView(TRUE);
            }
        }
        if (row) {
            if (UI::CVelourView* button = row->GetChildById(IDV_ROW_BUTTON)) {
                button->SetVisible(TRUE);
                button->RedrawView(TRUE);
            }
        }
    }
    selected_ = row;
}

// The server list lock is held across the rebuild because the tables passed point into
// g_serverList; the node list's own lock is taken inside it. A country code not found gives an
// empty list, and an unknown row id does nothing.
void CGroupListView::LoadRow(UI::CVelourView* row) {
    if (!nodeList_ || !row) return;
    std::lock_guard<std::mutex> guard(ServerListLock());
    switch (row->GetId()) {
    case IDV_GROUP_ALL:
        nodeList_->LoadServerNodes(g_serverList.nodesByIp);
        break;
    case IDV_GROUP_COUNTRY: {
        auto group = g_serverList.groupsByCode.find(GroupCodeOf(row));
        nodeList_->LoadServerNodes(group != g_serverList.groupsByCode.end() && group->second
                                       ? GroupNodeTable(*group->second)
                                       : ServerNodeTable());
        break;
    }
    case IDV_GROUP_PRIVATE:
        nodeList_->LoadPrivateNodes(g_serverList.privateNodes);
        break;
    default:
        break;
    }
}

// Does nothing while no row is selected or while the last refresh has not finished, which is when
// Wait(0) returns false.
void CGroupListView::OnRowButton(UINT, WPARAM, LPARAM source) {
    if (!selected_ || (refresh_ && !refresh_->Wait(0))) return;
    auto* button = UI::CVelourView::FromParam(source);
    // The selected row's button hides at once, whether this click buys or refreshes.
    if (UI::CVelourView* own = selected_->GetChildById(IDV_ROW_BUTTON)) {
        own->SetVisible(FALSE);
        own->RedrawView(TRUE);
    }
    if (button && button->GetImage() == L"BuyButton.png") {
        if (s_host) s_host->OpenPurchasePage();
        return;
    }
    // Pings still on their way: this refresh adds none.
    if (NodePinger::Instance().Busy()) return;
    std::vector<PingTarget> targets;
    {
        std::lock_guard<std::mutex> guard(ServerListLock());
        // Only the all-nodes and country rows give targets. The private row gives none, so nothing
        // is pinged for it.
        if (selected_->GetId() == IDV_GROUP_ALL) {
            targets = PingTargetsOf(g_serverList.nodesByIp);
        } else if (selected_->GetId() == IDV_GROUP_COUNTRY) {
            auto group = g_serverList.groupsByCode.find(GroupCodeOf(selected_));
            if (group != g_serverList.groupsByCode.end() && group->second)
                targets = PingTargetsOf(GroupNodeTable(*group->second));
        }
    }
    // The list's own sink takes precedence over the main window's. With neither sink, or with no
    // targets, nothing starts.
    PingSink sink = sink_ ? sink_ : (s_host ? s_host->MainPingSink() : PingSink());
    if (targets.empty() || !sink) return;
    // refresh_ keeps the batch so the next click can test it and the destructor can cancel it.
    refresh_ = NodePinger::Instance().PingTargets(std::move(targets), std::move(sink));
}
