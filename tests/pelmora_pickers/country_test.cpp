// The country table and the country picker: order, codes, flags, the
// progress bar, and what a click or a close hands back.
#include "picker_fixture.h"

#include "app/nodes/CountrySelector.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourProgress.h"

#include <filesystem>
#include <set>

namespace picker_test {
namespace {

// Checks each record in one pass after the count and the two ends: a two-letter ISO code not seen
// before, and a dialling code of digits behind "00". The set's insert gives false in .second on a
// repeat, so a duplicate fails with its code printed.
TEST(CountryTable, HoldsTheCountriesInOrderWithUniqueCodes) {
    const auto list = BuildCountryList();
    ASSERT_EQ(list->size(), 242u);
    EXPECT_EQ(list->front().name, L"Canada");
    EXPECT_EQ(list->front().dialCode, L"001");
    EXPECT_EQ(list->back().name, L"Georgia");
    EXPECT_EQ(list->back().isoCode, L"GE");
    std::set<std::wstring> codes;
    for (const CountryRecord& r : *list) {
        EXPECT_TRUE(codes.insert(r.isoCode).second) << r.isoCode;
        EXPECT_EQ(r.isoCode.size(), 2u) << r.name;
        // Dialling codes are digits after "00", nothing else (no blanks).
        ASSERT_GE(r.dialCode.size(), 3u) << r.name;
        EXPECT_EQ(r.dialCode.substr(0, 2), L"00") << r.name;
        // find_first_not_of gives npos only when every character is a digit, so a record stored as
        // "00297 " (trailing blank) fails here with its name.
        EXPECT_EQ(r.dialCode.find_first_not_of(L"0123456789"), std::wstring::npos) << r.name;
    }
}

// Each case is looked up by ISO code with find_if, so these checks hold whatever the table's
// order. Two cases share "00590" (BL and MF), so only ISO codes must be unique, not dialling
// codes.
TEST(CountryTable, CarriesTheRightRecords) {
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
        const wchar_t* dial;
    };
    const Case cases[] = {
        {L"CN", L"China", L"0086"},
        {L"AW", L"Aruba", L"00297"},           // stored without the old trailing blank
        {L"NC", L"New Caledonia", L"00687"},   // without the ideographic space
        {L"CI", L"C\x00F4te d'Ivoire", L"00225"},
        {L"BL", L"Saint Barth\x00E9lemy", L"00590"},
        {L"UZ", L"Uzbekistan", L"00998"},      // not Ghana's code
        {L"KZ", L"Kazakhstan", L"007"},
        {L"KG", L"Kyrgyzstan", L"00996"},
        {L"TT", L"Trinidad & Tobago", L"001868"},
        {L"DO", L"Dominican Republic", L"001809"},
        {L"MF", L"Saint Martin (France)", L"00590"},
        {L"UK", L"Great Britain (United Kingdom; England)", L"0044"},
    };
    const auto list = BuildCountryList();
    for (const Case& c : cases) {
        auto it = std::find_if(list->begin(), list->end(), [&](const CountryRecord& r) { return r.isoCode == c.code; });
        ASSERT_NE(it, list->end()) << plat::WideToUtf8(c.code);
        EXPECT_EQ(it->name, c.name);
        EXPECT_EQ(it->dialCode, c.dial) << plat::WideToUtf8(c.code);
    }
}

// Each record needs its own "<code>.png" in the placed flag folder, e.g. "GE.png" for Georgia;
// "ALL" and "rainbow" belong to no record and must be placed as well.
TEST(CountryTable, EveryCountryHasAPlacedFlag) {
    const std::string flags = PlacedResources() + "/Pelmora/image/flag/";
    const auto list = BuildCountryList();
    for (const CountryRecord& r : *list)
        EXPECT_TRUE(std::filesystem::exists(flags + plat::WideToUtf8(r.isoCode) + ".png")) << plat::WideToUtf8(r.isoCode);
    for (const char* authored : {"ALL", "rainbow"})
        EXPECT_TRUE(std::filesystem::exists(flags + authored + ".png")) << authored;
}

// StepLoadingProgress returns false while the bar still climbs and true once it has reached the
// top.
TEST(LoadingProgress, ClimbsByTwoAndStopsAtTheTop) {
    UI::CVelourProgress bar;
    bar.SetRange(100);
    int ticks = 0;
    while (!StepLoadingProgress(bar)) {
        ++ticks;
        // Bounds the loop: a step that never reports the top fails here instead of hanging the
        // test.
        ASSERT_LT(ticks, 100);
    }
    // 49 ticks reach 98; the 50th finds 98, stops the timer and ends at 100.
    EXPECT_EQ(ticks, 49);
    EXPECT_EQ(bar.GetPos(), 100u);
    // A step taken at the top still reports true and leaves the bar at 100.
    EXPECT_TRUE(StepLoadingProgress(bar));
    EXPECT_EQ(bar.GetPos(), 100u);
}

class CountrySelectorTest : public PickerTest {
protected:
    // Runs the selector; once its list is shown, clicks the row of that
    // code (scrolled into view), or closes the window for an empty code.
    int Run(CCountrySelector& selector, const std::wstring& code, size_t* rows = nullptr) {
        // done turns true on the first pass that finds the list ready; idleAfter then counts later
        // passes, and the window is closed after 100 of them.
        bool done = false;
        int idleAfter = 0;
        // The hook is called repeatedly while DoModal runs, so all of this happens inside the
        // modal loop.
        plat::headless::SetIdleHook([&] {
            if (!selector.GetHWND() || !selector.IsInitDialogFinish()) return;
            // A click that missed its row must not leave the dialog open.
            if (done && ++idleAfter == 100) ::PostMessage(selector.GetHWND(), WM_CLOSE, 0, 0);
            if (done) return;
            CCountryListView* list = selector.GetListView();
            // Also waits for the view with id 300000 to be visible and the list to hold rows, so
            // the click meets laid-out rows.
            if (list == nullptr || !selector.GetChildById(300000)->IsVisible() || static_cast<int32_t>(list->GetAllChild().size()) == 0) return;
            done = true;
            if (rows) *rows = static_cast<size_t>(static_cast<int32_t>(list->GetAllChild().size()));
            for (int32_t i = 0; i < static_cast<int32_t>(list->GetAllChild().size()) && !code.empty(); ++i) {
                auto* row = dynamic_cast<UI::CVelourListItem*>(list->GetChildByIndex(i));
                // Each row's attribute carries a pointer to its CountryRecord; a child that is not
                // a list item, or has no record, is passed over.
                const auto* record = row ? reinterpret_cast<const CountryRecord*>(row->GetAttribute()) : nullptr;
                if (record && record->isoCode == code) {
                    list->MakeSureItemVisible(row);
                    // Rows lie in the list's content: shift by the scroll position.
                    UI::CRect rect = row->GetRect();
                    // E.g. a row at y 2000 in the content with the scroll position at 1800 is
                    // clicked at y 200.
                    rect.OffsetRect(0, -static_cast<int32_t>(list->GetScrollInfo(TRUE).nPos));
                    ClickView(selector.GetHWND(), rect);
                    return;
                }
            }
            ::PostMessage(selector.GetHWND(), WM_CLOSE, 0, 0);
        });
        const int result = selector.DoModal(HWND());
        // The hook captures this call's locals by reference, so it is removed before they go out
        // of scope.
        plat::headless::SetIdleHook(nullptr);
        return result;
    }
};

// Each case uses a fresh selector; Canada and Georgia are the first and last rows, and rows must
// equal the table's 242.
TEST_F(CountrySelectorTest, AClickedRowReturnsItsRecord) {
    struct Case {
        const wchar_t* code;
        const wchar_t* dial;
    };
    for (const Case& c : {Case{L"CN", L"0086"}, Case{L"AW", L"00297"}, Case{L"CA", L"001"}, Case{L"GE", L"00995"}}) {
        CCountrySelector selector;
        size_t rows = 0;
        EXPECT_EQ(Run(selector, c.code, &rows), 1) << plat::WideToUtf8(c.code);
        EXPECT_EQ(rows, 242u);
        ASSERT_NE(selector.GetSelected(), nullptr) << plat::WideToUtf8(c.code);
        EXPECT_EQ(selector.GetSelected()->isoCode, c.code);
        EXPECT_EQ(selector.GetSelected()->dialCode, c.dial);
    }
}

TEST_F(CountrySelectorTest, ClosingReturnsNoRecord) {
    CCountrySelector selector;
    // An empty code closes the window without a click: the result is anything but 1 and no record
    // is kept.
    EXPECT_NE(Run(selector, L""), 1);
    EXPECT_EQ(selector.GetSelected(), nullptr);
}

// Inspects the first and last rows from the hook without clicking: name in child 100004, dialling
// code in 100003, flag image in 100002 as a relative "flag\\<code>.png" path.
TEST_F(CountrySelectorTest, RowsShowFlagCodeAndName) {
    CCountrySelector selector;
    bool checked = false;
    plat::headless::SetIdleHook([&] {
        if (checked || !selector.IsInitDialogFinish()) return;
        CCountryListView* list = selector.GetListView();
        if (!list || static_cast<int32_t>(list->GetAllChild().size()) == 0) return;
        checked = true;
        UI::CVelourView* first = list->GetChildByIndex(0);
        UI::CVelourView* last = list->GetChildByIndex(static_cast<int32_t>(list->GetAllChild().size()) - 1);
        EXPECT_EQ(first->GetChildById(100004)->GetText(), L"Canada");
        EXPECT_EQ(first->GetChildById(100003)->GetText(), L"001");
        EXPECT_EQ(first->GetChildById(100002)->GetImage(), L"flag\\CA.png");
        EXPECT_EQ(last->GetChildById(100004)->GetText(), L"Georgia");
        EXPECT_EQ(first->GetId(), IDV_LIST_ITEM);
        EXPECT_EQ(first->GetLayoutHeight(), 40);
        ::PostMessage(selector.GetHWND(), WM_CLOSE, 0, 0);
    });
    selector.DoModal(HWND());
    // checked proves the hook reached the rows before the window closed; a list that never filled
    // would otherwise pass with no check run.
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace picker_test
