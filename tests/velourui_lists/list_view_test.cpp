// The list row and the list view: virtualisation, the checked row, keys,
// clicks, check states, sorting, removal and painting.
#include <gtest/gtest.h>

#include "lists_support.h"
#include "plat/user.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourTextView.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace UI;
using namespace lists_test;

namespace {

// A row that counts how often it enters the visible window and can run a
// test's action then.
class CProbeRow : public CVelourListItem {
public:
    using CVelourListItem::CVelourListItem;
    // Counts the entry before running the test's action, so an action already sees the new count;
    // the action may delete this row or others while the list is still walking its rows.
    void HandleItemStateChangeToVisible() override {
        ++entered;
        if (onVisible) onVisible(this);
    }
    // Starts at 0 and grows only when the row comes into the visible window, not on every layout
    // of a row that stays in view.
    int entered = 0;
    // Left empty, the row only counts.
    std::function<void(CProbeRow*)> onVisible;
};

// rows[i] always has id i + 1 unless a test changes it; entries may point at rows the list has
// since deleted, so such entries are only compared, never dereferenced.
class ListViewTest : public ListsTest {
protected:
    // A list at (0, 0) of the given size with n rows of the given height,
    // ids 1..n, laid out.
    CVelourListView* MakeList(int n, int height = 30, int32_t width = 200, int32_t listHeight = 300) {
        auto* list = new CVelourListView(Dialog());
        Place(list, width, listHeight);
        // The check-change notice carries this id as its wParam, which is why it is 7 and not a
        // row id.
        list->SetId(7);
        for (int i = 0; i < n; ++i) {
            auto* row = new CProbeRow(list);
            // Ids run from 1, so a posted wParam of 2 means rows[1].
            row->SetId(i + 1);
            row->SetLayoutHeight(height);
            rows.push_back(row);
        }
        // The list is sized after every row exists, so this layout sees all n rows at once.
        list->SetRect(CRect(0, 0, width, listHeight));
        // The dialog places the list inside its own client area.
        Dialog()->SetRect(Dialog()->GetRect());
        origin = CPoint(list->GetRect().left, list->GetRect().top);
        return list;
    }
    // A point given from the list's top-left corner.
    CPoint P(int32_t x, int32_t y) const { return CPoint(origin.x + x, origin.y + y); }
    CPoint origin;
    // Keeps the order GetVisibleChild gives, so comparing with Range also checks the top-to-bottom
    // order.
    static std::vector<int32_t> VisibleIds(CVelourListView* list) {
        std::vector<int32_t> ids;
        for (CVelourView* v : list->GetVisibleChild()) ids.push_back(v->GetId());
        return ids;
    }
    // Both ends are included: Range(1, 11) holds eleven ids.
    static std::vector<int32_t> Range(int32_t first, int32_t last) {
        std::vector<int32_t> ids;
        for (int32_t i = first; i <= last; ++i) ids.push_back(i);
        return ids;
    }
    // Sends one key press with repeat count 1 and no flags, and checks the handled flag against
    // what the test expects.
    void Key(CVelourView* view, UINT key, BOOL expectHandled = TRUE) {
        BOOL handled = FALSE;
        view->HandleKeyDown(key, 1, 0, handled);
        EXPECT_EQ(handled, expectHandled) << "key " << key;
    }
    std::vector<CProbeRow*> rows;
};

// 100 rows of 30 give 3000 pixels of content; with a 300-pixel page the range is 3000 - 300 = 2700
// and the line step is the row height.
TEST_F(ListViewTest, HundredRowsScrollRangeAndVisibleWindow) {
    CVelourListView* list = MakeList(100);
    const ScrollInfo v = list->GetScrollInfo(TRUE);
    EXPECT_EQ(v.nRange, 2700);
    EXPECT_EQ(v.nPage, 300);
    EXPECT_EQ(v.nLine, 30);
    // Row 11 touches the bottom edge and counts.
    EXPECT_EQ(VisibleIds(list), Range(1, 11));
    list->SetScrollPos(15, TRUE);
    EXPECT_EQ(VisibleIds(list), Range(1, 11));
    // The window is 1500..1800: row 50 spans 1470..1500 and its bottom touches the top, row 61
    // spans 1800..1830 and touches the bottom, so twelve rows count.
    list->SetScrollPos(1500, TRUE);
    EXPECT_EQ(VisibleIds(list), Range(50, 61));
    // The position is clamped to the range 2700, giving the window 2700..3000, where row 90
    // (2670..2700) touches the top.
    list->SetScrollPos(99999, TRUE);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 2700);
    EXPECT_EQ(VisibleIds(list), Range(90, 100));
    // The client shrinks: the position is cut to the new range.
    list->SetRect(CRect(0, 0, 200, 3000));
    EXPECT_EQ(list->GetScrollInfo(TRUE).nRange, 0);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 0);
    EXPECT_EQ(VisibleIds(list), Range(1, 100));
}

// Rows 1..11 are in view after the first layout, so the first row has entered once and row 21
// never.
TEST_F(ListViewTest, RowsAreToldOnceEachTimeTheyComeIntoView) {
    CVelourListView* list = MakeList(100);
    EXPECT_EQ(rows[0]->entered, 1);
    EXPECT_EQ(rows[20]->entered, 0);
    list->SetScrollPos(600, TRUE);  // rows 21..31
    // Row 21 stays in view across this second scroll, so its count must stay at 1: a row is told
    // on entering, not on each re-layout.
    list->SetScrollPos(610, TRUE);
    EXPECT_EQ(rows[20]->entered, 1);
    EXPECT_EQ(rows[0]->entered, 1);
    // Scrolling back brings the first row in again, so its count reaches 2.
    list->SetScrollPos(0, TRUE);
    EXPECT_EQ(rows[0]->entered, 2);
    EXPECT_FALSE(rows[20]->IsVisible());
    EXPECT_TRUE(rows[0]->IsVisible());
}

// The line step follows the tallest row seen; an explicit scroll step replaces it even when
// smaller.
TEST_F(ListViewTest, WheelStepIsTheTallestRowOrTheScrollStep) {
    CVelourListView* list = MakeList(3, 30);
    rows[1]->SetLayoutHeight(50);
    list->ResetScrollInfo();
    EXPECT_EQ(list->GetScrollInfo(TRUE).nLine, 50);
    rows[1]->SetLayoutHeight(10);
    list->ResetScrollInfo();
    EXPECT_EQ(list->GetScrollInfo(TRUE).nLine, 50);  // never shrinks
    list->SetScrollStep(7);
    list->ResetScrollInfo();
    EXPECT_EQ(list->GetScrollInfo(TRUE).nLine, 7);
}

// A hidden row takes no height, so the third row moves up to 30, and indexes count only shown
// rows: the hidden row has index -1 and the fourth row index 2.
TEST_F(ListViewTest, HiddenRowsTakeNoSpaceAndAreSkippedByKeys) {
    CVelourListView* list = MakeList(4);
    rows[1]->SetState(ViewState::Hidden);
    list->ResetScrollInfo();
    EXPECT_EQ(rows[2]->GetRect().top, origin.y + 30);
    EXPECT_EQ(list->GetChildByIndex(1), rows[2]);
    EXPECT_EQ(list->GetChildIndex(rows[1]), -1);
    EXPECT_EQ(list->GetChildIndex(rows[3]), 2);
    // With no row checked the first Down checks the first row; the second skips the hidden row and
    // lands on the third.
    Key(list, VK_DOWN);
    Key(list, VK_DOWN);
    EXPECT_EQ(list->GetChecked(), rows[2]);
}

// Twenty rows of 30 give a range of 300, so checking the last row scrolls to the end.
TEST_F(ListViewTest, UpAndDownWrapAndScrollTheCheckedRowIntoView) {
    CVelourListView* list = MakeList(20);
    Key(list, VK_UP);  // no checked row: the last one
    EXPECT_EQ(list->GetChecked(), rows[19]);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 300);
    Key(list, VK_DOWN);  // wraps to the first and scrolls to the top
    EXPECT_EQ(list->GetChecked(), rows[0]);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 0);
    Key(list, VK_UP);
    EXPECT_EQ(list->GetChecked(), rows[19]);
    // Only one row is checked at a time: moving the check clears it from the previous row.
    Key(list, VK_UP);
    EXPECT_EQ(list->GetChecked(), rows[18]);
    EXPECT_EQ(rows[19]->IsChecked(), FALSE);
    // A hidden checked row stays checked but is no candidate.
    rows[18]->SetState(ViewState::Hidden);
    // Down is still reported handled, yet the check does not move off the hidden row.
    Key(list, VK_DOWN);
    EXPECT_EQ(list->GetChecked(), rows[18]);
    Key(list, VK_LEFT, FALSE);
}

// Enter with no checked row is left unhandled.
TEST_F(ListViewTest, EnterOnTheCheckedRowReportsADoubleClickOnly) {
    CVelourListView* list = MakeList(3);
    Key(list, VK_RETURN, FALSE);  // nothing checked
    list->SetChecked(rows[1]);
    // Clearing first keeps the check-change notice out of the counts below, so only Enter's
    // messages are counted.
    Dialog()->messages.clear();
    Key(list, VK_RETURN);
    Pump();
    ASSERT_EQ(Messages(WM_VELOUR_LIST_ITEM_DBLCLK).size(), 1u);
    // The double-click notice carries the row's id, 2 for rows[1], and Enter posts no command.
    EXPECT_EQ(Messages(WM_VELOUR_LIST_ITEM_DBLCLK)[0].wParam, 2u);
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
}

// Every call sends a notice, even repeating the same row or clearing with null; each carries the
// list's id and the list itself.
TEST_F(ListViewTest, EverySetCheckedTellsTheOwner) {
    CVelourListView* list = MakeList(3);
    list->SetChecked(rows[0]);
    list->SetChecked(rows[0]);
    list->SetChecked(nullptr);
    const auto notices = Messages(WM_VELOUR_LIST_CHECK_CHANGE);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].wParam, 7u);
    EXPECT_EQ(notices[0].lParam, reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(list->GetChecked(), nullptr);
}

// Before Pump only the sent messages are present, two of them, with the list's check change first;
// the command is posted and arrives only once the queue runs.
TEST_F(ListViewTest, ClicksCheckRowsAndPostTheirIds) {
    CVelourListView* list = MakeList(3);
    BOOL handled = FALSE;
    list->HandleLButtonDown(Centre(rows[1]), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(list->GetChecked(), rows[1]);
    // The check change is sent before the row's command arrives (the row's
    // own check state changes too).
    ASSERT_EQ(Dialog()->messages.size(), 2u);
    EXPECT_EQ(Dialog()->messages[0].message, WM_VELOUR_LIST_CHECK_CHANGE);
    Pump();
    ASSERT_EQ(Messages(WM_COMMAND).size(), 1u);
    EXPECT_EQ(Messages(WM_COMMAND)[0].wParam, 2u);
    EXPECT_EQ(Messages(WM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(rows[1]));
    // A checked row posts nothing more.
    Dialog()->messages.clear();
    handled = FALSE;
    // Clicking the row that is already checked sends no check change and posts no command.
    list->HandleLButtonDown(Centre(rows[1]), handled);
    Pump();
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    EXPECT_TRUE(Messages(WM_VELOUR_LIST_CHECK_CHANGE).empty());
    // Id 0: no command, but a double click with wParam 0.
    rows[0]->SetId(0);
    handled = FALSE;
    list->HandleLButtonDown(Centre(rows[0]), handled);
    list->HandleLButtonDblClk(Centre(rows[0]), handled);
    Pump();
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    ASSERT_EQ(Messages(WM_VELOUR_LIST_ITEM_DBLCLK).size(), 1u);
    EXPECT_EQ(Messages(WM_VELOUR_LIST_ITEM_DBLCLK)[0].wParam, 0u);
}

TEST_F(ListViewTest, ClicksInAScrolledListReachTheRowUnderThePointer) {
    CVelourListView* list = MakeList(100);
    list->SetScrollPos(915, TRUE);  // row 31 starts at 900
    BOOL handled = FALSE;
    // 915 + 20 = 935 lies in row 32, which spans 930..960.
    list->HandleLButtonDown(P(50, 20), handled);  // content y 935: row 32
    EXPECT_EQ(list->GetChecked(), rows[31]);
}

// Without checking, each click on the same row posts its command again, nothing becomes checked,
// and the mouse entering a row leaves it Normal.
TEST_F(ListViewTest, ListsThatDoNotCheckRowsStillPostCommands) {
    CVelourListView* list = MakeList(2);
    list->SetAllowCheckItem(FALSE);
    for (int i = 0; i < 2; ++i) {
        BOOL handled = FALSE;
        list->HandleLButtonDown(Centre(rows[0]), handled);
    }
    Pump();
    EXPECT_EQ(Messages(WM_COMMAND).size(), 2u);
    EXPECT_EQ(list->GetChecked(), nullptr);
    rows[0]->HandleMouseEnter();
    EXPECT_EQ(rows[0]->GetState(), ViewState::Normal);
}

// Starting from PartChecked, clicks go to Checked, then Unchecked, then Checked.
TEST_F(ListViewTest, ARowClickTogglesItsOwnCheckState) {
    CVelourListView* list = MakeList(1);
    CProbeRow* row = rows[0];
    row->SetCheckedState(CheckedState::PartChecked);
    const struct {
        CheckedState after;
    } steps[] = {{CheckedState::Checked}, {CheckedState::Unchecked}, {CheckedState::Checked}};
    for (const auto& step : steps) {
        BOOL handled = FALSE;
        list->HandleLButtonDown(Centre(row), handled);
        EXPECT_EQ(row->GetCheckedState(), step.after);
        EXPECT_TRUE(handled);
    }
    const auto notices = Messages(WM_VELOUR_CHECKED_STATE_CHANGE);
    // Four notices: one from the initial SetCheckedState and one per click; the last carries the
    // row's id 1 and the row.
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices.back().wParam, 1u);
    EXPECT_EQ(notices.back().lParam, reinterpret_cast<LPARAM>(row));
    // A disabled row ignores changes.
    row->SetDisabledState(TRUE);
    row->SetCheckedState(CheckedState::Unchecked);
    EXPECT_EQ(row->GetCheckedState(), CheckedState::Checked);
    EXPECT_TRUE(row->IsCheckBoxDisable());
    // Rows that move the window leave the click unhandled.
    row->SetAllowMoveWindow(TRUE);
    BOOL handled = FALSE;
    list->HandleLButtonDown(Centre(row), handled);
    EXPECT_FALSE(handled);
}

// The child view covers the row's top-left 40 by 20 pixels and refuses to check the row on a
// button press.
TEST_F(ListViewTest, AChildThatRefusesLeavesTheCheckedRowButTheCommandGoes) {
    Layout("RowWithButton.xml",
           "<Layout><VelourView Id=\"5\" LayoutWidth=\"40\" LayoutHeight=\"20\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\" AllowLButtonDownCheckListItem=\"false\"/></Layout>");
    CVelourListView* list = MakeList(2);
    rows[1]->SetLayout(L"RowWithButton.xml");
    // Re-laid after SetLayout so the new child gets its place inside the second row.
    list->ResetScrollInfo();
    list->SetChecked(rows[0]);
    BOOL handled = FALSE;
    // The second row spans 30..60, so (5, 35) falls on the child at (5, 5) within the row.
    list->HandleLButtonDown(P(5, 35), handled);
    Pump();
    EXPECT_EQ(list->GetChecked(), rows[0]);
    ASSERT_EQ(Messages(WM_COMMAND).size(), 1u);
    EXPECT_EQ(Messages(WM_COMMAND)[0].wParam, 2u);
}

// Forty lazy rows: only those in view build their layout; row 31 spans 900..930 and is out of view
// until the scroll to 900.
TEST_F(ListViewTest, LazyRowsAreBuiltWhenTheyFirstShow) {
    Layout("CheckRow.xml",
           "<Layout><VelourCheckBox Id=\"100003\" LayoutWidth=\"16\" LayoutHeight=\"16\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\"/></Layout>");
    CVelourListView* list = MakeList(40);
    for (CProbeRow* row : rows) {
        row->SetLazyLoad(TRUE);
        row->SetLayout(L"CheckRow.xml");
    }
    rows[30]->SetCheckedState(CheckedState::Checked);
    rows[30]->SetDisabledState(TRUE);
    list->ResetScrollInfo();
    EXPECT_EQ(rows[0]->GetAllChild().size(), 1u);
    EXPECT_TRUE(rows[30]->GetAllChild().empty());
    EXPECT_EQ(rows[30]->GetCheckedState(), CheckedState::Checked);  // from the row itself
    list->SetScrollPos(900, TRUE);
    ASSERT_EQ(rows[30]->GetAllChild().size(), 1u);
    // The check box built late takes the checked and disabled states the row already held.
    auto* box = dynamic_cast<CVelourCheckBox*>(rows[30]->GetAllChild()[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCheckedState(), CheckedState::Checked);
    EXPECT_EQ(box->GetState(), ViewState::Disabled);
    // Built once.
    list->ResetScrollInfo();
    EXPECT_EQ(rows[30]->GetAllChild().size(), 1u);
}

// With no rows, Up and Down are still reported handled, Enter is not, and a click on the empty
// area is unhandled.
TEST_F(ListViewTest, AnEmptyListAnswersEveryIndexQuerySafely) {
    CVelourListView* list = MakeList(0);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nRange, 0);
    EXPECT_EQ(list->GetChildByIndex(0), nullptr);
    EXPECT_EQ(list->GetChildByIndex(-1), nullptr);
    EXPECT_EQ(list->GetChildIndex(nullptr), -1);
    EXPECT_EQ(list->GetChecked(), nullptr);
    EXPECT_TRUE(list->GetVisibleChild().empty());
    Key(list, VK_UP);
    Key(list, VK_DOWN);
    Key(list, VK_RETURN, FALSE);
    list->MakeSureItemVisible(nullptr);
    list->HandleMouseWheel(-3);
    BOOL handled = FALSE;
    list->HandleLButtonDown(P(10, 10), handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(list->GetChildById(1), nullptr);
}

// Orders rows by ascending attribute.
bool ByAttribute(CVelourView* a, CVelourView* b) { return a->GetAttribute() < b->GetAttribute(); }
// Returns true for every pair, so it is no strict weak order; the test uses it to check that the
// list neither drops nor repeats rows.
bool Always(CVelourView*, CVelourView*) { return true; }

TEST_F(ListViewTest, SortingIsStableAndKeepsPointerSizedUserData) {
    CVelourListView* list = MakeList(6);
    // Keys wider than 32 bits, with ties.
    const intptr_t big = static_cast<intptr_t>(INTPTR_MAX / 2);
    // A stable ascending sort of these keys gives 0 (id 4), 1 (ids 2, 5), then big (ids 1, 3, 6),
    // ties keeping their id order.
    const intptr_t keys[] = {big, 1, big, 0, 1, big};
    for (size_t i = 0; i < rows.size(); ++i) rows[i]->SetAttribute(keys[i]);
    list->SetChecked(rows[2]);
    list->SetItemSortFunc(&ByAttribute);
    list->ResetScrollInfo();
    std::vector<int32_t> order;
    for (CVelourView* v : list->GetAllChild()) order.push_back(v->GetId());
    EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 5, 1, 3, 6}));
    EXPECT_EQ(list->GetChildByIndex(0), rows[3]);
    // The attribute reads back whole, not cut to a narrower type.
    EXPECT_EQ(rows[0]->GetAttribute(), big);
    // Sorting keeps the checked row, and the new first row is laid out at the top.
    EXPECT_EQ(list->GetChecked(), rows[2]);
    EXPECT_EQ(rows[3]->GetRect().top, origin.y);
    // A predicate that is no order still ends with every row once.
    list->SetItemSortFunc(&Always);
    list->ResetScrollInfo();
    std::vector<CVelourView*> all = list->GetAllChild();
    // Both sides are sorted by pointer so the check compares contents, not order.
    std::sort(all.begin(), all.end());
    std::vector<CVelourView*> expected(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST_F(ListViewTest, RowsDeletedWhileTheListIsWalkedAreNeverReached) {
    CVelourListView* list = MakeList(30);
    // A row that deletes the next one as it comes into view.
    rows[12]->onVisible = [&](CProbeRow*) { delete rows[13]; };
    // And one that deletes itself.
    rows[14]->onVisible = [&](CProbeRow* self) { list->DeleteChild(self); };
    // At 90 the window is 90..390: row 13 enters and deletes row 14, which also enters in that
    // same walk and must not be reached.
    list->SetScrollPos(90, TRUE);
    // At 120, row 4 (90..120) touches the top and row 15 (420..450) touches the bottom.
    list->SetScrollPos(120, TRUE);  // row 15 touches the bottom edge and goes
    EXPECT_EQ(std::count(list->GetVisibleChild().begin(), list->GetVisibleChild().end(), rows[14]), 0);
    EXPECT_EQ(list->GetVisibleChild().front(), rows[3]);  // its bottom touches the top
    EXPECT_EQ(list->GetVisibleChild().back(), rows[12]);
    for (CVelourView* v : list->GetVisibleChild()) EXPECT_NE(v, static_cast<CVelourView*>(nullptr));
    EXPECT_EQ(std::count(list->GetVisibleChild().begin(), list->GetVisibleChild().end(), rows[13]), 0);
    EXPECT_EQ(std::count(list->GetShownItems().begin(), list->GetShownItems().end(), rows[13]), 0);
    // Removing rows one by one while walking a copy of the children.
    const std::vector<CVelourView*> copy = list->GetAllChild();
    // 28 rows remain; deleting indexes 0, 2, ..., 26 removes 14 and leaves 14.
    for (size_t i = 0; i < copy.size(); i += 2)
        if (CVelourView::IsLiveView(copy[i])) list->DeleteChild(copy[i]);
    list->ResetScrollInfo();
    EXPECT_EQ(list->GetAllChild().size(), 14u);
    // 14 rows of 30 give 420 pixels, less the 300-pixel page: a range of 120.
    EXPECT_EQ(list->GetScrollInfo(TRUE).nRange, 120);
    Canvas canvas(400, 400);
    // Paints over the remaining rows after all these deletions.
    list->DrawForeground(canvas.DC());
}

TEST_F(ListViewTest, ANoticeAboutADeletedRowIsNeverDispatched) {
    CVelourListView* list = MakeList(3);
    BOOL handled = FALSE;
    list->HandleLButtonDblClk(Centre(rows[1]), handled);
    list->HandleLButtonDblClk(Centre(rows[2]), handled);
    // Both double-click notices are already queued when rows[1] goes.
    list->DeleteChild(rows[1]);
    // Run the queue as the dialog would: the deleted row's notice is dropped.
    lists_test::Pump();
    ASSERT_EQ(Dialog()->dispatched.size(), 1u);
    EXPECT_EQ(Dialog()->dispatched[0].lParam, reinterpret_cast<LPARAM>(rows[2]));
}

// Row 12 is checked and row 13 hot; at 300 the window starts at row 11, so y 15, 45, 75 and 105
// fall in rows 11, 12, 13 and 14.
TEST_F(ListViewTest, RowsPaintTheirCheckedAndHotBackgroundsAtTheirScrolledPlaces) {
    Colors("<Color Id=\"ID_T_CHECKED\">255,0,0</Color><Color Id=\"ID_T_HOT\">0,0,255</Color>"
           "<Color Id=\"ID_T_ROW\">0,255,0</Color>");
    CVelourListView* list = MakeList(20);
    for (CProbeRow* row : rows) {
        row->SetColor(L"ID_T_ROW");
        row->SetColorChecked(L"ID_T_CHECKED");
        row->SetColorMouseOver(L"ID_T_HOT");
    }
    list->SetChecked(rows[11]);
    rows[12]->HandleMouseEnter();
    list->SetScrollPos(300, TRUE);  // row 11 at the top
    Canvas canvas(400, 400);
    list->DrawForeground(canvas.DC());
    const CPoint o = origin;
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 15), Opaque(0, 255, 0));
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 45), Opaque(255, 0, 0));
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 75), Opaque(0, 0, 255));
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 105), Opaque(0, 255, 0));
    // The list is 300 pixels tall, so y 305 is outside it and stays clear.
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 305), 0u);  // below the list
    // Without a checked colour the checked row paints nothing.
    rows[11]->SetColorChecked(L"");
    canvas.Clear();
    list->DrawForeground(canvas.DC());
    EXPECT_EQ(canvas.At(o.x + 100, o.y + 45), 0u);
}

TEST_F(ListViewTest, AnEmptyListPaintsItsTipsOnly) {
    Colors("<Color Id=\"ID_COLOR_TEXT_LIGHT\">255,0,0</Color>");
    CVelourListView* list = MakeList(2);
    // With both rows hidden the list counts as empty and draws its tips.
    rows[0]->SetState(ViewState::Hidden);
    rows[1]->SetState(ViewState::Hidden);
    list->SetEmptyTips(L"WWWW");
    list->ResetScrollInfo();
    Canvas canvas(400, 400);
    list->DrawForeground(canvas.DC());
    // Counts pixels with a red channel and a zero lowest byte, the tip colour.
    const int32_t red = canvas.Count(0, 0, 400, 400, [](Pixel p) { return (p & 0x00FF0000u) != 0 && (p & 0xFFu) == 0; });
    EXPECT_GT(red, 0);
    // Nothing may be painted from the canvas top down to 130 pixels below the list's top.
    EXPECT_EQ(canvas.Count(0, 0, 400, origin.y + 130, [](Pixel p) { return p != 0; }), 0);
}

}  // namespace

namespace {

// Same setup as ListViewTest, kept apart for the painting tests.
class ListViewPaintTest : public ListViewTest {};

TEST_F(ListViewPaintTest, AnimatedScrollingPaintsRowsFromItsCache) {
    Colors("<Color Id=\"ID_T_A\">255,0,0</Color><Color Id=\"ID_T_B\">0,0,255</Color>");
    CVelourListView* list = MakeList(40);
    // Even rows paint red and odd rows blue, so a sample's colour shows which row is under it.
    for (size_t i = 0; i < rows.size(); ++i) rows[i]->SetColor(i % 2 == 0 ? L"ID_T_A" : L"ID_T_B");
    list->SetAnimationScroll(TRUE);
    // With animation on, two wheel notches queue intermediate positions instead of jumping at
    // once.
    list->HandleMouseWheel(-2);
    ASSERT_FALSE(list->GetPendingPositions().empty());  // still animating
    Canvas canvas(400, 400);
    for (int step = 0; step < 3; ++step) {
        const int32_t pos = list->GetScrollInfo(TRUE).nPos;
        canvas.Clear();
        list->DrawForeground(canvas.DC());
        for (int32_t y : {2, 77, 151, 298}) {
            // Content y is screen y plus the current position, e.g. pos 0 and y 77 give row 2,
            // even, so red.
            const int32_t row = (y + pos) / 30;
            const Pixel expected = row % 2 == 0 ? Opaque(255, 0, 0) : Opaque(0, 0, 255);
            EXPECT_EQ(canvas.At(origin.x + 100, origin.y + y), expected) << "pos " << pos << " y " << y;
        }
        list->HandleTimer(0);
    }
    while (!list->GetPendingPositions().empty()) list->HandleTimer(0);
    list->HandleTimer(0);  // the last tick ends the animation
    // The two notches end 120 pixels down.
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 120);
}

}  // namespace

namespace {

TEST_F(ListViewTest, AnOwnerThatDeletesTheClickedRowOnTheCheckChangeIsSafe) {
    CVelourListView* list = MakeList(3);
    // Ids clear of the dialog's own commands (1 and 2 close it).
    for (size_t i = 0; i < rows.size(); ++i) rows[i]->SetId(static_cast<int32_t>(100 + i));
    // Runs synchronously while the click is handled and deletes the newly checked row from inside
    // the check-change notice.
    Dialog()->onMessage = [&](const Message& m) {
        if (m.message == WM_VELOUR_LIST_CHECK_CHANGE)
            if (CVelourListItem* checked = list->GetChecked()) list->DeleteChild(checked);
    };
    BOOL handled = FALSE;
    list->HandleLButtonDown(Centre(rows[1]), handled);
    // Cleared before the queue runs so later notices delete nothing more.
    Dialog()->onMessage = nullptr;
    EXPECT_EQ(list->GetAllChild().size(), 2u);
    // Its command was posted before it went; running the queue reaches
    // nothing of it.
    lists_test::Pump();
    // The deleted row was the checked one, so Enter is unhandled and Down checks the first row
    // again.
    Key(list, VK_RETURN, FALSE);
    Key(list, VK_DOWN);
    EXPECT_EQ(list->GetChecked(), rows[0]);
}

}  // namespace
