/*
 * Radio controls. A button keeps its own checked flag. A group finds the checked child by scanning
 * its direct children and, through CheckAndNotify, unchecks the old one, checks the new one and
 * sends WM_VELOUR_RADIO_CHECKED_CHANGE to the owner before returning. The plain group hides the
 * old button's bound view and shows the new one's; the animation group instead searches upward for
 * the bound page and asks its switch host to show it. The state view paints a frame chosen from
 * the radio button two levels above it.
 */
#include "velourui/VelourRadioButton.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/SwitchAnimationHost.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void RegisterRadios() {
    CVelourFactory::GetInstance()->Register("CVelourRadioButton", &CVelourRadioButton::Create);
    CVelourFactory::GetInstance()->Register("CVelourRadioGroup", &CVelourRadioGroup::Create);
    CVelourFactory::GetInstance()->Register("CVelourAnimationGroup", &CVelourAnimationGroup::Create);
    CVelourFactory::GetInstance()->Register("CVelourRadioState", &CVelourRadioState::Create);
}
const CAutoRun s_register(&RegisterRadios);
}  // namespace

// ---- CVelourRadioButton ----

CVelourRadioButton::CVelourRadioButton(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourRadioButton::Create(CVelourView* parent) { return new CVelourRadioButton(parent); }

std::wstring CVelourRadioButton::GetClassNameW() const { return L"CVelourRadioButton"; }

void CVelourRadioButton::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Checked", value))
        SetChecked(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"BindView", value))
        SetBindView(CStringHelper::StringToLong(value));
    CVelourButton::InitAttribute(node);
}

void CVelourRadioButton::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    const BOOL wasChecked = IsChecked();
    // The command is posted before the checked state changes. When
    // m_bOnlyPostCommandMessageChecked is set, only a press on a button that was already checked
    // posts it.
    if (GetId() != 0 && (wasChecked || !m_bOnlyPostCommandMessageChecked))
        PostCommand();
    // A radio button outside a group only takes the press.
    if (auto* group = dynamic_cast<CVelourRadioGroup*>(GetParent())) {
        // Checking a new button locks redraw on the whole owner, because bound views elsewhere
        // change too. Unchecking locks only this button. A checked button in a group that does not
        // allow no selection stays checked.
        if (!wasChecked) {
            CRedrawLock lock(GetOwner());
            group->SetChecked(this);
        } else if (group->IsAllowNoChecked()) {
            CRedrawLock lock(this);
            SetChecked(FALSE);
        }
    }
    CVelourButton::HandleLButtonDown(point, handled);
}

// A double click counts as another press, so it can toggle or post the command again.
void CVelourRadioButton::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    HandleLButtonDown(point, handled);
}

// The button goes back to Hot, and the release is passed straight to CVelourView::HandleLButtonUp,
// skipping CVelourButton's handler.
void CVelourRadioButton::HandleLButtonUp(const CPoint& point) {
    SetState(ViewState::Hot);
    RedrawView(TRUE);
    CVelourView::HandleLButtonUp(point);
}

void CVelourRadioButton::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    if (!image.empty()) {
        const int32_t frames = VelourUI::GetImageFrameCount(image);
        const ViewState state = GetState();
        int32_t frame = 0;
        // With 3 or more frames: checked or pressed uses frame 2, hot uses 1, anything else uses
        // 0. With 2 frames: checked or any state other than Normal uses 1. With fewer frames the
        // code asserts and draws frame 0.
        if (frames >= 3)
            frame = (IsChecked() || state == ViewState::Pressed) ? 2 : state == ViewState::Hot ? 1 : 0;
        else if (frames == 2)
            frame = (IsChecked() || state != ViewState::Normal) ? 1 : 0;
        else
            VELOUR_ASSERT(!"a radio image needs two frames or more");
        CPaintHelper::DrawImage(hdc, GetRect(), image, frame, FALSE, FALSE);
    }
    CVelourView::DrawForeground(hdc);
    DrawFocusFrame(hdc);
}

void CVelourRadioButton::SetChecked(BOOL checked) { m_bChecked = checked; }
BOOL CVelourRadioButton::IsChecked() const { return m_bChecked; }
void CVelourRadioButton::SetBindView(int32_t id) { m_nBindView = id; }
int32_t CVelourRadioButton::GetBindView() const { return m_nBindView; }

// ---- CVelourRadioGroup ----

CVelourRadioGroup::CVelourRadioGroup(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourRadioGroup::Create(CVelourView* parent) { return new CVelourRadioGroup(parent); }

std::wstring CVelourRadioGroup::GetClassNameW() const { return L"CVelourRadioGroup"; }

void CVelourRadioGroup::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"AllowNoChecked", value))
        SetAllowNoChecked(CStringHelper::StringToBool(value));
    CVelourRelativeLayout::InitAttribute(node);
}

// The first checked direct child in child order wins; buttons nested deeper are not found. Returns
// null when no button is checked.
CVelourRadioButton* CVelourRadioGroup::GetChecked() {
    for (CVelourView* child : GetAllChild()) {
        auto* button = dynamic_cast<CVelourRadioButton*>(child);
        if (button && button->IsChecked())
            return button;
    }
    return nullptr;
}

void CVelourRadioGroup::CheckAndNotify(CVelourRadioButton* button, BOOL hideOldBindView) {
    CVelourDialog* owner = GetOwner();
    CVelourRadioButton* old = GetChecked();
    // The old button is only reset when it differs from the new one. A hidden old button keeps its
    // Hidden state rather than being made Normal.
    if (old && old != button) {
        old->SetChecked(FALSE);
        if (old->IsVisible())
            old->SetState(ViewState::Normal);
        if (hideOldBindView && owner) {
            if (CVelourView* bound = owner->GetChildById(old->GetBindView()))
                bound->SetState(ViewState::Hidden);
        }
    }
    // The notification is sent even when the button was already checked. WPARAM carries the
    // group's id and LPARAM the button.
    button->SetChecked(TRUE);
    if (owner)
        owner->SendMessageW(WM_VELOUR_RADIO_CHECKED_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(button));
}

void CVelourRadioGroup::SetChecked(CVelourRadioButton* button) {
    if (!button)
        return;
    // The old bound view is hidden before the new one is shown, so when both buttons bind the same
    // id, that view ends up shown.
    CheckAndNotify(button, TRUE);
    if (CVelourDialog* owner = GetOwner()) {
        if (CVelourView* bound = owner->GetChildById(button->GetBindView()))
            bound->SetState(ViewState::Normal);
    }
}

// ---- CVelourAnimationGroup ----

CVelourAnimationGroup::CVelourAnimationGroup(CVelourView* parent) : CVelourRadioGroup(parent) {}

CVelourView* CVelourAnimationGroup::Create(CVelourView* parent) { return new CVelourAnimationGroup(parent); }

std::wstring CVelourAnimationGroup::GetClassNameW() const { return L"CVelourAnimationGroup"; }

void CVelourAnimationGroup::SetChecked(CVelourRadioButton* button) {
    if (!button)
        return;
    // The old page is not hidden here; the switch host decides what leaves the screen.
    CheckAndNotify(button, FALSE);
    // The page may sit beside any ancestor: widen the search one level at a
    // time up to the owner dialog.
    CVelourView* owner = GetOwner();
    CVelourView* found = nullptr;
    // Example: the parent is searched first, then the grandparent, and so on. The search stops
    // after checking the owner dialog even when nothing was found there.
    for (CVelourView* current = GetParent(); current; current = current->GetParent()) {
        found = current->GetChildById(button->GetBindView());
        if (found || current == owner)
            break;
    }
    if (!found)
        return;
    // Bound views of an animation group are pages of a switch host.
    if (auto* host = dynamic_cast<CSwitchAnimationHost*>(found->GetParent()))
        host->ShowView(found);
}

// ---- CVelourRadioState ----

CVelourRadioState::CVelourRadioState(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourRadioState::Create(CVelourView* parent) { return new CVelourRadioState(parent); }

std::wstring CVelourRadioState::GetClassNameW() const { return L"CVelourRadioState"; }

void CVelourRadioState::DrawForeground(HDC hdc) {
    // The state view must sit inside a layout that is itself a child of a radio button; otherwise
    // nothing is drawn.
    CVelourView* layout = GetParent();
    auto* button = layout ? dynamic_cast<CVelourRadioButton*>(layout->GetParent()) : nullptr;
    if (!button)
        return;
    // The state value is capped at 3, and 4 is added when the button is checked, so frames 0–3 are
    // used unchecked and 4–7 checked.
    const int32_t state = std::min<int32_t>(static_cast<int32_t>(button->GetState()), 3);
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), state + (button->IsChecked() ? 4 : 0), FALSE, FALSE);
}

}  // namespace UI
