// The edit context: input rules, text forms, selection, deleting and the
// text-change notice.
#include "edit_support.h"

#include "plat/text.h"
#include "velourui/EditCaret.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace edit_test {
namespace {

using UI::CVelourEditViewImpl;

// Each Make builds a fresh context from the given XML attributes. The old context is freed when
// the unique_ptr is replaced.
class ContextTest : public ::testing::Test {
protected:
    void Make(const std::vector<std::pair<std::wstring, std::wstring>>& attributes) {
        UI::CXMLNode node;
        for (const auto& [name, value] : attributes) node.SetAttribute(name, value);
        ctx = std::make_unique<CVelourEditViewImpl>(nullptr);
        ctx->Init(node);
    }
    void Type(const std::wstring& text) { ctx->InsertText(text, FALSE, L"", L""); }
    void MakeMultiLine() { Make({{L"MultiLine", L"true"}}); }
    std::unique_ptr<CVelourEditViewImpl> ctx;
};

// A text that breaks the rule is dropped whole, not trimmed: "12a" leaves nothing. With Letter and
// Email both set, "ab@x" is rejected while "abc" passes. Mobile takes '+', '-' and '*' but not a
// space. Phone rejects '+'. EnglishName takes a space but not '.'. Number set to "false" applies
// no filter.
TEST_F(ContextTest, FiltersRejectTheWholeText) {
    struct Case {
        std::vector<std::pair<std::wstring, std::wstring>> attributes;
        std::wstring text;
        std::wstring result;
    };
    const Case cases[] = {
        {{{L"Number", L"true"}}, L"12a", L""},
        {{{L"Number", L"true"}}, L"12\n", L""},
        {{{L"Number", L"true"}}, L"12", L"12"},
        {{{L"Letter", L"true"}, {L"Email", L"true"}}, L"ab@x", L""},
        {{{L"Letter", L"true"}, {L"Email", L"true"}}, L"abc", L"abc"},
        {{{L"Email", L"true"}}, L"a_b-c@d.e9", L"a_b-c@d.e9"},
        {{{L"Mobile", L"true"}}, L"+86-1*3", L"+86-1*3"},
        {{{L"Mobile", L"true"}}, L"1 2", L""},
        {{{L"Phone", L"true"}}, L"010-1", L"010-1"},
        {{{L"Phone", L"true"}}, L"+1", L""},
        {{{L"EnglishName", L"true"}}, L"Ann Lee", L"Ann Lee"},
        {{{L"EnglishName", L"true"}}, L"Ann.", L""},
        {{{L"Password", L"true"}}, L"any \u00e9!", L"any \u00e9!"},
        {{{L"Number", L"false"}}, L"x", L"x"},
    };
    for (const Case& c : cases) {
        Make(c.attributes);
        Type(c.text);
        EXPECT_EQ(ctx->GetText(), c.result) << plat::WideToUtf8(c.text);
    }
    // A line break typed with Return passes no filter.
    Make({{L"Number", L"true"}, {L"MultiLine", L"true"}});
    Type(L"1");
    ctx->InsertNewLine();
    EXPECT_EQ(ctx->GetText(), L"1\n");
}

TEST_F(ContextTest, CaseRules) {
    // With both rules set, the result is lower case. UpperCase alone also maps the accented é to
    // É.
    Make({{L"UpperCase", L"true"}, {L"LowerCase", L"true"}});
    Type(L"Ab");
    EXPECT_EQ(ctx->GetText(), L"ab");
    Make({{L"UpperCase", L"true"}});
    Type(L"\u00e9b");
    EXPECT_EQ(ctx->GetText(), L"\u00c9B");
}

TEST_F(ContextTest, SetTextReplacesEverything) {
    Make({});
    Type(L"old");
    // "\r\n" is one object, so there are 3 objects, 3 registered, and the caret at 3. The history
    // keeps only this SetText's single step, not the earlier typing.
    ctx->SetText(L"a\r\nb");
    EXPECT_EQ(ctx->GetAllEditObject().size(), 3u);
    EXPECT_EQ(ctx->GetCaretPos(), 3);
    EXPECT_EQ(ctx->GetRegisteredObjectCount(), 3u);
    EXPECT_EQ(ctx->GetCommandManager()->GetUndoCount(), 1u);
    Make({{L"Number", L"true"}});
    Type(L"12");
    // "x" fails the Number rule, yet SetText still empties the context and its history: the "12"
    // is gone, the caret is at 0, and there are no undo steps.
    ctx->SetText(L"x");
    EXPECT_TRUE(ctx->IsEmpty());
    EXPECT_EQ(ctx->GetCaretPos(), 0);
    EXPECT_EQ(ctx->GetCommandManager()->GetUndoCount(), 0u);
}

// A long text's objects come from shared blocks: whatever order they go in
// (a range deleted, undone, the text replaced, two contexts at once, one
// ending), every object left reads as what was typed, with its own style.
TEST_F(ContextTest, LongTextsKeepEveryObjectThroughDeletesUndoAndReplacing) {
    MakeMultiLine();
    std::wstring text;
    // 120000 letters cycling a..z, with every 61st character (i % 61 == 60) a line break.
    for (size_t i = 0; i < 120000; ++i) text.push_back(i % 61 == 60 ? L'\n' : static_cast<wchar_t>(L'a' + i % 26));
    ctx->SetText(text);
    ASSERT_EQ(ctx->GetText(), text);
    auto other = std::make_unique<CVelourEditViewImpl>(nullptr);
    other->Init(UI::CXMLNode());
    // The second context types the first 50000 characters with its own style and color ids,
    // drawing on the same shared blocks.
    other->InsertText(text.substr(0, 50000), FALSE, L"ID_FONT_OTHER", L"ID_COLOR_OTHER");
    ctx->DeleteRange(1000, 90000);
    std::wstring cut = text;
    // DeleteRange includes both ends, so 1000..90000 removes 90000 - 1000 + 1 = 89001 characters.
    cut.erase(1000, 89001);
    EXPECT_EQ(ctx->GetText(), cut);
    ctx->Undo();
    EXPECT_EQ(ctx->GetText(), text);
    other->InsertText(L"xy", FALSE, L"", L"");
    ctx->SetText(L"short");
    EXPECT_EQ(ctx->GetText(), L"short");
    // Only the 5 objects of "short" stay registered after the replacement.
    EXPECT_EQ(ctx->GetRegisteredObjectCount(), 5u);
    ctx.reset();
    const std::wstring kept = other->GetText();
    EXPECT_EQ(kept, text.substr(0, 50000) + L"xy");
    EXPECT_EQ(other->GetAllEditObject()[0]->GetFontStyle(), L"ID_FONT_OTHER");
    EXPECT_EQ(other->GetAllEditObject()[0]->GetFontColor(), L"ID_COLOR_OTHER");
    // Index 50000 is the "x" typed with empty ids, so it falls back on the context's style.
    EXPECT_NE(other->GetAllEditObject()[50000]->GetFontStyle(), L"ID_FONT_OTHER");
}

// A character object keeps its text and its ids in a compact form: each id
// that is empty falls back on the context's, whichever of the two is set.
TEST_F(ContextTest, CharacterObjectsKeepTextAndEachIdApart) {
    Make({});
    ctx->SetFontStyle(L"ID_FONT_VIEW");
    ctx->SetFontColor(L"ID_COLOR_VIEW");
    const std::wstring viewStyle = ctx->GetFontStyle();
    const std::wstring viewColor = ctx->GetFontColor();
    ASSERT_EQ(viewStyle, L"ID_FONT_VIEW");
    ASSERT_EQ(viewColor, L"ID_COLOR_VIEW");
    struct Case {
        std::wstring text, style, color;
    };
    // The cases cover an empty text, a keycap pair, one to three letters, and each id either set
    // or empty.
    const Case cases[] = {
        {L"a", L"", L""},
        {L"1\u20E3", L"ID_FONT_A", L""},
        {L"b", L"", L"ID_COLOR_A"},
        {L"ab", L"", L""},
        {L"xyz", L"ID_FONT_A", L"ID_COLOR_A"},
        {L"", L"ID_FONT_B", L"ID_COLOR_A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.text + L"/" + c.style + L"/" + c.color));
        // The context owns what is made for it.
        const auto* object = new UI::CEditTextObject(ctx.get(), c.text, FALSE, c.style, c.color);
        EXPECT_EQ(object->GetText(), c.text);
        EXPECT_EQ(object->GetShowText(), c.text);
        // An empty id reads as the context's current one, set above.
        EXPECT_EQ(object->GetFontStyle(), c.style.empty() ? viewStyle : c.style);
        EXPECT_EQ(object->GetFontColor(), c.color.empty() ? viewColor : c.color);
    }
}

TEST_F(ContextTest, TextFormsAndImages) {
    Make({});
    Type(L"a");
    ctx->InsertImage(L"no-such-image.png", FALSE);
    Type(L"b");
    // The image counts as one space in the text. The image map keys it by index 1 and gives its
    // path, and the image object's own GetText is the path.
    EXPECT_EQ(ctx->GetText(), L"a b");
    EXPECT_EQ(ctx->GetTextInRange(1, 3), L" b");
    std::map<int32_t, std::wstring> images;
    ctx->GetAllImage(images);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[1], L"no-such-image.png");
    EXPECT_EQ(ctx->GetAllEditObject()[1]->GetText(), L"no-such-image.png");
    // A selection of exactly the image gives its path and enables save-as. A selection that also
    // takes "a" gives no image and disables it.
    ctx->SetSel(1, 2);
    EXPECT_EQ(ctx->GetSelectedImage(), L"no-such-image.png");
    EXPECT_TRUE(ctx->IsSaveAsEnable());
    EXPECT_EQ(ctx->GetImageInRange(1, 2), L"no-such-image.png");
    ctx->SetSel(0, 2);
    EXPECT_EQ(ctx->GetSelectedImage(), L"");
    EXPECT_FALSE(ctx->IsSaveAsEnable());
}

TEST_F(ContextTest, SelectionIsOneRun) {
    Make({});
    Type(L"abcdef");
    int32_t first = 0, last = 0;
    // With no selection, both ends read 0.
    ctx->GetSel(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    ctx->SetSel(2, 4);
    ctx->GetSel(first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(ctx->GetSelCount(), 2u);
    // An end past the text is clamped to its length, 6.
    ctx->SetSel(3, 99);
    ctx->GetSel(first, last);
    EXPECT_EQ(last, 6);
    ctx->SelectAll();
    // SelectAll also moves the caret to the end.
    EXPECT_EQ(ctx->GetSelCount(), 6u);
    EXPECT_EQ(ctx->GetCaretPos(), 6);
    ctx->SetSelNone();
    EXPECT_FALSE(ctx->IsSelected());
}

TEST_F(ContextTest, AnchorFollowsTheCaretOnlyWithoutSelection) {
    Make({});
    Type(L"abcdef");
    // With nothing selected, the anchor moves with the caret.
    ctx->SetCaretPos(2);
    EXPECT_EQ(ctx->GetAnchor(), 2u);
    ctx->SetSel(2, 4);
    // With a selection, moving the caret to its other end leaves the anchor at 2.
    ctx->SetCaretPos(4);
    EXPECT_EQ(ctx->GetAnchor(), 2u);
}

TEST_F(ContextTest, DeletingForwardAndBackward) {
    Make({});
    Type(L"abcd");
    ctx->SetCaretPos(1);
    // Delete removes "b", the character after caret 1, and the caret stays at 1.
    ctx->Delete();
    EXPECT_EQ(ctx->GetText(), L"acd");
    EXPECT_EQ(ctx->GetCaretPos(), 1);
    // DeleteBackward removes "a" and moves the caret to 0. At 0 it does nothing, and neither does
    // Delete at the end.
    ctx->DeleteBackward();
    EXPECT_EQ(ctx->GetText(), L"cd");
    EXPECT_EQ(ctx->GetCaretPos(), 0);
    ctx->DeleteBackward();
    EXPECT_EQ(ctx->GetText(), L"cd");
    ctx->SetCaretPos(2);
    ctx->Delete();
    EXPECT_EQ(ctx->GetText(), L"cd");
    ctx->SetSel(0, 2);
    // With a selection, DeleteBackward removes the whole selection rather than one character.
    ctx->DeleteBackward();
    EXPECT_TRUE(ctx->IsEmpty());
    EXPECT_EQ(ctx->GetCaretPos(), 0);
}

TEST_F(ContextTest, ClearInAReadOnlyEditOnlySelects) {
    Make({{L"ReadOnly", L"true"}});
    Type(L"abc");
    // In read-only mode Clear selects all 3 characters instead of removing them. Editable, it
    // empties the context as one undoable step.
    ctx->Clear();
    EXPECT_EQ(ctx->GetText(), L"abc");
    EXPECT_EQ(ctx->GetSelCount(), 3u);
    Make({});
    Type(L"abc");
    ctx->Clear();
    EXPECT_TRUE(ctx->IsEmpty());
    ctx->Undo();
    EXPECT_EQ(ctx->GetText(), L"abc");
}

TEST_F(ContextTest, PasswordShowsStarsButReadsTheText) {
    Make({{L"Password", L"true"}});
    // Letters show as "*" and a tab as four spaces, while GetText still gives the real text. A
    // hyperlink inserted afterwards also shows as "*".
    Type(L"a\tb");
    const auto& objects = ctx->GetAllEditObject();
    EXPECT_EQ(objects[0]->GetShowText(), L"*");
    EXPECT_EQ(objects[1]->GetShowText(), L"    ");
    EXPECT_EQ(ctx->GetText(), L"a\tb");
    ctx->InsertHyperlink(L"u", 0, FALSE, L"", L"");
    EXPECT_EQ(objects.back()->GetShowText(), L"*");
}

TEST_F(ContextTest, NewLineHasNoWidthAndTheDefaultHeight) {
    Make({{L"MultiLine", L"true"}});
    ctx->InsertNewLine();
    UI::CVelourEditObject* nl = ctx->GetAllEditObject()[0];
    // A line break takes no width and has the height of the default line.
    EXPECT_EQ(nl->GetSize(), UI::CSize(0, ctx->GetDefaultLineHeight()));
    EXPECT_EQ(nl->GetText(), L"\n");
    EXPECT_TRUE(nl->IsNewLine());
}

TEST_F(ContextTest, FontStyleChangeMeasuresTheDefaultLineHeight) {
    Make({});
    ctx->SetFontStyle(L"ID_FONT_NORMAL");
    // The default line height equals the height measured for all 52 ASCII letters in the newly set
    // font.
    const UI::CSize letters = UI::VelourUI::MesureSize(
        RECT{}, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", L"ID_FONT_NORMAL", FALSE);
    EXPECT_EQ(ctx->GetDefaultLineHeight(), letters.cy);
}

class NoticeTest : public EditDialogTest {};

TEST_F(NoticeTest, TextChangesAreSentToTheOwner) {
    CNoticeDialog* dialog = MakeDialog(200, 100);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsInitDialogFinish());
    auto* view = new CTestEditView(dialog, FALSE);
    view->SetId(9);
    view->SetRect(UI::CRect(0, 0, 200, 30));
    // The notice is sent, not posted: it is there before any Pump, with the view's id 9 as wParam
    // and the view as lParam.
    view->impl->InsertText(L"abc", FALSE, L"", L"");
    // Sent, not posted: here before any pumping.
    auto n = Notices(UI::WM_VELOUR_EDIT_TEXT_CHANGE);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].wParam, 9u);
    EXPECT_EQ(n[0].lParam, reinterpret_cast<LPARAM>(view));
    // DeleteAt, Undo and SetText each add one notice, for 4 in all. After
    // SetNotifyTextChange(FALSE), a further insertion adds none.
    view->impl->DeleteAt(0);
    view->impl->Undo();
    view->impl->SetText(L"");
    EXPECT_EQ(Notices(UI::WM_VELOUR_EDIT_TEXT_CHANGE).size(), 4u);
    view->impl->SetNotifyTextChange(FALSE);
    view->impl->InsertText(L"x", FALSE, L"", L"");
    EXPECT_EQ(Notices(UI::WM_VELOUR_EDIT_TEXT_CHANGE).size(), 4u);
}

TEST_F(NoticeTest, LinkClickOpensOrPostsOnlyAfterAPressOnIt) {
    CNoticeDialog* dialog = MakeDialog(200, 100);
    ASSERT_NE(dialog, nullptr);
    auto* view = new CTestEditView(dialog, FALSE);
    view->SetRect(UI::CRect(0, 0, 200, 30));
    view->impl->InsertHyperlink(L"ab", 1234, FALSE, L"", L"");
    auto* a = static_cast<UI::CEditHyperlinkObject*>(view->impl->GetAllEditObject()[0]);
    auto* b = static_cast<UI::CEditHyperlinkObject*>(view->impl->GetAllEditObject()[1]);
    BOOL handled = FALSE;
    // The press is on "a" but the release is on "b", so no command comes. A release on "a" posts
    // WM_COMMAND with 1234, and it shows only after the Pump.
    a->HandleLButtonDown(0, 0, handled);
    b->HandleLButtonUp(0, 0);
    Pump();
    EXPECT_TRUE(Notices(WM_COMMAND).empty());
    a->HandleLButtonUp(0, 0);
    Pump();
    auto n = Notices(WM_COMMAND);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].wParam, 1234u);
    // A new text forgets the pressed link.
    view->impl->SetText(L"z");
    EXPECT_EQ(view->impl->GetPressedHyperlink(), nullptr);
}

TEST_F(NoticeTest, EmbeddedViewIsOwnedByItsObjectOnly) {
    CNoticeDialog* dialog = MakeDialog(200, 100);
    ASSERT_NE(dialog, nullptr);
    auto* view = new CTestEditView(dialog, TRUE);
    view->SetRect(UI::CRect(0, 0, 200, 100));
    // The embedded view is made with the edit view as parent, yet only the object owns it.
    auto* embedded = new UI::CVelourView(view);
    embedded->SetText(L"tag");
    embedded->SetLayoutWidth(30);
    embedded->SetLayoutHeight(10);
    view->impl->InsertView(embedded);
    // The caret is the edit view's only child; the embedded view is not one.
    ASSERT_EQ(view->GetAllChild().size(), 1u);
    EXPECT_EQ(view->GetAllChild().front(), static_cast<UI::CVelourView*>(view->impl->GetCaret()));
    EXPECT_EQ(embedded->GetParent(), view);
    auto* object = view->impl->GetAllEditObject()[0];
    EXPECT_TRUE(object->IsView());
    EXPECT_EQ(object->GetText(), L"tag");
    // Its size is the layout size 30x10. It reads as one space in the context's text, while the
    // object's own text is the view's "tag".
    EXPECT_EQ(object->GetSize(), UI::CSize(30, 10));
    EXPECT_EQ(view->impl->GetText(), L" ");
    // Bottom-aligned in a taller slot.
    object->SetRect(UI::CRect(0, 0, 30, 25));
    EXPECT_EQ(embedded->GetRect(), UI::CRect(0, 15, 30, 25));
    // Deleting the view tree and the context deletes the embedded view once.
}

}  // namespace
}  // namespace edit_test
