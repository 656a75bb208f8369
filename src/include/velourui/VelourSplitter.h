// The bar between the two panes of a splitter layout. The user drags it;
// it moves within [Min, Max] and tells its owner dialog when a drag ends
// with a changed position (WM_VELOUR_SPLITTER_MOVED, sent).
#pragma once

#include "velourui/Geometry.h"
#include "velourui/VelourLine.h"

#include <cstdint>
#include <string>

namespace UI {

class CXMLNode;

// Sent to the owner dialog; wParam = the splitter's id, lParam = the splitter.
constexpr UINT WM_VELOUR_SPLITTER_MOVED = 2038;

class CVelourSplitter : public CVelourLine {
public:
    // Starts in the normal state (a plain line starts disabled).
    explicit CVelourSplitter(CVelourView* parent = nullptr);
    // Registered as "VelourSplitter".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "HorzSplitter", "Min" and "Max", then the sizing cursor, then the
    // line's and the view's attributes (so a "Cursor" attribute wins).
    void InitAttribute(const CXMLNode& node) override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // "BkgImage" over the bar, else "Image" centred at its own size, else
    // the line.
    void DrawForeground(HDC hdc) override;

    // TRUE: a vertical bar moving left and right; its position is its
    // AlignParentLeft offset. FALSE: a horizontal bar moving up and down; its
    // position is its AlignParentBottom offset.
    void SetHorzSplitter(BOOL horz) { m_bHorzSplitter = horz; }
    BOOL IsHorzSplitter() const { return m_bHorzSplitter; }
    void SetMoveRange(int32_t min, int32_t max) {
        m_nMin = min;
        m_nMax = max;
    }
    // The bar's position (see SetHorzSplitter).
    int32_t GetSplitterPos() const;
    void SetSplitterPos(int32_t pos);

protected:
    CPoint m_ptDrag;
    BOOL m_bHorzSplitter = FALSE;
    int32_t m_nMin = 0;
    int32_t m_nMax = 0;
    int32_t m_nStartPos = 0;
};

}  // namespace UI
