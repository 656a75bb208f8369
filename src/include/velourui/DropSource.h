// The source side of a drag: the drop source decides when the drag ends and
// keeps the drag image (a small topmost window with the dragged view's
// picture) under the cursor; DoDragDrop runs the drag to its end.
#pragma once

#include "plat/types.h"
#include "velourui/DataObject.h"

#include <atomic>

namespace UI {

class CVelourView;
class CVelourEditView;
class CDropSourceWindow;

class IDropSource : public IUnknown {
public:
    // escapePressed: exactly TRUE when Escape was pressed since the last call.
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

class CDropSource : public IDropSource {
public:
    // point: where the drag started, in the view's owner window.
    CDropSource(CVelourView* view, const POINT& point);
    CDropSource(CVelourEditView* editView, const POINT& point);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;

    // The drag image, null when it could not be made.
    CDropSourceWindow* GetDropSourceWindow() const { return m_pDropSourceWindow; }

private:
    // Deleted by the last Release; closes the drag image.
    ~CDropSource() override;
    CDropSource(const CDropSource&) = delete;
    CDropSource& operator=(const CDropSource&) = delete;

    std::atomic<ULONG> m_refCount;
    CDropSourceWindow* m_pDropSourceWindow = nullptr;
};

// Runs a drag of the data to its end on the platform's drag loop, asking the
// source between steps. DRAGDROP_S_DROP with the effect the target took,
// DRAGDROP_S_CANCEL, or E_INVALIDARG / E_UNEXPECTED when it could not run.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

}  // namespace UI
