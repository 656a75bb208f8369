// The list of node rows shown in the main window's node layout, the node
// dialog and the bridge selector: one row per node in reply order, with its
// delay, load, comment or time left, and a table from node address to row so
// that ping results reach the right row.
#pragma once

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
    void LoadServerNodes(const std::map<std::wstring, ServerNode*>& table);
    // Rebuilds private rows: time-left and address titles, the empty text.
    void LoadPrivateNodes(const std::vector<std::unique_ptr<PrivateNode>>& nodes);
    // Rebuilds server-kind rows from the table's nodes whose code differs
    // from the excluded one (an empty one drops nodes without a code),
    // sorted by reply index.
    void ShowNodes(const std::map<std::wstring, ServerNode*>& table, const std::wstring& excludedCode);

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
};
