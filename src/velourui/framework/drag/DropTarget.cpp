#include "velourui/DropTarget.h"

namespace UI {

struct CDropTarget::PlatformLink {};
struct CDropTarget::DroppedData {};

CDropTarget::CDropTarget() = default;
CDropTarget::~CDropTarget() = default;
BOOL CDropTarget::Register(HWND, const std::vector<UINT>&) { return FALSE; }
void CDropTarget::Revoke() {}
UINT CDropTarget::QueryDataObject(IDataObject*) { return 0; }
HRESULT CDropTarget::QueryInterface(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_FAIL;
}
ULONG CDropTarget::AddRef() { return ++m_refCount; }
ULONG CDropTarget::Release() { return --m_refCount; }
HRESULT CDropTarget::DragEnter(IDataObject*, DWORD, POINT, DWORD* effect) {
    if (effect) *effect = 0;
    return S_OK;
}
HRESULT CDropTarget::DragOver(DWORD, POINT, DWORD* effect) {
    if (effect) *effect = 0;
    return S_OK;
}
HRESULT CDropTarget::DragLeave() { return S_OK; }
HRESULT CDropTarget::Drop(IDataObject*, DWORD, POINT, DWORD* effect) {
    if (effect) *effect = 0;
    return S_OK;
}
void CDropTarget::GotDrop() {}
void CDropTarget::GotLeave() {}
DWORD CDropTarget::GotDrag() { return 0; }
DWORD CDropTarget::GotEnter() { return 0; }

}  // namespace UI
