// What the combo box and the edit list view ask of the edit view. The edit
// view class is built apart; until it exists these calls answer as for a
// view that is not an edit view (read-only, no edit objects), and the views
// that use them keep working with plain views as their edit parts. The
// access can be replaced as a whole (the edit view installs its own; tests
// install a stand-in).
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
    // Clears the edit view's own selection.
    virtual void ClearSelection(CVelourView* view);

    // The access in use; never null.
    static CListEditAccess* Get();
    // Null puts the built-in one back.
    static void Set(CListEditAccess* access);
};

}  // namespace UI
