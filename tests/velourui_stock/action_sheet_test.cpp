// Action sheets: rows and ids, the extra button, the height, and the end
// codes of clicks and closing.
#include "stock_fixture.h"

#include <iterator>

#include "velourui/VelourActionSheet.h"
#include "velourui/VelourUI.h"

namespace stock_test {
namespace {

using UI::CVelourActionSheet;

// What the dialog's front-end makes of an end code.
int Index(int code) { return static_cast<unsigned>(code) > 1000 ? code - 1001 : -1; }

class ActionSheetTest : public StockTest {
protected:
    ActionSheetTest() {
        Resource("layout\\ActionSheet.xml",
                 "<VelourDialog DefaultWidth=\"300\" DefaultHeight=\"100\">"
                 "<VelourButton Id=\"1000\" LayoutWidth=\"60\" LayoutHeight=\"30\" AlignParentRight=\"10\" "
                 "AlignParentBottom=\"10\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\" "
                 "Text=\"Cancel\"/></VelourButton></VelourDialog>");
        Resource("layout\\ActionSheetItem.xml",
                 "<Layout><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\"/></Layout>");
        ReloadResources();
    }
    ~ActionSheetTest() override { plat::headless::SetIdleHook(nullptr); }

    // Runs the sheet modally; at its first idle moment clicks the middle of
    // the view with that id, or closes the window for id 0.
    int Run(CVelourActionSheet& sheet, int32_t id) {
        bool done = false;
        plat::headless::SetIdleHook([&sheet, id, &done] {
            if (done || !sheet.GetHWND() || !sheet.IsInitDialogFinish()) return;
            done = true;
            if (id == 0) {
                ::PostMessage(sheet.GetHWND(), WM_CLOSE, 0, 0);
                return;
            }
            UI::CVelourView* view = sheet.GetChildById(id);
            if (view == nullptr) {
                ::PostMessage(sheet.GetHWND(), WM_CLOSE, 0, 0);
                return;
            }
            const UI::CRect r = view->GetRect();
            POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ::ClientToScreen(sheet.GetHWND(), &p);
            plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
        });
        const int code = sheet.DoModal(HWND());
        plat::headless::SetIdleHook(nullptr);
        return code;
    }
};

const std::list<std::wstring> kItems{L"Copy", L"Move", L"Delete"};

TEST_F(ActionSheetTest, RowsAndTheButtonAnswerWithTheirIndexes) {
    struct Case {
        std::wstring button;
        int32_t click;
        int code;
    };
    const Case cases[] = {
        {L"More", 1002, 1002},  // the second row
        {L"More", 1001, 1001},
        {L"More", 1004, 1004},  // the button after three rows
        {L"More", 0, 2},        // closed
        {L"", 1000, 1000},      // the button without a text keeps its id
    };
    for (const Case& c : cases) {
        CVelourActionSheet sheet(kItems, L"Pick", c.button);
        const int code = Run(sheet, c.click);
        EXPECT_EQ(code, c.code) << c.click;
    }
    EXPECT_EQ(Index(1002), 1);
    EXPECT_EQ(Index(1004), 3);
    EXPECT_EQ(Index(1000), -1);
    EXPECT_EQ(Index(2), -1);
}

TEST_F(ActionSheetTest, LayoutOfRowsHeightAndButton) {
    auto* sheet = new CVelourActionSheet(kItems, L"", L"M");
    ASSERT_TRUE(sheet->Create(HWND(), WS_POPUP));
    // The caption falls back to the application's name.
    EXPECT_FALSE(sheet->GetCaption().empty());
    const int32_t title = UI::VelourUI::GetDialogTitleHeight();
    EXPECT_EQ(sheet->GetDefaultHeight(), title + 3 * 32 + 180);
    for (int32_t i = 0; i < 3; ++i) {
        UI::CVelourView* row = sheet->GetChildById(1001 + i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->GetClassNameW(), L"CVelourButton");
        EXPECT_EQ(row->GetLayoutAlignParentTop(), title + 60 + 32 * i);
        EXPECT_EQ(row->GetLayoutHeight(), 32);
        EXPECT_EQ(row->GetChildById(100001)->GetText(), *std::next(kItems.begin(), i));
        // Full width of the client area.
        EXPECT_EQ(row->GetRect().Width(), sheet->GetClientRect().Width());
    }
    UI::CVelourView* button = sheet->GetChildById(1004);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(sheet->GetChildById(1000), nullptr);
    EXPECT_EQ(button->GetLayoutWidth(), 90) << "a short text keeps the button 90 wide";
    EXPECT_EQ(button->GetChildById(100001)->GetText(), L"M");
}

TEST_F(ActionSheetTest, WithoutItemsOnlyTheButtonAnswers) {
    CVelourActionSheet sheet({}, L"Nothing", L"Fine");
    EXPECT_EQ(Run(sheet, 1001), 1001);
    EXPECT_EQ(Index(1001), 0);

    auto* bare = new CVelourActionSheet({}, L"Nothing", L"");
    ASSERT_TRUE(bare->Create(HWND(), WS_POPUP));
    EXPECT_EQ(bare->GetDefaultHeight(), UI::VelourUI::GetDialogTitleHeight() + 180);
    EXPECT_NE(bare->GetChildById(1000), nullptr);
}

}  // namespace
}  // namespace stock_test
