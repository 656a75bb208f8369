// The check box, a button with a three-valued checked state that it reports
// to its owner dialog on every change, and the indicator that draws its mark.
#pragma once

#include "velourui/VelourButton.h"

#include <cstdint>
#include <string>

namespace UI {

enum class CheckedState : int32_t {
    Unchecked = 0,
    Checked = 1,
    PartChecked = 2,
};

// Sent to the owner dialog on every change of a check box's state;
// wParam = the new CheckedState, lParam = the check box.
constexpr UINT WM_VELOUR_CHECKED_STATE_CHANGE = 2034;

class CVelourCheckBox : public CVelourButton {
public:
    explicit CVelourCheckBox(CVelourView* parent = nullptr);
    // Registered as "VelourCheckBox".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    // "Checked", then the button's attributes.
    void InitAttribute(const CXMLNode& node) override;
    // Toggles, then posts WM_COMMAND when the Id is nonzero.
    void HandleLButtonUp(const CPoint& point) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operations, in slot order. ----
    // SetCheckedState with Checked or Unchecked.
    virtual void SetChecked(BOOL checked);
    // Only Checked answers TRUE.
    virtual BOOL IsChecked() const;
    // A change is stored and sent as WM_VELOUR_CHECKED_STATE_CHANGE.
    virtual void SetCheckedState(CheckedState state);
    virtual CheckedState GetCheckedState() const;

protected:
    CheckedState m_checkedState = CheckedState::Unchecked;
};

// Draws the check mark from the check box two levels up: its state plus 4
// times its CheckedState.
class CVelourCheckBoxState : public CVelourView {
public:
    explicit CVelourCheckBoxState(CVelourView* parent = nullptr);
    // Registered as "VelourCheckBoxState".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

}  // namespace UI
