#include "velourui/DataObject.h"

namespace UI {

HGLOBAL GlobalAlloc(UINT, size_t) { return nullptr; }
void* GlobalLock(HGLOBAL block) { return block; }
BOOL GlobalUnlock(HGLOBAL) { return TRUE; }
size_t GlobalSize(HGLOBAL) { return 0; }
HGLOBAL GlobalFree(HGLOBAL block) { return block; }
void ReleaseStgMedium(STGMEDIUM*) {}
void* OleDuplicateData(void*, UINT, DWORD, UINT) { return nullptr; }
HRESULT SHCreateStdEnumFmtEtc(UINT, const FORMATETC*, IEnumFORMATETC** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

CDataObject::CDataObject() : m_refCount(1) {}
CDataObject::~CDataObject() = default;
BOOL CDataObject::SetView(CVelourView*) { return FALSE; }
BOOL CDataObject::SetEditView(CVelourEditView*) { return FALSE; }
HRESULT CDataObject::QueryInterface(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}
ULONG CDataObject::AddRef() { return ++m_refCount; }
ULONG CDataObject::Release() {
    ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
}
HRESULT CDataObject::GetData(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT CDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT CDataObject::QueryGetData(FORMATETC*) { return DV_E_TYMED; }
HRESULT CDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) { return E_NOTIMPL; }
HRESULT CDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT CDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
HRESULT CDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT CDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT CDataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }
HRESULT CDataObject::SetBlob(UINT, const void*, size_t) { return E_NOTIMPL; }
HRESULT CDataObject::CopyMedium(STGMEDIUM*, const STGMEDIUM*, const FORMATETC*) { return E_NOTIMPL; }

}  // namespace UI
