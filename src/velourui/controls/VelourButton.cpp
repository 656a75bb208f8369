/*
 * Registers the button and menu-button classes with the factory. CVelourButton is a relative
 * layout whose mouse handlers move it between Normal, Hot and Pressed. A release while still
 * Pressed posts WM_COMMAND with its id to the owner dialog. Drawing takes a frame from the image's
 * frame strip by state, shifts the children down by the hover or press offset, and frames the
 * button when it is the dialog's focus view. When the face is too close to the border colour, a
 * second contrasting frame is drawn inside. CVelourMenuButton pops its menu at its lower-left
 * corner when released.
 */
#include "velourui/VelourButton.h"

#include "plat/debug.h"
#include "plat/gdi.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <cstdlib>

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
    // With 4 frames the order is normal, hot, pressed, disabled. With 3 or fewer, disabled uses
    // the normal frame drawn grey. With 2 frames, hot and pressed share frame 1.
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

// The mean colour of the ring of pixels just inside the rect's edge, as the
// DC holds it now; false when its pixels cannot be read.
bool EdgeColor(HDC hdc, const CRect& rect, plat::Color& color) {
    POINT origin{0, 0};
    plat::PixelBuffer pixels;
    // The viewport origin converts the rect's logical coordinates into positions in the DC's pixel
    // buffer.
    if (!GetViewportOrgEx(hdc, &origin) || !plat::GetDCPixels(hdc, &pixels))
        return false;
    uint64_t sum[4] = {};
    auto add = [&](int64_t x, int64_t y) {
        x += origin.x;
        y += origin.y;
        if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height)
            return;
        const uint8_t* p = pixels.bits + y * pixels.stride + x * 4;
        for (int i = 0; i < 4; ++i) sum[i] += p[i];
    };
    // The ring lies one pixel in from the left and top and two in from the right and bottom. For a
    // 0,0,10,10 rect, x and y both run from 1 to 8.
    const int64_t left = rect.left + 1, top = rect.top + 1, right = rect.right - 2, bottom = rect.bottom - 2;
    // Rects 3 pixels wide or high, or smaller, have no ring.
    if (right <= left || bottom <= top)
        return false;
    for (int64_t x = left; x <= right; ++x) {
        add(x, top);
        add(x, bottom);
    }
    // Starting at top + 1 and stopping before bottom keeps the corners from being counted twice.
    for (int64_t y = top + 1; y < bottom; ++y) {
        add(left, y);
        add(right, y);
    }
    // Premultiplied: the alpha's sum weighs each channel's.
    if (sum[3] == 0)
        return false;
    // Dividing by the alpha sum undoes the premultiplication. For example, one pixel with blue 64
    // and alpha 128 gives 64*255/128 = 127. Bytes 2, 1 and 0 are taken as red, green and blue.
    auto channel = [&](int i) { return BYTE(std::min<uint64_t>(255, sum[i] * 255 / sum[3])); };
    color = plat::Color(channel(2), channel(1), channel(0));
    return true;
}

// Too near for a one-pixel line of one to show on the other.
bool Alike(const plat::Color& a, const plat::Color& b) {
    // Uses the sum of channel differences: black against (30,30,30) gives 90 and counts as alike,
    // while (40,40,40) gives 120 and does not.
    const int distance = std::abs(a.GetR() - b.GetR()) + std::abs(a.GetG() - b.GetG()) + std::abs(a.GetB() - b.GetB());
    return distance < 96;
}
}  // namespace

// ---- CVelourButton ----

CVelourButton::CVelourButton(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourButton::Create(CVelourView* parent) { return new CVelourButton(parent); }

std::wstring CVelourButton::GetClassNameW() const { return L"CVelourButton"; }

void CVelourButton::InitAttribute(const CXMLNode& node) {
    CVelourRelativeLayout::InitAttribute(node);
    std::wstring value;
    // The offsets are read after the base attributes, so they are set last.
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
    // A disabled button keeps its Disabled state when the mouse leaves.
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
    // An id of 0 means the button posts no command.
    if (id == 0)
        return;
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(id)), reinterpret_cast<LPARAM>(this));
}

void CVelourButton::HandleLButtonUp(const CPoint& point) {
    // Leaving the button while holding the mouse sets Normal and re-entering sets Hot, so a drag
    // out before release posts nothing.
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
    // The shift is vertical only. The old origin is restored before the focus frame, so the frame
    // is drawn unshifted.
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
    if (!owner || owner->GetFocusView() != this)
        return;
    const CRect rect = GetRect();
    const plat::Color frame = VelourUI::GetColor(L"ID_COLOR_BORDER");
    // Read before the frame covers it: what lies just inside the edge.
    plat::Color face;
    const bool known = EdgeColor(hdc, rect, face);
    CPaintHelper::DrawRect(hdc, rect, L"ID_COLOR_BORDER");
    // A button filled with the frame's own colour would not show that frame:
    // a second one inside its face, light on a dark face and dark on a light
    // one, marks it there.
    CRect inner = rect;
    inner.InflateRect(-2, -2, -2, -2);
    // The inner mark is skipped when the face colour is unknown, when the inner rect is under 4
    // pixels either way, or when the face differs enough from the border colour.
    if (!known || inner.Width() < 4 || inner.Height() < 4 || !Alike(face, frame))
        return;
    const wchar_t* mark = CVelourUIHelper::IsLightColor(face) ? L"ID_COLOR_TEXT" : L"ID_COLOR_WHITE";
    CPaintHelper::DrawRect(hdc, inner, mark);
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
    // The anchor is the lower-left corner, moved by the parent's scroll offset and then converted
    // to screen coordinates.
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
        // The menu is opened before the base release handling, which then posts any command and
        // sets Hot.
        if (CVelourDialog* owner = GetOwner())
            owner->PopupMenu(GetMenu(), GetPopupPoint(), GetRect().Size(), this, m_popupDirection);
    }
    CVelourButton::HandleLButtonUp(point);
}

}  // namespace UI
