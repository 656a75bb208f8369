// Message boxes: answers of each button set, the check box and edit field
// values, sizes, the modeless box's notice, nested modal loops and boxes
// whose parent goes away.
#include "stock_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <vector>

#include "message_box_layout.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourMenu.h"
#include "velourui/XMLHelper.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

namespace stock_test {
namespace {

using UI::CVelourMessageBox;
using UI::CVelourView;

// The finished box whose message is text, when one is up.
CVelourMessageBox* FindBox(const std::wstring& text) {
    // Walks every hosted window in the library's static handle-to-window map. It skips entries
    // that are not message boxes, whose handle is no longer a live window, or whose dialog setup
    // has not finished, so a box still being built or already torn down is never returned. Boxes
    // are matched by the text of their ID_TEXT child, so with two equal messages the first in the
    // map's order wins.
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost) {
        auto* box = dynamic_cast<CVelourMessageBox*>(entry.second);
        if (box == nullptr || !::IsWindow(entry.first) || !box->IsInitDialogFinish()) continue;
        CVelourView* label = box->GetChildById(CVelourMessageBox::ID_TEXT);
        if (label != nullptr && label->GetText() == text) return box;
    }
    return nullptr;
}

// The view's rect is in its owner's client coordinates, so its centre is converted against the
// owner's HWND before the headless click. For example, a rect of 10,20,90,50 is clicked at client
// point (50,35).
void ClickView(CVelourView* view) {
    const UI::CRect r = view->GetRect();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(view->GetOwner()->GetHWND(), &p);
    plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
}

// Acts on boxes as they come up: each step waits for an enabled box with
// its text (a box under a nested one is disabled), then acts once.
class Script {
public:
    using Act = std::function<void(CVelourMessageBox*)>;
    // Both the ready check and the act look the box up again on every call, because the box does
    // not exist yet when the script is built. The ready check also needs the window to be enabled,
    // so a step for an outer box waits until the box nested over it has ended. It returns *this so
    // that steps can be chained.
    Script& Then(const std::wstring& text, Act act) {
        m_steps.push_back({[text] {
                               CVelourMessageBox* box = FindBox(text);
                               return box != nullptr && ::IsWindowEnabled(box->GetHWND());
                           },
                           [text, act] { act(FindBox(text)); }});
        return *this;
    }
    // A step that waits for any condition.
    Script& When(std::function<bool()> ready, std::function<void()> act) {
        // Used where the thing to wait for is not a box, such as an open menu or the focus moving.
        m_steps.push_back({std::move(ready), std::move(act)});
        return *this;
    }
    // The hook captures this, so the Script must outlive it. Ask and the fixture's destructor
    // clear the hook with SetIdleHook(nullptr) before the script's scope ends.
    void Install() {
        plat::headless::SetIdleHook([this] {
            // A step that never comes, or an act that ends nothing, fails
            // the test instead of hanging it.
            if (++m_idle > 5000) {
                // The failure is reported once, at turn 5001. From then on, every idle turn posts
                // WM_CLOSE to each box, so each modal loop ends with a cancel answer and the test
                // returns.
                if (m_idle == 5001) ADD_FAILURE() << "the script is stuck at step " << m_next;
                for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
                    if (dynamic_cast<CVelourMessageBox*>(entry.second)) ::PostMessage(entry.first, WM_CLOSE, 0, 0);
                ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0);
                return;
            }
            // Not ready: wake the loop again so that the waiting is counted.
            auto wait = [] { ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0); };
            // Only the predicate of step m_next is checked, so steps run strictly in order. When
            // no step is ready, a WM_NULL wakes the loop again, and each such turn counts toward
            // the 5000 limit.
            if (m_next >= m_steps.size() || !m_steps[m_next].ready()) return wait();
            // m_next is advanced before the act runs. An act can start a nested modal loop, for
            // example by opening another box, and the hook re-entered from that loop must then see
            // the next step rather than this one again. Resetting m_idle makes the limit measure
            // only the wait for the next step.
            const std::function<void()> act = m_steps[m_next++].act;
            m_idle = 0;
            act();
        });
    }
    // True only once every step has run. Steps that were never reached leave it false.
    bool Done() const { return m_next == m_steps.size(); }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idle = 0;
};

// A missing or hidden button fails the test and closes the box. A wrong button set then ends the
// modal loop at once instead of waiting out the idle limit.
Script::Act Click(int32_t id) {
    return [id](CVelourMessageBox* box) {
        CVelourView* view = box->GetChildById(id);
        if (view == nullptr || !view->IsVisible()) {
            ADD_FAILURE() << "no visible view " << id;
            ::PostMessage(box->GetHWND(), WM_CLOSE, 0, 0);
            return;
        }
        ClickView(view);
    };
}
// Expects the box to be the foreground window before the key is pressed.
Script::Act Key(int vk) {
    return [vk](CVelourMessageBox* box) {
        EXPECT_EQ(::GetForegroundWindow(), box->GetHWND()) << "the box takes the keys";
        plat::headless::KeyPress(vk);
    };
}
// Keys in turn; a negative one is pressed with Shift held.
Script::Act Keys(std::vector<int> keys) {
    // A negative entry such as -VK_TAB is pressed as Shift+Tab. Space alone is also sent with the
    // character L' '; every other key is sent with no character.
    return [keys](CVelourMessageBox* box) {
        EXPECT_EQ(::GetForegroundWindow(), box->GetHWND()) << "the box takes the keys";
        for (int vk : keys) {
            if (vk < 0) plat::headless::Key(VK_SHIFT, true);
            plat::headless::KeyPress(vk < 0 ? -vk : vk, std::abs(vk) == VK_SPACE ? L' ' : 0);
            if (vk < 0) plat::headless::Key(VK_SHIFT, false);
        }
    };
}
// Posts WM_CLOSE rather than clicking a button; the cases expect the answer 2 for this.
Script::Act Close() {
    return [](CVelourMessageBox* box) { ::PostMessage(box->GetHWND(), WM_CLOSE, 0, 0); };
}

// A dialog that opens a box for each command 500 + n, with the text
// "level n", and keeps the answers in the order the boxes end.
class Opener : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // Command id 500 + n opens "level n", so 502 opens "level 2". MsgBox runs a modal loop, and
    // the answer is stored only after it returns, so nested boxes append their answers innermost
    // first.
    void OnOpen(UINT, WPARAM id, LPARAM) {
        int check = 0;
        std::wstring edit;
        std::wstring tips;
        const std::wstring text = L"level " + std::to_wstring(id - 500);
        const UINT answer = MsgBox(text, L"", UI::MB_VELOUR_YESNO, L"", L"", L"", check, edit, tips, 0, 0);
        answers.push_back({static_cast<int>(id - 500), answer});
    }
    // Pairs of level and answer, in the order the boxes returned.
    std::vector<std::pair<int, UINT>> answers;
};

// Routes every command in the range 500 to 510 to OnOpen, with the command id arriving in WPARAM.
VELOUR_BEGIN_MESSAGE_MAP(Opener, UI::CVelourDialog)
    messageMap.AddCommandRangeHandle(500, 510, &Opener::OnOpen);
VELOUR_END_MESSAGE_MAP()

// Keeps the notices of its modeless boxes.
std::vector<std::pair<WPARAM, LPARAM>> g_notices;
class NoticeDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // Records each end notice in the global g_notices, which the test reads after the box is gone.
    // The fixture's constructor clears it, and each case clears it again.
    LRESULT OnBoxEnd(WPARAM wParam, LPARAM lParam) {
        g_notices.emplace_back(wParam, lParam);
        return 1;
    }
};

// Maps the library's message-box end notice to OnBoxEnd.
VELOUR_BEGIN_MESSAGE_MAP(NoticeDialog, UI::CVelourDialog)
    messageMap.AddHandle(UI::WM_VELOUR_MESSAGE_BOX_END, &NoticeDialog::OnBoxEnd);
VELOUR_END_MESSAGE_MAP()

class MessageBoxTest : public StockTest {
protected:
    // Installs the message box layout from the test header and reloads the resources before any
    // box is built.
    MessageBoxTest() {
        Resource("layout\\MessageBox.xml", velour_test::kMessageBoxLayout);
        ReloadResources();
        g_notices.clear();
    }
    // Drops any idle hook, so a script whose scope has ended is never called again.
    ~MessageBoxTest() override { plat::headless::SetIdleHook(nullptr); }

    UI::CVelourDialog* Owner() { return MainDialog(300, 200, 600, 400); }

    // MsgBox over the owner with the script installed.
    UINT Ask(UI::CVelourDialog* owner, Script& script, const std::wstring& text, UINT type,
             const std::wstring& check = L"", int* checkState = nullptr, std::wstring* edit = nullptr,
             int showEdit = 0) {
        // The caller's values are copied into locals that MsgBox fills by reference. They are
        // copied back only when the caller passed pointers. The tips "type here" and the limit 20
        // are the values the edit tests check.
        int state = checkState ? *checkState : 0;
        std::wstring editText = edit ? *edit : L"";
        std::wstring tips = L"type here";
        // The hook is installed just before MsgBox, because MsgBox's modal loop is where it runs.
        // It is removed as soon as MsgBox returns.
        script.Install();
        const UINT answer = owner->MsgBox(text, L"Caption", type, L"", L"", check, state, editText, tips, showEdit, 20);
        plat::headless::SetIdleHook(nullptr);
        if (checkState) *checkState = state;
        if (edit) *edit = editText;
        // Catches a box that ended before later steps could run.
        EXPECT_TRUE(script.Done()) << "a step never ran";
        return answer;
    }

    // A box to be created; it deletes itself with its window.
    static CVelourMessageBox* Made(const std::wstring& text, UINT type) {
        // Built with new and never deleted here; per the comment above, the box deletes itself
        // along with its window.
        return new CVelourMessageBox(text, L"Caption", type);
    }
};

TEST_F(MessageBoxTest, EachButtonSetAnswersWithItsButton) {
    struct Case {
        UINT type;
        const char* what;
        Script::Act act;
        UINT answer;
    };
    // The types 0, 4, 16 and 48 are the Win32 MB_OK, MB_YESNO, MB_ICONERROR and MB_ICONWARNING
    // values, and 1, 6, 7 and 2 are IDOK, IDYES, IDNO and IDCANCEL. Return picks the default
    // button, which is Yes in a Yes/No box. In these boxes without a check box, two Tabs wrap from
    // Yes back round to Yes.
    const Case cases[] = {
        {0, "OK clicked", Click(1), 1},
        {4, "Yes clicked", Click(6), 6},
        {4, "No clicked", Click(7), 7},
        {4, "Return in Yes/No", Key(VK_RETURN), 6},
        {0, "Return in OK", Key(VK_RETURN), 1},
        {16, "error box OK", Click(1), 1},
        {48, "warning box OK", Click(1), 1},
        {4 | 16, "unknown type shows OK", Click(1), 1},
        {4, "Escape", Key(VK_ESCAPE), 2},
        {0, "closed", Close(), 2},
        {0, "Space on OK", Keys({VK_SPACE}), 1},
        {4, "Space on Yes", Keys({VK_SPACE}), 6},
        {4, "Tab to No, Space", Keys({VK_TAB, VK_SPACE}), 7},
        {4, "Tab to No, Return", Keys({VK_TAB, VK_RETURN}), 7},
        {4, "Tab round to Yes", Keys({VK_TAB, VK_TAB, VK_SPACE}), 6},
        {4, "Shift+Tab back to No", Keys({-VK_TAB, VK_SPACE}), 7},
        {4, "Tab, Escape", Keys({VK_TAB, VK_ESCAPE}), 2},
    };
    // One owner serves every case. Each case must end with the owner enabled and no box left, so
    // the next case starts from the same state.
    UI::CVelourDialog* owner = Owner();
    ASSERT_NE(owner, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh script, because a finished one keeps m_next at its end.
        Script script;
        script.Then(L"Proceed?", c.act);
        EXPECT_EQ(Ask(owner, script, L"Proceed?", c.type), c.answer) << c.what;
        EXPECT_TRUE(::IsWindowEnabled(owner->GetHWND())) << c.what << ": the owner is enabled again";
        EXPECT_EQ(FindBox(L"Proceed?"), nullptr) << c.what;
    }
}

// The button that has the keyboard is drawn framed,
// the default one when the box opens; Tab moves the frame, and Space ticks
// the check box when it has the keyboard.
TEST_F(MessageBoxTest, TheKeyboardsButtonIsDrawnAndTheCheckBoxTakesSpace) {
    // The frame's colour, as the library's own values give it.
    Resource("value\\color.xml", "<Colors><Color Id=\"ID_COLOR_BORDER\">33,114,214</Color></Colors>");
    // The colour resource takes effect only after the reload.
    ReloadResources();
    // The box is created directly without an owner rather than through MsgBox, so the test drives
    // it with its own Pump calls and no script. The check box must be set before Create.
    CVelourMessageBox* box = Made(L"Remember?", UI::MB_VELOUR_YESNO);
    box->SetCheckBox(L"Don't ask again", 0);
    ASSERT_TRUE(box->Create(HWND(), WS_POPUP));
    box->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(box->GetHWND());
    Pump();
    CVelourView* yes = box->GetChildById(6);
    CVelourView* no = box->GetChildById(7);
    auto* check = dynamic_cast<UI::CVelourCheckBox*>(box->GetChildById(CVelourMessageBox::ID_CHECK));
    ASSERT_TRUE(yes && no && check);
    // The top edge in the middle of a button, as the window shows it.
    auto edge = [&](CVelourView* button) {
        const UI::CRect r = button->GetRect();
        return ::GetPixel(box->GetMemDC(), (r.left + r.right) / 2, r.top);
    };
    EXPECT_EQ(box->GetFocusView(), yes);
    // The two buttons' colours are compared with each other rather than with the resource value.
    // After Tab they must swap exactly.
    const COLORREF framed = edge(yes), plain = edge(no);
    EXPECT_NE(framed, plain) << "the focused button looks as the other";
    plat::headless::KeyPress(VK_TAB);
    Pump();
    EXPECT_EQ(box->GetFocusView(), no);
    EXPECT_EQ(edge(no), framed);
    EXPECT_EQ(edge(yes), plain);
    // The second Tab goes from No on to the check box.
    plat::headless::KeyPress(VK_TAB);
    Pump();
    EXPECT_EQ(box->GetFocusView(), check);
    // Space is sent with its character. It must tick the box and leave the dialog open.
    plat::headless::KeyPress(VK_SPACE, L' ');
    Pump();
    EXPECT_TRUE(check->IsChecked());
    EXPECT_TRUE(::IsWindow(box->GetHWND())) << "Space on the check box ends nothing";
    ::DestroyWindow(box->GetHWND());
    Pump();
}

TEST_F(MessageBoxTest, OnlyTheButtonsOfTheTypeAreShown) {
    // 20 is 4 | 16. Only exactly 4 shows Yes and No; every other listed type shows OK alone.
    for (UINT type : {0u, 4u, 16u, 48u, 20u}) {
        CVelourMessageBox* box = Made(L"Hi", type);
        ASSERT_TRUE(box->Create(HWND(), WS_POPUP)) << type;
        const bool yesNo = type == 4;
        EXPECT_EQ(box->GetChildById(1)->IsVisible(), !yesNo) << type;
        EXPECT_EQ(box->GetChildById(6)->IsVisible(), yesNo) << type;
        EXPECT_EQ(box->GetChildById(7)->IsVisible(), yesNo) << type;
        ::DestroyWindow(box->GetHWND());
    }
    // ImageForType is static and needs no box. 20 maps to the information picture, not to the
    // question or error picture.
    EXPECT_EQ(UI::CVelourMessageIcon::ImageForType(4), L"MessageBoxQuestion.png");
    EXPECT_EQ(UI::CVelourMessageIcon::ImageForType(16), L"MessageBoxError.png");
    EXPECT_EQ(UI::CVelourMessageIcon::ImageForType(48), L"MessageBoxWarning.png");
    EXPECT_EQ(UI::CVelourMessageIcon::ImageForType(20), L"MessageBoxInformation.png");
}

TEST_F(MessageBoxTest, CheckStateAndEditTextComeBackFromAButtonOnly) {
    UI::CVelourDialog* owner = Owner();
    ASSERT_NE(owner, nullptr);
    // The check box is ticked by a click and read on OK.
    {
        Script script;
        // Both clicks are made in one act, so the tick is already set when OK ends the box.
        script.Then(L"Remember?", [](CVelourMessageBox* box) {
            ClickView(box->GetChildById(CVelourMessageBox::ID_CHECK));
            ClickView(box->GetChildById(1));
        });
        int state = 0;
        EXPECT_EQ(Ask(owner, script, L"Remember?", 0, L"Don't ask again", &state), 1u);
        EXPECT_EQ(state, 1);
    }
    // Closed: the caller's own values come back.
    {
        Script script;
        // The tick and the typed text are both dropped when Escape ends the box. The cancel answer
        // gives back the caller's state 0 and "mine".
        script.Then(L"Remember?", [](CVelourMessageBox* box) {
            ClickView(box->GetChildById(CVelourMessageBox::ID_CHECK));
            box->GetChildById(CVelourMessageBox::ID_EDIT)->SetText(L"typed");
            plat::headless::KeyPress(VK_ESCAPE);
        });
        int state = 0;
        std::wstring edit = L"mine";
        EXPECT_EQ(Ask(owner, script, L"Remember?", 4, L"Don't ask again", &state, &edit), 2u);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(edit, L"mine");
    }
    // The edit field's text, shown with the caller's text, comes back on Yes.
    {
        Script script;
        script.Then(L"Name?", [](CVelourMessageBox* box) {
            CVelourView* edit = box->GetChildById(CVelourMessageBox::ID_EDIT);
            EXPECT_TRUE(edit->IsVisible());
            EXPECT_EQ(edit->GetText(), L"old");
            EXPECT_EQ(edit->GetTips(), L"type here");
            edit->SetText(L"new name");
            ClickView(box->GetChildById(6));
        });
        std::wstring edit = L"old";
        // showEdit TRUE shows the edit field, filled with the caller's "old" and the tips that Ask
        // passes.
        EXPECT_EQ(Ask(owner, script, L"Name?", 4, L"", nullptr, &edit, TRUE), 6u);
        EXPECT_EQ(edit, L"new name");
    }
}

// The edit field is an edit view: keys typed into it make the answer, and
// the caller's limit (20 here) stops the text at 20 characters.
TEST_F(MessageBoxTest, TypedTextIsTheAnswerUpToTheLimit) {
    UI::CVelourDialog* owner = Owner();
    ASSERT_NE(owner, nullptr);
    // The field starts as null, and the When predicate tests it, so the typing step cannot run
    // before the first step has found the field.
    auto* field = static_cast<UI::CVelourEditView*>(nullptr);
    Script script;
    script.Then(L"Name?", [&field](CVelourMessageBox* box) {
        field = dynamic_cast<UI::CVelourEditView*>(box->GetChildById(CVelourMessageBox::ID_EDIT));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetLimit(), 20);
        ClickView(field);
    });
    // The click is handled by the loop only after the act returns, so typing waits until the focus
    // has really moved to the field.
    script.When([&field] { return field != nullptr && field->GetOwner()->GetFocusView() == field; },
                [&field] {
                    // The caret is where the click put it: after "old".
                    for (wchar_t c : std::wstring(L" new name that runs on")) plat::headless::KeyPress(0, c);
                    ClickView(field->GetOwner()->GetChildById(6));
                });
    std::wstring edit = L"old";
    EXPECT_EQ(Ask(owner, script, L"Name?", 4, L"", nullptr, &edit, TRUE), 6u);
    EXPECT_EQ(edit, L"old new name that ru");
}

// A prompt box opens with the keyboard focus in its field: keys typed at
// once, without a click, are the answer.
TEST_F(MessageBoxTest, APromptBoxTakesTypedKeysWithoutAClick) {
    UI::CVelourDialog* owner = Owner();
    ASSERT_NE(owner, nullptr);
    Script script;
    script.Then(L"Name?", [](CVelourMessageBox* box) {
        CVelourView* field = box->GetChildById(CVelourMessageBox::ID_EDIT);
        ASSERT_NE(field, nullptr);
        // The focus is already in the field when the box first becomes ready, before any click.
        EXPECT_EQ(box->GetFocusView(), field);
        for (wchar_t c : std::wstring(L"typed")) plat::headless::KeyPress(0, c);
        ClickView(box->GetChildById(6));
    });
    std::wstring edit;
    EXPECT_EQ(Ask(owner, script, L"Name?", 4, L"", nullptr, &edit, TRUE), 6u);
    EXPECT_EQ(edit, L"typed");
}

TEST_F(MessageBoxTest, HeightAlignmentAndButtonWidths) {
    // Every expected height below is the title height plus 180 plus the message's own height, plus
    // 42 for a check box or 74 for an edit field.
    const int32_t title = UI::VelourUI::GetDialogTitleHeight();
    auto make = [](const std::wstring& text, UINT type, const std::wstring& check, int showEdit) {
        auto* box = new CVelourMessageBox(text, L"", type);
        box->SetCheckBox(check, 1);
        box->SetEdit(L"e", L"", showEdit, 10);
        if (!box->Create(HWND(), WS_POPUP)) {
            delete box;
            return static_cast<CVelourMessageBox*>(nullptr);
        }
        return box;
    };
    auto textHeight = [](CVelourMessageBox* box) {
        UI::CSize size;
        box->GetChildById(CVelourMessageBox::ID_TEXT)->GetLayoutSize(size);
        return size.cy;
    };
    auto align = [](CVelourMessageBox* box) {
        return dynamic_cast<UI::CVelourTextView*>(box->GetChildById(CVelourMessageBox::ID_TEXT))->GetHorzAlignment();
    };

    // A one-line message of at most 26 pixels is centred, and its text sits 120 above the bottom.
    // The check box and the edit field raise that to 162 and 194, their extra height added to 120.
    CVelourMessageBox* plain = make(L"One line", 0, L"", 0);
    ASSERT_NE(plain, nullptr);
    const int32_t line = textHeight(plain);
    ASSERT_LE(line, 26);
    EXPECT_EQ(plain->GetDefaultHeight(), title + 180 + line);
    EXPECT_EQ(align(plain), plat::StringAlignment::Center);
    EXPECT_EQ(plain->GetChildById(CVelourMessageBox::ID_TEXT)->GetLayoutAlignParentBottom(), 120);

    std::wstring longText;
    // 60 words make 300 characters, enough to wrap, so the text is taller than 26 and aligned to
    // the left (Near).
    for (int i = 0; i < 60; ++i) longText += L"word ";
    CVelourMessageBox* wrapped = make(longText, 0, L"", 0);
    EXPECT_GT(textHeight(wrapped), 26);
    EXPECT_EQ(wrapped->GetDefaultHeight(), title + 180 + textHeight(wrapped));
    EXPECT_EQ(align(wrapped), plat::StringAlignment::Near);

    CVelourMessageBox* checked = make(L"One line", 0, L"Again", 0);
    EXPECT_EQ(checked->GetDefaultHeight(), title + 180 + line + 42);
    // A check box alone is enough to switch the one-line text from centred to Near.
    EXPECT_EQ(align(checked), plat::StringAlignment::Near);
    EXPECT_EQ(checked->GetChildById(CVelourMessageBox::ID_TEXT)->GetLayoutAlignParentBottom(), 162);
    auto* box = dynamic_cast<UI::CVelourCheckBox*>(checked->GetChildById(CVelourMessageBox::ID_CHECK));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsVisible());
    EXPECT_TRUE(box->IsChecked());
    // The child with id 100001 inside the check box holds its label.
    EXPECT_EQ(box->GetChildById(100001)->GetText(), L"Again");

    CVelourMessageBox* edited = make(L"One line", 0, L"", 1);
    EXPECT_EQ(edited->GetDefaultHeight(), title + 180 + line + 74);
    EXPECT_EQ(edited->GetChildById(CVelourMessageBox::ID_TEXT)->GetLayoutAlignParentBottom(), 194);
    EXPECT_TRUE(edited->GetChildById(CVelourMessageBox::ID_EDIT)->IsVisible());

    // Both asked: the check box wins.
    CVelourMessageBox* both = make(L"One line", 0, L"Again", 1);
    // Asked for both, the box adds only the check box's 42, and the edit field stays hidden.
    EXPECT_EQ(both->GetDefaultHeight(), title + 180 + line + 42);
    EXPECT_FALSE(both->GetChildById(CVelourMessageBox::ID_EDIT)->IsVisible());

    // No message: the layout's height, neither check box nor edit field.
    CVelourMessageBox* empty = make(L"", 0, L"Again", 1);
    // With no message, the height is the layout's fixed 200, and neither the check box nor the
    // edit field is shown.
    EXPECT_EQ(empty->GetDefaultHeight(), 200);
    EXPECT_FALSE(empty->GetChildById(CVelourMessageBox::ID_CHECK)->IsVisible());
    EXPECT_FALSE(empty->GetChildById(CVelourMessageBox::ID_EDIT)->IsVisible());

    // Button widths: a short text makes 75, a long one its width + 30; an
    // empty second text keeps the layout's text and width.
    auto* yesNo = new CVelourMessageBox(L"Sure?", L"", 4);
    const std::wstring wide = L"Yes, replace every file in the folder";
    yesNo->SetButtonText(wide, L"");
    ASSERT_TRUE(yesNo->Create(HWND(), WS_POPUP));
    // The width is measured with ID_FONT_NORMAL and no wrapping. The Yes button is expected to be
    // exactly that width plus 30.
    const int32_t wideWidth = UI::VelourUI::MesureSize(UI::CRect(), wide, L"ID_FONT_NORMAL", FALSE).cx;
    EXPECT_EQ(yesNo->GetChildById(6)->GetLayoutWidth(), wideWidth + 30);
    EXPECT_EQ(yesNo->GetChildById(6)->GetChildById(100001)->GetText(), wide);
    // An empty second text leaves No at the layout's 80 and its text "No".
    EXPECT_EQ(yesNo->GetChildById(7)->GetLayoutWidth(), 80);
    EXPECT_EQ(yesNo->GetChildById(7)->GetChildById(100001)->GetText(), L"No");
    auto* small = new CVelourMessageBox(L"Sure?", L"", 0);
    small->SetButtonText(L"i", L"");
    ASSERT_TRUE(small->Create(HWND(), WS_POPUP));
    // A one-character text falls to the minimum width of 75.
    EXPECT_EQ(small->GetChildById(1)->GetLayoutWidth(), 75);
}

TEST_F(MessageBoxTest, ModelessBoxPostsItsEndOnce) {
    auto* owner = new NoticeDialog();
    ASSERT_TRUE(owner->Create(HWND(), WS_POPUP));
    owner->ShowWindow(SW_SHOW);

    struct Case {
        UINT id;
        int32_t value;
        int32_t button;
        bool posted;
        WPARAM wParam;
    };
    // The expected wParam is the id's low 16 bits shifted up, ORed with the button, and the value
    // arrives in lParam. For example, id 3 with No (7) gives 0x30007. The cases expect a notice
    // when the id or the value is nonzero, and none when both are zero.
    const Case cases[] = {
        {3, 0, 7, true, (3u << 16) | 7u},
        {0, 9, 1, true, 1u},
        {0, 0, 1, false, 0},
        {0x12345, 5, 6, true, (0x2345u << 16) | 6u},  // the id's high bits are cut off
    };
    for (const Case& c : cases) {
        g_notices.clear();
        // A click on button 1 needs the OK set; any other button needs Yes/No.
        const UINT type = c.button == 1 ? 0 : 4;
        // A modeless box returns 0 at once and leaves the owner enabled.
        EXPECT_EQ(owner->MsgBoxModeless(L"Later", L"", type, L"", L"", L"", 0, c.id, c.value), 0u);
        Pump();
        CVelourMessageBox* box = FindBox(L"Later");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(::IsWindowEnabled(owner->GetHWND())) << "a modeless box leaves its owner enabled";
        ClickView(box->GetChildById(c.button));
        Pump();
        EXPECT_EQ(FindBox(L"Later"), nullptr) << "the box is gone";
        ASSERT_EQ(g_notices.size(), c.posted ? 1u : 0u) << c.id;
        if (c.posted) {
            EXPECT_EQ(g_notices[0].first, c.wParam);
            EXPECT_EQ(g_notices[0].second, c.value);
        }
    }
    ::DestroyWindow(owner->GetHWND());
}

TEST_F(MessageBoxTest, ThreeNestedBoxesUnwindInOrder) {
    // The menu layouts as shipped, for the menu popped up in the innermost box.
    for (const char* name : {"Menu.xml", "MenuItem.xml", "MenuSeparator.xml"}) {
        // The menu layouts are read from the source tree and stored as resources before the
        // reload.
        std::ifstream in(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/layout/" + name);
        Resource(std::string("layout\\") + name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ReloadResources();
    auto* opener = new Opener();
    ASSERT_TRUE(opener->Create(HWND(), WS_POPUP));
    opener->ShowWindow(SW_SHOW);
    UI::CXMLNode menu;
    // The row ids 6 and 7 match the Yes and No buttons, so picking a row answers the box.
    UI::CXMLHelper::StringToNode(menu, L"<Menu><Item Id=\"6\" Text=\"Agree\"/><Item Id=\"7\" Text=\"Refuse\"/></Menu>");
    // Each box opens the next from inside its own modal loop; the innermost
    // answers first, through a menu whose row ids are the box's buttons.
    Script script;
    // Each act posts a command instead of calling OnOpen. The next MsgBox then starts when the
    // current box's loop dispatches the command, not from inside the idle hook.
    script.Then(L"level 1", [opener](CVelourMessageBox*) { opener->PostMessageW(WM_COMMAND, 502, 0); })
        .Then(L"level 2", [opener](CVelourMessageBox*) { opener->PostMessageW(WM_COMMAND, 503, 0); })
        .Then(L"level 3",
              [&menu](CVelourMessageBox* box) {
                  EXPECT_TRUE(box->PopupMenu(menu, UI::CPoint(900, 500), UI::CSize(), nullptr,
                                             UI::PopupDirection::None));
              })
        .When([] { return UI::CVelourMenu::GetOpenMenus().size() == 1 &&
                          ::GetForegroundWindow() == UI::CVelourMenu::GetOpenMenus()[0]->GetHWND(); },
              [] {
                  // Two Downs and Return pick the second row, Refuse (7), which becomes level 3's
                  // answer.
                  plat::headless::KeyPress(VK_DOWN);
                  plat::headless::KeyPress(VK_DOWN);
                  plat::headless::KeyPress(VK_RETURN);
              })
        .Then(L"level 2", Close())
        .Then(L"level 1", Click(6));
    script.Install();
    // Calling OnOpen directly opens level 1, and it returns only after all three boxes have ended.
    opener->OnOpen(0, 501, 0);
    plat::headless::SetIdleHook(nullptr);
    EXPECT_TRUE(script.Done());
    // Innermost first: level 3 answered Refuse through the menu, level 2 was closed, and level 1
    // answered Yes.
    const std::vector<std::pair<int, UINT>> expected{{3, 7u}, {2, 2u}, {1, 6u}};
    EXPECT_EQ(opener->answers, expected);
    EXPECT_TRUE(UI::CVelourMenu::GetOpenMenus().empty());
    EXPECT_TRUE(::IsWindowEnabled(opener->GetHWND()));
    ::DestroyWindow(opener->GetHWND());
}

TEST_F(MessageBoxTest, ABoxWhoseParentDiesAnswersClosed) {
    // Modal: the dialog under the box closes itself while the box is up.
    auto* opener = new Opener();
    ASSERT_TRUE(opener->Create(HWND(), WS_POPUP));
    opener->ShowWindow(SW_SHOW);
    const HWND parent = opener->GetHWND();
    Script script;
    // The parent's handle is captured by value, because the opener object is gone once its window
    // closes.
    script.Then(L"level 1", [parent](CVelourMessageBox*) { ::PostMessage(parent, WM_CLOSE, 0, 0); });
    script.Install();
    int check = 5;
    std::wstring edit = L"kept";
    std::wstring tips;
    // The opener deletes itself with its window while its MsgBox runs.
    const UINT answer = opener->MsgBox(L"level 1", L"", 4, L"", L"", L"", check, edit, tips, 0, 0);
    plat::headless::SetIdleHook(nullptr);
    EXPECT_TRUE(script.Done());
    // The closed box answers 2, and the caller's check state 5 and text "kept" come back
    // untouched.
    EXPECT_EQ(answer, 2u);
    EXPECT_EQ(check, 5);
    EXPECT_EQ(edit, L"kept");
    EXPECT_FALSE(::IsWindow(parent));
    EXPECT_EQ(FindBox(L"level 1"), nullptr);

    // Modeless: the box goes with its parent and tells nobody.
    auto* owner = new UI::CVelourDialog();
    ASSERT_TRUE(owner->Create(HWND(), WS_POPUP));
    // The id 3 and value 4 would give a notice if the box ended by a button.
    owner->MsgBoxModeless(L"Later", L"", 0, L"", L"", L"", 0, 3, 4);
    Pump();
    ASSERT_NE(FindBox(L"Later"), nullptr);
    ::DestroyWindow(owner->GetHWND());
    Pump();
    // Destroying the owner takes its modeless box with it.
    EXPECT_EQ(FindBox(L"Later"), nullptr);
}

TEST_F(MessageBoxTest, TheIconOfTheTypeIsDrawn) {
    // The shipped pictures: red for an error, blue for a question.
    const std::filesystem::path image = m_tmp.Path() / "res/VelourUI/image";
    std::filesystem::create_directories(image);
    for (const char* name : {"MessageBoxError.png", "MessageBoxQuestion.png"})
        std::filesystem::copy_file(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/image/" + name, image / name);
    ReloadResources();
    for (UINT type : {16u, 4u}) {
        auto* box = new CVelourMessageBox(L"Look", L"", type);
        ASSERT_TRUE(box->Create(HWND(), WS_POPUP));
        box->ShowWindow(SW_SHOW);
        Pump();
        CVelourView* icon = nullptr;
        // The icon is found by class name; if more than one child matched, the last one would be
        // kept.
        for (CVelourView* child : box->GetAllChild())
            if (child->GetClassNameW() == L"CVelourMessageIcon") icon = child;
        ASSERT_NE(icon, nullptr);
        int32_t w = 0;
        int32_t h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(plat::headless::GetWindowPixels(box->GetHWND(), &w, &h, &pixels));
        const UI::CRect r = icon->GetRect();
        // A point inside the disc, left of the mark.
        const uint32_t p = pixels[static_cast<size_t>(r.top + 16) * w + r.left + 5];
        // The pixel is read as 0x..RRGGBB: red comes from bits 16 to 23 and blue from the low
        // byte. The colour of the type must lead the other by more than 80.
        const int red = (p >> 16) & 0xFF;
        const int blue = p & 0xFF;
        if (type == 16)
            EXPECT_GT(red, blue + 80) << std::hex << p;
        else
            EXPECT_GT(blue, red + 80) << std::hex << p;
        ::DestroyWindow(box->GetHWND());
    }
}

}  // namespace
}  // namespace stock_test
