/*
 * Receives drags over a registered window and turns a drop into messages for the dialog. Register
 * hands a PlatformLink to the platform; the link wraps each platform drag in a stack
 * CDragDataObject and forwards enter, over, leave and drop to this target. DragEnter picks the
 * first registered format the data offers, and DragOver asks the dialog which view is under the
 * cursor. Drop locks the medium of the accepted format so that GotDrop can read it, then unlocks
 * and releases it. GotDrop sends text, posts bitmaps, files and views, and finishes edit-view
 * moves directly.
 */
#include "velourui/DropTarget.h"

#include "framework/drag/DragBlocks.h"
#include "framework/drag/DragDataObject.h"
#include "framework/drag/EditViewDrag.h"
#include "plat/clipboard.h"
#include "plat/debug.h"
#include "plat/dnd.h"
#include "plat/user.h"
#include "velourui/Geometry.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

#include <string>

namespace UI {

// Hands the platform's drag calls for the registered window to the target,
// showing it the drag through a data object.
struct CDropTarget::PlatformLink final : plat::DropTarget {
    explicit PlatformLink(CDropTarget* owner) : target(owner) {}

    DWORD DragEnter(const plat::DragData& data, DWORD keyState, POINT screen, DWORD allowed) override {
        // The data object lives only for this call, and a failed call becomes no effect.
        drag::CDragDataObject object(data);
        // Starts from the allowed effects; DragEnter overwrites the value whenever it succeeds.
        DWORD effect = allowed;
        if (FAILED(target->DragEnter(&object, keyState, screen, &effect))) return DROPEFFECT_NONE;
        return effect;
    }
    DWORD DragOver(DWORD keyState, POINT screen, DWORD allowed) override {
        DWORD effect = allowed;
        if (FAILED(target->DragOver(keyState, screen, &effect))) return DROPEFFECT_NONE;
        return effect;
    }
    void DragLeave() override { target->DragLeave(); }
    DWORD Drop(const plat::DragData& data, DWORD keyState, POINT screen, DWORD allowed) override {
        drag::CDragDataObject object(data);
        DWORD effect = allowed;
        if (FAILED(target->Drop(&object, keyState, screen, &effect))) return DROPEFFECT_NONE;
        return effect;
    }

    CDropTarget* target;
};

// What a posted drop message points at. It stays until the message has
// been taken from the queue (checked at the next drop) or the target goes.
struct CDropTarget::DroppedData {
    // The message the payload was posted with, used to look that message up in the queue.
    UINT message = 0;
    HBITMAP bitmap = nullptr;
    // Owns the file list that the posted WPARAM points at.
    plat::DragData files;

    ~DroppedData() {
        if (bitmap != nullptr) DeleteObject(bitmap);
    }
};

CDropTarget::CDropTarget() = default;

CDropTarget::~CDropTarget() { Revoke(); }

BOOL CDropTarget::Register(HWND hWnd, const std::vector<UINT>& formats) {
    if (formats.empty()) return FALSE;
    // The link is required as well, so a window whose earlier registration failed is registered
    // afresh.
    if (m_hRegisteredWnd && m_hRegisteredWnd == hWnd && m_pLink) {
        // Already the window's target: the new list applies from now on.
        m_formats = formats;
        return TRUE;
    }
    Revoke();
    m_hRegisteredWnd = hWnd;
    m_formats = formats;
    m_pLink = std::make_unique<PlatformLink>(this);
    // On failure the window handle stays recorded but has no link, so Revoke makes no platform
    // call for it.
    if (!plat::RegisterDragDrop(hWnd, m_pLink.get())) {
        m_pLink.reset();
        return FALSE;
    }
    return TRUE;
}

void CDropTarget::Revoke() {
    if (m_hRegisteredWnd && m_pLink) plat::RevokeDragDrop(m_hRegisteredWnd);
    m_pLink.reset();
    m_hRegisteredWnd = HWND();
}

UINT CDropTarget::QueryDataObject(IDataObject* data) {
    if (data == nullptr) return 0;
    // The order of m_formats is the priority: the first format the data holds wins. For example,
    // with {CF_HDROP, CF_TEXT} and data holding both, files are taken; 0 means no format was
    // accepted.
    for (UINT format : m_formats) {
        FORMATETC record;
        record.cfFormat = format;
        record.ptd = nullptr;
        record.dwAspect = DVASPECT_CONTENT;
        record.lindex = -1;
        record.tymed = TYMED_HGLOBAL;
        if (data->QueryGetData(&record) == S_OK) return format;
    }
    return 0;
}

HRESULT CDropTarget::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_FAIL;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        AddRef();
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_FAIL;
}

ULONG CDropTarget::AddRef() { return ++m_refCount; }

ULONG CDropTarget::Release() { return --m_refCount; }

HRESULT CDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) {
    if (data == nullptr) return E_FAIL;
    m_cursorPos = point;
    m_keyState = keyState;
    m_pTargetView = nullptr;  // found by the moves of this drag
    m_acceptedFormat = QueryDataObject(data);
    // A drag with none of the registered formats is refused for its whole course, because DragOver
    // tests the same value.
    const DWORD answer = m_acceptedFormat != 0 ? GotEnter() : DROPEFFECT_NONE;
    if (effect != nullptr) *effect = answer;
    return S_OK;
}

HRESULT CDropTarget::DragOver(DWORD keyState, POINT point, DWORD* effect) {
    m_cursorPos = point;
    m_keyState = keyState;
    const DWORD answer = m_acceptedFormat != 0 ? GotDrag() : DROPEFFECT_NONE;
    if (effect != nullptr) *effect = answer;
    return S_OK;
}

HRESULT CDropTarget::DragLeave() {
    GotLeave();
    return S_OK;
}

HRESULT CDropTarget::Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) {
    if (data == nullptr) return E_FAIL;
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    FORMATETC record;
    // Uses the format chosen at DragEnter; it is not checked again.
    record.cfFormat = m_acceptedFormat;
    record.ptd = nullptr;
    record.dwAspect = DVASPECT_CONTENT;
    record.lindex = -1;
    record.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    const HRESULT hr = data->GetData(&record, &medium);
    if (FAILED(hr)) return hr;
    // For other media the locked pointer is not set here, and GotDrop's text and bitmap branches
    // return early on a null pointer.
    if (medium.tymed == TYMED_HGLOBAL) {
        m_pLockedData = GlobalLock(medium.hGlobal);
        m_lockedSize = GlobalSize(medium.hGlobal);
    }
    m_cursorPos = point;
    m_keyState = keyState;
    GotDrop();
    // The pointer and size are cleared after unlocking, so nothing reads the block once it is
    // freed.
    if (medium.tymed == TYMED_HGLOBAL) GlobalUnlock(medium.hGlobal);
    m_pLockedData = nullptr;
    m_lockedSize = 0;
    // What the drop delivers was copied by GotDrop: the medium can go.
    ReleaseStgMedium(&medium);
    return S_OK;
}

DWORD CDropTarget::GotEnter() { return DROPEFFECT_COPY; }

void CDropTarget::GotLeave() {}

DWORD CDropTarget::GotDrag() {
    // The dialog this target belongs to, as a view.
    auto* dialog = dynamic_cast<CVelourView*>(this);
    if (dialog == nullptr || !::IsWindowEnabled(m_hRegisteredWnd)) {
        m_pTargetView = nullptr;
        return DROPEFFECT_NONE;
    }
    // The platform gives screen coordinates, while views hit-test in the window's client
    // coordinates.
    POINT client = m_cursorPos;
    ::ScreenToClient(m_hRegisteredWnd, &client);
    const CPoint point(client.x, client.y);
    dialog->HandleDragMouseMove(point);
    // GotDrop addresses the view found here, so the last move before the drop decides the target.
    m_pTargetView = dialog->HitTestDrag(point, m_acceptedFormat);
    return m_pTargetView != nullptr ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CDropTarget::GotDrop() {
    const HWND hwnd = m_hRegisteredWnd;
    // The target view goes as LPARAM with each drop message and may be null.
    const LPARAM target = reinterpret_cast<LPARAM>(m_pTargetView);
    const UINT viewFormat = CVelourUIHelper::GetViewClipboardFormat();
    const UINT xmlFormat = CVelourUIHelper::GetXMLClipboardFormat();

    // Payloads of earlier drops whose messages have all been taken.
    std::erase_if(m_dropped, [hwnd](const std::unique_ptr<DroppedData>& d) {
        MSG msg;
        // A payload is kept while any message of its kind is still queued for the window;
        // PM_NOREMOVE only looks. All payloads of one kind share a message, so one queued bitmap
        // drop keeps every earlier bitmap payload too.
        return !::PeekMessage(&msg, hwnd, d->message, d->message, PM_NOREMOVE);
    });
    auto post = [&](std::unique_ptr<DroppedData> dropped, WPARAM wParam) {
        // The payload is kept only when the post succeeded; otherwise the unique_ptr frees it
        // here.
        if (::PostMessage(hwnd, dropped->message, wParam, target)) m_dropped.push_back(std::move(dropped));
    };

    // Text is sent, not posted, because the wide string lives on this stack and is gone once
    // GotDrop returns.
    if (m_acceptedFormat == CF_TEXT) {
        if (m_pLockedData == nullptr) return;
        // Dropped text is UTF-8, whatever the locale says.
        std::wstring text = drag::TextFromUtf8Block(m_pLockedData, m_lockedSize);
        ::SendMessage(hwnd, WM_VELOUR_DROP_TEXT, reinterpret_cast<WPARAM>(&text), target);
    } else if (m_acceptedFormat == CF_BITMAP) {
        if (m_pLockedData == nullptr) return;
        auto dropped = std::make_unique<DroppedData>();
        dropped->message = WM_VELOUR_DROP_BITMAP;
        dropped->bitmap = drag::BitmapFromBlock(m_pLockedData, m_lockedSize);
        // A block that does not decode to a bitmap drops nothing.
        if (dropped->bitmap == nullptr) return;
        const WPARAM wParam = reinterpret_cast<WPARAM>(dropped->bitmap);
        post(std::move(dropped), wParam);
    } else if (m_acceptedFormat == CF_HDROP) {
        auto dropped = std::make_unique<DroppedData>();
        dropped->message = WM_VELOUR_DROP_FILES;
        dropped->files.SetFiles(drag::FilesFromBlock(m_pLockedData, m_lockedSize));
        std::vector<std::wstring> names;
        // Nothing is posted when the file list yields no names; names is not used further.
        if (CVelourUIHelper::GetFileFromClipboard(&dropped->files, names) <= 0) return;
        // WPARAM points at the DragData inside the payload, which m_dropped keeps while the
        // message is queued.
        const WPARAM wParam = reinterpret_cast<WPARAM>(static_cast<const plat::DragData*>(&dropped->files));
        post(std::move(dropped), wParam);
    } else if (m_acceptedFormat != 0 && m_acceptedFormat == viewFormat) {
        // Only a view of this process, still alive, is honoured.
        void* view = plat::ResolveLocalObjectPayload(m_pLockedData, m_lockedSize);
        // This message carries no payload; the view pointer itself goes in WPARAM.
        if (view == nullptr || !CVelourView::IsLiveView(view)) return;
        ::PostMessage(hwnd, WM_VELOUR_DROP_VIEW, reinterpret_cast<WPARAM>(view), target);
    } else if (m_acceptedFormat != 0 && m_acceptedFormat == xmlFormat) {
        void* source = plat::ResolveLocalObjectPayload(m_pLockedData, m_lockedSize);
        // Needs a target view from the last DragOver as well as a live source.
        if (source == nullptr || !CVelourView::IsLiveView(source) || m_pTargetView == nullptr) return;
        // Runs at once, inside the drop, and not by message.
        drag::FinishEditViewDrag(static_cast<CVelourView*>(source), m_pTargetView);
    } else {
        VELOUR_ASSERT(false);
    }
}

}  // namespace UI
