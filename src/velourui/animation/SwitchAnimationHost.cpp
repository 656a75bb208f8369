/*
 * Switches a frame layout between its child views with a sliding animation chosen by the Animation
 * attribute. The host owns one CSwitchAnimation and forwards timer ticks, ShowView requests and
 * child deletions to it; while it plays, the host's foreground pass is handed to the animation and
 * mouse input is dropped. ShowView hides the shown child, shows the new one and starts the timer.
 * The first Draw afterwards paints both pages into cached bitmaps, and each tick moves the
 * position along a schedule from the helper while Draw composes both pages at that offset. When
 * the position reaches the total, the timer stops and the owning dialog gets a posted finish
 * message.
 */
#include "velourui/SwitchAnimationHost.h"

#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {

// Registers the host with the factory under its class name when this static object is constructed.
struct Registration {
    Registration() {
        CVelourFactory::GetInstance()->Register("CSwitchAnimationHost", &CSwitchAnimationHost::Create);
    }
} s_registration;

constexpr BLENDFUNCTION kSourceOver{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// Nulls both handles after freeing them, so a second call on an emptied pair does nothing.
void DeleteCache(HDC& dc, HBITMAP& bitmap) {
    if (bitmap) {
        ::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (dc) {
        ::DeleteDC(dc);
        dc = nullptr;
    }
}

// A memory DC compatible with hdc holding a new 32-bit bitmap of that size.
void MakeCache(HDC hdc, int32_t width, int32_t height, HDC& dc, HBITMAP& bitmap) {
    // Either handle may come back null; the pair is left as made, and DeleteCache frees whichever
    // part exists.
    dc = ::CreateCompatibleDC(hdc);
    bitmap = VelourUI::CreateCompatibleBitmap(hdc, width, height, nullptr);
    if (dc && bitmap)
        ::SelectObject(dc, bitmap);
}

// The view's foreground pass into dc, with the view's rectangle landing at
// (x, y) of the DC.
void PaintAt(CVelourView* view, HDC dc, int32_t x, int32_t y) {
    if (!view || !dc)
        return;
    const CRect rect = view->GetRect();
    // Example: a view at left 110 painted at x 10 shifts the viewport by -100, so its own
    // coordinate 110 lands on column 10.
    POINT old{};
    ::OffsetViewportOrgEx(dc, x - rect.left, y - rect.top, &old);
    // Only the foreground pass is drawn; whether it paints texts depends on the LockDrawText and
    // OnlyDrawText switches set by the callers.
    view->DrawForeground(dc);
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// CSwitchAnimation

CSwitchAnimation::CSwitchAnimation(CSwitchAnimationHost* host) : m_pHost(host) {}

CSwitchAnimation::~CSwitchAnimation() {
    ReleaseCache();
}

void CSwitchAnimation::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // A missing Elapse attribute leaves the current period in place.
    if (node.GetAttribute(L"Elapse", value))
        m_nElapse = CStringHelper::StringToInt(value);
}

// The caches are built lazily from the DC being painted and kept until ReleaseCache; ShowView
// releases them before each switch, so every switch paints its pages afresh.
void CSwitchAnimation::Draw(HDC hdc) {
    if (!m_hToDC)
        BuildCache(hdc);
}

void CSwitchAnimation::Start() {
    m_nStepIndex = 0;
    m_nPosition = 0;
    BuildSteps();
    // A non-positive Elapse is passed to the host's SetTimer as 0.
    m_pHost->SetTimer(0, m_nElapse > 0 ? static_cast<uint32_t>(m_nElapse) : 0u);
    // The first step is taken at once.
    m_pHost->HandleTimer(0);
}

// Each call takes the next scheduled position and reports TRUE once that position reaches
// GetTotal().
BOOL CSwitchAnimation::Step() {
    // Past the schedule (it always ends on the total) the switch is over.
    if (m_nStepIndex >= m_steps.size())
        return TRUE;
    m_nPosition = m_steps[m_nStepIndex];
    ++m_nStepIndex;
    return m_nPosition >= GetTotal() ? TRUE : FALSE;
}

void CSwitchAnimation::ShowView(CVelourView* view) {
    m_pFromView = m_pHost->GetShowView();
    m_pToView = view;
    // A switch animates only between two distinct views in a non-empty host; the leaving view is
    // the host's first non-hidden child, read before any state changes.
    if (m_pFromView && m_pToView && m_pFromView != m_pToView && !m_pHost->GetRect().IsRectEmpty()) {
        // States change before Start, so the children already stand as the target page once the
        // animation ends.
        m_pFromView->SetState(ViewState::Hidden);
        m_pToView->SetState(ViewState::Normal);
        ReleaseCache();
        Start();
        return;
    }
    // Without an animated switch, the target is just made Normal and redrawn: no timer runs and no
    // finish message is posted.
    if (m_pToView) {
        m_pToView->SetState(ViewState::Normal);
        m_pHost->RedrawView(TRUE);
    }
}

void CSwitchAnimation::HandleTimer(uint32_t) {
    // A finishing tick skips this redraw, since FinishAnimation makes its own.
    if (Step())
        FinishAnimation();
    else
        m_pHost->RedrawView(TRUE);
}

void CSwitchAnimation::FinishAnimation() {
    // Position returns to 0 while the caches stay until the next ReleaseCache. The host's
    // HandleChildDelete also lands here, so a finish message is posted even when no switch was
    // running.
    m_nPosition = 0;
    m_pHost->KillTimer(0);
    m_pHost->RedrawView(TRUE);
    m_pHost->HandleFinishAnimation();
}

void CSwitchAnimation::ReleaseCache() {
    DeleteCache(m_hCompDC, m_hCompBitmap);
    DeleteCache(m_hFromDC, m_hFromBitmap);
    DeleteCache(m_hToDC, m_hToBitmap);
}

// ---------------------------------------------------------------------------
// CLeftRightSlideAnimation

CLeftRightSlideAnimation::CLeftRightSlideAnimation(CSwitchAnimationHost* host) : CSwitchAnimation(host) {}

void CLeftRightSlideAnimation::BuildSteps() {
    m_steps = CVelourUIHelper::GetSwitchAnimationSteps(GetTotal());
}

int32_t CLeftRightSlideAnimation::GetTotal() {
    return m_pHost->GetRect().Width();
}

void CLeftRightSlideAnimation::BuildCache(HDC hdc) {
    // The page images are made without their texts; each frame draws the
    // texts over them.
    VelourUI::LockDrawText(TRUE);
    // All three bitmaps match the host's size: a composite, and one page each for the leaving and
    // the entering view, each painted at its offset inside the host.
    const CRect r = m_pHost->GetRect();
    ReleaseCache();
    MakeCache(hdc, r.Width(), r.Height(), m_hCompDC, m_hCompBitmap);
    MakeCache(hdc, r.Width(), r.Height(), m_hFromDC, m_hFromBitmap);
    MakeCache(hdc, r.Width(), r.Height(), m_hToDC, m_hToBitmap);
    // A view placed at the host's own top-left lands at (0, 0) of its page.
    if (m_hFromBitmap)
        PaintAt(m_pFromView, m_hFromDC, m_pFromView ? m_pFromView->GetRect().left - r.left : 0,
                m_pFromView ? m_pFromView->GetRect().top - r.top : 0);
    if (m_hToBitmap)
        PaintAt(m_pToView, m_hToDC, m_pToView ? m_pToView->GetRect().left - r.left : 0,
                m_pToView ? m_pToView->GetRect().top - r.top : 0);
    VelourUI::LockDrawText(FALSE);
}

void CLeftRightSlideAnimation::Draw(HDC hdc) {
    CSwitchAnimation::Draw(hdc);
    if (!m_hCompDC || !m_hFromDC || !m_hToDC || !m_pFromView || !m_pToView)
        return;
    // OnlyDrawText stays on for this whole frame, so the PaintAt calls below add only the texts
    // over the cached page images.
    VelourUI::OnlyDrawText(TRUE);
    const CRect r = m_pHost->GetRect();
    const int32_t w = r.Width();
    const int32_t h = r.Height();
    const int32_t p = m_nPosition;
    // p is how far the pages have moved; q is how much of the leaving page is still in view.
    const int32_t q = w - p;
    // The backdrop: what lies beneath the host.
    ::BitBlt(m_hCompDC, 0, 0, w, h, hdc, r.left, r.top, SRCCOPY);
    const CRect from = m_pFromView->GetRect();
    const CRect to = m_pToView->GetRect();
    // A higher id on the entering view means forward; equal ids take the backward branch.
    if (m_pToView->GetId() > m_pFromView->GetId()) {
        // Forward: the pages move to the left.
        ::AlphaBlend(m_hCompDC, q, 0, p, h, m_hToDC, 0, 0, p, h, kSourceOver);
        ::AlphaBlend(m_hCompDC, 0, 0, q, h, m_hFromDC, p, 0, q, h, kSourceOver);
        // Example with w 300 and p 100: the entering page's columns 0..99 fill x 200..299 and the
        // leaving page's columns 100..299 fill x 0..199; the texts shift the same way, and the
        // composite's bitmap clips whatever falls outside it.
        PaintAt(m_pFromView, m_hCompDC, from.left - r.left - p, from.top - r.top);
        PaintAt(m_pToView, m_hCompDC, to.left - r.left + q, to.top - r.top);
    } else {
        // Backward: the pages move to the right.
        ::AlphaBlend(m_hCompDC, 0, 0, p, h, m_hToDC, q, 0, p, h, kSourceOver);
        ::AlphaBlend(m_hCompDC, p, 0, q, h, m_hFromDC, 0, 0, q, h, kSourceOver);
        // The entering page's rightmost p columns fill the left side, while the leaving page is
        // pushed right by p.
        PaintAt(m_pToView, m_hCompDC, to.left - r.left - q, to.top - r.top);
        PaintAt(m_pFromView, m_hCompDC, from.left - r.left + p, from.top - r.top);
    }
    ::BitBlt(hdc, r.left, r.top, w, h, m_hCompDC, 0, 0, SRCCOPY);
    VelourUI::OnlyDrawText(FALSE);
}

// ---------------------------------------------------------------------------
// CTopBottomSlideAnimation

CTopBottomSlideAnimation::CTopBottomSlideAnimation(CSwitchAnimationHost* host) : CLeftRightSlideAnimation(host) {}

// Progress runs over the height instead of the width; the page caches come from the inherited
// BuildCache.
int32_t CTopBottomSlideAnimation::GetTotal() {
    return m_pHost->GetRect().Height();
}

void CTopBottomSlideAnimation::Draw(HDC hdc) {
    CSwitchAnimation::Draw(hdc);
    if (!m_hCompDC || !m_hFromDC || !m_hToDC || !m_pFromView || !m_pToView)
        return;
    // Unlike the horizontal slide, the second pass paints the whole pages.
    const CRect r = m_pHost->GetRect();
    const int32_t w = r.Width();
    const int32_t h = r.Height();
    const int32_t p = m_nPosition;
    const int32_t q = h - p;
    ::BitBlt(m_hCompDC, 0, 0, w, h, hdc, r.left, r.top, SRCCOPY);
    const CRect from = m_pFromView->GetRect();
    const CRect to = m_pToView->GetRect();
    if (m_pToView->GetId() > m_pFromView->GetId()) {
        // Forward: the pages move up.
        ::AlphaBlend(m_hCompDC, 0, q, w, p, m_hToDC, 0, 0, w, p, kSourceOver);
        ::AlphaBlend(m_hCompDC, 0, 0, w, q, m_hFromDC, 0, p, w, q, kSourceOver);
        // Example with h 200 and p 50: the entering page's rows 0..49 fill y 150..199 and the
        // leaving page's rows 50..199 fill y 0..149.
        PaintAt(m_pFromView, m_hCompDC, from.left - r.left, from.top - r.top - p);
        PaintAt(m_pToView, m_hCompDC, to.left - r.left, to.top - r.top + q);
    } else {
        // Backward: the pages move down.
        ::AlphaBlend(m_hCompDC, 0, 0, w, p, m_hToDC, 0, q, w, p, kSourceOver);
        ::AlphaBlend(m_hCompDC, 0, p, w, q, m_hFromDC, 0, 0, w, q, kSourceOver);
        PaintAt(m_pToView, m_hCompDC, to.left - r.left, to.top - r.top - q);
        PaintAt(m_pFromView, m_hCompDC, from.left - r.left, from.top - r.top + p);
    }
    ::BitBlt(hdc, r.left, r.top, w, h, m_hCompDC, 0, 0, SRCCOPY);
}

// Any other name gives nullptr, which leaves the host without an animation.
CSwitchAnimation* CreateSwitchAnimation(CSwitchAnimationHost* host, const std::wstring& name) {
    if (name == L"LeftRightSlide")
        return new CLeftRightSlideAnimation(host);
    if (name == L"TopBottomSlide")
        return new CTopBottomSlideAnimation(host);
    return nullptr;
}

// ---------------------------------------------------------------------------
// CSwitchAnimationHost

CSwitchAnimationHost::CSwitchAnimationHost(CVelourView* parent) : CVelourFrameLayout(parent) {}

CSwitchAnimationHost::~CSwitchAnimationHost() {
    // The timer is killed before the animation is deleted, so no tick is forwarded to a freed
    // animation.
    KillTimer(0);
    delete m_pAnimation;
    m_pAnimation = nullptr;
}

CVelourView* CSwitchAnimationHost::Create(CVelourView* parent) {
    return new CSwitchAnimationHost(parent);
}

void CSwitchAnimationHost::HandleTimer(uint32_t id) {
    if (m_pAnimation)
        m_pAnimation->HandleTimer(id);
}

std::wstring CSwitchAnimationHost::GetClassNameW() const {
    return L"CSwitchAnimationHost";
}

void CSwitchAnimationHost::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // A new Animation attribute replaces the current animation; the animation then reads its own
    // attributes, such as Elapse, from the same node before the frame layout reads its own.
    if (node.GetAttribute(L"Animation", value)) {
        delete m_pAnimation;
        m_pAnimation = CreateSwitchAnimation(this, value);
    }
    if (m_pAnimation)
        m_pAnimation->InitAttribute(node);
    CVelourFrameLayout::InitAttribute(node);
}

void CSwitchAnimationHost::HandleChildDelete(CVelourView* view) {
    CVelourFrameLayout::HandleChildDelete(view);
    // The base removes the child first, and then any switch is ended at once.
    if (m_pAnimation)
        m_pAnimation->FinishAnimation();
}

// While playing, mouse input is dropped; otherwise it goes straight to CVelourView's handlers.
void CSwitchAnimationHost::HandleMouseWheel(int32_t delta) {
    if (!IsPlaying())
        CVelourView::HandleMouseWheel(delta);
}

void CSwitchAnimationHost::HandleMouseMove(const CPoint& point, UINT flags) {
    if (!IsPlaying())
        CVelourView::HandleMouseMove(point, flags);
}

void CSwitchAnimationHost::HandleMouseHover(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleMouseHover(point);
}

void CSwitchAnimationHost::HandleLButtonUp(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleLButtonUp(point);
}

void CSwitchAnimationHost::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourView::HandleLButtonDown(point, handled);
}

void CSwitchAnimationHost::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourView::HandleLButtonDblClk(point, handled);
}

void CSwitchAnimationHost::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (!IsPlaying())
        CVelourView::HandleRButtonUp(point, handled);
}

void CSwitchAnimationHost::HandleRButtonDown(const CPoint& point) {
    if (!IsPlaying())
        CVelourView::HandleRButtonDown(point);
}

void CSwitchAnimationHost::DrawForeground(HDC hdc) {
    // IsPlaying is FALSE without an animation, so m_pAnimation is not null here.
    if (IsPlaying())
        m_pAnimation->Draw(hdc);
    else
        CVelourFrameLayout::DrawForeground(hdc);
}

void CSwitchAnimationHost::HandleFinishAnimation() {
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_VELOUR_SWITCH_ANIMATION_FINISH, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
}

void CSwitchAnimationHost::ShowView(int32_t id) {
    // With no animation configured, neither ShowView overload changes any child's state.
    if (!m_pAnimation)
        return;
    if (CVelourView* view = GetChildById(id))
        m_pAnimation->ShowView(view);
}

void CSwitchAnimationHost::ShowView(CVelourView* view) {
    if (m_pAnimation)
        m_pAnimation->ShowView(view);
}

CVelourView* CSwitchAnimationHost::GetShowView() {
    // The first child in GetAllChild order that is not Hidden, or nullptr when every child is
    // hidden.
    for (CVelourView* child : GetAllChild()) {
        if (child->GetState() != ViewState::Hidden)
            return child;
    }
    return nullptr;
}

int32_t CSwitchAnimationHost::GetShowViewId() {
    CVelourView* view = GetShowView();
    // 0 stands for no shown child.
    return view ? view->GetId() : 0;
}

BOOL CSwitchAnimationHost::IsPlaying() const {
    return m_pAnimation && m_pAnimation->IsPlaying() ? TRUE : FALSE;
}

}  // namespace UI
