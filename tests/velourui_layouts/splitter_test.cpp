// The splitter layout's two panes and bar, and dragging the bar: limits,
// relative motion, capture and the notice at the end of a drag.
#include "canvas.h"
#include "dialog_support.h"
#include "image_fixture.h"
#include "layouts_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/ImageManager.h"
#include "velourui/VelourSplitter.h"
#include "velourui/VelourSplitterLayout.h"

#include <string>
#include <vector>

namespace layouts_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourView;

// Pane names in the order their SetRect ran. Tests clear it just before the layout call they
// check.
std::vector<std::wstring> g_order;

// A pane that records when it is arranged.
class Pane : public CVelourView {
public:
    Pane(CVelourView* parent, const wchar_t* name) : CVelourView(parent), m_name(name) {}
    // Records the name before arranging, so g_order shows which pane the layout placed first.
    void SetRect(const CRect& rect) override {
        g_order.push_back(m_name);
        CVelourView::SetRect(rect);
    }

private:
    std::wstring m_name;
};

// The three children of a splitter layout, in the order MakeSplit adds them.
struct Split {
    CVelourView* first;
    UI::CVelourSplitter* bar;
    CVelourView* second;
};

// Adds pane, bar, pane to layout in that order, the only shape the layout arranges. horz TRUE
// makes a bar splitting left from right, with thickness as its width. FALSE splits top from
// bottom, with thickness as its height. pos becomes the bar's offset from the left or bottom edge.
Split MakeSplit(CVelourView* layout, BOOL horz, int32_t pos, int32_t thickness) {
    Split s;
    s.first = new Pane(layout, L"first");
    s.bar = new UI::CVelourSplitter(layout);
    s.second = new Pane(layout, L"second");
    s.bar->SetHorzSplitter(horz);
    s.bar->SetSplitterPos(pos);
    if (horz)
        s.bar->SetLayoutWidth(thickness);
    else
        s.bar->SetLayoutHeight(thickness);
    return s;
}

TEST(SplitterLayoutTest, AVerticalBarSplitsLeftAndRightAtItsLeftOffset) {
    UI::CVelourSplitterLayout layout;
    Split s = MakeSplit(&layout, TRUE, 100, 4);
    // The splitter position is stored as the bar's align-parent-left offset.
    EXPECT_EQ(s.bar->GetLayoutAlignParentLeft(), 100);
    g_order.clear();
    // In 10..310 with offset 100, the bar spans 110..114. The first pane spans 10..110 and the
    // second runs from the bar's right edge, 114, to 310.
    layout.SetRect(CRect(10, 0, 310, 100));
    EXPECT_EQ(s.first->GetRect(), CRect(10, 0, 110, 100));
    EXPECT_EQ(s.second->GetRect(), CRect(114, 0, 310, 100));
    EXPECT_EQ(s.bar->GetRect(), CRect(110, 0, 114, 100));
    // The left pane is placed before the right.
    EXPECT_EQ(g_order, (std::vector<std::wstring>{L"first", L"second"}));
}

TEST(SplitterLayoutTest, AHorizontalBarSplitsTopAndBottomAtItsBottomOffset) {
    UI::CVelourSplitterLayout layout;
    Split s = MakeSplit(&layout, FALSE, 30, 5);
    // Here the position is the bar's distance from the bottom edge.
    EXPECT_EQ(s.bar->GetLayoutAlignParentBottom(), 30);
    g_order.clear();
    // The bar's bottom is 100 − 30 = 70 and its top 70 − 5 = 65. The bottom pane, 70..100, is
    // placed first, and the top pane fills above 65.
    layout.SetRect(CRect(0, 0, 200, 100));
    EXPECT_EQ(s.second->GetRect(), CRect(0, 70, 200, 100));
    EXPECT_EQ(s.first->GetRect(), CRect(0, 0, 200, 65));
    EXPECT_EQ(s.bar->GetRect(), CRect(0, 65, 200, 70));
    EXPECT_EQ(g_order, (std::vector<std::wstring>{L"second", L"first"}));
}

TEST(SplitterLayoutTest, AWrapContentThicknessCountsAsMinusOnePixel) {
    UI::CVelourSplitterLayout layout;
    Split s = MakeSplit(&layout, TRUE, 50, UI::WrapContent);
    layout.SetRect(CRect(0, 0, 100, 10));
    EXPECT_EQ(s.first->GetRect(), CRect(0, 0, 50, 10));
    // The thickness counts as −1, so the second pane starts at 50 − 1 = 49, one pixel left of the
    // offset.
    EXPECT_EQ(s.second->GetRect(), CRect(49, 0, 100, 10));
}

TEST(SplitterLayoutTest, OtherThanPaneBarPaneLeavesTheChildrenWhereTheyWere) {
    UI::CVelourSplitterLayout two;
    // Only two children, a view and a bar. The layout takes its own rect but leaves the view's
    // rect empty.
    CVelourView* a = Sized(&two, 10, 10);
    new UI::CVelourSplitter(&two);
    two.SetRect(CRect(0, 0, 100, 100));
    EXPECT_EQ(two.GetRect(), CRect(0, 0, 100, 100));
    EXPECT_EQ(a->GetRect(), CRect());

    UI::CVelourSplitterLayout noBar;
    // Three children with no bar among them: none of them is moved.
    CVelourView* b = Sized(&noBar, 10, 10);
    Sized(&noBar, 10, 10);
    Sized(&noBar, 10, 10);
    noBar.SetRect(CRect(0, 0, 100, 100));
    EXPECT_EQ(b->GetRect(), CRect());
}

class SplitterBuildTest : public ResourceTest {};

TEST_F(SplitterBuildTest, AttributesSetDirectionRangeAndTheSizingCursorUnlessTheFileNamesOne) {
    Layout("Split.xml",
           "<Root><VelourSplitterLayout Id=\"1\">"
           "<VelourView Id=\"2\"/>"
           "<VelourSplitter Id=\"3\" HorzSplitter=\"true\" Min=\"20\" Max=\"80\" AlignParentLeft=\"40\""
           " LayoutWidth=\"2\"/>"
           "<VelourView Id=\"4\"/>"
           "</VelourSplitterLayout>"
           "<VelourSplitter Id=\"5\"/>"
           "<VelourSplitter Id=\"6\" Cursor=\"32512\"/>"
           "</Root>");
    UI::CVelourLayout root;
    UI::CBuildHelper::BuildView(L"Split.xml", &root);
    ASSERT_NE(root.GetChildById(1), nullptr);
    EXPECT_EQ(root.GetChildById(1)->GetClassNameW(), L"CVelourSplitterLayout");
    auto* horz = dynamic_cast<UI::CVelourSplitter*>(root.GetChildById(3));
    auto* vert = dynamic_cast<UI::CVelourSplitter*>(root.GetChildById(5));
    ASSERT_NE(horz, nullptr);
    ASSERT_NE(vert, nullptr);
    EXPECT_EQ(horz->GetClassNameW(), L"CVelourSplitter");
    EXPECT_TRUE(horz->IsHorzSplitter());
    EXPECT_FALSE(vert->IsHorzSplitter());
    // With no Cursor attribute, the horizontal and vertical bars get different cursor ids. An
    // explicit Cursor attribute is kept as written.
    EXPECT_EQ(horz->GetCursor(), 32644);
    EXPECT_EQ(vert->GetCursor(), 32645);
    EXPECT_EQ(root.GetChildById(6)->GetCursor(), 32512);
    // Unlike a plain line, the bar takes input.
    EXPECT_EQ(horz->GetState(), UI::ViewState::Normal);

    // Across 0..100, view 2 ends at the offset 40. View 4 starts after the 2-pixel bar, at 42.
    root.GetChildById(1)->SetRect(CRect(0, 0, 100, 50));
    EXPECT_EQ(root.GetChildById(2)->GetRect(), CRect(0, 0, 40, 50));
    EXPECT_EQ(root.GetChildById(4)->GetRect(), CRect(42, 0, 100, 50));

    // Min 20, Max 80: a drag far to the left stops at 20.
    BOOL handled = FALSE;
    // Pressed at x 41, inside the bar at 40..42. It is called directly, with no dialog around it.
    horz->HandleLButtonDown(CPoint(41, 10), handled);
    EXPECT_TRUE(handled);
    // Moving to x 0 is 41 pixels left, so 40 − 41 = −1, which stops at Min 20. The left pane
    // follows at once.
    horz->HandleMouseMove(CPoint(0, 10), 0);
    EXPECT_EQ(horz->GetSplitterPos(), 20);
    EXPECT_EQ(root.GetChildById(2)->GetRect(), CRect(0, 0, 20, 50));
    horz->HandleLButtonUp(CPoint(0, 10));
}

class SplitterPaintTest : public ResourceTest {
protected:
    // Writes a 4×4 red grip and a 20×10 blue background. The image manager is released so these
    // files are the ones read.
    SplitterPaintTest() {
        Write("image\\grip.png", velour_test::Png(4, 4, plat::Color(200, 0, 0)));
        Write("image\\bar.png", velour_test::Png(20, 10, plat::Color(0, 0, 200)));
        UI::CImageManager::ReleaseInstance();
    }
    ~SplitterPaintTest() override { UI::CImageManager::ReleaseInstance(); }
};

TEST_F(SplitterPaintTest, TheBackgroundImageCoversTheBarElseTheImageIsCentred) {
    UI::CVelourSplitter bar;
    bar.SetRect(CRect(0, 0, 20, 10));
    bar.SetImage(L"grip.png");
    MemoryCanvas canvas(20, 10);
    canvas.Fill(0);
    // Without a background image the 4×4 grip is centred; the pixels just outside it stay 0.
    bar.DrawForeground(canvas.DC());
    // (0 + 20 - 4) / 2 = 8, (0 + 10 - 4) / 2 = 3.
    EXPECT_EQ(canvas.At(8, 3), kRed);
    EXPECT_EQ(canvas.At(11, 6), kRed);
    EXPECT_EQ(canvas.At(7, 3), 0u);
    EXPECT_EQ(canvas.At(12, 7), 0u);

    bar.SetBkgImage(L"bar.png");
    canvas.Fill(0);
    // With bar.png set, the whole 20×10 rect is blue. That includes (10, 5), inside the grip's
    // square, so the grip does not show over it.
    bar.DrawForeground(canvas.DC());
    EXPECT_EQ(canvas.At(0, 0), kBlue);
    EXPECT_EQ(canvas.At(10, 5), kBlue);
    EXPECT_EQ(canvas.At(19, 9), kBlue);
}

class SplitterDragTest : public ::testing::Test {
protected:
    // The layout fills the dialog: pane, a 4-pixel bar at 100, pane. Id 77 appears in the end
    // notice, and the bar may move between 50 and 200.
    SplitterDragTest() {
        if (!m_dialog.get())
            return;
        m_layout = new UI::CVelourSplitterLayout(m_dialog.get());
        m_layout->SetLayoutWidth(UI::FillParent);
        m_layout->SetLayoutHeight(UI::FillParent);
        m_split = MakeSplit(m_layout, TRUE, 100, 4);
        m_split.bar->SetId(77);
        m_split.bar->SetMoveRange(50, 200);
        m_dialog->SetRect(CRect(0, 0, 400, 300));
        // The dialog's client leaves room for its shadow; give the layout
        // plain coordinates.
        m_layout->SetRect(CRect(0, 0, 400, 300));
    }

    DialogHolder m_dialog;
    UI::CVelourSplitterLayout* m_layout = nullptr;
    // Value-initialised, so its pointers stay null when the dialog is missing.
    Split m_split{};
};

TEST_F(SplitterDragTest, TheBarFollowsRelativeMotionWithinItsLimitsAndReportsTheEnd) {
    ASSERT_NE(m_dialog.get(), nullptr);
    UI::CVelourSplitter* bar = m_split.bar;
    ASSERT_EQ(bar->GetRect(), CRect(100, 0, 104, 300));

    BOOL handled = FALSE;
    // The press at 102 falls inside the bar at 100..104, and the bar takes capture.
    bar->HandleLButtonDown(CPoint(102, 10), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(bar->GetState(), UI::ViewState::Pressed);
    EXPECT_EQ(m_dialog->CaptureView(), bar);

    // Motion is relative: 132 − 102 = +30, so 100 becomes 130, and both panes are re-laid at once.
    bar->HandleMouseMove(CPoint(132, 40), 0);
    EXPECT_EQ(bar->GetSplitterPos(), 130);
    EXPECT_EQ(m_split.first->GetRect(), CRect(0, 0, 130, 300));
    EXPECT_EQ(m_split.second->GetRect(), CRect(134, 0, 400, 300));
    // 100 past Max, then 10 back: 10 inside Max, the overshoot forgotten.
    bar->HandleMouseMove(CPoint(302, 40), 0);
    // 302 − 132 = +170 would give 300, which is clamped to Max 200.
    EXPECT_EQ(bar->GetSplitterPos(), 200);
    bar->HandleMouseMove(CPoint(292, 40), 0);
    EXPECT_EQ(bar->GetSplitterPos(), 190);

    bar->HandleLButtonUp(CPoint(292, 40));
    EXPECT_EQ(bar->GetState(), UI::ViewState::Normal);
    EXPECT_EQ(m_dialog->CaptureView(), nullptr);
    // The release sends one notice carrying the bar's id twice, since 190 differs from the press
    // start of 100.
    EXPECT_EQ(m_dialog->notices, (std::vector<std::wstring>{L"moved 77 77"}));
    EXPECT_EQ(bar->GetRect(), CRect(190, 0, 194, 300));

    // Not pressed: motion is ignored.
    bar->HandleMouseMove(CPoint(100, 40), 0);
    // After release, the bar ignores motion even though this point would move it.
    EXPECT_EQ(bar->GetSplitterPos(), 190);
}

TEST_F(SplitterDragTest, ADragBackToItsStartSendsNothing) {
    ASSERT_NE(m_dialog.get(), nullptr);
    UI::CVelourSplitter* bar = m_split.bar;
    BOOL handled = FALSE;
    bar->HandleLButtonDown(CPoint(102, 10), handled);
    // +38 gives 138, then −38 brings it back to 100. At release that equals the press start, so no
    // notice is sent.
    bar->HandleMouseMove(CPoint(140, 10), 0);
    bar->HandleMouseMove(CPoint(102, 10), 0);
    bar->HandleLButtonUp(CPoint(102, 10));
    EXPECT_EQ(bar->GetSplitterPos(), 100);
    EXPECT_TRUE(m_dialog->notices.empty());

    // A release without a press compares with the last press's start.
    bar->SetSplitterPos(120);
    // 120 differs from the 100 saved at the last press, so this bare release still sends a notice.
    bar->HandleLButtonUp(CPoint(0, 0));
    EXPECT_EQ(m_dialog->notices, (std::vector<std::wstring>{L"moved 77 77"}));
}

TEST_F(SplitterDragTest, AHorizontalBarMovesUpWhenTheMouseMovesUp) {
    ASSERT_NE(m_dialog.get(), nullptr);
    auto* layout = new UI::CVelourSplitterLayout(m_dialog.get());
    Split s = MakeSplit(layout, FALSE, 100, 4);
    s.bar->SetMoveRange(0, 250);
    // This extra layout is not sized by the dialog, so its rect is set directly. The bar's bottom
    // is 300 − 100 = 200 and its top 196.
    layout->SetRect(CRect(0, 0, 400, 300));
    ASSERT_EQ(s.bar->GetRect(), CRect(0, 196, 400, 200));
    BOOL handled = FALSE;
    s.bar->HandleLButtonDown(CPoint(10, 198), handled);
    // The mouse moves up 20, which adds 20 to the bottom offset: 120. The bar moves to 176..180
    // and the bottom pane starts at 180.
    s.bar->HandleMouseMove(CPoint(10, 178), 0);
    EXPECT_EQ(s.bar->GetSplitterPos(), 120);
    EXPECT_EQ(s.bar->GetRect(), CRect(0, 176, 400, 180));
    EXPECT_EQ(s.second->GetRect(), CRect(0, 180, 400, 300));
    s.bar->HandleLButtonUp(CPoint(10, 178));
}

TEST_F(SplitterDragTest, TheDefaultLimitsSnapTheBarToTheEdge) {
    ASSERT_NE(m_dialog.get(), nullptr);
    UI::CVelourSplitter* bar = m_split.bar;
    // Limits of 0 and 0 clamp every position to 0.
    bar->SetMoveRange(0, 0);
    BOOL handled = FALSE;
    bar->HandleLButtonDown(CPoint(102, 10), handled);
    // A one-pixel move would give 101, but the limits hold it at 0, so the bar jumps to the left
    // edge.
    bar->HandleMouseMove(CPoint(103, 10), 0);
    EXPECT_EQ(bar->GetSplitterPos(), 0);
    EXPECT_EQ(bar->GetRect(), CRect(0, 0, 4, 300));
    bar->HandleLButtonUp(CPoint(103, 10));
}

}  // namespace
}  // namespace layouts_test
