#include "velourui/DropSource.h"

namespace UI {

CDropSource::CDropSource(CVelourView*, const POINT&) : m_refCount(1) {}
CDropSource::CDropSource(CVelourEditView*, const POINT&) : m_refCount(1) {}
CDropSource::~CDropSource() = default;
HRESULT CDropSource::QueryInterface(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}
ULONG CDropSource::AddRef() { return ++m_refCount; }
ULONG CDropSource::Release() {
    ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
}
HRESULT CDropSource::QueryContinueDrag(BOOL, DWORD) { return DRAGDROP_S_CANCEL; }
HRESULT CDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

HRESULT DoDragDrop(IDataObject*, IDropSource*, DWORD, DWORD* effect) {
    if (effect) *effect = 0;
    return E_UNEXPECTED;
}

}  // namespace UI
