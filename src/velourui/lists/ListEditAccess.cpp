// The edit-view calls of the combo box and the edit list view. Until the
// edit view class exists, a view answers as a read-only label without edit
// objects.
#include "velourui/ListEditAccess.h"

#include "velourui/VelourScrollView.h"

namespace UI {

namespace {
CListEditAccess s_builtIn;
CListEditAccess* s_access = &s_builtIn;
}  // namespace

CVelourEditView* CListEditAccess::AsEditView(CVelourView*) { return nullptr; }
BOOL CListEditAccess::IsReadOnly(CVelourView*) { return TRUE; }
BOOL CListEditAccess::IsAllowSelect(CVelourView*) { return FALSE; }
std::wstring CListEditAccess::GetText(CVelourView* view) { return view != nullptr ? view->GetText() : std::wstring(); }

void CListEditAccess::SetText(CVelourView* view, const std::wstring& text) {
    if (view != nullptr) view->SetText(text);
}

void CListEditAccess::ShowTextStart(CVelourView* view) {
    auto* scroll = dynamic_cast<CVelourScrollView*>(view);
    if (scroll == nullptr) return;
    ScrollInfo horz = scroll->GetScrollInfo(FALSE);
    horz.nPos = 0;
    scroll->SetScrollInfo(horz, FALSE);
}

void CListEditAccess::InitEditAttribute(CVelourView*, const CXMLNode&) {}

void CListEditAccess::SetTips(CVelourView* view, const std::wstring& tips) {
    if (view != nullptr) view->SetTips(tips);
}

void CListEditAccess::SetHandleMouseWheel(CVelourView* view, BOOL handle) {
    if (auto* scroll = dynamic_cast<CVelourScrollView*>(view)) scroll->SetHandleMouseWheel(handle);
}

void CListEditAccess::SetEditMode(CVelourView*, BOOL) {}
std::vector<CVelourEditObject*> CListEditAccess::GetAllEditObject(CVelourView*) { return {}; }
void CListEditAccess::SetSelCount(CVelourView*, UINT) {}
void CListEditAccess::GetAllImage(CVelourView*, std::list<std::wstring>&) {}
std::wstring CListEditAccess::GetSelectedImage(CVelourView*) { return {}; }
void CListEditAccess::SaveAs(CVelourView*) {}
void CListEditAccess::ResetImageObjectVisibleState(CVelourView*) {}
void CListEditAccess::ClearSelection(CVelourView*) {}

CListEditAccess* CListEditAccess::Get() { return s_access; }
void CListEditAccess::Set(CListEditAccess* access) { s_access = access != nullptr ? access : &s_builtIn; }

}  // namespace UI
