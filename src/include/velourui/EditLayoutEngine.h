// Layout engines of the edit views: they place every edit object, group the
// objects into lines, compute the scroll range, keep what is on screen, draw
// the content and map points to caret indexes. All rectangles are in content
// coordinates (as if the view were not scrolled); drawing and hit testing
// apply the scroll positions.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/VelourView.h"

#include <memory>
#include <utility>
#include <vector>

namespace UI {

class CVelourEditViewImpl;
class CVelourEditObject;

class CEditEngine {};

class CEditLayoutEngine : public CEditEngine {
public:
    explicit CEditLayoutEngine(CVelourEditViewImpl* context) : m_pContext(context) {}
    // The context deletes its engine through this base.
    virtual ~CEditLayoutEngine() = default;

    CEditLayoutEngine(const CEditLayoutEngine&) = delete;
    CEditLayoutEngine& operator=(const CEditLayoutEngine&) = delete;

    // ---- Virtual operations, in slot order. ----
    // Places every object, then UpdateScrollRange.
    virtual void Layout() = 0;
    // Computes the scroll information, then UpdateVisibleObjects with it.
    virtual void UpdateScrollRange() = 0;
    // Stores the information in the view and recomputes what is on screen.
    virtual void UpdateVisibleObjects(const ScrollInfo& info) = 0;
    virtual void Draw(HDC hdc) = 0;
    virtual void GetContentSize(CSize& size) = 0;
    virtual CRect GetTextRect(int32_t line) = 0;
    virtual int32_t GetLineFromIndex(int32_t index) = 0;
    virtual int32_t HitTest(const CPoint& point) = 0;
    virtual int32_t GetLineHeight(int32_t line) = 0;
    virtual int32_t GetLineCount() = 0;

    CVelourEditViewImpl* GetContext() const { return m_pContext; }

protected:
    CVelourEditViewImpl* m_pContext;
};

// One laid-out line of a multi-line edit.
class CEditLine {
public:
    using ObjectList = std::vector<std::pair<CVelourEditObject*, CSize>>;

    explicit CEditLine(CVelourEditViewImpl* owner) : m_pOwner(owner) {}

    // Draws the line as runs of objects sharing selection, style, colour and
    // highlight; objects that draw themselves are drawn on their own.
    void Draw(HDC hdc);
    int32_t GetVisibleState(const CRect& client, const ScrollInfo& vertical, const ScrollInfo& horizontal) const;

    CRect m_rect;
    ObjectList m_listObject;
    CVelourEditViewImpl* m_pOwner;
    // How far the line moved down since its objects were placed; the
    // objects add it to their rectangles, so moving a line is one addition.
    // Shared by copies of the line; null until the line is placed.
    std::shared_ptr<int32_t> m_pShift;
    // Views in a line move with it one by one.
    BOOL m_hasView = FALSE;
};

// 2 when the rectangle shifted by the positions lies wholly inside the client
// rectangle (edges included), 0 when wholly to one side, else 1.
int32_t EditVisibleState(const CRect& rect, const CRect& client, const ScrollInfo& vertical,
                         const ScrollInfo& horizontal);

// All objects on one row, scrolled horizontally.
class CEditSingleLayoutEngine : public CEditLayoutEngine {
public:
    explicit CEditSingleLayoutEngine(CVelourEditViewImpl* context);

    void Layout() override;
    void UpdateScrollRange() override;
    void UpdateVisibleObjects(const ScrollInfo& info) override;
    void Draw(HDC hdc) override;
    void GetContentSize(CSize& size) override;
    CRect GetTextRect(int32_t line) override;
    int32_t GetLineFromIndex(int32_t index) override;
    int32_t HitTest(const CPoint& point) override;
    int32_t GetLineHeight(int32_t line) override;
    int32_t GetLineCount() override;

    const std::vector<CVelourEditObject*>& GetVisibleObjects() const { return m_vecVisible; }

private:
    std::vector<CVelourEditObject*> m_vecVisible;
};

// Objects wrapped into lines by character, scrolled vertically.
class CEditMultiLayoutEngine : public CEditLayoutEngine {
public:
    explicit CEditMultiLayoutEngine(CVelourEditViewImpl* context);
    // Fixes the objects' rectangles: they stop following this engine's lines.
    ~CEditMultiLayoutEngine() override;

    void Layout() override;
    void UpdateScrollRange() override;
    void UpdateVisibleObjects(const ScrollInfo& info) override;
    void Draw(HDC hdc) override;
    void GetContentSize(CSize& size) override;
    CRect GetTextRect(int32_t line) override;
    int32_t GetLineFromIndex(int32_t index) override;
    int32_t HitTest(const CPoint& point) override;
    int32_t GetLineHeight(int32_t line) override;
    int32_t GetLineCount() override;

    const std::vector<CEditLine>& GetLines() const { return m_vecLine; }
    const std::vector<CEditLine>& GetVisibleLines() const { return m_vecVisibleLine; }

private:
    // Builds the lines for a width from an origin, without placing objects.
    std::vector<CEditLine> BuildLines(const CRect& area);
    void LayoutOnce();
    // Lays out again only the lines an edit touched: lines before the first
    // changed object are kept, and from the first line break after the
    // change on, the old lines are moved up or down when the rest of the
    // content is the same. FALSE when the whole text must be laid out.
    BOOL LayoutChanged(const CRect& area, int32_t lo, int32_t hi);
    // The content index of each line's first object.
    void RebuildStarts();
    // Gives every object of the lines its rectangle.
    static void PlaceObjects(std::vector<CEditLine>::iterator first, std::vector<CEditLine>::iterator last);
    // Moves whole lines down by delta (up when negative), objects included.
    static void ShiftLines(std::vector<CEditLine>::iterator first, std::vector<CEditLine>::iterator last,
                           int32_t delta);

    std::vector<CEditLine> m_vecLine;
    std::vector<CEditLine> m_vecVisibleLine;
    // Guards against a second re-layout when the bar shows or hides.
    int32_t m_relayoutDepth = 0;
    // What the current lines were laid out for.
    CRect m_layoutArea;
    int32_t m_layoutLineHeight = -1;
    std::vector<int32_t> m_vecLineStart;
    int32_t m_laidOutCount = 0;
};

}  // namespace UI
