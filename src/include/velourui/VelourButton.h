// The push button (a relative layout that draws a multi-frame state image
// behind its children and reports clicks to its owner dialog with WM_COMMAND)
// and the menu button, which also pops up its menu under itself.
#pragma once

#include "velourui/Types.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourButton : public CVelourRelativeLayout {
public:
    explicit CVelourButton(CVelourView* parent = nullptr);
    // Registered as "VelourButton".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view base's attributes first, then its own.
    void InitAttribute(const CXMLNode& node) override;
    // A button whose Id has an update handler joins the idle pass.
    BOOL IsHandleUpdateUI() const override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    // Posts WM_COMMAND (Id, this) when pressed and the Id is nonzero.
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // A second press.
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    int32_t GetMouseOverOffset() const { return m_nMouseOverOffset; }
    void SetMouseOverOffset(int32_t offset) { m_nMouseOverOffset = offset; }
    int32_t GetPressDownOffset() const { return m_nPressDownOffset; }
    void SetPressDownOffset(int32_t offset) { m_nPressDownOffset = offset; }
    // While set the button draws nothing: a loading overlay covers it.
    void SetShowLoading(BOOL show) { m_bShowLoading = show; }
    BOOL IsShowLoading() const { return m_bShowLoading; }

protected:
    // Posts WM_COMMAND (Id, this) to the owner dialog when the Id is nonzero.
    void PostCommand();
    // Marks pressed and redraws: the common part of press and double click.
    void Press();
    // The frame of a button that holds the keyboard focus (only the keyboard
    // gives a button the focus: a click does not).
    void DrawFocusFrame(HDC hdc);

    int32_t m_nMouseOverOffset = 0;
    int32_t m_nPressDownOffset = 0;
    BOOL m_bShowLoading = FALSE;
};

class CVelourMenuButton : public CVelourButton {
public:
    explicit CVelourMenuButton(CVelourView* parent = nullptr);
    // Registered as "VelourMenuButton".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    // Pops the menu up at the lower-left corner where the button is seen,
    // then the button's own release.
    void HandleLButtonUp(const CPoint& point) override;

    PopupDirection GetPopupDirection() const { return m_popupDirection; }
    void SetPopupDirection(PopupDirection direction) { m_popupDirection = direction; }

protected:
    // Where the menu opens: the lower-left corner where the button is seen,
    // in screen coordinates.
    CPoint GetPopupPoint();

    PopupDirection m_popupDirection = PopupDirection::None;
};

}  // namespace UI
