// The hot-key field: key presses become a key code with modifier flags.
#include "velourui/VelourHotKeyView.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {
// The factory registration runs during static initialisation through CAutoRun, so
// "CVelourHotKeyView" can be created by class name before any dialog layout is loaded.
void Register() { CVelourFactory::GetInstance()->Register("CVelourHotKeyView", &CVelourHotKeyView::Create); }
const CAutoRun s_register(&Register);

// Hot-key modifier flags.
constexpr WORD kHotKeyShift = 1;
// Combined as kHotKeyControl | kHotKeyShift (value 3), these form the default modifier pair that
// HandleKeyDown adds to keys that cannot stand alone.
constexpr WORD kHotKeyControl = 2;
}  // namespace

CVelourHotKeyView::CVelourHotKeyView(CVelourView* parent) : CVelourEditViewEx(parent) {
    SetFontColor(L"ID_COLOR_TEXT");
    SetTipsColor(L"ID_COLOR_TEXT_TIPS");
}

CVelourView* CVelourHotKeyView::Create(CVelourView* parent) { return new CVelourHotKeyView(parent); }

std::wstring CVelourHotKeyView::GetClassNameW() const { return L"CVelourHotKeyView"; }

void CVelourHotKeyView::InitAttribute(const CXMLNode& node) {
    CVelourEditViewEx::InitAttribute(node);
    SetFocusSelAll(FALSE);
    // The field is read-only and HandleChar is empty, so typed characters never reach the text;
    // only HandleKeyDown and SetHotKey change what is shown.
    SetReadOnly(TRUE);
}

void CVelourHotKeyView::GetHotKey(WORD& virtualKey, WORD& modifiers) const {
    virtualKey = m_virtualKey;
    modifiers = m_modifiers;
}

void CVelourHotKeyView::SetHotKey(WORD virtualKey, WORD modifiers) {
    SetText(GetHotKeyText(virtualKey, modifiers));
    m_virtualKey = virtualKey;
    m_modifiers = modifiers;
}

std::wstring CVelourHotKeyView::GetHotKeyText() const { return GetHotKeyText(m_virtualKey, m_modifiers); }

std::wstring CVelourHotKeyView::GetHotKeyText(WORD virtualKey, WORD modifiers) {
    return CStringHelper::GetModifiers(modifiers) + CStringHelper::GetVirtualKeyCode(virtualKey);
}

// Keys without a name are reset keys or modifier keys. They clear the stored hot key and set
// m_waiting, so the next key-up wipes any partial preview.
void CVelourHotKeyView::HandleKeyDown(UINT key, UINT, UINT, BOOL& handled) {
    handled = TRUE;
    const std::wstring name = CStringHelper::GetVirtualKeyCode(key);
    if (name.empty()) {
        m_virtualKey = 0;
        m_modifiers = 0;
        m_waiting = TRUE;
        // Backspace, Enter and Delete blank the field. VK_SHIFT through VK_MENU (Shift, Ctrl, Alt)
        // show the modifiers currently held, as a preview of the pending combination.
        if (key == VK_BACK || key == VK_RETURN || key == VK_DELETE)
            SetText(L"");
        else if (key >= VK_SHIFT && key <= VK_MENU)
            SetText(CStringHelper::GetModifiers(CVelourUIHelper::GetHotKeyModifiers()));
        return;
    }
    m_waiting = FALSE;
    m_virtualKey = static_cast<WORD>(key);
    m_modifiers = CVelourUIHelper::GetHotKeyModifiers();
    // A key that needs a modifier but is pressed alone is stored with modifiers 3, that is
    // Control+Shift.
    if (m_modifiers == 0 && CVelourUIHelper::IsKeyNeedModifier(key)) m_modifiers = kHotKeyControl | kHotKeyShift;
    SetText(GetHotKeyText(m_virtualKey, m_modifiers));
    // The owner is notified synchronously with this view's id and pointer, and only when a named
    // key completes a hot key.
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_HOTKEY_CHANGE, static_cast<WPARAM>(GetId()), reinterpret_cast<LPARAM>(this));
}

void CVelourHotKeyView::HandleKeyUp(UINT, UINT, UINT, BOOL&) {
    // Releasing a key after a modifier-only or reset press clears the field, because no complete
    // hot key was recorded.
    if (!m_waiting) return;
    m_virtualKey = 0;
    m_modifiers = 0;
    m_waiting = FALSE;
    SetText(L"");
}

void CVelourHotKeyView::HandleChar(UINT, UINT, UINT, BOOL&) {}

void CVelourHotKeyView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    // The scroll-view handler is called directly. It focuses this view and, while a wheel
    // animation is pending, cancels it instead of passing the click on.
    CVelourScrollView::HandleLButtonDown(point, handled);
    if (GetClientRect().PtInRect(point)) {
        if (CVelourDialog* owner = GetOwner()) owner->SetFocusView(this);
        RedrawView(TRUE);
    }
}

void CVelourHotKeyView::HandleLButtonUp(const CPoint&) {}

void CVelourHotKeyView::HandleMouseMove(const CPoint&, UINT) {}

}  // namespace UI
