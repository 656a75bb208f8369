// The library's vertical list: rows stacked by their fixed heights, of which
// only the visible window is laid out, hit-tested and painted; one checked
// row moved by mouse and keys; sorting; an empty state; animated scrolling
// through a cached bitmap.
#pragma once

#include "velourui/VelourListItem.h"
#include "velourui/VelourScrollView.h"

#include <string>
#include <unordered_set>

namespace UI {

constexpr UINT WM_VELOUR_LIST_CHECK_CHANGE = 2040;

class CVelourListView : public CVelourScrollView {
public:
    explicit CVelourListView(CVelourView* parent = nullptr);
    ~CVelourListView() override;
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void SetRect(const CRect& rect) override;
    int32_t GetChildIndex(CVelourView* view) override;
    CVelourView* GetChildByIndex(int32_t index) override;
    CVelourView* GetChildById(int32_t id) override;
    ViewList& GetVisibleChild() override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleSetCursor(const CPoint& point, BOOL& handled) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    void HandleRButtonDown(const CPoint& point) override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void DrawBackground(HDC hdc) override;
    void DrawForeground(HDC hdc) override;
    void SetScrollInfo(const ScrollInfo& info, BOOL vertical) override;
    void ResetScrollInfo() override;
    void ResetScrollCache(int32_t from, int32_t to) override;
    void DrawClient(HDC hdc) override;
    void RemoveChild(CVelourView* view) override;
    // Deletes every row at once: one pass, not one search per row.
    void DeleteAllChild() override;
    // A row deleted directly (not through the list) leaves the row lists too.
    void HandleChildDelete(CVelourView* view) override;

    // ---- Added virtual operations, in slot order. ----
    virtual void SetChecked(CVelourListItem* row);
    virtual BOOL IsItemVisible(CVelourListItem* row);

    // ---- Not virtual. ----
    CVelourListItem* GetChecked();
    void MakeSureItemVisible(CVelourListItem* row);
    void SetItemSortFunc(ItemSortFunc func) { m_itemSortFunc = func; }
    ItemSortFunc GetItemSortFunc() const { return m_itemSortFunc; }
    BOOL IsAllowCheckItem() const { return m_allowCheckItem; }
    void SetAllowCheckItem(BOOL allow) { m_allowCheckItem = allow; }
    const std::wstring& GetEmptyImage() const { return m_emptyImage; }
    void SetEmptyImage(const std::wstring& image) { m_emptyImage = image; }
    const std::wstring& GetEmptyTips() const { return m_emptyTips; }
    void SetEmptyTips(const std::wstring& tips) { m_emptyTips = tips; }
    // The shown rows of the last layout pass.
    const ViewList& GetShownItems() const { return m_listShown; }

protected:
    virtual void GetNewScrollInfo(int32_t& contentHeight, int32_t& step);
    virtual void ResetVisibleItem();
    virtual void ResetSortedItem();
    virtual void ResetItemRect();

    // Stable merge sort of the children by the predicate.
    static void StableSort(ViewList& rows, ItemSortFunc func);
    // Deletes the views with the row lists set aside, so that each row's
    // way out finds empty lists; then drops them from the lists in one pass.
    void DeleteViews(const ViewList& views);
    // Drops a view from the shown rows and the visible window.
    void ForgetRow(CVelourView* view);
    static VisibleState RowVisibleState(CVelourView* row, const CRect& clip, const ScrollInfo& vert,
                                        const ScrollInfo& horz);

    // A point of the owner's client as a point of the child's coordinates.
    CPoint ContentPoint(CVelourView* child, const CPoint& point) const;

    BOOL m_allowCheckItem = TRUE;
    // The shown rows' bottoms never go up (true for stacked rows and cells).
    bool m_bottomsOrdered = false;
    // Counts rows taken out, so a walk can tell that a hook removed some.
    uint64_t m_removals = 0;
    std::wstring m_emptyTips;
    std::wstring m_emptyImage;
    ViewList m_listVisible;
    ViewList m_listShown;
    ItemSortFunc m_itemSortFunc = nullptr;
};

}  // namespace UI
