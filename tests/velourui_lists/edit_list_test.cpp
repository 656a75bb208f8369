// The edit list view's one selection over the read-only edit views of its
// rows: first through a stand-in edit view (an edit context with objects at
// fixed places inside a plain scroll view), then over real edit views.
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "image_fixture.h"
#include "message_box_layout.h"
#include "noted_boxes.h"
#include "plat/files.h"
#include "plat/shell_scripted.h"
#include "lists_support.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/EditObjects.h"
#include "velourui/EditViewImpl.h"
#include "velourui/VelourViewImageDialog.h"
#include "velourui/ListEditAccess.h"
#include "velourui/VelourEditListView.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourImage.h"
#include "velourui/XMLNode.h"
#include "velourui/VelourUIHelper.h"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace UI;
using namespace lists_test;

namespace {

// What the list needs of an edit view: read-only state, its edit objects
// and the selection count the list hands it.
class CStandInEdit : public CVelourScrollView {
public:
    explicit CStandInEdit(CVelourView* parent) : CVelourScrollView(parent), impl(this) {}
    BOOL IsEditView() const override { return TRUE; }
    void ResetScrollInfo() override {}
    // One object per character, 10 pixels wide, in one line at (x, y)
    // of the list's content; '#' stands for an image.
    void Fill(const std::wstring& text, int32_t x, int32_t y) {
        for (wchar_t c : text) {
            CVelourEditObject* o = c == L'#' ? static_cast<CVelourEditObject*>(new CEditImageObject(&impl, L"pic.png", FALSE))
                                             : new CEditTextObject(&impl, std::wstring(1, c), FALSE, L"", L"");
            impl.InsertObject(o);
            o->SetRect(CRect(x, y, x + 10, y + 20));
            x += 10;
        }
    }
    CVelourEditViewImpl impl;
    BOOL readOnly = TRUE;
    UINT listSelCount = 0;
};

class CStandInAccess : public CListEditAccess {
public:
    static CStandInEdit* As(CVelourView* v) { return dynamic_cast<CStandInEdit*>(v); }
    BOOL IsReadOnly(CVelourView* v) override { return As(v) != nullptr && As(v)->readOnly; }
    BOOL IsAllowSelect(CVelourView* v) override { return As(v) != nullptr; }
    std::vector<CVelourEditObject*> GetAllEditObject(CVelourView* v) override {
        return As(v) != nullptr ? As(v)->impl.GetAllEditObject() : std::vector<CVelourEditObject*>{};
    }
    void SetSelCount(CVelourView* v, UINT n) override {
        if (As(v) != nullptr) As(v)->listSelCount = n;
    }
    void GetAllImage(CVelourView* v, std::list<std::wstring>& out) override {
        if (As(v) == nullptr) return;
        std::map<int32_t, std::wstring> images;
        As(v)->impl.GetAllImage(images);
        for (const auto& [index, name] : images) out.push_back(name);
    }
};

class EditListTest : public ListsTest {
protected:
    EditListTest() { CListEditAccess::Set(&m_access); }
    ~EditListTest() override {
        plat::headless::Key(VK_SHIFT, false);
        plat::headless::Key(VK_CONTROL, false);
        CListEditAccess::Set(nullptr);
    }
    // Rows of 30 pixels, each with one stand-in edit view holding a text.
    CVelourEditListView* MakeList(const std::vector<std::wstring>& texts) {
        auto* list = new CVelourEditListView(Dialog());
        Place(list, 200, 60);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* row = new CVelourListItem(list);
            row->SetLayoutHeight(30);
            auto* edit = new CStandInEdit(row);
            edits.push_back(edit);
        }
        list->SetRect(CRect(0, 0, 200, 60));
        Dialog()->SetRect(Dialog()->GetRect());
        const CRect client = list->GetClientRect();
        for (size_t i = 0; i < texts.size(); ++i) {
            const int32_t top = client.top + static_cast<int32_t>(i) * 30;
            edits[i]->CVelourView::SetRect(CRect(client.left, top, client.right, top + 30));
            edits[i]->Fill(texts[i], client.left, top + 5);
        }
        origin = CPoint(client.left, client.top);
        return list;
    }
    // The point over character k of row i (owner coordinates, unscrolled).
    CPoint At(size_t row, int32_t k, int32_t scroll = 0) const {
        return CPoint(origin.x + k * 10 + 2, origin.y + static_cast<int32_t>(row) * 30 + 10 - scroll);
    }
    std::wstring Selected(CVelourEditListView* list) {
        std::wstring out;
        for (CStandInEdit* e : edits)
            for (CVelourEditObject* o : e->impl.GetAllEditObject())
                if (o->IsSelected()) out += o->IsImage() ? L"#" : o->GetText();
        (void)list;
        return out;
    }
    // The key state as the message loop records it.
    void Hold(int vk, bool down) {
        ::ShowWindow(Dialog()->GetHWND(), SW_SHOW);
        ::SetFocus(Dialog()->GetHWND());
        plat::headless::Key(vk, down);
        lists_test::Pump();
    }
    void Key(CVelourView* view, UINT key) {
        BOOL handled = FALSE;
        view->HandleKeyDown(key, 1, 0, handled);
        EXPECT_TRUE(handled) << key;
    }
    CStandInAccess m_access;
    std::vector<CStandInEdit*> edits;
    CPoint origin;
};

TEST_F(EditListTest, DraggingSelectsAcrossRowsBothWays) {
    CVelourEditListView* list = MakeList({L"abc", L"defg"});
    BOOL handled = FALSE;
    list->HandleLButtonDown(At(0, 1), handled);
    EXPECT_TRUE(list->IsSelecting());
    EXPECT_EQ(list->GetAnchor(), 1u);
    list->HandleMouseMove(At(1, 2), 0);
    EXPECT_EQ(Selected(list), L"bcde");
    EXPECT_EQ(list->GetSelCount(), 4u);
    EXPECT_EQ(edits[0]->listSelCount, 4u);
    EXPECT_EQ(edits[1]->listSelCount, 4u);
    list->HandleMouseMove(At(0, 0), 0);  // back above the anchor
    EXPECT_EQ(Selected(list), L"a");
    list->HandleLButtonUp(At(0, 0));
    EXPECT_FALSE(list->IsSelecting());
    // A new press clears the old selection.
    list->HandleLButtonDown(At(1, 3), handled);
    EXPECT_EQ(list->GetSelCount(), 0u);
    list->HandleLButtonUp(At(1, 3));
}

TEST_F(EditListTest, DraggingPastTheBottomScrollsOneNotchPerMove) {
    CVelourEditListView* list = MakeList({L"a", L"b", L"c", L"d", L"e"});
    ASSERT_GT(list->GetScrollInfo(TRUE).nRange, 0);
    BOOL handled = FALSE;
    list->HandleLButtonDown(At(0, 0), handled);
    list->HandleMouseMove(CPoint(origin.x + 5, origin.y + 200), 0);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 30);
    list->HandleMouseMove(CPoint(origin.x + 5, origin.y + 200), 0);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 60);
    EXPECT_EQ(Selected(list), L"abcde");
    list->HandleMouseMove(CPoint(origin.x + 5, origin.y - 10), 0);
    EXPECT_EQ(list->GetScrollInfo(TRUE).nPos, 30);
    list->HandleLButtonUp(CPoint(origin.x + 5, origin.y - 10));
}

TEST_F(EditListTest, ShiftArrowsMoveTheActiveEndWithinTheSequence) {
    CVelourEditListView* list = MakeList({L"ab", L"c"});
    BOOL handled = FALSE;
    list->HandleLButtonDown(At(0, 0), handled);
    list->HandleLButtonUp(At(0, 0));
    Hold(VK_SHIFT, true);
    Key(list, VK_LEFT);  // at 0: nothing
    EXPECT_EQ(list->GetActive(), 0u);
    for (int i = 0; i < 5; ++i) Key(list, VK_RIGHT);
    EXPECT_EQ(list->GetActive(), 3u);  // stops at the end
    EXPECT_EQ(Selected(list), L"abc");
    Key(list, VK_UP);
    EXPECT_EQ(Selected(list), L"ab");
    Hold(VK_SHIFT, false);
    Key(list, VK_DOWN);  // without Shift: cleared
    EXPECT_EQ(list->GetSelCount(), 0u);
}

TEST_F(EditListTest, CopyWritesTextAndXmlAcrossRows) {
    CVelourEditListView* list = MakeList({L"ab#c", L"de"});
    Hold(VK_CONTROL, true);
    Key(list, 0x41);  // Ctrl+A
    EXPECT_EQ(list->GetSelCount(), 6u);
    Key(list, 0x43);  // Ctrl+C
    Hold(VK_CONTROL, false);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"ab c\r\nde");
    const std::wstring xml = CVelourUIHelper::GetXMLFromClipboard();
    const size_t text1 = xml.find(L"<Text>ab</Text>");
    const size_t image = xml.find(L"<Image>pic.png</Image>");
    const size_t text2 = xml.find(L"<Text>c\\nde</Text>");
    EXPECT_NE(text1, std::wstring::npos) << xml;
    EXPECT_LT(text1, image);
    EXPECT_LT(image, text2);
    EXPECT_NE(text2, std::wstring::npos) << xml;
    std::list<std::wstring> images;
    list->GetAllImage(images);
    EXPECT_EQ(images, (std::list<std::wstring>{L"pic.png"}));
}

TEST_F(EditListTest, ARightClickSelectsAnImageAlone) {
    CVelourEditListView* list = MakeList({L"a#b"});
    list->SelectAll();
    EXPECT_FALSE(list->IsSaveAsEnable());
    list->HandleRButtonDown(At(0, 1));  // already selected: kept as it is
    EXPECT_EQ(Selected(list), L"a#b");
    list->SetSelNone();
    list->HandleRButtonDown(At(0, 1));
    EXPECT_EQ(Selected(list), L"#");
    EXPECT_EQ(list->GetSelCount(), 1u);
    EXPECT_TRUE(list->IsSaveAsEnable());
    // A selected object is left as it is.
    list->HandleRButtonDown(At(0, 1));
    EXPECT_EQ(list->GetSelCount(), 1u);
    list->SetSelNone();
    EXPECT_FALSE(list->IsSelected());
}

TEST_F(EditListTest, EditableOrHiddenViewsTakeNoPart) {
    CVelourEditListView* list = MakeList({L"ab", L"cd", L"ef"});
    edits[1]->readOnly = FALSE;
    edits[2]->SetState(ViewState::Hidden);
    list->SelectAll();
    EXPECT_EQ(Selected(list), L"ab");
    EXPECT_EQ(list->GetSelCount(), 2u);
}

TEST_F(EditListTest, AnEmptyListHasNothingToSelectOrCopy) {
    CVelourEditListView* list = MakeList({});
    BOOL handled = FALSE;
    list->HandleLButtonDown(CPoint(origin.x + 5, origin.y + 5), handled);
    list->HandleMouseMove(CPoint(origin.x + 50, origin.y + 50), 0);
    list->HandleLButtonUp(CPoint(origin.x + 50, origin.y + 50));
    EXPECT_FALSE(list->IsSelected());
    EXPECT_FALSE(list->IsSaveAsEnable());
    EXPECT_EQ(list->GetSelectedImage(), L"");
    list->Copy();
    list->SaveAs();
    list->SelectAll();
    EXPECT_EQ(list->GetSelCount(), 0u);
    EXPECT_TRUE(list->IsEditListView());
}

}  // namespace

namespace {

TEST_F(EditListTest, TheDialogsEditCommandsReachTheListOfTheMenu) {
    CVelourEditListView* list = MakeList({L"ab", L"cd"});
    // The context menu was opened for a row inside the list.
    Dialog()->SetMenuPopupView(list->GetAllChild()[1]);
    CVelourView item(nullptr);
    Dialog()->OnUpdateCommandCopy(&item);
    EXPECT_FALSE(item.IsEnable());
    Dialog()->OnCommandSelectAll(0, 0, 0);
    EXPECT_EQ(list->GetSelCount(), 4u);
    Dialog()->OnUpdateCommandCopy(&item);
    EXPECT_TRUE(item.IsEnable());
    Dialog()->OnCommandCopy(0, 0, 0);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"ab\r\ncd");
}

}  // namespace

// The same list over real edit views.
namespace {

class RealEditListTest : public ListsTest {
protected:
    ~RealEditListTest() override { plat::headless::Key(VK_CONTROL, false); }
    // An edit view as a layout builds it.
    static CVelourEditView* MakeEdit(CVelourView* parent, const std::wstring& text, BOOL readOnly) {
        auto* edit = new CVelourEditView(parent);
        CXMLNode node;
        node.SetName(L"VelourEditView");
        if (readOnly) node.SetAttribute(L"ReadOnly", L"true");
        edit->InitAttribute(node);
        edit->SetText(text);
        return edit;
    }
    // Rows of 30 pixels, each with one read-only edit view.
    CVelourEditListView* MakeList(const std::vector<std::wstring>& texts) {
        auto* list = new CVelourEditListView(Dialog());
        Place(list, 200, 60);
        for (const std::wstring& text : texts) {
            auto* row = new CVelourListItem(list);
            row->SetLayoutHeight(30);
            edits.push_back(MakeEdit(row, text, TRUE));
        }
        list->SetRect(CRect(0, 0, 200, 60));
        Dialog()->SetRect(Dialog()->GetRect());
        const CRect client = list->GetClientRect();
        for (size_t i = 0; i < edits.size(); ++i) {
            const int32_t top = client.top + static_cast<int32_t>(i) * 30;
            edits[i]->SetRect(CRect(client.left, top, client.right, top + 30));
        }
        return list;
    }
    // Just inside the left edge of character k of row i.
    CPoint At(size_t row, size_t k) const {
        const CRect r = edits.at(row)->GetAllEditObject().at(k)->GetRect();
        return CPoint(r.left + 1, (r.top + r.bottom) / 2);
    }
    std::wstring Selected() const {
        std::wstring out;
        for (CVelourEditView* e : edits)
            for (CVelourEditObject* o : e->GetAllEditObject())
                if (o->IsSelected()) out += o->GetText();
        return out;
    }
    std::vector<CVelourEditView*> edits;
};

TEST_F(RealEditListTest, DraggingSelectsAcrossRowsAndCopiesTheSelection) {
    CVelourEditListView* list = MakeList({L"abc", L"defg"});
    ASSERT_EQ(edits[1]->GetAllEditObject().size(), 4u);
    BOOL handled = FALSE;
    list->HandleLButtonDown(At(0, 1), handled);
    ASSERT_TRUE(list->IsSelecting());
    list->HandleMouseMove(At(1, 2), 0);
    list->HandleLButtonUp(At(1, 2));
    EXPECT_EQ(Selected(), L"bcde");
    EXPECT_EQ(list->GetSelCount(), 4u);
    // Each edit view knows the whole list's count.
    EXPECT_TRUE(edits[0]->IsSelected());
    EXPECT_TRUE(edits[1]->IsSelected());
    list->Copy();
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"bc\r\nde");
    EXPECT_NE(CVelourUIHelper::GetXMLFromClipboard().find(L"<Text>bc\\nde</Text>"), std::wstring::npos);
    // An editable row takes no part.
    edits.push_back(MakeEdit(list->GetAllChild()[0], L"xy", FALSE));
    list->SelectAll();
    EXPECT_EQ(list->GetSelCount(), 7u);
}

// A press on any edit view or edit list view clears every other edit
// selection of the dialog; views that keep their children to themselves
// are not entered.
TEST_F(RealEditListTest, APressClearsTheOtherSelectionsOfTheDialog) {
    CVelourEditListView* list = MakeList({L"abc"});
    CVelourEditView* field = MakeEdit(Dialog(), L"hello", FALSE);
    field->SetRect(CRect(10, 100, 190, 130));
    auto* closed = new CVelourView(Dialog());
    closed->SetAllowGetChild(FALSE);
    CVelourEditView* inside = MakeEdit(closed, L"kept", FALSE);
    inside->SetSelAll();
    field->SetSelAll();
    ASSERT_TRUE(field->IsSelected());
    // On the list: the field's selection goes.
    BOOL handled = FALSE;
    list->HandleLButtonDown(At(0, 0), handled);
    list->HandleMouseMove(At(0, 2), 0);
    list->HandleLButtonUp(At(0, 2));
    EXPECT_FALSE(field->IsSelected());
    EXPECT_EQ(Selected(), L"ab");
    // On the field: the list's selection goes.
    handled = FALSE;
    field->HandleLButtonDown(CPoint(20, 115), handled);
    field->HandleLButtonUp(CPoint(20, 115));
    EXPECT_EQ(list->GetSelCount(), 0u);
    EXPECT_EQ(Selected(), L"");
    EXPECT_TRUE(inside->IsSelected());
    // The helper itself, from the dialog.
    list->SelectAll();
    field->SetSelAll();
    CVelourUIHelper::ClearEditSelection(Dialog());
    EXPECT_FALSE(list->IsSelected());
    EXPECT_FALSE(field->IsSelected());
    EXPECT_TRUE(inside->IsSelected());
    CVelourUIHelper::ClearEditSelection(nullptr);
}

// The dialog's edit commands: cut, paste and delete reach the edit view of
// the menu; copy and select all inside a list reach the list.
TEST_F(RealEditListTest, TheDialogsEditCommandsReachEditViewsAndLists) {
    CVelourEditListView* list = MakeList({L"ab", L"cd"});
    CVelourEditView* field = MakeEdit(Dialog(), L"hello", FALSE);
    field->SetRect(CRect(10, 100, 190, 130));
    CVelourView item(nullptr);
    Dialog()->SetMenuPopupView(field);
    Dialog()->OnUpdateCommandCut(&item);
    EXPECT_FALSE(item.IsEnable());  // nothing selected
    Dialog()->OnCommandSelectAll(0, 0, 0);
    Dialog()->OnUpdateCommandCut(&item);
    EXPECT_TRUE(item.IsEnable());
    Dialog()->OnCommandCut(0, 0, 0);
    EXPECT_EQ(field->GetText(), L"");
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"hello");
    Dialog()->OnUpdateCommandPaste(&item);
    EXPECT_TRUE(item.IsEnable());
    Dialog()->OnCommandPaste(0, 0, 0);
    Dialog()->OnCommandPaste(0, 0, 0);
    EXPECT_EQ(field->GetText(), L"hellohello");
    Dialog()->OnCommandSelectAll(0, 0, 0);
    Dialog()->OnCommandDelete(0, 0, 0);
    EXPECT_EQ(field->GetText(), L"");
    // A read-only edit view in a list row: the list answers copy and
    // select all; cut and paste stay off.
    Dialog()->SetMenuPopupView(edits[1]);
    Dialog()->OnCommandSelectAll(0, 0, 0);
    EXPECT_EQ(list->GetSelCount(), 4u);
    Dialog()->OnUpdateCommandCopy(&item);
    EXPECT_TRUE(item.IsEnable());
    Dialog()->OnUpdateCommandPaste(&item);
    EXPECT_FALSE(item.IsEnable());
    Dialog()->OnCommandCopy(0, 0, 0);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"ab\r\ncd");
    Dialog()->OnCommandCut(0, 0, 0);
    EXPECT_EQ(edits[1]->GetText(), L"cd");
}

}  // namespace

namespace {

// An image in a row: listed, selected alone by a right click, and the one
// the list answers for save-as.
TEST_F(RealEditListTest, AnImageInARowIsListedAndSelectedAlone) {
    const std::string file = m_tmp / "pic.png";
    velour_test::WriteFile(file, velour_test::Png(8, 8, plat::Color(255, 0, 0, 255)));
    const std::wstring path = plat::Utf8ToWide(file);
    CVelourEditListView* list = MakeList({L"a", L"b"});
    edits[0]->AppendImage(path);
    edits[0]->SetRect(edits[0]->GetRect());
    ASSERT_EQ(edits[0]->GetAllEditObject().size(), 2u);
    std::list<std::wstring> images;
    list->GetAllImage(images);
    EXPECT_EQ(images, (std::list<std::wstring>{path}));
    EXPECT_EQ(list->GetSelectedImage(), L"");
    list->HandleRButtonDown(At(0, 1));
    EXPECT_EQ(list->GetSelCount(), 1u);
    EXPECT_EQ(list->GetSelectedImage(), path);
    EXPECT_TRUE(list->IsSaveAsEnable());
    Dialog()->SetMenuPopupView(edits[0]);
    CVelourView item(nullptr);
    item.SetEnable(FALSE);
    Dialog()->OnUpdateCommandSaveAs(&item);
    EXPECT_TRUE(item.IsEnable());
    list->SelectAll();
    EXPECT_EQ(list->GetSelectedImage(), L"");
    Dialog()->OnUpdateCommandSaveAs(&item);
    EXPECT_FALSE(item.IsEnable());
}

}  // namespace

namespace {

// Saving the selected image says why it failed, and a file it would replace
// stays as it was.
TEST_F(RealEditListTest, AFailedSaveAsOfAnImageSaysWhy) {
    velour_test::WriteFile(m_res.Library("layout\\MessageBox.xml"), velour_test::kMessageBoxLayout);
    Strings("<String Id=\"IDS_IMAGE_SAVE_FAIL\">Not saved as %s: %s</String>");
    const std::string file = m_tmp / "pic.png";
    velour_test::WriteFile(file, velour_test::Png(8, 8, plat::Color(255, 0, 0, 255)));
    velour_test::WriteFile(m_tmp / "old.png", "older");
    CVelourEditListView* list = MakeList({L"a"});
    edits[0]->AppendImage(plat::Utf8ToWide(file));
    edits[0]->SetRect(edits[0]->GetRect());
    list->HandleRButtonDown(At(0, 1));
    ASSERT_EQ(list->GetSelectedImage(), plat::Utf8ToWide(file));
    Dialog()->SetMenuPopupView(edits[0]);
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    struct Case {
        std::string target;
        bool diskFull;
        int error;
    };
    for (const Case& c : {Case{"pic.png/new.png", false, ENOTDIR}, Case{"old.png", true, EFBIG}}) {
        const std::wstring typed = plat::Utf8ToWide(m_tmp / c.target);
        dialogs.saveAnswers.push_back([typed](const plat::SaveFileDialogRequest& r) {
            return plat::ScriptedDialogProvider::UserSaves(r, {}, typed);
        });
        velour_test::NotedBoxes boxes;
        {
            std::optional<velour_test::FileSizeLimit> full;
            if (c.diskFull) full.emplace(16);
            Dialog()->OnCommandSaveAs(0, 0, 0);
        }
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"Not saved as " + typed + L": " + plat::ErrorText(c.error)})
            << c.target;
        EXPECT_EQ(velour_test::ReadFile(m_tmp / "old.png"), "older") << c.target;
    }
    plat::SetDialogProvider(nullptr);
}

// A drag over the rows through the window's own mouse path selects, and the
// window stays where it is: the press that starts the selection is the
// list's, so no move of the window begins with it.
TEST_F(RealEditListTest, ADragThroughTheWindowSelectsWithoutMovingIt) {
    const HWND hwnd = Dialog()->GetHWND();
    ::SetWindowPos(hwnd, HWND(), 100, 100, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd, SW_SHOW);
    Pump();
    MakeList({L"abc", L"defg"});
    RECT before{};
    ::GetWindowRect(hwnd, &before);
    const auto screen = [hwnd](CPoint p) {
        POINT s{p.x, p.y};
        ::ClientToScreen(hwnd, &s);
        return s;
    };
    const POINT from = screen(At(0, 1));
    const POINT to = screen(At(1, 2));
    // A loop moving the window would wait here for more input: it gets a
    // move and the release, so the test ends either way.
    bool waited = false;
    plat::headless::SetIdleHook([&] {
        if (waited) return;
        waited = true;
        plat::headless::MouseMove(from.x + 50, from.y + 40);
        plat::headless::MouseButton(plat::headless::Button::Left, false, from.x + 50, from.y + 40);
    });
    plat::headless::MouseButton(plat::headless::Button::Left, true, from.x, from.y);
    Pump();
    plat::headless::MouseMove(to.x, to.y);
    Pump();
    plat::headless::MouseButton(plat::headless::Button::Left, false, to.x, to.y);
    Pump();
    plat::headless::SetIdleHook(nullptr);
    EXPECT_FALSE(waited) << "a move loop ran";
    RECT after{};
    ::GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(Selected(), L"bcde");
}

// A new frame of an image in the second of three coloured rows repaints the
// image's own area in the window's frame, with the pixels a full repaint
// gives (the row's colour shows through the picture); a view that asks to
// be repainted whole gets its own area, not its row's. What a frame paints
// is found by filling the frame with a colour nothing draws.
TEST_F(RealEditListTest, AnAnimationFrameInARowRepaintsOnlyTheImage) {
    struct Case {
        int32_t scroll;  // the list scrolled down this far
        bool whole;      // the view asks to be repainted whole
    };
    int made = 0;
    for (const Case& c : {Case{0, false}, Case{10, false}, Case{0, true}}) {
        SCOPED_TRACE(std::to_string(c.scroll) + (c.whole ? " whole" : ""));
        edits.clear();
        CVelourEditListView* list = MakeList({L"x", L"y", L"z"});
        const std::string gif = m_tmp / ("spin" + std::to_string(++made) + ".gif");
        velour_test::WriteFile(gif, velour_test::Gif(2, {10, 10}, 24, 20));
        std::vector<CRect> rects;
        for (CVelourEditView* edit : edits) rects.push_back(edit->GetRect());
        edits[1]->AppendImage(plat::Utf8ToWide(gif));
        edits[1]->AppendText(L"w");
        edits[1]->SetRedrawEditView(c.whole ? TRUE : FALSE);
        for (CVelourEditView* edit : edits) edit->GetParent()->SetColor(L"40,160,90");
        // The view keeps clear of its row's edges, so that its area and the
        // row's differ.
        for (size_t i = 0; i < edits.size(); ++i) {
            CRect r = rects[i];
            r.left += 20;
            edits[i]->SetRect(r);
        }
        if (c.scroll > 0) list->SetScrollPos(c.scroll, TRUE);
        auto* image = dynamic_cast<CEditImageObject*>(edits[1]->GetAllEditObject().at(1));
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->GetImage(), nullptr);
        edits[1]->ResetImageObjectVisibleState();
        ASSERT_TRUE(image->IsImageVisible());
        Dialog()->RedrawView(TRUE);
        lists_test::Pump();

        // What a full repaint shows at the second frame; the fill then sees
        // the first and again the second. A full repaint makes the frame's
        // bitmap anew: its pixels are read after it.
        image->GetImage()->SelectNextActiveFrame();
        Dialog()->RedrawView(FALSE);
        HDC frame = Dialog()->GetMemDC();
        ASSERT_NE(frame, nullptr);
        BITMAP info{};
        ASSERT_NE(::GetObject(::GetCurrentObject(frame, OBJ_BITMAP), sizeof(info), &info), 0);
        auto* bits = static_cast<uint32_t*>(info.bmBits);
        ASSERT_NE(bits, nullptr);
        const int32_t stride = info.bmWidthBytes / 4;
        const size_t count = static_cast<size_t>(stride) * info.bmHeight;
        const uint32_t kUntouched = 0x12345678;
        const std::vector<uint32_t> full(bits, bits + count);
        image->GetImage()->SelectNextActiveFrame();
        std::fill(bits, bits + count, kUntouched);
        image->GetImage()->SelectNextActiveFrame();
        const std::vector<uint32_t> after(bits, bits + count);

        // Where the image, the view and its row show in the window.
        const CPoint scroll(0, list->GetScrollInfo(TRUE).nPos);
        ASSERT_EQ(scroll.y, c.scroll);
        CRect picture = image->GetRect();
        picture.OffsetRect(-scroll.x, -scroll.y);
        CRect view = edits[1]->GetRect();
        view.OffsetRect(-scroll.x, -scroll.y);
        const CRect expected = c.whole ? view : picture;
        int64_t inside = 0, outside = 0, wrong = 0;
        for (int32_t y = 0; y < info.bmHeight; ++y) {
            for (int32_t x = 0; x < info.bmWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * stride + x;
                if (after[at] == kUntouched) continue;
                const bool in = expected.PtInRect(CPoint(x, y));
                (in ? inside : outside) += 1;
                if (after[at] != full[at]) ++wrong;
            }
        }
        EXPECT_EQ(inside, int64_t{expected.Width()} * expected.Height());
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(wrong, 0);
        Dialog()->DeleteChild(list);
    }
}

// A double click on an image of the second of three rows pages the viewer
// through the images of every row, opened on that image.
TEST_F(RealEditListTest, AnImageOpensTheViewerOnTheImagesOfAllRows) {
    std::vector<std::wstring> paths;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        const std::string file = m_tmp / name;
        velour_test::WriteFile(file, velour_test::Png(8, 8, plat::Color(255, 0, 0, 255)));
        paths.push_back(plat::Utf8ToWide(file));
    }
    MakeList({L"x", L"y", L"z"});
    std::vector<CRect> rects;
    for (CVelourEditView* edit : edits) rects.push_back(edit->GetRect());
    edits[0]->AppendImage(paths[0]);
    edits[0]->AppendImage(paths[1]);
    edits[1]->AppendImage(paths[2]);
    edits[2]->AppendImage(paths[3]);
    // Loading the pictures lays the rows out again: back to the rows' width.
    for (size_t i = 0; i < edits.size(); ++i) edits[i]->SetRect(rects[i]);
    CVelourEditObject* image = edits[1]->GetAllEditObject().at(1);
    ASSERT_TRUE(image->IsImage());
    const CRect r = image->GetRect();
    BOOL handled = FALSE;
    Dialog()->HandleLButtonDblClk(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), handled);
    lists_test::Pump();
    const HWND viewer = CVelourViewImageDialog::GetLastViewer();
    ASSERT_TRUE(::IsWindow(viewer));
    auto* dialog = dynamic_cast<CVelourViewImageDialog*>(CVelourWindow::FromHandle(viewer));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetCurrentPath(), paths[2]);
    EXPECT_EQ(dialog->GetCurrentIndex(), 2);
    // Paging on reaches the last row's image and stops there.
    dialog->OnBtnClickedRight(0, 0, 0);
    EXPECT_EQ(dialog->GetCurrentPath(), paths[3]);
    dialog->OnBtnClickedRight(0, 0, 0);
    EXPECT_EQ(dialog->GetCurrentIndex(), 3);
    ::DestroyWindow(viewer);
    lists_test::Pump();
}

}  // namespace
