// Radio buttons, groups and check boxes: what a click checks, what the owner
// is told and in which order, bound views, and the indicators' frames.
#include "controls_support.h"

#include "velourui/VelourCheckBox.h"
#include "velourui/VelourRadioButton.h"

namespace controls_test {
namespace {

using UI::CheckedState;
using UI::CVelourAnimationGroup;
using UI::CVelourCheckBox;
using UI::CVelourRadioButton;
using UI::CVelourRadioGroup;
using UI::ViewState;

class RadioTest : public ControlsTest {
protected:
    // Two radios sit in group 10. Button 11 starts checked and bound to view 21; button 12 is
    // bound to view 22, which starts hidden. The argument is spliced into the group element as
    // attributes.
    void BuildGroup(const std::string& groupAttributes) {
        Layout("Group.xml",
               "<R><VelourRadioGroup Id=\"10\" " + groupAttributes +
                   ">"
                   "<VelourRadioButton Id=\"11\" BindView=\"21\" Checked=\"true\" LayoutWidth=\"20\" "
                   "LayoutHeight=\"20\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>"
                   "<VelourRadioButton Id=\"12\" BindView=\"22\" LayoutWidth=\"20\" LayoutHeight=\"20\" "
                   "AlignParentLeft=\"30\" AlignParentTop=\"0\"/>"
                   "</VelourRadioGroup>"
                   "<VelourView Id=\"21\"/><VelourView Id=\"22\" Visible=\"false\"/></R>");
        Build("Group.xml");
        group = ViewAs<CVelourRadioGroup>(10);
        first = ViewAs<CVelourRadioButton>(11);
        second = ViewAs<CVelourRadioButton>(12);
        ASSERT_TRUE(group && first && second);
    }
    // A full press and release at the centre, then a pump so that posted messages reach the
    // dialog's list.
    void Press(CVelourRadioButton* button) {
        BOOL handled = FALSE;
        button->HandleLButtonDown(Centre(button), handled);
        EXPECT_TRUE(handled);
        button->HandleLButtonUp(Centre(button));
        Pump();
    }

    CVelourRadioGroup* group = nullptr;
    CVelourRadioButton* first = nullptr;
    CVelourRadioButton* second = nullptr;
};

TEST_F(RadioTest, CheckingASecondButtonSwitchesTheBoundViews) {
    BuildGroup("");
    EXPECT_EQ(group->GetChecked(), first);
    ViewState boundWhenTold = ViewState::Normal;
    // The hook records view 22's state when the change message is delivered, showing how far the
    // switch had got at that moment.
    Dialog()->onMessage = [&](const Message& m) {
        if (m.message == UI::WM_VELOUR_RADIO_CHECKED_CHANGE)
            boundWhenTold = View(22)->GetState();
    };
    Press(second);
    EXPECT_FALSE(first->IsChecked());
    EXPECT_TRUE(second->IsChecked());
    EXPECT_EQ(group->GetChecked(), second);
    EXPECT_EQ(View(21)->GetState(), ViewState::Hidden);
    EXPECT_EQ(View(22)->GetState(), ViewState::Normal);
    // Told before the new page shows.
    EXPECT_EQ(boundWhenTold, ViewState::Hidden);
    auto changes = Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    // The change message carries the group's id and the newly checked button.
    EXPECT_EQ(changes[0].wParam, 10u);
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(second));
    // The press posted the command; the release posts none.
    auto commands = Messages(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, 12u);
    EXPECT_EQ(second->GetState(), ViewState::Hot);
}

// Pressing the already checked button does not uncheck it and sends no change message, but it
// still posts the command.
TEST_F(RadioTest, TheCheckedButtonStaysCheckedUnlessTheGroupAllowsNone) {
    BuildGroup("");
    Press(first);
    EXPECT_TRUE(first->IsChecked());
    EXPECT_TRUE(Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE).empty());
    EXPECT_EQ(Messages(WM_COMMAND).size(), 1u);
}

// With AllowNoChecked, the press unchecks and the group reports no checked button. No change
// message is sent, and view 21 stays shown.
TEST_F(RadioTest, AllowNoCheckedUnchecksWithoutTelling) {
    BuildGroup("AllowNoChecked=\"true\"");
    EXPECT_TRUE(group->IsAllowNoChecked());
    Press(first);
    EXPECT_FALSE(first->IsChecked());
    EXPECT_EQ(group->GetChecked(), nullptr);
    EXPECT_TRUE(Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE).empty());
    EXPECT_EQ(View(21)->GetState(), ViewState::Normal);
}

// Only a press that finds the button already checked posts a command: the first press checks it
// silently, and the second posts one.
TEST_F(RadioTest, OnlyPostWhenChecked) {
    BuildGroup("");
    second->SetOnlyPostCommandMessageChecked();
    Press(second);
    EXPECT_TRUE(second->IsChecked());
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    Press(second);
    EXPECT_EQ(Messages(WM_COMMAND).size(), 1u);
}

TEST_F(RadioTest, GroupSetCheckedFromCode) {
    BuildGroup("");
    // Clearing the check from code sends no change message.
    group->SetChecked(nullptr);
    EXPECT_TRUE(Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE).empty());
    // Re-checking the checked button still tells and shows its page.
    View(21)->SetState(ViewState::Hidden);
    group->SetChecked(first);
    EXPECT_EQ(Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE).size(), 1u);
    EXPECT_EQ(View(21)->GetState(), ViewState::Normal);
}

// Button 32 is bound to id 99, which no view has, and 33 has no binding. Checking either still
// works, and each check sends its own change message.
TEST_F(RadioTest, AnAnimationGroupWithoutAPageStillChecks) {
    Layout("Anim.xml",
           "<R><VelourAnimationGroup Id=\"30\">"
           "<VelourRadioButton Id=\"31\" Checked=\"true\"/><VelourRadioButton Id=\"32\" BindView=\"99\"/>"
           "<VelourRadioButton Id=\"33\"/>"
           "</VelourAnimationGroup></R>");
    Build("Anim.xml");
    auto* group = ViewAs<CVelourAnimationGroup>(30);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetClassNameW(), L"CVelourAnimationGroup");
    group->SetChecked(ViewAs<CVelourRadioButton>(32));
    group->SetChecked(ViewAs<CVelourRadioButton>(33));
    EXPECT_EQ(group->GetChecked(), View(33));
    EXPECT_EQ(Messages(UI::WM_VELOUR_RADIO_CHECKED_CHANGE).size(), 2u);
}

class CheckBoxTest : public ControlsTest {};

TEST_F(CheckBoxTest, APartlyCheckedBoxBecomesCheckedAndTellsBeforeTheCommand) {
    Layout("Box.xml", "<R><VelourCheckBox Id=\"40\" LayoutWidth=\"20\" LayoutHeight=\"20\"/></R>");
    Build("Box.xml");
    auto* box = ViewAs<CVelourCheckBox>(40);
    ASSERT_NE(box, nullptr);
    // A partly checked box does not count as checked.
    box->SetCheckedState(CheckedState::PartChecked);
    EXPECT_FALSE(box->IsChecked());
    Dialog()->messages.clear();
    Click(box);
    Pump();
    EXPECT_EQ(box->GetCheckedState(), CheckedState::Checked);
    EXPECT_EQ(box->GetState(), ViewState::Hot);
    // The messages arrive in order: the state change first, with wParam 1 once the box is Checked,
    // then the command with the box's id 40.
    ASSERT_EQ(Dialog()->messages.size(), 2u);
    EXPECT_EQ(Dialog()->messages[0].message, UI::WM_VELOUR_CHECKED_STATE_CHANGE);
    EXPECT_EQ(Dialog()->messages[0].wParam, 1u);
    EXPECT_EQ(Dialog()->messages[1].message, UINT(WM_COMMAND));
    EXPECT_EQ(Dialog()->messages[1].wParam, 40u);

    // The same state again tells nothing; a click unchecks.
    Dialog()->messages.clear();
    // Setting the state the box already has sends nothing. A click on the checked box unchecks it
    // with one change message.
    box->SetChecked(TRUE);
    EXPECT_TRUE(Dialog()->messages.empty());
    Click(box);
    Pump();
    EXPECT_EQ(box->GetCheckedState(), CheckedState::Unchecked);
    EXPECT_EQ(Messages(UI::WM_VELOUR_CHECKED_STATE_CHANGE).size(), 1u);
}

TEST_F(CheckBoxTest, TheCheckedAttributeTellsWhileTheLayoutIsRead) {
    // Checked="true" on box 41 reports a change while the layout is read. Checked="false" on a box
    // that is already unchecked reports none, so exactly one message is expected.
    Layout("Checked.xml", "<R><VelourCheckBox Id=\"41\" Checked=\"true\"/><VelourCheckBox Checked=\"false\"/></R>");
    Dialog();
    Build("Checked.xml");
    auto changes = Messages(UI::WM_VELOUR_CHECKED_STATE_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, 1u);
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(View(41)));
}

TEST_F(CheckBoxTest, IndicatorFramesFollowTheButtonTwoLevelsUp) {
    std::vector<Pixel> frames;
    // Frame i is red 20 * i + 10, which runs from 10 to 230, so each of the twelve frames has its
    // own colour within a byte.
    for (uint8_t i = 0; i < 12; ++i)
        frames.push_back(Opaque(static_cast<uint8_t>(20 * i + 10), 0, 0));
    StripImage("marks.png", frames, 10, 10);
    // Each indicator sits inside a layout inside its button. The expected frames fit 4 × checked
    // state (unchecked 0, checked 1, part 2) plus view state (normal 0, hot 1, pressed 2, disabled
    // 3): for example, part checked and hot gives 8 + 1 = 9.
    Layout("Marks.xml",
           "<R><VelourCheckBox Id=\"50\"><VelourLayout><VelourCheckBoxState Id=\"51\" Image=\"marks.png\"/>"
           "</VelourLayout></VelourCheckBox>"
           "<VelourRadioGroup><VelourRadioButton Id=\"60\"><VelourLayout>"
           "<VelourRadioState Id=\"61\" Image=\"marks.png\"/></VelourLayout></VelourRadioButton>"
           "</VelourRadioGroup></R>");
    Build("Marks.xml");
    // The helper draws the indicator at 10x10 and returns the index of the frame whose colour it
    // finds, or -1 if none matches.
    auto frameOf = [&](int32_t id) {
        UI::CVelourView* mark = View(id);
        mark->SetRect(UI::CRect(0, 0, 10, 10));
        Canvas canvas(10, 10);
        mark->DrawForeground(canvas.DC());
        const Pixel p = canvas.At(5, 5);
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] == p)
                return static_cast<int>(i);
        return -1;
    };
    auto* box = ViewAs<CVelourCheckBox>(50);
    box->SetCheckedState(CheckedState::PartChecked);
    box->SetState(ViewState::Hot);
    EXPECT_EQ(frameOf(51), 9);
    box->SetCheckedState(CheckedState::Checked);
    box->SetState(ViewState::Pressed);
    EXPECT_EQ(frameOf(51), 6);
    auto* radio = ViewAs<CVelourRadioButton>(60);
    radio->SetChecked(TRUE);
    radio->SetState(ViewState::Disabled);
    EXPECT_EQ(frameOf(61), 7);
    radio->SetChecked(FALSE);
    radio->SetState(ViewState::Normal);
    EXPECT_EQ(frameOf(61), 0);
}

// With three frames, an unchecked radio shows frame 0 when normal and frame 1 when hot, and a
// checked one shows frame 2. With two frames, disabled shows frame 1. A check box with three
// frames follows the same pattern.
TEST_F(CheckBoxTest, RadioAndCheckImagesByCheckedAndState) {
    const Pixel three[3] = {Opaque(200, 0, 0), Opaque(0, 200, 0), Opaque(0, 0, 200)};
    StripImage("r3.png", {three[0], three[1], three[2]}, 10, 10);
    StripImage("r2.png", {three[0], three[1]}, 10, 10);
    auto drawn = [&](UI::CVelourView& view) {
        view.SetRect(UI::CRect(0, 0, 10, 10));
        Canvas canvas(10, 10);
        view.DrawForeground(canvas.DC());
        return canvas.At(5, 5);
    };
    CVelourRadioButton radio;
    radio.SetImage(L"r3.png");
    EXPECT_EQ(drawn(radio), three[0]);
    radio.SetState(ViewState::Hot);
    EXPECT_EQ(drawn(radio), three[1]);
    radio.SetChecked(TRUE);
    EXPECT_EQ(drawn(radio), three[2]);
    radio.SetImage(L"r2.png");
    radio.SetChecked(FALSE);
    radio.SetState(ViewState::Normal);
    EXPECT_EQ(drawn(radio), three[0]);
    radio.SetState(ViewState::Disabled);
    EXPECT_EQ(drawn(radio), three[1]);

    CVelourCheckBox box;
    box.SetImage(L"r3.png");
    box.SetState(ViewState::Hot);
    EXPECT_EQ(drawn(box), three[1]);
    box.SetChecked(TRUE);
    EXPECT_EQ(drawn(box), three[2]);
}

}  // namespace
}  // namespace controls_test
