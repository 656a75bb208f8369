/*
 * Splitter layout: a relative layout that Register adds to the view factory under its own class
 * name. Setting its rectangle does exactly what the relative layout's SetRect does.
 */
#include "velourui/VelourSplitterLayout.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourSplitterLayout", &CVelourSplitterLayout::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourSplitterLayout::CVelourSplitterLayout(CVelourView* parent) : CVelourRelativeLayout(parent) {}

CVelourView* CVelourSplitterLayout::Create(CVelourView* parent) { return new CVelourSplitterLayout(parent); }

std::wstring CVelourSplitterLayout::GetClassNameW() const { return L"CVelourSplitterLayout"; }

void CVelourSplitterLayout::SetRect(const CRect& rect) { CVelourRelativeLayout::SetRect(rect); }

}  // namespace UI
