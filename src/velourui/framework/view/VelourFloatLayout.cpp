#include "velourui/VelourFloatLayout.h"

#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/XMLNode.h"

#include <ctime>

namespace UI {

std::set<CVelourFloatLayout*> CVelourFloatLayout::s_setFloatLayout;

namespace {
struct Registration {
    Registration() { CVelourFactory::GetInstance()->Register("CVelourFloatLayout", &CVelourFloatLayout::Create); }
} s_registration;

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
}

void CVelourFloatLayout::RedrawView(BOOL) {}

void CVelourFloatLayout::ResetCacheImage() {}

void CVelourFloatLayout::DeleteCache() {}

}  // namespace UI
