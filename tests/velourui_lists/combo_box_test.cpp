// The combo box: options and the current choice, the drop-down's size and
// place, choosing with mouse and keys, row buttons and closing.
#include <gtest/gtest.h>

#include "lists_support.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourEditView.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace UI;
using namespace lists_test;

namespace {

// Reads the layout from the source tree's resource directory, so the drop-down is built from the
// real shipped files.
std::string Shipped(const std::string& name) {
    return velour_test::ReadFile(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/layout/" + name);
}

// The edit part has id 100001 and the arrow id 100002; MakeCombo's default children are this text
// part plus the arrow.
const std::string kTextPart =
    "<VelourTextView Id=\"100001\" LayoutWidth=\"150\" LayoutHeight=\"30\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>";
const std::string kEditPart =
    "<VelourEditView Id=\"100001\" LayoutWidth=\"150\" LayoutHeight=\"30\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>";
const std::string kArrow =
    "<VelourComboArrow Id=\"100002\" LayoutWidth=\"20\" LayoutHeight=\"20\" AlignParentRight=\"4\" "
    "AlignParentTop=\"5\"/>";

class ComboBoxTest : public ListsTest {
protected:
    // The drop-down's layouts are written into the library resources before any box is built,
    // since opening a box builds its bar from them.
    ComboBoxTest() {
        // The library's own drop-down layouts, as shipped.
        velour_test::WriteFile(m_res.Library("layout\\ComboBoxBar.xml"), Shipped("ComboBoxBar.xml"));
        velour_test::WriteFile(m_res.Library("layout\\ComboBoxItem.xml"), Shipped("ComboBoxItem.xml"));
        velour_test::WriteFile(m_res.Library("layout\\ComboBox.xml"), Shipped("ComboBox.xml"));
    }
    // The drop-down bar is shared and reached through static calls; destroying and pumping here
    // keeps one test's open bar from surviving into the next.
    ~ComboBoxTest() override {
        CVelourComboBox::DestroyComboBar();
        lists_test::Pump();
    }
    // A combo box whose edit part is a plain text view (read-only), or the
    // children given.
    CVelourComboBox* MakeCombo(const std::string& attributes, const std::string& children = kTextPart + kArrow) {
        // The counter gives each box its own layout file, so a test can build several boxes in a
        // row; each box is 200 by 30 at (10, 10) and has id 50.
        Layout("Combo" + std::to_string(++m_built) + ".xml", "<Layout><VelourComboBox Id=\"50\" LayoutWidth=\"200\" LayoutHeight=\"30\" AlignParentLeft=\"10\" "
              "AlignParentTop=\"10\" " +
              attributes + ">" + children + "</VelourComboBox></Layout>");
        Build("Combo" + std::to_string(m_built) + ".xml");
        return ViewAs<CVelourComboBox>(50);
    }
    int m_built = 0;
    // Presses the arrow at its centre and returns whichever bar is open afterwards, or nullptr
    // when none opened.
    CVelourComboBar* Open(CVelourComboBox* box) {
        BOOL handled = FALSE;
        box->GetArrow()->HandleLButtonDown(Centre(box->GetArrow()), handled);
        return CVelourComboBar::GetOpen();
    }
    // Pumps before checking, because the drop-down's closing completes through queued messages.
    void Close() {
        Pump();
        EXPECT_EQ(CVelourComboBar::GetOpen(), nullptr);
    }
    // Calls the view's key handler directly, bypassing the message loop, unlike Type and Press.
    void Key(CVelourView* view, UINT key) {
        BOOL handled = FALSE;
        view->HandleKeyDown(key, 1, 0, handled);
    }
    // Keys as the keyboard sends them, to the focused window.
    void Type(const std::wstring& text) {
        ::ShowWindow(Dialog()->GetHWND(), SW_SHOW);
        ::SetFocus(Dialog()->GetHWND());
        // A backspace goes as the VK_BACK key with no character; every other character goes as a
        // character with no virtual key.
        for (wchar_t c : text) plat::headless::KeyPress(c == L'\b' ? VK_BACK : 0, c == L'\b' ? 0 : c);
        lists_test::Pump();
    }
};

TEST_F(ComboBoxTest, OptionsAndTheCurrentChoice) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,Z\"");
    // "X,Y,Z" gives three options, and the first is chosen when none is given.
    EXPECT_EQ(box->GetContent().size(), 3u);
    EXPECT_EQ(box->GetText(), L"X");
    EXPECT_EQ(box->GetCurSel(), 0);
    // AddContent returns the new option's index, 3 after three options.
    EXPECT_EQ(box->AddContent(L"W"), 3);
    box->SetCurSel(3);
    EXPECT_EQ(box->GetCurSel(), 3);
    box->SetText(L"typed");
    // Text that is set directly and matches no option leaves no choice, -1.
    EXPECT_EQ(box->GetCurSel(), -1);
    box->ResetContent();
    EXPECT_TRUE(box->GetContent().empty());
    // Clearing the options keeps whatever text is shown.
    EXPECT_EQ(box->GetText(), L"typed");
    // Without its edit part the box answers as empty.
    box->DeleteChild(box->GetEditPart());
    EXPECT_EQ(box->GetCurSel(), -1);
    EXPECT_EQ(box->GetText(), L"");
    box->SetCurSel(0);
}

TEST_F(ComboBoxTest, TheDefaultTextComesAfterCurSel) {
    // CurSel 5 is past the two options and -1 means no choice; in both cases the box starts with
    // empty text, not the default.
    for (const char* cur : {"5", "-1"}) {
        CVelourComboBox* box = MakeCombo(std::string("OptionText=\"X,Z\" CurSel=\"") + cur + "\" DefaultText=\"none\"");
        EXPECT_EQ(box->GetText(), L"") << cur;
        // An index past the options shows the default text "none".
        box->SetCurSel(9);
        EXPECT_EQ(box->GetText(), L"none");
        box->SetCurSel(box->AddContent(L""));  // an empty option shows the default text
        EXPECT_EQ(box->GetText(), L"none");
        // Removed so that the next pass can build a box with the same id 50.
        Dialog()->DeleteChild(box);
    }
}

TEST_F(ComboBoxTest, TheDropDownListsTheOptionsUnderTheBox) {
    // The third option repeats the first, to show that choosing goes by index, not by text.
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,X\"");
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    CVelourComboList* list = bar->GetComboList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetAllChild().size(), 3u);
    // The drop-down opens with the current choice, row 0, highlighted.
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[0]);
    // Each row's id is its index, and each row is 24 pixels high.
    EXPECT_EQ(list->GetAllChild()[1]->GetId(), 1);
    EXPECT_EQ(list->GetAllChild()[1]->GetLayoutHeight(), 24);
    // Id 100003 is the row's text view from the shipped ComboBoxItem.xml.
    EXPECT_EQ(list->GetAllChild()[2]->CVelourView::GetChildById(100003)->GetText(), L"X");
    // The list lies 1 pixel inside the popup, the texts 8 pixels into rows.
    EXPECT_EQ(list->GetRect(), CRect(1, 1, bar->GetRect().right - 1, bar->GetRect().bottom - 1));
    CVelourView* first = list->GetAllChild()[0];
    EXPECT_EQ(first->CVelourView::GetChildById(100003)->GetRect().left, first->GetRect().left + 8);
    // One pixel inside the box on each side; as high as the rows plus the
    // list's offsets.
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    bar->GetComboBarSize(width, height, left);
    // For the box's width of 200: 200 + 2 - 4 = 198, the window width checked below.
    EXPECT_EQ(width, box->GetRect().Width() + 2 - 4);
    // Three rows of 24 plus 2 for the list's one-pixel offsets: 74.
    EXPECT_EQ(height, 3 * 24 + 2);
    EXPECT_EQ(left, 1);
    RECT window{};
    ::GetWindowRect(bar->GetHWND(), &window);
    CRect boxScreen = box->GetRect();
    Dialog()->ClientToScreen(boxScreen);
    EXPECT_EQ(window.left, boxScreen.left + 1);
    // The window's top meets the box's bottom: the drop-down opens below.
    EXPECT_EQ(window.top, boxScreen.bottom);
    EXPECT_EQ(window.right - window.left, 198);
    // A second press changes nothing.
    EXPECT_EQ(Open(box), bar);
    EXPECT_EQ(box->GetArrow()->GetState(), ViewState::Pressed);
    // Choosing the third row (the same text as the current one, but
    // another index) tells the owner and closes.
    bar->SelectItem(dynamic_cast<CVelourListItem*>(list->GetAllChild()[2]));
    Close();
    ASSERT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE).size(), 1u);
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE)[0].wParam, 50u);
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE)[0].lParam, reinterpret_cast<LPARAM>(box));
    // The first row is the current choice: nothing is posted.
    bar = Open(box);
    ASSERT_NE(bar, nullptr);
    // Choosing the row that is already current posts nothing, so the count stays at 1.
    bar->SelectItem(dynamic_cast<CVelourListItem*>(bar->GetComboList()->GetAllChild()[0]));
    Close();
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE).size(), 1u);
}

TEST_F(ComboBoxTest, ListMaxHeightCapsTheDropDown) {
    std::string options = "OptionText=\"a,b,c,d,e,f,g,h,i,j\"";
    // A cap of 150 limits the height, and 0 means no cap: 10 rows of 24 plus 2 gives 242.
    for (const auto& [cap, expected] : {std::pair{"150", 150}, std::pair{"0", 242}}) {
        CVelourComboBox* box = MakeCombo(options + " ListMaxHeight=\"" + cap + "\"");
        CVelourComboBar* bar = Open(box);
        ASSERT_NE(bar, nullptr);
        int32_t width = 0, height = 0, left = 0;
        bar->GetComboBarSize(width, height, left);
        EXPECT_EQ(height, expected) << cap;
        // No row is chosen here, so the bar is destroyed explicitly before the next box.
        CVelourComboBox::DestroyComboBar();
        Close();
        Dialog()->DeleteChild(box);
    }
}

TEST_F(ComboBoxTest, NearTheScreenBottomTheDropDownOpensAbove) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,Z\"");
    ::SetWindowPos(Dialog()->GetHWND(), HWND(), 100, ::GetSystemMetrics(SM_CYSCREEN) - 60, 400, 300,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    RECT window{};
    ::GetWindowRect(bar->GetHWND(), &window);
    CRect boxScreen = box->GetRect();
    Dialog()->ClientToScreen(boxScreen);
    // Opening above puts the window's bottom on the box's top.
    EXPECT_EQ(window.bottom, boxScreen.top);
}

TEST_F(ComboBoxTest, KeysMoveTheHighlightWrapAndChoose) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,Z\"");
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    CVelourComboList* list = bar->GetComboList();
    auto row = [&](int i) { return list->GetAllChild()[static_cast<size_t>(i)]; };
    // Keys sent to the box steer the open list, and up from the first row wraps to the last.
    Key(box, VK_UP);  // first -> last
    EXPECT_EQ(list->GetChecked(), row(2));
    Key(box, VK_DOWN);  // last -> first
    EXPECT_EQ(list->GetChecked(), row(0));
    // With no highlight, up starts at the first row instead of wrapping.
    list->SetChecked(nullptr);
    Key(box, VK_UP);  // none -> first
    EXPECT_EQ(list->GetChecked(), row(0));
    // Down moves from row 0 to row 1, and Return chooses it: CurSel becomes 1 and one change is
    // posted.
    Key(box, VK_DOWN);
    Key(box, VK_RETURN);
    Close();
    EXPECT_EQ(box->GetCurSel(), 1);
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE).size(), 1u);
    // Escape closes without a choice.
    bar = Open(box);
    ASSERT_NE(bar, nullptr);
    BOOL handled = FALSE;
    // Escape closes the drop-down without a choice, so CurSel stays 1.
    bar->HandleEscKeyDown(handled);
    Close();
    EXPECT_EQ(box->GetCurSel(), 1);
}

TEST_F(ComboBoxTest, HoverAndClicksOnRows) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,Z\"");
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    CVelourComboList* list = bar->GetComboList();
    auto* second = dynamic_cast<CVelourListItem*>(list->GetAllChild()[1]);
    // Hovering highlights the row and leaving clears the highlight; the press then chooses "Y".
    second->HandleMouseEnter();
    EXPECT_EQ(list->GetChecked(), second);
    second->HandleMouseLeave();
    EXPECT_EQ(list->GetChecked(), nullptr);
    BOOL handled = FALSE;
    second->HandleLButtonDown(Centre(second), handled);
    Close();
    EXPECT_EQ(box->GetText(), L"Y");
}

TEST_F(ComboBoxTest, ARowButtonReportsItsRowAndKeepsTheChoice) {
    // Replaces the shipped row layout with one that adds a 20-pixel button, id 100004, at each
    // row's right edge.
    Layout("ComboBoxItem.xml",
           "<Layout><VelourComboTextView Id=\"100003\" LayoutWidth=\"100\" LayoutHeight=\"20\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\"/><VelourButton Id=\"100004\" LayoutWidth=\"20\" LayoutHeight=\"20\" "
           "AlignParentRight=\"0\" AlignParentTop=\"0\"/></Layout>");
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y,Z\"");
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    // Applies the bar's rectangle again so the rows' new children, the button among them, are
    // placed before their centres are used.
    bar->SetRect(bar->GetRect());
    auto* third = dynamic_cast<CVelourListItem*>(bar->GetComboList()->GetAllChild()[2]);
    bar->GetComboList()->ResetScrollInfo();
    CVelourView* button = third->CVelourView::GetChildById(100004);
    ASSERT_NE(button, nullptr);
    BOOL handled = FALSE;
    // A press on the row's button chooses nothing, and the drop-down stays open.
    third->HandleLButtonDown(Centre(button), handled);  // the button's own: no choice
    EXPECT_NE(CVelourComboBar::GetOpen(), nullptr);
    // Releasing on the button posts WM_VELOUR_COMBO_ITEM_COMMAND with the row's index, 2, in
    // wParam; the choice stays at 0 and no change is posted.
    button->HandleLButtonUp(Centre(button));
    Close();
    ASSERT_EQ(Messages(WM_VELOUR_COMBO_ITEM_COMMAND).size(), 1u);
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_ITEM_COMMAND)[0].wParam, 2u);
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_ITEM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(box->GetCurSel(), 0);
    EXPECT_TRUE(Messages(WM_VELOUR_COMBO_SEL_CHANGE).empty());
}

TEST_F(ComboBoxTest, ABoxWithoutOptionsOrGoneWhileOpenIsSafe) {
    // A box with no options opens no drop-down.
    CVelourComboBox* box = MakeCombo("");
    EXPECT_EQ(Open(box), nullptr);
    box->AddContent(L"X");
    box->AddContent(L"Y");
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    auto* second = dynamic_cast<CVelourListItem*>(bar->GetComboList()->GetAllChild()[1]);
    // Deleting the box while it is open detaches the bar, so the selection that follows has no
    // owner to tell.
    Dialog()->DeleteChild(box);
    EXPECT_EQ(bar->GetComboBox(), nullptr);
    bar->SelectItem(second);
    Close();
    EXPECT_TRUE(Messages(WM_VELOUR_COMBO_SEL_CHANGE).empty());
}

TEST_F(ComboBoxTest, AReadOnlyBoxOpensWhereverItIsPressed) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y\"");
    BOOL handled = FALSE;
    // On a read-only box a press on the text part opens the drop-down too; it marks the press
    // handled and moves the focus to the edit part.
    box->HandleLButtonDown(Centre(box->GetEditPart()), handled);
    EXPECT_TRUE(handled);
    EXPECT_NE(CVelourComboBar::GetOpen(), nullptr);
    EXPECT_EQ(Dialog()->GetFocusView(), box->GetEditPart());
    // Disabling the box takes the focus away from its edit part.
    box->SetEnable(FALSE);
    EXPECT_EQ(Dialog()->GetFocusView(), nullptr);
}

}  // namespace

namespace {

// The dialog is shown so that the drop-down can take the mouse capture.
TEST_F(ComboBoxTest, APressOutsideTheDropDownClosesIt) {
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y\"");
    ::ShowWindow(Dialog()->GetHWND(), SW_SHOW);
    CVelourComboBar* bar = Open(box);
    ASSERT_NE(bar, nullptr);
    // Ready without an opening animation: the drop-down takes the mouse.
    lists_test::Pump();
    ASSERT_EQ(::GetCapture(), bar->GetHWND());
    RECT window{};
    ::GetWindowRect(bar->GetHWND(), &window);
    // Pressing and releasing well outside the window closes the drop-down and keeps the choice at
    // 0.
    plat::headless::MouseButton(plat::headless::Button::Left, true, window.right + 40, window.bottom + 40);
    plat::headless::MouseButton(plat::headless::Button::Left, false, window.right + 40, window.bottom + 40);
    Close();
    EXPECT_EQ(box->GetCurSel(), 0);
}

}  // namespace

namespace {

TEST_F(ComboBoxTest, TypingIntoAnEditableBoxChangesItsText) {
    // Inline edit-view children make the box editable; CurSel 1 shows "Y".
    CVelourComboBox* box = MakeCombo("OptionText=\"X,Y\" CurSel=\"1\"", kEditPart + kArrow);
    CVelourEditView* edit = box->GetEditView();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsReadOnly());
    EXPECT_EQ(box->GetText(), L"Y");
    EXPECT_EQ(edit->GetCaretPos(), 1);  // a chosen option puts the caret after it
    box->HandleSetFocus();
    ASSERT_EQ(Dialog()->GetFocusView(), edit);
    // Typed text goes in at the caret: "YZ" matches no option, so the choice becomes -1.
    Type(L"Z");
    EXPECT_EQ(box->GetText(), L"YZ");
    EXPECT_EQ(box->GetCurSel(), -1);
    // Backspace restores "Y", which matches option 1 again, so the choice comes back to 1.
    Type(L"\b");
    EXPECT_EQ(box->GetText(), L"Y");
    EXPECT_EQ(box->GetCurSel(), 1);
    // Choosing replaces the text and puts the caret at its end: "X" with the caret at 1, so "W"
    // gives "XW".
    box->SetCurSel(0);
    EXPECT_EQ(edit->GetText(), L"X");
    EXPECT_EQ(edit->GetCaretPos(), 1);
    Type(L"W");
    EXPECT_EQ(box->GetText(), L"XW");
}

// The shipped children: a read-only edit part that takes no keys, and a
// press anywhere on the box opens the drop-down.
TEST_F(ComboBoxTest, TheShippedReadOnlyEditPartTakesNoKeys) {
    // Empty children and Layout="ComboBox.xml" take the children from the shipped layout, whose
    // edit part is read-only.
    CVelourComboBox* box = MakeCombo("Layout=\"ComboBox.xml\" OptionText=\"X,Y\" CurSel=\"0\"", "");
    CVelourEditView* edit = box->GetEditView();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_EQ(box->GetText(), L"X");
    box->HandleSetFocus();
    ASSERT_EQ(Dialog()->GetFocusView(), edit);
    // Neither the character nor the backspace changes the text.
    Type(L"Z\b");
    EXPECT_EQ(box->GetText(), L"X");
    BOOL handled = FALSE;
    box->HandleLButtonDown(Centre(edit), handled);
    EXPECT_NE(CVelourComboBar::GetOpen(), nullptr);
}

// The edit attributes and tips on the box's own element reach its edit
// part, whether the children come inline or from a layout.
TEST_F(ComboBoxTest, TheBoxsEditAttributesReachItsEditPart) {
    // Adds a string so that Tips="IDS_PICK" resolves to "Pick one".
    Strings("<String Id=\"IDS_PICK\">Pick one</String>");
    // Runs once with inline children and once with the children from ComboBox.xml.
    for (const std::string& children : {kEditPart + kArrow, std::string()}) {
        SCOPED_TRACE(children.empty() ? "from ComboBox.xml" : "inline");
        const std::string layout = children.empty() ? "Layout=\"ComboBox.xml\" " : "";
        CVelourComboBox* box =
            MakeCombo(layout + "OptionText=\"X\" ReadOnly=\"true\" Limit=\"3\" Tips=\"IDS_PICK\"", children);
        CVelourEditView* edit = box->GetEditView();
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->IsReadOnly());
        EXPECT_EQ(edit->GetLimit(), 3);
        EXPECT_EQ(edit->GetTips(), L"Pick one");
        // The tips are handed to the edit part; the box itself keeps none.
        EXPECT_EQ(box->GetTips(), L"");
        Dialog()->DeleteChild(box);
    }
}

}  // namespace

namespace {

// The text variant shows its edit text view as plain text until it is
// switched into edit mode, and only then takes keys.
TEST_F(ComboBoxTest, TheTextVariantTakesKeysOnlyInEditMode) {
    // The text variant with an edit text view as its edit part, id 51.
    Layout("ComboText.xml",
           "<Layout><VelourComboBoxTextView Id=\"51\" LayoutWidth=\"200\" LayoutHeight=\"30\" AlignParentLeft=\"10\" "
           "AlignParentTop=\"10\" OptionText=\"X,Y\"><VelourEditTextView Id=\"100001\" LayoutWidth=\"150\" "
           "LayoutHeight=\"30\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>" +
               kArrow + "</VelourComboBoxTextView></Layout>");
    Build("ComboText.xml");
    auto* box = ViewAs<CVelourComboBoxTextView>(51);
    ASSERT_NE(box, nullptr);
    auto* edit = dynamic_cast<CVelourEditTextView*>(box->GetEditView());
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsEditMode());
    EXPECT_TRUE(edit->IsReadOnly());
    // Outside edit mode the edit part is read-only and the arrow is hidden.
    EXPECT_EQ(box->GetArrow()->GetState(), ViewState::Hidden);
    Dialog()->SetFocusView(edit);
    // The typed "Z" is ignored while not in edit mode.
    Type(L"Z");
    EXPECT_EQ(box->GetText(), L"X");
    box->SetEditMode(TRUE);
    EXPECT_TRUE(edit->IsEditMode());
    EXPECT_FALSE(edit->IsReadOnly());
    EXPECT_EQ(box->GetArrow()->GetState(), ViewState::Normal);
    Dialog()->SetFocusView(edit);
    Type(L"Z");
    // In edit mode "Z" goes in at caret 0, before "X".
    EXPECT_EQ(box->GetText(), L"ZX");  // leaving edit mode put the caret at 0
}

}  // namespace

namespace {

// The drop-down as the display shows it: its window's pixels, 0xAARRGGBB.
struct Shown {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row after row, width per row, so (x, y) sits at y * width + x.
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Shown ShownPixels(HWND hwnd) {
    Shown s;
    // Reads the window's pixels as the headless display shows them.
    plat::headless::GetWindowPixels(hwnd, &s.width, &s.height, &s.pixels);
    return s;
}

// Each of the four bytes, alpha through blue, may differ by at most 3, which allows for rounding
// in blending.
bool Near(uint32_t pixel, uint32_t want) {
    for (int shift : {24, 16, 8, 0})
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

class ComboDropDownTest : public ComboBoxTest {
protected:
    ComboDropDownTest() {
        // Defines the named colours, with 0 to 255 channels; the 221 line grey is the 0xFFDDDDDD
        // the border checks expect.
        Colors("<Color Id=\"ID_COLOR_WHITE\">255,255,255</Color><Color Id=\"ID_COLOR_LINE\">221,221,221</Color>"
               "<Color Id=\"ID_COLOR_TEXT\">51,51,51</Color><Color Id=\"ID_COLOR_DEFAULT4\">60,33,114,214</Color>");
    }
    // The shipped combo box (read-only) among the dialog's OK and close
    // buttons, open on its current choice.
    CVelourComboBar* OpenShipped(const std::string& attributes) {
        // Adds an OK button and a close button to the dialog, so the test can show that keys reach
        // them only while no drop-down is open.
        Layout("Buttons.xml",
               "<Layout><VelourButton Id=\"1\" LayoutWidth=\"40\" LayoutHeight=\"20\" AlignParentLeft=\"10\" "
               "AlignParentTop=\"100\"/><VelourButton Id=\"110000\" LayoutWidth=\"20\" LayoutHeight=\"20\" "
               "AlignParentRight=\"0\" AlignParentTop=\"0\"/></Layout>");
        Build("Buttons.xml");
        m_box = MakeCombo("Layout=\"ComboBox.xml\" " + attributes, "");
        ::ShowWindow(Dialog()->GetHWND(), SW_SHOW);
        ::SetFocus(Dialog()->GetHWND());
        BOOL handled = FALSE;
        // The shipped box is read-only, so a press on its edit part opens the drop-down.
        m_box->HandleLButtonDown(Centre(m_box->GetEditPart()), handled);
        Pump();  // ready: the drop-down takes the mouse
        return CVelourComboBar::GetOpen();
    }
    void Press(UINT key) {
        // Sends the key with the character the keyboard would add: '\r' for Return, the escape
        // character for Escape, none for arrows.
        plat::headless::KeyPress(static_cast<int>(key), key == VK_RETURN ? L'\r' : (key == VK_ESCAPE ? L'\x1b' : 0));
        Pump();
    }
    // The screen centre of a row.
    static POINT RowCentre(CVelourComboBar* bar, int i) {
        // Row rectangles are in the bar's client coordinates and are converted to screen
        // coordinates here.
        CRect r = bar->GetComboList()->GetAllChild()[static_cast<size_t>(i)]->GetRect();
        bar->ClientToScreen(r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    CVelourComboBox* m_box = nullptr;
};

// The dialog keeps the keyboard while the drop-down shows, but Return, the
// arrows and Escape are the drop-down's: they never reach the dialog's OK
// or close button.
TEST_F(ComboDropDownTest, KeysPressedInTheDialogGoToTheOpenDropDown) {
    CVelourComboBar* bar = OpenShipped("OptionText=\"X,Y,Z\" CurSel=\"0\"");
    ASSERT_NE(bar, nullptr);
    CVelourComboList* list = bar->GetComboList();
    // Down moves from the current row 0 to row 1; down then up returns to row 1.
    Press(VK_DOWN);
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[1]);
    Press(VK_DOWN);
    Press(VK_UP);
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[1]);
    // Return chooses row 1: the drop-down closes, "Y" shows, and one change is posted.
    Press(VK_RETURN);
    EXPECT_EQ(CVelourComboBar::GetOpen(), nullptr);
    EXPECT_EQ(m_box->GetText(), L"Y");
    EXPECT_EQ(Messages(WM_VELOUR_COMBO_SEL_CHANGE).size(), 1u);
    // Escape closes the drop-down only.
    BOOL handled = FALSE;
    m_box->HandleLButtonDown(Centre(m_box->GetEditPart()), handled);
    Pump();
    ASSERT_NE(CVelourComboBar::GetOpen(), nullptr);
    // Escape closes only the drop-down: no WM_COMMAND reaches the dialog.
    Press(VK_ESCAPE);
    EXPECT_EQ(CVelourComboBar::GetOpen(), nullptr);
    EXPECT_EQ(m_box->GetText(), L"Y");
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    // Closed, the keys are the dialog's again.
    Press(VK_ESCAPE);
    EXPECT_EQ(Messages(WM_COMMAND).size(), 1u);
}

// The current choice is highlighted when the list opens; the row under the
// pointer shows its highlight at once, over the list's opaque white.
TEST_F(ComboDropDownTest, OpensOnTheCurrentChoiceAndShowsTheHoveredRowAtOnce) {
    CVelourComboBar* bar = OpenShipped("OptionText=\"X,Y,Z\" CurSel=\"2\"");
    ASSERT_NE(bar, nullptr);
    CVelourComboList* list = bar->GetComboList();
    // Opening on CurSel 2 highlights row 2.
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[2]);
    const uint32_t white = 0xFFFFFFFF;
    const uint32_t highlight = 0xFFCBDEF5;  // the translucent blue over white
    const POINT second = RowCentre(bar, 1);
    // A real pointer move over row 1 moves the highlight from row 2 to row 1.
    plat::headless::MouseMove(second.x, second.y);
    Pump();
    EXPECT_EQ(list->GetChecked(), list->GetAllChild()[1]);
    RECT window{};
    ::GetWindowRect(bar->GetHWND(), &window);
    Shown shown = ShownPixels(bar->GetHWND());
    ASSERT_GT(shown.width, 4);
    // Four pixels in lies left of a row's text, which starts 8 pixels into its row.
    const int32_t x = 4;  // left of the text
    // Screen y minus the window's top gives the row inside the window's pixels.
    EXPECT_TRUE(Near(shown.At(x, second.y - window.top), highlight)) << std::hex << shown.At(x, second.y - window.top);
    EXPECT_TRUE(Near(shown.At(x, RowCentre(bar, 2).y - window.top), white));
    EXPECT_TRUE(Near(shown.At(x, RowCentre(bar, 0).y - window.top), white));
    // A border all round.
    EXPECT_TRUE(Near(shown.At(0, shown.height / 2), 0xFFDDDDDD)) << std::hex << shown.At(0, shown.height / 2);
    EXPECT_TRUE(Near(shown.At(shown.width / 2, shown.height - 1), 0xFFDDDDDD));
    // Keys move the highlight on the screen too.
    Press(VK_DOWN);
    shown = ShownPixels(bar->GetHWND());
    EXPECT_TRUE(Near(shown.At(x, RowCentre(bar, 2).y - window.top), highlight));
    EXPECT_TRUE(Near(shown.At(x, second.y - window.top), white));
}

// A list longer than the drop-down scrolls with the wheel and stays opaque,
// the hovered row readable on the highlight over white.
TEST_F(ComboDropDownTest, ALongListScrolledWithTheWheelStaysOpaque) {
    std::string options;
    // 30 options, "Option 0" to "Option 29", are far more than a 150-pixel cap shows, so the list
    // scrolls.
    for (int i = 0; i < 30; ++i) options += (i ? "," : "") + std::string("Option ") + std::to_string(i);
    CVelourComboBar* bar = OpenShipped("OptionText=\"" + options + "\" ListMaxHeight=\"150\"");
    ASSERT_NE(bar, nullptr);
    RECT window{};
    ::GetWindowRect(bar->GetHWND(), &window);
    const int32_t cx = (window.left + window.right) / 2;
    const int32_t cy = (window.top + window.bottom) / 2;
    // The pointer goes to the middle first, and the wheel then turns three notches down.
    plat::headless::MouseMove(cx, cy);
    Pump();
    for (int i = 0; i < 3; ++i) {
        plat::headless::MouseWheel(-WHEEL_DELTA, cx, cy);
        Pump();
    }
    // A one-pixel move after scrolling makes the row now under the pointer the hovered row.
    plat::headless::MouseMove(cx, cy + 1);
    Pump();
    EXPECT_GT(bar->GetComboList()->GetScrollInfo(TRUE).nPos, 0);
    const Shown shown = ShownPixels(bar->GetHWND());
    int32_t seeThrough = 0;
    // Counts every pixel whose alpha byte is not 0xFF.
    for (uint32_t p : shown.pixels)
        if ((p >> 24) != 0xFF) ++seeThrough;
    EXPECT_EQ(seeThrough, 0);
    // The row under the pointer shows the highlight colour.
    EXPECT_TRUE(Near(shown.At(4, cy - window.top), 0xFFCBDEF5)) << std::hex << shown.At(4, cy - window.top);
}

}  // namespace
