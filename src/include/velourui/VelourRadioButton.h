// Radio buttons and the groups that hold them: checking one unchecks the
// previous one, tells the owner dialog and shows the view bound to the new
// one (tabs); the animation group switches pages of a switch animation host
// instead. The radio state indicator draws the mark from the button two
// levels above it.
#pragma once

#include "velourui/VelourButton.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {

// Sent to the owner dialog by every SetChecked of a group with a button;
// wParam = the group's Id, lParam = the newly checked radio button.
constexpr UINT WM_VELOUR_RADIO_CHECKED_CHANGE = 2033;

class CVelourRadioButton : public CVelourButton {
public:
    explicit CVelourRadioButton(CVelourView* parent = nullptr);
    // Registered as "VelourRadioButton".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    // "Checked" and "BindView", then the button's attributes.
    void InitAttribute(const CXMLNode& node) override;
    // No WM_COMMAND on release: a radio button reports on the press.
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operations, in slot order. ----
    // The flag only: no group change, no message, no redraw.
    virtual void SetChecked(BOOL checked);
    virtual BOOL IsChecked() const;
    virtual void SetBindView(int32_t id);
    virtual int32_t GetBindView() const;

    // From now on a click posts WM_COMMAND only on an already checked button.
    void SetOnlyPostCommandMessageChecked() { m_bOnlyPostCommandMessageChecked = TRUE; }
    BOOL IsOnlyPostCommandMessageChecked() const { return m_bOnlyPostCommandMessageChecked; }

protected:
    BOOL m_bChecked = FALSE;
    int32_t m_nBindView = 0;
    BOOL m_bOnlyPostCommandMessageChecked = FALSE;
};

class CVelourRadioGroup : public CVelourRelativeLayout {
public:
    explicit CVelourRadioGroup(CVelourView* parent = nullptr);
    // Registered as "VelourRadioGroup".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "AllowNoChecked", then the view base's attributes.
    void InitAttribute(const CXMLNode& node) override;

    // ---- Added virtual operations, in slot order. ----
    // Unchecks the previous button and hides its bound view, checks this one,
    // sends WM_VELOUR_RADIO_CHECKED_CHANGE, then shows its bound view.
    virtual void SetChecked(CVelourRadioButton* button);
    // The first checked direct child; null when none.
    virtual CVelourRadioButton* GetChecked();

    void SetAllowNoChecked(BOOL allow) { m_bAllowNoChecked = allow; }
    BOOL IsAllowNoChecked() const { return m_bAllowNoChecked; }

protected:
    // Unchecks the previously checked button (other than this one), checks
    // this one and sends the change message.
    void CheckAndNotify(CVelourRadioButton* button, BOOL hideOldBindView);

    BOOL m_bAllowNoChecked = FALSE;
};

// A radio group whose bound views are pages of a switch animation host.
class CVelourAnimationGroup : public CVelourRadioGroup {
public:
    explicit CVelourAnimationGroup(CVelourView* parent = nullptr);
    // Registered as "VelourAnimationGroup".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Checks the button like the group, then switches the host that holds
    // its bound view to that page.
    void SetChecked(CVelourRadioButton* button) override;
};

// Draws the radio mark from the radio button two levels up: its state, plus 4
// when it is checked.
class CVelourRadioState : public CVelourView {
public:
    explicit CVelourRadioState(CVelourView* parent = nullptr);
    // Registered as "VelourRadioState".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

}  // namespace UI
