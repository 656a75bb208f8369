// Check propagation down a subtree and up the ancestors, without recursion.
#include "velourui/VelourCheckTreeView.h"

#include "velourui/AutoRun.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"

#include <vector>

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourCheckTreeView", &CVelourCheckTreeView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

// Every row's check box sends its command with the same VELOUR_LIST_ITEM_CHECK_BOX_ID, so this one
// entry routes all of them to OnCheckBoxCommand.
VELOUR_BEGIN_MESSAGE_MAP(CVelourCheckTreeView, CVelourView)
    messageMap.AddCommandHandle(static_cast<UINT>(VELOUR_LIST_ITEM_CHECK_BOX_ID), &CVelourCheckTreeView::OnCheckBoxCommand);
VELOUR_END_MESSAGE_MAP()

CVelourCheckTreeView::CVelourCheckTreeView(CVelourView* parent) : CVelourTreeView(parent) {}

CVelourView* CVelourCheckTreeView::Create(CVelourView* parent) { return new CVelourCheckTreeView(parent); }

std::wstring CVelourCheckTreeView::GetClassNameW() const { return L"CVelourCheckTreeView"; }

void CVelourCheckTreeView::HandleItemCheckChange(CVelourListItem*, BOOL) {}
void CVelourCheckTreeView::HandleCheckChange() {}
BOOL CVelourCheckTreeView::IsItemCheckForbidden(CVelourListItem*) { return FALSE; }

void CVelourCheckTreeView::OnCheckBoxCommand(UINT, WPARAM, LPARAM lParam) {
    // The source comes from a posted message: only a live view is used.
    auto* box = dynamic_cast<CVelourCheckBox*>(CVelourView::FromParam(lParam));
    if (box == nullptr) return;
    auto* row = dynamic_cast<CVelourListItem*>(box->GetParent());
    // The box may sit deep inside its row. The walk climbs from the box's parent until it meets a
    // list item, and stops at this tree. Only a row whose parent is this view is acted on.
    for (CVelourView* v = box->GetParent(); row == nullptr && v != nullptr && v != this; v = v->GetParent())
        row = dynamic_cast<CVelourListItem*>(v);
    if (row == nullptr || row->GetParent() != this) return;
    CRedrawLock lock(GetOwner());
    SetItemChecked(row, box->IsChecked());
}

void CVelourCheckTreeView::SetItemChecked(CVelourListItem* row, BOOL checked) {
    if (row == nullptr) return;
    // Only checking can be forbidden. A forbidden check is undone on the row alone, and then
    // nothing propagates and no hook runs.
    if (checked && IsItemCheckForbidden(row)) {
        row->SetCheckedState(CheckedState::Unchecked);
        return;
    }
    Propagate(row, checked);
    // The hooks run after propagation, so they see the final states of the whole tree.
    HandleItemCheckChange(row, checked);
    HandleCheckChange();
}

void CVelourCheckTreeView::Propagate(CVelourListItem* row, BOOL checked) {
    const CheckedState target = checked ? CheckedState::Checked : CheckedState::Unchecked;
    CVelourTreeItem* start = nullptr;
    if (!row->IsTreeItem()) {
        // A row that is not a tree item has no subtree: only its ancestors are recomputed,
        // starting from its parent item.
        start = GetParentItem(row);
    } else {
        start = static_cast<CVelourTreeItem*>(row);
        // Every tree item and leaf below the row gets the target state. The row itself is not set
        // here; the upward walk below sets it.
        std::vector<CVelourTreeItem*> stack{start};
        while (!stack.empty()) {
            CVelourTreeItem* node = stack.back();
            stack.pop_back();
            const auto& nodes = node->GetChildTreeItem();
            // Child nodes first, each followed by its subtree, then leaves.
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
                (*it)->SetCheckedState(target);
                stack.push_back(*it);
            }
            for (CVelourListItem* leaf : node->GetChildListItem()) leaf->SetCheckedState(target);
        }
    }
    // The walk up starts at the row itself when it is a tree item, then goes to each parent until
    // ParentOf returns null. A node gets the target state only if every child tree item and every
    // leaf already has it; otherwise it becomes PartChecked. Example: checking one of three
    // unchecked leaves makes its parent PartChecked, and so every ancestor above becomes
    // PartChecked too.
    for (CVelourTreeItem* node = start; node != nullptr; node = ParentOf(node)) {
        CheckedState state = target;
        for (CVelourTreeItem* child : node->GetChildTreeItem()) {
            if (child->GetCheckedState() != target) {
                state = CheckedState::PartChecked;
                break;
            }
        }
        if (state == target) {
            for (CVelourListItem* leaf : node->GetChildListItem()) {
                if (leaf->GetCheckedState() != target) {
                    state = CheckedState::PartChecked;
                    break;
                }
            }
        }
        node->SetCheckedState(state);
    }
}

}  // namespace UI
