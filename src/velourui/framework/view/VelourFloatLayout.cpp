/*
 * A relative layout that floats over its owner dialog. Unless it is transparent, it draws itself
 * into its own offscreen bitmap the size of the owner's rect, and resizing or redrawing rebuilds
 * that cache. GetMemDC hands the cache DC to anything that asks this view for one. Every instance
 * is kept in a shared set and is stamped with a time and a sequence number when it becomes
 * visible. It can also hide itself on a left click that no child handled.
 */
#include "velourui/VelourFloatLayout.h"

#include "plat/gdi.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"

#include <ctime>

namespace UI {

std::set<CVelourFloatLayout*> CVelourFloatLayout::s_setFloatLayout;

namespace {
struct Registration {
    // Runs during static initialisation and registers the creator with the factory.
    Registration() { CVelourFactory::GetInstance()->Register("CVelourFloatLayout", &CVelourFloatLayout::Create); }
} s_registration;

// Shared across all float layouts, so the most recently shown one has the highest sequence even
// when two share the same second of time().
uint64_t g_visibleSequence = 0;
}  // namespace

CVelourFloatLayout::CVelourFloatLayout(CVelourView* parent) : CVelourRelativeLayout(parent) {
    s_setFloatLayout.insert(this);
}

CVelourFloatLayout::~CVelourFloatLayout() {
    DeleteCache();
    s_setFloatLayout.erase(this);
}

CVelourView* CVelourFloatLayout::Create(CVelourView* parent) {
    return new CVelourFloatLayout(parent);
}

std::wstring CVelourFloatLayout::GetClassNameW() const { return L"CVelourFloatLayout"; }

void CVelourFloatLayout::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"LButtonDownHided", value))
        SetLButtonDownHided(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"Transparent", value))
        SetTransparent(CStringHelper::StringToBool(value));
    CVelourRelativeLayout::InitAttribute(node);
}

void CVelourFloatLayout::SetRect(const CRect& rect) {
    CVelourRelativeLayout::SetRect(rect);
    if (!m_transparent)
        ResetCacheImage();
}

void CVelourFloatLayout::SetState(ViewState state) {
    CVelourRelativeLayout::SetState(state);
    // Runs after the base has stored the new state, so IsVisible already sees it.
    HandleVisibleStateChange();
}

BOOL CVelourFloatLayout::IsRedrawAllChild() const { return TRUE; }
BOOL CVelourFloatLayout::IsFloatView() const { return TRUE; }
HDC CVelourFloatLayout::GetMemDC() { return m_hCacheDC; }

void CVelourFloatLayout::HandleVisibleStateChange() {
    if (IsVisible()) {
        m_visibleTimestamp = static_cast<uint64_t>(std::time(nullptr));
        m_visibleSequence = ++g_visibleSequence;
    }
}

void CVelourFloatLayout::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    CVelourRelativeLayout::HandleLButtonDown(point, handled);
    // Hides only when no child took the click and hiding on click is enabled; the owner is then
    // redrawn with update.
    if (handled || !m_lButtonDownHided)
        return;
    SetState(ViewState::Hidden);
    if (CVelourDialog* owner = GetOwner())
        owner->RedrawView(TRUE);
}

void CVelourFloatLayout::RedrawView(BOOL update) {
    CVelourDialog* owner = GetOwner();
    if (!owner)
        return;
    if (!m_transparent)
        ResetCacheImage();
    if (update)
        owner->UpdateWindow();
}

void CVelourFloatLayout::ResetCacheImage() {
    CVelourDialog* owner = GetOwner();
    if (!owner)
        return;
    DeleteCache();
    const CRect bounds = owner->GetRect();
    // An empty owner rect leaves no cache, and GetMemDC then returns null.
    if (bounds.IsRectEmpty())
        return;
    HDC frame = owner->GetMemDC();
    m_hCacheDC = ::CreateCompatibleDC(frame);
    m_hCacheBitmap = VelourUI::CreateCompatibleBitmap(frame, bounds.Width(), bounds.Height(), nullptr);
    if (!m_hCacheDC || !m_hCacheBitmap) {
        DeleteCache();
        return;
    }
    // Keeps the previous bitmap so DeleteCache can select it back before the cache bitmap is
    // deleted.
    m_hOldBitmap = ::SelectObject(m_hCacheDC, m_hCacheBitmap);
    DrawBackground(m_hCacheDC);
    DrawForeground(m_hCacheDC);
}

void CVelourFloatLayout::DeleteCache() {
    // Every handle is reset to null, so calling this again, or with no cache, does nothing.
    if (m_hCacheDC && m_hOldBitmap)
        ::SelectObject(m_hCacheDC, m_hOldBitmap);
    if (m_hCacheBitmap)
        ::DeleteObject(m_hCacheBitmap);
    if (m_hCacheDC)
        ::DeleteDC(m_hCacheDC);
    m_hCacheDC = nullptr;
    m_hCacheBitmap = nullptr;
    m_hOldBitmap = nullptr;
}

}  // namespace UI
