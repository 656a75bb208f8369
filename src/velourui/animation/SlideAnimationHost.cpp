/*
 * Slides a panel into the host from its right edge and back out on a 10 ms timer, counting
 * progress in pixel columns of the host's width. Show and Hide reset the progress and take a step
 * schedule from the helper, paint the host's layout once into an off-screen bitmap, then start the
 * timer. Each tick takes the next scheduled width, and DrawForeground blends that many of the
 * image's leftmost columns against the host's right edge. While a slide plays, the host draws only
 * that image and drops mouse input. When progress reaches its target, the image and timer are
 * released; a hide also leaves the host Hidden, posts a finish message to the owning dialog and
 * calls the panel's close hook.
 */
#include "velourui/SlideAnimationHost.h"

#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourSlideLayout.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// A static object whose constructor registers both view classes with the factory under their
// class-name strings.
struct Registration {
    Registration() {
        CVelourFactory::GetInstance()->Register("CSlideAnimationHost", &CSlideAnimationHost::Create);
        CVelourFactory::GetInstance()->Register("CVelourSlideLayout", &CVelourSlideLayout::Create);
    }
} s_registration;

constexpr uint32_t kSlideElapse = 10;
// Source-over with full constant alpha: the cache bitmap's own per-pixel alpha decides how much of
// what is beneath shows through.
constexpr BLENDFUNCTION kSourceOver{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

}  // namespace

// ---------------------------------------------------------------------------
// CVelourSlideLayout

CVelourSlideLayout::CVelourSlideLayout(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourSlideLayout::Create(CVelourView* parent) {
    return new CVelourSlideLayout(parent);
}

std::wstring CVelourSlideLayout::GetClassNameW() const {
    return L"CVelourSlideLayout";
}

void CVelourSlideLayout::HandleShowFinish() {}

void CVelourSlideLayout::HandleCloseFinish() {}

// ---------------------------------------------------------------------------
// CSlideAnimationHost

CSlideAnimationHost::CSlideAnimationHost(CVelourView* parent) : CVelourFloatLayout(parent) {}

// The timer is killed before the cache is freed, so no further tick runs against a host being
// destroyed.
CSlideAnimationHost::~CSlideAnimationHost() {
    KillTimer(0);
    ReleaseCache();
}

CVelourView* CSlideAnimationHost::Create(CVelourView* parent) {
    return new CSlideAnimationHost(parent);
}

std::wstring CSlideAnimationHost::GetClassNameW() const {
    return L"CSlideAnimationHost";
}

void CSlideAnimationHost::Show(CVelourSlideLayout* panel) {
    m_nStepIndex = 0;
    m_nProgress = 0;
    // A show starts at 0 columns, and its schedule is built for the host's current width, which is
    // also its target.
    m_steps = CVelourUIHelper::GetSlideShowSteps(GetTotalProgress());
    m_pPanel = panel;
    m_bShowing = TRUE;
    if (m_pPanel)
        m_pPanel->SetState(ViewState::Normal);
    // Host and panel are made Normal before the cache is painted, so the image is taken with them
    // in that state.
    SetState(ViewState::Normal);
    BuildCache();
    StartSlide();
}

void CSlideAnimationHost::Hide() {
    m_nStepIndex = 0;
    // A hide starts fully shown and counts back toward 0; the panel from the last Show is kept, so
    // it is the one told when the hide ends.
    m_nProgress = GetTotalProgress();
    m_steps = CVelourUIHelper::GetSlideHideSteps(GetTotalProgress());
    m_bShowing = FALSE;
    BuildCache();
    StartSlide();
}

void CSlideAnimationHost::StartSlide() {
    // The first tick runs at once, so the first scheduled width applies without waiting a timer
    // period.
    SetTimer(0, kSlideElapse);
    HandleTimer(0);
}

int32_t CSlideAnimationHost::GetTotalProgress() const {
    return GetRect().Width();
}

// A host of width 0 is not playing from the start of a show, because progress 0 already equals the
// total.
BOOL CSlideAnimationHost::IsPlaying() const {
    if (m_bShowing)
        return m_nProgress != GetTotalProgress() ? TRUE : FALSE;
    return m_nProgress != 0 ? TRUE : FALSE;
}

void CSlideAnimationHost::HandleTimer(uint32_t) {
    if (m_nStepIndex >= 0 && static_cast<size_t>(m_nStepIndex) < m_steps.size()) {
        m_nProgress = m_steps[static_cast<size_t>(m_nStepIndex)];
    } else {
        // The schedule is spent (the host changed its width during the
        // slide): end at the slide's target instead of reading past it.
        m_nProgress = m_bShowing ? GetTotalProgress() : 0;
    }
    // Short of the target, the index moves to the next scheduled width; otherwise the slide ends
    // on this tick.
    if (IsPlaying()) {
        ++m_nStepIndex;
    } else {
        ReleaseCache();
        KillTimer(0);
        if (!m_bShowing)
            SetState(ViewState::Hidden);
        if (m_pPanel) {
            if (m_bShowing) {
                m_pPanel->HandleShowFinish();
            } else {
                // The id and the host pointer are posted, so the owner handles the finish after
                // this tick has returned.
                if (CVelourDialog* owner = GetOwner())
                    owner->PostMessageW(WM_VELOUR_SLIDE_ANIMATION_FINISH,
                                        static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                                        reinterpret_cast<LPARAM>(this));
                // m_pPanel is cleared before the hook runs, so a Show called from inside
                // HandleCloseFinish keeps the panel it sets.
                CVelourSlideLayout* panel = m_pPanel;
                m_pPanel = nullptr;
                panel->HandleCloseFinish();
            }
        }
    }
    // The last tick repaints too; IsPlaying is then false, so that frame goes through the normal
    // layout passes.
    RedrawView(TRUE);
}

void CSlideAnimationHost::BuildCache() {
    ReleaseCache();
    const CRect r = GetRect();
    if (r.IsRectEmpty())
        return;
    CVelourDialog* owner = GetOwner();
    // With no owner the DC is made compatible with the screen; an empty host gets no cache, and
    // nothing is blended while it plays.
    HDC reference = owner ? owner->GetMemDC() : nullptr;
    m_hSlideDC = ::CreateCompatibleDC(reference);
    m_hSlideBitmap = VelourUI::CreateCompatibleBitmap(reference, r.Width(), r.Height(), nullptr);
    if (!m_hSlideDC || !m_hSlideBitmap) {
        ReleaseCache();
        return;
    }
    ::SelectObject(m_hSlideDC, m_hSlideBitmap);
    // Shifting the viewport by the host's top-left makes the layout, which draws in its own
    // coordinates, land at (0, 0): a host at left 40 draws at x 40, which becomes column 0.
    POINT old{};
    ::OffsetViewportOrgEx(m_hSlideDC, -r.left, -r.top, &old);
    // The layout's own passes: this host's overrides draw nothing or the
    // slide while it plays.
    CVelourFloatLayout::DrawBackground(m_hSlideDC);
    CVelourFloatLayout::DrawForeground(m_hSlideDC);
    ::SetViewportOrgEx(m_hSlideDC, old.x, old.y, nullptr);
}

void CSlideAnimationHost::ReleaseCache() {
    if (m_hSlideBitmap) {
        ::DeleteObject(m_hSlideBitmap);
        m_hSlideBitmap = nullptr;
    }
    if (m_hSlideDC) {
        ::DeleteDC(m_hSlideDC);
        m_hSlideDC = nullptr;
    }
}

void CSlideAnimationHost::DrawBackground(HDC hdc) {
    if (!IsPlaying())
        CVelourFloatLayout::DrawBackground(hdc);
}

void CSlideAnimationHost::DrawForeground(HDC hdc) {
    if (!IsPlaying()) {
        CVelourFloatLayout::DrawForeground(hdc);
        return;
    }
    // The leftmost p columns of the image sit flush against the right edge: with width 200 and p
    // 50 they cover left + 150 to left + 199.
    const CRect r = GetRect();
    const int32_t p = m_nProgress;
    // Progress outside 1..width, or a missing cache, draws nothing, so AlphaBlend never gets a
    // zero or oversized width.
    if (!m_hSlideDC || p <= 0 || p > r.Width())
        return;
    ::AlphaBlend(hdc, r.left + r.Width() - p, r.top, p, r.Height(), m_hSlideDC, 0, 0, p, r.Height(), kSourceOver);
}

// While a slide plays, mouse input is dropped; otherwise it goes straight to CVelourView's
// handler.
void CSlideAnimationHost::HandleMouseWheel(int32_t delta) {
    if (!IsPlaying())
        CVelourView::HandleMouseWheel(delta);
}

void CSlideAnimationHost::HandleMouseMove(const CPoint& point, UINT flags) {
    if (!IsPlaying())
        CVelourView::HandleMouseMove(point, flags);
}

void CSlideAnimationHost::HandleMouseHover(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleMouseHover(point);
}

void CSlideAnimationHost::HandleLButtonUp(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleLButtonUp(point);
}

// Unlike the other handlers, left-button-down goes through CVelourFloatLayout's handler.
void CSlideAnimationHost::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourFloatLayout::HandleLButtonDown(point, handled);
}

void CSlideAnimationHost::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourView::HandleLButtonDblClk(point, handled);
}

void CSlideAnimationHost::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourView::HandleRButtonUp(point, handled);
}

void CSlideAnimationHost::HandleRButtonDown(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleRButtonDown(point);
}

}  // namespace UI
