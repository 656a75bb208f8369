/*
 * Presents the platform's drag data to code that reads an IDataObject. QueryGetData accepts only
 * the content aspect and HGLOBAL media, then checks the format against the data. GetData runs the
 * same check, then builds a new global block through BlockFromDragData and hands it over with no
 * release owner. EnumFormatEtc lists each held format with HGLOBAL as its medium, using the
 * shell's standard enumerator, and serves only the get direction.
 */
#include "framework/drag/DragDataObject.h"

#include "framework/drag/DragBlocks.h"
#include "plat/dnd.h"

#include <vector>

namespace UI::drag {

HRESULT CDragDataObject::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CDragDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr) return E_INVALIDARG;
    if ((format->dwAspect & DVASPECT_CONTENT) == 0) return DV_E_DVASPECT;
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return m_data.Has(format->cfFormat) ? S_OK : DV_E_CLIPFORMAT;
}

HRESULT CDragDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    // Cleared first so that no block is left in the medium on the failure paths below.
    medium->hGlobal = nullptr;
    const HRESULT hr = QueryGetData(format);
    // Aspect and medium errors pass through as they are; a format the data lacks is reported as
    // DV_E_FORMATETC.
    if (hr != S_OK) return hr == DV_E_DVASPECT || hr == DV_E_TYMED ? hr : DV_E_FORMATETC;
    HGLOBAL block = BlockFromDragData(m_data, format->cfFormat);
    if (block == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release owner, the caller's ReleaseStgMedium frees the block itself.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT CDragDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (UINT f : m_data.Formats()) {
        FORMATETC record;
        record.cfFormat = f;
        record.tymed = TYMED_HGLOBAL;
        formats.push_back(record);
    }
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
}

}  // namespace UI::drag
