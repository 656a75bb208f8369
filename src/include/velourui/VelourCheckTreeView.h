// A tree whose rows carry tri-state check boxes kept consistent along the
// hierarchy: a node's change reaches its whole subtree, and every node above
// a change follows its direct children.
#pragma once

#include "velourui/VelourTreeView.h"

namespace UI {

class CVelourCheckTreeView : public CVelourTreeView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CVelourCheckTreeView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;

    // ---- Added virtual operations, in slot order. ----
    // A user's check change of the row has been applied and propagated.
    virtual void HandleItemCheckChange(CVelourListItem* row, BOOL checked);
    virtual void HandleCheckChange();
    // TRUE refuses checking the row.
    virtual BOOL IsItemCheckForbidden(CVelourListItem* row);

    // Applies a user's check change of the row (whose own state the caller
    // has already changed).
    void SetItemChecked(CVelourListItem* row, BOOL checked);

    // The command of a row's check box (id 100003).
    void OnCheckBoxCommand(UINT id, WPARAM wParam, LPARAM lParam);

protected:
    void Propagate(CVelourListItem* row, BOOL checked);
};

}  // namespace UI
