// The bridge picker: for the node a connection will end at, the nodes of
// the other countries with their own delay and the delay the service
// measured from that node to each of them (ServerPing). OK needs a pick.
#pragma once

#include "app/nodes/NodeListView.h"

#include "velourui/VelourDialog.h"

#include <memory>
#include <string>
#include <vector>

namespace UI {
class CVelourProgress;
}

// The hosts the service is asked about: every listed node of another country
// than the target's, in table order. The caller holds the list's lock.
std::vector<std::wstring> BridgeHosts(const ServerNodeTable& nodesByIp,
                                      const std::wstring& excludedCode);

class CBridgeSelector : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // The target node is copied.
    explicit CBridgeSelector(const ServerNode& target);
    ~CBridgeSelector() override;

    void OnInitDialog() override;
    BOOL HandleEndDialog() override;

    const ServerNode& GetTargetNode() const { return target_; }
    // The picked bridge after DoModal returned 1 (a copy), else null.
    const ServerNode* GetBridgeNode() const { return bridge_.get(); }
    CNodeListView* GetNodeList() const { return nodeList_; }
    CGroupListView* GetGroupList() const { return groupList_; }
    UI::CVelourProgress* GetProgress() const { return progress_; }
    // The ServerPing reply has been applied (or has failed).
    bool Loaded() const { return loaded_; }

private:
    struct Loader;
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    LRESULT OnTimer(WPARAM id, BOOL& handled);
    LRESULT OnListDblClk(WPARAM wParam, LPARAM lParam);
    void OnRowPressed(UINT code, WPARAM id, LPARAM source);
    void OnOk(UINT code, WPARAM id, LPARAM source);
    void OnGroupRow(UINT code, WPARAM id, LPARAM source);
    void Load();
    void LoadFinished(bool parsed, const std::map<std::wstring, int32_t>& delays);
    PingSink DialogSink();

    ServerNode target_;
    std::unique_ptr<ServerNode> bridge_;
    bool loaded_ = false;
    UI::CVelourView* loadingArea_ = nullptr;
    UI::CVelourView* contentArea_ = nullptr;
    UI::CVelourProgress* progress_ = nullptr;
    CGroupListView* groupList_ = nullptr;
    CNodeListView* nodeList_ = nullptr;
    std::shared_ptr<Loader> loader_;
};
