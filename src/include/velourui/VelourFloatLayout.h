// An overlay: a relative layout that its parent does not paint; the owner
// dialog paints its visible float layouts above everything (by z-order, then
// by when each was last shown) and offers them the mouse first.
#pragma once

#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <set>
#include <string>

namespace UI {

class CVelourFloatLayout : public CVelourRelativeLayout {
public:
    explicit CVelourFloatLayout(CVelourView* parent = nullptr);
    ~CVelourFloatLayout() override;
    // Registered as "VelourFloatLayout".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "LButtonDownHided" and "Transparent", then the view's attributes.
    void InitAttribute(const CXMLNode& node) override;
    void SetRect(const CRect& rect) override;
    // Always renews the visible timestamp while visible.
    void SetState(ViewState state) override;
    BOOL IsRedrawAllChild() const override;
    BOOL IsFloatView() const override;
    // The cache; null for a transparent layout.
    HDC GetMemDC() override;
    void HandleVisibleStateChange() override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void RedrawView(BOOL update) override;

    int32_t GetZOrder() const { return m_zOrder; }
    void SetZOrder(int32_t zOrder) { m_zOrder = zOrder; }
    // Seconds since 1970 at which the layout last became or was set visible.
    uint64_t GetVisibleTimestamp() const { return m_visibleTimestamp; }
    // Grows with every renewal of the timestamp, process-wide: orders layouts
    // shown within the same second.
    uint64_t GetVisibleSequence() const { return m_visibleSequence; }
    BOOL IsLButtonDownHided() const { return m_lButtonDownHided; }
    void SetLButtonDownHided(BOOL hided) { m_lButtonDownHided = hided; }
    BOOL IsTransparent() const { return m_transparent; }
    void SetTransparent(BOOL transparent) { m_transparent = transparent; }

    // Every float layout of the process, of every dialog.
    static std::set<CVelourFloatLayout*> s_setFloatLayout;

protected:
    // Redraws the layout into a new cache as large as the owner dialog.
    void ResetCacheImage();
    void DeleteCache();

    BOOL m_lButtonDownHided = FALSE;
    BOOL m_transparent = TRUE;
    uint64_t m_visibleTimestamp = 0;
    uint64_t m_visibleSequence = 0;
    int32_t m_zOrder = 0;
    HDC m_hCacheDC = nullptr;
    HBITMAP m_hCacheBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
};

}  // namespace UI
