// The scrolling container: scroll state, bars, wheel scrolling (animated
// through the library timer), client-buffer painting and partial redraw.
#include "velourui/VelourScrollView.h"

#include "ScrollBarSeam.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <cstdlib>

namespace UI {

namespace {

// Timer id 0 drives animated wheel scrolling, ticking every 10 ms.
constexpr uint32_t kWheelTimer = 0;
constexpr uint32_t kWheelTimerElapse = 10;

}  // namespace

CVelourScrollView::CVelourScrollView(CVelourView* parent) : CVelourView(parent) {}

CVelourScrollView::~CVelourScrollView() {
    // The timer is killed before the scroll cache is released, so no tick can run against freed
    // cache objects during destruction.
    KillTimer(kWheelTimer);
    ReleaseScrollCache();
    delete m_pVertScrollBar;
    m_pVertScrollBar = nullptr;
    delete m_pHorzScrollBar;
    m_pHorzScrollBar = nullptr;
}

void CVelourScrollView::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"VScrollBar", value)) SetVertScrollBar(value);
    if (node.GetAttribute(L"HScrollBar", value)) SetHorzScrollBar(value);
    // These attributes are applied before the base class reads its own attributes from the same
    // node.
    if (node.GetAttribute(L"MouseWheel", value)) SetHandleMouseWheel(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"AnimationScroll", value)) SetAnimationScroll(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"ScrollStep", value)) SetScrollStep(CStringHelper::StringToLong(value));
    CVelourView::InitAttribute(node);
}

CVelourView* CVelourScrollView::MakeScrollBar(CVelourView* old, const std::wstring& layout) {
    // The previous bar is deleted before its replacement is built. This view owns the returned bar
    // and deletes it in the destructor.
    delete old;
    return EditScrollBar::Create(this, layout);
}

void CVelourScrollView::SetVertScrollBar(const std::wstring& layout) {
    m_pVertScrollBar = MakeScrollBar(m_pVertScrollBar, layout);
}

void CVelourScrollView::SetHorzScrollBar(const std::wstring& layout) {
    m_pHorzScrollBar = MakeScrollBar(m_pHorzScrollBar, layout);
}

ScrollInfo CVelourScrollView::GetScrollInfo(BOOL vertical) const { return vertical ? m_vertInfo : m_horzInfo; }

void CVelourScrollView::SetScrollInfo(const ScrollInfo& info, BOOL vertical) {
    // Horizontal info is only stored; just the vertical bar is positioned and shown here.
    if (!vertical) {
        m_horzInfo = info;
        return;
    }
    m_vertInfo = info;
    if (m_pVertScrollBar == nullptr) return;
    // A range below 1 means nothing to scroll, so the bar is hidden and keeps its last rect.
    if (info.nRange < 1) {
        m_pVertScrollBar->SetState(ViewState::Hidden);
        return;
    }
    // m_vertInfo is already updated, so GetClientRect has removed the bar width + 1. The bar then
    // spans from client.right + 1 to the view's right edge.
    const CRect client = GetClientRect();
    CRect bar;
    bar.top = client.top;
    bar.bottom = client.bottom;
    bar.left = client.right + 1;
    bar.right = bar.left + EditScrollBar::GetWidth(m_pVertScrollBar);
    m_pVertScrollBar->SetRect(bar);
    EditScrollBar::SetScrollInfo(m_pVertScrollBar, info);
    m_pVertScrollBar->SetState(ViewState::Normal);
}

void CVelourScrollView::SetScrollPos(int32_t pos, BOOL vertical) {
    ScrollInfo info = GetScrollInfo(vertical);
    // The position is clamped to [0, nRange]. With range 200, a request of 250 becomes 200; a
    // negative range forces 0.
    info.nPos = std::clamp(pos, 0, std::max(info.nRange, 0));
    SetScrollInfo(info, vertical);
}

void CVelourScrollView::ScrollTop() { SetScrollPos(0, TRUE); }

void CVelourScrollView::ScrollBottom() { SetScrollPos(m_vertInfo.nRange, TRUE); }

CRect CVelourScrollView::GetClientRect() const {
    CRect r = GetRect();
    if (m_vertInfo.nRange > 0 && m_pVertScrollBar != nullptr)
        r.right -= EditScrollBar::GetWidth(m_pVertScrollBar) + 1;
    if (m_horzInfo.nRange > 0 && m_pHorzScrollBar != nullptr)
        r.bottom -= EditScrollBar::GetHeight(m_pHorzScrollBar) + 1;
    return r;
}

BOOL CVelourScrollView::IsHandleMouseWheel() const { return m_handleMouseWheel; }
void CVelourScrollView::SetHandleMouseWheel(BOOL handle) { m_handleMouseWheel = handle; }
BOOL CVelourScrollView::IsAnimationScroll() const { return m_animationScroll; }
void CVelourScrollView::SetAnimationScroll(BOOL animation) { m_animationScroll = animation; }

void CVelourScrollView::SetState(ViewState state) { m_state = state; }

void CVelourScrollView::TryPostScrollMessage() {
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr) return;
    UINT message = 0;
    // At nPos 0 the top message wins, even when nRange is also 0. The message is posted, so the
    // owner handles it later.
    if (m_vertInfo.nPos == 0)
        message = WM_VELOUR_SCROLL_TOP;
    else if (m_vertInfo.nPos == m_vertInfo.nRange)
        message = WM_VELOUR_SCROLL_BOTTOM;
    if (message != 0)
        owner->PostMessageW(message, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
}

// This only drops the old GDI objects and records the span being animated; the cache DC and bitmap
// are created elsewhere.
void CVelourScrollView::ResetScrollCache(int32_t from, int32_t to) {
    ReleaseScrollCache();
    m_cacheStart = from;
    m_cacheEnd = to;
}

void CVelourScrollView::ReleaseScrollCache() {
    if (m_hScrollCacheDC != nullptr) {
        ::DeleteDC(m_hScrollCacheDC);
        m_hScrollCacheDC = nullptr;
    }
    if (m_hScrollCacheBitmap != nullptr) {
        ::DeleteObject(m_hScrollCacheBitmap);
        m_hScrollCacheBitmap = nullptr;
    }
}

// ---- Wheel. ----

void CVelourScrollView::HandleMouseWheel(int32_t notches) {
    const ScrollInfo v = GetScrollInfo(TRUE);
    if (v.nRange > 0 && notches != 0) {
        int32_t from = v.nPos;
        // If an animation is already heading the same way, the new scroll continues from its last
        // queued target, so quick notches add up. For example, at nPos 100 with the queue ending
        // at 140, a notch of -1 starts from 140.
        if (!m_vecPending.empty()) {
            const int32_t t = m_vecPending.back();
            if ((notches < 0 && t > from) || (notches > 0 && t < from)) from = t;
        }
        // Animated scrolls move at most two lines per notch. With nLine 20 and notches -3, k is 2,
        // so the target is 100 + 3*20*2 = 220, then clamped to nRange.
        const int64_t k = IsAnimationScroll() ? std::min<int64_t>(std::llabs(notches), 2) : 1;
        const int64_t target = int64_t{from} - int64_t{notches} * v.nLine * k;
        const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(target, 0, v.nRange));
        if (to != v.nPos) {
            // The animated path queues the intermediate positions, applies the first one at once,
            // then lets the timer apply the rest. The edge message is posted only when the queue
            // drains in HandleTimer.
            if (IsAnimationScroll()) {
                KillTimer(kWheelTimer);
                m_vecPending = CVelourUIHelper::GetScrollSteps(v.nPos, to, v.nLine);
                ResetScrollCache(v.nPos, to);
                HandleMouseLeave();
                HandleTimer(kWheelTimer);
                SetTimer(kWheelTimer, kWheelTimerElapse);
                return;
            }
            // Without animation there is a single queued step, applied immediately.
            m_vecPending.assign(1, to);
            HandleMouseWheel();
        }
    }
    TryPostScrollMessage();
    HandleMouseLeave();
}

void CVelourScrollView::HandleMouseWheel() {
    // The redraw lock is held while one queued position is popped from the front and applied.
    CRedrawLock lock(this);
    if (m_vecPending.empty()) return;
    const int32_t pos = m_vecPending.front();
    m_vecPending.erase(m_vecPending.begin());
    SetScrollPos(pos, TRUE);
}

void CVelourScrollView::HandleTimer(uint32_t) {
    // An empty queue ends the animation: the timer stops, the cache is dropped, the view is fully
    // redrawn and any top or bottom message is posted.
    if (m_vecPending.empty()) {
        KillTimer(kWheelTimer);
        ReleaseScrollCache();
        RedrawView(TRUE);
        TryPostScrollMessage();
        return;
    }
    HandleMouseWheel();
}

void CVelourScrollView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    if (CVelourDialog* owner = GetOwner()) owner->SetFocusView(this);
    // A click during an animation cancels it and is consumed. The view stays at whichever
    // intermediate step was last applied.
    if (!m_vecPending.empty()) {
        m_vecPending.clear();
        KillTimer(kWheelTimer);
        ReleaseScrollCache();
        RedrawView(TRUE);
        return;
    }
    CVelourView::HandleLButtonDown(point, handled);
}

CVelourView* CVelourScrollView::HitTest(const CPoint& point) {
    // The vertical bar is tested in unscrolled coordinates. Points in the client area are shifted
    // by the vertical position only before reaching the children.
    if (m_pVertScrollBar != nullptr && m_pVertScrollBar->GetState() != ViewState::Hidden &&
        m_pVertScrollBar->GetRect().PtInRect(point))
        return m_pVertScrollBar;
    if (!GetClientRect().PtInRect(point)) return nullptr;
    CPoint pt = point;
    if (m_vertInfo.nRange > 0) pt.y += m_vertInfo.nPos;
    return CVelourView::HitTest(pt);
}

// ---- Painting. ----

void CVelourScrollView::DrawForeground(HDC hdc) {
    const CRect r = GetClientRect();
    if (!r.IsRectEmpty()) {
        // The buffer is first filled with what is already on hdc, so children that do not cover
        // every pixel still show the background before the result is copied back.
        HDC mem = ::CreateCompatibleDC(hdc);
        HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(hdc, r.Width(), r.Height());
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::BitBlt(mem, 0, 0, r.Width(), r.Height(), hdc, r.left, r.top, SRCCOPY);
        DrawClient(mem);
        ::BitBlt(hdc, r.left, r.top, r.Width(), r.Height(), mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(mem);
    }
    // The bars are drawn straight onto hdc after the client area, so they are never scrolled or
    // clipped by the buffer.
    if (m_horzInfo.nRange != 0 && m_pHorzScrollBar != nullptr) m_pHorzScrollBar->DrawForeground(hdc);
    if (m_vertInfo.nRange != 0 && m_pVertScrollBar != nullptr) m_pVertScrollBar->DrawForeground(hdc);
}

void CVelourScrollView::DrawClient(HDC hdc) {
    // The DC is a client-sized buffer: children keep unscrolled window
    // coordinates and the origin shift applies the scroll.
    const CRect r = GetClientRect();
    const int32_t dx = r.left + m_horzInfo.nPos;
    const int32_t dy = r.top + m_vertInfo.nPos;
    ::OffsetViewportOrgEx(hdc, -dx, -dy, nullptr);
    ViewList& children = GetVisibleChild();
    // Visible children are painted in reverse list order, and hidden ones are skipped.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->GetState() != ViewState::Hidden) (*it)->DrawForeground(hdc);
    ::OffsetViewportOrgEx(hdc, dx, dy, nullptr);
}

void CVelourScrollView::RedrawView(BOOL update) {
    // The custom path applies only when wheel handling is on. It forwards the redraw to a float
    // parent, the owner or the parent when those flags are set, and otherwise repaints directly
    // into the owner's memory DC.
    if (!IsHandleMouseWheel()) {
        CVelourView::RedrawView(update);
        return;
    }
    if (!IsVisible()) return;
    CVelourDialog* owner = GetOwner();
    if (CVelourView* floatParent = GetFloatParent()) {
        floatParent->RedrawView(TRUE);
        return;
    }
    if (IsRedrawOwner()) {
        if (owner != nullptr) owner->RedrawView(TRUE);
        return;
    }
    if (IsRedrawParent()) {
        if (GetParent() != nullptr) GetParent()->RedrawView(TRUE);
        return;
    }
    if (owner == nullptr) return;
    // Nothing is drawn while the dialog animates or redraw is locked, as during a CRedrawLock in
    // HandleMouseWheel.
    if (owner->IsDialogAnimationPlaying() || IsLockRedraw()) return;
    HDC mem = GetMemDC();
    if (mem != nullptr) {
        const CRect r = GetRect();
        // The view's rect is restored from the background DC first, so DrawBackground paints over
        // a clean area.
        if (HDC bkg = GetBkgDC()) ::BitBlt(mem, r.left, r.top, r.Width(), r.Height(), bkg, r.left, r.top, SRCCOPY);
        DrawBackground(mem);
        DrawForeground(mem);
    }
    // Pixels reach the window only when update is TRUE; otherwise they stay in the memory DC.
    if (update) owner->UpdateWindow();
}

}  // namespace UI
