/*
 * Runs an outgoing drag on the platform's drag loop. CDropSource shows a drag image of the dragged
 * view when it is built, moves the image at each continue check, and posts a close to it when it
 * is destroyed; it deletes itself when its count reaches zero. DoDragDrop copies every format the
 * data object delivers into a plat::DragData before the loop starts. SourceLink turns the
 * platform's step questions into IDropSource calls, and the outcome is mapped back to the usual
 * drag return codes.
 */
#include "velourui/DropSource.h"

#include "framework/drag/DragBlocks.h"
#include "framework/drag/DropSourceWindow.h"
#include "plat/dnd.h"
#include "plat/user.h"

namespace UI {

// The count starts at 1 for the creator; the drag image may be null, and every use checks for
// that.
CDropSource::CDropSource(CVelourView* view, const POINT& point) : m_refCount(1) {
    m_pDropSourceWindow = CDropSourceWindow::Show(view, CPoint(point.x, point.y));
}

CDropSource::CDropSource(CVelourEditView* editView, const POINT& point) : m_refCount(1) {
    m_pDropSourceWindow = CDropSourceWindow::Show(editView, CPoint(point.x, point.y));
}

CDropSource::~CDropSource() {
    if (m_pDropSourceWindow != nullptr) {
        // The window closes, and deletes itself, when the message is handled.
        ::PostMessage(m_pDropSourceWindow->GetHWND(), WM_CLOSE, 0, 0);
        m_pDropSourceWindow = nullptr;
    }
}

HRESULT CDropSource::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
        *out = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CDropSource::AddRef() { return ++m_refCount; }

ULONG CDropSource::Release() {
    const ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

// Escape takes precedence over a released button; the image follows the cursor only while the left
// button is still held.
HRESULT CDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    if (escapePressed == TRUE) return DRAGDROP_S_CANCEL;
    if ((keyState & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    if (m_pDropSourceWindow != nullptr) m_pDropSourceWindow->FollowCursor();
    return S_OK;
}

HRESULT CDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// ---------------------------------------------------------------------------
// The drag loop.

namespace {

// Asks the library's drop source between the steps of the platform's drag.
class SourceLink final : public plat::DropSource {
public:
    explicit SourceLink(IDropSource* source) : m_source(source) {}
    Step QueryContinueDrag(bool escapePressed, DWORD keyState) override {
        const HRESULT hr = m_source->QueryContinueDrag(escapePressed ? TRUE : FALSE, keyState);
        if (hr == S_OK) return Step::Continue;
        if (hr == DRAGDROP_S_DROP) return Step::Drop;
        return Step::Cancel;  // DRAGDROP_S_CANCEL, and any failure
    }
    void GiveFeedback(DWORD effect) override { m_source->GiveFeedback(effect); }

private:
    IDropSource* m_source;
};

// Every format the data object can deliver, as the platform carries it.
void FillDragData(IDataObject* data, plat::DragData& out) {
    // The data is read once, before the loop, so later changes to the object are not seen by the
    // drag. Formats whose GetData fails are skipped, and each medium is released once its content
    // has been added.
    IEnumFORMATETC* formats = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr) return;
    FORMATETC format;
    ULONG fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
        STGMEDIUM medium;
        if (SUCCEEDED(data->GetData(&format, &medium))) {
            drag::AddMediumToDragData(format.cfFormat, medium, out);
            ReleaseStgMedium(&medium);
        }
    }
    formats->Release();
}

}  // namespace

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (data == nullptr || source == nullptr || effect == nullptr) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    plat::DragData carried;
    FillDragData(data, carried);
    SourceLink link(source);
    const plat::DragOutcome outcome = plat::DoDragDrop(carried, link, okEffects);
    switch (outcome.result) {
    case plat::DragResult::Dropped:
        *effect = outcome.effect;
        return DRAGDROP_S_DROP;
    case plat::DragResult::Cancelled:
        return DRAGDROP_S_CANCEL;
    // Any other result of the platform's loop.
    default:
        return E_UNEXPECTED;
    }
}

}  // namespace UI
