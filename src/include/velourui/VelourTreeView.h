// A hierarchy shown as an indented list: every row at every depth is a
// direct child of the tree view; the hierarchy lives in the root list and
// each node's child lists, and each layout pass rebuilds the child order
// from it, depth first. Collapsed subtrees are hidden rows.
#pragma once

#include "velourui/VelourButton.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourListView.h"

#include <list>
#include <unordered_map>
#include <unordered_set>

namespace UI {

class CVelourTreeView;

// Child ids inside a node's layout.
constexpr int32_t VELOUR_TREE_EXPAND_BUTTON_ID = 100001;
constexpr int32_t VELOUR_TREE_TITLE_ID = 100002;

class CVelourTreeItem : public CVelourListItem {
public:
    explicit CVelourTreeItem(CVelourView* parent = nullptr);
    ~CVelourTreeItem() override;
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    void SetState(ViewState state) override;
    void HandleBuildFinish() override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void SetLevel(int32_t level) override;
    BOOL IsTreeItem() const override;

    // ---- Added virtual operations, in slot order. ----
    virtual void AddItem(CVelourListItem* leaf);
    virtual void AddItem(CVelourTreeItem* node);
    virtual void RemoveItem(CVelourListItem* row);
    virtual void DeleteItem(CVelourListItem* row);
    virtual void DeleteAllItem();
    // Appends the subtree's rows in display order.
    virtual void GetItem(std::list<CVelourView*>& out);
    virtual const std::list<CVelourTreeItem*>& GetChildTreeItem() const;
    virtual const std::list<CVelourListItem*>& GetChildListItem() const;
    virtual void HandleExpandStateChange(BOOL expanded);

    // ---- Not virtual. ----
    void Expand(BOOL expand);
    BOOL IsExpand() const { return m_expanded; }
    void ShowChildItem(BOOL show);
    int32_t GetItemCount() const { return static_cast<int32_t>(m_childTree.size() + m_childList.size()); }
    CVelourTreeItem* GetParentItem(CVelourListItem* row);
    void SetTreeItemSortFunc(ItemSortFunc func) { m_treeSortFunc = func; }
    void SetListItemSortFunc(ItemSortFunc func) { m_listSortFunc = func; }

protected:
    friend class CVelourTreeView;

    void HandleChildItemCountChange();
    CVelourTreeView* GetTreeView() const;
    void Indent();
    // Sets the state on the descendants shown through expanded nodes,
    // without recursion (trees may be deeper than the stack).
    void SpreadState(ViewState state);
    // Appends the child rows after sorting them; no recursion.
    void AppendSubtree(std::vector<CVelourView*>& out);

    std::list<CVelourTreeItem*> m_childTree;
    std::list<CVelourListItem*> m_childList;
    ItemSortFunc m_treeSortFunc = nullptr;
    ItemSortFunc m_listSortFunc = nullptr;
    BOOL m_expanded = FALSE;
};

class CVelourTreeItemExpandButton : public CVelourButton {
public:
    explicit CVelourTreeItemExpandButton(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

// The header that repeats the node whose children fill the top of the list.
class CVelourTreeFloatItem : public CVelourFloatLayout {
public:
    explicit CVelourTreeFloatItem(CVelourTreeView* tree);

    BOOL IsVisible() const override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    CVelourListItem* GetItem() const { return m_pItem; }
    void SetItem(CVelourListItem* item) { m_pItem = item; }

private:
    CVelourListItem* m_pItem = nullptr;
};

class CVelourTreeView : public CVelourListView {
public:
    explicit CVelourTreeView(CVelourView* parent = nullptr);
    ~CVelourTreeView() override;
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void SetScrollInfo(const ScrollInfo& info, BOOL vertical) override;
    void SetChecked(CVelourListItem* row) override;
    void HandleChildDelete(CVelourView* view) override;

    // ---- Added virtual operations, in slot order. ----
    virtual void HandleChildItemCountChange(CVelourTreeItem* node);
    virtual void UpdateTreeFloatItem(CVelourTreeItem* node);

    // ---- Not virtual. ----
    void InsertItem(CVelourTreeItem* parent, CVelourTreeItem* node);
    void InsertItem(CVelourTreeItem* parent, CVelourListItem* leaf);
    void RemoveItem(CVelourTreeItem* parent, CVelourListItem* row);
    void DeleteItem(CVelourTreeItem* parent, CVelourListItem* row);
    void DeleteAllItem();
    void ExpandItem(CVelourTreeItem* node, BOOL expand);
    CVelourTreeItem* GetParentItem(CVelourListItem* row);
    const std::list<CVelourTreeItem*>& GetRootItem() const { return m_rootItems; }
    void SetFloatItemLayout(const std::wstring& layout);
    CVelourTreeFloatItem* GetFloatItem() const { return m_pFloatItem; }

protected:
    friend class CVelourTreeItem;

    void ResetSortedItem() override;

    // The node a row was placed under, without checking that it is still
    // reachable from the roots.
    CVelourTreeItem* ParentOf(CVelourListItem* row) const;
    // Whether the row is placed anywhere (a root or under a node).
    bool IsPlaced(CVelourListItem* row) const;
    void Link(CVelourView* row, CVelourTreeItem* parent) { m_parentOf[row] = parent; }
    void Unlink(CVelourView* row) { m_parentOf.erase(row); }
    // Whether putting row under parent would make a node its own ancestor.
    bool WouldCycle(CVelourTreeItem* parent, CVelourListItem* row) const;
    // A node is going: its children lose their parent and it leaves its
    // parent's list or the roots.
    void ForgetNode(CVelourTreeItem* node);
    // Deletes a row that has already been taken out of the hierarchy; inside
    // a batch the row goes when the batch ends.
    void DeleteRow(CVelourListItem* row);
    // Deletions inside a batch go at its end in one pass.
    class Batch {
    public:
        explicit Batch(CVelourTreeView* tree);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CVelourTreeView* m_pTree;
    };
    int m_batchDepth = 0;
    ViewList m_pendingDelete;

    std::list<CVelourTreeItem*> m_rootItems;
    // Keyed by the view address, so a row that is being destroyed can still
    // be looked up.
    std::unordered_set<CVelourView*> m_rootSet;
    std::unordered_map<CVelourView*, CVelourTreeItem*> m_parentOf;
    CVelourTreeFloatItem* m_pFloatItem = nullptr;
    bool m_destroying = false;
};

}  // namespace UI
