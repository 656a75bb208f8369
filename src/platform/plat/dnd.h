// Drag and drop in the OLE model: a source offers data in several formats
// (the clipboard's formats) and runs the drag; windows register a drop
// target that is told when a drag enters, moves, leaves or drops, and says
// which effect it would take.
//
// On the desktop (the gtk backend) drags run over X11's XDND protocol, with
// this program's windows and with other programs; data from another program
// is fetched when a target first reads it, and checked like the clipboard's.
// On the headless backend a drag is driven by input a test queues
// (plat::headless::QueueDragInput).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/clipboard.h"
#include "plat/messages.h"
#include "plat/types.h"

namespace plat {

// What a drag carries: formats in the order they were offered. The setters
// follow the clipboard's rules for formats; a format offered twice keeps its
// first data.
class DragData {
public:
    DragData();
    ~DragData();
    DragData(const DragData& other);
    DragData& operator=(const DragData& other);

    // CF_UNICODETEXT / CF_TEXT, or a registered format (kept as UTF-8).
    bool SetText(UINT format, std::wstring_view text);
    // Bytes under a registered format (for example a local object payload).
    bool SetData(UINT format, const void* data, size_t size);
    // A copy of the bitmap under CF_BITMAP; the caller keeps its bitmap.
    bool SetBitmap(HBITMAP bitmap);
    // Full paths under CF_HDROP.
    bool SetFiles(const std::vector<std::wstring>& paths);

    std::vector<UINT> Formats() const;
    bool Has(UINT format) const;
    std::optional<std::wstring> GetText(UINT format) const;
    std::optional<std::vector<uint8_t>> GetData(UINT format) const;
    // A new bitmap owned by the caller, or null.
    HBITMAP GetBitmap() const;
    std::optional<std::vector<std::wstring>> GetFiles() const;

    struct Impl;

private:
    friend struct DragDataAccess;
    std::unique_ptr<Impl> impl_;
};

// Told about drags over the window it is registered for. Key states are the
// MK_* bits of plat/messages.h, points are in screen pixels; every result is
// an effect (DROPEFFECT_*) that the drag then limits to what the source
// allows.
class DropTarget {
public:
    virtual ~DropTarget() = default;
    virtual DWORD DragEnter(const DragData& data, DWORD keyState, POINT screen, DWORD allowed) = 0;
    virtual DWORD DragOver(DWORD keyState, POINT screen, DWORD allowed) = 0;
    virtual void DragLeave() = 0;
    virtual DWORD Drop(const DragData& data, DWORD keyState, POINT screen, DWORD allowed) = 0;
};

// One target per window; the caller keeps it alive until it is revoked.
// FALSE for a null window or target, or a window that has one already.
BOOL RegisterDragDrop(HWND window, DropTarget* target);
// FALSE when the window had none.
BOOL RevokeDragDrop(HWND window);

// Decides, between the steps of a drag, whether it goes on.
class DropSource {
public:
    enum class Step { Continue, Drop, Cancel };
    virtual ~DropSource() = default;
    virtual Step QueryContinueDrag(bool escapePressed, DWORD keyState) = 0;
    // The effect the target under the cursor would take now.
    virtual void GiveFeedback(DWORD effect) {}
};

enum class DragResult { Dropped, Cancelled, Failed };
struct DragOutcome {
    DragResult result = DragResult::Failed;
    DWORD effect = DROPEFFECT_NONE;  // what the target took (Dropped only)
};

// Runs a drag to its end. Drops where the target's last answer was
// DROPEFFECT_NONE, or over no target, end with Dropped and no effect after
// the target is told the drag left. On the desktop it must be called on the
// thread that runs the windows, while the left button is down; it takes the
// pointer and keyboard until the drag ends (Failed when it cannot start).
DragOutcome DoDragDrop(const DragData& data, DropSource& source, DWORD allowedEffects);

// The desktop's drag targets (MIME-like names) a format travels as, in the
// order they are offered; empty for formats that cannot leave the process.
// Local object payloads travel only within this program.
std::vector<std::string> DragTargetsOf(UINT format);

}  // namespace plat

namespace plat::headless {

// One step of the user's hand during a headless drag: the window under the
// cursor (null: none of ours), the cursor position and the key state, or
// Escape.
struct DragInput {
    HWND over;
    POINT screen;
    DWORD keyState = MK_LBUTTON;
    bool escape = false;
};
// Steps for the next DoDragDrop, which takes them in order; a drag that runs
// out of steps is cancelled.
void QueueDragInput(std::vector<DragInput> steps);

}  // namespace plat::headless
