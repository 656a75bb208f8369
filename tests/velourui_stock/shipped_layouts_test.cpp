// The stock windows on the layouts the library ships.
#include "stock_fixture.h"

#include <filesystem>

#include "velourui/TipsWindow.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourActionSheet.h"
#include "velourui/VelourMessageBox.h"

namespace stock_test {
namespace {

// Runs the stock windows against the layouts and images in the source tree rather than
// test-written ones.
class ShippedLayoutTest : public StockTest {
protected:
    ShippedLayoutTest() {
        const std::filesystem::path library = m_tmp.Path() / "res/VelourUI";
        // create_directory_symlink fails if the path already exists, so any library folder in the
        // temporary resources is removed first.
        std::filesystem::remove_all(library);
        std::filesystem::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", library);
        // Drops whatever the base constructor loaded so that the linked files are read.
        ReloadResources();
    }
};

TEST_F(ShippedLayoutTest, ToolTipFitsItsText) {
    const HWND tip = UI::CTipsWindow::ShowToolTip(UI::CPoint(200, 300), L"Close the window");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(IsShown(tip));
    // s_mapWndHost maps each handle to its window object, and the cast checks that the object is a
    // tips window.
    auto* window = dynamic_cast<UI::CTipsWindow*>(UI::CVelourWindow::s_mapWndHost[tip]);
    ASSERT_NE(window, nullptr);
    UI::CVelourView* label = window->GetChildById(UI::CTipsWindow::ID_TIPS_TEXT);
    ASSERT_NE(label, nullptr);
    UI::CSize text;
    label->GetLayoutSize(text);
    EXPECT_GT(text.cx, 20);
    const UI::CRect rect = WindowRect(tip);
    EXPECT_EQ(rect.left, 200);
    EXPECT_EQ(rect.top, 300);
    // The shipped layout's margins around the text sum to 12 horizontally and 8 vertically.
    EXPECT_EQ(rect.Width(), text.cx + 12);
    EXPECT_EQ(rect.Height(), text.cy + 8);
}

TEST_F(ShippedLayoutTest, ActionSheetHasItsButtonAndRowTexts) {
    // The fixture's destructor destroys every window listed in s_mapWndHost.
    auto* sheet = new UI::CVelourActionSheet({L"One", L"Two"}, L"Pick", L"Other");
    ASSERT_TRUE(sheet->Create(HWND(), WS_POPUP));
    // Here rows 1001 and 1002 hold the items in order, 1003 is the extra button, and 100001 is the
    // text inside each.
    UI::CVelourView* button = sheet->GetChildById(1003);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->GetChildById(100001), nullptr);
    EXPECT_EQ(button->GetChildById(100001)->GetText(), L"Other");
    for (int32_t id : {1001, 1002}) {
        UI::CVelourView* row = sheet->GetChildById(id);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->GetChildById(100001), nullptr) << id;
    }
    EXPECT_EQ(sheet->GetChildById(1002)->GetChildById(100001)->GetText(), L"Two");
    EXPECT_GT(sheet->GetDefaultWidth(), 0);
}

TEST_F(ShippedLayoutTest, MessageBoxHasItsButtonsCheckBoxAndIcon) {
    auto* box = new UI::CVelourMessageBox(L"Delete the file?", L"Files", UI::MB_VELOUR_YESNO);
    box->SetCheckBox(L"Always", 1);
    ASSERT_TRUE(box->Create(HWND(), WS_POPUP));
    // These are the Win32 IDOK, IDYES and IDNO values; under a yes/no style only 6 and 7 are
    // shown.
    for (int32_t id : {1, 6, 7}) {
        UI::CVelourView* button = box->GetChildById(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_NE(button->GetChildById(100001), nullptr) << id;
        EXPECT_FALSE(button->GetChildById(100001)->GetText().empty()) << id;
        EXPECT_EQ(button->IsVisible(), id != 1) << id;
    }
    UI::CVelourView* check = box->GetChildById(UI::CVelourMessageBox::ID_CHECK);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->IsVisible());
    EXPECT_EQ(check->GetChildById(100001)->GetText(), L"Always");
    bool icon = false;
    // The icon is found by its class name, since no id is checked for it.
    for (UI::CVelourView* child : box->GetAllChild()) icon = icon || child->GetClassNameW() == L"CVelourMessageIcon";
    EXPECT_TRUE(icon);
    EXPECT_EQ(UI::VelourUI::GetImageSize(L"MessageBoxQuestion.png"), UI::CSize(32, 32));
    EXPECT_EQ(UI::VelourUI::GetImageFrameCount(L"MessageBoxCheck.png"), 8);
    // The Yes button stands left of No.
    UI::CRect yes = box->GetChildById(6)->GetRect();
    UI::CRect no = box->GetChildById(7)->GetRect();
    EXPECT_LT(yes.right, no.left);
}

}  // namespace
}  // namespace stock_test
