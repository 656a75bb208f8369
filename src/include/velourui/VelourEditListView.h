// A list whose rows hold read-only rich edit views, with one selection that
// runs across all of them as if their contents were one sequence: drag
// selection (scrolling the list past its edges), Shift with the arrows,
// Ctrl+A, Ctrl+C as text, rich-edit XML or a bitmap, and saving an image.
#pragma once

#include "velourui/VelourListView.h"

#include <list>
#include <set>
#include <string>
#include <vector>

namespace UI {

class CVelourEditObject;

class CVelourEditListView : public CVelourListView {
public:
    explicit CVelourEditListView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    BOOL IsEditListView() const override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonDown(const CPoint& point) override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void SetScrollInfo(const ScrollInfo& info, BOOL vertical) override;

    // ---- Not virtual. ----
    void Copy();
    void SelectAll();
    void SetSelNone();
    BOOL IsSelected() const { return m_selCount != 0 ? TRUE : FALSE; }
    BOOL IsSaveAsEnable();
    void SaveAs();
    std::wstring GetSelectedImage();
    void GetAllImage(std::list<std::wstring>& images);
    void SetTextToClipboard(const std::vector<CVelourEditObject*>& objects);
    void SetXMLToClipboard(const std::vector<CVelourEditObject*>& objects);

    UINT GetSelCount() const { return m_selCount; }
    UINT GetAnchor() const { return m_anchor; }
    UINT GetActive() const { return m_active; }
    BOOL IsSelecting() const { return m_selecting; }

protected:
    void SetSel(UINT start, UINT end);
    void SetSelCount(UINT count);
    UINT GetPosFromPoint(const CPoint& point);
    CVelourView* HitTestReadOnlyEditView(const CPoint& point);
    CVelourEditObject* HitTestReadOnlyEditObject(const CPoint& point);
    void GetAllReadOnlyEditObject(std::vector<CVelourEditObject*>& out, BOOL visibleOnly);
    // The read-only edit views that take part, in sequence order.
    std::vector<CVelourView*> GetReadOnlyEditViews(BOOL visibleOnly);
    void HandleCopy();
    void HandleSelectAll();
    void HandleLeftKeyDown();
    void HandleRightKeyDown();
    // A point of the owner's client in the list's content coordinates.
    CPoint ToContent(const CPoint& point) const;
    std::vector<CVelourEditObject*> GetSelectedObjects();

    BOOL m_selecting = FALSE;
    UINT m_selCount = 0;
    UINT m_anchor = 0;
    UINT m_active = 0;
    std::set<CVelourView*> m_changedViews;
};

}  // namespace UI
