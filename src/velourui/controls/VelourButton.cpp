#include "velourui/VelourButton.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
void RegisterButtons() {
    CVelourFactory::GetInstance()->Register("CVelourButton", &CVelourButton::Create);
    CVelourFactory::GetInstance()->Register("CVelourMenuButton", &CVelourMenuButton::Create);
}
const CAutoRun s_register(&RegisterButtons);

// Frame and grey flag of a state image by its frame count; FALSE for a count
// the button cannot show.
BOOL StateFrame(int32_t frames, ViewState state, int32_t& frame, BOOL& grey) {
    frame = 0;
    grey = FALSE;
    switch (frames) {
    case 4:
        frame = state == ViewState::Hot ? 1 : state == ViewState::Pressed ? 2 : state == ViewState::Disabled ? 3 : 0;
        return TRUE;
    case 3:
        frame = state == ViewState::Hot ? 1 : state == ViewState::Pressed ? 2 : 0;
        grey = state == ViewState::Disabled;
        return TRUE;
    case 2:
        frame = (state == ViewState::Hot || state == ViewState::Pressed) ? 1 : 0;
        grey = state == ViewState::Disabled;
        return TRUE;
    case 1:
        grey = state == ViewState::Disabled;
        return TRUE;
    default:
        return FALSE;
    }
}
}  // namespace

// ---- CVelourButton ----

CVelourButton::CVelourButton(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourButton::Create(CVelourView* parent) { return new CVelourButton(parent); }

std::wstring CVelourButton::GetClassNameW() const { return L"CVelourButton"; }

void CVelourButton::InitAttribute(const CXMLNode& node) {
    CVelourRelativeLayout::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"PressDownOffset", value))
        SetPressDownOffset(VelourUI::StringToLong(value));
    if (node.GetAttribute(L"MouseOverOffset", value))
        SetMouseOverOffset(VelourUI::StringToLong(value));
}

BOOL CVelourButton::IsHandleUpdateUI() const { return TRUE; }

void CVelourButton::HandleMouseEnter() {
    SetState(ViewState::Hot);
    RedrawView(TRUE);
    CVelourRelativeLayout::HandleMouseEnter();
}

void CVelourButton::HandleMouseLeave() {
    if (IsVisible() && GetState() != ViewState::Disabled) {
        SetState(ViewState::Normal);
        RedrawView(TRUE);
    }
    CVelourRelativeLayout::HandleMouseLeave();
}

void CVelourButton::Press() {
    SetState(ViewState::Pressed);
    RedrawView(TRUE);
}

void CVelourButton::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    Press();
    CVelourRelativeLayout::HandleLButtonDown(point, handled);
}

void CVelourButton::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    // A double click is a second press: its release is a second click.
    handled = TRUE;
    Press();
    CVelourRelativeLayout::HandleLButtonDown(point, handled);
}

void CVelourButton::PostCommand() {
    const int32_t id = GetId();
    if (id == 0)
        return;
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(id)), reinterpret_cast<LPARAM>(this));
}

void CVelourButton::HandleLButtonUp(const CPoint& point) {
    const bool pressed = GetState() == ViewState::Pressed;
    if (pressed) {
        PostCommand();
        SetState(ViewState::Hot);
        RedrawView(TRUE);
    }
    CVelourRelativeLayout::HandleLButtonUp(point);
}

void CVelourButton::DrawForeground(HDC hdc) {
    if (m_bShowLoading)
        return;
    const std::wstring image = GetImage();
    if (!image.empty()) {
        int32_t frame = 0;
        BOOL grey = FALSE;
        if (StateFrame(VelourUI::GetImageFrameCount(image), GetState(), frame, grey))
            CPaintHelper::DrawImage(hdc, GetRect(), image, frame, grey, FALSE);
        else
            VELOUR_ASSERT(false);
    }
    int32_t offset = 0;
    if (GetState() == ViewState::Hot)
        offset = m_nMouseOverOffset;
    else if (GetState() == ViewState::Pressed)
        offset = m_nPressDownOffset;
    POINT old{};
    OffsetViewportOrgEx(hdc, 0, offset, &old);
    CVelourView::DrawForeground(hdc);
    SetViewportOrgEx(hdc, old.x, old.y, nullptr);
    DrawFocusFrame(hdc);
}

void CVelourButton::DrawFocusFrame(HDC hdc) {
    CVelourDialog* owner = GetOwner();
    if (owner && owner->GetFocusView() == this)
        CPaintHelper::DrawRect(hdc, GetRect(), L"ID_COLOR_BORDER");
}

// ---- CVelourMenuButton ----

CVelourMenuButton::CVelourMenuButton(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourMenuButton::Create(CVelourView* parent) { return new CVelourMenuButton(parent); }

std::wstring CVelourMenuButton::GetClassNameW() const { return L"CVelourMenuButton"; }

void CVelourMenuButton::InitAttribute(const CXMLNode& node) {
    CVelourButton::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"PopupDirection", value))
        SetPopupDirection(CStringHelper::StringToPopupDirection(value));
}

CPoint CVelourMenuButton::GetPopupPoint() {
    const CRect rect = GetRect();
    CPoint at(rect.left, rect.bottom);
    if (CVelourView* parent = GetParent()) {
        CRect client;
        const CPoint scroll = parent->GetScrollOffset(client);
        at.x -= scroll.x;
        at.y -= scroll.y;
    }
    if (CVelourDialog* owner = GetOwner())
        owner->ClientToScreen(at);
    return at;
}

void CVelourMenuButton::HandleLButtonUp(const CPoint& point) {
    if (GetState() == ViewState::Pressed) {
        if (CVelourDialog* owner = GetOwner())
            owner->PopupMenu(GetMenu(), GetPopupPoint(), GetRect().Size(), this, m_popupDirection);
    }
    CVelourButton::HandleLButtonUp(point);
}

}  // namespace UI
