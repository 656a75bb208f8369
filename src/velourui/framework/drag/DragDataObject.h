// A data object over the platform's drag data: what a drop target is shown
// of a drag, whoever started it. Every format it holds is offered in a
// global block (see DragBlocks.h).
#pragma once

#include "velourui/DataObject.h"

namespace plat {
class DragData;
}

namespace UI::drag {

class CDragDataObject final : public IDataObject {
public:
    // The data must outlive the object, which lives on the caller's stack:
    // releasing it never deletes it.
    explicit CDragDataObject(const plat::DragData& data) : m_data(data) {}
    ~CDragDataObject() override = default;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override { return --m_refCount; }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    const plat::DragData& m_data;
    ULONG m_refCount = 1;
};

}  // namespace UI::drag
