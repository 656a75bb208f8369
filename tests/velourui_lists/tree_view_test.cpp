// Grid cells, the tree view (order, levels, expansion, clicks, deletion,
// floating header, deep trees) and the check tree's propagation.
#include <gtest/gtest.h>

#include "lists_support.h"
#include "plat/user.h"
#include "velourui/VelourCheckTreeView.h"
#include "velourui/VelourGridView.h"
#include "velourui/VelourTextView.h"

#include <vector>

using namespace UI;
using namespace lists_test;

namespace {

class GridViewTest : public ListsTest {
protected:
    CVelourGridView* MakeGrid(int n, int32_t width, int32_t height) {
        auto* grid = new CVelourGridView(Dialog());
        Place(grid, width, height);
        for (int i = 0; i < n; ++i) {
            auto* cell = new CVelourListItem(grid);
            cell->SetId(i + 1);
            cells.push_back(cell);
        }
        return grid;
    }
    std::vector<CVelourListItem*> cells;
};

// cells[4] sits at cell row 1, column 1 (4 / 3 and 4 % 3). The column step is 100 + 10 = 110 and
// the row step is 80 + 5 = 85, which gives the expected rect 110..210 by 85..165. Seven cells make
// three cell rows, so the content height is 3 * 80 + 2 * 5 = 250. That is why the range is 250
// minus the client height and one line is one row step of 85.
TEST_F(GridViewTest, FixedCellsRowByRow) {
    CVelourGridView* grid = MakeGrid(7, 330, 200);
    grid->SetColumnCount(3);
    grid->SetCellSize(CSize(100, 80));
    grid->SetMarginSize(CSize(10, 5));
    // Setting the dialog's rect to itself runs layout again, so the cell rects read below reflect
    // the settings just made.
    Dialog()->SetRect(Dialog()->GetRect());
    const CRect client = grid->GetClientRect();
    EXPECT_EQ(cells[4]->GetRect(), CRect(client.left + 110, client.top + 85, client.left + 210, client.top + 165));
    const ScrollInfo v = grid->GetScrollInfo(TRUE);
    EXPECT_EQ(v.nLine, 85);
    EXPECT_EQ(v.nRange, 250 - client.Height());
    // Down on the last cell of a cell row goes to the next cell row.
    grid->SetChecked(cells[2]);
    BOOL handled = FALSE;
    grid->HandleKeyDown(VK_DOWN, 1, 0, handled);
    EXPECT_EQ(grid->GetChecked(), cells[3]);
}

// No cell size is set, so the cells share the client. The width is (330 - 2 * 15) / 3 = 100 and
// the height is (250 - 2 * 5) / 3 = 80. cells[6] starts cell row 2 at top 2 * (80 + 5) = 170, and
// its bottom of 250 meets the client's bottom, so the range is 0.
TEST_F(GridViewTest, FillModeSharesTheClientAndDoesNotScroll) {
    CVelourGridView* grid = MakeGrid(7, 330, 250);
    grid->SetColumnCount(3);
    grid->SetMarginSize(CSize(15, 5));
    Dialog()->SetRect(Dialog()->GetRect());
    const CRect client = grid->GetClientRect();
    EXPECT_EQ(cells[6]->GetRect(), CRect(client.left, client.top + 170, client.left + 100, client.top + 250));
    EXPECT_EQ(grid->GetScrollInfo(TRUE).nRange, 0);
}

// No column count is ever set here, so the grid places no cell and reports no range. After every
// cell is deleted, a column count with zero cells must still give a range of 0 and nothing
// visible.
TEST_F(GridViewTest, NoColumnsOrNoCellsPlaceNothingAndNeverDivideByZero) {
    CVelourGridView* grid = MakeGrid(3, 300, 200);
    Dialog()->SetRect(Dialog()->GetRect());
    EXPECT_EQ(grid->GetScrollInfo(TRUE).nRange, 0);
    EXPECT_TRUE(cells[1]->GetRect().IsRectEmpty());
    // The pointers in cells refer to deleted views after this loop and are not read again.
    for (CVelourListItem* cell : cells) grid->DeleteChild(cell);
    grid->SetColumnCount(2);
    grid->ResetScrollInfo();
    EXPECT_EQ(grid->GetScrollInfo(TRUE).nRange, 0);
    EXPECT_TRUE(grid->GetVisibleChild().empty());
}

// The constructor registers Node.xml with an expand button (100001), a title text (100002)
// starting 40 in, and a check box (100003) 4 from the right. The tests reach these children by
// those ids.
class TreeViewTest : public ListsTest {
protected:
    TreeViewTest() {
        Layout("Node.xml",
               "<Layout><VelourTreeItemExpandButton Id=\"100001\" LayoutWidth=\"12\" LayoutHeight=\"12\" "
               "AlignParentLeft=\"0\" AlignParentTop=\"4\"/>"
               "<VelourTextView Id=\"100002\" LayoutWidth=\"80\" LayoutHeight=\"20\" AlignParentLeft=\"40\" "
               "AlignParentTop=\"0\" FontColor=\"ID_COLOR_TEXT\"/>"
               "<VelourCheckBox Id=\"100003\" LayoutWidth=\"16\" LayoutHeight=\"16\" AlignParentRight=\"4\" "
               "AlignParentTop=\"2\"/></Layout>");
    }
    // Every tree is 200 by 90, so three rows of 30 fill its height exactly. The template lets the
    // check-tree tests and CForbiddingTree share this helper.
    template <class Tree = CVelourTreeView>
    Tree* MakeTree() {
        auto* tree = new Tree(Dialog());
        Place(tree, 200, 90);
        return tree;
    }
    // A null parent makes the node a root. With layout false the node gets neither Node.xml nor a
    // title, so the deep-tree test builds bare nodes.
    CVelourTreeItem* Node(CVelourTreeView* tree, CVelourTreeItem* parent, const wchar_t* title, bool layout = true) {
        auto* node = new CVelourTreeItem(tree);
        node->SetLayoutHeight(30);
        if (layout) {
            node->SetLayout(L"Node.xml");
            node->SetChildText(100002, title);
        }
        tree->InsertItem(parent, node);
        return node;
    }
    // A leaf gets no layout; only its 30-pixel height matters to the tests.
    CVelourListItem* Leaf(CVelourTreeView* tree, CVelourTreeItem* parent) {
        auto* leaf = new CVelourListItem(tree);
        leaf->SetLayoutHeight(30);
        tree->InsertItem(parent, leaf);
        return leaf;
    }
    static std::vector<CVelourView*> Shown(CVelourListView* list) { return list->GetShownItems(); }
};

// GetAllChild lists rows depth-first in insertion order. B was inserted under A before a1, so B's
// leaves come before a1.
TEST_F(TreeViewTest, OrderLevelsAndIndentation) {
    auto* tree = MakeTree();
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    CVelourTreeItem* b = Node(tree, a, L"B");
    CVelourListItem* a1 = Leaf(tree, a);
    CVelourListItem* b1 = Leaf(tree, b);
    CVelourListItem* b2 = Leaf(tree, b);
    tree->ExpandItem(a, TRUE);
    tree->ExpandItem(b, TRUE);
    tree->ResetScrollInfo();
    EXPECT_EQ(tree->GetAllChild(), (CVelourView::ViewList{a, b, b1, b2, a1}));
    EXPECT_EQ(a->GetLevel(), 0);
    EXPECT_EQ(b->GetLevel(), 1);
    EXPECT_EQ(b1->GetLevel(), 2);
    // The CVelourView:: qualification calls the base class's lookup by id. The button's layout
    // says 0, but the tree moves it to 5 at level 0 and 21 at level 1, a step of 16 per level.
    EXPECT_EQ(a->CVelourView::GetChildById(100001)->GetLayoutAlignParentLeft(), 5);
    EXPECT_EQ(b->CVelourView::GetChildById(100001)->GetLayoutAlignParentLeft(), 21);
    EXPECT_EQ(tree->GetParentItem(b2), b);
    EXPECT_EQ(tree->GetParentItem(a), nullptr);
    // Called on A, GetParentItem searches A's subtree and finds b1's direct parent.
    EXPECT_EQ(a->GetParentItem(b1), b);
    // Two means only A's direct children count (B and a1), not B's leaves.
    EXPECT_EQ(a->GetItemCount(), 2);
    // Collapsing A hides everything below; expanding shows B's leaves only
    // while B stays expanded.
    tree->ExpandItem(b, FALSE);
    // B is collapsed first, so A's re-expansion below must show B without its leaves.
    tree->ExpandItem(a, FALSE);
    tree->ResetScrollInfo();
    EXPECT_EQ(Shown(tree), (CVelourView::ViewList{a}));
    tree->ExpandItem(a, TRUE);
    tree->ResetScrollInfo();
    EXPECT_EQ(Shown(tree), (CVelourView::ViewList{a, b, a1}));
    // A row placed twice is refused.
    tree->InsertItem(b, a1);
    // Each of these three placements is refused: a1 already has a parent, A is already a root, and
    // B lies inside A's own subtree. So the row count stays at 5.
    tree->InsertItem(nullptr, a);
    tree->InsertItem(b, a);
    tree->ResetScrollInfo();
    EXPECT_EQ(tree->GetAllChild().size(), 5u);
    tree->InsertItem(nullptr, a1);  // a leaf is never a root
}

// A point 60 into the row falls on the title text (40 to 120), which toggles expansion. The check
// box's centre does not toggle it.
TEST_F(TreeViewTest, ClicksToggleNodesButNotOnTheirCheckBox) {
    auto* tree = MakeTree();
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    Leaf(tree, a);
    tree->ResetScrollInfo();
    // Layout must run so the rows have rects for the clicks to hit.
    Dialog()->SetRect(Dialog()->GetRect());
    BOOL handled = FALSE;
    tree->HandleLButtonDown(CPoint(a->GetRect().left + 60, a->GetRect().top + 10), handled);
    EXPECT_TRUE(a->IsExpand());
    EXPECT_EQ(Shown(tree).size(), 2u);
    CVelourView* box = a->CVelourView::GetChildById(100003);
    tree->HandleLButtonDown(Centre(box), handled);
    EXPECT_TRUE(a->IsExpand());
    // A double click toggles twice and reports no double click.
    tree->HandleLButtonDown(CPoint(a->GetRect().left + 60, a->GetRect().top + 10), handled);
    tree->HandleLButtonDblClk(CPoint(a->GetRect().left + 60, a->GetRect().top + 10), handled);
    EXPECT_TRUE(a->IsExpand());
    Pump();
    EXPECT_TRUE(Messages(WM_VELOUR_LIST_ITEM_DBLCLK).empty());
}

// b1 is hidden under two collapsed nodes, so checking it must expand both. The three rows of 30
// then fit the 90-pixel tree, which leaves the scroll position at 0.
TEST_F(TreeViewTest, CheckingAHiddenRowExpandsItsAncestors) {
    auto* tree = MakeTree();
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    CVelourTreeItem* b = Node(tree, a, L"B");
    CVelourListItem* b1 = Leaf(tree, b);
    tree->ResetScrollInfo();
    tree->SetChecked(b1);
    EXPECT_TRUE(a->IsExpand());
    EXPECT_TRUE(b->IsExpand());
    EXPECT_EQ(tree->GetChecked(), b1);
    EXPECT_EQ(Shown(tree).size(), 3u);
    EXPECT_EQ(tree->GetScrollInfo(TRUE).nPos, 0);
}

// DeleteItem takes the parent first and destroys the row together with its whole subtree.
TEST_F(TreeViewTest, DeletingAndRemovingSubtrees) {
    auto* tree = MakeTree();
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    CVelourTreeItem* b = Node(tree, a, L"B");
    CVelourListItem* a1 = Leaf(tree, a);
    CVelourListItem* b1 = Leaf(tree, b);
    Leaf(tree, b);
    tree->ExpandItem(a, TRUE);
    tree->ResetScrollInfo();
    tree->DeleteItem(a, b);
    EXPECT_FALSE(CVelourView::IsLiveView(b));
    EXPECT_FALSE(CVelourView::IsLiveView(b1));
    tree->ResetScrollInfo();
    EXPECT_EQ(tree->GetAllChild(), (CVelourView::ViewList{a, a1}));
    EXPECT_EQ(a->GetChildTreeItem().size(), 0u);
    // A leaf deleted directly leaves its node's list.
    delete a1;
    EXPECT_TRUE(a->GetChildListItem().empty());
    EXPECT_EQ(Shown(tree).size(), 1u);
    // Removed, not deleted.
    tree->RemoveItem(nullptr, a);
    tree->ResetScrollInfo();
    EXPECT_TRUE(tree->GetAllChild().empty());
    EXPECT_TRUE(CVelourView::IsLiveView(a));
    tree->DeleteItem(nullptr, a);  // no longer a root: ignored
    EXPECT_TRUE(CVelourView::IsLiveView(a));
    tree->InsertItem(nullptr, a);
    tree->DeleteAllItem();
    EXPECT_FALSE(CVelourView::IsLiveView(a));
    tree->ResetScrollInfo();
    EXPECT_TRUE(tree->GetAllChild().empty());
}

// Rows are 30 high, in the order A, B, b1 and so on. At 10, A's row is still partly on screen, so
// no header is shown. At 40, B is the first row and A is off the top, so the header shows A at the
// client's top. At 70, b1's row (60 to 90) is partly visible at the top and the header moves to B,
// the nearest node above.
TEST_F(TreeViewTest, TheFloatingHeaderRepeatsTheNodeAboveTheTop) {
    Layout("Header.xml",
           "<Layout><VelourTextView Id=\"100002\" LayoutWidth=\"80\" LayoutHeight=\"20\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\"/></Layout>");
    auto* tree = MakeTree();
    tree->SetFloatItemLayout(L"Header.xml");
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    CVelourTreeItem* b = Node(tree, a, L"B");
    for (int i = 0; i < 5; ++i) Leaf(tree, b);
    for (int i = 0; i < 3; ++i) Leaf(tree, a);
    tree->ExpandItem(a, TRUE);
    tree->ExpandItem(b, TRUE);
    tree->ResetScrollInfo();
    CVelourTreeFloatItem* header = tree->GetFloatItem();
    ASSERT_NE(header, nullptr);
    auto title = [&] { return header->CVelourView::GetChildById(100002)->GetText(); };
    tree->SetScrollPos(10, TRUE);  // A partly visible
    EXPECT_FALSE(header->IsVisible());
    tree->SetScrollPos(40, TRUE);  // B first
    EXPECT_TRUE(header->IsVisible());
    EXPECT_EQ(title(), L"A");
    EXPECT_EQ(header->GetRect().top, tree->GetClientRect().top);
    tree->SetScrollPos(70, TRUE);  // b1 first, B above
    EXPECT_EQ(header->GetItem(), b);
    EXPECT_EQ(title(), L"B");
    tree->SetScrollPos(0, TRUE);
    EXPECT_FALSE(header->IsVisible());
    tree->SetScrollPos(70, TRUE);
    BOOL handled = FALSE;
    // Clicking the header collapses the node it repeats and brings that node back into view.
    header->HandleLButtonDown(Centre(header), handled);
    EXPECT_FALSE(b->IsExpand());
    EXPECT_TRUE(tree->IsItemVisible(b));
    // A node that goes takes the header's reference with it.
    tree->SetScrollPos(tree->GetScrollInfo(TRUE).nRange, TRUE);
    tree->DeleteAllItem();
    EXPECT_EQ(header->GetItem(), nullptr);
    EXPECT_FALSE(header->IsVisible());
}

// The 100000 nodes form a single chain, each one expanded before its child is inserted. So all
// kDepth nodes plus the leaf are shown, and every walk must cover the full depth.
TEST_F(TreeViewTest, TreesDeeperThanTheStackAreWalkedWithoutRecursion) {
    constexpr int kDepth = 100000;
    auto* tree = MakeTree<CVelourCheckTreeView>();
    std::vector<CVelourTreeItem*> chain;
    CVelourTreeItem* parent = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        CVelourTreeItem* node = Node(tree, parent, L"", false);
        node->Expand(TRUE);
        chain.push_back(node);
        parent = node;
    }
    CVelourListItem* leaf = Leaf(tree, parent);
    tree->ResetScrollInfo();
    EXPECT_EQ(tree->GetShownItems().size(), static_cast<size_t>(kDepth + 1));
    EXPECT_EQ(tree->GetParentItem(leaf), chain.back());
    EXPECT_EQ(chain.front()->GetParentItem(leaf), chain.back());
    // A check goes all the way up.
    leaf->SetCheckedState(CheckedState::Checked);
    tree->SetItemChecked(leaf, TRUE);
    EXPECT_EQ(chain.front()->GetCheckedState(), CheckedState::Checked);
    // and all the way down.
    chain.front()->SetCheckedState(CheckedState::Unchecked);
    tree->SetItemChecked(chain.front(), FALSE);
    EXPECT_EQ(leaf->GetCheckedState(), CheckedState::Unchecked);
    // Collapsing the root hides the whole chain.
    tree->ExpandItem(chain.front(), FALSE);
    tree->ResetScrollInfo();
    EXPECT_EQ(tree->GetShownItems().size(), 1u);
    // Checking the leaf under the collapsed root expands all kDepth nodes again.
    tree->SetChecked(leaf);
    EXPECT_EQ(tree->GetShownItems().size(), static_cast<size_t>(kDepth + 1));
    tree->DeleteAllItem();
    EXPECT_FALSE(CVelourView::IsLiveView(leaf));
    tree->ResetScrollInfo();
    EXPECT_TRUE(tree->GetAllChild().empty());
}

// The tree refuses to check only the forbidden row and records each check change it reports, so
// the tests can tell whether a refused click reported anything.
class CForbiddingTree : public CVelourCheckTreeView {
public:
    using CVelourCheckTreeView::CVelourCheckTreeView;
    BOOL IsItemCheckForbidden(CVelourListItem* row) override { return row == forbidden; }
    void HandleItemCheckChange(CVelourListItem* row, BOOL checked) override {
        changes.push_back({row, checked});
    }
    CVelourListItem* forbidden = nullptr;
    std::vector<std::pair<CVelourListItem*, BOOL>> changes;
};

// P holds A and the leaf other, and A holds three leaves. One checked leaf of three leaves A
// partly checked. With all three checked, A is checked but P is only partly checked, because other
// is still unchecked.
TEST_F(TreeViewTest, CheckTreeParentsFollowTheirChildren) {
    auto* tree = MakeTree<CForbiddingTree>();
    CVelourTreeItem* p = Node(tree, nullptr, L"P");
    CVelourTreeItem* a = Node(tree, p, L"A");
    CVelourListItem* other = Leaf(tree, p);
    std::vector<CVelourListItem*> leaves{Leaf(tree, a), Leaf(tree, a), Leaf(tree, a)};
    auto click = [&](CVelourListItem* row, BOOL checked) {
        row->SetCheckedState(checked ? CheckedState::Checked : CheckedState::Unchecked);
        tree->SetItemChecked(row, checked);
    };
    click(leaves[1], TRUE);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::PartChecked);
    click(leaves[0], TRUE);
    click(leaves[2], TRUE);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::Checked);
    EXPECT_EQ(p->GetCheckedState(), CheckedState::PartChecked);
    click(leaves[0], FALSE);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::PartChecked);
    click(leaves[1], FALSE);
    click(leaves[2], FALSE);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::Unchecked);
    EXPECT_EQ(p->GetCheckedState(), CheckedState::Unchecked);
    // A node's check reaches its subtree and its ancestors.
    click(other, TRUE);
    click(a, TRUE);
    for (CVelourListItem* leaf : leaves) EXPECT_EQ(leaf->GetCheckedState(), CheckedState::Checked);
    EXPECT_EQ(p->GetCheckedState(), CheckedState::Checked);
    // Unchecking A clears its leaves, but other stays checked, so P is partly checked.
    click(a, FALSE);
    EXPECT_EQ(p->GetCheckedState(), CheckedState::PartChecked);
    // A refused check leaves the row unchecked and nothing else changes.
    tree->forbidden = leaves[0];
    const size_t before = tree->changes.size();
    click(leaves[0], TRUE);
    EXPECT_EQ(leaves[0]->GetCheckedState(), CheckedState::Unchecked);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::Unchecked);
    EXPECT_EQ(tree->changes.size(), before);
    // A disabled row keeps its state; its parent ends partly checked.
    leaves[1]->SetDisabledState(TRUE);
    tree->forbidden = nullptr;
    // With leaves[0] no longer forbidden, checking A checks leaves[0] and leaves[2]. Disabled
    // leaves[1] stays unchecked, so A can only be partly checked.
    click(a, TRUE);
    EXPECT_EQ(leaves[1]->GetCheckedState(), CheckedState::Unchecked);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::PartChecked);
    // A childless node ends as it was clicked.
    CVelourTreeItem* lone = Node(tree, nullptr, L"L");
    click(lone, TRUE);
    EXPECT_EQ(lone->GetCheckedState(), CheckedState::Checked);
}

// A click on B's box is handled only when the message loop runs. By then B and its parent A are
// both checked.
TEST_F(TreeViewTest, TheCheckBoxCommandPropagatesAndIgnoresDeadSources) {
    auto* tree = MakeTree<CVelourCheckTreeView>();
    CVelourTreeItem* a = Node(tree, nullptr, L"A");
    CVelourTreeItem* b = Node(tree, a, L"B");
    tree->ExpandItem(a, TRUE);
    tree->ResetScrollInfo();
    Dialog()->SetRect(Dialog()->GetRect());
    auto* box = dynamic_cast<CVelourCheckBox*>(b->CVelourView::GetChildById(100003));
    ASSERT_NE(box, nullptr);
    Click(box);
    lists_test::Pump();  // the box's command runs the propagation
    EXPECT_EQ(b->GetCheckedState(), CheckedState::Checked);
    EXPECT_EQ(a->GetCheckedState(), CheckedState::Checked);
    // A command whose box has gone is ignored.
    Click(box);
    // B is deleted before the queued command runs, so the command's source is gone and A keeps its
    // earlier state.
    tree->DeleteItem(a, b);
    lists_test::Pump();
    EXPECT_EQ(a->GetCheckedState(), CheckedState::Checked);
}

}  // namespace
