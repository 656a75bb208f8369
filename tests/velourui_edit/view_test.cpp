// Edit views in a dialog: typing, the input method, the caret, selection by
// keys and mouse, undo, the clipboard, drags between views, the hot-key
// field and a few pixels.
#include "edit_support.h"

#include "image_fixture.h"
#include "res_test_support.h"

#include "plat/clipboard.h"
#include "plat/text.h"
#include "plat/user_headless.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/VelourFactory.h"
#include "plat/dnd.h"
#include "velourui/EditCaret.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourHotKeyView.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <filesystem>

namespace edit_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourEditView;
using Attributes = std::vector<std::pair<std::wstring, std::wstring>>;

// Wide strings are compared as UTF-8 so that gtest prints differing texts readably.
std::string U8(const std::wstring& s) { return plat::WideToUtf8(s); }

// Dialog that also records the edit focus notices and the hot-key notice, so Notices can return
// them.
class CEditNoticeDialog : public CNoticeDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    LRESULT OnSetFocus(WPARAM w, LPARAM l) { return Record(UI::WM_VELOUR_EDIT_SET_FOCUS, w, l); }
    LRESULT OnKillFocus(WPARAM w, LPARAM l) { return Record(UI::WM_VELOUR_EDIT_KILL_FOCUS, w, l); }
    LRESULT OnHotKey(WPARAM w, LPARAM l) { return Record(UI::WM_VELOUR_HOTKEY_CHANGE, w, l); }
};

VELOUR_BEGIN_MESSAGE_MAP(CEditNoticeDialog, CNoticeDialog)
    messageMap.AddHandle(UI::WM_VELOUR_EDIT_SET_FOCUS, &CEditNoticeDialog::OnSetFocus);
    messageMap.AddHandle(UI::WM_VELOUR_EDIT_KILL_FOCUS, &CEditNoticeDialog::OnKillFocus);
    messageMap.AddHandle(UI::WM_VELOUR_HOTKEY_CHANGE, &CEditNoticeDialog::OnHotKey);
VELOUR_END_MESSAGE_MAP()

class EditViewTest : public EditDialogTest {
protected:
    // Each test gets a shown 400 by 300 popup holding the focus, set as the main window, and an
    // empty clipboard so nothing copied earlier can show up.
    void SetUp() override {
        EditDialogTest::SetUp();
        auto* dialog = new CEditNoticeDialog();
        ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
        ::SetWindowPos(dialog->GetHWND(), HWND(), 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        dialog->ShowWindow(SW_SHOW);
        ::SetFocus(dialog->GetHWND());
        Pump();
        m_dialog = dialog;
        // Library timers (the caret's blink) run on the main window.
        UI::VelourUI::SetMainWnd(dialog);
        ::plat::OpenClipboard(HWND());
        ::plat::EmptyClipboard();
        ::plat::CloseClipboard();
    }

    // An edit view built as a layout builds it, with the focus.
    template <typename T = CVelourEditView>
    T* Make(const Attributes& attributes, CRect rect = CRect(10, 10, 210, 40), int32_t id = 7) {
        // The id and the attributes are set before the rectangle, and the node is named
        // VelourEditView whatever T is; the view is a child of the dialog.
        auto* view = new T(m_dialog);
        UI::CXMLNode node;
        node.SetName(L"VelourEditView");
        for (const auto& [name, value] : attributes) node.SetAttribute(name, value);
        view->SetId(id);
        view->InitAttribute(node);
        view->SetRect(rect);
        return view;
    }
    // Moves the dialog's focus and pumps so the focus messages and notices arrive before the next
    // check.
    void Focus(UI::CVelourView* view) {
        m_dialog->SetFocusView(view);
        Pump();
    }
    // Presses and releases one key, with an optional character, then pumps.
    static void Press(int vk, wchar_t ch = 0) {
        plat::headless::KeyPress(vk, ch);
        Pump();
    }
    // Each character goes as a key down and up with no virtual key, so only the character arrives;
    // the queue is pumped once at the end.
    static void Type(const std::wstring& text) {
        for (wchar_t c : text) {
            plat::headless::Key(0, true, c);
            plat::headless::Key(0, false, c);
        }
        Pump();
    }
    // Holds the modifier down around the key press, as a shortcut would.
    static void WithKey(int modifier, int vk) {
        plat::headless::Key(modifier, true);
        plat::headless::KeyPress(vk);
        plat::headless::Key(modifier, false);
        Pump();
    }
    // Reads the selection ends into -1 defaults.
    static std::pair<int32_t, int32_t> Sel(CVelourEditView* view) {
        int32_t first = -1, last = -1;
        view->GetSel(first, last);
        return {first, last};
    }
    // The middle of object i's rectangle (content = window coordinates
    // while nothing is scrolled).
    static CPoint Mid(CVelourEditView* view, size_t i) {
        // at() rather than [] so a wrong index fails the test with an exception.
        const CRect r = view->GetAllEditObject().at(i)->GetRect();
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static CPoint Left(CVelourEditView* view, size_t i) {
        const CRect r = view->GetAllEditObject().at(i)->GetRect();
        // The left edge itself: narrow glyphs (4 px) put a point further in past their middle.
        return CPoint(r.left, (r.top + r.bottom) / 2);
    }
};

// ---- Typing, keys and undo. ----

TEST_F(EditViewTest, KeySequencesGiveTextSelectionAndCaret) {
    struct Step {
        int modifier;  // 0, VK_SHIFT or VK_CONTROL
        int vk;
    };
    struct Case {
        const char* name;
        std::wstring start;  // typed first
        std::vector<Step> steps;
        std::wstring text;
        std::pair<int32_t, int32_t> sel;  // (-1, -1): nothing selected
        int32_t caret;
    };
    const int S = VK_SHIFT, C = VK_CONTROL;
    // Each case starts from a fresh focused edit with start typed and the caret at its end. In
    // shift-left twice, shift-right the anchor stays at 3: the caret goes to 2, then 1, then back
    // to 2, leaving 2 to 3 selected. In the astral case the caret starts at 3 after a, the emoji
    // and b; two Lefts bring it to 1 and Backspace removes a. In the emoji case the selection 1 to
    // 6 is 1 plus the sequence's five code points.
    const Case cases[] = {
        {"left at start stays", L"", {{0, VK_LEFT}}, L"", {-1, -1}, 0},
        {"right at end stays", L"ab", {{0, VK_RIGHT}}, L"ab", {-1, -1}, 2},
        {"shift-left twice, shift-right", L"abcde", {{0, VK_HOME}, {0, VK_RIGHT}, {0, VK_RIGHT}, {0, VK_RIGHT},
          {S, VK_LEFT}, {S, VK_LEFT}, {S, VK_RIGHT}}, L"abcde", {2, 3}, 2},
        {"shift-right grows", L"abcde", {{0, VK_HOME}, {0, VK_RIGHT}, {0, VK_RIGHT}, {0, VK_RIGHT},
          {S, VK_RIGHT}, {S, VK_RIGHT}}, L"abcde", {3, 5}, 5},
        {"shift-home spans from caret", L"abcde", {{0, VK_HOME}, {0, VK_RIGHT}, {0, VK_RIGHT}, {0, VK_RIGHT},
          {S, VK_HOME}}, L"abcde", {0, 3}, 3},
        {"left with selection goes to its start", L"abcde", {{C, 'A'}, {0, VK_LEFT}}, L"abcde", {-1, -1}, 0},
        {"right with selection goes to its end", L"abcde", {{C, 'A'}, {0, VK_RIGHT}}, L"abcde", {-1, -1}, 5},
        {"backspace and delete", L"abcd", {{0, VK_BACK}, {0, VK_HOME}, {0, VK_DELETE}}, L"bc", {-1, -1}, 0},
        {"typing replaces the selection", L"abc", {{C, 'A'}}, L"abc", {0, 3}, 3},
        {"undo and redo", L"ab", {{0, VK_BACK}, {C, 'Z'}}, L"ab", {-1, -1}, 2},
        {"redo after undo", L"ab", {{0, VK_BACK}, {C, 'Z'}, {C, 'Y'}}, L"a", {-1, -1}, 1},
        // A character outside the basic plane is one step.
        {"astral character", L"a\U0001F600b", {{0, VK_LEFT}, {0, VK_LEFT}, {0, VK_BACK}}, L"\U0001F600b", {-1, -1},
         0},
        // A base letter with its combining mark moves and goes as one.
        {"combining mark", L"xe\u0301", {{0, VK_LEFT}}, L"xe\u0301", {-1, -1}, 1},
        {"combining mark backspace", L"xe\u0301", {{0, VK_BACK}}, L"x", {-1, -1}, 1},
        // A family emoji of five code points is one character.
        {"emoji sequence", L"a\U0001F468\u200D\U0001F469\u200D\U0001F467",
         {{0, VK_LEFT}, {S, VK_RIGHT}}, L"a\U0001F468\u200D\U0001F469\u200D\U0001F467", {1, 6}, 1},
    };
    // Each case builds its own view and deletes it afterwards, taking the focus away first so the
    // deleted view does not keep it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVelourEditView* view = Make({});
        Focus(view);
        Type(c.start);
        for (const Step& s : c.steps) {
            if (s.modifier != 0)
                WithKey(s.modifier, s.vk);
            else
                Press(s.vk);
        }
        EXPECT_EQ(U8(view->GetText()), U8(c.text));
        EXPECT_EQ(Sel(view), c.sel);
        EXPECT_EQ(view->GetCaretPos(), c.caret);
        m_dialog->SetFocusView(nullptr);
        m_dialog->DeleteChild(view);
    }
}

// The Number filter drops the letter, and only the two accepted digits post a text-change notice.
TEST_F(EditViewTest, TypingNotifiesAndRespectsFiltersAndReadOnly) {
    CVelourEditView* digits = Make({{L"Number", L"true"}});
    Focus(digits);
    Type(L"1a2");
    EXPECT_EQ(digits->GetText(), L"12");
    EXPECT_EQ(Notices(UI::WM_VELOUR_EDIT_TEXT_CHANGE).size(), 2u);
    // A read-only edit keeps its text through typing, both deletions and undo.
    CVelourEditView* fixed = Make({{L"ReadOnly", L"true"}, {L"Text", L"keep"}}, CRect(10, 50, 210, 80), 8);
    Focus(fixed);
    Type(L"x");
    Press(VK_BACK);
    Press(VK_DELETE);
    WithKey(VK_CONTROL, 'Z');
    EXPECT_EQ(fixed->GetText(), L"keep");
}

// Return adds a line break only in a MultiLine edit; the single-line edit ignores it.
TEST_F(EditViewTest, ReturnBreaksLinesOnlyInMultiLineEdits) {
    CVelourEditView* multi = Make({{L"MultiLine", L"true"}}, CRect(10, 10, 210, 110));
    Focus(multi);
    Type(L"a");
    Press(VK_RETURN);
    Type(L"b");
    EXPECT_EQ(multi->GetText(), L"a\nb");
    CVelourEditView* single = Make({}, CRect(10, 120, 210, 150), 8);
    Focus(single);
    Type(L"a");
    Press(VK_RETURN);
    EXPECT_EQ(single->GetText(), L"a");
}

TEST_F(EditViewTest, InputMethodCommitsAndLosingFocusCancelsComposition) {
    CVelourEditView* view = Make({});
    Focus(view);
    plat::headless::ImeStartComposition();
    plat::headless::ImeComposition(L"ni");
    // The committed string holds U+4F60 and U+20000, a character outside the basic plane, and the
    // view makes exactly two objects of it.
    plat::headless::ImeResult(L"\u4f60\U00020000");
    plat::headless::ImeEndComposition();
    Pump();
    EXPECT_EQ(U8(view->GetText()), U8(L"\u4f60\U00020000"));
    EXPECT_EQ(view->GetAllEditObject().size(), 2u);

    plat::headless::ImeStartComposition();
    plat::headless::ImeComposition(L"hao");
    Pump();
    // Taking the focus away during a composition leaves the window's input context with an empty
    // composition string.
    m_dialog->SetFocusView(nullptr);
    HIMC context = ::ImmGetContext(m_dialog->GetHWND());
    EXPECT_EQ(::ImmGetCompositionString(context, static_cast<DWORD>(GCS_COMPSTR), nullptr, 0), 0);
    ::ImmReleaseContext(m_dialog->GetHWND(), context);
}

// ---- Caret. ----

TEST_F(EditViewTest, CaretPlacementBlinkAndInputMethodPosition) {
    CVelourEditView* view = Make({}, CRect(10, 10, 210, 50));
    // An empty single-line edit centres its caret: in the 40-high view at y 10 the top is 10 + (40
    // - h) / 2.
    const int32_t h = view->GetImpl()->GetDefaultLineHeight();
    const CRect empty = view->GetImpl()->GetCaretRectFromIndex(0);
    EXPECT_EQ(empty.left, 10);
    EXPECT_EQ(empty.top, 10 + (40 - h) / 2);
    EXPECT_EQ(empty.Height(), h);

    UI::CVelourEditCaret* caret = view->GetImpl()->GetCaret();
    ASSERT_NE(caret, nullptr);
    // The caret stays hidden until the view has the focus.
    EXPECT_EQ(caret->GetState(), UI::ViewState::Hidden);
    Focus(view);
    EXPECT_NE(caret->GetState(), UI::ViewState::Hidden);
    Type(L"ab");
    EXPECT_TRUE(caret->IsShown());
    const CRect after = view->GetCaretRect();
    // After ab the caret is one pixel wide, on the last pixel column of object 1.
    EXPECT_EQ(after.left, view->GetAllEditObject()[1]->GetRect().right - 1);
    EXPECT_EQ(after.Width(), 1);

    // The blink flips every 500 ms; a key restarts it with the line drawn.
    plat::headless::AdvanceClock(500);
    Pump();
    EXPECT_FALSE(caret->IsShown());
    Press(VK_LEFT);
    EXPECT_TRUE(caret->IsShown());

    // The input method opens one pixel right of the caret's top.
    HIMC context = ::ImmGetContext(m_dialog->GetHWND());
    COMPOSITIONFORM form{};
    ASSERT_TRUE(::ImmGetCompositionWindow(context, &form));
    ::ImmReleaseContext(m_dialog->GetHWND(), context);
    const CRect now = view->GetCaretRect();
    // The composition window is read after the Left press, so it follows the caret's new place.
    EXPECT_EQ(form.ptCurrentPos.x, now.left + 1);
    EXPECT_EQ(form.ptCurrentPos.y, now.top);

    m_dialog->SetFocusView(nullptr);
    // Losing the focus hides the caret again.
    EXPECT_EQ(caret->GetState(), UI::ViewState::Hidden);
}

TEST_F(EditViewTest, ReadOnlyEditNeverShowsACaret) {
    CVelourEditView* view = Make({{L"ReadOnly", L"true"}, {L"Text", L"abc"}});
    Focus(view);
    EXPECT_FALSE(view->GetImpl()->GetCaret()->IsShown());
}

TEST_F(EditViewTest, SingleLineEndScrollsTheCaretIntoView) {
    CVelourEditView* view = Make({}, CRect(10, 10, 60, 40));
    Focus(view);
    // The 50-wide view scrolls until the caret's right edge, less the scroll position, meets the
    // right of the view's client area.
    Type(L"a long line of text that is wider than the box");
    const UI::ScrollInfo h = view->GetScrollInfo(FALSE);
    EXPECT_GT(h.nPos, 0);
    const CRect caret = view->GetCaretRect();
    const CRect area = view->GetImpl()->GetViewClientRect();
    EXPECT_EQ(caret.right - h.nPos, area.right);
    Press(VK_HOME);
    EXPECT_EQ(view->GetScrollInfo(FALSE).nPos, 0);
}

// ---- Mouse. ----

TEST_F(EditViewTest, ClickDragAndDoubleClickSelect) {
    CVelourEditView* view = Make({{L"Text", L"abcdefgh"}});
    BOOL handled = FALSE;
    // Left() aims at an object's left edge, which the hit test takes as the caret index of that
    // object.
    view->HandleLButtonDown(Left(view, 2), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(m_dialog->GetFocusView(), view);
    EXPECT_EQ(view->GetCaretPos(), 2);
    // Dragging right from the press at 2 selects 2 to 6 with the caret at the moving end; dragging
    // left of the anchor turns the range into 1 to 2.
    view->HandleMouseMove(Left(view, 6), MK_LBUTTON);
    EXPECT_EQ(Sel(view), std::make_pair(2, 6));
    EXPECT_EQ(view->GetCaretPos(), 6);
    view->HandleMouseMove(Left(view, 1), MK_LBUTTON);
    EXPECT_EQ(Sel(view), std::make_pair(1, 2));
    EXPECT_EQ(view->GetCaretPos(), 1);
    view->HandleLButtonUp(Left(view, 1));
    EXPECT_FALSE(view->IsSelecting());

    handled = FALSE;
    // A double click in the single word abcdefgh selects all eight characters.
    view->HandleLButtonDblClk(Mid(view, 3), handled);
    EXPECT_EQ(Sel(view), std::make_pair(0, 8));

    // With selection switched off a click does nothing at all.
    m_dialog->SetFocusView(nullptr);
    // The focus and the selection are cleared first, so the checks below see only the click's own
    // effect.
    view->SetSelNone();
    view->SetAllowSelect(FALSE);
    handled = FALSE;
    view->HandleLButtonDown(Left(view, 4), handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(m_dialog->GetFocusView(), nullptr);
}

TEST_F(EditViewTest, AClickClearsTheSelectionOfOtherEditViews) {
    CVelourEditView* a = Make({{L"Text", L"abc"}});
    CVelourEditView* b = Make({{L"Text", L"xyz"}}, CRect(10, 50, 210, 80), 8);
    a->SetSelAll();
    BOOL handled = FALSE;
    // Pressing and releasing in b, with no drag between, clears a's full selection.
    b->HandleLButtonDown(Left(b, 1), handled);
    b->HandleLButtonUp(Left(b, 1));
    EXPECT_FALSE(a->IsSelected());
}

// ---- Clipboard. ----

TEST_F(EditViewTest, CopyAndPasteTextAndXml) {
    CVelourEditView* from = Make({{L"MultiLine", L"true"}}, CRect(10, 10, 210, 110));
    // The text holds a line break, &, < and > and a backslash before n, each of which the XML form
    // must escape and Paste must restore.
    from->SetText(L"a\nb & <c> C:\\new");
    from->SetSelAll();
    from->Copy();
    // As plain text on the clipboard the line break becomes CR LF.
    EXPECT_EQ(U8(UI::VelourUI::GetTextFromClipboard()), U8(L"a\r\nb & <c> C:\\new"));
    const std::wstring xml = UI::VelourUI::GetXMLFromClipboard();
    // In the XML form the break is written as a backslash and n, the real backslash is doubled,
    // and &, < and > become entities.
    EXPECT_NE(xml.find(L"<Text>a\\nb &amp; &lt;c&gt; C:\\\\new</Text>"), std::wstring::npos) << U8(xml);

    CVelourEditView* to = Make({{L"MultiLine", L"true"}}, CRect(10, 120, 210, 200), 8);
    EXPECT_TRUE(to->IsPasteEnable());
    to->Paste();
    // The backslash before n stays a backslash; the line break stays one.
    EXPECT_EQ(U8(to->GetText()), U8(L"a\nb & <c> C:\\new"));
    WithKey(VK_CONTROL, 'Z');  // nothing focused: the key goes nowhere
    // The paste is one undo step: a single Undo empties the target.
    to->GetImpl()->Undo();
    EXPECT_EQ(to->GetText(), L"");
}

TEST_F(EditViewTest, CutInReadOnlyOnlyCopiesAndPasswordsNeverLeave) {
    CVelourEditView* fixed = Make({{L"ReadOnly", L"true"}, {L"Text", L"keep"}});
    fixed->SetSelAll();
    // Cut in a read-only edit copies the selection but leaves the text.
    fixed->Cut();
    EXPECT_EQ(fixed->GetText(), L"keep");
    EXPECT_EQ(UI::VelourUI::GetTextFromClipboard(), L"keep");

    // A Password edit copies nothing: after Copy and Cut the clipboard still holds keep from the
    // read-only edit, its XML form lacks the password text and the edit keeps it.
    CVelourEditView* secret = Make({{L"Password", L"true"}, {L"Text", L"hunter2"}}, CRect(10, 50, 210, 80), 8);
    secret->SetSelAll();
    secret->Copy();
    secret->Cut();
    EXPECT_EQ(UI::VelourUI::GetTextFromClipboard(), L"keep");
    EXPECT_EQ(UI::VelourUI::GetXMLFromClipboard().find(L"hunter2"), std::wstring::npos);
    EXPECT_EQ(secret->GetText(), L"hunter2");
}

TEST_F(EditViewTest, ForeignXmlThatIsBadInsertsNothing) {
    CVelourEditView* view = Make({{L"RichEdit", L"true"}, {L"Text", L"base"}});
    const std::wstring nested =
        L"<VelourEditViewXML><Text>a<Text>b</Text></Text></VelourEditViewXML>";
    // 2u << 20 gives 2,097,152 characters inside one Text element.
    const std::wstring huge = L"<VelourEditViewXML><Text>" + std::wstring(2u << 20, L'x') + L"</Text></VelourEditViewXML>";
    // An unclosed element, a wrong root, an empty root, a nested Text and the oversized text are
    // each refused, leaving base untouched.
    const std::wstring bad[] = {L"<VelourEditViewXML><Text>open", L"<Other><Text>x</Text></Other>",
                                L"<VelourEditViewXML/>", nested, huge};
    for (const std::wstring& xml : bad) {
        view->InsertXML(xml);
        EXPECT_EQ(view->GetText(), L"base") << U8(xml.substr(0, 60));
    }
    // The wrong root also disables Paste without looking at the text.
    UI::VelourUI::SetTextToClipboard(L"plain", m_dialog->GetHWND(), TRUE);
    UI::VelourUI::SetXMLToClipboard(L"<Other><Text>x</Text></Other>", m_dialog->GetHWND(), FALSE);
    EXPECT_FALSE(view->IsPasteEnable());
}

TEST_F(EditViewTest, PasteIsCutToTheLimitAndBlankXmlFallsBackToText) {
    CVelourEditView* limited = Make({{L"Limit", L"5"}});
    UI::VelourUI::SetTextToClipboard(std::wstring(100000, L'z'), m_dialog->GetHWND(), TRUE);
    // The Limit of 5 cuts a 100000-character paste to its first five characters.
    limited->Paste();
    EXPECT_EQ(limited->GetText(), L"zzzzz");

    CVelourEditView* rich = Make({{L"RichEdit", L"true"}}, CRect(10, 50, 210, 80), 8);
    UI::VelourUI::SetTextToClipboard(L"   ", m_dialog->GetHWND(), TRUE);
    UI::VelourUI::SetXMLToClipboard(L"<VelourEditViewXML>\n    <Text>   </Text>\n</VelourEditViewXML>\n",
                                    m_dialog->GetHWND(), FALSE);
    // The XML holds a Text of spaces only, and the rich edit ends up with the three spaces that
    // the plain text also holds.
    rich->Paste();
    EXPECT_EQ(rich->GetText(), L"   ");
}

TEST_F(EditViewTest, ImagesTravelAsXmlIntoRichEditsOnly) {
    const std::wstring image = L"ID_IMAGE_EDIT_TEST";
    CVelourEditView* rich = Make({{L"RichEdit", L"true"}});
    rich->AppendText(L"a");
    rich->AppendImage(image);
    rich->AppendText(L"b");
    // Each run becomes its own element, indented by four spaces and on its own line.
    const std::wstring xml = rich->GetXML();
    EXPECT_EQ(U8(xml), U8(L"<VelourEditViewXML>\n    <Text>a</Text>\n    <Image>" + image +
                            L"</Image>\n    <Text>b</Text>\n</VelourEditViewXML>\n"));
    // Indexes 1 to 2 are the image alone, between a and b.
    rich->SetSel(1, 2);
    rich->Copy();
    CVelourEditView* plain = Make({}, CRect(10, 50, 210, 80), 8);
    // A plain edit takes nothing from an image-only copy; a rich edit gets the image at index 0.
    plain->Paste();
    EXPECT_TRUE(plain->IsEmpty());
    CVelourEditView* other = Make({{L"RichEdit", L"true"}}, CRect(10, 90, 210, 120), 9);
    other->Paste();
    std::map<int32_t, std::wstring> images;
    other->GetAllImage(images);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], image);
}

// ---- Drag between views. ----

TEST_F(EditViewTest, DragMovesTheSelectionIntoAnotherViewAndKeepsItInItsOwn) {
    CVelourEditView* a = Make({{L"Text", L"hello world"}});
    CVelourEditView* b = Make({{L"Text", L"[]"}}, CRect(10, 50, 210, 80), 8);
    // Indexes 0 to 6 select hello and its trailing space.
    a->SetSel(0, 6);
    // Over the target: the caret shows the drop position.
    b->HandleDragMouseMove(Left(b, 1));
    EXPECT_EQ(m_dialog->GetFocusView(), b);
    EXPECT_EQ(b->GetCaretPos(), 1);
    // The source removes its selection and the target inserts it at its caret, so the text moves
    // from a into b.
    a->HandleDragSourceFinish();
    b->HandleDragTargetFinish();
    EXPECT_EQ(a->GetText(), L"world");
    EXPECT_EQ(b->GetText(), L"[hello ]");

    // Dropped on itself: nothing changes.
    b->SetSel(1, 7);
    b->HandleDragFinish();
    EXPECT_EQ(b->GetText(), L"[hello ]");
}

TEST_F(EditViewTest, ADragStartedByTheMouseDropsIntoAnotherView) {
    m_dialog->SetDrag(UI::CStringHelper::StringToDrag(L"XML"));
    CVelourEditView* a = Make({{L"Text", L"drag me"}});
    CVelourEditView* b = Make({{L"Text", L"<>"}}, CRect(10, 50, 210, 80), 8);
    a->SetSel(0, 4);
    POINT target{Left(b, 1).x, Left(b, 1).y};
    ::ClientToScreen(m_dialog->GetHWND(), &target);
    // The queued input moves twice to b's first caret point with the button held, then releases
    // there; the point is turned into screen coordinates first.
    plat::headless::QueueDragInput({{m_dialog->GetHWND(), target, MK_LBUTTON},
                                    {m_dialog->GetHWND(), target, MK_LBUTTON},
                                    {m_dialog->GetHWND(), target, 0}});
    BOOL handled = FALSE;
    const CPoint press = Mid(a, 1);
    // Pressing inside the selected drag and moving 10 pixels with the button held starts the drag
    // that the queued input finishes: drag leaves a and lands between < and >.
    a->HandleLButtonDown(press, handled);
    a->HandleMouseMove(CPoint(press.x + 10, press.y), MK_LBUTTON);
    Pump();
    EXPECT_EQ(a->GetText(), L" me");
    EXPECT_EQ(b->GetText(), L"<drag>");
}

// ---- Views of the other kinds. ----

TEST_F(EditViewTest, HotKeyFieldTurnsKeysIntoCombinations) {
    auto* view = Make<UI::CVelourHotKeyView>({});
    Focus(view);
    // A bare letter is stored with Ctrl and Shift added: modifiers 3, key 65, and the notice
    // carries the view id 7 in wParam.
    Press('A');
    WORD vk = 0, mods = 0;
    view->GetHotKey(vk, mods);
    EXPECT_EQ(view->GetText(), L"Ctrl + Shift + A");
    EXPECT_EQ(vk, 65);
    EXPECT_EQ(mods, 3);
    ASSERT_EQ(Notices(UI::WM_VELOUR_HOTKEY_CHANGE).size(), 1u);
    EXPECT_EQ(Notices(UI::WM_VELOUR_HOTKEY_CHANGE)[0].wParam, 7u);

    // A function key stands alone, with no modifiers.
    Press(VK_F5);
    view->GetHotKey(vk, mods);
    EXPECT_EQ(view->GetText(), L"F5");
    EXPECT_EQ(vk, VK_F5);
    EXPECT_EQ(mods, 0);

    // Key 0x67, the numeric-pad 7, held with Alt gives modifiers 4; together with 3 for Ctrl +
    // Shift and 6 for Ctrl + Alt below, Shift is 1, Ctrl 2 and Alt 4.
    plat::headless::Key(VK_MENU, true);
    Press(0x67);
    plat::headless::Key(VK_MENU, false);
    Pump();
    view->GetHotKey(vk, mods);
    EXPECT_EQ(view->GetText(), L"Alt + Num 7");
    EXPECT_EQ(mods, 4);

    const size_t notices = Notices(UI::WM_VELOUR_HOTKEY_CHANGE).size();
    // A modifier pressed alone clears the field, and typed characters change nothing; neither
    // posts a notice.
    Press(VK_CONTROL);
    view->GetHotKey(vk, mods);
    EXPECT_EQ(view->GetText(), L"");
    EXPECT_EQ(vk, 0);
    Type(L"xy");
    EXPECT_EQ(view->GetText(), L"");
    EXPECT_EQ(Notices(UI::WM_VELOUR_HOTKEY_CHANGE).size(), notices);

    // SetHotKey writes the text but posts no notice.
    view->SetHotKey(0x43, 6);
    EXPECT_EQ(view->GetText(), L"Ctrl + Alt + C");
    EXPECT_EQ(view->GetHotKeyText(), L"Ctrl + Alt + C");
    EXPECT_EQ(Notices(UI::WM_VELOUR_HOTKEY_CHANGE).size(), notices);
}

TEST_F(EditViewTest, FocusNoticesAndTheFieldThatSelectsOnFocus) {
    // The FocusedColor is used only while focused; before that the font colour is ID_COLOR_TEXT.
    auto* ex = Make<UI::CVelourEditViewEx>({{L"Text", L"abc"}, {L"FocusedColor", L"ID_COLOR_HYPERLINK"}});
    EXPECT_EQ(ex->GetFontColor(), L"ID_COLOR_TEXT");
    Focus(ex);
    // Gaining the focus selects the whole text and posts one set-focus notice.
    EXPECT_EQ(Sel(ex), std::make_pair(0, 3));
    EXPECT_EQ(ex->GetFontColor(), L"ID_COLOR_HYPERLINK");
    ASSERT_EQ(Notices(UI::WM_VELOUR_EDIT_SET_FOCUS).size(), 1u);
    // Return in this field drops the focus, posts the kill-focus notice and leaves the text as it
    // was.
    Press(VK_RETURN);
    EXPECT_EQ(m_dialog->GetFocusView(), nullptr);
    EXPECT_EQ(Notices(UI::WM_VELOUR_EDIT_KILL_FOCUS).size(), 1u);
    EXPECT_EQ(ex->GetText(), L"abc");
}

TEST_F(EditViewTest, TextViewEntersEditModeOnlyWhenNotReadOnly) {
    auto* text = Make<UI::CVelourEditTextView>({{L"Text", L"t"}});
    // A text view starts read-only; its keys change nothing, though Ctrl+X still copies t to the
    // clipboard.
    EXPECT_TRUE(text->IsReadOnly());
    // Outside edit mode the user's keys change nothing.
    Focus(text);
    Type(L"x");
    Press(VK_BACK);
    WithKey(VK_CONTROL, 'A');
    WithKey(VK_CONTROL, 'X');
    EXPECT_EQ(text->GetText(), L"t");
    EXPECT_EQ(UI::VelourUI::GetTextFromClipboard(), L"t");
    // Edit mode lifts the read-only state, and End then typing appends.
    text->SetEditMode(TRUE);
    EXPECT_FALSE(text->IsReadOnly());
    Focus(text);
    Press(VK_END);
    Type(L"x");
    EXPECT_EQ(text->GetText(), L"tx");
    auto* fixed = Make<UI::CVelourEditTextView>({{L"ReadOnly", L"true"}}, CRect(10, 50, 210, 80), 8);
    // A text view made ReadOnly by attribute refuses edit mode.
    fixed->SetEditMode(TRUE);
    EXPECT_FALSE(fixed->IsEditMode());
}

TEST_F(EditViewTest, AViewWithoutAttributesAnswersDefaults) {
    // Built without InitAttribute: SetText has no effect and the text stays empty, while the limit
    // is still kept, no point hits the view, and disabling it gives ID_COLOR_DISABLE.
    auto* view = new CVelourEditView(m_dialog);
    view->SetText(L"x");
    view->SetLimit(9);
    EXPECT_EQ(view->GetText(), L"");
    EXPECT_TRUE(view->IsEmpty());
    EXPECT_EQ(view->GetLimit(), 9);
    EXPECT_EQ(view->HitTest(CPoint(1, 1)), nullptr);
    view->SetEnable(FALSE);
    EXPECT_EQ(view->GetFontColor(), L"ID_COLOR_DISABLE");
}

TEST_F(EditViewTest, TheFactoryMakesEveryEditView) {
    // Each factory name yields an edit view whose class name is the name with C in front.
    for (const std::wstring name : {L"VelourEditView", L"VelourEditViewEx", L"VelourEditTextView", L"VelourHotKeyView"}) {
        UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(name, m_dialog);
        ASSERT_NE(view, nullptr) << U8(name);
        EXPECT_EQ(view->GetClassNameW(), L"C" + name);
        EXPECT_TRUE(view->IsEditView());
    }
}

// ---- Pixels. ----

// ---- Animated images. ----

// A new frame of an image in the text repaints the image's own rectangle in
// the window's frame, unless the view asks to be repainted whole. What a
// frame paints is found by filling the frame with a colour nothing draws.
TEST_F(EditViewTest, AnAnimationFrameRepaintsOnlyTheImageUnlessTheViewAsksForAll) {
    // Three cases: only the image repaints at the top, the same after scrolling past 20 lines, and
    // with RedrawEditView true the whole view repaints.
    velour_test::TempFolder tmp;
    int made = 0;
    struct Case {
        const wchar_t* redrawEditView;
        bool whole;
        CRect rect;
        int lines;  // above the image, scrolled past
    };
    for (const Case& c : {Case{L"false", false, CRect(10, 10, 190, 150), 0}, Case{L"false", false, CRect(10, 160, 190, 290), 20},
                          Case{L"true", true, CRect(200, 10, 390, 150), 0}}) {
        SCOPED_TRACE(plat::WideToUtf8(c.redrawEditView) + " " + std::to_string(c.lines));
        const CRect rect = c.rect;
        // A picture of its own: views showing one file share its frames.
        const std::string gif = tmp / ("spin" + std::to_string(++made) + ".gif");
        velour_test::WriteFile(gif, velour_test::Gif(2, {10, 10}, 24, 20));
        CVelourEditView* view = Make({{L"RichEdit", L"true"}, {L"MultiLine", L"true"},
                                      {L"RedrawEditView", c.redrawEditView}},
                                     rect);
        view->AppendText(std::wstring(c.lines, L'\n') + L"hello ");
        view->AppendImage(plat::Utf8ToWide(gif));
        view->AppendText(L" world");
        if (c.lines > 0) {
            // Scrolling to the end of the range puts the image on screen with a non-zero scroll
            // offset.
            UI::ScrollInfo v = view->GetScrollInfo(TRUE);
            ASSERT_GT(v.nRange, 0);
            v.nPos = v.nRange;
            view->SetScrollInfo(v, TRUE);
        }
        // The image's index is the number of line breaks plus the six characters of hello and its
        // space.
        auto* image = dynamic_cast<UI::CEditImageObject*>(view->GetAllEditObject().at(c.lines + 6));
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->GetImage(), nullptr);
        ASSERT_TRUE(image->IsImageVisible());
        // A full repaint first, pumped, so the frame holds the whole window before sampling.
        m_dialog->RedrawView(TRUE);
        Pump();

        HDC frame = m_dialog->GetMemDC();
        ASSERT_NE(frame, nullptr);
        BITMAP info{};
        ASSERT_NE(::GetObject(::GetCurrentObject(frame, OBJ_BITMAP), sizeof(info), &info), 0);
        auto* bits = static_cast<uint32_t*>(info.bmBits);
        ASSERT_NE(bits, nullptr);
        // bmWidthBytes counts bytes; divided by 4 it is the row stride in 32-bit pixels.
        const int32_t stride = info.bmWidthBytes / 4;
        const uint32_t kUntouched = 0x12345678;
        auto pixels = [&] {
            return std::vector<uint32_t>(bits, bits + static_cast<size_t>(stride) * info.bmHeight);
        };
        // What a full repaint shows at the second frame; the fill then
        // sees the first and again the second.
        image->GetImage()->SelectNextActiveFrame();
        view->RedrawView(FALSE);
        const std::vector<uint32_t> full = pixels();
        image->GetImage()->SelectNextActiveFrame();

        // The sentinel covers the whole frame, so any pixel that differs afterwards was painted by
        // the frame change.
        std::fill(bits, bits + static_cast<size_t>(stride) * info.bmHeight, kUntouched);
        image->GetImage()->SelectNextActiveFrame();
        const std::vector<uint32_t> after = pixels();
        // Where the image shows.
        CRect r = image->GetRect();
        // The image rectangle is moved by both scroll positions into the frame's coordinates.
        r.OffsetRect(-view->GetScrollInfo(FALSE).nPos, -view->GetScrollInfo(TRUE).nPos);
        int64_t inside = 0, outside = 0, wrong = 0;
        for (int32_t y = 0; y < info.bmHeight; ++y) {
            for (int32_t x = 0; x < info.bmWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * stride + x;
                // Untouched pixels are skipped; painted ones are counted inside or outside the
                // image, and inside ones must match the full repaint.
                if (after[at] == kUntouched) continue;
                const bool in = r.PtInRect(CPoint(x, y));
                (in ? inside : outside) += 1;
                if (in && after[at] != full[at]) ++wrong;
            }
        }
        if (c.whole) {
            // With RedrawEditView true at least the view's whole area repaints.
            EXPECT_GE(inside + outside, int64_t{rect.Width()} * rect.Height());
        } else {
            EXPECT_EQ(inside, int64_t{r.Width()} * r.Height());
            EXPECT_EQ(outside, 0);
            // The same pixels a full repaint gives.
            EXPECT_EQ(wrong, 0);
        }
        // A full repaint before the next case, so its sampling starts from a painted frame.
        m_dialog->RedrawView(TRUE);
    }
}

TEST_F(EditViewTest, TipsCaretAndSelectionShowInTheirColours) {
    // The placeholder MMMM is drawn in the red TipsColor, and the samples count pixels near red.
    CVelourEditView* view = Make({{L"MultiLine", L"true"}, {L"TipsColor", L"255,0,0"}}, CRect(0, 0, 200, 80));
    view->SetTips(L"MMMM");
    HDC dc = ::CreateCompatibleDC(HDC());
    HBITMAP bitmap = UI::VelourUI::CreateCompatibleBitmap(dc, 200, 80);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    auto paint = [&] {
        UI::CPaintHelper::FillRect(dc, CRect(0, 0, 200, 80), plat::Color(255, 255, 255), 0, 15);
        view->DrawForeground(dc);
    };
    auto count = [&](const CRect& r, auto pred) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += pred(::GetPixel(dc, x, y) & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    // Reddish accepts any pixel strongly red and weak in green and blue, not only exactly 255, 0,
    // 0.
    auto reddish = [](COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    paint();
    // The placeholder sits at the top-left, also while focused.
    EXPECT_GT(count(CRect(0, 0, 60, 24), reddish), 0);
    // The lower half, below y 40, gets no red.
    EXPECT_EQ(count(CRect(0, 40, 200, 80), reddish), 0);

    Focus(view);
    Type(L"ab");
    // The caret is put after ab, and the one-pixel column under its left edge is counted before
    // and after half a blink.
    view->SetCaretPos(2);
    paint();
    const CRect caret = view->GetCaretRect();
    const CRect column(caret.left, caret.top, caret.left + 1, caret.bottom);
    auto inked = [](COLORREF c) { return c != 0xFFFFFF; };
    const int withCaret = count(column, inked);
    // Half a blink later the line is gone.
    plat::headless::AdvanceClock(500);
    Pump();
    paint();
    // More than half of the caret's height must lose its ink when the blink hides it.
    EXPECT_GT(withCaret - count(column, inked), caret.Height() / 2);

    view->SetSelBkgColor(L"0,0,255");
    // Select all with a blue selection background: more than a third of object 0's rectangle must
    // turn blue.
    view->SetSelAll();
    paint();
    const CRect first = view->GetAllEditObject()[0]->GetRect();
    auto blue = [](COLORREF c) { return GetBValue(c) > 200 && GetRValue(c) < 60; };
    EXPECT_GT(count(first, blue), first.Width() * first.Height() / 3);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

}  // namespace
}  // namespace edit_test
