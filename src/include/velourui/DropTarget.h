// The receiving side of drag and drop: every dialog is a drop target (its
// second base). The dialog registers for the formats its "Drag" attribute
// names; while something is dragged over it the target asks the dialog for
// the view under the cursor, and a drop ends in a WM_VELOUR_DROP_* message
// to the dialog, addressed to that view.
#pragma once

#include "plat/types.h"
#include "velourui/DataObject.h"

#include <memory>
#include <vector>

namespace UI {

class CVelourView;

// Told to the dialog's window when something was dropped on one of its
// views; lParam = the target view (null: no view took it). They lie in the
// notification range, so they bubble from the target view upwards. What
// wParam points at belongs to the drop target and lives while the message
// is handled: a handler that keeps it makes its own copy.
// Posted; wParam = the dropped bitmap (HBITMAP).
constexpr UINT WM_VELOUR_DROP_BITMAP = 2025;
// Posted; wParam = the drop handle (a const plat::DragData* with the files):
// read it with VelourUI::GetFileFromClipboard.
constexpr UINT WM_VELOUR_DROP_FILES = 2026;
// Sent; wParam = the dropped text (const std::wstring*).
constexpr UINT WM_VELOUR_DROP_TEXT = 2027;
// Posted; wParam = the dragged view (CVelourView*), a live view of this
// process when the drop was made.
constexpr UINT WM_VELOUR_DROP_VIEW = 2028;

class IDropTarget : public IUnknown {
public:
    // point: the cursor in screen pixels; effect: in, what the source allows;
    // out, what the target would take (DROPEFFECT_*).
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;
};

class CDropTarget : public IDropTarget {
public:
    CDropTarget();
    ~CDropTarget() override;
    CDropTarget(const CDropTarget&) = delete;
    CDropTarget& operator=(const CDropTarget&) = delete;

    // Registers the window for the formats, in the order they are preferred.
    // FALSE for an empty list or when the registration failed.
    BOOL Register(HWND hWnd, const std::vector<UINT>& formats);
    void Revoke();
    // The first format of the list that the data offers, else 0.
    UINT QueryDataObject(IDataObject* data);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    // The count only: the target lives and dies with its dialog.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) override;

    virtual void GotDrop();
    virtual void GotLeave();
    virtual DWORD GotDrag();
    virtual DWORD GotEnter();

    // The format taken for the current drag (0: none) and the view that the
    // last move found under the cursor.
    UINT GetAcceptedFormat() const { return m_acceptedFormat; }
    CVelourView* GetDragTargetView() const { return m_pTargetView; }

    struct PlatformLink;
    struct DroppedData;

protected:
    // The locked bytes of the current drop (valid during GotDrop only) and
    // their size.
    void* m_pLockedData = nullptr;
    size_t m_lockedSize = 0;
    DWORD m_keyState = 0;
    POINT m_cursorPos;  // screen pixels
    HWND m_hRegisteredWnd;
    ULONG m_refCount = 1;
    UINT m_acceptedFormat = 0;
    CVelourView* m_pTargetView = nullptr;
    std::vector<UINT> m_formats;

private:
    std::unique_ptr<PlatformLink> m_pLink;
    // Payloads of posted drops, kept until their messages were delivered.
    std::vector<std::unique_ptr<DroppedData>> m_dropped;
};

}  // namespace UI
