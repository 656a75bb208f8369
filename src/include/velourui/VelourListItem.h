// One row of a list view: a relative layout whose children come from a
// layout file (built at once or, for a lazy row, when it first shows), that
// can be the list's checked row, mirrors an optional tri-state check box
// (child 100003) and paints its hot and checked backgrounds.
#pragma once

#include "velourui/VelourCheckBox.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourListView;

// How a row lies against a clip rectangle.
enum class VisibleState : int32_t {
    Outside = 0,
    Overlap = 1,
    Inside = 2,
};

// "Less than" for sorting rows; used with a stable merge sort.
using ItemSortFunc = bool (*)(CVelourView*, CVelourView*);

constexpr UINT WM_VELOUR_LIST_ITEM_DBLCLK = 2041;
// The id of a row's check box.
constexpr int32_t VELOUR_LIST_ITEM_CHECK_BOX_ID = 100003;

class CVelourListItem : public CVelourRelativeLayout {
public:
    explicit CVelourListItem(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void SetRect(const CRect& rect) override;
    void SetLayout(const std::wstring& layout) override;
    BOOL IsVisible() const override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operations, in slot order. ----
    virtual void SetLevel(int32_t level);
    virtual int32_t GetLevel() const;
    // The flag only; the list does the rest.
    virtual void SetChecked(BOOL checked);
    virtual BOOL IsChecked() const;
    virtual void SetCheckedState(CheckedState state);
    virtual void SetDisabledState(BOOL disabled);
    virtual CheckedState GetCheckedState() const;
    virtual BOOL IsCheckBoxDisable() const;
    virtual BOOL IsTreeItem() const;
    // Called each time the row enters the list's visible window.
    virtual void HandleItemStateChangeToVisible();

    // ---- Not virtual. ----
    BOOL IsAllowChecked() const { return m_allowChecked; }
    void SetAllowChecked(BOOL allow) { m_allowChecked = allow; }
    BOOL IsAllowMoveWindow() const { return m_allowMoveWindow; }
    void SetAllowMoveWindow(BOOL allow) { m_allowMoveWindow = allow; }
    BOOL IsLazyLoad() const { return m_lazyLoad; }
    void SetLazyLoad(BOOL lazy) { m_lazyLoad = lazy; }
    const std::wstring& GetColorChecked() const { return m_colorChecked; }
    void SetColorChecked(const std::wstring& color) { m_colorChecked = color; }
    const std::wstring& GetColorMouseOver() const { return m_colorMouseOver; }
    void SetColorMouseOver(const std::wstring& color) { m_colorMouseOver = color; }
    void SetRectNeedReset() { m_rectNeedReset = TRUE; }
    // Answers the flag and clears it.
    BOOL IsRectNeedReset();

protected:
    friend class CVelourListView;

    void SetCacheNeedUpdate() { m_cacheNeedUpdate = TRUE; }
    BOOL IsCacheNeedUpdate();
    // Builds a deferred layout once.
    void LazySetLayout();
    VisibleState GetVisibleState(const CRect& clip, const ScrollInfo& vert, const ScrollInfo& horz) const;
    // The parent as a list, null when it is none.
    CVelourListView* GetList() const;
    // Child 100003 when it is exactly a check box.
    CVelourCheckBox* GetCheckBox() const;

    BOOL m_checked = FALSE;
    BOOL m_lazyLoad = FALSE;
    BOOL m_rectNeedReset = FALSE;
    BOOL m_cacheNeedUpdate = FALSE;
    BOOL m_allowMoveWindow = FALSE;
    BOOL m_allowChecked = TRUE;
    int32_t m_level = -1;
    std::wstring m_deferredLayout;
    std::wstring m_colorChecked;
    std::wstring m_colorMouseOver;
    CheckedState m_checkedState = CheckedState::Unchecked;
    BOOL m_disabledState = FALSE;
};

}  // namespace UI
