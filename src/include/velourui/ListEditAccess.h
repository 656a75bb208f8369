// What the combo box and the edit list view ask of the edit view. The
// built-in access calls CVelourEditView; a view that is not an edit view
// answers as a read-only label without edit objects. Tests may install
// their own access.
#pragma once

#include "velourui/VelourView.h"

#include <list>
#include <string>
#include <vector>

namespace UI {

class CVelourEditObject;
class CVelourEditView;
class CXMLNode;

class CListEditAccess {
public:
    virtual ~CListEditAccess() = default;

    // The view as an edit view, null when it is none.
    virtual CVelourEditView* AsEditView(CVelourView* view);
    virtual BOOL IsReadOnly(CVelourView* view);
    virtual BOOL IsAllowSelect(CVelourView* view);
    virtual std::wstring GetText(CVelourView* view);
    virtual void SetText(CVelourView* view, const std::wstring& text);
    // Horizontal position 0 and the caret after the last object.
    virtual void ShowTextStart(CVelourView* view);
    virtual void InitEditAttribute(CVelourView* view, const CXMLNode& node);
    virtual void SetTips(CVelourView* view, const std::wstring& tips);
    virtual void SetHandleMouseWheel(CVelourView* view, BOOL handle);
    virtual void SetEditMode(CVelourView* view, BOOL edit);
    virtual std::vector<CVelourEditObject*> GetAllEditObject(CVelourView* view);
    virtual void SetSelCount(CVelourView* view, UINT count);
    virtual void GetAllImage(CVelourView* view, std::list<std::wstring>& images);
    virtual std::wstring GetSelectedImage(CVelourView* view);
    virtual void SaveAs(CVelourView* view);
    virtual void ResetImageObjectVisibleState(CVelourView* view);

    // The access in use; never null.
    static CListEditAccess* Get();
    // Null puts the built-in one back.
    static void Set(CListEditAccess* access);
};

}  // namespace UI
