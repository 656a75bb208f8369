// Rows, columns, stacks and weighted rows and columns: where each child
// lands, what hidden children do, and the wrap-content measure.
#include "layouts_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/VelourFrameLayout.h"
#include "velourui/VelourHorizontalLayout.h"
#include "velourui/VelourHorzPercentLayout.h"
#include "velourui/VelourVertPercentLayout.h"
#include "velourui/VelourVerticalLayout.h"

#include <vector>

namespace layouts_test {
namespace {

using UI::CRect;
using UI::CSize;
using UI::CVelourView;
using UI::FillParent;
using UI::HorizontalAlignment;
using UI::LayoutMargin;
using UI::VerticalAlignment;
using UI::ViewState;
using UI::WrapContent;

// ---- Horizontal layout ----

TEST(HorizontalLayoutTest, ChildrenStandSideBySideAlignedByTheirVerticalAlignment) {
    UI::CVelourHorizontalLayout row;
    CVelourView* top = Sized(&row, 30, 10);
    top->SetVerticalAlignment(VerticalAlignment::Top);
    CVelourView* bottom = Sized(&row, 20, 10);
    bottom->SetVerticalAlignment(VerticalAlignment::Bottom);
    CVelourView* centre = Sized(&row, 40, 5);  // the default alignment
    // The row is exactly 10 high, so the Top and Bottom children both fill it and only the 5-high
    // centred child shows its alignment; each child starts where the previous one ended.
    row.SetRect(CRect(10, 0, 200, 10));
    EXPECT_EQ(top->GetRect(), CRect(10, 0, 40, 10));
    EXPECT_EQ(bottom->GetRect(), CRect(40, 0, 60, 10));
    // (0 + 10 - 5) / 2 truncates to 2.
    EXPECT_EQ(centre->GetRect(), CRect(60, 2, 100, 7));
}

TEST(HorizontalLayoutTest, MarginsAreMeasuredAndTakenOffTheCell) {
    UI::CVelourHorizontalLayout row;
    CVelourView* a = Sized(&row, 20, 20);
    CVelourView* b = Sized(&row, 20, 20);
    a->SetLayoutMargin(LayoutMargin{5, 5, 5, 5});
    b->SetLayoutMargin(LayoutMargin{5, 5, 5, 5});
    CVelourView* after = Sized(&row, 10, 30);
    row.SetRect(CRect(0, 0, 100, 30));
    // a measures 20 + 5 + 5 = 30 wide and 30 high, so its cell 0–30 loses 5 on each side; b's cell
    // is 30–60, and after starts at 60 with no margins, filling the 30-high row.
    EXPECT_EQ(a->GetRect(), CRect(5, 5, 25, 25));
    EXPECT_EQ(b->GetRect(), CRect(35, 5, 55, 25));
    EXPECT_EQ(after->GetRect(), CRect(60, 0, 70, 30));
}

TEST(HorizontalLayoutTest, ARowWiderThanTheLayoutIsCutAtItsRightEdge) {
    UI::CVelourHorizontalLayout row;
    CVelourView* a = Sized(&row, 60, 10);
    CVelourView* b = Sized(&row, 60, 10);
    CVelourView* c = Sized(&row, 30, 10);
    c->SetLayoutMargin(LayoutMargin{2, 0, 3, 0});
    row.SetRect(CRect(0, 0, 100, 10));
    EXPECT_EQ(a->GetRect(), CRect(0, 0, 60, 10));
    // b's cell 60–120 is clipped to the row's right edge at 100.
    EXPECT_EQ(b->GetRect(), CRect(60, 0, 100, 10));
    // A cell of width 0 at the right edge, then shrunk by the margins.
    EXPECT_EQ(c->GetRect(), CRect(102, 0, 97, 10));
}

TEST(HorizontalLayoutTest, HiddenChildrenTakeNoRoomAndKeepTheirRectangle) {
    UI::CVelourHorizontalLayout row;
    CVelourView* a = Sized(&row, 20, 10);
    CVelourView* hidden = Sized(&row, 50, 10);
    CVelourView* b = Sized(&row, 20, 10);
    hidden->SetRect(CRect(1, 2, 3, 4));
    hidden->SetState(ViewState::Hidden);
    row.SetRect(CRect(0, 0, 100, 10));
    // The hidden child is skipped: b follows a at 20, and the hidden child's own rectangle is left
    // as it was.
    EXPECT_EQ(a->GetRect(), CRect(0, 0, 20, 10));
    EXPECT_EQ(hidden->GetRect(), CRect(1, 2, 3, 4));
    EXPECT_EQ(b->GetRect(), CRect(20, 0, 40, 10));
}

TEST(HorizontalLayoutTest, ATallerCentredChildOverhangsBothSidesAndBottomOverhangsTheTop) {
    UI::CVelourHorizontalLayout row;
    CVelourView* centre = Sized(&row, 10, 30);
    CVelourView* bottom = Sized(&row, 10, 30);
    bottom->SetVerticalAlignment(VerticalAlignment::Bottom);
    row.SetRect(CRect(0, 100, 50, 110));
    // Centring 30 in 100–110 gives a top of (100 + 110 - 30) / 2 = 90, overhanging by 10 on each
    // side; the bottom-aligned child keeps its bottom at 110 and reaches up to 80.
    EXPECT_EQ(centre->GetRect(), CRect(0, 90, 10, 120));
    EXPECT_EQ(bottom->GetRect(), CRect(10, 80, 20, 110));
}

TEST(HorizontalLayoutTest, AnAlignmentOutsideTheKnownValuesKeepsTheFullHeight) {
    UI::CVelourHorizontalLayout row;
    CVelourView* odd = Sized(&row, 10, 4);
    odd->SetVerticalAlignment(static_cast<VerticalAlignment>(7));
    row.SetRect(CRect(0, 0, 50, 20));
    // An unknown alignment value gives the child the row's full 20-pixel height instead of its own
    // 4.
    EXPECT_EQ(odd->GetRect(), CRect(0, 0, 10, 20));
}

TEST(HorizontalLayoutTest, FillParentAndLimitsShapeTheMeasure) {
    UI::CVelourHorizontalLayout row;
    CVelourView* fill = Sized(&row, FillParent, 10);
    fill->SetMaxWidth(70);
    CVelourView* small = Sized(&row, 5, 10);
    small->SetMinWidth(15);
    row.SetRect(CRect(0, 0, 200, 10));
    // The FillParent width is held to the 70 maximum, and the 5-wide child is raised to its 15
    // minimum, so it spans 70 to 85.
    EXPECT_EQ(fill->GetRect(), CRect(0, 0, 70, 10));
    EXPECT_EQ(small->GetRect(), CRect(70, 0, 85, 10));
}

// ---- Vertical layout ----

TEST(VerticalLayoutTest, ChildrenStandInAColumnAlignedByTheirHorizontalAlignment) {
    UI::CVelourVerticalLayout column;
    CVelourView* left = Sized(&column, 30, 10);
    left->SetHorizontalAlignment(HorizontalAlignment::Left);
    CVelourView* right = Sized(&column, 30, 20);
    right->SetHorizontalAlignment(HorizontalAlignment::Right);
    CVelourView* centre = Sized(&column, 5, 10);
    centre->SetLayoutMargin(LayoutMargin{1, 2, 1, 3});
    column.SetRect(CRect(0, 10, 10, 100));
    EXPECT_EQ(left->GetRect(), CRect(0, 10, 30, 20));
    // Children stack from the top: left takes 10–20 at the column's left edge though it is wider
    // than the column; right is 20 high at 20–40 and, right-aligned, ends at 10 and overhangs to
    // -20.
    EXPECT_EQ(right->GetRect(), CRect(-20, 20, 10, 40));
    // Measured 7 x 15; the cell (1, 40)-(8, 55) loses its margins.
    EXPECT_EQ(centre->GetRect(), CRect(2, 42, 7, 52));
}

TEST(VerticalLayoutTest, AColumnTallerThanTheLayoutRunsOnBelowIt) {
    UI::CVelourVerticalLayout column;
    Sized(&column, 10, 60);
    CVelourView* b = Sized(&column, 10, 60);
    column.SetRect(CRect(0, 0, 10, 100));
    // b runs from 60 to 120, past the column's bottom at 100; unlike a row, the column does not
    // clip its last child.
    EXPECT_EQ(b->GetRect(), CRect(0, 60, 10, 120));
}

TEST(VerticalLayoutTest, HiddenChildrenTakeNoRoomAndKeepTheirRectangle) {
    UI::CVelourVerticalLayout column;
    CVelourView* hidden = Sized(&column, 10, 50);
    CVelourView* b = Sized(&column, 10, 20);
    hidden->SetState(ViewState::Hidden);
    column.SetRect(CRect(0, 0, 10, 100));
    // The hidden child keeps its default empty rectangle, and b starts at the top.
    EXPECT_EQ(hidden->GetRect(), CRect());
    EXPECT_EQ(b->GetRect(), CRect(0, 0, 10, 20));
}

// ---- Wrap-content measure ----

TEST(LinearLayoutTest, WrapContentAddsAlongTheAxisAndTakesTheLargestAcross) {
    UI::CVelourHorizontalLayout row;
    Sized(&row, 20, 10)->SetLayoutMargin(LayoutMargin{1, 2, 3, 4});
    Sized(&row, 30, 25);
    Sized(&row, 500, 500)->SetState(ViewState::Hidden);
    CSize size;
    row.GetWrapContentSize(size);
    // Along the row 20 + 1 + 3 = 24 plus 30 gives 54; across it, the larger of 10 + 2 + 4 = 16 and
    // 25 is 25; the hidden 500 × 500 child counts for nothing.
    EXPECT_EQ(size, CSize(54, 25));

    UI::CVelourVerticalLayout column;
    Sized(&column, 20, 10)->SetLayoutMargin(LayoutMargin{1, 2, 3, 4});
    Sized(&column, 30, 25);
    Sized(&column, 500, 500)->SetState(ViewState::Hidden);
    size = CSize();
    column.GetWrapContentSize(size);
    // The column swaps the roles: the wider of 24 and 30 is 30, and 16 + 25 gives 41.
    EXPECT_EQ(size, CSize(30, 41));

    UI::CVelourHorizontalLayout emptyRow;
    UI::CVelourVerticalLayout emptyColumn;
    size = CSize();
    emptyRow.GetWrapContentSize(size);
    // Layouts without children measure 0 × 0.
    EXPECT_EQ(size, CSize(0, 0));
    emptyColumn.GetWrapContentSize(size);
    EXPECT_EQ(size, CSize(0, 0));
}

TEST(LinearLayoutTest, ANestedWrappingRowIsMeasuredWithItsOwnMarginsAndLimits) {
    UI::CVelourVerticalLayout column;
    auto* row = new UI::CVelourHorizontalLayout(&column);
    row->SetLayoutMargin(LayoutMargin{4, 0, 0, 6});
    row->SetHorizontalAlignment(HorizontalAlignment::Left);
    row->SetMaxWidth(44);
    CVelourView* a = Sized(row, 20, 10);
    CVelourView* b = Sized(row, 30, 12);
    CVelourView* below = Sized(&column, 10, 10);
    below->SetHorizontalAlignment(HorizontalAlignment::Left);
    column.SetRect(CRect(0, 0, 100, 100));
    // 50 + 4 clamped to 44, less the left margin: 40 wide; 12 + 6 high.
    EXPECT_EQ(row->GetRect(), CRect(4, 0, 44, 12));
    // The row is 12 high, so the 10-high a is centred at 1–11; b would span 24–54 but is cut at
    // the row's right edge, 44.
    EXPECT_EQ(a->GetRect(), CRect(4, 1, 24, 11));
    EXPECT_EQ(b->GetRect(), CRect(24, 0, 44, 12));
    // below starts at 18: the row's 12 plus its bottom margin of 6.
    EXPECT_EQ(below->GetRect(), CRect(0, 18, 10, 28));
}

// ---- Frame layout ----

TEST(FrameLayoutTest, EveryChildHiddenOrNotCoversTheWholeLayout) {
    UI::CVelourFrameLayout frame;
    CVelourView* a = Sized(&frame, 10, 10);
    a->SetLayoutMargin(LayoutMargin{3, 3, 3, 3});
    a->SetHorizontalAlignment(HorizontalAlignment::Left);
    CVelourView* hidden = Sized(&frame, 10, 10);
    hidden->SetState(ViewState::Hidden);
    frame.SetRect(CRect(5, 6, 70, 80));
    EXPECT_EQ(frame.GetRect(), CRect(5, 6, 70, 80));
    // Margins, alignment and the hidden state are all ignored: each child is given the frame's own
    // rectangle.
    EXPECT_EQ(a->GetRect(), CRect(5, 6, 70, 80));
    EXPECT_EQ(hidden->GetRect(), CRect(5, 6, 70, 80));
}

// ---- Percent layouts ----

struct PercentCase {
    const char* what;
    std::vector<int32_t> weights;
    int32_t extent;
    std::vector<std::pair<int32_t, int32_t>> cells;  // start, end along the axis
};

// The expected cells fit extent × weight / total weight, truncated, with the last child running
// from where the others end to the far edge: 100 × 1 / 3 = 33 and 101 × 1 / 4 = 25. WrapContent
// and FillParent count as -1 and -2, so weights 2 and WrapContent total 1, giving a first cell of
// 100 × 2 / 1 = 200 and an inverted last cell from 200 to 100.
const PercentCase kPercentCases[] = {
    {"three equal weights", {1, 1, 1}, 100, {{0, 33}, {33, 66}, {66, 100}}},
    {"weights 1 and 3 in 101", {1, 3}, 101, {{0, 25}, {25, 101}}},
    {"WrapContent weighs -1", {2, WrapContent}, 100, {{0, 200}, {200, 100}}},
    {"FillParent weighs -2", {FillParent, 3}, 100, {{0, -200}, {-200, 100}}},
    {"a single child takes everything", {7}, 90, {{0, 90}}},
};

TEST(PercentLayoutTest, WeightsShareTheExtentAndTheLastChildTakesTheRest) {
    for (const PercentCase& c : kPercentCases) {
        SCOPED_TRACE(c.what);
        UI::CVelourHorzPercentLayout row;
        UI::CVelourVertPercentLayout column;
        std::vector<CVelourView*> cols, rows;
        for (int32_t w : c.weights) {
            cols.push_back(Sized(&row, w, 3));
            rows.push_back(Sized(&column, 3, w));
        }
        // Each child's weight is its layout size along the axis; across the axis every child fills
        // the layout, 20 to 40.
        row.SetRect(CRect(10, 20, 10 + c.extent, 40));
        column.SetRect(CRect(20, 10, 40, 10 + c.extent));
        for (size_t i = 0; i < c.cells.size(); ++i) {
            const auto [start, end] = c.cells[i];
            EXPECT_EQ(cols[i]->GetRect(), CRect(10 + start, 20, 10 + end, 40)) << "child " << i;
            EXPECT_EQ(rows[i]->GetRect(), CRect(20, 10 + start, 40, 10 + end)) << "child " << i;
        }
    }
}

TEST(PercentLayoutTest, HiddenChildrenWeighAndMarginsAreIgnored) {
    UI::CVelourHorzPercentLayout row;
    CVelourView* hidden = Sized(&row, 1, 3);
    hidden->SetState(ViewState::Hidden);
    CVelourView* b = Sized(&row, 1, 3);
    b->SetLayoutMargin(LayoutMargin{5, 5, 5, 5});
    row.SetRect(CRect(0, 0, 100, 10));
    // The hidden child still takes its half, and b's margins do not shrink its cell.
    EXPECT_EQ(hidden->GetRect(), CRect(0, 0, 50, 10));
    EXPECT_EQ(b->GetRect(), CRect(50, 0, 100, 10));
}

TEST(PercentLayoutTest, AZeroWeightOrAZeroSumLeavesEveryChildWhereItWas) {
    // {1, 0, 1} has a zero weight, and 2 - 1 - 1 sums to zero; in both cases the layouts store
    // their rectangle and arrange nothing.
    const std::vector<std::vector<int32_t>> bad = {{1, 0, 1}, {2, -1, WrapContent}};
    for (const auto& weights : bad) {
        UI::CVelourHorzPercentLayout row;
        UI::CVelourVertPercentLayout column;
        std::vector<CVelourView*> views;
        for (int32_t w : weights) {
            views.push_back(Sized(&row, w, 3));
            views.push_back(Sized(&column, 3, w));
        }
        // Children are placed at a marker rectangle first, so any move the layouts made would
        // show.
        for (CVelourView* v : views)
            v->SetRect(CRect(1, 1, 2, 2));
        row.SetRect(CRect(0, 0, 100, 10));
        column.SetRect(CRect(0, 0, 10, 100));
        EXPECT_EQ(row.GetRect(), CRect(0, 0, 100, 10));
        EXPECT_EQ(column.GetRect(), CRect(0, 0, 10, 100));
        for (CVelourView* v : views)
            EXPECT_EQ(v->GetRect(), CRect(1, 1, 2, 2));
    }
}

TEST(PercentLayoutTest, AnEmptyLayoutOnlyStoresItsRectangle) {
    UI::CVelourHorzPercentLayout row;
    row.SetRect(CRect(1, 2, 3, 4));
    EXPECT_EQ(row.GetRect(), CRect(1, 2, 3, 4));
}

// ---- Built from layout files ----

class LinearBuildTest : public ResourceTest {};

TEST_F(LinearBuildTest, LayoutFilesNameTheContainersAndTheyArrangeNestedTrees) {
    Layout("Linear.xml",
           "<Root>"
           "<VelourVerticalLayout Id=\"1\" LayoutWidth=\"-2\" LayoutHeight=\"-2\">"
           "<VelourHorizontalLayout Id=\"2\" LayoutHeight=\"20\" HorzAlignment=\"Left\">"
           "<VelourView Id=\"3\" LayoutWidth=\"15\" LayoutHeight=\"10\" VertAlignment=\"Top\"/>"
           "<VelourView Id=\"4\" LayoutWidth=\"25\" LayoutHeight=\"10\" VertAlignment=\"Bottom\"/>"
           "</VelourHorizontalLayout>"
           "<VelourHorzPercentLayout Id=\"5\" LayoutWidth=\"-2\" LayoutHeight=\"30\">"
           "<VelourView Id=\"6\" LayoutWidth=\"1\"/><VelourView Id=\"7\" LayoutWidth=\"3\"/>"
           "</VelourHorzPercentLayout>"
           "<VelourVertPercentLayout Id=\"8\" LayoutWidth=\"10\" LayoutHeight=\"10\"/>"
           "<VelourFrameLayout Id=\"9\" LayoutWidth=\"40\" LayoutHeight=\"40\">"
           "<VelourView Id=\"10\"/>"
           "</VelourFrameLayout>"
           "</VelourVerticalLayout>"
           "</Root>");
    UI::CVelourLayout root;
    UI::CBuildHelper::BuildView(L"Linear.xml", &root);
    ASSERT_EQ(root.GetAllChild().size(), 1u);
    CVelourView* column = root.GetAllChild().front();
    const struct {
        int32_t id;
        const wchar_t* cls;
    } classes[] = {{1, L"CVelourVerticalLayout"}, {2, L"CVelourHorizontalLayout"}, {5, L"CVelourHorzPercentLayout"},
                   {8, L"CVelourVertPercentLayout"}, {9, L"CVelourFrameLayout"}};
    for (const auto& c : classes) {
        // Each id must be found below root, nested ones included, and built as the class its
        // element names.
        ASSERT_NE(root.GetChildById(c.id), nullptr) << c.id;
        EXPECT_EQ(root.GetChildById(c.id)->GetClassNameW(), c.cls);
    }
    // The column fills 100 x 200 (FillParent of a root with that client).
    root.CVelourView::SetRect(CRect(0, 0, 100, 200));
    // Root's rectangle was set through the base-class SetRect above, and the column is given the
    // same rectangle directly, which arranges the whole tree below it.
    column->SetRect(CRect(0, 0, 100, 200));
    // Row 2 wraps its children to 15 + 25 = 40 wide and sits at the left; child 3 is top-aligned
    // in 0–10 and child 4 bottom-aligned in 10–20.
    EXPECT_EQ(root.GetChildById(2)->GetRect(), CRect(0, 0, 40, 20));
    EXPECT_EQ(root.GetChildById(3)->GetRect(), CRect(0, 0, 15, 10));
    EXPECT_EQ(root.GetChildById(4)->GetRect(), CRect(15, 10, 40, 20));
    EXPECT_EQ(root.GetChildById(5)->GetRect(), CRect(0, 20, 100, 50));
    // Weights 1 and 3 split the 100-wide percent row into 25 and 75.
    EXPECT_EQ(root.GetChildById(6)->GetRect(), CRect(0, 20, 25, 50));
    EXPECT_EQ(root.GetChildById(7)->GetRect(), CRect(25, 20, 100, 50));
    // Unaligned 10 × 10 and 40 × 40 children are centred across the column: (100 - 10) / 2 = 45
    // and (100 - 40) / 2 = 30; the frame's child fills the frame at 60–100.
    EXPECT_EQ(root.GetChildById(8)->GetRect(), CRect(45, 50, 55, 60));
    EXPECT_EQ(root.GetChildById(10)->GetRect(), CRect(30, 60, 70, 100));
}

}  // namespace
}  // namespace layouts_test
