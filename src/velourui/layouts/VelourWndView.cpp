#include "velourui/VelourWndView.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourWndView", &CVelourWndView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourWndView::CVelourWndView(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourWndView::Create(CVelourView* parent) { return new CVelourWndView(parent); }

std::wstring CVelourWndView::GetClassNameW() const { return L"CVelourWndView"; }

void CVelourWndView::SetRect(const CRect& rect) { CVelourView::SetRect(rect); }

void CVelourWndView::HandleBuildFinish() { CVelourView::HandleBuildFinish(); }
void CVelourWndView::HandleVisibleStateChange() { CVelourView::HandleVisibleStateChange(); }
void CVelourWndView::HandleInitDialogFinish() {}
void CVelourWndView::HandleStartEndDialog() {}
void CVelourWndView::HandleWindowPosChanged() {}
void CVelourWndView::CreateWindowHost() {}

}  // namespace UI
