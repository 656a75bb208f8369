#include "velourui/VelourGridLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourGridLayout", &CVelourGridLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourGridLayout::CVelourGridLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourGridLayout::Create(CVelourView* parent) { return new CVelourGridLayout(parent); }

std::wstring CVelourGridLayout::GetClassNameW() const { return L"CVelourGridLayout"; }

void CVelourGridLayout::SetRect(const CRect& rect) { CVelourLayout::SetRect(rect); }

void CVelourGridLayout::InitAttribute(const CXMLNode& node) { CVelourLayout::InitAttribute(node); }

}  // namespace UI
