// The view as a node of the tree: children, lookups, state and visibility,
// modes, deletion, and the user attributes.
#include "view_support.h"

namespace view_test {
namespace {

using UI::CVelourView;
using UI::ViewState;

// The parent takes the new view as a child and deletes it with itself, as the deletion tests show.
CVelourView* Child(CVelourView* parent, int32_t id, ViewState state = ViewState::Normal) {
    auto* v = new CVelourView(parent);
    v->SetId(id);
    v->SetState(state);
    return v;
}

// Disabled and Hidden are separate states: a disabled root is still visible, and a hidden one
// still counts as enabled.
TEST(TreeTest, AViewWithoutParentIsARoot) {
    CVelourView root;
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root.GetOwner(), nullptr);
    EXPECT_TRUE(root.IsVisible());
    EXPECT_TRUE(root.IsEnable());
    root.SetState(ViewState::Disabled);
    EXPECT_FALSE(root.IsEnable());
    EXPECT_TRUE(root.IsVisible());
    root.SetState(ViewState::Hidden);
    EXPECT_FALSE(root.IsVisible());
    EXPECT_TRUE(root.IsEnable());
}

// RemoveChild takes the view out of the list but keeps its parent pointer; AddChild appends, so a
// comes back after b, and a null child is ignored.
TEST(TreeTest, ChildrenJoinOnConstructionAndKeepInsertionOrder) {
    CVelourView root;
    CVelourView* a = Child(&root, 1);
    CVelourView* b = Child(&root, 2);
    EXPECT_EQ(root.GetAllChild(), (CVelourView::ViewList{a, b}));
    EXPECT_EQ(a->GetParent(), &root);
    root.RemoveChild(a);
    EXPECT_EQ(root.GetAllChild(), CVelourView::ViewList{b});
    EXPECT_EQ(a->GetParent(), &root);  // removal leaves the parent pointer
    root.AddChild(a);
    root.AddChild(nullptr);
    EXPECT_EQ(root.GetAllChild(), (CVelourView::ViewList{b, a}));
}

// Direct children are searched first, so id 9 finds the direct child rather than the deeper one
// added earlier. With no direct match the search goes depth first in child order, so id 5 finds
// deepA under a before the one under b. Ids 0 and -5 never match even though children carry them.
// IsChild covers all descendants but not siblings or the view itself.
TEST(TreeTest, GetChildByIdPrefersDirectChildrenThenSearchesDepthFirst) {
    CVelourView root;
    CVelourView* a = Child(&root, 1);
    CVelourView* deepA = Child(a, 5);
    CVelourView* deeper = Child(deepA, 9);
    CVelourView* b = Child(&root, 2);
    CVelourView* direct = Child(&root, 9);
    CVelourView* underB = Child(b, 5);
    (void)underB;
    Child(&root, 0);
    Child(&root, -5);
    EXPECT_EQ(root.GetChildById(9), direct);
    EXPECT_EQ(root.GetChildById(5), deepA);
    EXPECT_EQ(a->GetChildById(9), deeper);
    EXPECT_EQ(root.GetChildById(0), nullptr);
    EXPECT_EQ(root.GetChildById(-5), nullptr);
    EXPECT_EQ(root.GetChildById(77), nullptr);
    EXPECT_TRUE(root.IsChild(deeper));
    EXPECT_FALSE(a->IsChild(b));
    EXPECT_FALSE(root.IsChild(&root));
}

// Only hidden children are skipped: with the first child hidden, b is index 0 and the disabled
// child is index 1. A negative or too large index gives null, and a view that is no child, hidden
// or null gives -1.
TEST(TreeTest, IndexesCountOnlyChildrenThatAreNotHidden) {
    CVelourView root;
    CVelourView* hidden = Child(&root, 1, ViewState::Hidden);
    CVelourView* b = Child(&root, 2);
    CVelourView* disabled = Child(&root, 3, ViewState::Disabled);
    CVelourView stranger;
    EXPECT_EQ(root.GetChildByIndex(0), b);
    EXPECT_EQ(root.GetChildByIndex(1), disabled);
    EXPECT_EQ(root.GetChildByIndex(2), nullptr);
    EXPECT_EQ(root.GetChildByIndex(-1), nullptr);
    EXPECT_EQ(root.GetChildIndex(b), 0);
    EXPECT_EQ(root.GetChildIndex(disabled), 1);
    EXPECT_EQ(root.GetChildIndex(hidden), -1);
    EXPECT_EQ(root.GetChildIndex(&stranger), -1);
    EXPECT_EQ(root.GetChildIndex(nullptr), -1);
}

// Only a move into or out of Hidden is announced, so Disabled to Hidden and Hidden to Hot count
// while Hot to Pressed does not. On failure the target state is printed as a number.
TEST(TreeTest, VisibilityAnnouncementsFollowEntryAndExitOfHidden) {
    CRecordView view;
    const struct {
        ViewState to;
        int announced;
    } steps[] = {
        {ViewState::Normal, 0},    // unchanged
        {ViewState::Disabled, 0},  // normal to disabled
        {ViewState::Hidden, 1},    // disabled to hidden
        {ViewState::Hidden, 0},    // unchanged
        {ViewState::Hot, 1},       // leaving hidden
        {ViewState::Pressed, 0},
    };
    for (const auto& step : steps) {
        const int before = view.visibleChanges;
        view.SetState(step.to);
        EXPECT_EQ(view.visibleChanges - before, step.announced) << static_cast<int>(step.to);
        EXPECT_EQ(view.GetState(), step.to);
    }
}

// Hiding a parent announces to every descendant, including one that was already hidden.
TEST(TreeTest, VisibilityChangeReachesTheWholeSubtree) {
    CVelourView root;
    auto* a = new CRecordView(&root);
    auto* a1 = new CRecordView(a);
    auto* hiddenChild = new CRecordView(a);
    hiddenChild->SetState(ViewState::Hidden);
    const int before = a1->visibleChanges;
    const int beforeHidden = hiddenChild->visibleChanges;
    a->SetState(ViewState::Hidden);
    EXPECT_EQ(a1->visibleChanges - before, 1);
    EXPECT_EQ(hiddenChild->visibleChanges - beforeHidden, 1);
    EXPECT_FALSE(a1->IsVisible());
}

// An enable change repaints the view itself, once per real change; a visibility change repaints
// the parent instead. While hidden, SetEnable is ignored, and showing the view again gives Normal,
// which drops the earlier Disabled. A disabled parent makes its child report not enabled while it
// stays visible.
TEST(TreeTest, SetVisibleAndSetEnable) {
    CRecordView parent;
    auto* view = new CRecordView(&parent);
    view->SetEnable(FALSE);
    EXPECT_EQ(view->GetState(), ViewState::Disabled);
    EXPECT_EQ(view->redraws, 1);
    view->SetEnable(FALSE);
    EXPECT_EQ(view->redraws, 1);
    view->SetVisible(FALSE);
    EXPECT_EQ(view->GetState(), ViewState::Hidden);
    EXPECT_EQ(parent.redraws, 1);
    view->SetEnable(FALSE);  // a hidden view is left alone
    view->SetEnable(TRUE);
    EXPECT_EQ(view->GetState(), ViewState::Hidden);
    view->SetVisible(FALSE);
    EXPECT_EQ(parent.redraws, 1);
    view->SetVisible(TRUE);  // disabled before it was hidden, it comes back normal
    EXPECT_EQ(view->GetState(), ViewState::Normal);
    EXPECT_EQ(parent.redraws, 2);
    view->SetVisible(TRUE);
    EXPECT_EQ(parent.redraws, 2);

    parent.SetState(ViewState::Disabled);
    EXPECT_FALSE(view->IsEnable());
    EXPECT_TRUE(view->IsVisible());
}

// Children of mode 0 are left alone; those of the chosen mode become Normal even when hidden, the
// rest are hidden, and the host repaints once. Switching to a mode that no child has leaves the
// reported mode at 0.
TEST(TreeTest, SwitchChildModeShowsTheModeAndHidesTheOthers) {
    CRecordView host;
    CVelourView* modes[4];
    const int32_t modeOf[4] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        modes[i] = new CVelourView(&host);
        modes[i]->SetMode(modeOf[i]);
    }
    modes[0]->SetState(ViewState::Hidden);
    modes[2]->SetState(ViewState::Hidden);
    host.redraws = 0;
    host.SwitchChildMode(2);
    EXPECT_EQ(modes[0]->GetState(), ViewState::Hidden);  // mode 0 is untouched
    EXPECT_EQ(modes[1]->GetState(), ViewState::Hidden);
    EXPECT_EQ(modes[2]->GetState(), ViewState::Normal);
    EXPECT_EQ(modes[3]->GetState(), ViewState::Normal);
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(host.GetChildMode(), 2);
    host.SwitchChildMode(5);
    EXPECT_EQ(host.GetChildMode(), 0);
}

// Each log line carries the view's Name attribute. A parent is logged before its children, and a
// whole subtree is finished before the next sibling.
TEST(TreeTest, DeletingAParentDeletesItsSubtreeChildrenFirst) {
    g_log.clear();
    auto* root = new CRecordView();
    root->SetAttribute(L"Name", L"root");
    auto* a = new CRecordView(root);
    a->SetAttribute(L"Name", L"a");
    auto* a1 = new CRecordView(a);
    a1->SetAttribute(L"Name", L"a1");
    auto* b = new CRecordView(root);
    b->SetAttribute(L"Name", L"b");
    g_log.clear();
    delete root;
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"delete root", L"delete a", L"delete a1", L"delete b"}));
}

// The mouse at (10, 10) lies inside a's rectangle, which makes a the hover child. DeleteChild
// clears that pointer, removes the child and deletes it; deleting null does nothing, and
// DeleteAllChild deletes the rest.
TEST(TreeTest, DeleteChildRemovesAndDeletesAndClearsTheHoverChild) {
    CVelourView root;
    root.SetRect(UI::CRect(0, 0, 100, 100));
    CVelourView* a = Child(&root, 1);
    a->SetRect(UI::CRect(0, 0, 50, 50));
    CVelourView* b = Child(&root, 2);
    root.HandleMouseMove(UI::CPoint(10, 10), 0);
    EXPECT_EQ(root.GetHoverChild(), a);
    root.DeleteChild(a);
    EXPECT_EQ(root.GetHoverChild(), nullptr);
    EXPECT_EQ(root.GetAllChild(), CVelourView::ViewList{b});
    EXPECT_FALSE(CVelourView::IsLiveView(a));
    root.DeleteChild(nullptr);
    root.DeleteAllChild();
    EXPECT_TRUE(root.GetAllChild().empty());
    EXPECT_FALSE(CVelourView::IsLiveView(b));
}

// A child deleted with plain delete takes itself out of its parent's list, so id lookups no longer
// find it.
TEST(TreeTest, AChildDeletedDirectlyLeavesItsParentsList) {
    CVelourView root;
    CVelourView* a = Child(&root, 1);
    CVelourView* b = Child(&root, 2);
    delete a;
    EXPECT_EQ(root.GetAllChild(), CVelourView::ViewList{b});
    EXPECT_EQ(root.GetChildById(1), nullptr);
}

// A missing attribute reads as empty text and 0; a long is stored as decimal text, and reading a
// long parses only the leading number, so "7 apples" gives 7. The separate integer attribute
// starts at 0 and holds a pointer-sized value.
TEST(TreeTest, UserAttributes) {
    CVelourView view;
    EXPECT_EQ(view.GetAttribute(L"Code"), L"");
    EXPECT_EQ(view.GetLongAttribute(L"Code"), 0);
    view.SetLongAttribute(L"Code", -42);
    EXPECT_EQ(view.GetAttribute(L"Code"), L"-42");
    EXPECT_EQ(view.GetLongAttribute(L"Code"), -42);
    view.SetAttribute(L"Code", L"7 apples");
    EXPECT_EQ(view.GetLongAttribute(L"Code"), 7);
    EXPECT_EQ(view.GetAttribute(), 0);
    int record = 0;
    view.SetAttribute(reinterpret_cast<intptr_t>(&record));
    EXPECT_EQ(reinterpret_cast<int*>(view.GetAttribute()), &record);
}

// Rules are keyed by kind, so the second ToRightOf replaces the first; a parent-align rule is
// stored as 0 with its offset.
TEST(TreeTest, RelativeRulesReplaceByKindAndParentOffsetsReadBack) {
    CVelourView view;
    view.SetLayoutToRightOf(5, 8);
    view.SetLayoutToRightOf(6, 9);
    view.SetLayoutAlignParentRight(10);
    const UI::LayoutRelative rules = view.GetLayoutRelative();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.at(UI::RelativeRuleType::ToRightOf), std::make_pair(6, 9));
    EXPECT_EQ(rules.at(UI::RelativeRuleType::AlignParentRight), std::make_pair(0, 10));
    EXPECT_EQ(view.GetLayoutAlignParentRight(), 10);
    EXPECT_EQ(view.GetLayoutAlignParentLeft(), 0);  // absent: assertion, 0
}

// The view created by name through the factory is the float layout. It counts as its own float
// parent, its descendants find it however deep they are, and a tree without one gives null.
TEST(TreeTest, FloatParentIsTheNearestFloatLayout) {
    CVelourView root;
    auto* floating = UI::CVelourFactory::GetInstance()->Create(L"VelourFloatLayout", &root);
    auto* inner = new CVelourView(floating);
    auto* deeper = new CVelourView(inner);
    EXPECT_EQ(deeper->GetFloatParent(), floating);
    EXPECT_EQ(floating->GetFloatParent(), floating);
    EXPECT_EQ(root.GetFloatParent(), nullptr);
}

}  // namespace
}  // namespace view_test
