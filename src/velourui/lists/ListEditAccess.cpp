// The edit-view calls of the combo box and the edit list view. An edit view
// answers for itself; any other view answers as a read-only label without
// edit objects.
#include "velourui/ListEditAccess.h"

#include "velourui/VelourEditView.h"
#include "velourui/VelourScrollView.h"

#include <map>

namespace UI {

namespace {
CListEditAccess s_builtIn;
// s_access starts at the built-in instance. Set never leaves it null: passing null restores the
// built-in instance.
CListEditAccess* s_access = &s_builtIn;
}  // namespace

CVelourEditView* CListEditAccess::AsEditView(CVelourView* view) { return dynamic_cast<CVelourEditView*>(view); }

BOOL CListEditAccess::IsReadOnly(CVelourView* view) {
    CVelourEditView* edit = AsEditView(view);
    // A view that is not an edit view counts as read-only. The combo box relies on this: with such
    // a part, a press on the box opens the popup.
    return edit != nullptr ? edit->IsReadOnly() : TRUE;
}

BOOL CListEditAccess::IsAllowSelect(CVelourView* view) {
    CVelourEditView* edit = AsEditView(view);
    return edit != nullptr ? edit->IsAllowSelect() : FALSE;
}

std::wstring CListEditAccess::GetText(CVelourView* view) { return view != nullptr ? view->GetText() : std::wstring(); }

void CListEditAccess::SetText(CVelourView* view, const std::wstring& text) {
    if (view != nullptr) view->SetText(text);
}

void CListEditAccess::ShowTextStart(CVelourView* view) {
    // ShowTextStart and SetHandleMouseWheel act on any scroll view, not only on edit views. Views
    // of other kinds are left alone.
    auto* scroll = dynamic_cast<CVelourScrollView*>(view);
    if (scroll == nullptr) return;
    // The horizontal scroll position is set to 0 through the scroll view's own information. For an
    // edit view, the caret then goes to an index equal to the number of edit objects, which is
    // after the last one.
    ScrollInfo horz = scroll->GetScrollInfo(FALSE);
    horz.nPos = 0;
    scroll->SetScrollInfo(horz, FALSE);
    if (CVelourEditView* edit = AsEditView(view))
        edit->SetCaretPos(static_cast<int32_t>(edit->GetAllEditObject().size()));
}

void CListEditAccess::InitEditAttribute(CVelourView* view, const CXMLNode& node) {
    if (CVelourEditView* edit = AsEditView(view)) edit->InitEditAttribute(node);
}

void CListEditAccess::SetTips(CVelourView* view, const std::wstring& tips) {
    if (view != nullptr) view->SetTips(tips);
}

void CListEditAccess::SetHandleMouseWheel(CVelourView* view, BOOL handle) {
    if (auto* scroll = dynamic_cast<CVelourScrollView*>(view)) scroll->SetHandleMouseWheel(handle);
}

void CListEditAccess::SetEditMode(CVelourView* view, BOOL edit) {
    // Only CVelourEditTextView takes an edit mode; any other view, null included, ignores the
    // call.
    if (auto* text = dynamic_cast<CVelourEditTextView*>(view)) text->SetEditMode(edit);
}

std::vector<CVelourEditObject*> CListEditAccess::GetAllEditObject(CVelourView* view) {
    CVelourEditView* edit = AsEditView(view);
    return edit != nullptr ? edit->GetAllEditObject() : std::vector<CVelourEditObject*>{};
}

void CListEditAccess::SetSelCount(CVelourView* view, UINT count) {
    if (CVelourEditView* edit = AsEditView(view)) edit->SetSelCount(count);
}

void CListEditAccess::GetAllImage(CVelourView* view, std::list<std::wstring>& images) {
    CVelourEditView* edit = AsEditView(view);
    if (edit == nullptr) return;
    // The images arrive keyed by int32_t in a std::map, so they are appended in ascending key
    // order and the keys are dropped.
    std::map<int32_t, std::wstring> found;
    edit->GetAllImage(found);
    for (const auto& [index, path] : found) images.push_back(path);
}

std::wstring CListEditAccess::GetSelectedImage(CVelourView* view) {
    CVelourEditView* edit = AsEditView(view);
    return edit != nullptr ? edit->GetSelectedImage() : std::wstring();
}

void CListEditAccess::SaveAs(CVelourView* view) {
    if (CVelourEditView* edit = AsEditView(view)) edit->SaveAs();
}

void CListEditAccess::ResetImageObjectVisibleState(CVelourView* view) {
    if (CVelourEditView* edit = AsEditView(view)) edit->ResetImageObjectVisibleState();
}

CListEditAccess* CListEditAccess::Get() { return s_access; }
void CListEditAccess::Set(CListEditAccess* access) { s_access = access != nullptr ? access : &s_builtIn; }

}  // namespace UI
