/*
 * Scroll bar view, made known to the view factory under its class name through Register, which a
 * file-scope CAutoRun is handed. Placing it only stores its rectangle through the base view.
 */
#include "velourui/VelourScrollBar.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourScrollBar", &CVelourScrollBar::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourScrollBar::CVelourScrollBar(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourScrollBar::Create(CVelourView* parent) { return new CVelourScrollBar(parent); }

std::wstring CVelourScrollBar::GetClassNameW() const { return L"CVelourScrollBar"; }

void CVelourScrollBar::SetRect(const CRect& rect) { CVelourView::SetRect(rect); }

ScrollInfo CVelourScrollBar::GetScrollInfo() const { return ScrollInfo(); }
void CVelourScrollBar::SetScrollInfo(const ScrollInfo&) {}
void CVelourScrollBar::SetScrollPos(int32_t) {}
int32_t CVelourScrollBar::GetScrollBarWidth() { return 0; }
int32_t CVelourScrollBar::GetScrollBarHeight() { return 0; }

}  // namespace UI
