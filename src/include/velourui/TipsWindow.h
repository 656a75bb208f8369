// The small topmost popup of hover tips: a view's tool-tip text sized to the
// text ("TipsWindow.xml"), or a whole layout shown as a tip. It never takes
// the activation, has no taskbar button, and is closed by its opener with
// WM_CLOSE; it deletes itself with its window.
#pragma once

#include "velourui/VelourDialog.h"

#include <string>

namespace UI {

class CTipsWindow : public CVelourDialog {
public:
    // Id of the text view in "TipsWindow.xml".
    static constexpr int32_t ID_TIPS_TEXT = 100001;

    explicit CTipsWindow(const std::wstring& layout);
    ~CTipsWindow() override;

    // The whole window: no caption, border or shadow insets.
    CRect GetClientRect() const override;
    // Only the tree's own background: no velour, colour, shadow or border.
    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;

    // A tip of the layout with its bottom-left corner at the screen point,
    // DefaultWidth x DefaultHeight; its window, or null.
    static HWND ShowAt(const CPoint& point, const std::wstring& layout);
    // The text near the screen point, kept on the point's monitor; its
    // window, or null.
    static HWND ShowToolTip(const CPoint& point, const std::wstring& text);

private:
    // A created, hidden tip of the layout; null when the window cannot be
    // made.
    static CTipsWindow* Make(const std::wstring& layout);
};

}  // namespace UI
