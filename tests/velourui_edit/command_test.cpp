// Commands: how inserted text becomes objects, the limit, and undo and redo
// moving the very same objects.
#include "edit_support.h"

namespace edit_test {
namespace {

using UI::CVelourEditViewImpl;

// A context with no view, whose engines are made before each test.
class CommandTest : public ::testing::Test {
protected:
    CommandTest() { ctx.CreateEngines(); }
    // Inserts at the caret with the context's own style and color, since both ids are empty.
    void Type(const std::wstring& text) { ctx.InsertText(text, FALSE, L"", L""); }
    std::vector<std::wstring> Pieces() const {
        std::vector<std::wstring> out;
        for (const UI::CVelourEditObject* o : ctx.GetAllEditObject()) out.push_back(o->GetText());
        return out;
    }
    CVelourEditViewImpl ctx{nullptr};
};

TEST_F(CommandTest, TextIsCutIntoOneObjectPerCharacter) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> pieces;
    };
    // Both "\r\n" and a lone "\r" become one "\n" object. A tab is its own object. A surrogate
    // pair stays one object, and a digit followed by U+20E3 stays one object.
    const Case cases[] = {
        {L"a\r\nb\rc", {L"a", L"\n", L"b", L"\n", L"c"}},
        {L"x\ty", {L"x", L"\t", L"y"}},
        // Characters outside the basic plane are one object each, whatever
        // their range.
        {L"\U0001F600\U00020000", {L"\U0001F600", L"\U00020000"}},
        {L"1\u20E3z", {L"1\u20E3", L"z"}},
    };
    for (const Case& c : cases) {
        ctx.SetText(L"");
        Type(c.text);
        EXPECT_EQ(Pieces(), c.pieces);
    }
    ctx.SetText(L"");
    Type(L"x\ty");
    // The tab is a CEditTabKeyObject, not a line break, and GetText gives the tab back unchanged.
    ASSERT_EQ(ctx.GetAllEditObject().size(), 3u);
    EXPECT_TRUE(dynamic_cast<UI::CEditTabKeyObject*>(ctx.GetAllEditObject()[1]) != nullptr);
    EXPECT_TRUE(ctx.GetAllEditObject()[1]->IsNewLine() == FALSE);
    EXPECT_EQ(ctx.GetText(), L"x\ty");
}

// With a limit of 5, "abc" leaves room for 2, so "defgh" keeps only "de", and "z" is dropped
// whole. Selecting 1..3 and typing "XYZ" first removes "bc", which leaves room for 2, so "XY" goes
// in.
TEST_F(CommandTest, LimitCutsTheInsertion) {
    ctx.SetLimit(5);
    Type(L"abc");
    Type(L"defgh");
    EXPECT_EQ(ctx.GetText(), L"abcde");
    Type(L"z");
    EXPECT_EQ(ctx.GetText(), L"abcde");
    // Replacing two selected letters by three: the selection goes first,
    // leaving room for two.
    ctx.SetSel(1, 3);
    ctx.SetCaretPos(3);
    Type(L"XYZ");
    EXPECT_EQ(ctx.GetText(), L"aXYde");
}

// The limit of 3 counts UTF-16 units: 'a' is 1 and the first emoji is 2, which makes 3. The second
// emoji would make 5, so it is dropped whole. A limit of -1 becomes the largest unsigned value.
TEST_F(CommandTest, LimitCountsUtf16UnitsAndNeverSplitsACharacter) {
    ctx.SetLimit(3);
    Type(L"a\U0001F600\U0001F601");
    EXPECT_EQ(ctx.GetText(), L"a\U0001F600");
    ctx.SetText(L"");
    ctx.SetLimit(-1);  // compared unsigned: never cuts
    Type(L"abcdef");
    EXPECT_EQ(ctx.GetText(), L"abcdef");
}

// Undo restores the exact object pointers from before. The undone x stays alive but hidden, and
// Redo puts the same pointer back at index 0.
TEST_F(CommandTest, UndoAndRedoMoveTheSameObjects) {
    Type(L"abc");
    const std::vector<UI::CVelourEditObject*> before = ctx.GetAllEditObject();
    ctx.SetCaretPos(0);
    Type(L"x");
    EXPECT_EQ(ctx.GetText(), L"xabc");
    UI::CVelourEditObject* x = ctx.GetAllEditObject()[0];
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"abc");
    EXPECT_EQ(ctx.GetAllEditObject(), before);
    EXPECT_FALSE(x->IsVisible());
    ctx.Redo();
    EXPECT_EQ(ctx.GetText(), L"xabc");
    EXPECT_EQ(ctx.GetAllEditObject()[0], x);
    EXPECT_TRUE(x->IsVisible());
}

// One Undo gives back both the removed "bc" and caret 3. After Redo, two Undos leave nothing,
// which shows that the first typing of "abcd" was a single step.
TEST_F(CommandTest, InsertionOverASelectionIsOneStep) {
    Type(L"abcd");
    ctx.SetSel(1, 3);
    ctx.SetCaretPos(3);
    Type(L"X");
    EXPECT_EQ(ctx.GetText(), L"aXd");
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"abcd");
    EXPECT_EQ(ctx.GetCaretPos(), 3);
    ctx.Redo();
    EXPECT_EQ(ctx.GetText(), L"aXd");
    ctx.Undo();
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"");
}

// DeleteRange takes both ends: (0,1) removes "ab", and (2,2) removes only "c". After "zz" shifts
// every index by 2, undoing the delete still puts "c" back after "b".
TEST_F(CommandTest, DeleteUndoRedo) {
    Type(L"abc");
    ctx.DeleteRange(0, 1);
    EXPECT_EQ(ctx.GetText(), L"c");
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"abc");
    ctx.Redo();
    EXPECT_EQ(ctx.GetText(), L"c");
    // Anchored deletes find their anchor wherever it now stands.
    ctx.SetText(L"abcd");
    ctx.DeleteRange(2, 2);  // c, anchored on b
    ctx.SetCaretPos(0);
    Type(L"zz");
    EXPECT_EQ(ctx.GetText(), L"zzabd");
    ctx.Undo();  // zz
    ctx.Undo();  // c back after b
    EXPECT_EQ(ctx.GetText(), L"abcd");
}

// After two undos there are 2 redo steps. Typing "c" drops both, so Redo then leaves "c"
// unchanged.
TEST_F(CommandTest, NewCommandEmptiesRedo) {
    Type(L"a");
    Type(L"b");
    ctx.Undo();
    ctx.Undo();
    EXPECT_EQ(ctx.GetCommandManager()->GetRedoCount(), 2u);
    Type(L"c");
    EXPECT_EQ(ctx.GetCommandManager()->GetRedoCount(), 0u);
    ctx.Redo();
    EXPECT_EQ(ctx.GetText(), L"c");
}

// In read-only mode the insertion still shows at caret 2, but the 2-letter selection is neither
// replaced nor cleared. Nothing is recorded for Undo, and Delete removes nothing.
TEST_F(CommandTest, ReadOnlyInsertsShowButCannotBeUndone) {
    Type(L"ab");
    ctx.SetReadOnly(TRUE);
    ctx.SetSel(0, 2);
    ctx.SetCaretIndex(2);
    Type(L"c");
    // The selection stays; the insertion lands at the caret.
    EXPECT_EQ(ctx.GetText(), L"abc");
    EXPECT_EQ(ctx.GetSelCount(), 2u);
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"abc");
    ctx.Delete();
    EXPECT_EQ(ctx.GetText(), L"abc");
}

// The insertion of "c" is anchored on "b". RemoveRange takes "b" out without a command, so Undo
// finds no anchor and leaves "ac" as it is.
TEST_F(CommandTest, UndoWithAGoneAnchorRemovesNothing) {
    Type(L"ab");
    ctx.SetCaretPos(2);
    Type(L"c");  // anchored on b
    ctx.GetCommandManager()->ClearRedo();
    // Take b out behind the command's back.
    ctx.RemoveRange(1, 1);
    EXPECT_EQ(ctx.GetText(), L"ac");
    ctx.Undo();
    EXPECT_EQ(ctx.GetText(), L"ac");
}

// Each of the two characters becomes its own hyperlink object carrying the whole URL "go" and
// command id 7.
TEST_F(CommandTest, LinksHoldTheWholeText) {
    ctx.InsertHyperlink(L"go", 7, FALSE, L"", L"");
    ASSERT_EQ(ctx.GetAllEditObject().size(), 2u);
    for (UI::CVelourEditObject* o : ctx.GetAllEditObject()) {
        auto* link = dynamic_cast<UI::CEditHyperlinkObject*>(o);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->GetURL(), L"go");
        EXPECT_EQ(link->GetCommandId(), 7u);
    }
    EXPECT_EQ(ctx.GetText(), L"go");
}

// Only a digit followed by exactly U+20E3 counts; a trailing character spoils it. The length
// counts UTF-16 units: 'a' plus a surrogate pair gives 3.
TEST(EmojiPrefix, OnlyTheKeycapPairs) {
    EXPECT_TRUE(UI::IsEmojiPrefix(L"1\u20E3"));
    EXPECT_FALSE(UI::IsEmojiPrefix(L"12"));
    EXPECT_FALSE(UI::IsEmojiPrefix(L"1\u20E3x"));
    EXPECT_EQ(UI::EditUtf16Length(L"a\U0001F600"), 3u);
}

}  // namespace
}  // namespace edit_test
