// The tree view, its nodes, expand buttons and floating header. Every walk
// over the hierarchy uses an explicit stack: trees may be deeper than the
// thread's stack could recurse.
#include "velourui/VelourTreeView.h"

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourTextView.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <vector>

namespace UI {

namespace {
// Registers the tree, node and expand-button classes with the factory at static initialisation.
void Register() {
    CVelourFactory* factory = CVelourFactory::GetInstance();
    factory->Register("CVelourTreeView", &CVelourTreeView::Create);
    factory->Register("CVelourTreeItem", &CVelourTreeItem::Create);
    factory->Register("CVelourTreeItemExpandButton", &CVelourTreeItemExpandButton::Create);
}
const CAutoRun s_register(&Register);

// The expand button's left offset is level × 16 + 5, so level 2 sits at 37.
constexpr int32_t kIndentPerLevel = 16;
constexpr int32_t kIndentBase = 5;

template <class T>
bool EraseRow(std::list<T*>& rows, const CVelourView* row) {
    auto it = std::find_if(rows.begin(), rows.end(), [row](T* r) { return static_cast<CVelourView*>(r) == row; });
    if (it == rows.end()) return false;
    rows.erase(it);
    return true;
}

void SortRows(std::list<CVelourTreeItem*>& rows, ItemSortFunc func) {
    // std::list::sort is stable. A null function keeps insertion order.
    if (func != nullptr) rows.sort([func](CVelourTreeItem* a, CVelourTreeItem* b) { return func(a, b); });
}

void SortRows(std::list<CVelourListItem*>& rows, ItemSortFunc func) {
    if (func != nullptr) rows.sort([func](CVelourListItem* a, CVelourListItem* b) { return func(a, b); });
}
}  // namespace

// ===========================================================================
// Node

CVelourTreeItem::CVelourTreeItem(CVelourView* parent) : CVelourListItem(parent) { m_level = 0; }

CVelourTreeItem::~CVelourTreeItem() {
    CVelourTreeView* tree = GetTreeView();
    // The tree clears its own maps while it is being destroyed. Only a live tree that is not being
    // destroyed is asked to forget this node.
    if (tree != nullptr && IsLiveView(tree) && !tree->m_destroying) tree->ForgetNode(this);
}

CVelourView* CVelourTreeItem::Create(CVelourView* parent) { return new CVelourTreeItem(parent); }

std::wstring CVelourTreeItem::GetClassNameW() const { return L"CVelourTreeItem"; }

BOOL CVelourTreeItem::IsTreeItem() const { return TRUE; }

CVelourTreeView* CVelourTreeItem::GetTreeView() const { return dynamic_cast<CVelourTreeView*>(GetParent()); }

void CVelourTreeItem::Indent() {
    // Indentation moves the expand button's left offset. A row without that button is not
    // indented.
    if (CVelourView* button = CVelourView::GetChildById(VELOUR_TREE_EXPAND_BUTTON_ID))
        button->SetLayoutAlignParentLeft(m_level * kIndentPerLevel + kIndentBase);
}

void CVelourTreeItem::SetLevel(int32_t level) {
    CVelourListItem::SetLevel(level);
    Indent();
}

void CVelourTreeItem::HandleBuildFinish() {
    CVelourListItem::HandleBuildFinish();
    CVelourView* button = CVelourView::GetChildById(VELOUR_TREE_EXPAND_BUTTON_ID);
    // Indents only when the button with that id is an expand button.
    if (button != nullptr && button->GetClassNameW() == L"CVelourTreeItemExpandButton") Indent();
}

void CVelourTreeItem::HandleChildItemCountChange() {
    if (CVelourTreeView* tree = GetTreeView()) tree->HandleChildItemCountChange(this);
}

void CVelourTreeItem::AddItem(CVelourListItem* leaf) {
    // Null and self are rejected. The duplicate and cycle checks run only when the node already
    // belongs to a tree.
    if (leaf == nullptr || leaf == this) return;
    CVelourTreeView* tree = GetTreeView();
    // A row is placed once; placing it twice would show it twice and break
    // every walk.
    if (tree != nullptr && (tree->IsPlaced(leaf) || tree->WouldCycle(this, leaf))) {
        VELOUR_ASSERT(!"row already placed in the tree");
        return;
    }
    // Nodes and plain rows are kept in separate lists. Walks therefore put every child node's
    // subtree before the node's plain rows.
    if (auto* node = dynamic_cast<CVelourTreeItem*>(leaf)) {
        m_childTree.push_back(node);
    } else {
        m_childList.push_back(leaf);
    }
    if (tree != nullptr) tree->Link(leaf, this);
    // A new child shows only when this node is expanded and not hidden itself. Its level is always
    // one deeper than this node.
    leaf->SetState(m_expanded && GetState() != ViewState::Hidden ? ViewState::Normal : ViewState::Hidden);
    leaf->SetLevel(GetLevel() + 1);
    HandleChildItemCountChange();
}

void CVelourTreeItem::AddItem(CVelourTreeItem* node) { AddItem(static_cast<CVelourListItem*>(node)); }

void CVelourTreeItem::RemoveItem(CVelourListItem* row) {
    if (row == nullptr) return;
    // Only direct children are removed. The row is unlinked but not deleted.
    if (!EraseRow(m_childTree, row) && !EraseRow(m_childList, row)) return;
    if (CVelourTreeView* tree = GetTreeView()) tree->Unlink(row);
    HandleChildItemCountChange();
}

void CVelourTreeItem::DeleteItem(CVelourListItem* row) {
    if (row == nullptr) return;
    const bool node = std::find(m_childTree.begin(), m_childTree.end(), row) != m_childTree.end();
    if (!node && std::find(m_childList.begin(), m_childList.end(), row) == m_childList.end()) return;
    // The batch holds back actual deletion until the outermost batch ends. The subtree is emptied
    // first, then the row is unlinked and deleted. Without a tree, the row is deleted at once.
    CVelourTreeView::Batch batch(GetTreeView());
    if (node) static_cast<CVelourTreeItem*>(row)->DeleteAllItem();
    RemoveItem(row);
    if (CVelourTreeView* tree = GetTreeView())
        tree->DeleteRow(row);
    else
        delete row;
}

void CVelourTreeItem::DeleteAllItem() {
    CVelourTreeView* tree = GetTreeView();
    CVelourTreeView::Batch batch(tree);
    // Each row is unlinked before deletion. Rows are popped from their list first, so no list
    // holds a freed pointer.
    auto destroy = [tree](CVelourListItem* row) {
        if (tree != nullptr) {
            tree->Unlink(row);
            tree->DeleteRow(row);
        } else {
            delete row;
        }
    };
    // Post-order without recursion: go down the first child node until a
    // node has none, empty that node's leaves, delete it and go back up.
    std::vector<CVelourTreeItem*> stack{this};
    // Example: A holds node B with rows x and y, and row z. B goes on the stack. x and y are
    // deleted. B is popped from A's list and deleted, then z is deleted. The loop stops at A,
    // which survives with no children.
    while (!stack.empty()) {
        CVelourTreeItem* node = stack.back();
        if (!node->m_childTree.empty()) {
            stack.push_back(node->m_childTree.front());
            continue;
        }
        while (!node->m_childList.empty()) {
            CVelourListItem* leaf = node->m_childList.front();
            node->m_childList.pop_front();
            destroy(leaf);
        }
        node->HandleChildItemCountChange();
        stack.pop_back();
        if (node == this) break;
        CVelourTreeItem* parent = stack.back();
        parent->m_childTree.pop_front();
        destroy(node);
    }
}

void CVelourTreeItem::AppendSubtree(std::vector<CVelourView*>& out) {
    // Each frame keeps the node and its next child node, so the walk resumes where it left off.
    struct Frame {
        CVelourTreeItem* node;
        std::list<CVelourTreeItem*>::iterator next;
    };
    auto prepare = [](CVelourTreeItem* node) {
        SortRows(node->m_childTree, node->m_treeSortFunc);
        SortRows(node->m_childList, node->m_listSortFunc);
    };
    // Pre-order, excluding this node. Each node's lists are sorted just before its children are
    // visited. A with nodes B (row b1) and C, plus row a1, yields B, b1, C, a1.
    prepare(this);
    std::vector<Frame> stack{{this, m_childTree.begin()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next != frame.node->m_childTree.end()) {
            CVelourTreeItem* child = *frame.next;
            ++frame.next;
            out.push_back(child);
            prepare(child);
            stack.push_back({child, child->m_childTree.begin()});
            continue;
        }
        for (CVelourListItem* leaf : frame.node->m_childList) out.push_back(leaf);
        stack.pop_back();
    }
}

void CVelourTreeItem::GetItem(std::list<CVelourView*>& out) {
    std::vector<CVelourView*> rows;
    AppendSubtree(rows);
    out.insert(out.end(), rows.begin(), rows.end());
}

const std::list<CVelourTreeItem*>& CVelourTreeItem::GetChildTreeItem() const { return m_childTree; }
const std::list<CVelourListItem*>& CVelourTreeItem::GetChildListItem() const { return m_childList; }
void CVelourTreeItem::HandleExpandStateChange(BOOL) {}

void CVelourTreeItem::Expand(BOOL expand) {
    // The flag is set first, because SpreadState reads it on descendants only.
    m_expanded = expand;
    ShowChildItem(expand);
}

void CVelourTreeItem::ShowChildItem(BOOL show) { SpreadState(show ? ViewState::Normal : ViewState::Hidden); }

void CVelourTreeItem::SpreadState(ViewState state) {
    // Sets the state on every child. It descends only into expanded nodes, so rows under a
    // collapsed node keep their state.
    std::vector<CVelourTreeItem*> stack{this};
    while (!stack.empty()) {
        CVelourTreeItem* node = stack.back();
        stack.pop_back();
        for (CVelourTreeItem* child : node->m_childTree) {
            // The base SetState is used so the override does not start a second walk.
            child->CVelourListItem::SetState(state);
            if (child->m_expanded) stack.push_back(child);
        }
        for (CVelourListItem* leaf : node->m_childList) leaf->SetState(state);
    }
}

void CVelourTreeItem::SetState(ViewState state) {
    // An expanded node passes Normal or Hidden down its subtree. Other states, such as Hot, stay
    // on the node itself.
    CVelourListItem::SetState(state);
    if (!m_expanded) return;
    if (state == ViewState::Normal || state == ViewState::Hidden) SpreadState(state);
}

CVelourTreeItem* CVelourTreeItem::GetParentItem(CVelourListItem* row) {
    if (row == nullptr) return nullptr;
    // With a tree, this returns the row's direct parent only if this node is that parent or one of
    // its ancestors; otherwise null. Without a tree, a depth-first search finds the direct parent.
    if (CVelourTreeView* tree = GetTreeView()) {
        CVelourTreeItem* parent = tree->ParentOf(row);
        for (CVelourTreeItem* up = parent; up != nullptr; up = tree->ParentOf(up))
            if (up == this) return parent;
        return nullptr;
    }
    std::vector<CVelourTreeItem*> stack{this};
    while (!stack.empty()) {
        CVelourTreeItem* node = stack.back();
        stack.pop_back();
        if (std::find(node->m_childTree.begin(), node->m_childTree.end(), row) != node->m_childTree.end() ||
            std::find(node->m_childList.begin(), node->m_childList.end(), row) != node->m_childList.end())
            return node;
        for (auto it = node->m_childTree.rbegin(); it != node->m_childTree.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

void CVelourTreeItem::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    CVelourListItem::HandleLButtonDown(point, handled);
    // The owner's answer to the check change may have deleted the node.
    if (!IsLiveView(this) || GetParent() == nullptr) return;
    CVelourView* box = CVelourView::GetChildById(VELOUR_LIST_ITEM_CHECK_BOX_ID);
    // A click on an enabled check box does not toggle expansion.
    if (box != nullptr && box->IsEnable() && box->GetRect().PtInRect(point)) return;
    CVelourTreeView* tree = GetTreeView();
    if (tree == nullptr) {
        Expand(!m_expanded);
        return;
    }
    // Toggles expansion and rebuilds the layout under one redraw lock.
    CRedrawLock lock(tree);
    tree->ExpandItem(this, !m_expanded);
    tree->ResetScrollInfo();
}

// A double-click counts as one more click, so it toggles expansion again.
void CVelourTreeItem::HandleLButtonDblClk(const CPoint& point, BOOL& handled) { HandleLButtonDown(point, handled); }

// ===========================================================================
// Expand button

CVelourTreeItemExpandButton::CVelourTreeItemExpandButton(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourTreeItemExpandButton::Create(CVelourView* parent) {
    return new CVelourTreeItemExpandButton(parent);
}

std::wstring CVelourTreeItemExpandButton::GetClassNameW() const { return L"CVelourTreeItemExpandButton"; }

void CVelourTreeItemExpandButton::DrawForeground(HDC hdc) {
    // Uses the nearest tree-node ancestor. Frame 0 means expanded and frame 1 collapsed. Nothing
    // is drawn without an image or an ancestor.
    CVelourTreeItem* node = nullptr;
    for (CVelourView* v = GetParent(); v != nullptr && node == nullptr; v = v->GetParent())
        node = dynamic_cast<CVelourTreeItem*>(v);
    if (node == nullptr || GetImage().empty()) return;
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), node->IsExpand() ? 0 : 1, FALSE);
}

// ===========================================================================
// Floating header

CVelourTreeFloatItem::CVelourTreeFloatItem(CVelourTreeView* tree) : CVelourFloatLayout(tree) {
    // It belongs to the tree's dialog but takes no part in the rows.
    if (tree != nullptr) tree->CVelourView::RemoveChild(this);
    // The header starts hidden until SetScrollInfo finds a node to pin.
    m_state = ViewState::Hidden;
}

BOOL CVelourTreeFloatItem::IsVisible() const {
    // Needs a node to stand for and a visible tree.
    if (m_pItem == nullptr || GetState() == ViewState::Hidden) return FALSE;
    CVelourView* tree = GetParent();
    return tree != nullptr && tree->IsVisible();
}

void CVelourTreeFloatItem::HandleLButtonDown(const CPoint&, BOOL&) {
    // Clicking the header collapses the node it stands for, lays the tree out again and scrolls
    // that node into view.
    auto* node = dynamic_cast<CVelourTreeItem*>(m_pItem);
    auto* tree = dynamic_cast<CVelourTreeView*>(GetParent());
    if (node == nullptr || tree == nullptr) return;
    tree->ExpandItem(node, FALSE);
    tree->ResetScrollInfo();
    tree->MakeSureItemVisible(node);
    tree->RedrawView(FALSE);
}

void CVelourTreeFloatItem::DrawForeground(HDC hdc) {
    if (m_pItem == nullptr) return;
    const CRect r = GetRect();
    if (CVelourDialog* owner = GetOwner()) {
        // The dialog background is copied under the header first, so rows scrolled beneath it do
        // not show through.
        if (HDC bkg = owner->GetBkgDC()) ::BitBlt(hdc, r.left, r.top, r.Width(), r.Height(), bkg, r.left, r.top, SRCCOPY);
    }
    CVelourLayout::DrawForeground(hdc);
}

// ===========================================================================
// Tree view

CVelourTreeView::CVelourTreeView(CVelourView* parent) : CVelourListView(parent) {}

CVelourTreeView::~CVelourTreeView() {
    // Set first, so HandleChildDelete and each node's destructor skip their bookkeeping. The
    // header is detached from the owner before it is deleted, and the maps are cleared before the
    // rows go.
    m_destroying = true;
    if (m_pFloatItem != nullptr) {
        CVelourTreeFloatItem* header = m_pFloatItem;
        m_pFloatItem = nullptr;
        if (CVelourDialog* owner = GetOwner()) owner->HandleChildDelete(header);
        delete header;
    }
    m_rootItems.clear();
    m_rootSet.clear();
    m_parentOf.clear();
    DeleteAllChild();
}

CVelourView* CVelourTreeView::Create(CVelourView* parent) { return new CVelourTreeView(parent); }

std::wstring CVelourTreeView::GetClassNameW() const { return L"CVelourTreeView"; }

void CVelourTreeView::InitAttribute(const CXMLNode& node) {
    CVelourListView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"FloatItemLayout", value)) SetFloatItemLayout(value);
}

CVelourTreeItem* CVelourTreeView::ParentOf(CVelourListItem* row) const {
    // Null for roots and for rows that were never placed.
    auto it = m_parentOf.find(row);
    return it == m_parentOf.end() ? nullptr : it->second;
}

bool CVelourTreeView::IsPlaced(CVelourListItem* row) const {
    return m_rootSet.count(row) != 0 || m_parentOf.count(row) != 0;
}

bool CVelourTreeView::WouldCycle(CVelourTreeItem* parent, CVelourListItem* row) const {
    // Only a node with children can hold the parent in its subtree.
    auto* node = dynamic_cast<CVelourTreeItem*>(row);
    // A plain row or an empty node cannot contain the parent. Otherwise the parent chain is
    // walked: adding A under C in A→B→C finds A and refuses.
    if (node == nullptr || node->GetItemCount() == 0) return false;
    for (CVelourTreeItem* up = parent; up != nullptr; up = ParentOf(up))
        if (static_cast<CVelourListItem*>(up) == row) return true;
    return false;
}

void CVelourTreeView::InsertItem(CVelourTreeItem* parent, CVelourTreeItem* node) {
    if (node == nullptr) return;
    if (parent != nullptr) {
        parent->AddItem(node);
        return;
    }
    // A root must already be a child view of this tree and must not be placed yet.
    if (IsPlaced(node) || node->GetParent() != this) {
        VELOUR_ASSERT(!"root not a row of this tree or already placed");
        return;
    }
    m_rootItems.push_back(node);
    m_rootSet.insert(node);
}

void CVelourTreeView::InsertItem(CVelourTreeItem* parent, CVelourListItem* leaf) {
    if (parent == nullptr) {
        VELOUR_ASSERT(!"a leaf cannot be a root");
        return;
    }
    parent->AddItem(leaf);
}

void CVelourTreeView::RemoveItem(CVelourTreeItem* parent, CVelourListItem* row) {
    if (row == nullptr) return;
    if (parent != nullptr) {
        parent->RemoveItem(row);
        return;
    }
    // Drops a root from the root lists only. Its subtree and parent links stay.
    if (m_rootSet.erase(row) != 0) EraseRow(m_rootItems, row);
}

void CVelourTreeView::DeleteRow(CVelourListItem* row) {
    // The header forgets the row before it is deleted or queued. Inside a batch the row is queued;
    // otherwise it is deleted now.
    if (m_pFloatItem != nullptr && m_pFloatItem->GetItem() == row) {
        m_pFloatItem->SetItem(nullptr);
        m_pFloatItem->SetState(ViewState::Hidden);
    }
    if (m_batchDepth > 0) {
        m_pendingDelete.push_back(row);
        return;
    }
    DeleteChild(row);
}

CVelourTreeView::Batch::Batch(CVelourTreeView* tree) : m_pTree(tree) {
    // Nested batches share one counter. Only the outermost destructor flushes the queue, in a
    // single DeleteViews pass.
    if (m_pTree != nullptr) ++m_pTree->m_batchDepth;
}

CVelourTreeView::Batch::~Batch() {
    if (m_pTree == nullptr || --m_pTree->m_batchDepth > 0) return;
    ViewList doomed;
    doomed.swap(m_pTree->m_pendingDelete);
    m_pTree->DeleteViews(doomed);
}

void CVelourTreeView::DeleteItem(CVelourTreeItem* parent, CVelourListItem* row) {
    if (row == nullptr) return;
    if (parent != nullptr) {
        parent->DeleteItem(row);
        return;
    }
    // Only registered roots are deleted this way.
    if (m_rootSet.count(row) == 0) return;
    Batch batch(this);
    auto* node = static_cast<CVelourTreeItem*>(row);
    node->DeleteAllItem();
    m_rootSet.erase(row);
    EraseRow(m_rootItems, row);
    DeleteRow(row);
}

void CVelourTreeView::DeleteAllItem() {
    Batch batch(this);
    // Each root is unregistered before its subtree and the root itself are deleted.
    while (!m_rootItems.empty()) {
        CVelourTreeItem* root = m_rootItems.front();
        m_rootItems.pop_front();
        m_rootSet.erase(root);
        root->DeleteAllItem();
        DeleteRow(root);
    }
}

void CVelourTreeView::ForgetNode(CVelourTreeItem* node) {
    // Unlinks the node's children and removes it from its parent, from the root lists and from the
    // header.
    for (CVelourTreeItem* child : node->m_childTree) m_parentOf.erase(child);
    for (CVelourListItem* child : node->m_childList) m_parentOf.erase(child);
    if (CVelourTreeItem* parent = ParentOf(node)) {
        EraseRow(parent->m_childTree, node);
        m_parentOf.erase(node);
    }
    if (m_rootSet.erase(node) != 0) EraseRow(m_rootItems, node);
    if (m_pFloatItem != nullptr && m_pFloatItem->GetItem() == node) {
        m_pFloatItem->SetItem(nullptr);
        m_pFloatItem->SetState(ViewState::Hidden);
    }
}

void CVelourTreeView::HandleChildDelete(CVelourView* view) {
    CVelourListView::HandleChildDelete(view);
    // During the tree's destructor the maps are already cleared.
    if (m_destroying) return;
    // A leaf deleted directly leaves its node's list (nodes see to
    // themselves on their way out).
    auto it = m_parentOf.find(view);
    if (it != m_parentOf.end()) {
        CVelourTreeItem* parent = it->second;
        m_parentOf.erase(it);
        EraseRow(parent->m_childList, view);
    }
    if (m_pFloatItem != nullptr && static_cast<CVelourView*>(m_pFloatItem->GetItem()) == view) {
        m_pFloatItem->SetItem(nullptr);
        m_pFloatItem->SetState(ViewState::Hidden);
    }
}

void CVelourTreeView::ExpandItem(CVelourTreeItem* node, BOOL expand) {
    if (node == nullptr) return;
    // The state changes before the hook runs, so the hook sees the new state.
    node->Expand(expand);
    node->HandleExpandStateChange(expand);
}

CVelourTreeItem* CVelourTreeView::GetParentItem(CVelourListItem* row) {
    CVelourTreeItem* parent = ParentOf(row);
    if (parent == nullptr) return nullptr;
    // Returns the direct parent only if the chain ends at a registered root. Rows under a root
    // dropped by RemoveItem give null.
    CVelourTreeItem* top = parent;
    while (CVelourTreeItem* up = ParentOf(top)) top = up;
    return m_rootSet.count(top) != 0 ? parent : nullptr;
}

void CVelourTreeView::ResetSortedItem() {
    // m_listChild is rebuilt in pre-order from the roots. Only rows reachable from a registered
    // root are listed, laid out and painted, and hover is cleared if it points elsewhere.
    std::vector<CVelourView*> rows;
    rows.reserve(m_listChild.size());
    for (CVelourTreeItem* root : m_rootItems) {
        rows.push_back(root);
        root->AppendSubtree(rows);
    }
    m_listChild.assign(rows.begin(), rows.end());
    if (m_pHoverChild != nullptr && std::find(rows.begin(), rows.end(), m_pHoverChild) == rows.end())
        m_pHoverChild = nullptr;
}

void CVelourTreeView::SetChecked(CVelourListItem* row) {
    if (row != nullptr) {
        std::vector<CVelourTreeItem*> ancestors;
        // Collapsed ancestors are expanded from the top down. The layout is rebuilt once, before
        // the base checks the row.
        for (CVelourTreeItem* up = GetParentItem(row); up != nullptr; up = ParentOf(up)) ancestors.push_back(up);
        bool expanded = false;
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
            if ((*it)->IsExpand()) continue;
            ExpandItem(*it, TRUE);
            expanded = true;
        }
        if (expanded) ResetScrollInfo();
    }
    CVelourListView::SetChecked(row);
}

void CVelourTreeView::HandleChildItemCountChange(CVelourTreeItem*) {}

void CVelourTreeView::SetFloatItemLayout(const std::wstring& layout) {
    // The header is created on first use.
    if (m_pFloatItem == nullptr) m_pFloatItem = new CVelourTreeFloatItem(this);
    m_pFloatItem->SetLayout(layout);
}

void CVelourTreeView::SetScrollInfo(const ScrollInfo& info, BOOL vertical) {
    CVelourListView::SetScrollInfo(info, vertical);
    if (m_pFloatItem == nullptr) return;
    m_pFloatItem->SetState(ViewState::Hidden);
    const ScrollInfo vert = GetScrollInfo(TRUE);
    // The header shows only when the tree can scroll and the first visible row has a rooted parent
    // whose top has scrolled above the client. Parent top 100 with nPos 150 and client.top 0 gives
    // -50, so the header shows at the parent row's height.
    if (vert.nRange < 1 || m_listVisible.empty()) return;
    auto* first = dynamic_cast<CVelourListItem*>(m_listVisible.front());
    CVelourTreeItem* node = first != nullptr ? GetParentItem(first) : nullptr;
    if (node == nullptr) return;
    const CRect client = GetClientRect();
    const CRect r = node->GetRect();
    if (int64_t{r.top} - vert.nPos >= client.top) return;
    m_pFloatItem->SetItem(node);
    m_pFloatItem->SetRect(CRect(client.left, client.top, client.right, client.top + r.Height()));
    m_pFloatItem->SetState(ViewState::Normal);
    UpdateTreeFloatItem(node);
}

void CVelourTreeView::UpdateTreeFloatItem(CVelourTreeItem* node) {
    if (node == nullptr || m_pFloatItem == nullptr) return;
    // The title's text, colour and style are copied to the header. Nothing is copied without a
    // text-view title.
    auto* title = dynamic_cast<CVelourTextView*>(node->CVelourView::GetChildById(VELOUR_TREE_TITLE_ID));
    if (title == nullptr) return;
    m_pFloatItem->SetChildText(VELOUR_TREE_TITLE_ID, title->GetText());
    m_pFloatItem->SetChildFontColor(VELOUR_TREE_TITLE_ID, title->GetFontColor());
    m_pFloatItem->SetChildFontStyle(VELOUR_TREE_TITLE_ID, title->GetFontStyle());
}

}  // namespace UI
