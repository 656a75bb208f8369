// Layout engines: wrapping, lines, scroll ranges and hit tests.
#include "edit_support.h"

namespace edit_test {
namespace {

using UI::CRect;
using UI::CSize;

std::vector<CSize> Same(int n, int32_t cx, int32_t cy) { return std::vector<CSize>(n, CSize(cx, cy)); }

TEST(MultiLineEngine, WrapsByCharacter) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 100, 200));
    AddBoxes(view.impl, Same(10, 12, 18));
    view.impl->GetEngine()->Layout();
    // The cast relies on the TRUE passed to the view giving the multi-line engine; the single-line
    // tests pass FALSE and cast to the single-line engine instead.
    auto* engine = static_cast<UI::CEditMultiLayoutEngine*>(view.impl->GetEngine());
    ASSERT_EQ(engine->GetLineCount(), 2);
    EXPECT_EQ(engine->GetLines()[0].m_listObject.size(), 8u);
    EXPECT_EQ(engine->GetLines()[1].m_listObject.size(), 2u);
    EXPECT_EQ(engine->GetLines()[0].m_rect, CRect(0, 0, 100, 18));
    EXPECT_EQ(engine->GetLines()[1].m_rect, CRect(0, 18, 100, 36));
    EXPECT_EQ(view.impl->GetAllEditObject()[8]->GetRect(), CRect(0, 18, 12, 36));
}

TEST(MultiLineEngine, LineBreakStartsALineAndLineFromIndex) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 100, 200));
    view.impl->InsertText(L"ab\nc", FALSE, L"", L"");
    UI::CEditLayoutEngine* engine = view.impl->GetEngine();
    ASSERT_EQ(engine->GetLineCount(), 2);
    const auto& lines = static_cast<UI::CEditMultiLayoutEngine*>(engine)->GetLines();
    EXPECT_EQ(lines[0].m_listObject.size(), 2u);
    EXPECT_TRUE(lines[1].m_listObject.front().first->IsNewLine());
    EXPECT_EQ(engine->GetLineFromIndex(2), 0);
    EXPECT_EQ(engine->GetLineFromIndex(3), 1);
}

TEST(MultiLineEngine, EmptyEditHasOneStripOfTheDefaultHeight) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(10, 20, 110, 220));
    UI::CEditLayoutEngine* engine = view.impl->GetEngine();
    // No objects means no lines, yet the engine still answers a text rectangle at the client's
    // top-left and the default height for any line number.
    EXPECT_EQ(engine->GetLineCount(), 0);
    EXPECT_EQ(engine->GetTextRect(0), CRect(10, 20, 110, 20 + view.impl->GetDefaultLineHeight()));
    EXPECT_EQ(engine->GetLineHeight(5), view.impl->GetDefaultLineHeight());
    // With lines, one past the last has no rectangle.
    AddBoxes(view.impl, Same(1, 12, 18));
    engine->Layout();
    EXPECT_EQ(engine->GetTextRect(3), CRect());
}

// The bar is 10 wide and the client stops at 89, one pixel short of the bar at 90. Two 80-wide
// boxes would need 160, so each box is a line: 25 lines of 20 make 500 pixels, and the range is
// 500 minus the page of 200, giving 300.
TEST(MultiLineEngine, ScrollRangeFollowsTheContentAndTheBarWidth) {
    CTestEditView view(nullptr, TRUE);
    CBarAccess::SetVertBar(&view, MakeBar(&view, 10));
    view.SetRect(CRect(0, 0, 100, 200));
    // 25 lines of 20 (two boxes of 80 never share a line).
    AddBoxes(view.impl, Same(25, 80, 20));
    view.impl->GetEngine()->Layout();
    UI::ScrollInfo v = view.GetScrollInfo(TRUE);
    EXPECT_EQ(v.nRange, 300);
    EXPECT_EQ(v.nPage, 200);
    EXPECT_EQ(v.nLine, 20);
    EXPECT_EQ(view.GetClientRect(), CRect(0, 0, 89, 200));
    EXPECT_EQ(view.GetVertScrollBar()->GetRect(), CRect(90, 0, 100, 200));
    EXPECT_NE(view.GetVertScrollBar()->GetState(), UI::ViewState::Hidden);
    // The position is left at the end so the checks below show it pulled back to 0 once the range
    // shrinks.
    view.SetScrollPos(300, TRUE);
    // Shrink to 150 pixels of content: the bar hides and the full width
    // comes back.
    view.impl->DeleteRange(0, 24);
    // With the bar hidden the width is 100 again, two 50-wide boxes share a line, and 15 boxes
    // make the 8 lines checked below, 160 pixels under the page of 200.
    AddBoxes(view.impl, Same(15, 50, 20));
    view.impl->GetEngine()->Layout();
    v = view.GetScrollInfo(TRUE);
    EXPECT_EQ(v.nRange, 0);
    EXPECT_EQ(v.nPos, 0);
    EXPECT_EQ(view.GetVertScrollBar()->GetState(), UI::ViewState::Hidden);
    EXPECT_EQ(view.GetClientRect(), CRect(0, 0, 100, 200));
    EXPECT_EQ(view.impl->GetEngine()->GetLineCount(), 8);
}

TEST(MultiLineEngine, BarThatWouldFlipForEverStaysShown) {
    // 40 pixels tall at width 100 (the bar shows), 25 at width 90 (it would
    // hide again): the layout settles with the bar shown.
    CTestEditView view(nullptr, TRUE);
    CBarAccess::SetVertBar(&view, MakeBar(&view, 9));
    view.SetRect(CRect(0, 0, 100, 30));
    // At width 100 the 50 and the first 45 share a line and the second 45 starts another, 20 + 20.
    // At width 90 the 50 stands alone and the two 45s fill the next line, 5 + 20.
    view.impl->InsertObject(new CBoxObject(view.impl, 50, 5));
    view.impl->InsertObject(new CBoxObject(view.impl, 45, 20));
    view.impl->InsertObject(new CBoxObject(view.impl, 45, 20));
    view.impl->GetEngine()->Layout();
    const UI::ScrollInfo v = view.GetScrollInfo(TRUE);
    EXPECT_GE(v.nRange, 1);
    EXPECT_EQ(view.GetClientRect().right, 90);
    EXPECT_NE(view.GetVertScrollBar()->GetState(), UI::ViewState::Hidden);
}

TEST(MultiLineEngine, HitTestGivesCaretIndexes) {
    CTestEditView view(nullptr, TRUE);
    view.SetRect(CRect(0, 0, 100, 200));
    AddBoxes(view.impl, Same(10, 12, 18));
    view.impl->GetEngine()->Layout();
    UI::CEditLayoutEngine* engine = view.impl->GetEngine();
    EXPECT_EQ(engine->HitTest(UI::CPoint(0, 0)), 0);
    // x 13 lies just inside box 1, which spans 12 to 24, so the caret goes before it at index 1.
    EXPECT_EQ(engine->HitTest(UI::CPoint(13, 5)), 1);
    EXPECT_EQ(engine->HitTest(UI::CPoint(99, 5)), 8);   // past the last object of line 0
    EXPECT_EQ(engine->HitTest(UI::CPoint(30, 20)), 10);  // end of line 1
    EXPECT_EQ(engine->HitTest(UI::CPoint(30, 150)), 10); // below every line
    EXPECT_EQ(engine->HitTest(UI::CPoint(-50, 20)), 8);  // clamped into the area
}

// A content width equal to the client width still gives a range of 1; only a narrower one gives 0.
// For 300 the range is 300 - 200 + 1 = 101.
TEST(SingleLineEngine, ScrollRangeIsWidthMinusClientPlusOne) {
    struct Case {
        int32_t width;
        int32_t range;
    };
    for (const Case c : {Case{300, 101}, Case{200, 1}, Case{199, 0}}) {
        CTestEditView view(nullptr, FALSE);
        view.SetRect(CRect(0, 0, 200, 30));
        view.impl->InsertObject(new CBoxObject(view.impl, c.width, 18));
        view.impl->GetEngine()->Layout();
        EXPECT_EQ(view.GetScrollInfo(FALSE).nRange, c.range) << c.width;
        EXPECT_EQ(view.GetScrollInfo(FALSE).nPage, 200);
        EXPECT_EQ(view.GetScrollInfo(TRUE).nRange, 0);
        EXPECT_FALSE(view.IsHandleMouseWheel());
    }
}

TEST(SingleLineEngine, CentresVerticallyAndHitTestsByHalves) {
    CTestEditView view(nullptr, FALSE);
    view.SetRect(CRect(0, 0, 200, 40));
    view.impl->InsertObject(new CBoxObject(view.impl, 50, 18));
    view.impl->InsertObject(new CBoxObject(view.impl, 10, 18));
    view.impl->GetEngine()->Layout();
    // Boxes are centred in the 40-high edit: (40 - 18) / 2 = 11 above, so each runs from 11 to 29.
    EXPECT_EQ(view.impl->GetAllEditObject()[0]->GetRect(), CRect(0, 11, 50, 29));
    EXPECT_EQ(view.impl->GetAllEditObject()[1]->GetRect(), CRect(50, 11, 60, 29));
    UI::CEditLayoutEngine* engine = view.impl->GetEngine();
    // Box 1 spans 50 to 60: x 53 still places the caret before it and x 54 already after it;
    // points outside the run clamp to 0 or to the end, 2.
    EXPECT_EQ(engine->HitTest(UI::CPoint(53, 20)), 1);
    EXPECT_EQ(engine->HitTest(UI::CPoint(54, 20)), 2);
    EXPECT_EQ(engine->HitTest(UI::CPoint(150, 20)), 2);
    EXPECT_EQ(engine->HitTest(UI::CPoint(-5, 20)), 0);
    EXPECT_EQ(engine->HitTest(UI::CPoint(500, 20)), 2);
    EXPECT_EQ(engine->GetLineCount(), 0);
    EXPECT_EQ(engine->GetTextRect(7), view.impl->GetClientRect());
    // The caret of an empty single-line edit 40 high sits 11 to 29.
    CTestEditView empty(nullptr, FALSE);
    empty.SetRect(CRect(0, 0, 200, 40));
    EXPECT_EQ(empty.impl->GetCaretRectFromIndex(0), CRect(0, 11, 0, 29));
}

TEST(SingleLineEngine, VisibleObjectsFollowThePosition) {
    CTestEditView view(nullptr, FALSE);
    view.SetRect(CRect(0, 0, 100, 20));
    AddBoxes(view.impl, Same(20, 10, 18));
    view.impl->GetEngine()->Layout();
    auto* engine = static_cast<UI::CEditSingleLayoutEngine*>(view.impl->GetEngine());
    // Twenty 10-wide boxes in 100 pixels: boxes 0 to 9 fill 0 to 100 and box 10 starts at 100,
    // which counts as visible, making 11.
    EXPECT_EQ(engine->GetVisibleObjects().size(), 11u);  // touching the right edge counts
    // The range is 200 - 100 + 1 = 101, so 95 is kept; content x 95 falls in box 9, spanning 90 to
    // 100, which becomes the first visible object.
    view.SetScrollPos(95, FALSE);
    EXPECT_EQ(view.GetScrollInfo(FALSE).nPos, 95);
    EXPECT_EQ(engine->GetVisibleObjects().front(), view.impl->GetAllEditObject()[9]);
}

TEST(ContentSize, BothEngines) {
    CTestEditView multi(nullptr, TRUE);
    multi.SetRect(CRect(0, 0, 100, 100));
    AddBoxes(multi.impl, Same(5, 30, 10));
    // The incoming width 70 is the wrap limit: two 30-wide boxes fit in 60 and a third would need
    // 90, so five boxes make three lines of 10, giving 60 by 30.
    CSize size(70, 0);
    multi.impl->GetWrapContentSize(size);
    EXPECT_EQ(size, CSize(60, 30));
    CTestEditView single(nullptr, FALSE);
    // The single-line edit adds the widths, 30 + 20 = 50, and takes the taller height, 25.
    AddBoxes(single.impl, {CSize(30, 10), CSize(20, 25)});
    CSize one;
    single.impl->GetWrapContentSize(one);
    EXPECT_EQ(one, CSize(50, 25));
}

}  // namespace
}  // namespace edit_test
