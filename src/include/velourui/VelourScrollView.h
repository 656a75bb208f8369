// The library's scrolling container: content taller (or wider) than the
// view, shown through the client rectangle at a scroll position, with
// optional scroll bars, wheel scrolling that can be animated and notices to
// the owner dialog when the top or the bottom is reached. Abstract: the
// subclasses own the content and compute its extent (ResetScrollInfo).
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/VelourView.h"

#include <string>
#include <vector>

namespace UI {

// Posted to the owner dialog when the vertical position reaches the top or
// the bottom; wParam the view's id, lParam the view.
constexpr UINT WM_VELOUR_SCROLL_TOP = 2048;
constexpr UINT WM_VELOUR_SCROLL_BOTTOM = 2049;

class CVelourScrollView : public CVelourView {
public:
    explicit CVelourScrollView(CVelourView* parent = nullptr);
    // Releases the scroll cache and frees both bars.
    ~CVelourScrollView() override;

    // ---- Overrides of CVelourView. ----
    void HandleTimer(uint32_t id) override;
    void InitAttribute(const CXMLNode& node) override;
    // The view's rectangle less the room of a showing bar.
    CRect GetClientRect() const override;
    // Stores the state only: no visible-state hook.
    void SetState(ViewState state) override;
    ScrollInfo GetScrollInfo(BOOL vertical) const override;
    BOOL IsHandleMouseWheel() const override;
    // The bar, else the base hit test with the point moved by the vertical
    // position; null outside the client rectangle.
    CVelourView* HitTest(const CPoint& point) override;
    // notches > 0: towards the top.
    void HandleMouseWheel(int32_t notches) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;
    void RedrawView(BOOL update) override;

    // ---- Virtual operations added here, in slot order. ----
    // Clamps to 0 .. nRange and hands the whole info to SetScrollInfo.
    virtual void SetScrollPos(int32_t pos, BOOL vertical);
    virtual void SetScrollInfo(const ScrollInfo& info, BOOL vertical);
    virtual void ResetScrollInfo() = 0;
    virtual void ResetScrollCache(int32_t from, int32_t to);
    // Draws the visible children, last to first, shifted by the positions.
    virtual void DrawClient(HDC hdc);
    virtual void SetAnimationScroll(BOOL animation);
    virtual BOOL IsAnimationScroll() const;
    virtual void SetHandleMouseWheel(BOOL handle);

    // ---- Not virtual. ----
    void SetVertScrollBar(const std::wstring& layout);
    void SetHorzScrollBar(const std::wstring& layout);
    void SetScrollStep(int32_t step) { m_scrollStep = step; }
    int32_t GetScrollStep() const { return m_scrollStep; }
    void ScrollTop();
    void ScrollBottom();
    // Posts the top or bottom notice when the vertical position is at an end.
    void TryPostScrollMessage();

    CVelourView* GetVertScrollBar() const { return m_pVertScrollBar; }
    CVelourView* GetHorzScrollBar() const { return m_pHorzScrollBar; }
    const std::vector<int32_t>& GetPendingPositions() const { return m_vecPending; }

protected:
    // One step of a wheel scroll.
    void HandleMouseWheel();
    void ReleaseScrollCache();

    // The bars are not children: their parent pointer names this view, but
    // this view places, draws and hit-tests them itself. Owned.
    CVelourView* m_pVertScrollBar = nullptr;
    CVelourView* m_pHorzScrollBar = nullptr;
    ScrollInfo m_vertInfo;
    ScrollInfo m_horzInfo;
    std::vector<int32_t> m_vecPending;
    BOOL m_handleMouseWheel = TRUE;
    BOOL m_animationScroll = FALSE;
    int32_t m_scrollStep = 0;
    HDC m_hScrollCacheDC = nullptr;
    HBITMAP m_hScrollCacheBitmap = nullptr;
    int32_t m_cacheStart = 0;
    int32_t m_cacheEnd = 0;

private:
    CVelourView* MakeScrollBar(CVelourView* old, const std::wstring& layout);
};

}  // namespace UI
