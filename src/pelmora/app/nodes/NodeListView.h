// The lists the main window's node layout, the node dialog and the bridge
// selector share: the node list (one row per node in reply order, with its
// delay, load, comment or time left, and a table from node address to row so
// that ping results reach the right row) and the group list beside it.
#pragma once

#include "services/api/NodePing.h"
#include "services/api/NodeRequests.h"

#include "velourui/VelourListItem.h"
#include "velourui/VelourListView.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum NodeListMode : int32_t { NODE_LIST_SERVER = 0, NODE_LIST_SELECT = 1, NODE_LIST_BRIDGE = 2 };
enum DelayColumn : int32_t { DELAY_DIRECT = 0, DELAY_REPLY = 1 };
enum NodeRowKind : int32_t { NODE_ROW_NATIVE = 0, NODE_ROW_FOREIGN = 1, NODE_ROW_PRIVATE = 2 };

// A row of the quick chooser's short list: its text (child 100001) turns
// green under the mouse. It keeps its node's address (native and private
// rows) or its group's country code (foreign rows) as attributes.
class CNodeListItem : public UI::CVelourListItem {
public:
    explicit CNodeListItem(UI::CVelourView* parent = nullptr);
    ~CNodeListItem() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;

    void SetKind(NodeRowKind kind) { kind_ = kind; }
    NodeRowKind GetKind() const { return kind_; }
    UI::CVelourView* GetTextView() const { return text_; }

private:
    UI::CVelourView* text_ = nullptr;
    NodeRowKind kind_ = NODE_ROW_NATIVE;
};

// A column's text and the id of its colour.
struct ColumnText {
    std::wstring text;
    std::wstring color;
};
// "N ms" for 1 to 1000, else "--"; black below 301, else red.
ColumnText FormatDelay(int32_t delay);
// The time left of a private node from its expire seconds: days or hours
// with two decimals and the unit; red below 30 days.
ColumnText FormatTimeLeft(int32_t expire);

class CNodeListView : public UI::CVelourListView {
public:
    explicit CNodeListView(UI::CVelourView* parent = nullptr);
    ~CNodeListView() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;

    void SetListMode(NodeListMode mode) { mode_ = mode; }
    NodeListMode GetListMode() const { return mode_; }
    void SetLoadingView(UI::CVelourView* view) { loadingView_ = view; }
    // The views that show the column titles of each load (may be none).
    void SetColumnTitles(UI::CVelourView* first, UI::CVelourView* second);

    // Window thread. Rebuilds the rows from a node table (reply order) and
    // shows the list: the delay and load titles.
    void LoadServerNodes(const ServerNodeTable& table);
    // Rebuilds private rows: time-left and address titles, the empty text.
    void LoadPrivateNodes(const std::vector<std::unique_ptr<PrivateNode>>& nodes);
    // Rebuilds server-kind rows from the table's nodes whose code differs
    // from the excluded one (an empty one drops nodes without a code),
    // sorted by reply index.
    void ShowNodes(const ServerNodeTable& table, const std::wstring& excludedCode);

    // The delay column of the row of that address; nothing without a row,
    // or when onlyWhenIdle and a load runs.
    void UpdateDelay(int32_t delay, bool onlyWhenIdle, const std::wstring& ip);
    void UpdateDelayAt(int32_t delay, bool onlyWhenIdle, DelayColumn column, const std::wstring& ip);
    // Bridge rows: the delays a ServerPing reply gave, kept for later rebuilds.
    void ApplyBridgeDelays(const std::map<std::wstring, int32_t>& delays);

    // The row of an address, none when not listed.
    UI::CVelourView* RowOf(const std::wstring& ip) const;
    // The node address a row stands for (rows keep it beside their record,
    // which a reload of the server list frees).
    static std::wstring NodeIpOf(const UI::CVelourView* row);
    bool IsLoading() const { return loading_; }

private:
    void DeleteRows();
    UI::CVelourView* AddRow(const NodeInfo& node, const wchar_t* layout);
    void Finish();

    std::recursive_mutex lock_;
    bool loading_ = false;
    NodeListMode mode_ = NODE_LIST_SERVER;
    std::map<std::wstring, UI::CVelourView*> rowsByIp_;
    std::map<std::wstring, int32_t> bridgeDelays_;
    UI::CVelourView* loadingView_ = nullptr;
    UI::CVelourView* titles_[2] = {nullptr, nullptr};
    int32_t titleWidths_[2] = {0, 0};  // as the layout gives them
    int32_t titleRight_ = 0;           // the second title's right offset in the layout
    void ShowColumnTitles(const std::wstring& first, const std::wstring& second, bool stacked);
};

// The height of a row of the node and group lists.
inline constexpr int32_t kNodeRowHeight = 40;

// Row ids of the group list and what they stand for.
inline constexpr int32_t IDV_GROUP_ALL = 200010;
inline constexpr int32_t IDV_GROUP_COUNTRY = 200011;
inline constexpr int32_t IDV_GROUP_PRIVATE = 200012;

// What the node views ask of the main window. The main window is the one
// host; tests put their own in place.
class NodeViewHost {
public:
    virtual ~NodeViewHost() = default;
    virtual void SetPacMode(bool on) = 0;
    virtual void SetTunEngine(bool on) = 0;
    // True when signed in, or after a sign-in through the login dialog.
    virtual bool EnsureSignedIn() = 0;
    // Not connected, no server list loading, the one-key button idle.
    virtual bool ConnectIdle() = 0;
    // The window shows a connection up.
    virtual bool ShowsConnected() { return false; }
    // Asks the flow to connect to the node (a copy is taken).
    virtual void ConnectTo(const ServerNode& node) = 0;
    virtual void OpenPurchasePage() = 0;
    // Where ping results for the main window go.
    virtual PingSink MainPingSink() = 0;
    // Pings the group of that code and waits (connect thread).
    virtual bool PingGroupAndWait(const std::wstring& code) = 0;
};
NodeViewHost* GetNodeViewHost();
void SetNodeViewHost(NodeViewHost* host);

// A copy of the listed server node of that address; none when not listed.
std::unique_ptr<ServerNode> FindServerNodeCopy(const std::wstring& ip);

// The nodes of a group as a table from address to node.
ServerNodeTable GroupNodeTable(const ServerGroup& group);

class CGroupListView : public UI::CVelourListView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CGroupListView(UI::CVelourView* parent = nullptr);
    ~CGroupListView() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DeleteAllChild() override;

    void SetNodeList(CNodeListView* list) { nodeList_ = list; }
    CNodeListView* GetNodeList() const { return nodeList_; }
    // Ping results of a refresh go here (the owner window's receiver).
    void SetPingSink(PingSink sink) { sink_ = std::move(sink); }

    // Window thread; the caller holds the server list's lock.
    void AddAllNodesRow();
    void AddPrivateRow();
    void AddCountryRows(const std::wstring& excludedCode);
    // The row's refresh button shows on the selected row only (while not
    // connected).
    void SelectRow(UI::CVelourView* row);
    UI::CVelourView* GetSelectedRow() const { return selected_; }
    // The country code a country row stands for.
    static std::wstring GroupCodeOf(const UI::CVelourView* row);

    // Rebuilds the node list for a row: all nodes, a country's, the private ones.
    void LoadRow(UI::CVelourView* row);

private:
    UI::CVelourView* AddRow(int32_t id, const wchar_t* layout, const std::wstring& flag, const std::wstring& text);
    void OnRowButton(UINT code, WPARAM id, LPARAM source);

    UI::CVelourView* selected_ = nullptr;
    CNodeListView* nodeList_ = nullptr;
    PingSink sink_;
    std::shared_ptr<PingBatch> refresh_;
};
