// The relative layout's arrangement: rules, measured sizes, centring, and
// the pass running down the tree.
#include "view_support.h"

#include "velourui/BuildHelper.h"

namespace view_test {
namespace {

using UI::CRect;
using UI::CVelourRelativeLayout;
using UI::CVelourView;

// The helper creates a child with a fixed layout width, height and Id. The default Id of 0 is the
// value that sibling rules skip.
CVelourView* Sized(CVelourView* parent, int32_t width, int32_t height, int32_t id = 0) {
    auto* v = new CVelourView(parent);
    v->SetLayoutWidth(width);
    v->SetLayoutHeight(height);
    v->SetId(id);
    return v;
}

// The client is 300 by 200 and the child is 100 by 20. It is centred at (300 - 100) / 2 = 100
// across and (200 - 20) / 2 = 90 down.
TEST(RelativeLayoutTest, AChildWithoutRulesIsCentredAtItsMeasuredSize) {
    CVelourRelativeLayout layout;
    CVelourView* child = Sized(&layout, 100, 20);
    layout.SetRect(CRect(0, 0, 300, 200));
    EXPECT_EQ(child->GetRect(), CRect(100, 90, 200, 110));
}

// With FillParent on both axes, the child takes the parent's rectangle exactly, at its origin of
// (10, 20). The AlignParentLeft of 30 and the margins of 5 have no effect.
TEST(RelativeLayoutTest, FillParentOnBothAxesTakesTheClientWhateverTheRules) {
    CVelourRelativeLayout layout;
    CVelourView* child = Sized(&layout, UI::FillParent, UI::FillParent);
    child->SetLayoutAlignParentLeft(30);
    child->SetLayoutMargin(UI::LayoutMargin{5, 5, 5, 5});
    layout.SetRect(CRect(10, 20, 310, 220));
    EXPECT_EQ(child->GetRect(), CRect(10, 20, 310, 220));
}

// Every case puts sibling 5 at (0, 0, 40, 20) and a 50 by 20 child in a 300 by 200 client. An axis
// without rules is centred, at 125 across or 90 down. Example: AlignParentRight 10 gives right =
// 300 - 10 = 290 and left = 240. AlignParentBottom 4 gives bottom = 196 and top = 176.
TEST(RelativeLayoutTest, RulesFixEdgesAndTheMeasureFillsTheRest) {
    const struct {
        const char* what;
        void (*rules)(CVelourView*);
        CRect expected;
    } cases[] = {
        {"AlignParentRight 10", [](CVelourView* v) { v->SetLayoutAlignParentRight(10); }, CRect(240, 90, 290, 110)},
        {"AlignParentLeft 7, Top 3",
         [](CVelourView* v) {
             // Both edges are pinned, so the measured size fills the rest: 7 + 50 = 57 and 3 + 20
             // = 23.
             v->SetLayoutAlignParentLeft(7);
             v->SetLayoutAlignParentTop(3);
         },
         CRect(7, 3, 57, 23)},
        {"AlignParentBottom 4", [](CVelourView* v) { v->SetLayoutAlignParentBottom(4); }, CRect(125, 176, 175, 196)},
        {"ToRightOf 5 by 8", [](CVelourView* v) { v->SetLayoutToRightOf(5, 8); }, CRect(48, 90, 98, 110)},
        {"ToRightOf 5 and AlignParentRight 0",
         [](CVelourView* v) {
             // The left edge is 40 + 8 = 48 from the sibling, and the right edge is pinned at 300.
             // The child stretches between them instead of keeping its width of 50.
             v->SetLayoutToRightOf(5, 8);
             v->SetLayoutAlignParentRight(0);
         },
         CRect(48, 90, 300, 110)},
        {"ToLeftOf subtracts", [](CVelourView* v) { v->SetLayoutToLeftOf(5, 3); }, CRect(-53, 90, -3, 110)},
        {"ToBottomOf and AlignRightOf add",
         [](CVelourView* v) {
             // Top = sibling bottom 20 + 2 = 22. AlignRightOf adds its offset, so right = 40 + 6 =
             // 46, and the measure then gives left = -4.
             v->SetLayoutToBottomOf(5, 2);
             v->SetLayoutAlignRightOf(5, 6);
         },
         CRect(-4, 22, 46, 42)},
        {"later kind overrides: AlignParentRight over ToLeftOf",
         [](CVelourView* v) {
             // The ToLeftOf right edge of 0 is replaced by the parent's right edge, 300, which
             // leaves 250 to 300.
             v->SetLayoutToLeftOf(5, 0);
             v->SetLayoutAlignParentRight(0);
         },
         CRect(250, 90, 300, 110)},
        {"horizontal centre with offset",
         [](CVelourView* v) {
             // The centre rule replaces the left edge of 0 and shifts the child by its offset: 125
             // + 10 = 135.
             v->SetLayoutAlignParentLeft(0);
             v->SetLayoutAlignParentHorizontalCenter(10);
         },
         CRect(135, 90, 185, 110)},
        {"vertical centre overrides top",
         [](CVelourView* v) {
             // The vertical centre replaces the top edge of 0: 90 - 5 = 85, and so the bottom is
             // 105.
             v->SetLayoutAlignParentTop(0);
             v->SetLayoutAlignParentVerticalCenter(-5);
         },
         CRect(125, 85, 175, 105)},
        {"missing sibling: edge from the measure", [](CVelourView* v) { v->SetLayoutToRightOf(99, 1); },
         CRect(125, 90, 175, 110)},
        {"sibling kind with id 0 is skipped", [](CVelourView* v) { v->SetLayoutToRightOf(0, 1); },
         CRect(125, 90, 175, 110)},
    };
    // Each case builds a fresh layout, so no rule or rectangle carries over from one case to the
    // next.
    for (const auto& c : cases) {
        CVelourRelativeLayout layout;
        CVelourView* sibling = Sized(&layout, 40, 20, 5);
        sibling->SetLayoutAlignParentLeft(0);
        sibling->SetLayoutAlignParentTop(0);
        CVelourView* child = Sized(&layout, 50, 20);
        c.rules(child);
        layout.SetRect(CRect(0, 0, 300, 200));
        ASSERT_EQ(sibling->GetRect(), CRect(0, 0, 40, 20));
        EXPECT_EQ(child->GetRect(), c.expected) << c.what;
    }
}

// The rule names a sibling that comes later. The first pass reads that sibling's empty rectangle,
// giving left 0 + 0. The second pass sees it at 100 to 140, so the child's left becomes 140.
TEST(RelativeLayoutTest, ARuleNamingALaterSiblingUsesItsPreviousRectangle) {
    CVelourRelativeLayout layout;
    CVelourView* child = Sized(&layout, 50, 20);
    child->SetLayoutToRightOf(5, 0);
    CVelourView* later = Sized(&layout, 40, 20, 5);
    later->SetLayoutAlignParentLeft(100);
    layout.SetRect(CRect(0, 0, 300, 200));
    EXPECT_EQ(child->GetRect().left, 0);  // (0, 0, 0, 0) before the first pass
    layout.SetRect(CRect(0, 0, 300, 200));
    EXPECT_EQ(child->GetRect().left, 140);
}

// The centred child measures 100 + 5 + 5 = 110 and sits at (300 - 110) / 2 = 95, so its rectangle
// includes the margins. The pinned child takes 10 and 290 exactly, and its margins are ignored.
TEST(RelativeLayoutTest, MarginsWidenMeasuredEdgesOnly) {
    CVelourRelativeLayout layout;
    CVelourView* centred = Sized(&layout, 100, 20);
    centred->SetLayoutMargin(UI::LayoutMargin{5, 0, 5, 0});
    CVelourView* pinned = Sized(&layout, 100, 20);
    pinned->SetLayoutMargin(UI::LayoutMargin{5, 0, 5, 0});
    pinned->SetLayoutAlignParentLeft(10);
    pinned->SetLayoutAlignParentRight(10);
    layout.SetRect(CRect(0, 0, 300, 200));
    EXPECT_EQ(centred->GetRect(), CRect(95, 90, 205, 110));
    EXPECT_EQ(pinned->GetRect(), CRect(10, 90, 290, 110));
}

// The results fit taking the midpoint (left + right) / 2 and subtracting half the size. Across:
// 101 / 2 = 50, minus 25 gives 25. Down: 21 / 2 = 10, minus 10 gives 0. With left at -101: -101 /
// 2 = -50, minus 25 gives -75.
TEST(RelativeLayoutTest, CentringTruncatesAnOddLeftover) {
    CVelourRelativeLayout layout;
    CVelourView* child = Sized(&layout, 50, 20);
    layout.SetRect(CRect(0, 0, 101, 21));
    EXPECT_EQ(child->GetRect(), CRect(25, 0, 75, 20));
    layout.SetRect(CRect(-101, 0, 0, 20));
    EXPECT_EQ(child->GetRect().left, -75);  // toward zero
}

// Being hidden does not exempt a child from arranging: it is still centred at (100 - 10) / 2 = 45.
TEST(RelativeLayoutTest, HiddenChildrenAreArrangedToo) {
    CVelourRelativeLayout layout;
    CVelourView* child = Sized(&layout, 10, 10);
    child->SetState(UI::ViewState::Hidden);
    layout.SetRect(CRect(0, 0, 100, 100));
    EXPECT_EQ(child->GetRect(), CRect(45, 45, 55, 55));
}

class LayoutPassTest : public ResourceTest {};

// The single SetRect arranges the nested tree. View 1 fills the width at height 40. View 11,
// inside it, is right-aligned at 200 - 5 = 195, giving left 165. View 2 sits 4 below view 1, from
// 44 to 54, and its left is aligned to view 11's left, 165, although view 11 is not its sibling.
TEST_F(LayoutPassTest, OneSetRectArrangesTheWholeTreeFromALayoutFile) {
    Layout("Pass.xml",
           "<R>"
           "<VelourRelativeLayout Id=\"1\" LayoutWidth=\"FillParent\" LayoutHeight=\"40\" AlignParentTop=\"0\">"
           "  <VelourView Id=\"11\" LayoutWidth=\"30\" LayoutHeight=\"FillParent\" AlignParentRight=\"5\"/>"
           "</VelourRelativeLayout>"
           "<VelourView Id=\"2\" LayoutWidth=\"20\" LayoutHeight=\"10\" ToBottomOf=\"1,4\" AlignLeftOf=\"11,0\"/>"
           "</R>");
    CVelourRelativeLayout root;
    UI::CBuildHelper::BuildView(L"Pass.xml", &root);
    root.SetRect(CRect(0, 0, 200, 100));
    EXPECT_EQ(root.GetChildById(1)->GetRect(), CRect(0, 0, 200, 40));
    EXPECT_EQ(root.GetChildById(11)->GetRect(), CRect(165, 0, 195, 40));
    EXPECT_EQ(root.GetChildById(2)->GetRect(), CRect(165, 44, 185, 54));
}

}  // namespace
}  // namespace view_test
