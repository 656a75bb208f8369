// The grid: equal cells row by row, the last column and row taking the
// pixels lost to rounding, and what happens without columns.
#include "layouts_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/VelourGridLayout.h"

#include <vector>

namespace layouts_test {
namespace {

using UI::CRect;
using UI::CVelourView;

// Adds count 5 × 5 children with ids 1 to count, so v[i] has id i + 1 and the children's order is
// the grid's order.
std::vector<CVelourView*> Children(UI::CVelourGridLayout& grid, int count) {
    std::vector<CVelourView*> views;
    for (int i = 0; i < count; ++i)
        views.push_back(Sized(&grid, 5, 5, i + 1));
    return views;
}

TEST(GridLayoutTest, CellsAreCutRowByRowAndTheLastRowAndColumnTakeTheRest) {
    UI::CVelourGridLayout grid;
    grid.SetColumnCount(2);
    std::vector<CVelourView*> v = Children(grid, 5);
    v[1]->SetState(UI::ViewState::Hidden);  // hidden children keep their cells
    v[2]->SetLayoutMargin(UI::LayoutMargin{3, 3, 3, 3});
    grid.SetRect(CRect(10, 20, 111, 111));
    // Three rows of 91 / 3 = 30, two columns of 101 / 2 = 50.
    EXPECT_EQ(v[0]->GetRect(), CRect(10, 20, 60, 50));
    // The right column ends at 111, taking the pixel that 101 / 2 drops, and the hidden v[1] still
    // gets its cell.
    EXPECT_EQ(v[1]->GetRect(), CRect(60, 20, 111, 50));
    // v[2]'s margins are ignored: it fills its whole cell.
    EXPECT_EQ(v[2]->GetRect(), CRect(10, 50, 60, 80));
    EXPECT_EQ(v[3]->GetRect(), CRect(60, 50, 111, 80));
    // The fifth child starts the third row, which runs to 111 and takes the pixel that 91 / 3
    // drops.
    EXPECT_EQ(v[4]->GetRect(), CRect(10, 80, 60, 111));
}

TEST(GridLayoutTest, TheSeventhOfSevenColumnsTakesWhatRoundingLeft) {
    UI::CVelourGridLayout grid;
    grid.SetColumnCount(7);
    std::vector<CVelourView*> v = Children(grid, 7);
    grid.SetRect(CRect(0, 0, 100, 10));
    // 100 / 7 truncates to 14, so six columns end at 84 and the seventh spans 84 to 100.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i]->GetRect(), CRect(14 * i, 0, 14 * i + 14, 10)) << i;
    EXPECT_EQ(v[6]->GetRect(), CRect(84, 0, 100, 10));
}

TEST(GridLayoutTest, FewerChildrenThanColumnsMakeOneRow) {
    UI::CVelourGridLayout grid;
    grid.SetColumnCount(5);
    std::vector<CVelourView*> v = Children(grid, 2);
    grid.SetRect(CRect(0, 0, 100, 40));
    // Columns are still 100 / 5 = 20 wide and the single row takes the full height; the three
    // unused cells stay empty.
    EXPECT_EQ(v[0]->GetRect(), CRect(0, 0, 20, 40));
    EXPECT_EQ(v[1]->GetRect(), CRect(20, 0, 40, 40));
}

TEST(GridLayoutTest, WithoutAPositiveColumnCountNothingIsArranged) {
    for (int32_t columns : {0, -2}) {
        UI::CVelourGridLayout grid;
        grid.SetColumnCount(columns);
        std::vector<CVelourView*> v = Children(grid, 3);
        grid.SetRect(CRect(0, 0, 100, 100));
        // With zero or negative columns the grid still stores its rectangle, but every child keeps
        // its default empty one.
        EXPECT_EQ(grid.GetRect(), CRect(0, 0, 100, 100));
        for (CVelourView* view : v)
            EXPECT_EQ(view->GetRect(), CRect()) << columns;
    }
}

class GridBuildTest : public ResourceTest {};

TEST_F(GridBuildTest, TheColumnCountComesFromTheLayoutFile) {
    Layout("Grid.xml",
           "<Root><VelourGridLayout Id=\"9\" ColumnCount=\"3\" LayoutWidth=\"90\">"
           "<VelourView Id=\"1\"/><VelourView Id=\"2\"/><VelourView Id=\"3\"/><VelourView Id=\"4\"/>"
           "</VelourGridLayout></Root>");
    UI::CVelourLayout root;
    UI::CBuildHelper::BuildView(L"Grid.xml", &root);
    auto* grid = dynamic_cast<UI::CVelourGridLayout*>(root.GetChildById(9));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetClassNameW(), L"CVelourGridLayout");
    EXPECT_EQ(grid->GetColumnCount(), 3);
    EXPECT_EQ(grid->GetLayoutWidth(), 90);
    grid->SetRect(CRect(0, 0, 90, 60));
    // Three columns of 90 / 3 = 30 and two rows of 60 / 2 = 30: child 3 ends the first row and
    // child 4 wraps to start the second.
    EXPECT_EQ(root.GetChildById(3)->GetRect(), CRect(60, 0, 90, 30));
    EXPECT_EQ(root.GetChildById(4)->GetRect(), CRect(0, 30, 30, 60));
}

}  // namespace
}  // namespace layouts_test
