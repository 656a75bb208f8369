// The scroll bar: a plain view whose look is a layout file built into it.
// The layout holds one root child that fills the bar and, somewhere inside,
// the track ("ScrollSlider", id 100001) holding the thumb ("ScrollThumb",
// id 100002); arrows ("ScrollArrow") are optional. The bar sizes and places
// the thumb from a ScrollInfo, lets the user drag it and hands every new
// position to its scroll view or, without one, to its owner dialog as
// WM_VSCROLL / WM_HSCROLL.
#pragma once

#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourScrollView;
class CXMLNode;

// Ids of the bar's parts in its layout file.
constexpr int32_t ID_SCROLL_SLIDER = VELOUR_CHILD_ID_BASE + 1;
constexpr int32_t ID_SCROLL_THUMB = VELOUR_CHILD_ID_BASE + 2;

class CVelourScrollBar : public CVelourView {
public:
    // A scroll view makes its bar without a parent and sets the parent
    // pointer afterwards.
    explicit CVelourScrollBar(CVelourView* parent = nullptr);
    // Registered as "VelourScrollBar".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view base's; a single child filling both ways gets the bar's
    // rectangle.
    void SetRect(const CRect& rect) override;

    // The scroll view that the bar scrolls (null: the owner dialog gets
    // scroll messages instead).
    void SetScrollView(CVelourScrollView* view) { m_pScrollView = view; }
    CVelourScrollView* GetScrollView() const { return m_pScrollView; }
    // The track's information; all zero without a track.
    using CVelourView::GetScrollInfo;
    ScrollInfo GetScrollInfo() const;
    // The track stores it and places the thumb; nothing without a track.
    void SetScrollInfo(const ScrollInfo& info);
    // A new position chosen by the user; nothing when it is the current one.
    void SetScrollPos(int32_t pos);
    // The wrap-content width / height of the track; 0 without one.
    int32_t GetScrollBarWidth();
    int32_t GetScrollBarHeight();

protected:
    CVelourScrollView* m_pScrollView = nullptr;
};

// The track: keeps the ScrollInfo and places the thumb (its descendant
// 100002) along itself. Vertical when narrower than high.
class CScrollSlider : public CVelourView {
public:
    explicit CScrollSlider(CVelourView* parent = nullptr);
    // Registered as "ScrollSlider".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Marks the press handled; a child under the point gets it (a click on
    // the bare track does not page).
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // Frame 0 of its image over its rectangle, then its children.
    void DrawForeground(HDC hdc) override;

    using CVelourView::GetScrollInfo;
    const ScrollInfo& GetScrollInfo() const { return m_info; }
    // Stores the information and places the thumb.
    void SetScrollInfo(const ScrollInfo& info);
    // The position that a thumb offset (from the track's start) stands for.
    int32_t OffsetToPos(int32_t offset) const;
    // The thumb's length along the track for the current information.
    int32_t GetThumbLength() const;
    BOOL IsVertical() const;

protected:
    ScrollInfo m_info;
};

}  // namespace UI
