/*
 * Gives an in-process drag-and-drop data object, along with GlobalAlloc-style functions built on
 * malloc. Each of those blocks carries a header with a marker and a size; lock, size and free
 * check the marker before they use the block. CDataObject keeps a list of heap-allocated
 * FORMATETC/STGMEDIUM pairs that it owns. SetData appends to that list, GetData hands out a copy
 * of the first match through CopyMedium and OleDuplicateData, and EnumFormatEtc lists the stored
 * formats through CEnumFormatEtc. The destructor releases every medium, and for the view and XML
 * formats it has the platform layer forget the object named in the payload.
 */
#include "velourui/DataObject.h"

#include "framework/drag/DragBlocks.h"
#include "plat/clipboard.h"
#include "plat/gdi.h"
#include "velourui/VelourUIHelper.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace UI {

// ---------------------------------------------------------------------------
// Global blocks: a header in front of the bytes marks a live block, so a
// stray or freed handle is refused instead of followed.

namespace {

// Marker of a live block. GlobalFree overwrites it with the freed marker before releasing the
// memory, so the header no longer carries the live value.
constexpr uint64_t kLiveBlock = 0x564C52474C4F424Bull;
constexpr uint64_t kFreedBlock = 0x46524545444C4F42ull;

// alignas(16) makes the header 16 bytes long, so the payload that follows it keeps malloc's
// alignment up to 16 bytes.
struct alignas(16) BlockHeader {
    uint64_t magic;
    size_t size;
};

// Steps back over the header in front of the handle and accepts the handle only when the marker is
// the live one. A null handle yields null.
BlockHeader* HeaderOf(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - sizeof(BlockHeader));
    return header->magic == kLiveBlock ? header : nullptr;
}

// Copies row by row, width*4 bytes at a time, because the two buffers' strides may differ. If
// either pixel lookup fails it returns null and deletes the copy.
HBITMAP CopyBitmap(HBITMAP source) {
    plat::PixelBuffer pixels;
    if (source == nullptr || !plat::GetBitmapPixels(source, &pixels)) return nullptr;
    HBITMAP copy = CreateCompatibleBitmap(nullptr, pixels.width, pixels.height);
    plat::PixelBuffer target;
    if (copy == nullptr || !plat::GetBitmapPixels(copy, &target)) {
        if (copy != nullptr) DeleteObject(copy);
        return nullptr;
    }
    for (int32_t y = 0; y < pixels.height; ++y)
        std::memcpy(target.bits + static_cast<size_t>(target.stride) * static_cast<size_t>(y),
                    pixels.bits + static_cast<size_t>(pixels.stride) * static_cast<size_t>(y),
                    static_cast<size_t>(pixels.width) * 4);
    return copy;
}

bool Overlaps(DWORD a, DWORD b) { return (a & b) != 0; }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // Rejects any size whose header-plus-payload total would wrap. A size of 0 still gives a valid
    // block with no payload bytes.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                           : std::malloc(sizeof(BlockHeader) + bytes);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(memory);
    header->magic = kLiveBlock;
    header->size = bytes;
    return header + 1;
}

void* GlobalLock(HGLOBAL block) { return HeaderOf(block) ? block : nullptr; }

BOOL GlobalUnlock(HGLOBAL block) { return FALSE; }  // fixed blocks hold no lock count

size_t GlobalSize(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    return header ? header->size : 0;
}

// Returns null once the block is freed. A handle without the live marker is returned unchanged,
// and nothing is freed.
HGLOBAL GlobalFree(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr) return block;
    header->magic = kFreedBlock;
    std::free(header);
    return nullptr;
}

// Frees what the medium holds according to its tymed, unless pUnkForRelease owns it. It then
// clears tymed, handle and owner, so a second call on the same medium does nothing.
void ReleaseStgMedium(STGMEDIUM* medium) {
    if (medium == nullptr) return;
    if (medium->pUnkForRelease != nullptr) {
        // The data is that object's: it frees it when released.
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL:
            GlobalFree(medium->hGlobal);
            break;
        case TYMED_GDI:
            if (medium->hBitmap != nullptr) DeleteObject(medium->hBitmap);
            break;
        case TYMED_FILE:
            // File names are expected to come from new[], which is how OleDuplicateData allocates
            // them.
            delete[] medium->lpszFileName;
            break;
        case TYMED_ISTREAM:
        case TYMED_ISTORAGE:
            if (medium->pstm != nullptr) medium->pstm->Release();
            break;
        default:
            break;
        }
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

// Makes an independent copy of a handle: a new block with the same bytes, a new bitmap with the
// same pixels, or a new new[] string including its terminator. format and flags are not used. A
// handle without the live marker, or any other tymed, gives null.
void* OleDuplicateData(void* source, UINT format, DWORD tymed, UINT flags) {
    if (source == nullptr) return nullptr;
    switch (tymed) {
    case TYMED_HGLOBAL: {
        const size_t size = GlobalSize(source);
        if (HeaderOf(source) == nullptr) return nullptr;
        return drag::MakeBlock(source, size);
    }
    case TYMED_GDI:
        return CopyBitmap(static_cast<HBITMAP>(source));
    case TYMED_FILE: {
        const auto* name = static_cast<const wchar_t*>(source);
        const size_t length = std::wcslen(name);
        auto* copy = new (std::nothrow) wchar_t[length + 1];
        if (copy != nullptr) std::wmemcpy(copy, name, length + 1);
        return copy;
    }
    default:
        // Metafiles do not exist here.
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The standard format enumerator.

namespace {

// Keeps its own copy of the formats, so the array passed in may go away once construction is done.
// m_next is the position shared by Next and Skip, and Clone starts its copy at that same position.
class CEnumFormatEtc final : public IEnumFORMATETC {
public:
    CEnumFormatEtc(const FORMATETC* formats, UINT count) : m_formats(formats, formats + count) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        if (riid == IID_IUnknown || riid == IID_IEnumFORMATETC) {
            *out = static_cast<IEnumFORMATETC*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override {
        const ULONG count = --m_refCount;
        if (count == 0) delete this;
        return count;
    }
    // Copies up to count entries from the current position. With 3 formats, Next(5) gives 3 and
    // returns S_FALSE, and a further call gives 0.
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        if (out == nullptr) return E_INVALIDARG;
        ULONG given = 0;
        while (given < count && m_next < m_formats.size()) out[given++] = m_formats[m_next++];
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    // Clamps at the end. With 3 formats at position 1, Skip(5) moves to 3 and returns S_FALSE,
    // while Skip(2) reaches the same spot and returns S_OK.
    HRESULT Skip(ULONG count) override {
        const size_t left = m_formats.size() - m_next;
        m_next += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override {
        if (out == nullptr) return E_INVALIDARG;
        auto* clone = new (std::nothrow) CEnumFormatEtc(m_formats.data(), static_cast<UINT>(m_formats.size()));
        if (clone == nullptr) return E_OUTOFMEMORY;
        clone->m_next = m_next;
        *out = clone;
        return S_OK;
    }

private:
    ~CEnumFormatEtc() override = default;

    // Starts at 1: whoever creates the object holds the first reference, and the last Release
    // deletes it.
    std::atomic<ULONG> m_refCount{1};
    std::vector<FORMATETC> m_formats;
    size_t m_next = 0;
};

}  // namespace

// A null list is allowed only with count 0. The new enumerator's first reference passes to the
// caller through out.
HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
    if (out == nullptr || (formats == nullptr && count > 0)) return E_INVALIDARG;
    *out = new (std::nothrow) CEnumFormatEtc(formats, count);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------
// CDataObject

CDataObject::CDataObject() : m_refCount(1) {}

// Frees both the medium and the two heap records that SetData allocated for each entry.
CDataObject::~CDataObject() {
    const UINT viewFormat = CVelourUIHelper::GetViewClipboardFormat();
    const UINT xmlFormat = CVelourUIHelper::GetXMLClipboardFormat();
    for (auto& [format, medium] : m_entries) {
        // The views it named are no longer reachable through its payloads.
        if ((format->cfFormat == viewFormat || format->cfFormat == xmlFormat) && medium->tymed == TYMED_HGLOBAL) {
            void* object = plat::ResolveLocalObjectPayload(GlobalLock(medium->hGlobal), GlobalSize(medium->hGlobal));
            if (object != nullptr) plat::ForgetLocalObject(object);
        }
        ReleaseStgMedium(medium);
        delete medium;
        delete format;
    }
}

// Stores the platform payload that names the view under the view format, as an HGLOBAL entry this
// object owns.
BOOL CDataObject::SetView(CVelourView* view) {
    if (view == nullptr) return FALSE;
    const std::vector<uint8_t> payload = plat::MakeLocalObjectPayload(view);
    return SUCCEEDED(SetBlob(CVelourUIHelper::GetViewClipboardFormat(), payload.data(), payload.size()));
}

BOOL CDataObject::SetEditView(CVelourEditView* editView) {
    if (editView == nullptr) return FALSE;
    const std::vector<uint8_t> payload = plat::MakeLocalObjectPayload(editView);
    return SUCCEEDED(SetBlob(CVelourUIHelper::GetXMLClipboardFormat(), payload.data(), payload.size()));
}

// Copies count bytes into a new block and stores it through SetData with the release flag set, so
// the entry takes ownership. The block is freed here only when SetData fails.
HRESULT CDataObject::SetBlob(UINT format, const void* bytes, size_t count) {
    HGLOBAL block = GlobalAlloc(GPTR, count);
    if (block == nullptr) return E_OUTOFMEMORY;
    if (count > 0) std::memcpy(GlobalLock(block), bytes, count);
    GlobalUnlock(block);
    FORMATETC record;
    record.cfFormat = format;
    record.ptd = nullptr;
    record.dwAspect = DVASPECT_CONTENT;
    record.lindex = -1;
    record.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    const HRESULT hr = SetData(&record, &medium, TRUE);
    if (FAILED(hr)) GlobalFree(block);
    return hr;
}

HRESULT CDataObject::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CDataObject::AddRef() { return ++m_refCount; }

ULONG CDataObject::Release() {
    const ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

// The first entry whose tymed overlaps and whose aspect and format match exactly is copied out;
// the caller owns that copy and frees it with ReleaseStgMedium. If the same format was set twice,
// the older entry is the one returned. On a miss, the medium's handle is left null.
HRESULT CDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    medium->hGlobal = nullptr;
    for (const auto& [record, stored] : m_entries) {
        if (Overlaps(record->tymed, format->tymed) && record->dwAspect == format->dwAspect &&
            record->cfFormat == format->cfFormat)
            return CopyMedium(medium, stored, record);
    }
    return DV_E_FORMATETC;
}

HRESULT CDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

// Returns S_OK as soon as an entry shares a tymed bit and has the same format. Otherwise the code
// reflects only the last entry: DV_E_CLIPFORMAT if its tymed overlapped, and DV_E_TYMED if it did
// not or if there are no entries.
HRESULT CDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr) return E_INVALIDARG;
    if ((format->dwAspect & DVASPECT_CONTENT) == 0) return DV_E_DVASPECT;
    HRESULT answer = DV_E_TYMED;
    for (const auto& [record, stored] : m_entries) {
        answer = DV_E_TYMED;
        if (Overlaps(record->tymed, format->tymed)) {
            if (record->cfFormat == format->cfFormat) return S_OK;
            answer = DV_E_CLIPFORMAT;
        }
    }
    return answer;
}

HRESULT CDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) { return E_NOTIMPL; }

// The tymed in format and in medium must agree. With release TRUE the medium's contents move into
// the entry, and the caller must not free them; otherwise a copy is stored. Entries are only ever
// appended, never replaced.
HRESULT CDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (format->tymed != medium->tymed) return E_FAIL;
    auto* record = new (std::nothrow) FORMATETC(*format);
    auto* stored = new (std::nothrow) STGMEDIUM();
    if (record == nullptr || stored == nullptr) {
        delete record;
        delete stored;
        return E_OUTOFMEMORY;
    }
    if (release == TRUE) {
        *stored = *medium;
    } else {
        const HRESULT hr = CopyMedium(stored, medium, format);
        if (FAILED(hr)) {
            delete record;
            delete stored;
            return hr;
        }
    }
    m_entries.emplace_back(record, stored);
    return S_OK;
}

HRESULT CDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // What GetData can deliver: the formats held, in the order they were set.
    std::vector<FORMATETC> formats;
    formats.reserve(m_entries.size());
    for (const auto& entry : m_entries) formats.push_back(*entry.first);
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
}

HRESULT CDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT CDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT CDataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }

// Handle-based tymeds are duplicated through OleDuplicateData. Streams and storages share the
// source pointer and take one extra reference. Any other tymed copies no data but still sets the
// destination's tymed.
HRESULT CDataObject::CopyMedium(STGMEDIUM* destination, const STGMEDIUM* source, const FORMATETC* format) {
    if (destination == nullptr || source == nullptr || format == nullptr) return E_INVALIDARG;
    switch (source->tymed) {
    case TYMED_HGLOBAL:
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
        destination->hGlobal = OleDuplicateData(source->hGlobal, format->cfFormat, source->tymed, 0);
        break;
    case TYMED_FILE:
        destination->lpszFileName =
            static_cast<wchar_t*>(OleDuplicateData(source->lpszFileName, format->cfFormat, TYMED_FILE, 0));
        break;
    case TYMED_ISTREAM:
    case TYMED_ISTORAGE:
        destination->pstm = source->pstm;
        if (destination->pstm != nullptr) destination->pstm->AddRef();
        break;
    default:
        break;
    }
    destination->tymed = source->tymed;
    // The copy (or the added reference) is the destination's own: releasing
    // it must free it, not hand it back to the source's owner.
    destination->pUnkForRelease = nullptr;
    return S_OK;
}

}  // namespace UI
