// The modal node picker: every server node with its delay, pinged while the
// dialog is open; OK needs a picked node.
#pragma once

#include "app/nodes/NodeListView.h"
#include "services/api/NodePing.h"

#include "velourui/VelourDialog.h"

#include <memory>
#include <string>

class CNodeDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CNodeDialog();
    ~CNodeDialog() override;

    void OnInitDialog() override;
    BOOL HandleEndDialog() override;
    // The address of the picked node after DoModal returned 1, else empty.
    // The caller looks it up in the server list (the record may have been
    // replaced by a reload meanwhile).
    const std::wstring& GetSelectedIp() const { return selectedIp_; }
    CNodeListView* GetNodeList() const { return nodeList_; }
    CGroupListView* GetGroupList() const { return groupList_; }

private:
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    LRESULT OnListDblClk(WPARAM wParam, LPARAM lParam);
    void OnRowPressed(UINT code, WPARAM id, LPARAM source);
    void OnOk(UINT code, WPARAM id, LPARAM source);
    void OnGroupRow(UINT code, WPARAM id, LPARAM source);
    void Load();
    // Ping results for this dialog's rows, through its window.
    PingSink DialogSink();

    std::wstring selectedIp_;
    CNodeListView* nodeList_ = nullptr;
    CGroupListView* groupList_ = nullptr;
    UI::CVelourView* switchLoading_ = nullptr;
    UI::CVelourView* loadingView_ = nullptr;
    UI::CVelourView* contentArea_ = nullptr;
    std::shared_ptr<PingBatch> pings_;
};
