/*
 * Slides an edge panel away from, or back into, a host view that holds exactly two children: the
 * main view first and the panel second. The host puts the panel at its right or bottom edge. It
 * forwards timer ticks, drawing, layout and hide or show requests to the CHideAnimation named by
 * its Animation attribute. Hiding or showing sets the panel's state, caches a picture of the panel
 * in an off-screen bitmap and starts timer 0; each tick advances the progress, resizes the main
 * view and draws a slice of the cache. After the third tick the cache is freed and the host's own
 * layout takes over.
 */
#include "velourui/HideAnimationHost.h"

#include "plat/debug.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {

struct Registration {
    // Runs at static initialisation and registers the host's creator under its class name.
    Registration() { CVelourFactory::GetInstance()->Register("CHideAnimationHost", &CHideAnimationHost::Create); }
} s_registration;

// Blends the cached panel by its per-pixel alpha at full constant alpha.
constexpr BLENDFUNCTION kSourceOver{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

}  // namespace

// ---------------------------------------------------------------------------
// CHideAnimation

CHideAnimation::CHideAnimation(CHideAnimationHost* host, const std::wstring& name)
    : m_pHost(host), m_strName(name) {}

CHideAnimation::~CHideAnimation() {
    ReleaseCache();
}

void CHideAnimation::Draw(HDC hdc) {
    if (!m_pOtherView)
        return;
    // Only the main view is drawn here; the subclasses add the panel's cached slice on top.
    m_pOtherView->DrawBackground(hdc);
    m_pOtherView->DrawForeground(hdc);
}

void CHideAnimation::Start() {
    m_nProgress = 0;
    m_nStepCount = 0;
    m_bPlaying = TRUE;
    // Ticks arrive through the host, and the direct call runs the first step now rather than one
    // interval later.
    m_pHost->SetTimer(0, static_cast<uint32_t>(m_nElapse));
    m_pHost->HandleTimer(0);
}

BOOL CHideAnimation::TakeViews(CVelourView* view) {
    CVelourView::ViewList& children = m_pHost->GetAllChild();
    // Needs exactly two children and refuses any view but the second one.
    VELOUR_ASSERT(children.size() == 2);
    if (children.size() != 2)
        return FALSE;
    // Only the panel, the second child, moves: the host's arrangement always
    // puts that one at the edge.
    if (view != children[1])
        return FALSE;
    m_pHideView = view;
    m_pOtherView = children[0];
    return TRUE;
}

void CHideAnimation::HideView(CVelourView* view) {
    // A panel that is already hidden is ignored, as ShowView ignores one already visible.
    if (!view || !view->IsVisible())
        return;
    if (!TakeViews(view))
        return;
    BuildCache();
    // The snapshot is taken before the state becomes Hidden, and ShowView sets Normal first, so
    // both cache the panel in its Normal state.
    view->SetState(ViewState::Hidden);
    Start();
}

void CHideAnimation::ShowView(CVelourView* view) {
    if (!view || view->IsVisible())
        return;
    if (!TakeViews(view))
        return;
    view->SetState(ViewState::Normal);
    BuildCache();
    Start();
}

void CHideAnimation::HandleTimer(uint32_t) {
    {
        CRedrawLock lock(m_pHost);
        // On the third step the timer stops, the cache is freed and playing ends, so the SetRect
        // below runs the host's normal layout instead of the animation's.
        if (Step()) {
            m_nProgress = 0;
            m_bPlaying = FALSE;
            m_pHost->KillTimer(0);
            ReleaseCache();
        }
        // Reapplies the host's own rect so the main view follows the new progress; the lock object
        // lives until after this call.
        m_pHost->SetRect(m_pHost->GetRect());
    }
}

BOOL CHideAnimation::IsHideViewShown() const {
    // Before any hide or show there is no hide view, so the panel counts as shown only while every
    // child is visible.
    if (m_pHideView)
        return m_pHideView->GetState() != ViewState::Hidden ? TRUE : FALSE;
    for (CVelourView* child : m_pHost->GetAllChild()) {
        if (!child->IsVisible())
            return FALSE;
    }
    return TRUE;
}

void CHideAnimation::BuildCache() {
    ReleaseCache();
    if (!m_pHideView)
        return;
    const CRect pr = m_pHideView->GetRect();
    if (pr.IsRectEmpty())
        return;
    CVelourDialog* owner = m_pHideView->GetOwner();
    HDC reference = owner ? owner->GetMemDC() : nullptr;
    // Sized to the panel and based on the owner's memory DC when there is one; if either handle
    // fails both are released, and Draw then shows only the main view.
    m_hCacheDC = ::CreateCompatibleDC(reference);
    m_hCacheBitmap = VelourUI::CreateCompatibleBitmap(reference, pr.Width(), pr.Height(), nullptr);
    if (!m_hCacheDC || !m_hCacheBitmap) {
        ReleaseCache();
        return;
    }
    ::SelectObject(m_hCacheDC, m_hCacheBitmap);
    // The origin is shifted so the panel, drawn at its own coordinates, lands at 0,0 of the
    // bitmap; the old origin is restored afterwards.
    POINT old{};
    ::OffsetViewportOrgEx(m_hCacheDC, -pr.left, -pr.top, &old);
    m_pHideView->DrawBackground(m_hCacheDC);
    m_pHideView->DrawForeground(m_hCacheDC);
    ::SetViewportOrgEx(m_hCacheDC, old.x, old.y, nullptr);
}

void CHideAnimation::ReleaseCache() {
    // Handles are set to null, so repeated calls do nothing more.
    if (m_hCacheBitmap) {
        ::DeleteObject(m_hCacheBitmap);
        m_hCacheBitmap = nullptr;
    }
    if (m_hCacheDC) {
        ::DeleteDC(m_hCacheDC);
        m_hCacheDC = nullptr;
    }
}

// ---------------------------------------------------------------------------
// CLeftRightHideAnimation

CLeftRightHideAnimation::CLeftRightHideAnimation(CHideAnimationHost* host, const std::wstring& name)
    : CHideAnimation(host, name) {}

void CLeftRightHideAnimation::Start() {
    CHideAnimation::Start();
}

BOOL CLeftRightHideAnimation::Step() {
    const int32_t total = GetTotal();
    ++m_nStepCount;
    // Three ticks: half the total, then a third more, then all of it; a 120-pixel panel goes 60,
    // 100, 120.
    switch (m_nStepCount) {
    case 1:
        m_nProgress = total / 2;
        break;
    case 2:
        m_nProgress = m_nProgress + total / 3;
        break;
    case 3:
        m_nProgress = total;
        break;
    default:
        VELOUR_ASSERT(m_nStepCount <= 3);
        break;
    }
    return m_nStepCount >= 3 ? TRUE : FALSE;
}

int32_t CLeftRightHideAnimation::GetTotal() {
    return m_pHideView ? m_pHideView->GetRect().Width() : 0;
}

void CLeftRightHideAnimation::SetRect(const CRect& rect) {
    if (!m_pOtherView || !m_pHideView)
        return;
    CRect r = rect;
    // Revealing narrows the main view by the progress, hiding widens it from its shown width:
    // right 500, panel 120 and progress 60 give 440 either way, ending at 380 revealed and 500
    // hidden.
    if (m_pHideView->GetState() != ViewState::Hidden)
        r.right = rect.right - m_nProgress;
    else
        r.right = rect.right + m_nProgress - m_pHideView->GetRect().Width();
    m_pOtherView->SetRect(r);
}

void CLeftRightHideAnimation::Draw(HDC hdc) {
    CHideAnimation::Draw(hdc);
    if (!m_hCacheDC || !m_pHideView)
        return;
    const CRect pr = m_pHideView->GetRect();
    const BOOL reveal = m_pHideView->GetState() != ViewState::Hidden;
    // Width of the slice still on screen: the progress when revealing, the remainder when hiding;
    // the cache's leftmost p columns are drawn against the panel's right edge.
    const int32_t p = reveal ? m_nProgress : pr.Width() - m_nProgress;
    if (p > 0)
        ::AlphaBlend(hdc, pr.right - p, pr.top, p, pr.Height(), m_hCacheDC, 0, 0, p, pr.Height(), kSourceOver);
}

// ---------------------------------------------------------------------------
// CTopBottomHideAnimation

CTopBottomHideAnimation::CTopBottomHideAnimation(CHideAnimationHost* host)
    : CLeftRightHideAnimation(host, L"TopBottomHide") {}

int32_t CTopBottomHideAnimation::GetTotal() {
    return m_pHideView ? m_pHideView->GetRect().Height() : 0;
}

void CTopBottomHideAnimation::SetRect(const CRect& rect) {
    if (!m_pOtherView || !m_pHideView)
        return;
    CRect r = rect;
    // As in the left-right case, along the bottom edge and with heights.
    if (m_pHideView->GetState() != ViewState::Hidden)
        r.bottom = rect.bottom - m_nProgress;
    else
        r.bottom = rect.bottom + m_nProgress - m_pHideView->GetRect().Height();
    m_pOtherView->SetRect(r);
}

void CTopBottomHideAnimation::Draw(HDC hdc) {
    CHideAnimation::Draw(hdc);
    if (!m_hCacheDC || !m_pHideView)
        return;
    const CRect pr = m_pHideView->GetRect();
    const BOOL reveal = m_pHideView->GetState() != ViewState::Hidden;
    const int32_t p = reveal ? m_nProgress : pr.Height() - m_nProgress;
    if (p > 0)
        ::AlphaBlend(hdc, pr.left, pr.bottom - p, pr.Width(), p, m_hCacheDC, 0, 0, pr.Width(), p, kSourceOver);
}

CHideAnimation* CreateHideAnimation(CHideAnimationHost* host, const std::wstring& name) {
    if (name == L"LeftRightHide")
        return new CLeftRightHideAnimation(host);
    if (name == L"TopBottomHide")
        return new CTopBottomHideAnimation(host);
    // An unknown name yields nullptr; the host then ignores SetRect and every hide or show call.
    VELOUR_ASSERT(!"unknown hide animation");
    return nullptr;
}

// ---------------------------------------------------------------------------
// CHideAnimationHost

CHideAnimationHost::CHideAnimationHost(CVelourView* parent) : CVelourView(parent) {}

CHideAnimationHost::~CHideAnimationHost() {
    // The timer stops before the animation that handles its ticks is deleted.
    KillTimer(0);
    delete m_pAnimation;
    m_pAnimation = nullptr;
}

CVelourView* CHideAnimationHost::Create(CVelourView* parent) {
    return new CHideAnimationHost(parent);
}

void CHideAnimationHost::HandleTimer(uint32_t id) {
    if (m_pAnimation)
        m_pAnimation->HandleTimer(id);
}

std::wstring CHideAnimationHost::GetClassNameW() const {
    return L"CHideAnimationHost";
}

void CHideAnimationHost::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Animation", value)) {
        // A later Animation attribute replaces the earlier animation.
        delete m_pAnimation;
        m_pAnimation = CreateHideAnimation(this, value);
    }
    CVelourView::InitAttribute(node);
}

void CHideAnimationHost::SetRect(const CRect& rect) {
    // Without an animation not even m_rect is stored.
    if (!m_pAnimation)
        return;
    // While playing, the animation moves only the main view and m_rect keeps its old value.
    if (m_pAnimation->IsPlaying()) {
        m_pAnimation->SetRect(rect);
        return;
    }
    m_rect = rect;
    if (m_listChild.size() != 2) {
        VELOUR_ASSERT(m_listChild.size() == 2);
        return;
    }
    CVelourView* main = m_listChild[0];
    CVelourView* panel = m_listChild[1];
    const BOOL shown = m_pAnimation->IsHideViewShown();
    const std::wstring& name = m_pAnimation->GetName();
    if (name == L"LeftRightHide") {
        // The panel keeps its layout width at the right edge whether shown or not, and the main
        // view gives up that width only while the panel is shown: a 0..500 rect and width 120 put
        // the panel at 380..500 and the main view at 0..380, or 0..500 when hidden.
        const int32_t t = panel->GetLayoutWidth();
        if (t == 0) {
            // A zero width asserts and leaves both children where they were.
            VELOUR_ASSERT(t != 0);
            return;
        }
        CRect edge = rect;
        edge.left = rect.right - t;
        panel->SetRect(edge);
        CRect rest = rect;
        if (shown)
            rest.right = rect.right - t;
        main->SetRect(rest);
    } else if (name == L"TopBottomHide") {
        const int32_t t = panel->GetLayoutHeight();
        if (t == 0) {
            VELOUR_ASSERT(t != 0);
            return;
        }
        CRect edge = rect;
        edge.top = rect.bottom - t;
        panel->SetRect(edge);
        CRect rest = rect;
        if (shown)
            rest.bottom = rect.bottom - t;
        main->SetRect(rest);
    } else {
        VELOUR_ASSERT(!"unknown hide animation");
    }
}

void CHideAnimationHost::DrawForeground(HDC hdc) {
    // During play the animation paints the main view and the panel slice instead of the children.
    if (m_pAnimation && m_pAnimation->IsPlaying())
        m_pAnimation->Draw(hdc);
    else
        CVelourView::DrawForeground(hdc);
}

void CHideAnimationHost::HideView(int32_t id) {
    if (!m_pAnimation)
        return;
    // An id with no child does nothing.
    if (CVelourView* view = GetChildById(id))
        m_pAnimation->HideView(view);
}

void CHideAnimationHost::HideView(CVelourView* view) {
    if (m_pAnimation)
        m_pAnimation->HideView(view);
}

void CHideAnimationHost::ShowView(int32_t id) {
    if (!m_pAnimation)
        return;
    if (CVelourView* view = GetChildById(id))
        m_pAnimation->ShowView(view);
}

void CHideAnimationHost::ShowView(CVelourView* view) {
    if (m_pAnimation)
        m_pAnimation->ShowView(view);
}

}  // namespace UI
