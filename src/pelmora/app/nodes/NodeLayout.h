// The main window's two node views: the node layout (a group list beside the
// node list of the chosen group, the mode radios, the connect menu and stop
// buttons) and the quick chooser of per-application mode (three tabs of
// domestic nodes, foreign countries and private nodes, a flag image). The
// group list (NodeListView.h) is also the node dialog's and the bridge selector's.
//
// Rows and choices keep node addresses and country codes, never pointers:
// a reload of the server list frees the records, so each use looks its node
// up again under the list's lock and works on a copy.
#pragma once

#include "app/nodes/NodeListView.h"
#include "services/api/NodePing.h"

#include "velourui/VelourListView.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourRelativeLayout.h"

#include <memory>
#include <mutex>
#include <string>

enum NodeType : int32_t { NODE_TYPE_NONE = -1, NODE_TYPE_NATIVE = 0, NODE_TYPE_FOREIGN = 1, NODE_TYPE_PRIVATE = 2 };
// "Native", "Foreign", "Private" (exactly); anything else is the native tab.
NodeType ParseNodeType(const std::wstring& text);

class CNetNodeLayout : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CNetNodeLayout(UI::CVelourView* parent = nullptr);
    ~CNetNodeLayout() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;

    // 0: the connect menu button, else the stop button. (The view state
    // setter of the base stays reachable.)
    using UI::CVelourRelativeLayout::SetState;
    void SetState(int32_t state);
    // The loading area while the server list loads.
    void ShowLoading();
    // Window thread: fills the group and node lists from the server list,
    // pings its nodes, shows the content area.
    void StartLoad();

    CGroupListView* GetGroupList() const { return groupList_; }
    CNodeListView* GetNodeList() const { return nodeList_; }
    // A copy of the node of the node list's checked row; none when no row
    // is checked or its node is no longer listed.
    std::unique_ptr<ServerNode> CheckedNode() const;

private:
    LRESULT OnRadioChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnRowDblClk(WPARAM wParam, LPARAM lParam);
    void OnGroupRow(UINT code, WPARAM id, LPARAM source);
    void OnStop(UINT code, WPARAM id, LPARAM source);

    CGroupListView* groupList_ = nullptr;
    CNodeListView* nodeList_ = nullptr;
    std::shared_ptr<PingBatch> pings_;
};

class CChooseNode;

class CNodeTabRadioButton : public UI::CVelourRadioButton {
public:
    explicit CNodeTabRadioButton(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void InitAttribute(const UI::CXMLNode& node) override;
    void HandleBuildFinish() override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;

    NodeType GetNodeType() const { return type_; }
    int32_t GetIndex() const { return index_; }
    // The look of the tab when the tab of that index is checked.
    void UpdateTabState(int32_t checkedIndex);

private:
    void SetTextColor(const wchar_t* color);
    NodeType type_ = NODE_TYPE_NATIVE;
    int32_t index_ = 0;
    bool first_ = false;
    bool last_ = false;
    UI::CVelourView* pieces_[4] = {};  // 100001, 100002, 100003, 100006
    UI::CVelourView* text_ = nullptr;  // 100004
};

class CNodeTabRadioGroup : public UI::CVelourRadioGroup {
public:
    explicit CNodeTabRadioGroup(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void SetChecked(UI::CVelourRadioButton* button) override;
};

// The quick chooser's choice, as the connect flow reads it.
struct NodeChoice {
    bool clicked = false;             // a row was clicked
    NodeRowKind kind = NODE_ROW_NATIVE;
    std::wstring nodeIp;              // native or private row
    std::wstring groupCode;           // foreign row: the current group
    std::unique_ptr<ServerNode> chosen;  // picked in the node dialog
};

class CChooseNode : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int kMaxRows = 7;

    explicit CChooseNode(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void SetEnable(BOOL enable) override;
    void HandleBuildFinish() override;

    // Fills the rows for the tab's type unless that type is shown already.
    void ShowNodeType(CNodeTabRadioButton* tab);
    // After a server-list load: the checked tab's rows are built again from
    // the new list.
    void RefreshTab();
    NodeType GetShownType() const { return shown_; }
    UI::CVelourListView* GetRowList() const { return rows_; }
    CNodeTabRadioGroup* GetTabGroup() const { return tabs_; }
    UI::CVelourView* GetFlagImage() const { return flag_; }
    // The country code of the current group (a clicked foreign row).
    std::wstring CurrentGroupCode() const;
    bool HasSelection() const;

    // Connect thread: puts the node (route mode 1: and the bridge) into
    // node and bridge, as copies; false when there is none.
    bool GetSelectedNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge);

    // The node dialog's pick arrives here (the more-nodes row opens it).
    void SetChosenNode(std::unique_ptr<ServerNode> node);

private:
    void OnRowClick(UINT code, WPARAM id, LPARAM source);
    void OnMoreNodes(UINT code, WPARAM id, LPARAM source);
    void ClearChoice();
    void ShowFlag(const std::wstring& code);

    UI::CVelourView* checking_ = nullptr;
    CNodeTabRadioGroup* tabs_ = nullptr;
    UI::CVelourView* flag_ = nullptr;
    UI::CVelourListView* rows_ = nullptr;
    NodeType shown_ = NODE_TYPE_NONE;
    std::wstring layoutFlag_;
    std::wstring chosenCode_;
    mutable std::mutex lock_;  // the choice: read by the connect thread
    NodeChoice choice_;
};
