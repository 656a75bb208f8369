// The date picker's popup on the shipped layouts: opening under the field,
// picking days across month and year edges, the limits with their blank
// cells and disabled buttons, and popups whose field goes away.
#include "stock_fixture.h"

#include <ctime>
#include <filesystem>

#include "velourui/ColorManager.h"
#include "velourui/MonthGrid.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourDateView.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourPopupDialog.h"
#include "velourui/VelourUI.h"

namespace stock_test {
namespace {

namespace fs = std::filesystem;
using UI::CVelourDateDayItem;
using UI::CVelourDateDialog;
using UI::CVelourDateLayout;
using UI::CVelourDateView;
using UI::CVelourView;

unsigned long long Midday(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return static_cast<unsigned long long>(std::mktime(&t));
}

class DatePickerTest : public StockTest {
protected:
    DatePickerTest() {
        const fs::path library = m_tmp.Path() / "res/VelourUI";
        fs::remove_all(library);
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", library);
        Application("layout\\DateField.xml",
                    "<VelourDialog DefaultWidth=\"300\" DefaultHeight=\"200\" TitleHeight=\"0\" ThemeHeight=\"0\">"
                    "<VelourDateView Id=\"5\" LayoutWidth=\"120\" LayoutHeight=\"24\" AlignParentLeft=\"100\" "
                    "AlignParentTop=\"20\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\"/>"
                    "<VelourView Id=\"100002\" LayoutWidth=\"20\" LayoutHeight=\"-2\" AlignParentRight=\"0\"/>"
                    "</VelourDateView></VelourDialog>");
        ReloadResources();
        UI::CColorManager::ReleaseInstance();
    }
    ~DatePickerTest() override { UI::CColorManager::ReleaseInstance(); }
    void Application(const std::string& id, const std::string& bytes) {
        velour_test::WriteFile(m_res.Application(id), bytes);
    }
    // The field on a shown dialog whose client area starts at (200, 100).
    CVelourDateView* Field(long year, long month, long day) {
        m_dialog = new UI::CVelourDialog(L"DateField.xml");
        if (!m_dialog->Create(HWND(), WS_POPUP)) return nullptr;
        ::SetWindowPos(m_dialog->GetHWND(), HWND(), 193, 93, 314, 214, SWP_NOZORDER | SWP_NOACTIVATE);
        m_dialog->ShowWindow(SW_SHOW);
        UI::VelourUI::SetMainWnd(m_dialog);
        Pump();
        auto* field = dynamic_cast<CVelourDateView*>(m_dialog->GetChildById(5));
        if (field != nullptr) field->SetDate(year, month, day);
        return field;
    }
    static void ClickAt(CVelourView* view, int dx = 0) {
        const UI::CRect r = view->GetRect();
        POINT p{(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2};
        ::ClientToScreen(view->GetOwner()->GetHWND(), &p);
        plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
        Pump();
    }
    // Clicks the field and answers the open popup.
    CVelourDateDialog* Open(CVelourDateView* field) {
        ClickAt(field);
        Run(50);
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
            if (auto* popup = dynamic_cast<CVelourDateDialog*>(entry.second))
                if (::IsWindow(entry.first) && popup->IsInitDialogFinish()) return popup;
        return nullptr;
    }
    static bool PopupOpen() {
        for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
            if (dynamic_cast<CVelourDateDialog*>(entry.second) != nullptr && ::IsWindow(entry.first)) return true;
        return false;
    }
    static CVelourDateDayItem* Cell(CVelourDateDialog* popup, int index) {
        return dynamic_cast<CVelourDateDayItem*>(popup->GetCalendar()->GetDayList()->GetChildByIndex(index));
    }
    // The cell showing that date in the grid.
    static CVelourDateDayItem* CellOf(CVelourDateDialog* popup, int year, int month, int day) {
        for (int i = 0; i < UI::MONTH_GRID_CELLS; ++i) {
            CVelourDateDayItem* cell = Cell(popup, i);
            const UI::YearMonthDay& d = cell->GetDay();
            if (d.year == year && d.month == month && d.day == day) return cell;
        }
        return nullptr;
    }
    static std::wstring Shown(CVelourDateView* field) {
        long y = 0, m = 0, d = 0;
        field->GetDate(y, m, d);
        return std::to_wstring(y) + L"-" + std::to_wstring(m) + L"-" + std::to_wstring(d);
    }
    static bool Disabled(CVelourDateDialog* popup, int32_t id) {
        return popup->GetCalendar()->GetChildById(id)->GetState() == UI::ViewState::Disabled;
    }
    UI::CVelourDialog* m_dialog = nullptr;
};

TEST_F(DatePickerTest, OpensUnderTheAnchorOnTheFieldsMonthWithNoDayChecked) {
    CVelourDateView* field = Field(2024, 3, 15);
    ASSERT_NE(field, nullptr);
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    CVelourDateLayout* calendar = popup->GetCalendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->GetYear(), 2024);
    EXPECT_EQ(calendar->GetMonth(), 3);
    EXPECT_EQ(calendar->GetDayList()->GetChecked(), nullptr);
    EXPECT_EQ(Cell(popup, 0)->GetDay(), (UI::YearMonthDay{2024, 2, 26, 1, 0}));
    EXPECT_EQ(Cell(popup, 0)->GetChildById(CVelourDateDayItem::ID_TEXT)->GetText(), L"26");
    EXPECT_EQ(Cell(popup, 4)->GetDay(), (UI::YearMonthDay{2024, 3, 1, 1, 1}));

    // The visible right edge on the anchor's right edge (client 200 + 220),
    // the window's top on its bottom (100 + 44), the window as large as its
    // layout, and the whole calendar inside the shadow.
    const UI::CRect window = WindowRect(popup->GetHWND());
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    EXPECT_EQ(window.right - shadow.right, 200 + 220);
    EXPECT_EQ(window.top, 100 + 44);
    EXPECT_EQ(window.Width(), popup->GetDefaultWidth());
    EXPECT_EQ(window.Height(), popup->GetDefaultHeight());
    const UI::CRect client = popup->GetClientRect();
    const UI::CRect days = calendar->GetDayList()->GetRect();
    EXPECT_TRUE(days.left >= client.left && days.top >= client.top && days.right <= client.right &&
                days.bottom <= client.bottom);
    EXPECT_EQ(days.Width(), 7 * 32);
    EXPECT_EQ(days.Height(), 6 * 28);
}

// Near the work area's left and bottom edges the calendar moves inside it
// (its shadow may fall outside).
TEST_F(DatePickerTest, TheCalendarStaysInsideTheWorkArea) {
    CVelourDateView* field = Field(2024, 3, 15);
    ASSERT_NE(field, nullptr);
    // The field's right edge 134 pixels from the screen's left, its bottom
    // near the work area's bottom (1040 on the headless monitor).
    ::SetWindowPos(m_dialog->GetHWND(), HWND(), -93, 950, 314, 214, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    const UI::CRect window = WindowRect(popup->GetHWND());
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    EXPECT_EQ(window.left + shadow.left, 0);
    EXPECT_EQ(window.bottom - shadow.bottom, 1040);
    EXPECT_EQ(window.Width(), popup->GetDefaultWidth());
    EXPECT_EQ(window.Height(), popup->GetDefaultHeight());
}

TEST_F(DatePickerTest, PickingADayAcrossMonthAndYearEdges) {
    enum Nav { None, LastYear = CVelourDateLayout::ID_LAST_YEAR, LastMonth = CVelourDateLayout::ID_LAST_MONTH,
               NextMonth = CVelourDateLayout::ID_NEXT_MONTH, NextYear = CVelourDateLayout::ID_NEXT_YEAR };
    struct Case {
        int y, m, d;           // the field
        Nav nav1, nav2;        // buttons pressed in the popup
        int py, pm, pd;        // the cell picked
        const wchar_t* shown;  // the field afterwards
    };
    const Case cases[] = {
        // A light cell of the month before.
        {2024, 3, 15, None, None, 2024, 2, 26, L"2024-2-26"},
        // Back over a year's end, and a light cell of the next month.
        {2024, 1, 10, LastMonth, None, 2023, 12, 31, L"2023-12-31"},
        {2023, 12, 5, None, None, 2024, 1, 7, L"2024-1-7"},
        {2023, 12, 5, NextMonth, None, 2024, 1, 1, L"2024-1-1"},
        // A leap day one year on, then the year after it has none.
        {2023, 2, 1, NextYear, None, 2024, 2, 29, L"2024-2-29"},
        {2024, 2, 29, NextYear, LastMonth, 2025, 1, 31, L"2025-1-31"},
        {2000, 6, 1, LastYear, NextMonth, 1999, 7, 4, L"1999-7-4"},
    };
    for (const Case& c : cases) {
        CVelourDateView* field = Field(c.y, c.m, c.d);
        ASSERT_NE(field, nullptr);
        CVelourDateDialog* popup = Open(field);
        ASSERT_NE(popup, nullptr) << c.shown;
        for (Nav nav : {c.nav1, c.nav2})
            if (nav != None) ClickAt(popup->GetCalendar()->GetChildById(nav));
        CVelourDateDayItem* cell = CellOf(popup, c.py, c.pm, c.pd);
        ASSERT_NE(cell, nullptr) << c.shown;
        ClickAt(cell);
        Run(50);
        EXPECT_FALSE(PopupOpen()) << c.shown;
        EXPECT_EQ(Shown(field), c.shown);
        ::DestroyWindow(m_dialog->GetHWND());
        Pump();
    }
}

TEST_F(DatePickerTest, AClickOutsideClosesThePopupAndKeepsTheDate) {
    CVelourDateView* field = Field(2024, 3, 15);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(Open(field), nullptr);
    plat::headless::Click(plat::headless::Button::Left, 1500, 900);
    Run(50);
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(Shown(field), L"2024-3-15");
}

TEST_F(DatePickerTest, AFieldGoneWhileItsPopupIsOpenIsLeftAlone) {
    CVelourDateView* field = Field(2024, 3, 15);
    ASSERT_NE(field, nullptr);
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    const HWND popupWnd = popup->GetHWND();
    m_dialog->GetChildById(5)->GetParent()->RemoveChild(field);
    delete field;
    ClickAt(CellOf(popup, 2024, 3, 20));
    Run(50);
    EXPECT_FALSE(::IsWindow(popupWnd));
}

TEST_F(DatePickerTest, LimitsInsideAMonthBlankTheDaysOutsideAndStopTheButtons) {
    CVelourDateView* field = Field(2024, 3, 20);
    ASSERT_NE(field, nullptr);
    field->SetMinTimestamp(Midday(2024, 3, 15));
    field->SetMaxTimestamp(Midday(2024, 4, 10));
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    CVelourDateDayItem* before = CellOf(popup, 2024, 3, 14);
    CVelourDateDayItem* first = CellOf(popup, 2024, 3, 15);
    ASSERT_TRUE(before && first);
    EXPECT_EQ(before->GetDay().inRange, 0);
    EXPECT_EQ(before->GetChildById(CVelourDateDayItem::ID_TEXT)->GetText(), L"");
    EXPECT_EQ(first->GetDay().inRange, 1);
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_LAST_MONTH));
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_LAST_YEAR));
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_NEXT_YEAR));
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_NEXT_MONTH));

    // Pressing a disabled button or a blank cell does nothing.
    ClickAt(popup->GetCalendar()->GetChildById(CVelourDateLayout::ID_LAST_MONTH));
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 3);
    ClickAt(before);
    Run(50);
    EXPECT_TRUE(PopupOpen());
    EXPECT_EQ(popup->GetCalendar()->GetDayList()->GetChecked(), nullptr);

    // In April the last allowed day is the 10th, and the next month is shut.
    ClickAt(popup->GetCalendar()->GetChildById(CVelourDateLayout::ID_NEXT_MONTH));
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 4);
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_NEXT_MONTH));
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_LAST_MONTH));
    EXPECT_EQ(CellOf(popup, 2024, 4, 10)->GetDay().inRange, 1);
    EXPECT_EQ(CellOf(popup, 2024, 4, 11)->GetDay().inRange, 0);
    ClickAt(CellOf(popup, 2024, 4, 10));
    Run(50);
    EXPECT_EQ(Shown(field), L"2024-4-10");
}

TEST_F(DatePickerTest, TheSpansEndsShutTheirButtons) {
    CVelourDateView* field = Field(1971, 1, 5);
    ASSERT_NE(field, nullptr);
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_LAST_YEAR));
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_LAST_MONTH));
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_NEXT_MONTH));
    // The four leading cells (December 1970) are blank.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Cell(popup, i)->GetDay().inRange, 0) << i;
    ClickAt(popup->GetCalendar()->GetChildById(CVelourDateLayout::ID_LAST_YEAR));
    EXPECT_EQ(popup->GetCalendar()->GetYear(), 1971);

    popup->GetCalendar()->SetDate(2050, 12, 0);
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_NEXT_YEAR));
    EXPECT_TRUE(Disabled(popup, CVelourDateLayout::ID_NEXT_MONTH));
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_LAST_YEAR));
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_LAST_MONTH));
    EXPECT_EQ(Cell(popup, UI::MONTH_GRID_CELLS - 1)->GetDay().inRange, 0);
    ClickAt(CellOf(popup, 2050, 12, 31));
    Run(50);
    EXPECT_EQ(Shown(field), L"2050-12-31");
}

// Limits outside 1971..2050 are taken as the span's nearest day as a whole:
// clamped field by field, a minimum in 2060 left the calendar no year to
// show, and a maximum in 2060 stopped it at 10 March 2050.
TEST_F(DatePickerTest, LimitsOutsideTheSpanAreClampedAsWholeDates) {
    CVelourDateView* field = Field(2050, 12, 1);
    ASSERT_NE(field, nullptr);
    field->SetMinTimestamp(Midday(2060, 6, 15));
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    CVelourDateLayout* calendar = popup->GetCalendar();
    EXPECT_EQ(calendar->GetYear(), 2050);
    EXPECT_EQ(calendar->GetMonth(), 12);
    EXPECT_EQ(CellOf(popup, 2050, 12, 30)->GetDay().inRange, 0);
    EXPECT_EQ(CellOf(popup, 2050, 12, 31)->GetDay().inRange, 1);

    calendar->SetMinTimestamp(Midday(1960, 6, 15));
    calendar->SetMaxTimestamp(Midday(2060, 3, 10));
    EXPECT_EQ(calendar->GetMinYear(), 1971);
    EXPECT_EQ(calendar->GetMinMonth(), 1);
    EXPECT_EQ(calendar->GetMaxYear(), 2050);
    EXPECT_EQ(calendar->GetMaxMonth(), 12);
    calendar->SetDate(1971, 1, 0);
    EXPECT_EQ(CellOf(popup, 1971, 1, 1)->GetDay().inRange, 1);
    calendar->SetDate(2050, 12, 0);
    EXPECT_EQ(CellOf(popup, 2050, 12, 31)->GetDay().inRange, 1);
    EXPECT_FALSE(Disabled(popup, CVelourDateLayout::ID_LAST_MONTH));
}

// A field dated before its minimum opens on the first month allowed.
TEST_F(DatePickerTest, AFieldOutsideItsLimitsOpensOnTheNearestMonth) {
    CVelourDateView* field = Field(2020, 5, 5);
    ASSERT_NE(field, nullptr);
    field->SetMinTimestamp(Midday(2024, 3, 15));
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetCalendar()->GetYear(), 2024);
    EXPECT_EQ(popup->GetCalendar()->GetMonth(), 3);
}

TEST_F(DatePickerTest, CellsShowTheirDaysAndBlankCellsShowNothing) {
    CVelourDateView* field = Field(2024, 3, 20);
    ASSERT_NE(field, nullptr);
    field->SetMinTimestamp(Midday(2024, 3, 15));
    CVelourDateDialog* popup = Open(field);
    ASSERT_NE(popup, nullptr);
    Run(50);
    const HWND hwnd = popup->GetHWND();
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(plat::headless::GetWindowPixels(hwnd, &w, &h, &px));
    // Pixels of a cell (client coordinates of the frameless popup: the
    // window's own) that differ from its corner, i.e. what is drawn on it.
    auto inked = [&](CVelourView* cell) {
        const UI::CRect r = cell->GetRect();
        const uint32_t corner = px[static_cast<size_t>(r.top) * w + r.left];
        int drawn = 0;
        for (int y = r.top; y < r.bottom && y < h; ++y)
            for (int x = r.left; x < r.right && x < w; ++x)
                if (px[static_cast<size_t>(y) * w + x] != corner) ++drawn;
        return drawn;
    };
    EXPECT_EQ(inked(CellOf(popup, 2024, 3, 14)), 0);
    EXPECT_GT(inked(CellOf(popup, 2024, 3, 15)), 0);
    EXPECT_GT(inked(CellOf(popup, 2024, 3, 28)), 0);
}

}  // namespace
}  // namespace stock_test
