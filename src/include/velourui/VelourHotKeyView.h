// A field in which the user presses a key combination: it shows the
// combination ("Ctrl + Shift + A") and tells its owner dialog.
#pragma once

#include "plat/types.h"
#include "velourui/VelourEditView.h"

namespace UI {

// Sent to the owner dialog after a named key was pressed; wParam the view's
// id, lParam the view.
constexpr UINT WM_VELOUR_HOTKEY_CHANGE = 2035;

class CVelourHotKeyView : public CVelourEditViewEx {
public:
    explicit CVelourHotKeyView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;

    void GetHotKey(WORD& virtualKey, WORD& modifiers) const;
    void SetHotKey(WORD virtualKey, WORD modifiers);
    std::wstring GetHotKeyText() const;
    static std::wstring GetHotKeyText(WORD virtualKey, WORD modifiers);

private:
    BOOL m_waiting = FALSE;
    WORD m_virtualKey = 0;
    WORD m_modifiers = 0;
};

}  // namespace UI
