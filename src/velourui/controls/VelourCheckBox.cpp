/*
 * Registers the check-box classes with the factory. CVelourCheckBox is a button that toggles its
 * checked state on release and posts its command. Every change of checked state is sent
 * synchronously to the owner dialog as WM_VELOUR_CHECKED_STATE_CHANGE. CVelourCheckBoxState is a
 * child view that draws from the state and checked state of the check box two levels above it.
 */
#include "velourui/VelourCheckBox.h"

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void RegisterCheckBoxes() {
    CVelourFactory::GetInstance()->Register("CVelourCheckBox", &CVelourCheckBox::Create);
    CVelourFactory::GetInstance()->Register("CVelourCheckBoxState", &CVelourCheckBoxState::Create);
}
const CAutoRun s_register(&RegisterCheckBoxes);
}  // namespace

// ---- CVelourCheckBox ----

CVelourCheckBox::CVelourCheckBox(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourCheckBox::Create(CVelourView* parent) { return new CVelourCheckBox(parent); }

std::wstring CVelourCheckBox::GetClassNameW() const { return L"CVelourCheckBox"; }

void CVelourCheckBox::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Checked", value))
        SetChecked(CStringHelper::StringToBool(value));
    CVelourButton::InitAttribute(node);
}

// CVelourButton::HandleLButtonUp is not called, so the command is posted only here. The state ends
// up Hot even when the box was not pressed.
void CVelourCheckBox::HandleLButtonUp(const CPoint&) {
    if (GetState() == ViewState::Pressed) {
        SetChecked(IsChecked() ? FALSE : TRUE);
        PostCommand();
    }
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

void CVelourCheckBox::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    if (!image.empty()) {
        const ViewState state = GetState();
        // Frame 0 is normal, 1 is hot, and 2 is used while checked or pressed, so a checked box
        // under the mouse still shows frame 2.
        const int32_t frame = (IsChecked() || state == ViewState::Pressed) ? 2 : state == ViewState::Hot ? 1 : 0;
        CPaintHelper::DrawImage(hdc, GetRect(), image, frame, FALSE, FALSE);
    }
    CVelourView::DrawForeground(hdc);
    DrawFocusFrame(hdc);
}

void CVelourCheckBox::SetChecked(BOOL checked) {
    SetCheckedState(checked ? CheckedState::Checked : CheckedState::Unchecked);
}

BOOL CVelourCheckBox::IsChecked() const { return m_checkedState == CheckedState::Checked ? TRUE : FALSE; }

void CVelourCheckBox::SetCheckedState(CheckedState state) {
    // Setting the current state again sends no message.
    if (state == m_checkedState)
        return;
    m_checkedState = state;
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_CHECKED_STATE_CHANGE, static_cast<WPARAM>(static_cast<int32_t>(state)),
                            reinterpret_cast<LPARAM>(this));
}

CheckedState CVelourCheckBox::GetCheckedState() const { return m_checkedState; }

// ---- CVelourCheckBoxState ----

CVelourCheckBoxState::CVelourCheckBoxState(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourCheckBoxState::Create(CVelourView* parent) { return new CVelourCheckBoxState(parent); }

std::wstring CVelourCheckBoxState::GetClassNameW() const { return L"CVelourCheckBoxState"; }

void CVelourCheckBoxState::DrawForeground(HDC hdc) {
    CVelourView* layout = GetParent();
    // The state view is expected to sit in a layout inside the check box, so the box is its
    // grandparent. Anything else draws nothing.
    auto* box = layout ? dynamic_cast<CVelourCheckBox*>(layout->GetParent()) : nullptr;
    if (!box)
        return;
    // The image holds four frames per checked state. The view state is capped at 3, so a
    // view-state value of 2 with a checked-state value of 1 selects frame 6.
    const int32_t state = std::min<int32_t>(static_cast<int32_t>(box->GetState()), 3);
    const int32_t frame = state + 4 * static_cast<int32_t>(box->GetCheckedState());
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), frame, FALSE, FALSE);
}

}  // namespace UI
