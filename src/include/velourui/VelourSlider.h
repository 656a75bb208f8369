// A slider: a two-frame track filled up to a draggable thumb; dragging posts
// WM_VELOUR_SLIDER_POS_CHANGE to the owner dialog whenever the position moves.
#pragma once

#include "velourui/VelourButton.h"
#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

// Posted to the owner dialog while a slider's thumb is dragged and the
// position changes; wParam = the slider's Id, lParam = the slider.
constexpr UINT WM_VELOUR_SLIDER_POS_CHANGE = 2037;

class CVelourSliderThumb;

class CVelourSlider : public CVelourView {
public:
    // Repaints of the thumb repaint the whole slider.
    explicit CVelourSlider(CVelourView* parent = nullptr);
    // Registered as "VelourSlider".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view base's attributes, then "ThumbImage", "Range" and "Pos".
    void InitAttribute(const CXMLNode& node) override;
    // Forwarded to the thumb; nothing without one.
    void SetTips(const std::wstring& tips) override;
    // Also places the thumb.
    void SetRect(const CRect& rect) override;
    // Forgets a thumb deleted from outside.
    void HandleChildDelete(CVelourView* view) override;
    void DrawForeground(HDC hdc) override;

    int32_t GetPos() const { return m_nPos; }
    // Clamped to the range, then to 0 (asserting); moves the thumb.
    void SetPos(int32_t pos);
    int32_t GetRange() const { return m_nRange; }
    // Stores only.
    void SetRange(int32_t range) { m_nRange = range; }
    // The first call makes the thumb.
    void SetThumbImage(const std::wstring& image);
    CVelourSliderThumb* GetThumb() const { return m_pThumb; }

private:
    friend class CVelourSliderThumb;
    CRect GetThumbRect() const;

    int32_t m_nPos = 0;
    int32_t m_nRange = 0;
    CVelourSliderThumb* m_pThumb = nullptr;
};

class CVelourSliderThumb : public CVelourButton {
public:
    explicit CVelourSliderThumb(CVelourView* parent = nullptr);
    // Registered as "VelourSliderThumb".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Back to normal, which ends a drag.
    void HandleMouseLeave() override;
    // Drags while pressed.
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleLButtonUp(const CPoint& point) override;
    // Takes the mouse capture and starts a drag.
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // Frame by state, 3 when disabled.
    void DrawForeground(HDC hdc) override;

protected:
    // The cursor's x minus the thumb's left edge at the press.
    int32_t m_nGrabOffset = 0;
    // The thumb holds the dialog's mouse capture (from its press).
    BOOL m_bCapture = FALSE;
};

}  // namespace UI
